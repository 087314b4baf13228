/*
 * Runs the scanner without the grammar and compares its tokens, values, errors and spans with
 * expected text. The helper scan() does the parser's part: it hands over the input, sets up the
 * shared scanner state, opens a source text, pulls tokens until the end and releases the input.
 * That state and the position counter are global, so spans are computed from the counter's value
 * before a scan, and several tests scan a second text to show that the first left nothing behind.
 * The remaining tests cover the keyword table, the wording of tokens, failure messages and
 * positions of texts that bypass the scanner.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingBuilder.h"
#include "zynt/model/Exceptions.h"
#include "zynt/reader/Scanner.h"
#include "zynt/reader/detail/GrammarSupport.h"
#include "zynt/reader/zynt_grammar.hpp"

namespace {

using namespace ZYNT;

// Records every span marked, besides what the recording builder keeps.
class SpanBuilder : public RecordingBuilder {
 public:
  std::vector<SourceSpan> marks;
  // The mark is passed on as well, so the recording builder keeps the current span that it
  // attaches to errors.
  void markSpan(int start, int end) override {
    marks.emplace_back(start, end);
    RecordingBuilder::markSpan(start, end);
  }
};

struct Scanned {
  std::string tokens;  // "T_ID(x) T_NAT(7) '\n'"
  SpanBuilder builder;
  // Holds fewer entries than the builder's marks when the text has blanks or comments, since those
  // are marked but give no token.
  std::vector<SourceSpan> tokenSpans;
};

// Scans a whole text in one syntax, token by token, as the parser would.
void scan(Scanned& out, const std::string& text, int syntax) {
  grammar::ScannerState& s = grammar::scanner();
  grammar::scanText(text.c_str());
  s.syntax = syntax;
  // With a start token pending, the first call would return that token instead of the first one of
  // the text.
  s.pendingStartToken = 0;
  s.builder = &out.builder;
  grammar::clearIdentifierStore();
  // Opening the text takes one position and makes the first position record, so byte 0 of the text
  // lies one past the old counter value.
  newSourceText(&out.builder, "");
  // Token 0 is the end of the input. The value and location are globals that the next call
  // overwrites, so they are copied inside the loop.
  for (int token; (token = zynt_lex()) != 0;) {
    if (!out.tokens.empty())
      out.tokens += ' ';
    // Values are written with std::to_string, which gives six decimals: 2.5e-1 shows as
    // T_FLOATING(0.250000), and 007 shows as T_NAT(7).
    out.tokens += grammar::tokenName(token);
    if (token == T_ID || token == T_TYPENAME)
      out.tokens += std::string("(") + zynt_lval.text + ")";
    else if (token == T_NAT)
      out.tokens += "(" + std::to_string(zynt_lval.number) + ")";
    else if (token == T_FLOATING)
      out.tokens += "(" + std::to_string(zynt_lval.real) + ")";
    out.tokenSpans.emplace_back(zynt_lloc.first, zynt_lloc.last);
  }
  // Must follow each scan, also one that ended inside a comment, so that the next text starts from
  // a clean input.
  grammar::releaseInput();
}

struct TokenCase {
  int syntax;
  const char* text;
  // An empty string means that no token is expected, as for a text holding only a comment.
  const char* tokens;
  const char* errors;
};

// The longest match wins, and an unfinished longer form is given back. "--->" is "--" and then
// "->", because its third character rules out "-->"; "-u-" never becomes "-u->", so it falls apart
// into three tokens; "1.5e+" keeps 1.5 and rereads the "e" as a name. Blanks matter too: "A<>" is
// one token, "A <>" is two.
TEST(Scanner, Tokens) {
  // The syntax decides what a word or a line break means. "struct" is a keyword in the new syntax
  // and a name in the old one, and line breaks are tokens only in the property syntax. There
  // "\n\n" gives one token, but "\n\r\n" gives two.
  const int N = FLAG_NEW_SYNTAX, O = FLAG_OLD_SYNTAX, P = FLAG_PROPERTY_SYNTAX;
  // Numbers are judged by value, not by digit count. 2147483647 is the largest plain number,
  // 2147483648 has a token of its own even with leading zeros, and 2147483649 overflows. Unknown
  // symbols are reported byte by byte, so the two-byte letter gives two errors.
  const TokenCase cases[] = {
      {N, "X", "T_MITL_NEXT", ""},
      {O, "XY M MITL MITLx", "T_ID(XY) T_ID(M) T_MITL T_ID(MITLx)", ""},
      {P, "A E U W R", "'A' 'E' 'U' 'W' 'R'", ""},
      {N, "A<>", "T_AF", ""},
      {N, "A <>", "'A' T_DIAMOND", ""},
      {N, "E[]+", "T_EG T_PLUS", ""},
      {N, "A<>*", "T_AF T_MULT", ""},
      {N, "A[]+ E<>+ A[]* E<>* [] #", "T_AG_PLUS T_EF_PLUS T_AG_MULT T_EF_MULT T_BOX T_HASH", ""},
      {N, "--->", "T_DECREMENT T_ARROW", ""},
      {N, "-->", "T_LEADSTO", ""},
      {N, "-u-", "T_MINUS T_ID(u) T_MINUS", ""},
      {N, "-u->", "T_UNCONTROL_ARROW", ""},
      {N, "===", "T_EQ T_ASSIGNMENT", ""},
      {N, ":==", "T_ASSIGNMENT T_ASSIGNMENT", ""},
      {N, "<=>", "T_LEQ T_GT", ""},
      {N, "<<= >>= <? >? << >> || && /\\ \\/ \\",
       "T_ASSLSHIFT T_ASSRSHIFT T_MIN T_MAX T_LSHIFT T_RSHIFT "
       "T_BOOL_OR T_BOOL_AND T_MITL_AND T_MITL_OR '\\\\'",
       ""},
      {N, "1e5", "T_NAT(1) T_ID(e5)", ""},
      {N, "1.", "T_FLOATING(1.000000)", ""},
      {N, ".5", "'.' T_NAT(5)", ""},
      {N, "1.5e+", "T_FLOATING(1.500000) T_ID(e) T_PLUS", ""},
      {N, "2.5e-1", "T_FLOATING(0.250000)", ""},
      {N, "007 0000 2147483647", "T_NAT(7) T_NAT(0) T_NAT(2147483647)", ""},
      {N, "2147483648 002147483648", "T_POS_NEG_MAX T_POS_NEG_MAX", ""},
      {N, "2147483649", "T_ERROR", "$Overflow"},
      {N, "99999999999999999999", "T_ERROR", "$Overflow"},
      {N, "0x1F", "T_NAT(0) T_ID(x1F)", ""},
      {N, "x$y", "T_ID(x$y)", ""},
      {N, "$x", "T_ERROR T_ID(x)", "$Unknown_symbol"},
      {N, "\"@`~\r\f", "T_ERROR T_ERROR T_ERROR T_ERROR T_ERROR T_ERROR",
       "$Unknown_symbol; $Unknown_symbol; $Unknown_symbol; $Unknown_symbol; $Unknown_symbol; $Unknown_symbol"},
      {N, "\xc3\xa9", "T_ERROR T_ERROR", "$Unknown_symbol; $Unknown_symbol"},
      {N, "const", "T_CONST", ""},
      {O, "const", "T_OLDCONST", ""},
      {N, "struct", "T_STRUCT", ""},
      {O, "struct for", "T_ID(struct) T_ID(for)", ""},
      {P, "Pr sup inf sat", "T_PROBA T_SUP T_INF T_SCENARIO", ""},
      {N, "Pr sup", "T_ID(Pr) T_ID(sup)", ""},
      {N, "control simulation refinement", "T_ID(control) T_ID(simulation) T_ID(refinement)", ""},
      {P, "control control_t", "T_ID(control) T_ID(control_t)", ""},
      {N, "break continue switch case", "T_ID(break) T_ID(continue) T_ID(switch) T_ID(case)", ""},
      // Branch points are listed after the word "branch"; "branchpoint" is a name.
      {N, "branch branchpoint", "T_BRANCH T_ID(branchpoint)", ""},
      {O, "branch", "T_BRANCH", ""},
      {P, "branch", "T_ID(branch)", ""},
      {N, "=< =>", "T_ERROR T_ERROR", "$Unknown_symbol; $Unknown_symbol"},
      {O, "=< =>", "T_LEQ T_GEQ", ""},
      {N, "/**/ /* /* */ x", "T_ID(x)", ""},
      {N, "*/", "T_MULT T_DIV", ""},
      {N, "// a /* b", "", ""},
      {P, "//x\r\ny", "'\\n' T_ID(y)", ""},
      {P, "a\n\nb", "T_ID(a) '\\n' T_ID(b)", ""},
      {P, "a\n\r\nb", "T_ID(a) '\\n' '\\n' T_ID(b)", ""},
      {P, "a /* \n */ b \\\n c", "T_ID(a) T_ID(b) T_ID(c)", ""},
      {N, "a\nb\r\n", "T_ID(a) T_ID(b)", ""},
      {N, "/* x", "", "$Comment_not_closed"},
  };
  for (const TokenCase& c : cases) {
    Scanned s;
    scan(s, c.text, c.syntax);
    EXPECT_EQ(s.tokens, c.tokens) << "input: \"" << c.text << "\" syntax " << c.syntax;
    EXPECT_EQ(s.builder.errorText(), c.errors) << "input: \"" << c.text << "\" syntax " << c.syntax;
  }
}

