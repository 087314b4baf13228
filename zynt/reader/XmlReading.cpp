#include "zynt/reader/XmlReading.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ZYNT {

namespace {

// Both forms read character data sections as text and go on after XML
// syntax problems where libxml2 can; the file form also drops ignorable
// white space. Never: entity substitution, DTD loading, network access.
constexpr int kMemoryOptions = XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_NONET;
constexpr int kFileOptions = kMemoryOptions | XML_PARSE_NOBLANKS;

// libxml2 lifts its limits on text size and nesting depth only for
// documents that declare no entities: the same option also lifts its guard
// against entity expansion, and an attribute value is always expanded.
int withLimits(int options, const char* document, std::size_t length) {
  static const char kEntityDeclaration[] = "<!ENTITY";
  const void* found = memmem(document, length, kEntityDeclaration, sizeof kEntityDeclaration - 1);
  return found == nullptr ? (options | XML_PARSE_HUGE) : options;
}

void printGenericProblem(void*, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

bool xmlAllocationFailed = false;

void* noteXmlAllocation(void* block) {
  if (block == nullptr) {
    xmlAllocationFailed = true;
  }
  return block;
}

void* watchedXmlMalloc(std::size_t size) { return noteXmlAllocation(std::malloc(size)); }

void* watchedXmlRealloc(void* block, std::size_t size) {
  void* resized = std::realloc(block, size);
  return size == 0 ? resized : noteXmlAllocation(resized);
}

char* watchedXmlStrdup(const char* text) { return static_cast<char*>(noteXmlAllocation(strdup(text))); }

void plainXmlFree(void* block) { std::free(block); }

}  // namespace

int documentReadOptions(const char* document, std::size_t length) {
  return withLimits(kMemoryOptions, document, length);
}

int documentFileReadOptions(const char* document, std::size_t length) {
  return withLimits(kFileOptions, document, length);
}

XmlReadingGuard::XmlReadingGuard(xmlStructuredErrorFunc structured, void* context)
    : savedLoader_(xmlGetExternalEntityLoader()),
      savedGeneric_(xmlGenericError),
      savedGenericContext_(xmlGenericErrorContext),
      savedStructured_(xmlStructuredError),
      savedStructuredContext_(xmlStructuredErrorContext) {
  xmlSetExternalEntityLoader(refuseExternalEntity);
  xmlSetGenericErrorFunc(nullptr, printGenericProblem);
  xmlSetStructuredErrorFunc(context, structured);
  // The watching functions hand on to the C library's, which libxml2
  // uses by default, so blocks may cross between them.
  xmlGcMemGet(&savedFree_, &savedMalloc_, &savedMallocAtomic_, &savedRealloc_, &savedStrdup_);
  xmlGcMemSetup(plainXmlFree, watchedXmlMalloc, watchedXmlMalloc, watchedXmlRealloc, watchedXmlStrdup);
  xmlAllocationFailed = false;
}

XmlReadingGuard::~XmlReadingGuard() {
  xmlSetExternalEntityLoader(savedLoader_);
  xmlSetGenericErrorFunc(savedGenericContext_, savedGeneric_);
  xmlSetStructuredErrorFunc(savedStructuredContext_, savedStructured_);
  xmlGcMemSetup(savedFree_, savedMalloc_, savedMallocAtomic_, savedRealloc_, savedStrdup_);
}

void XmlReadingGuard::reportExhaustedMemory() {
  if (xmlAllocationFailed) {
    throw std::bad_alloc();
  }
}

}  // namespace ZYNT
