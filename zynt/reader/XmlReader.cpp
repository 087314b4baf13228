/*
 * Pulls XML nodes one at a time from a libxml2 text reader and turns them into calls on a
 * ParserBuilder, handing the texts inside to the label parser. The two entry points load a
 * document, then walkDocument runs readDocument and turns structure failures into reported errors.
 * All movement goes through advance, which maintains levels_, the stack from which nesting is
 * checked and source paths are built. Elements are looked for in a fixed order, and locations and
 * branchpoints must be read before the transitions that refer to them through references_.
 */
#include "zynt/reader/XmlReader.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlreader.h>

#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/Scanner.h"
#include "zynt/reader/XmlReading.h"

namespace ZYNT {

namespace {

constexpr int NODE_ELEMENT = XML_READER_TYPE_ELEMENT;
constexpr int NODE_TEXT = XML_READER_TYPE_TEXT;
constexpr int NODE_END_ELEMENT = XML_READER_TYPE_END_ELEMENT;

const char* const kCannotRead = "Cannot read XML document";

// Label kinds of the document, the syntax kind of each and its bit in the
// per-element record of kinds already met.
struct LabelKind {
  const char* kind;
  int syntax;
};

// A row's position is also its bit: guard is row 2, so it sets the value 4 in the record that
// readLabel keeps.
constexpr LabelKind kLabelKinds[] = {
    {"invariant", SYNTAX_INVARIANT},   {"select", SYNTAX_SELECT},
    {"guard", SYNTAX_GUARD},           {"synchronisation", SYNTAX_SYNCHRONISATION},
    {"assignment", SYNTAX_ASSIGNMENT}, {"probability", SYNTAX_PROBABILITY},
    {"message", SYNTAX_MESSAGE},       {"update", SYNTAX_UPDATE},
    {"condition", SYNTAX_CONDITION},
};
// The rate label is not in the table, whose nine rows use bits 0 to 8, so it takes the next one.
// If the table grows, keep this clear of the rows and below 32, the width of the record.
constexpr int kExponentialRateBit = 9;

// Index of a label kind in kLabelKinds, -1 for a kind the labels of
// transitions and chart elements do not have.
int labelKindIndex(const std::string& kind) {
  for (int i = 0; i < int(std::size(kLabelKinds)); ++i) {
    if (kind == kLabelKinds[i].kind) {
      return i;
    }
  }
  return -1;
}

// A fixed ASCII set: bytes of UTF-8 sequences, negative where char is signed, are simply not
// blank, whereas passing them to isspace would be undefined.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a text (optional blanks and sign; no digits
// give 0), saturated to the 32-bit range instead of overflowing.
int32_t leadingNumber(const char* text) {
  while (isBlank(*text)) {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  // Held in 64 bits and capped at 2147483648 after each digit, so the next multiplication cannot
  // overflow. The cap is one above INT32_MAX so that a long negative number ends at -2147483648,
  // while a long positive one is cut to 2147483647 at the end.
  int64_t value = 0;
  for (; isDigit(*text); ++text) {
    value = value * 10 + (*text - '0');
    if (value > int64_t(INT32_MAX) + 1) {
      value = int64_t(INT32_MAX) + 1;
    }
  }
  if (negative) {
    value = -value;
  }
  if (value > INT32_MAX) {
    return INT32_MAX;
  }
  return int32_t(value);
}

// Reports a plain text through the builder, cut to 255 characters as every
// report of the readers is.
void reportPlain(ParserBuilder* builder, const char* text) {
  char buffer[256];
  // The text is an argument and not the format, so percent signs in it are copied as they are.
  std::snprintf(buffer, sizeof buffer, "%s", text);
  builder->reportError(buffer);
}

// Starts a source text at the path with a span of one position and reports
// the text there.
void reportAtPath(ParserBuilder* builder, const char* path, const char* text) {
  // reportPlain passes on only the text, so the position has to be set before it is called.
  newSourceText(builder, path);
  advancePosition(builder, 1);
  reportPlain(builder, text);
}

// libxml2's own reports of XML problems: always to standard error, which
// carries diagnostics, never to standard output, which carries the protocol.
void printXmlProblem(void*, const char* message, xmlParserSeverities, xmlTextReaderLocatorPtr locator) {
  const int line = locator != nullptr ? xmlTextReaderLocatorLineNumber(locator) : -1;
  std::fprintf(stderr, "XML document, line %d: %s", line, message != nullptr ? message : "");
  const std::size_t length = message != nullptr ? std::strlen(message) : 0;
  if (length == 0 || message[length - 1] != '\n') {
    std::fputc('\n', stderr);
  }
}

// Walks an opened document; every failure of the walk becomes a model
// error. The text reader is released on every way out.
int walkDocument(xmlTextReaderPtr textReader, ParserBuilder* builder, bool newSyntax) {
  // Installed before XMLReader is constructed, because the constructor already reads the first
  // node and can meet the first XML problem.
  xmlTextReaderSetErrorHandler(textReader, printXmlProblem, nullptr);
  try {
    // If this constructor throws, there is no reader to ask for a failure path, which is why the
    // outer handler uses a fixed one. The inner handlers run while the reader and its levels still
    // exist.
    XMLReader reader(textReader, builder, newSyntax);
    try {
      reader.readDocument();
    } catch (const DocumentStructureError& e) {
      reader.reportFailure(e.what());
    } catch (const TypeException& e) {
      reader.reportFailure(e.what());
    } catch (const NotSupportedException& e) {
      reader.reportFailure(e.what());
    }
  } catch (const DocumentStructureError& e) {
    // The document delivered no node at all (not XML, or empty).
    reportAtPath(builder, "/nta", e.what());
  }
  // Also 0 after a failed walk: such failures reach the caller only as errors reported to the
  // builder.
  return 0;
}

int readDocumentText(const char* document, std::size_t length, const char* url, int options, ParserBuilder* builder,
                     bool newSyntax) {
  resetSourcePositions();
  XmlReadingGuard guard;
  xmlTextReaderPtr textReader = nullptr;
  // xmlReaderForMemory takes its size as an int. A longer document leaves textReader null and is
  // reported as unreadable instead of having its length truncated.
  if (length <= std::size_t(INT_MAX)) {
    textReader = xmlReaderForMemory(document, int(length), url, nullptr, options);
  }
  if (textReader == nullptr) {
    XmlReadingGuard::reportExhaustedMemory();
    reportAtPath(builder, "/nta", kCannotRead);
    return -1;
  }
  const int result = walkDocument(textReader, builder, newSyntax);
  XmlReadingGuard::reportExhaustedMemory();
  return result;
}

}  // namespace

int readXmlDocumentBuffer(const char* document, ParserBuilder* builder, bool newSyntax) {
  if (document == nullptr) {
    resetSourcePositions();
    reportAtPath(builder, "/nta", kCannotRead);
    return -1;
  }
  // The buffer must be zero-terminated, and a zero byte inside it ends the document there.
  const std::size_t length = std::strlen(document);
  return readDocumentText(document, length, nullptr, documentReadOptions(document, length), builder, newSyntax);
}

int readXmlDocumentFile(const char* path, ParserBuilder* builder, bool newSyntax) {
  // Read into memory first, so that the document can be examined for
  // entity declarations before libxml2 sees it.
  std::string document;
  bool readable = false;
  if (std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr) {
    char block[65536];
    std::size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
      document.append(block, count);
    }
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart. An empty file counts as readable here.
    readable = std::ferror(file) == 0;
    std::fclose(file);
  }
  if (!readable) {
    resetSourcePositions();
    reportAtPath(builder, "/nta", kCannotRead);
    return -1;
  }
  return readDocumentText(document.c_str(), document.size(), path,
                          documentFileReadOptions(document.c_str(), document.size()), builder, newSyntax);
}

// ---------------------------------------------------------------------------
// The reader

XMLReader::XMLReader(_xmlTextReader* reader, ParserBuilder* builder, bool newSyntax)
    : reader_(reader), builder_(builder), newSyntax_(newSyntax) {
  try {
    // The first level is the one that holds the root; advance needs it in place to record the
    // first start tag.
    levels_.emplace_back();
    advance();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the text reader is
    // freed here.
    xmlFreeTextReader(reader_);
    throw;
  }
}

XMLReader::~XMLReader() { xmlFreeTextReader(reader_); }

void XMLReader::fail(const char* message) const { throw DocumentStructureError(message); }

int XMLReader::tagCode() const {
  const xmlChar* name = xmlTextReaderConstName(reader_);
  const int code = documentTagCode(name != nullptr ? reinterpret_cast<const char*>(name) : "");
  // advance looks up each start tag through this method, so an unknown element ends the walk even
  // inside content that skipElement would pass over.
  if (code < 0) {
    fail("Unknown tag in XML file");
  }
  return code;
}

// Leaves the current node before reading the next. A level is removed only here, one step after
// the end tag, so an element's start and end tags are both seen with the same number of levels.
// For a name in a template under the root that number is 4 at both tags, and it drops to 3 when
// the reader leaves the end tag.
int XMLReader::advance() {
  if (nodeType_ == NODE_END_ELEMENT || (nodeType_ == NODE_ELEMENT && currentEmpty_)) {
    // The element that closes is the last one started at the level below
    // the one of its children.
    if (levels_.size() < 2) {
      fail("Invalid nesting in XML document");
    }
    levels_.pop_back();
    const int closing = levels_.back().last;
    // An empty element has no end tag node, so its own code is used. At an end tag currentCode_
    // may still be that of a child, so the name is looked up again, which must happen before the
    // next read.
    const int code = nodeType_ == NODE_ELEMENT ? currentCode_ : tagCode();
    if (closing != code) {
      fail("Invalid nesting in XML document");
    }
  }
  if (xmlTextReaderRead(reader_) != 1) {
    // With no current node recorded, a further call cannot close the same element twice.
    nodeType_ = 0;
    fail("Unexpected end of XML document");
  }
  nodeType_ = xmlTextReaderNodeType(reader_);
  if (nodeType_ == NODE_ELEMENT) {
    currentCode_ = tagCode();
    currentEmpty_ = xmlTextReaderIsEmptyElement(reader_) == 1;
    Level& level = levels_.back();
    level.last = currentCode_;
    // Counts siblings with the same tag, starting from 1, which gives the index used in paths. A
    // new level starts its own counts, so numbering begins again inside each parent.
    level.count[currentCode_] += 1;
    // An empty element gets a level for children too; the next call removes it.
    levels_.emplace_back();
  }
  return nodeType_;
}

bool XMLReader::atElement(int tag) const { return nodeType_ == NODE_ELEMENT && currentCode_ == tag; }

bool XMLReader::atText() const { return nodeType_ == NODE_TEXT; }

bool XMLReader::atRootEnd() const {
  // The root's children level is the second one; at the root's end tag it
  // has not been removed yet.
  return nodeType_ == NODE_END_ELEMENT && levels_.size() == 2;
}

// Does not move when already at a start tag, so repeated calls are harmless. It also passes end
// tags and can therefore leave the enclosing element, which is why callers compare the tag
// afterwards. It stops at the root's end tag because reading on from there would fail.
bool XMLReader::moveToElementStart() {
  while (nodeType_ != NODE_ELEMENT) {
    if (atRootEnd()) {
      return false;
    }
    advance();
  }
  return true;
}

// Steps over empty elements of the wanted tag: with an empty name followed by a filled one, it
// stops at the second. On false the reader rests on the first different element, or at the root's
// end, so a caller can try the next optional tag from there.
bool XMLReader::seekNonEmpty(int tag) {
  for (;;) {
    if (!moveToElementStart() || currentCode_ != tag) {
      return false;
    }
    if (!currentEmpty_) {
      return true;
    }
    advance();
  }
}

void XMLReader::skipElement() {
  if (currentEmpty_) {
    advance();
    return;
  }
  // The reader must be at a start tag. Descendants' end tags are seen with more levels than this,
  // so only the element's own end tag stops the loop, even when elements of the same tag are
  // nested. The reader is left on that end tag.
  const std::size_t depth = levels_.size();
  do {
    advance();
  } while (!(nodeType_ == NODE_END_ELEMENT && levels_.size() == depth));
}

// Builds the path from the root down and stops after the first level whose last element has the
// given code; without a match it goes on to the deepest level with a started element. The result
// refers to pathBuffer_, so it must be copied if it is to outlive the next call.
const std::string& XMLReader::elementPath(int code) const {
  std::string& path = pathBuffer_;
  path.clear();
  for (const Level& level : levels_) {
    if (level.last < 0) {
      break;
    }
    const char* word = documentTagPathWord(level.last);
    if (word == nullptr) {
      throw std::logic_error("XPath is corrupted");
    }
    path += word;
    // Only the number and the closing bracket are added here. The third location of the second
    // template thus gets 2 after the template's word and 3 after its own.
    if (documentTagIsIndexed(level.last)) {
      char digits[16];
      char* end = std::to_chars(digits, digits + sizeof digits, level.count[level.last]).ptr;
      path.append(digits, std::size_t(end - digits));
      path += ']';
    }
    if (level.last == code) {
      break;
    }
  }
  return path;
}

std::string XMLReader::failurePath() const {
  // The elements still open: every level but the last has its last
  // element open (the last level holds closed children only).
  std::string path;
  for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
    const int code = levels_[i].last;
    const char* word = documentTagPathWord(code);
    if (word == nullptr) {
      // Stops instead of throwing as elementPath does, because this runs while a failure is
      // already being reported.
      break;
    }
    path += word;
    if (documentTagIsIndexed(code)) {
      path += std::to_string(levels_[i].count[code]);
      path += ']';
    }
  }
  return path.empty() ? std::string("/nta") : path;
}