TEST(Scanner, KeywordTable) {
  // A word can be in the table and still scan as a name: the property syntax reads "control" as
  // T_ID, although this check reports it as a keyword.
  EXPECT_TRUE(isKeyword("control", FLAG_OLD_SYNTAX | FLAG_PROPERTY_SYNTAX));
  EXPECT_TRUE(isKeyword("int", FLAG_OLD_SYNTAX | FLAG_PROPERTY_SYNTAX));
  EXPECT_TRUE(isKeyword("Pr", FLAG_OLD_SYNTAX | FLAG_PROPERTY_SYNTAX));
  // "struct" belongs to the new syntax alone, so a mask of the other two does not find it.
  EXPECT_FALSE(isKeyword("struct", FLAG_OLD_SYNTAX | FLAG_PROPERTY_SYNTAX));
  EXPECT_TRUE(isKeyword("struct", FLAG_NEW_SYNTAX));
  EXPECT_FALSE(isKeyword("x", FLAG_NEW_SYNTAX));
  EXPECT_FALSE(isKeyword("Int", FLAG_NEW_SYNTAX));
  EXPECT_EQ(lookupKeyword("implementation", 14)->token, T_IMPLEMENTATION);
  EXPECT_EQ(lookupKeyword("before_update", 13)->token, T_BEFORE);
  // Only the given length counts, so the first three letters of "intx" match "int". The text needs
  // no terminator after the word.
  EXPECT_EQ(lookupKeyword("intx", 3)->token, T_INT);
  EXPECT_EQ(lookupKeyword("i", 1), nullptr);
  EXPECT_EQ(lookupKeyword("implementations", 15), nullptr);
}

