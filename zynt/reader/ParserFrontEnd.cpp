/*
 * Installs one text as the scanner's input, runs the generated parser over it and words the
 * parser's messages for the builder. The entry functions funnel into parseInstalledInput, which
 * resets the shared state, picks the start token and releases the input on the way out. The state
 * sits in one process-wide ParserState, which the accessors in namespace grammar hand out by
 * reference. The nested-call check must come before the input is installed, since installing it
 * would already disturb a running parse.
 */
#include "zynt/reader/ParserFrontEnd.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/MessageText.h"
#include "zynt/model/Exceptions.h"
#include "zynt/reader/detail/GrammarSupport.h"
#include "zynt/reader/zynt_grammar.hpp"

namespace ZYNT {

namespace {

// Parser-wide state besides the parser's own stacks.
struct ParserState {
  ParserBuilder* builder = nullptr;
  bool parsing = false;
  int arrayDepth = 0;
  int orphanExpressions = 0;
  std::vector<grammar::OpenQuantifier> openQuantifiers;
  grammar::OpenInstantiation openInstantiation;
  grammar::OpenFunctionBody openFunctionBody;
  std::vector<grammar::OpenIteration> openIterations;
  std::vector<std::size_t> lostBlocks;
  std::string previousSource;
};

// A function-local static, so the state is built at the first call and does not depend on the
// initialisation order of other globals.
ParserState& parserState() {
  static ParserState state;
  return state;
}

struct StartTokens {
  int newSyntax;
  int oldSyntax;
};

// Indexed directly by SyntaxKind, so the rows must keep the order of that enum. A kind with a
// single grammar rule repeats its token, which makes the syntax choice irrelevant there.
constexpr StartTokens kStartTokens[] = {
    {T_NEW, T_OLD},                          // SYNTAX_DOCUMENT
    {T_NEW_DECLARATION, T_OLD_DECLARATION},  // SYNTAX_DECLARATION
    {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},    // SYNTAX_LOCAL_DECLARATION
    {T_NEW_INST, T_OLD_INST},                // SYNTAX_INSTANTIATION
    {T_NEW_SYSTEM, T_NEW_SYSTEM},            // SYNTAX_SYSTEM
    {T_NEW_PARAMETERS, T_OLD_PARAMETERS},    // SYNTAX_PARAMETERS
    {T_NEW_INVARIANT, T_OLD_INVARIANT},      // SYNTAX_INVARIANT
    {T_EXPONENTIALRATE, T_EXPONENTIALRATE},  // SYNTAX_EXPONENTIAL_RATE
    {T_NEW_SELECT, T_NEW_SELECT},            // SYNTAX_SELECT
    {T_NEW_GUARD, T_OLD_GUARD},              // SYNTAX_GUARD
    {T_NEW_SYNC, T_NEW_SYNC},                // SYNTAX_SYNCHRONISATION
    {T_NEW_ASSIGN, T_OLD_ASSIGN},            // SYNTAX_ASSIGNMENT
    {T_EXPRESSION, T_EXPRESSION},            // SYNTAX_EXPRESSION
    {T_EXPRESSION_LIST, T_EXPRESSION_LIST},  // SYNTAX_EXPRESSION_LIST
    {T_PROPERTY, T_PROPERTY},                // SYNTAX_PROPERTY
    {T_TEXT_PROCESS, T_TEXT_PROCESS},        // SYNTAX_PROCESS
    {T_PROBABILITY, T_PROBABILITY},          // SYNTAX_PROBABILITY
    {T_INSTANCELINE, T_INSTANCELINE},        // SYNTAX_INSTANCE_LINE
    {T_MESSAGE, T_MESSAGE},                  // SYNTAX_MESSAGE
    {T_UPDATE, T_UPDATE},                    // SYNTAX_UPDATE
    {T_CONDITION, T_CONDITION},              // SYNTAX_CONDITION
};

// An out-of-range kind leaves pendingStartToken untouched; parseInstalledInput has just set it to
// 0, so no start token is sent. For example, kind 9 in the old syntax selects T_OLD_GUARD, while
// kind 21 selects nothing.
void selectStartToken(int kind, bool newSyntax) {
  if (kind < 0 || kind > SYNTAX_CONDITION)
    return;
  grammar::scanner().pendingStartToken = newSyntax ? kStartTokens[kind].newSyntax : kStartTokens[kind].oldSyntax;
}

// Reports a text at the scanner's current span; texts are never formats.
void reportAtCurrentSpan(const std::string& message) {
  // The span must be marked before reportError, because a builder files an error under the span it
  // was last given.
  const grammar::ScannerState& s = grammar::scanner();
  ParserBuilder* builder = parserState().builder;
  builder->markSpan(s.span.first, s.span.last);
  builder->reportError(base::MessageText::literal(message.c_str()).text());
}

// Steps shared by every entry function once the input is installed.
int parseInstalledInput(ParserBuilder* builder, int syntax, int kind, bool newSyntax, const char* path) {
  // Expects the input to be installed already. The parsing flag goes up first, so that a builder
  // callback calling an entry function is refused from here on.
  grammar::ScannerState& s = grammar::scanner();
  parserState().parsing = true;
  s.syntax = syntax;
  s.pendingStartToken = 0;
  selectStartToken(kind, newSyntax);
  // The builder is stored twice: the scanner reports lexical errors and asks for type names
  // through its own copy, and the parser's reports go through the one in ParserState.
  s.builder = builder;
  parserState().builder = builder;
  // Names handed out by the previous parse become invalid here, not at the end of that parse.
  grammar::clearIdentifierStore();
  parserState().orphanExpressions = 0;
  parserState().openQuantifiers.clear();
  parserState().openInstantiation = grammar::OpenInstantiation();
  parserState().openFunctionBody = grammar::OpenFunctionBody();
  parserState().openIterations.clear();
  parserState().lostBlocks.clear();
  // Releases the input however the parse ends. A guard rather than a
  // catch-and-rethrow, so that an exception leaving the parse keeps its
  // original throw site for debuggers and sanitizer reports.
  struct ReleaseInput {
    grammar::ScannerState& scanner;
    ~ReleaseInput() {
      grammar::releaseInput();
      scanner.pendingStartToken = 0;
      parserState().parsing = false;
    }
  } release{s};
  // Must follow the guard above: it throws when the source positions run out, and the input then
  // still has to be released. It also needs the previous text's position, so consecutive texts get
  // distinct ranges.
  newSourceText(builder, path);
  // The generated parser returns nonzero both for a syntax error it could not recover from and for
  // exhausted memory; both become -1.
  return zynt_parse() == 0 ? 0 : -1;
}

// The scanner and parser hold one text at a time: a builder callback that
// starts another parse would overwrite the state of the running one.
void refuseNestedParse() {
  if (parserState().parsing)
    throw Bug("a parser entry function was called while a text was being parsed");
}

// The check runs before scanText, while the running parse still owns the scanner's input.
int parseText(const char* text, ParserBuilder* builder, int syntax, int kind, bool newSyntax, const char* path) {
  refuseNestedParse();
  grammar::scanText(text);
  return parseInstalledInput(builder, syntax, kind, newSyntax, path);
}

int parseStream(std::FILE* stream, ParserBuilder* builder, int syntax, int kind, bool newSyntax) {
  refuseNestedParse();
  grammar::scanStream(stream);
  return parseInstalledInput(builder, syntax, kind, newSyntax, "");
}

// Yields the mask bit that identifierToken tests against each keyword's syntaxMask, so it decides
// which words are keywords.
int syntaxFlag(bool newSyntax) { return newSyntax ? FLAG_NEW_SYNTAX : FLAG_OLD_SYNTAX; }

}  // namespace

int parseLabelText(const char* text, ParserBuilder* builder, bool newSyntax, int kind, const char* path) {
  return parseText(text, builder, syntaxFlag(newSyntax), kind, newSyntax, path);
}

int parseDocumentText(const char* text, ParserBuilder* builder, bool newSyntax) {
  // Checked here as well as in parseText, because resetSourcePositions would otherwise rewind the
  // positions of the running parse before the refusal.
  refuseNestedParse();
  resetSourcePositions();
  return parseText(text, builder, syntaxFlag(newSyntax), SYNTAX_DOCUMENT, newSyntax, "");
}

int parseDocumentFile(std::FILE* stream, ParserBuilder* builder, bool newSyntax) {
  refuseNestedParse();
  resetSourcePositions();
  return parseStream(stream, builder, syntaxFlag(newSyntax), SYNTAX_DOCUMENT, newSyntax);
}

int parsePropertyText(const char* text, ParserBuilder* builder) {
  // Positions are not reset, so queries continue after the last text read. Passing true for the
  // syntax has no effect, as both columns of SYNTAX_PROPERTY hold the same token.
  return parseText(text, builder, FLAG_PROPERTY_SYNTAX, SYNTAX_PROPERTY, true, "");
}

int parsePropertyFile(std::FILE* stream, ParserBuilder* builder) {
  return parseStream(stream, builder, FLAG_PROPERTY_SYNTAX, SYNTAX_PROPERTY, true);
}

// Matches whole strings, placeholders included, so the table must spell the formats exactly as
// reportSyntaxError builds them. The result is either a static string or the argument itself, so
// it may live no longer than the argument.
const char* translateParserMessage(const char* text) {
  static const struct {
    const char* parser;
    const char* reported;
  } table[] = {
      {"syntax error", "$syntax_error"},
      {"memory exhausted", "$memory_exhausted"},
      {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
      {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
      {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
      {"syntax error, unexpected %s, expecting %s or %s", "$syntax_error: $unexpected %s, $expecting %s $or %s"},
      {"syntax error, unexpected %s, expecting %s or %s or %s",
       "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
      {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
       "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
  };
  for (const auto& row : table) {
    if (std::strcmp(row.parser, text) == 0)
      return row.reported;
  }
  return text;
}

namespace grammar {

ParserBuilder* currentBuilder() { return parserState().builder; }

// Returned by reference, so that callers change the shared counter in place.
int& arrayDepth() { return parserState().arrayDepth; }

int& orphanExpressions() { return parserState().orphanExpressions; }

std::vector<OpenQuantifier>& openQuantifiers() { return parserState().openQuantifiers; }

OpenInstantiation& openInstantiation() { return parserState().openInstantiation; }

OpenFunctionBody& openFunctionBody() { return parserState().openFunctionBody; }

std::vector<OpenIteration>& openIterations() { return parserState().openIterations; }

std::vector<std::size_t>& lostBlocks() { return parserState().lostBlocks; }

// Copies at most 4000 characters, and strnlen stops there even if no terminator has been met. A
// pointer obtained earlier from previousSource() may dangle after this call.
void setPreviousSource(const char* name) { parserState().previousSource.assign(name, strnlen(name, 4000)); }

const char* previousSource() { return parserState().previousSource.c_str(); }

// Marks no span of its own, so the error lands on the span the builder already holds, that of the
// failed callback.
void reportBuilderFailure(const TypeException& failure) {
  parserState().builder->reportError(base::MessageText::literal(failure.what()).text());
}

// The first name is the unexpected token and the rest are the expected ones. Three names build
// "syntax error, unexpected %s, expecting %s or %s", which translates to "$syntax_error:
// $unexpected %s, $expecting %s $or %s" before the names go in. With more than four expected names
// no row matches and the untranslated wording is used.
void reportSyntaxError(bool listsTokens, const std::vector<const char*>& names) {
  std::string format = "syntax error";
  if (listsTokens) {
    format += ", unexpected %s";
    for (std::size_t i = 1; i < names.size(); ++i)
      format += i == 1 ? ", expecting %s" : " or %s";
  }
  const std::string translated = translateParserMessage(format.c_str());
  std::string message;
  std::size_t next = 0;
  for (std::size_t i = 0; i < translated.size(); ++i) {
    // Names are inserted in a single pass and not scanned again, so a token name holding a percent
    // sign stays as it is. Once the names are used up, a remaining %s is copied literally.
    if (translated[i] == '%' && i + 1 < translated.size() && translated[i + 1] == 's' && next < names.size()) {
      message += names[next++];
      ++i;
    } else {
      message += translated[i];
    }
  }
  reportAtCurrentSpan(message);
}

void reportParserMessage(const char* message) { reportAtCurrentSpan(translateParserMessage(message)); }

}  // namespace grammar

}  // namespace ZYNT