void XMLReader::markElement(const std::string& path) {
  newSourceText(builder_, path.c_str());
  advancePosition(builder_, 1);
}

void XMLReader::reportError(const char* text) { reportPlain(builder_, text); }

void XMLReader::reportFailure(const char* message) { reportAtPath(builder_, failurePath().c_str(), message); }

// Null means the reader is not at a text node, while a text node without a value gives an empty
// string. The pointer belongs to libxml2 and is valid only until the next read, so use it before
// calling advance.
const char* XMLReader::currentText() const {
  if (!atText()) {
    return nullptr;
  }
  const xmlChar* value = xmlTextReaderConstValue(reader_);
  return value != nullptr ? reinterpret_cast<const char*>(value) : "";
}

// Works only while the reader is still at the start tag, so callers read attributes before
// advance. A missing attribute leaves value unchanged. libxml2 returns an allocated copy, which
// has to be released with xmlFree.
bool XMLReader::readAttribute(const char* name, std::string& value) const {
  xmlChar* text = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name));
  if (text == nullptr) {
    return false;
  }
  value.assign(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return true;
}

// Only ids stored earlier in the walk resolve; an unknown one throws and does not give an empty
// name.
const std::string& XMLReader::lookupReference(const std::string& identifier) const {
  const auto entry = references_.find(identifier);
  if (entry == references_.end()) {
    fail("Missing reference");
  }
  return entry->second;
}