TEST(Scanner, IdentifierLengthLimit) {
  // Exactly 4000 characters pass without an error. Longer names give one error and one shortened
  // token; the rest of the name must not come back as a second identifier.
  for (int length : {4000, 4001, 20000}) {
    Scanned s;
    scan(s, std::string(length, 'a'), FLAG_NEW_SYNTAX);
    EXPECT_EQ(s.tokens, "T_ID(" + std::string(4000, 'a') + ")") << "identifier of " << length;
    EXPECT_EQ(s.builder.errorText(), length > 4000 ? "$Identifier_is_too_long._Limit_length_is_4000." : "")
        << "identifier of " << length;
  }
}

TEST(Scanner, SpansAndLinesAreExact) {
  Scanned s;
  const int64_t P = currentSourcePosition();
  scan(s, "x = 1", FLAG_NEW_SYNTAX);
  const int p = int(P);
  ASSERT_EQ(s.builder.positions.size(), 1u);
  EXPECT_EQ(s.builder.positions[0].position, p + 1);
  EXPECT_EQ(s.builder.positions[0].offset, 0);
  EXPECT_EQ(s.builder.positions[0].line, 1);
  // Blanks are lexemes with spans of their own, so "x = 1" gives five marks but only three token
  // spans. Ends are exclusive.
  const std::vector<SourceSpan> lexemes = {
      {p + 1, p + 2}, {p + 2, p + 3}, {p + 3, p + 4}, {p + 4, p + 5}, {p + 5, p + 6}};
  EXPECT_EQ(s.builder.marks, lexemes);
  const std::vector<SourceSpan> tokens = {{p + 1, p + 2}, {p + 3, p + 4}, {p + 5, p + 6}};
  EXPECT_EQ(s.tokenSpans, tokens);
  EXPECT_EQ(currentSourcePosition(), P + 6);

  Scanned lines;
  const int q = int(currentSourcePosition());
  scan(lines, "a\nb /* \n */\\\n\r\nc", FLAG_NEW_SYNTAX);
  // One record for opening the text and one for each of the four line breaks, wherever they stand:
  // plain, in a comment, after a backslash or after a carriage return.
  ASSERT_EQ(lines.builder.positions.size(), 5u);
  // After "a", newline: the position after the newline, offset 2, line 2.
  EXPECT_EQ(lines.builder.positions[1].position, q + 3);
  EXPECT_EQ(lines.builder.positions[1].offset, 2);
  EXPECT_EQ(lines.builder.positions[1].line, 2);
  EXPECT_EQ(lines.builder.positions[2].line, 3);  // inside the comment
  EXPECT_EQ(lines.builder.positions[3].line, 4);  // line continuation
  EXPECT_EQ(lines.builder.positions[4].line, 5);  // carriage return and newline
  // A carriage return counts as a byte like any other: the "c" is byte 15 and, with byte 0 at q +
  // 1, lies at q + 16.
  EXPECT_EQ(lines.builder.positions[4].offset, 15);
  EXPECT_EQ(lines.tokenSpans.back(), SourceSpan(q + 16, q + 17));
}

