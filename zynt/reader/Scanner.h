#pragma once

// The scanner of the modelling and query language: keywords, source
// positions and lexical error reports.
//
// The scanner is one per process. Its state (input buffer, mode, syntax
// flags, pending start token, current builder, position counters, current
// span) lives in process-wide variables and serves one text at a time: none
// of these functions is re-entrant, and a builder callback must never start
// another scan. The entry functions of ParserFrontEnd.h set the state up for
// each text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zynt/reader/ParserBuilder.h"

namespace ZYNT {

// Which syntax a text is scanned in; exactly one is set during a scan. They
// decide which words are keywords, whether "=<" and "=>" are operators, what
// "const" yields and whether line breaks are tokens.
enum SyntaxFlags : int {
  FLAG_OLD_SYNTAX = 1,
  FLAG_NEW_SYNTAX = 2,
  FLAG_PROPERTY_SYNTAX = 4,
  // Keeps a word out of the scanner's keywords while isKeyword still sees it.
  FLAG_RESERVED = 8,
};

struct KeywordEntry {
  const char* word;
  int token;
  int syntaxMask;
};

// The keyword whose word equals the `length` characters at `word` exactly, or
// nullptr.
const KeywordEntry* lookupKeyword(const char* word, std::size_t length);

// Every keyword of the scanner's table, whatever its syntaxes.
std::span<const KeywordEntry> keywordEntries();

// Whether the zero-terminated word is a keyword of a syntax in `mask` (the
// reserved flag plays no part). The model document reader asks with
// FLAG_OLD_SYNTAX | FLAG_PROPERTY_SYNTAX for names read outside any text.
bool isKeyword(const char* word, int mask);

// Starts a new text at the next document position: the position grows by
// one, line 1 and text offset 0 are recorded on `builder` with `path`. The
// scanner's current span becomes the empty span at the start of the text, so
// a problem reported before the text's first lexeme (an empty text) is placed
// in this text. Throws TypeException when the 32-bit document positions are
// used up (see resetSourcePositions).
void newSourceText(ParserBuilder* builder, const char* path);

// Accounts for `length` bytes of the current text read without the scanner:
// marks their span on `builder` and advances the position and text offset.
// Returns the position before the advance.
int32_t advancePosition(ParserBuilder* builder, int32_t length);

// Adds `count` lines to the current text and records the position reached.
void addSourceLines(ParserBuilder* builder, int count);

// Restarts document positions at 0 and the current span at its initial
// value. Positions only grow while one model is read; call this when a new
// model begins (each document upload), before its first text, so that a
// long-running process never runs out of 32-bit positions. Positions of
// texts read before are no longer comparable with those read after.
void resetSourcePositions();

// The document position that the next text would start after (the end of
// the last text read).
int64_t currentSourcePosition();

// Marks the current span on the current builder and reports `message` there
// as an error (passed as a plain text).
void reportLexicalError(const char* message);

// What a token named in a syntax error message ("T_NAT", "T_MIN", "';'",
// "$end"; see translateParserMessage) stands for, in a user's words: its
// spelling in quotes for operators, keywords and characters ("'<?'",
// "'and'", "';'"), a phrase for the tokens that stand for many texts
// ("a number", "a name") and "the end" for the end of the text. A name it
// does not know is given back as it is.
std::string tokenWords(std::string_view name);

}  // namespace ZYNT