std::string XMLReader::readReference(const char* attribute) {
  std::string identifier;
  if (!readAttribute(attribute, identifier)) {
    fail("Missing reference");
  }
  std::string name = lookupReference(identifier);
  advance();
  return name;
}

// Reads the text at the reader as a name. Unless raw is set, it must be one identifier with
// optional blanks around it: " P1 " gives "P1", while "P 1" is reported and gives an empty name.
// An empty result without a report means that there was no text node.
std::string XMLReader::readName(bool raw) {
  const char* text = currentText();
  if (text == nullptr) {
    return std::string();
  }
  const std::size_t length = std::strlen(text);
  const std::string& path = elementPath(TAG_DEEPEST);
  newSourceText(builder_, path.c_str());
  // The span covers the text, so the errors below fall on it. The cap keeps a huge length within
  // the 32-bit position argument.
  advancePosition(builder_, int32_t(length < std::size_t(INT32_MAX / 2) ? length : INT32_MAX / 2));

  std::string name;
  if (raw) {
    name = text;
  } else {
    const char* p = text;
    while (isBlank(*p)) {
      ++p;
    }
    if (*p == '\0') {
      reportError("Identifier expected");
      return std::string();
    }
    if (!isLetter(*p) && *p != '_') {
      reportError("Invalid identifier");
      return std::string();
    }
    const char* start = p;
    while (isLetter(*p) || isDigit(*p) || *p == '_' || *p == '#' || *p == '$') {
      ++p;
    }
    name.assign(start, p);
    while (isBlank(*p)) {
      ++p;
    }
    if (*p != '\0') {
      reportError("Invalid identifier");
      return std::string();
    }
  }
  // Applies to raw names as well, but there only when the whole text, blanks included, is a
  // keyword.
  if (isKeyword(name.c_str(), FLAG_OLD_SYNTAX | FLAG_PROPERTY_SYNTAX)) {
    reportError("$Keywords_are_not_allowed_here");
    return std::string();
  }
  return name;
}