TEST(Scanner, UnclosedCommentIsReportedAtItsLastLexeme) {
  Scanned s;
  const int p = int(currentSourcePosition());
  scan(s, "/* x", FLAG_NEW_SYNTAX);
  ASSERT_EQ(s.builder.errors.size(), 1u);
  EXPECT_EQ(s.builder.errors[0].message, "$Comment_not_closed");
  // A comment is scanned in several lexemes, so the error covers just the "x", byte 3 of the text,
  // and not the whole comment.
  EXPECT_EQ(s.builder.errors[0].span, SourceSpan(p + 4, p + 5));
  // The next text starts in normal mode.
  Scanned next;
  scan(next, "y", FLAG_NEW_SYNTAX);
  EXPECT_EQ(next.tokens, "T_ID(y)");
}

TEST(Scanner, TypeNamesAreAskedOfTheBuilder) {
  Scanned s;
  // The scanner cannot tell a type name from another name by itself. It asks the builder, and the
  // comparison respects case, so "t" stays a T_ID.
  s.builder.typeNames = {"T"};
  scan(s, "T t", FLAG_NEW_SYNTAX);
  EXPECT_EQ(s.tokens, "T_TYPENAME(T) T_ID(t)");
}

}  // namespace

namespace {

// Texts that the document reader reads without the scanner still take
// their place in the document positions.
TEST(Scanner, PositionsOfTextsReadWithoutTheScanner) {
  using namespace ZYNT;
  SpanBuilder builder;
  newSourceText(&builder, "/nta/template[1]/name");
  const int start = builder.positions.back().position;
  // The return value is the position before the move, here the start of the text; the four
  // positions passed over are marked as one span.
  EXPECT_EQ(advancePosition(&builder, 4), start);
  EXPECT_EQ(builder.marks.back(), SourceSpan(start, start + 4));
  // Adds lines without moving the position: the line goes from 1 to 3 while position and offset
  // stay where the advance left them.
  addSourceLines(&builder, 2);
  EXPECT_EQ(builder.positions.back().position, start + 4);
  EXPECT_EQ(builder.positions.back().offset, 4);
  EXPECT_EQ(builder.positions.back().line, 3);
  EXPECT_EQ(builder.positions.back().path, "/nta/template[1]/name");
  EXPECT_EQ(currentSourcePosition(), start + 4);
}

}  // namespace

