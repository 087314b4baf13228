#pragma once

// Internal glue between the generated parser, the generated scanner and the
// front end; for zynt/reader alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "zynt/reader/ParserBuilder.h"
#include "zynt/reader/Scanner.h"

namespace ZYNT {

class TypeException;

namespace grammar {

// The value a grammar symbol carries upward. Each symbol uses one of the
// views text, number and real (they share their storage, which keeps the
// parser's value stack small); `flag` is separate and stays false unless an
// action sets it (the scanner never does). Texts point into the identifier
// store of the current parse (at most 4000 characters and a terminator) or at
// fixed literals; they live until the next parse starts.
struct SymbolValue {
  union {
    const char* text;
    int32_t number;
    double real;
  };
  bool flag;
};
static_assert(sizeof(SymbolValue) == 16);

// The source span of a grammar symbol: document positions [first, last).
struct SymbolSpan {
  int32_t first;
  int32_t last;
};

// The current builder: the receiver of every callback of the parse.
ParserBuilder* currentBuilder();

// Number of bracketed index types of the current declarator that lie on the
// builder's type stack above the element type.
int& arrayDepth();

// Source name of the last complete transition, read by a continuation edge
// written without a source.
void setPreviousSource(const char* name);
const char* previousSource();

// Reports a builder's type error at the span just marked, as a plain text cut
// to 255 characters.
void reportBuilderFailure(const TypeException& failure);

// Reports a syntax error at the scanner's current span. `names` holds the
// unexpected token's name followed by the expected ones (at most four);
// without `listsTokens` the plain "syntax error" text is reported.
void reportSyntaxError(bool listsTokens, const std::vector<const char*>& names);

// Reports a message of the parser itself ("memory exhausted") at the
// scanner's current span.
void reportParserMessage(const char* message);

// The scanner's process-wide state.
struct ScannerState {
  ParserBuilder* builder = nullptr;
  int syntax = FLAG_NEW_SYNTAX;   // one SyntaxFlags value
  int pendingStartToken = 0;      // returned before the first lexeme, then 0
  int64_t position = 0;           // document position: grows over all texts
  int32_t offset = 0;             // bytes from the start of the current text
  int32_t line = 1;               // line within the current text
  std::string path;               // element path of the current text
  SymbolSpan span{0, INT32_MAX};  // span of the last lexeme matched
};

// The one scanner state of the process (see Scanner.h). A plain object
// rather than a function-local one: the scanner reaches it for every lexeme.
extern ScannerState scannerState;

inline ScannerState& scanner() { return scannerState; }

// Raises the failure of a text that runs past the last 32-bit document
// position (TypeException "$Too_many_source_positions").
[[noreturn]] void positionsExhausted();
// Line breaks inside the current text: counts them and records the position.
void addLines(int count);
// The token of an identifier (keyword, type name or name); stores its text.
int identifierToken(const char* text, int length);
// The token of a decimal integer literal; stores its value.
int integerToken(const char* text, int length);
// The token of a floating literal; stores its value.
int floatingToken(const char* text, int length);
// Forgets the identifier texts of the previous parse.
void clearIdentifierStore();

// Raises a failure of the scanner's input layer as a TypeException with the
// scanner's text, naming its operations by their zynt_ names.
[[noreturn]] void scannerFailure(const char* message);

// Installs a text, respectively a stream, as the scanner's input, in normal
// mode; releases the current input.
void scanText(const char* text);
void scanStream(std::FILE* stream);
void releaseInput();

// Expressions left on the builder's stack by symbols that error recovery
// discarded, not yet folded into an enclosing construct.
int& orphanExpressions();

// A quantifier (sum, forall, exists) whose scope is open on the builder: its
// begin callback ran and its end callback has not. Error recovery that
// discards the quantifier's symbols ends it, so that its bound variable does
// not stay in scope for the rest of the text.
enum QuantifierKind : int {
  QUANTIFIER_SUM,
  QUANTIFIER_FORALL,
  QUANTIFIER_EXISTS,
};

struct OpenQuantifier {
  QuantifierKind kind;
  const char* name;  // bound variable, in the identifier store
  SymbolSpan head;   // from the keyword to the closing parenthesis
  SymbolSpan type;   // span of the range type: identifies the quantifier
                     // when error recovery discards that type
  int orphansBelow;  // orphaned expressions below the body
};

// Open quantifiers, innermost last. Emptied when a parse starts.
std::vector<OpenQuantifier>& openQuantifiers();

// An instantiation whose parameter scope is open on the builder: its begin
// callback ran and its end callback has not. Instantiations do not nest.
struct OpenInstantiation {
  bool open = false;
  const char* name = nullptr;  // in the identifier store
  int parameterCount = 0;
  const char* templateName = nullptr;  // in the identifier store
  SymbolSpan head{0, 0};               // from the instance name to the template name
  int orphansBelow = 0;                // orphaned expressions below the arguments
};

// The open instantiation, if any. Closed when a parse starts.
OpenInstantiation& openInstantiation();

// A function whose body is being read: its begin callback ran and its end
// callback has not. Functions do not nest.
struct OpenFunctionBody {
  bool open = false;
  SymbolSpan head{0, 0};  // from the result type to the name
  SymbolSpan type{0, 0};  // span of the result type: identifies the function
                          // when error recovery discards that type
};

// The function being read, if any. Closed when a parse starts.
OpenFunctionBody& openFunctionBody();

// A ranged loop (for (i : T) S) whose scope is open on the builder: its
// begin callback ran and its end callback has not. A syntax error in its body
// is absorbed by the loop's own error production, which ends it.
struct OpenIteration {
  const char* name;  // loop variable, in the identifier store
  SymbolSpan head;   // from the keyword to the closing parenthesis
};

// Open ranged loops, innermost last. Emptied when a parse starts.
std::vector<OpenIteration>& openIterations();

// Blocks inside a function body whose opening brace error recovery
// discarded: still open on the builder, ended by the error production that
// absorbs the error. One entry per block, innermost last, each holding the
// number of ranged loops that were open when the block was lost (all of them
// opened before it): recovery ends blocks and loops in the reverse of the
// order in which they were opened. Emptied when a parse starts.
std::vector<std::size_t>& lostBlocks();

// The name of a token code in messages ("T_ID", "';'", "$end").
const char* tokenName(int token);

// The name of a terminal symbol in messages ("$end", "T_ID", "';'"); answers
// 0 for a number that is no terminal. Defined with the generated parser.
int parseSymbolName(int symbol, const char** name);

}  // namespace grammar
}  // namespace ZYNT

// The scanner and the parser of the generated code.
int zynt_lex();
int zynt_parse();

// Spans of non-empty productions run from the first symbol's start to the
// last symbol's end; an empty production sits at the end of the symbol
// before it.
#define YYLLOC_DEFAULT(Current, Rhs, N)                         \
  do {                                                          \
    if (N) {                                                    \
      (Current).first = YYRHSLOC(Rhs, 1).first;                 \
      (Current).last = YYRHSLOC(Rhs, N).last;                   \
    } else {                                                    \
      (Current).first = (Current).last = YYRHSLOC(Rhs, 0).last; \
    }                                                           \
  } while (0)
