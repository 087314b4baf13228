#pragma once

// The door to the parser of the modelling and query language. Each entry
// function installs one text as the scanner's input, chooses the syntax and
// the part of the grammar that applies, makes the given builder the receiver
// of every callback, starts a new source text for positions, parses, and
// releases the input.
//
// NOT RE-ENTRANT: the parser, the scanner and this front end keep their
// state in process-wide variables and read one text at a time. Only one
// entry function may run at a time, and a builder callback must never call
// an entry function (such a call raises Bug and leaves the running parse
// untouched). No thread safety.
//
// Results: 0 when the parser accepted the text, -1 when it did not. Accepted
// texts may still hold errors (lexical errors and syntax errors that error
// recovery absorbed); they reach the builder through reportError, and the
// caller learns of them from the builder (the parsed model's error list).
// Exceptions of builder callbacks other than TypeException (which is
// reported as an error at the callback's span), such as
// NotSupportedException, and failures of the input layer leave the entry
// function and reach the caller.

#include <cstdio>

#include "zynt/reader/ParserBuilder.h"
#include "zynt/reader/Scanner.h"

namespace ZYNT {

// Which kind of text is read; selects the start token of the grammar.
enum SyntaxKind : int {
  SYNTAX_DOCUMENT = 0,
  SYNTAX_DECLARATION = 1,
  SYNTAX_LOCAL_DECLARATION = 2,
  SYNTAX_INSTANTIATION = 3,
  SYNTAX_SYSTEM = 4,
  SYNTAX_PARAMETERS = 5,
  SYNTAX_INVARIANT = 6,
  SYNTAX_EXPONENTIAL_RATE = 7,
  SYNTAX_SELECT = 8,
  SYNTAX_GUARD = 9,
  SYNTAX_SYNCHRONISATION = 10,
  SYNTAX_ASSIGNMENT = 11,
  SYNTAX_EXPRESSION = 12,
  SYNTAX_EXPRESSION_LIST = 13,
  SYNTAX_PROPERTY = 14,
  SYNTAX_PROCESS = 15,
  SYNTAX_PROBABILITY = 16,
  SYNTAX_INSTANCE_LINE = 17,
  SYNTAX_MESSAGE = 18,
  SYNTAX_UPDATE = 19,
  SYNTAX_CONDITION = 20,
};

// Reads one text of a model document (a declaration block, a parameter list,
// the system definition, a label, one expression) in the given kind, in the
// current syntax when `newSyntax`, else in the old one. `path` is the
// element path of the text, stored with each of its source positions. A kind
// outside 0..20 selects no start token: the first token is reported as a
// syntax error and the result is -1.
int parseLabelText(const char* text, ParserBuilder* builder, bool newSyntax, int kind, const char* path);

// Reads a whole textual model from memory, respectively from an open stream
// (read in blocks, not closed). Document positions restart at 0 (a new model
// begins, see resetSourcePositions).
int parseDocumentText(const char* text, ParserBuilder* builder, bool newSyntax);
int parseDocumentFile(std::FILE* stream, ParserBuilder* builder, bool newSyntax);

// Reads a list of queries, one per line, in the property syntax, from memory
// or from an open stream (not closed). The builder receives property() once
// per query.
int parsePropertyText(const char* text, ParserBuilder* builder);
int parsePropertyFile(std::FILE* stream, ParserBuilder* builder);

// The message key for a parser message ("syntax error" -> "$syntax_error",
// "memory exhausted" -> "$memory_exhausted", ...); other texts unchanged.
const char* translateParserMessage(const char* text);

}  // namespace ZYNT
