#include "cli/ModelDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <new>
#include <utility>

#include "zynt/reader/XmlReading.h"

namespace cli {
namespace {
/** Keeps the first fatal report of libxml2: a fault that makes the text other than well-formed XML. */
void keepFirstFault(void* context, xmlErrorPtr error) {
  auto& fault = *static_cast<std::optional<XmlFault>*>(context);
  if (fault || error == nullptr || error->level != XML_ERR_FATAL) {
    return;
  }
  // One line: some reasons go on with a second line (the bytes that are not UTF-8).
  std::string message;
  for (const char* c = error->message != nullptr ? error->message : "not well-formed XML"; *c != '\0'; ++c) {
    message += *c == '\n' ? ' ' : *c;
  }
  while (!message.empty() && message.back() == ' ') {
    message.pop_back();
  }
  fault = XmlFault{error->line > 0 ? error->line : 1, message};
}
}  // namespace

ModelDocument::ModelDocument(std::string text) : documentText(std::move(text)), parsedTree(nullptr, xmlFreeDoc) {
  if (documentText.size() > static_cast<std::size_t>(INT_MAX)) {
    // Beyond what libxml2 reads from memory: the model reader says so.
    return;
  }
  const int options = ZYNT::documentReadOptions(documentText.data(), documentText.size());
  {
    const ZYNT::XmlReadingGuard guard(keepFirstFault, &firstFault);
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (context != nullptr) {
      parsedTree.reset(xmlCtxtReadMemory(context.get(), documentText.data(), static_cast<int>(documentText.size()),
                                         nullptr, nullptr, options));
      if (context->wellFormed == 0 && !firstFault) {
        firstFault = XmlFault{context->input != nullptr ? context->input->line : 1, "not well-formed XML"};
      }
    }
    ZYNT::XmlReadingGuard::reportExhaustedMemory();
    if (context == nullptr) {
      throw std::bad_alloc();
    }
  }
  if (firstFault) {
    parsedTree.reset();
  }
}
}  // namespace cli