// Moves from the start tag to the content itself, unlike readName, whose callers advance first.
// Without a text node it gives -1; text without leading digits gives 0.
int32_t XMLReader::readNumber() {
  advance();
  const char* text = currentText();
  if (text == nullptr) {
    return -1;
  }
  const std::size_t length = std::strlen(text);
  const std::string& path = elementPath(TAG_DEEPEST);
  newSourceText(builder_, path.c_str());
  advancePosition(builder_, int32_t(length < std::size_t(INT32_MAX / 2) ? length : INT32_MAX / 2));
  return leadingNumber(text);
}

int XMLReader::parseText(const char* text, int kind) {
  const std::string& path = elementPath(TAG_DEEPEST);
  try {
    // A type or support error in one text is reported and answered with -1, so the walk goes on
    // with the next element. Other exceptions pass through to the caller.
    return parseLabelText(text, builder_, newSyntax_, kind, path.c_str());
  } catch (const TypeException& e) {
    reportError(e.what());
  } catch (const NotSupportedException& e) {
    reportError(e.what());
  }
  return -1;
}

// True means that a label was consumed, even one ignored for its kind or lack of text, so a loop
// over labels carries on past it. expectedKind only selects the report for a missing label; the
// syntax comes from the label's own kind attribute.
bool XMLReader::readLabel(bool required, const char* expectedKind, uint32_t* seenKinds) {
  if (!seekNonEmpty(TAG_LABEL)) {
    if (required) {
      // The span stays that of the element marked last.
      const std::string& path = elementPath(TAG_DEEPEST);
      newSourceText(builder_, path.c_str());
      if (std::strcmp(expectedKind, "message") == 0) {
        reportError("$Message_label_is_required");
      } else if (std::strcmp(expectedKind, "update") == 0) {
        reportError("$Update_label_is_required");
      } else if (std::strcmp(expectedKind, "condition") == 0) {
        reportError("$Condition_label_is_required");
      }
    }
    return false;
  }
  std::string kind;
  const bool hasKind = readAttribute("kind", kind);
  advance();
  const char* text = currentText();
  const int index = hasKind ? labelKindIndex(kind) : -1;
  if (text == nullptr || index < 0) {
    return true;
  }
  if (seenKinds != nullptr) {
    // A second label of one kind would leave a second operand for a
    // callback that takes one: refuse it instead of dropping either.
    const uint32_t bit = uint32_t(1) << index;
    if ((*seenKinds & bit) != 0) {
      markElement(elementPath(TAG_DEEPEST));
      reportError(("$Only_one_" + kind + "_label_is_allowed").c_str());
      return true;
    }
    *seenKinds |= bit;
  }
  parseText(text, kLabelKinds[index].syntax);
  return true;
}

