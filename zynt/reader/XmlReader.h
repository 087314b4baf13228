#pragma once

// The reader of model documents: an XML text read node by node through
// libxml2's streaming text reader (never as a tree) and turned into builder
// callbacks and into label texts handed to the parser in the syntax kind of
// their place in the document.
//
// The walk takes the elements of a document in one fixed order (root,
// global declarations, templates with their locations, branch points, initial
// location and transitions, scenario charts, instantiation, system) and
// stops after the system text. An element out of that order ends the loops
// that meet it.
//
// Problems reach the caller in one way only: as errors in the parsed model,
// through the builder's reportError at a span whose element path names the
// element concerned. A document whose structure the walk cannot follow (an
// unknown element, broken nesting, an early end, a missing required child,
// an unknown reference, text that is not XML) ends the walk with one such
// error; the builder keeps what it built so far. Builder failures
// (TypeException, NotSupportedException) are reported as errors at the
// builder's current span and the walk goes on.
//
// XML safety: external entities and DTDs are never loaded, the network is
// never used, and entity references other than the predefined and character
// references are not expanded. libxml2's own reports go to standard error.
//
// NOT RE-ENTRANT: the parser behind the reader is process-wide.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "zynt/model/Exceptions.h"
#include "zynt/reader/AbstractBuilder.h"
#include "zynt/reader/DocumentTags.h"
#include "zynt/reader/ParserBuilder.h"

struct _xmlTextReader;

namespace ZYNT {

// Reads a model document held in memory (NUL-terminated) into the builder;
// every text is read in the current syntax when `newSyntax`, else in the old
// one. Document positions restart at 0 (a new model begins). Answers 0 when
// the document was walked, also when the walk recorded errors, and -1 when
// no XML reader could be opened on it, in which case the error
// "Cannot read XML document" is recorded at /nta. Never throws for a
// malformed document.
int readXmlDocumentBuffer(const char* document, ParserBuilder* builder, bool newSyntax);

// The same for a document file; a file that is missing or unreadable
// answers -1 with the error "Cannot read XML document" recorded.
int readXmlDocumentFile(const char* path, ParserBuilder* builder, bool newSyntax);

// A document whose structure the walk cannot follow. Raised inside the walk
// and turned into a model error by the reading functions above; it never
// leaves them.
class DocumentStructureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One walk over one opened document. Element readers answer true when they
// took their element and false when the element they met is not theirs (it is
// left in place for the next reader of the walk).
class XMLReader {
 public:
  // Takes ownership of the text reader and steps onto the first node.
  // Throws DocumentStructureError when the document delivers no node.
  XMLReader(_xmlTextReader* reader, ParserBuilder* builder, bool newSyntax);
  virtual ~XMLReader();

  XMLReader(const XMLReader&) = delete;
  XMLReader& operator=(const XMLReader&) = delete;

  // The whole walk, from the root to the system text, then the builder's
  // documentEnd. Throws DocumentStructureError for a structure it cannot
  // follow.
  void readDocument();

  // Path of the element being read: the last element started at each level
  // from the root down, with sibling indexes for repeated elements
  // ("/nta/template[2]/location[3]"), down to the first level whose last
  // element has the given code. TAG_DEEPEST gives the path of the deepest
  // element started so far (at a text node, the element holding it).
  // Empty before the root was met. The text is the reader's own buffer and
  // stays valid until the next call: a caller that keeps it copies it.
  const std::string& elementPath(int code) const;

  // The path at which a failure of the walk is reported: the path of the
  // elements still open (the element being read), or "/nta" when none is.
  std::string failurePath() const;

  // Starts a new source text with the path and marks a span of one
  // position there, so that what is reported next carries the path.
  void markElement(const std::string& path);

  // Reports a plain text (never read as a format; cut to 255 characters)
  // as an error at the builder's current span.
  void reportError(const char* text);

  // Reports a failure that ended the walk at failurePath().
  void reportFailure(const char* message);