namespace {

TEST(Scanner, InputFailuresNameTheScannerOperations) {
  using namespace ZYNT;
  // Flex names its functions with a "yy" prefix that this scanner replaces by "zynt_", so
  // "yy_create_buffer" is reported as "zynt__create_buffer" with two underscores. The name
  // yy_get_next_buffer is kept, and so is a message that names no function.
  const struct {
    const char* raised;
    const char* reported;
  } cases[] = {
      {"out of dynamic memory in yy_create_buffer()", "out of dynamic memory in zynt__create_buffer()"},
      {"out of dynamic memory in yyensure_buffer_stack()", "out of dynamic memory in zynt_ensure_buffer_stack()"},
      {"bad buffer in yy_scan_bytes()", "bad buffer in zynt__scan_bytes()"},
      {"out of dynamic memory in yy_get_next_buffer()", "out of dynamic memory in yy_get_next_buffer()"},
      {"flex scanner jammed", "flex scanner jammed"},
  };
  for (const auto& c : cases) {
    try {
      grammar::scannerFailure(c.raised);
    } catch (const TypeException& e) {
      EXPECT_STREQ(e.what(), c.reported) << "raised: " << c.raised;
    }
  }
}

}  // namespace

namespace {

using namespace ZYNT;

// Texts in memory reach the scanner in chunks through one reused buffer:
// lexemes, blanks and comments that straddle a chunk boundary keep their
// exact spans, and the lines are all counted.
TEST(Scanner, LongTextsScanExactlyAcrossInputChunks) {
  std::string text;
  std::vector<SourceSpan> wordOffsets;
  std::string expectedTokens;
  int lineBreaks = 0;
  // Text and expectations are built side by side. In round 0 the comment takes 29 bytes and the
  // blank one more, so "w0" covers bytes 30 to 32, and the round adds two line breaks: one inside
  // the comment and one after the word.
  for (int i = 0; text.size() < 100000; ++i) {
    if (i % 7 == 0)
      text += "/* a comment\n of two lines */";
    lineBreaks += i % 7 == 0 ? 1 : 0;
    if (i == 100) {
      // One lexeme far longer than a chunk makes the buffer grow mid-text.
      text += "// " + std::string(40000, 'c') + "\n";
      ++lineBreaks;
    }
    // At least one blank keeps neighbouring words apart. The varying number of blanks and the
    // varying word lengths shift the lexemes, so that chunk boundaries fall in different places.
    text += std::string(std::size_t(1 + i % 13), ' ');
    const std::string word = "w" + std::to_string(i * 7919) + std::string(std::size_t(i % 29), 'x');
    wordOffsets.emplace_back(int(text.size()), int(text.size() + word.size()));
    text += word;
    expectedTokens += (expectedTokens.empty() ? "T_ID(" : " T_ID(") + word + ")";
    if (i % 5 == 0) {
      text += "\n";
      ++lineBreaks;
    }
  }
  Scanned s;
  // The position that byte 0 will get once the text is opened; adding an offset to it gives the
  // absolute span.
  const int p = int(currentSourcePosition()) + 1;
  scan(s, text, FLAG_NEW_SYNTAX);
  EXPECT_EQ(s.tokens, expectedTokens);
  ASSERT_EQ(s.tokenSpans.size(), wordOffsets.size());
  for (std::size_t i = 0; i < wordOffsets.size(); ++i) {
    // Stops at the first wrong word, because one lost byte would shift all the words after it.
    ASSERT_EQ(s.tokenSpans[i], SourceSpan(p + wordOffsets[i].start, p + wordOffsets[i].end)) << "word " << i;
  }
  // The extra record is the one made when the text is opened.
  ASSERT_EQ(s.builder.positions.size(), std::size_t(lineBreaks + 1));
  EXPECT_EQ(s.builder.positions.back().line, lineBreaks + 1);
  EXPECT_EQ(currentSourcePosition(), int64_t(p) + int64_t(text.size()));
  EXPECT_EQ(s.builder.errorText(), "");
  // The grown buffer is given back; the next text starts clean.
  Scanned next;
  scan(next, "after 1", FLAG_NEW_SYNTAX);
  EXPECT_EQ(next.tokens, "T_ID(after) T_NAT(1)");
}

// A text left unfinished (the parser stops early) leaves nothing behind for
// the next one, and texts in memory and streams take turns.
TEST(Scanner, TextsAndStreamsTakeTurnsWithoutLeftovers) {
  grammar::ScannerState& state = grammar::scanner();
  // Repeating the sequence also puts a text in memory after the stream and scan of the round
  // before, so leftovers in either direction would show.
  for (int round = 0; round < 3; ++round) {
    SpanBuilder builder;
    const std::string longText = "first second " + std::string(50000, 'z') + " last";
    grammar::scanText(longText.c_str());
    state.syntax = FLAG_NEW_SYNTAX;
    state.pendingStartToken = 0;
    // The builder lives for one round only, and scan() below points the shared state at another
    // one, so it has to be set again in each round.
    state.builder = &builder;
    newSourceText(&builder, "");
    ASSERT_EQ(zynt_lex(), T_ID);
    EXPECT_STREQ(zynt_lval.text, "first");
    // Releases the input after one token, while the long word and the last one are still unread.
    grammar::releaseInput();

    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("s1 /* open", stream);
    std::rewind(stream);
    // Syntax and builder are not set again here: switching to a stream keeps them, so its error
    // reaches the same builder.
    grammar::scanStream(stream);
    newSourceText(&builder, "");
    ASSERT_EQ(zynt_lex(), T_ID);
    EXPECT_STREQ(zynt_lval.text, "s1");
    // The end of the stream falls inside the open comment, which leaves the scanner in comment
    // mode until the input is released.
    EXPECT_EQ(zynt_lex(), 0);
    grammar::releaseInput();
    std::fclose(stream);
    // A single error shows that giving up the first text early reports nothing.
    EXPECT_EQ(builder.errorText(), "$Comment_not_closed");

    Scanned next;
    scan(next, "q 42", FLAG_NEW_SYNTAX);
    EXPECT_EQ(next.tokens, "T_ID(q) T_NAT(42)") << "round " << round;
  }
}

}  // namespace

