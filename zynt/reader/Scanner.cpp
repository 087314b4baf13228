/*
 * Supplies the hand-written side of the scanner: it classifies words and numbers, counts source
 * positions and lines, and puts token names into readable words. Words go through a keyword table
 * built at compile time and, failing that, to the builder, which knows the declared type names.
 * The token functions return the token code and leave its value in zynt_lval. They rely on the
 * shared ScannerState, whose builder and syntax must be set before the first lexeme; newSourceText
 * must likewise run first, to give the text its own position range.
 */
#include "zynt/reader/Scanner.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zynt/model/Exceptions.h"
#include "zynt/reader/detail/GrammarSupport.h"
#include "zynt/reader/zynt_grammar.hpp"

namespace ZYNT {

namespace {

// Short names for mask bits; a table row combines the syntaxes in which its word is a keyword.
constexpr int kOld = FLAG_OLD_SYNTAX;
constexpr int kNew = FLAG_NEW_SYNTAX;
constexpr int kProperty = FLAG_PROPERTY_SYNTAX;
constexpr int kReserved = FLAG_RESERVED;

// Rows marked kReserved are found by lookupKeyword, yet identifierToken still returns them as
// names; isKeyword does count them. The index stores row numbers, so rows may be reordered freely.
constexpr KeywordEntry kKeywords[] = {
    {"and", T_KW_AND, kOld | kNew | kProperty},
    {"or", T_KW_OR, kOld | kNew | kProperty},
    {"imply", T_KW_IMPLY, kOld | kNew | kProperty},
    {"not", T_KW_NOT, kOld | kNew | kProperty},
    {"true", T_TRUE, kOld | kNew | kProperty},
    {"false", T_FALSE, kOld | kNew | kProperty},
    {"system", T_SYSTEM, kOld | kNew | kProperty},
    {"int", T_INT, kOld | kNew | kProperty},
    {"scalar", T_SCALAR, kOld | kNew | kProperty},
    {"priority", T_PRIORITY, kOld | kNew},
    {"const", T_CONST, kOld | kNew},
    {"urgent", T_URGENT, kOld | kNew},
    {"broadcast", T_BROADCAST, kOld | kNew},
    {"process", T_PROCESS, kOld | kNew},
    {"state", T_STATE, kOld | kNew},
    {"branch", T_BRANCH, kOld | kNew},
    {"commit", T_COMMIT, kOld | kNew},
    {"init", T_INIT, kOld | kNew},
    {"trans", T_TRANS, kOld | kNew},
    {"guard", T_GUARD, kOld | kNew},
    {"sync", T_SYNC, kOld | kNew},
    {"assign", T_ASSIGN, kOld | kNew},
    {"bool", T_BOOL, kOld | kNew},
    {"chan", T_CHAN, kOld | kNew},
    {"clock", T_CLOCK, kOld | kNew},
    {"void", T_VOID, kOld | kNew},
    {"for", T_FOR, kNew},
    {"while", T_WHILE, kNew},
    {"do", T_DO, kNew},
    {"if", T_IF, kNew},
    {"else", T_ELSE, kNew},
    {"default", T_DEFAULT, kNew},
    {"return", T_RETURN, kNew},
    {"assert", T_ASSERT, kNew},
    {"typedef", T_TYPEDEF, kNew},
    {"struct", T_STRUCT, kNew},
    {"meta", T_META, kNew},
    {"select", T_SELECT, kNew},
    {"before_update", T_BEFORE, kNew},
    {"after_update", T_AFTER, kNew},
    {"progress", T_PROGRESS, kNew},
    {"IO", T_IO, kNew},
    {"LABELS", T_LABELS, kNew},
    {"gantt", T_GANTT, kNew},
    {"forall", T_FORALL, kNew | kProperty},
    {"exists", T_EXISTS, kNew | kProperty},
    {"sum", T_SUM, kNew | kProperty},
    {"sup", T_SUP, kProperty},
    {"inf", T_INF, kProperty},
    {"deadlock", T_DEADLOCK, kProperty},
    {"sat", T_SCENARIO, kProperty},
    {"simulate", T_SIMULATE, kProperty},
    {"Pmax", T_PMAX, kProperty},
    {"Pr", T_PROBA, kProperty},
    {"control", T_CONTROL, kProperty | kReserved},
    {"control_t", T_CONTROL_T, kProperty | kReserved},
    {"simulation", T_SIMULATION, kProperty | kReserved},
    {"consistency", T_CONSISTENCY, kProperty | kReserved},
    {"specification", T_SPECIFICATION, kProperty | kReserved},
    {"implementation", T_IMPLEMENTATION, kProperty | kReserved},
    {"refinement", T_REFINEMENT, kProperty | kReserved},
};

constexpr std::size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
// KeywordIndex keeps row numbers as int8_t with -1 for empty, so the table must stay at 128 rows
// or fewer. The number here has to be changed along with the table.
static_assert(kKeywordCount == 61);

// Open-addressing table over the keywords, keyed by a hash of the word, so
// that an identifier costs one hash and at most a few comparisons.
constexpr std::size_t kSlots = 256;

// Used both to build the index and to search it, so the two stay in step. The arithmetic is
// unsigned and may wrap. For "do" it runs 2, 2 * 31 + 100 = 162, 162 * 31 + 111 = 5133, and 5133 %
// 256 starts the probe at slot 13.
constexpr unsigned hashWord(const char* word, std::size_t length) {
  unsigned h = unsigned(length);
  for (std::size_t i = 0; i < length; ++i)
    h = h * 31u + static_cast<unsigned char>(word[i]);
  return h;
}

constexpr std::size_t wordLength(const char* word) {
  std::size_t n = 0;
  while (word[n] != '\0')
    ++n;
  return n;
}

// The length of "implementation". It sizes the filter arrays and bounds the lookup, so a longer
// keyword needs a larger value.
constexpr std::size_t kLongestKeyword = 14;

// The keywords by hash slot, and a quick filter in front of it: for every
// length, the first and the last characters that some keyword of that
// length has. Most identifiers fail the filter and cost no hash.
struct KeywordIndex {
  // Row number in kKeywords, or -1 for a free slot.
  std::array<int8_t, kSlots> slot{};
  // One bit per ASCII character in two 64-bit words, indexed by word length: 'd' is 100, so word
  // 1, bit 36.
  uint64_t firstChars[kLongestKeyword + 1][2]{};
  uint64_t lastChars[kLongestKeyword + 1][2]{};