// ---------------------------------------------------------------------------
// The walk

void XMLReader::readDocument() {
  // The root: nta or project; an empty one is stepped over.
  for (;;) {
    if (!moveToElementStart() || (currentCode_ != TAG_NTA && currentCode_ != TAG_PROJECT)) {
      fail("Missing nta or project element");
    }
    if (!currentEmpty_) {
      break;
    }
    advance();
  }
  // Noted before advance changes currentCode_; the report of a missing system element needs it at
  // the end of the walk.
  rootIsNta_ = currentCode_ == TAG_NTA;

  // Global declarations.
  advance();
  if (seekNonEmpty(TAG_DECLARATION)) {
    advance();
    if (const char* text = currentText()) {
      parseText(text, SYNTAX_DECLARATION);
    }
  }

  while (readTemplate()) {
  }
  while (readLsc()) {
  }

  if (moveToElementStart() && atElement(TAG_INSTANTIATION)) {
    // Saved before advance overwrites it. After an empty element the next node lies outside it, so
    // its text must not be taken; an empty text is parsed in its place.
    const bool empty = currentEmpty_;
    advance();
    const char* text = empty ? nullptr : currentText();
    parseText(text != nullptr ? text : "", SYNTAX_INSTANTIATION);
  }

  if (moveToElementStart() && atElement(TAG_SYSTEM)) {
    const bool empty = currentEmpty_;
    advance();
    const char* text = empty ? nullptr : currentText();
    parseText(text != nullptr ? text : "", SYNTAX_SYSTEM);
  } else {
    markElement(rootIsNta_ ? "/nta" : "/project");
    reportError("$Missing_system_tag");
  }

  guarded([&] { builder_->documentEnd(); });
}