namespace {

// Every keyword is found from its own text, and words that differ from a
// keyword in one place (first or last character, one character more) are
// not taken for it.
TEST(Scanner, EveryKeywordIsFoundAndNoNearMiss) {
  using namespace ZYNT;
  // Pins the table size, so adding or removing a keyword means updating this number.
  ASSERT_EQ(keywordEntries().size(), 61u);
  for (const KeywordEntry& keyword : keywordEntries()) {
    const std::string text = keyword.word;
    const KeywordEntry* entry = lookupKeyword(text.data(), text.size());
    ASSERT_NE(entry, nullptr) << text;
    // Comparing addresses also rules out a word listed twice, since a lookup could return only one
    // of the two entries.
    EXPECT_EQ(entry, &keyword) << text;
    EXPECT_EQ(std::string(entry->word), text);
    // For "int" these are "intx", "xint", "_nt", "in9" and "int" followed by a byte above 127,
    // which is negative where char is signed.
    const std::string misses[] = {
        text + "x", "x" + text, "_" + text.substr(1), text.substr(0, text.size() - 1) + "9", text + "\xc3",
    };
    for (const std::string& miss : misses) {
      const KeywordEntry* found = lookupKeyword(miss.data(), miss.size());
      // A changed word may happen to be another keyword, so a hit is accepted if the entry spells
      // exactly the text looked up.
      EXPECT_TRUE(found == nullptr || std::string(found->word) == miss) << miss;
    }
  }
}

}  // namespace