 private:
  struct Level {
    int last = -1;                           // code of the last child met, -1 for none
    int32_t count[DOCUMENT_TAG_COUNT] = {};  // children met so far, per code
  };

  // ---- Stepping and seeking.
  // One step to the next node, with the level bookkeeping and the nesting
  // check; answers the new node's type.
  int advance();
  // Steps until the current node is an element start (the current node
  // counts). Never crosses the end of the root: there it stops and
  // answers false.
  bool moveToElementStart();
  // Seeks a non-empty element of the tag from the current node on: an
  // empty one is stepped over; any other element start, or the end of the
  // root, ends the search with false and is left in place.
  bool seekNonEmpty(int tag);
  // Whether the current node is an element start of the tag.
  bool atElement(int tag) const;
  bool atText() const;
  bool atRootEnd() const;
  // Steps past the current element with all its content.
  void skipElement();
  int tagCode() const;
  [[noreturn]] void fail(const char* message) const;

  // ---- Content.
  // The current text node as a name (empty without a text node): raw
  // takes the whole text, otherwise one identifier with optional white
  // space around it. Names that are keywords are refused.
  std::string readName(bool raw);
  // Advances once and reads the text there as a decimal number (-1 when
  // there is no text); values beyond 32 bits saturate.
  int32_t readNumber();
  // The value of an attribute of the current element; false when absent.
  bool readAttribute(const char* name, std::string& value) const;
  const std::string& lookupReference(const std::string& identifier) const;
  // Looks up the identifier in an attribute of the current element, then
  // advances once.
  std::string readReference(const char* attribute);
  // Hands the text to the parser in the syntax kind with the full element
  // path; 0 when the parser accepted it. A builder failure during the
  // parse is reported and answers -1.
  int parseText(const char* text, int kind);
  // The current text, or nullptr when the current node is not text.
  const char* currentText() const;
  // Reads the next label, if one follows, and parses its text by kind.
  // With `seenKinds`, a second label of a kind already met (bit per label
  // kind) is reported and not parsed. When required and no label follows,
  // the error of the expected kind is reported.
  bool readLabel(bool required, const char* expectedKind, uint32_t* seenKinds = nullptr);

  // ---- Element readers of the walk.
  bool readTemplate();
  bool readLocation();
  // 0 for an accepted invariant, 1 for an accepted exponential rate,
  // -1 otherwise; `seenKinds` as for readLabel.
  int readLocationLabel(uint32_t& seenKinds);
  bool readBranchpoint();
  void readInit();
  bool readTransition();

  // ---- Scenario charts.
  bool readLsc();
  bool readInstance();
  bool readPrechart();
  bool readMessage();
  bool readCondition();
  bool readUpdate();
  std::vector<std::string> readAnchors();
  // Seeks the lsclocation of a chart element and reads its number;
  // "Missing LSC location" when there is none.
  int32_t readChartLocation();

  // Runs a builder operation; a TypeException or NotSupportedException
  // is reported with its text. Answers true either way.
  template <typename Body>
  bool guarded(Body&& body);

  _xmlTextReader* reader_;
  std::map<std::string, std::string> references_;
  ParserBuilder* builder_;
  bool newSyntax_;
  std::vector<Level> levels_;
  // The text of the last elementPath call, reused from call to call.
  mutable std::string pathBuffer_;
  bool rootIsNta_ = true;
  int32_t prechartBound_ = -1;
  std::string chartType_;
  std::string chartMode_;
  // The current node: its type, and for an element start its code and
  // whether it is empty.
  int nodeType_ = 0;
  int currentCode_ = -1;
  bool currentEmpty_ = false;
};

template <typename Body>
bool XMLReader::guarded(Body&& body) {
  try {
    body();
  } catch (const TypeException& e) {
    reportError(e.what());
  } catch (const NotSupportedException& e) {
    reportError(e.what());
  }
  return true;
}

}  // namespace ZYNT