  constexpr KeywordIndex() {
    // Zero would mean row 0, so free slots need an explicit -1 before anything is inserted.
    for (int8_t& s : slot)
      s = -1;
    for (std::size_t k = 0; k < kKeywordCount; ++k) {
      const char* word = kKeywords[k].word;
      const std::size_t length = wordLength(word);
      std::size_t i = hashWord(word, length) % kSlots;
      // On a collision the word moves to the next free slot, wrapping at the end. With 61 words in
      // 256 slots a free one is always found.
      while (slot[i] >= 0)
        i = (i + 1) % kSlots;
      slot[i] = int8_t(k);
      const unsigned first = static_cast<unsigned char>(word[0]);
      const unsigned last = static_cast<unsigned char>(word[length - 1]);
      firstChars[length][first / 64] |= uint64_t(1) << (first % 64);
      lastChars[length][last / 64] |= uint64_t(1) << (last % 64);
    }
  }

  // Whether a keyword may have this length, first and last character.
  constexpr bool mayHold(const char* word, std::size_t length) const {
    // Requires a length from 1 to kLongestKeyword, which lookupKeyword checks first. A true result
    // is only a maybe: "dr" passes because "do" starts with d and "or" ends with r, and the hash
    // lookup then rejects it.
    const unsigned first = static_cast<unsigned char>(word[0]);
    const unsigned last = static_cast<unsigned char>(word[length - 1]);
    // The bit sets cover ASCII only; a larger byte would index past their two words.
    if (first >= 128 || last >= 128)
      return false;
    return ((firstChars[length][first / 64] >> (first % 64)) & 1) != 0 &&
           ((lastChars[length][last / 64] >> (last % 64)) & 1) != 0;
  }
};

constexpr KeywordIndex kKeywordIndex;

// Identifier texts of the current parse, kept until the next parse begins
// so that grammar symbols can carry plain pointers to them.
class IdentifierStore {
 public:
  // Copies the text behind the previous one and terminates it. The text plus terminator must fit
  // into one block, which the caller ensures by cutting names at 4000 characters. Pointers stay
  // valid as the vector grows, because the blocks themselves do not move.
  const char* store(const char* text, std::size_t length) {
    if (blocks_.empty() || used_ + length + 1 > blockSize_) {
      if (index_ + 1 < blocks_.size()) {
        ++index_;
      } else {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        index_ = blocks_.size() - 1;
      }
      used_ = 0;
    }
    char* copy = blocks_[index_].get() + used_;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    used_ += length + 1;
    return copy;
  }

