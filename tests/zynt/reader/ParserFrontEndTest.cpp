/*
 * Feeds short texts and streams through the parser's entry points against a builder that records
 * callbacks, errors and spans, then compares the result code, the trace and the messages. Label
 * texts take their places on one global position counter that keeps growing from test to test, so
 * expected spans are computed from the counter's value before the parse or from the first recorded
 * position. Documents and resetSourcePositions start again at 1. Tests that provoke a failure
 * often end with a small ordinary parse, which succeeds only if the failure left nothing behind in
 * the shared parser and scanner.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ParserTestSupport.h"
#include "base/Exceptions.h"
#include "zynt/model/Exceptions.h"

namespace {

using namespace ZYNT;
using parser_test::describe;
using parser_test::Parsed;
using parser_test::parseInto;

TEST(ParserFrontEnd, ConsecutiveTextsTakeConsecutivePositions) {
  // The counter is read before the first parse because earlier tests have already moved it;
  // absolute numbers here would depend on which tests ran before.
  const int p = int(currentSourcePosition());
  Parsed first, second;
  parseInto(first, SYNTAX_GUARD, "x > 1", true, "/nta/template[1]/transition[1]/label[1]");
  parseInto(second, SYNTAX_GUARD, "y", true, "/nta/template[1]/transition[2]/label[1]");
  ASSERT_EQ(first.builder.positions.size(), 1u);
  EXPECT_EQ(first.builder.positions[0].position, p + 1);
  EXPECT_EQ(first.builder.positions[0].path, "/nta/template[1]/transition[1]/label[1]");
  // The guard covers the whole first text, which ends at p + 6.
  ASSERT_FALSE(first.builder.calls.empty());
  EXPECT_EQ(first.builder.calls.back().span, SourceSpan(p + 1, p + 6));
  ASSERT_EQ(second.builder.positions.size(), 1u);
  // "x > 1" has five characters and takes p + 1 up to the exclusive end p + 6. Opening a text
  // moves the counter one further, so the second text starts at p + 7 and its first position
  // differs from the end of the first.
  EXPECT_EQ(second.builder.positions[0].position, p + 7);
  EXPECT_EQ(second.builder.positions[0].offset, 0);
  EXPECT_EQ(second.builder.positions[0].line, 1);
  EXPECT_EQ(second.builder.positions[0].path, "/nta/template[1]/transition[2]/label[1]");
}

TEST(ParserFrontEnd, QueriesOnTwoLines) {
  Parsed p;
  parseInto(p, SYNTAX_PROPERTY, "E<> a\nA[] b");
  EXPECT_EQ(p.result, 0) << describe("E<> a\\nA[] b", p);
  EXPECT_EQ(p.builder.trace(),
            "exprId(a); exprUnary(EXISTS_EVENTUALLY); property(); exprId(b); "
            "exprUnary(ALWAYS_GLOBALLY); property()");
  ASSERT_EQ(p.builder.positions.size(), 2u);
  EXPECT_EQ(p.builder.positions[0].path, "");
  // The second record comes from the line break between the queries, which also acts as their
  // separator.
  EXPECT_EQ(p.builder.positions[1].line, 2);
}

TEST(ParserFrontEnd, StartTokenFollowsTheSyntax) {
  struct Case {
    int kind;
    bool newSyntax;
    const char* text;
    const char* trace;
  };
  // The same text can be valid in one syntax and wrong in the other: "a, b" fails as a new guard,
  // while the old syntax joins the two expressions with LOGICAL_AND. A null trace marks a text
  // that must be rejected.
  const Case cases[] = {
      {SYNTAX_GUARD, true, "a, b", nullptr},  // new: a comma list is no guard
      {SYNTAX_GUARD, false, "a, b", "exprId(a); exprId(b); exprBinary(LOGICAL_AND); procGuard()"},
      {SYNTAX_SELECT, false, "i : int[0,1]", "exprNar(0); exprNar(1); typeBoundedInt(0); procSelect(i)"},
      {SYNTAX_SYSTEM, false, "system P;", "process(P)"},
  };
  for (const Case& c : cases) {
    Parsed p;
    parseInto(p, c.kind, c.text, c.newSyntax);
    if (c.trace == nullptr) {
      EXPECT_EQ(p.result, -1) << describe(c.text, p);
    } else {
      EXPECT_EQ(p.result, 0) << describe(c.text, p);
      EXPECT_EQ(p.builder.trace(), c.trace) << describe(c.text, p);
    }
  }
}

TEST(ParserFrontEnd, ErrorSpans) {
  struct Case {
    int kind;
    const char* text;
    const char* errors;
    int start;
    int end;
  };
  // Spans are relative to the start of the text (its first byte is 0).
  const Case cases[] = {
      // An empty text reports at its own start, not at an earlier text.
      {SYNTAX_EXPRESSION, "", "$syntax_error: $unexpected $end", 0, 0},
      {SYNTAX_GUARD, "x > ", "$syntax_error: $unexpected $end", 3, 4},
      {SYNTAX_GUARD, "x > /* c */", "$syntax_error: $unexpected $end", 9, 11},
      {SYNTAX_GUARD, "x @ 1", "$Unknown_symbol; $syntax_error: $unexpected T_ERROR, $expecting $end", 2, 3},
      {SYNTAX_EXPRESSION, "a +\n b b", "$syntax_error: $unexpected T_ID, $expecting $end", 7, 8},
  };
  for (const Case& c : cases) {
    Parsed p;
    parseInto(p, c.kind, c.text);
    EXPECT_EQ(p.result, -1) << describe(c.text, p);
    EXPECT_EQ(p.builder.errorText(), c.errors) << describe(c.text, p);
    ASSERT_FALSE(p.builder.errors.empty()) << describe(c.text, p);
    // The first record is made when the text is opened, so it gives the position of byte 0 and
    // turns the relative spans into absolute ones. For "x @ 1" both the scanner's and the parser's
    // error must lie on the "@".
    const int base = p.builder.positions[0].position;
    for (const auto& error : p.builder.errors)
      EXPECT_EQ(error.span, SourceSpan(base + c.start, base + c.end)) << describe(c.text, p);
  }
}