bool XMLReader::readTemplate() {
  if (!seekNonEmpty(TAG_TEMPLATE)) {
    return false;
  }
  const std::string path = elementPath(TAG_TEMPLATE);
  advance();
  return guarded([&] {
    std::string name;
    if (seekNonEmpty(TAG_NAME)) {
      advance();
      name = readName(false);
    }
    if (seekNonEmpty(TAG_PARAMETER)) {
      advance();
      if (const char* text = currentText()) {
        parseText(text, SYNTAX_PARAMETERS);
      }
    }
    // Parameters are parsed before procBegin and declarations after it. The mark moves the
    // position from the parameter text back to the template.
    markElement(path);
    builder_->procBegin(name.c_str(), true, "", "");
    if (seekNonEmpty(TAG_DECLARATION)) {
      advance();
      if (const char* text = currentText()) {
        parseText(text, SYNTAX_DECLARATION);
      }
    }
    while (readLocation()) {
    }
    while (readBranchpoint()) {
    }
    // Places a missing initial location at the template and not at the last element read.
    markElement(path);
    readInit();
    while (readTransition()) {
    }
    markElement(path);
    builder_->procEnd();
  });
}

bool XMLReader::readLocation() {
  if (!moveToElementStart() || !atElement(TAG_LOCATION)) {
    return false;
  }
  return guarded([&] {
    const std::string path = elementPath(TAG_LOCATION);
    std::string id;
    readAttribute("id", id);
    advance();
    std::string name;
    if (seekNonEmpty(TAG_NAME)) {
      advance();
      name = readName(false);
    }
    bool hasInvariant = false;
    bool hasRate = false;
    uint32_t seenKinds = 0;
    while (seekNonEmpty(TAG_LABEL)) {
      // The label expressions are parsed before procState, which is told by the two flags which of
      // them exist. A label that failed to parse gives -1 and leaves its flag unset, so the
      // builder is not told of an operand that was not produced.
      const int label = readLocationLabel(seenKinds);
      hasInvariant = hasInvariant || label == 0;
      hasRate = hasRate || label == 1;
    }
    bool urgent = false;
    bool committed = false;
    if (moveToElementStart() && atElement(TAG_URGENT)) {
      advance();
      urgent = true;
    }
    if (moveToElementStart() && atElement(TAG_COMMITTED)) {
      advance();
      committed = true;
    }
    if (name.empty()) {
      // An unnamed location with id "id0" becomes "_id0". This must precede the entry in
      // references_, from which transitions and the initial location take the name.
      name = "_" + id;
    }
    references_[id] = name;
    markElement(path);
    builder_->procState(name.c_str(), hasInvariant, hasRate);
    // Both flags are held back until procState has introduced the name they apply to.
    if (committed) {
      builder_->procStateCommit(name.c_str());
    }
    if (urgent) {
      builder_->procStateUrgent(name.c_str());
    }
  });
}