  // Invalidates every pointer store() has returned so far, as the kept block is filled again from
  // its start.
  void clear() {
    // Keeps one block for the next parse.
    if (blocks_.size() > 1)
      blocks_.resize(1);
    index_ = 0;
    used_ = 0;
  }

 private:
  // Large enough for the longest identifier kept (4000 characters).
  static constexpr std::size_t blockSize_ = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t index_ = 0;
  std::size_t used_ = 0;
};

IdentifierStore identifierTexts;

constexpr int kIdentifierLimit = 4000;

// The narrowing is lossless because checkPositionRoom has kept the position below INT32_MAX.
void recordPosition(ParserBuilder* builder) {
  const grammar::ScannerState& s = grammar::scanner();
  builder->recordSourcePosition(int32_t(s.position), s.offset, s.line, s.path.c_str());
}

// Positions travel as 32-bit values; refuses to hand out one that does not
// fit rather than wrapping.
void checkPositionRoom(int64_t position) {
  // The largest position allowed is 2147483646. The sum is made in 64 bits by the callers, so it
  // cannot overflow before it is tested.
  if (position >= INT32_MAX)
    grammar::positionsExhausted();
}

void markSpan(ParserBuilder* builder, const grammar::SymbolSpan& span) { builder->markSpan(span.first, span.last); }

// Cuts the message to 255 characters. The "%s" format keeps percent signs in the message from
// being read as directives.
void reportPlain(ParserBuilder* builder, const char* message) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s", message);
  builder->reportError(buffer);
}

}  // namespace

// The word need not end at the given length. Lengths below 2 are turned away before mayHold reads
// the last character.
const KeywordEntry* lookupKeyword(const char* word, std::size_t length) {
  if (length < 2 || length > kLongestKeyword || !kKeywordIndex.mayHold(word, length))
    return nullptr;
  std::size_t i = hashWord(word, length) % kSlots;
  while (kKeywordIndex.slot[i] >= 0) {
    const KeywordEntry& entry = kKeywords[kKeywordIndex.slot[i]];
    // The second test rejects a keyword that merely begins with the word: looking up "control"
    // matches the first seven characters of "control_t", whose next character is not the
    // terminator.
    if (std::strncmp(entry.word, word, length) == 0 && entry.word[length] == '\0')
      return &entry;
    i = (i + 1) % kSlots;
  }
  return nullptr;
}

std::span<const KeywordEntry> keywordEntries() { return {kKeywords, kKeywordCount}; }

bool isKeyword(const char* word, int mask) {
  const KeywordEntry* entry = lookupKeyword(word, std::strlen(word));
  // The reserved bit is masked out, so a match needs a syntax in common and not just that flag.
  return entry != nullptr && (entry->syntaxMask & mask & ~FLAG_RESERVED) != 0;
}

// Moves one position ahead, so that the end of one text and the start of the next differ. After a
// reset, a text of 10 characters covers 1 to 11 and the next begins at 12. Offset and line restart
// with each text, the position does not.
void newSourceText(ParserBuilder* builder, const char* path) {
  grammar::ScannerState& s = grammar::scanner();
  checkPositionRoom(s.position + 1);
  s.position += 1;
  s.offset = 0;
  s.line = 1;
  s.path = path != nullptr ? path : "";
  // A problem found before the first lexeme belongs to this text.
  s.span = {int32_t(s.position), int32_t(s.position)};
  // The parser takes the location of an error before the first token from here; without it the
  // previous text's location would remain.
  zynt_lloc = s.span;
  recordPosition(builder);
}

// Returns the start of the lexeme and marks its span, so length 3 at position 12 marks 12 to 15
// and returns 12. The room check comes first, so a refusal leaves the counters unchanged.
int32_t advancePosition(ParserBuilder* builder, int32_t length) {
  grammar::ScannerState& s = grammar::scanner();
  checkPositionRoom(s.position + length);
  const int32_t before = int32_t(s.position);
  builder->markSpan(before, before + length);
  s.offset += length;
  s.position += length;
  return before;
}

// Records the new line number at the position and offset as they stand at the call.
void addSourceLines(ParserBuilder* builder, int count) {
  grammar::ScannerState& s = grammar::scanner();
  s.line += count;
  recordPosition(builder);
}