TEST(ParserFrontEnd, KindOutsideTheTableIsASyntaxError) {
  Parsed p;
  // With no start token for this kind, the parser meets the T_ID of the text itself first and
  // rejects that.
  parseInto(p, 21, "x");
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.builder.errorText(), "$syntax_error: $unexpected T_ID");
  // No start token is left over for the next text.
  Parsed next;
  parseInto(next, SYNTAX_EXPRESSION, "y");
  EXPECT_EQ(next.result, 0) << describe("y", next);
}

std::string nested(int depth) { return std::string(depth, '(') + "x" + std::string(depth, ')'); }

TEST(ParserFrontEnd, DeepNestingExhaustsTheParserStack) {
  // Open parentheses pile up on the parser stack until their partners arrive, so depth is what
  // uses it up. Depth 100 must pass, while 200 and 10000 must end with a reported error and result
  // -1.
  for (int depth : {100, 200, 10000}) {
    Parsed p;
    p.builder.keepCalls = false;
    parseInto(p, SYNTAX_EXPRESSION, nested(depth));
    EXPECT_EQ(p.result, depth >= 200 ? -1 : 0) << "nesting depth " << depth;
    EXPECT_EQ(p.builder.errorText(), depth >= 200 ? "$memory_exhausted" : "") << "nesting depth " << depth;
  }
}

TEST(ParserFrontEnd, LongFlatExpressionsAreRead) {
  // A long chain, unlike a deep one, must not use up the stack. One million operands give
  // 1,000,000 exprId and 999,999 exprBinary calls, 1,999,999 in all, and leave a single expression
  // on the builder.
  std::string text = "a";
  for (int i = 1; i < 1000000; ++i)
    text += " || a";
  Parsed p;
  p.builder.keepCalls = false;
  parseInto(p, SYNTAX_EXPRESSION, text);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.builder.errorText(), "");
  EXPECT_EQ(p.builder.callCount, 1999999);
  EXPECT_EQ(p.builder.expressionDepth, 1);
}

