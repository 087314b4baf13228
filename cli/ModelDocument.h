#pragma once
// The model document as the verifier reads it itself: parsed once, as the
// model reader reads it, into the tree that the queries section and the
// places of model problems are read from; or, for a text that is not
// well-formed XML, the XML library's reason and the line of the fault.

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>

namespace cli {
/** Why a text is not well-formed XML. */
struct XmlFault {
  /** The line of the fault, from 1. */
  int line = 1;
  /** The XML library's own reason ("Opening and ending tag mismatch: template line 5 and templat"). */
  std::string message;
};

class ModelDocument {
 public:
  /**
   * Parses `text` with the model reader's options and limits (texts of any
   * size unless the document declares entities; no network, no external
   * entities). Nothing is written to standard error: the first fault that
   * keeps the text from being well-formed XML is kept instead. Throws
   * std::bad_alloc when memory runs out while it parses.
   */
  explicit ModelDocument(std::string text);

  /** The text as given. */
  const std::string& text() const { return documentText; }

  /** The first well-formedness fault of the text; null for well-formed XML. */
  const XmlFault* fault() const { return firstFault ? &*firstFault : nullptr; }

  /** The parsed document; null when the text is not well-formed XML. */
  const xmlDoc* tree() const { return parsedTree.get(); }

 private:
  std::string documentText;
  std::optional<XmlFault> firstFault;
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> parsedTree;
};
}  // namespace cli