// Begins a new model. The whole-range span holds until newSourceText narrows it, which also sets
// the path that is left alone here.
void resetSourcePositions() {
  grammar::ScannerState& s = grammar::scanner();
  s.position = 0;
  s.offset = 0;
  s.line = 1;
  s.span = {0, INT32_MAX};
}

int64_t currentSourcePosition() { return grammar::scanner().position; }

// Uses the scanner's span and builder, so it may be called only once a parse has installed the
// builder. Scanning goes on afterwards; the caller picks the token to return.
void reportLexicalError(const char* message) {
  grammar::ScannerState& s = grammar::scanner();
  markSpan(s.builder, s.span);
  reportPlain(s.builder, message);
}

namespace {
struct TokenText {
  int token;
  const char* text;
};

// The tokens that stand for many texts, in words.
constexpr TokenText kTokenClasses[] = {
    {T_ID, "a name"},
    {T_TYPENAME, "a type name"},
    {T_NAT, "a number"},
    {T_POS_NEG_MAX, "a number"},
    {T_FLOATING, "a decimal number"},
    {T_ERROR, "an unknown symbol"},
};

// The spellings of the operator tokens (the keywords are in kKeywords).
constexpr TokenText kOperatorSpellings[] = {
    {T_ASSIGNMENT, "="},  {T_ASSPLUS, "+="},     {T_ASSMINUS, "-="},  {T_ASSMULT, "*="},   {T_ASSDIV, "/="},
    {T_ASSMOD, "%="},     {T_ASSOR, "|="},       {T_ASSAND, "&="},    {T_ASSXOR, "^="},    {T_ASSLSHIFT, "<<="},
    {T_ASSRSHIFT, ">>="}, {T_EXCLAM, "!"},       {T_INCREMENT, "++"}, {T_DECREMENT, "--"}, {T_PLUS, "+"},
    {T_MINUS, "-"},       {T_MULT, "*"},         {T_DIV, "/"},        {T_MOD, "%"},        {T_OR, "|"},
    {T_XOR, "^"},         {T_LSHIFT, "<<"},      {T_RSHIFT, ">>"},    {T_BOOL_AND, "&&"},  {T_BOOL_OR, "||"},
    {T_LT, "<"},          {T_LEQ, "<="},         {T_EQ, "=="},        {T_NEQ, "!="},       {T_GEQ, ">="},
    {T_GT, ">"},          {T_MIN, "<?"},         {T_MAX, ">?"},       {T_ARROW, "->"},     {T_UNCONTROL_ARROW, "-u->"},
    {T_EF, "E<>"},        {T_EG, "E[]"},         {T_AF, "A<>"},       {T_AG, "A[]"},       {T_LEADSTO, "-->"},
    {T_EF_PLUS, "E<>+"},  {T_AG_PLUS, "A[]+"},   {T_EF_MULT, "E<>*"}, {T_AG_MULT, "A[]*"}, {T_DIAMOND, "<>"},
    {T_BOX, "[]"},        {T_HASH, "#"},         {T_MITL, "MITL"},    {T_MITL_AND, "/\\"}, {T_MITL_OR, "\\/"},
    {T_MITL_NEXT, "X"},   {T_OLDCONST, "const"},
};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }
}  // namespace

// Turns a grammar token name into words for a message: "$end" becomes "the end", T_NAT's name "a
// number", a keyword its quoted spelling. A name that matches nothing is returned unchanged. The
// escaped characters are handled before the general quoted case, which would otherwise return them
// with their backslashes.
std::string tokenWords(std::string_view name) {
  if (name == "$end") {
    return "the end";
  }
  // Character tokens are named by themselves in quotes; three are escaped.
  if (name == "'\\n'") {
    return "a line break";
  }
  if (name == "'\\\\'") {
    return quoted("\\");
  }
  if (name == "'\\''") {
    return "\"'\"";
  }
  if (name.size() >= 3 && name.front() == '\'' && name.back() == '\'') {
    return std::string(name);
  }
  for (const TokenText& entry : kTokenClasses) {
    if (name == grammar::tokenName(entry.token)) {
      return entry.text;
    }
  }
  // Searched before the keywords; T_OLDCONST is listed among the operators because the keyword
  // table maps "const" to T_CONST alone.
  for (const TokenText& entry : kOperatorSpellings) {
    if (name == grammar::tokenName(entry.token)) {
      return quoted(entry.text);
    }
  }
  for (const KeywordEntry& entry : keywordEntries()) {
    if (name == grammar::tokenName(entry.token)) {
      return quoted(entry.word);
    }
  }
  return std::string(name);
}