// A builder that refuses a callback with a type error or does not offer it.
class FailingBuilder : public RecordingBuilder {
 public:
  void exprId(const char* name) override {
    if (std::string(name) == "bad")
      throw TypeException("$No_such_name " + std::string(300, 'x'));
    RecordingBuilder::exprId(name);
  }
  // Skips the recording version and calls the base one, which throws NotSupportedException.
  void procGuard() override { AbstractBuilder::procGuard(); }
};

TEST(ParserFrontEnd, BuilderFailures) {
  FailingBuilder builder;
  const int p = int(currentSourcePosition());
  // A TypeException from a callback becomes an error at the current span and the parse goes on,
  // hence the result 0 and the exprBinary that still follows.
  EXPECT_EQ(parseLabelText("a + bad", &builder, true, SYNTAX_EXPRESSION, ""), 0);
  ASSERT_EQ(builder.errors.size(), 1u);
  // The message is cut to 255 characters: 14 for the key and its blank, then 241 of the 300 x's.
  EXPECT_EQ(builder.errors[0].message, "$No_such_name " + std::string(241, 'x'));
  EXPECT_EQ(builder.errors[0].span, SourceSpan(p + 5, p + 8));
  EXPECT_EQ(builder.trace(), "exprId(a); exprBinary(ADD)");

  FailingBuilder refusing;
  try {
    // Unlike a type error, NotSupportedException is not turned into a recorded error; it passes
    // through the parser to the caller.
    parseLabelText("x > 1", &refusing, true, SYNTAX_GUARD, "");
    FAIL() << "a refused callback must leave the parse";
  } catch (const NotSupportedException& e) {
    EXPECT_STREQ(e.what(), "procGuard is not supported");
  }
  // The parser and scanner are ready for the next text.
  Parsed next;
  parseInto(next, SYNTAX_EXPRESSION, "y");
  EXPECT_EQ(next.result, 0) << describe("y", next);
  EXPECT_EQ(next.builder.trace(), "exprId(y)");
}

// A builder whose callback starts another parse.
class NestingBuilder : public RecordingBuilder {
 public:
  void exprId(const char* name) override {
    RecordingBuilder inner;
    // The inner call throws Bug before the outer name is recorded, and the exception then travels
    // out through the outer parse.
    parseLabelText("y", &inner, true, SYNTAX_EXPRESSION, "");
    RecordingBuilder::exprId(name);
  }
};

TEST(ParserFrontEnd, NestedParsesAreRefused) {
  NestingBuilder builder;
  EXPECT_THROW(parseLabelText("x", &builder, true, SYNTAX_EXPRESSION, ""), Bug);
  Parsed next;
  parseInto(next, SYNTAX_EXPRESSION, "z");
  EXPECT_EQ(next.builder.trace(), "exprId(z)");
}

TEST(ParserFrontEnd, DocumentsFromAStreamRestartPositions) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Five times the identifier limit: the name is cut to 4000 characters with one error, yet
  // parsing continues and the position counter still moves over all of its bytes.
  const std::string name(20000, 'n');
  const std::string text = "int " + name + ";\nsystem P;\n";
  std::fputs(text.c_str(), file);
  std::rewind(file);
  RecordingBuilder builder;
  EXPECT_EQ(parseDocumentFile(file, &builder, true), 0);
  std::fclose(file);
  EXPECT_EQ(builder.errorText(), "$Identifier_is_too_long._Limit_length_is_4000.");
  EXPECT_EQ(builder.trace(), "typeInt(0); typeDuplicate(); declVar(" + std::string(4000, 'n') +
                                 ", false); typePop(); process(P); documentEnd()");
  ASSERT_FALSE(builder.positions.empty());
  EXPECT_EQ(builder.positions[0].position, 1);
  EXPECT_EQ(currentSourcePosition(), int64_t(text.size()) + 1);

  RecordingBuilder again;
  EXPECT_EQ(parseDocumentText("system Q;", &again, true), 0);
  EXPECT_EQ(again.positions[0].position, 1);
  EXPECT_EQ(again.trace(), "process(Q); documentEnd()");
}