namespace {

// A syntax error names tokens in the user's words: every token the scanner
// makes of a text, named as in the parser's messages, reads back as that
// text in quotes; the tokens that stand for many texts read as what they
// are.
TEST(Scanner, TokenWordsSpellTokensAsTheyAreWritten) {
  using namespace ZYNT;
  const int N = FLAG_NEW_SYNTAX, O = FLAG_OLD_SYNTAX, P = FLAG_PROPERTY_SYNTAX;
  struct Case {
    int syntax;
    std::string text;
    std::string words;  // empty: the text in quotes
  };
  // Old "const" is listed by hand because the keyword loop below tries the new syntax first and so
  // would not reach T_OLDCONST. A single quote is shown in double quotes to stay readable.
  std::vector<Case> cases = {
      {O, "const", ""},  // its own token in the old syntax
      {N, "x", "a name"},
      {N, "7", "a number"},
      {N, "2147483648", "a number"},
      {N, "1.5", "a decimal number"},
      {N, "@", "an unknown symbol"},
      {P, "\n", "a line break"},
      {N, "\\", "'\\'"},
      {N, "'", "\"'\""},
  };
  for (const char* op :
       {".",   ",",   ";",   ":",   "{",   "}",    "[",    "]",    "(",    ")",   "?",   "!",   "->",  "-u->",
        "=",   "+=",  "-=",  "*=",  "/=",  "%=",   "|=",   "&=",   "^=",   "<<=", ">>=", "<?",  ">?",  "+",
        "-",   "*",   "/",   "%",   "|",   "&",    "^",    "<<",   ">>",   "||",  "&&",  "/\\", "\\/", "X",
        "<=",  ">=",  "<",   ">",   "==",  "!=",   "++",   "--",   "A",    "U",   "R",   "W",   "E",   "MITL",
        "A<>", "A[]", "E<>", "E[]", "-->", "A[]+", "E<>+", "A[]*", "E<>*", "[]",  "<>",  "#"}) {
    cases.push_back({N, op, ""});
  }
  for (const KeywordEntry& keyword : keywordEntries()) {
    if ((keyword.syntaxMask & FLAG_RESERVED) == 0) {
      // Picks one syntax in which the word is a keyword. "sup", for example, must be scanned as a
      // property, since the new syntax would read it as "a name".
      const int syntax = (keyword.syntaxMask & N) != 0 ? N : (keyword.syntaxMask & P) != 0 ? P : O;
      cases.push_back({syntax, keyword.word, ""});
    }
  }
  for (const Case& c : cases) {
    Scanned s;
    scan(s, c.text, c.syntax);
    // Tokens are joined with blanks, so a blank in the result means that the text fell into more
    // than one token.
    ASSERT_EQ(s.tokens.find(' '), std::string::npos) << "one token expected of \"" << c.text << "\": " << s.tokens;
    // The name without the value the scan shows after names and numbers.
    const std::string name = s.tokens.rfind("T_", 0) == 0 ? s.tokens.substr(0, s.tokens.find('(')) : s.tokens;
    EXPECT_EQ(tokenWords(name), c.words.empty() ? "'" + c.text + "'" : c.words)
        << "\"" << c.text << "\" scanned as " << name;
  }
  // Asked for directly, because the scan loop stops at the end token and never names it.
  EXPECT_EQ(tokenWords("$end"), "the end");
}

}  // namespace