namespace grammar {

ScannerState scannerState;

void positionsExhausted() { throw TypeException("$Too_many_source_positions"); }

void addLines(int count) { addSourceLines(scanner().builder, count); }

// Tries the keywords of the active syntax first, then asks the builder whether the word is a type.
// A keyword of another syntax is an ordinary name, so "while" is an identifier in the old syntax.
// The text must be null-terminated, as namesType receives no length.
int identifierToken(const char* text, int length) {
  ScannerState& s = scanner();
  if (const KeywordEntry* entry = lookupKeyword(text, std::size_t(length))) {
    if ((entry->syntaxMask & FLAG_RESERVED) == 0 && (entry->syntaxMask & s.syntax) != 0) {
      if (entry->token == T_CONST && s.syntax == FLAG_OLD_SYNTAX)
        return T_OLDCONST;
      return entry->token;
    }
  }
  // The error does not stop the scan: the name goes on, cut to its first 4000 characters, while
  // the type lookup still sees it in full.
  if (length > kIdentifierLimit)
    reportLexicalError("$Identifier_is_too_long._Limit_length_is_4000.");
  const int token = s.builder->namesType(text) ? T_TYPENAME : T_ID;
  const std::size_t kept = length > kIdentifierLimit ? kIdentifierLimit : std::size_t(length);
  // The scanner's text buffer is reused for later lexemes, so the parser gets a copy that lives
  // until the next parse begins.
  zynt_lval.text = identifierTexts.store(text, kept);
  return token;
}

// Leading zeros are dropped and do not mean octal: "007" is 7 and "000" is 0.
int integerToken(const char* text, int length) {
  int i = 0;
  while (i < length && text[i] == '0')
    ++i;
  const char* rest = text + i;
  const int restLength = length - i;
  if (restLength == 0) {
    zynt_lval.number = 0;
    return T_NAT;
  }
  // One more than the largest 32-bit integer, it fits only when negated, so it gets a token of its
  // own and no value in zynt_lval.
  if (restLength == 10 && std::memcmp(rest, "2147483648", 10) == 0)
    return T_POS_NEG_MAX;
  // Decimal value saturating at the largest 32-bit integer; anything that
  // saturated does not print back as the literal.
  int64_t value = 0;
  // Stops as soon as the value passes INT32_MAX, so even a very long literal cannot overflow the
  // 64-bit sum. For 2147483649 the value ends one step too high and the overflow is reported.
  for (int k = 0; k < restLength && value <= INT32_MAX; ++k)
    value = value * 10 + (rest[k] - '0');
  if (value > INT32_MAX) {
    zynt_lval.number = INT32_MAX;
    reportLexicalError("$Overflow");
    return T_ERROR;
  }
  zynt_lval.number = int32_t(value);
  return T_NAT;
}

// from_chars does not depend on the locale, so the decimal point is a dot everywhere.
int floatingToken(const char* text, int length) {
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(text, text + length, value);
  if (result.ec == std::errc::result_out_of_range) {
    // No range check: a literal beyond the doubles becomes infinity or 0.
    value = std::strtod(std::string(text, std::size_t(length)).c_str(), nullptr);
  }
  zynt_lval.real = value;
  return T_FLOATING;
}

// Takes a failure message of the generated scanner, swaps the generic function names for the
// prefixed ones and throws, so it does not return to the scanner.
void scannerFailure(const char* message) {
  static const struct {
    const char* generic;
    const char* ours;
  } names[] = {
      {"yy_create_buffer()", "zynt__create_buffer()"},
      {"yyensure_buffer_stack()", "zynt_ensure_buffer_stack()"},
      {"yy_scan_buffer()", "zynt__scan_buffer()"},
      {"yy_scan_bytes()", "zynt__scan_bytes()"},
  };
  std::string text = message;
  for (const auto& name : names) {
    const std::size_t at = text.find(name.generic);
    if (at != std::string::npos)
      text.replace(at, std::strlen(name.generic), name.ours);
  }
  throw TypeException(text);
}

// Lets the parser front end empty the store at the start of a parse, when no symbol of the
// previous one is in use any more.
void clearIdentifierStore() { identifierTexts.clear(); }

}  // namespace grammar

}  // namespace ZYNT