TEST(ParserFrontEnd, UnreadableStreamFailsWithTheScannerText) {
  // Reading from a stream opened only for writing sets its error flag, which the scanner must tell
  // apart from an ordinary end of input.
  std::FILE* file = std::fopen("/dev/null", "w");
  ASSERT_NE(file, nullptr);
  RecordingBuilder builder;
  try {
    parsePropertyFile(file, &builder);
    // ADD_FAILURE does not return from the test, so the stream is still closed below.
    ADD_FAILURE() << "reading a write-only stream must fail";
  } catch (const TypeException& e) {
    EXPECT_STREQ(e.what(), "input in flex scanner failed");
  }
  std::fclose(file);
  Parsed next;
  parseInto(next, SYNTAX_EXPRESSION, "z");
  EXPECT_EQ(next.builder.trace(), "exprId(z)");
}

TEST(ParserFrontEnd, PropertiesFromAStream) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("E<> a\n\nA[] b\n", file);
  std::rewind(file);
  RecordingBuilder builder;
  EXPECT_EQ(parsePropertyFile(file, &builder), 0);
  std::fclose(file);
  EXPECT_EQ(builder.trace(),
            "exprId(a); exprUnary(EXISTS_EVENTUALLY); property(); exprId(b); "
            "exprUnary(ALWAYS_GLOBALLY); property()");
}

TEST(ParserFrontEnd, ResetPositionsStartANewModelAtOne) {
  resetSourcePositions();
  Parsed p;
  parseInto(p, SYNTAX_EXPRESSION, "x");
  EXPECT_EQ(p.builder.positions[0].position, 1);
  EXPECT_EQ(p.builder.calls[0].span, SourceSpan(1, 2));
}

// Positions are 32-bit: a text that would run past the last one is refused
// instead of wrapping to negative positions.
TEST(ParserFrontEnd, PositionsNeverWrap) {
  RecordingBuilder filler;
  resetSourcePositions();
  // Puts the counter five short of the largest 32-bit value. Opening the text takes one more
  // position, and its eight letters would then end four past the limit.
  advancePosition(&filler, INT32_MAX - 5);
  RecordingBuilder builder;
  EXPECT_THROW(parseLabelText("abcdefgh", &builder, true, SYNTAX_EXPRESSION, ""), TypeException);
  for (const auto& call : builder.calls)
    EXPECT_GE(call.span.start, 0);
  // Without this reset the counter would stay near its limit and later label parses would be
  // refused too.
  resetSourcePositions();
  Parsed next;
  parseInto(next, SYNTAX_EXPRESSION, "abcdefgh");
  EXPECT_EQ(next.result, 0);
  EXPECT_EQ(next.builder.calls[0].span, SourceSpan(1, 9));
}

TEST(ParserFrontEnd, ParserMessagesTranslateToKeys) {
  EXPECT_STREQ(translateParserMessage("syntax error"), "$syntax_error");
  EXPECT_STREQ(translateParserMessage("memory exhausted"), "$memory_exhausted");
  EXPECT_STREQ(translateParserMessage("syntax error: cannot back up"), "$syntax_error: $cannot_back_up");
  // The placeholders stay in place and in order because the token names are filled in after
  // translation; a message with no known wording comes back unchanged.
  EXPECT_STREQ(translateParserMessage("syntax error, unexpected %s, expecting %s or %s or %s or %s"),
               "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s");
  EXPECT_STREQ(translateParserMessage("other"), "other");
}

}  // namespace