// Answers 0 for a parsed invariant, 1 for a parsed rate and -1 for a label that adds nothing. The
// caller turns the first two into its flags, so these values must stay in step with it.
int XMLReader::readLocationLabel(uint32_t& seenKinds) {
  if (!seekNonEmpty(TAG_LABEL)) {
    return -1;
  }
  std::string kind;
  const bool hasKind = readAttribute("kind", kind);
  advance();
  const char* text = currentText();
  if (!hasKind || text == nullptr) {
    return -1;
  }
  int syntax;
  int answer;
  int bit;
  if (kind == "invariant") {
    syntax = SYNTAX_INVARIANT;
    answer = 0;
    bit = 0;
  } else if (kind == "exponentialrate") {
    syntax = SYNTAX_EXPONENTIAL_RATE;
    answer = 1;
    bit = kExponentialRateBit;
  } else {
    return -1;
  }
  // The location takes one invariant and one rate from the builder's
  // expression stack: a second label of either kind is refused.
  if ((seenKinds & (uint32_t(1) << bit)) != 0) {
    markElement(elementPath(TAG_DEEPEST));
    reportError(("$Only_one_" + kind + "_label_is_allowed").c_str());
    return -1;
  }
  // Set before parsing, so a first label that fails to parse still rules out a second of its kind.
  seenKinds |= uint32_t(1) << bit;
  return parseText(text, syntax) == 0 ? answer : -1;
}

bool XMLReader::readBranchpoint() {
  if (!moveToElementStart() || !atElement(TAG_BRANCHPOINT)) {
    return false;
  }
  const std::string path = elementPath(TAG_BRANCHPOINT);
  std::string id;
  readAttribute("id", id);
  advance();
  // Branchpoints are named from their id alone, in the same form as unnamed locations, and share
  // references_ with them so that a transition can start or end at either.
  const std::string name = "_" + id;
  references_[id] = name;
  return guarded([&] {
    markElement(path);
    builder_->procBranchpoint(name.c_str());
  });
}

void XMLReader::readInit() {
  if (!moveToElementStart() || !atElement(TAG_INIT)) {
    // The reader is not moved here, so the element found in place of init can still be read as a
    // transition.
    reportError("$Missing_initial_location");
    return;
  }
  std::string identifier;
  if (readAttribute("ref", identifier)) {
    builder_->procStateInit(lookupReference(identifier).c_str());
  } else {
    reportError("$Missing_initial_location");
  }
  advance();
}

bool XMLReader::readTransition() {
  if (!seekNonEmpty(TAG_TRANSITION)) {
    return false;
  }
  return guarded([&] {
    std::string controllableText;
    // An edge without the attribute is controllable; when it is present, only the exact text
    // "true" keeps it so. Both attributes are read before advance leaves the start tag.
    const bool controllable = !readAttribute("controllable", controllableText) || controllableText == "true";
    std::string action;
    if (!readAttribute("action", action)) {
      action = "SKIP";
    }
    advance();
    if (!moveToElementStart() || !atElement(TAG_SOURCE)) {
      fail("Missing source element");
    }
    const std::string source = readReference("ref");
    if (!moveToElementStart() || !atElement(TAG_TARGET)) {
      fail("Missing target element");
    }
    const std::string target = readReference("ref");
    // Opened before the labels are parsed and closed after them, so that what they pass to the
    // builder falls between the two calls. Both calls get the same resolved names.
    builder_->procEdgeBegin(source.c_str(), target.c_str(), controllable, action.c_str());
    uint32_t seenKinds = 0;
    // The record is new for each transition, so a kind may appear once per edge. No label is
    // required here, so the empty expected kind is never looked at.
    while (readLabel(false, "", &seenKinds)) {
    }
    while (moveToElementStart() && atElement(TAG_NAIL)) {
      skipElement();
    }
    builder_->procEdgeEnd(source.c_str(), target.c_str());
  });
}

}  // namespace ZYNT
