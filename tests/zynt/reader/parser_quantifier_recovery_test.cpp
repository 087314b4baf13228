#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.h"
#include "xml_support.h"
#include "zynt/model/System.h"
#include "zynt/reader/ModelEntryPoints.h"

// A syntax error inside a construct that opens a scope (quantifier,
// instantiation, function, ranged loop, block) must not leave that scope open:
// its names would otherwise stay visible to, and capture, every declaration
// after the broken one.

namespace {

using namespace ZYNT;
using parser_test::describe;
using parser_test::Parsed;
using parser_test::parseInto;
using xml_test::diagnostics;
using xml_test::joined;

// Checks that every scope begun (quantifier, instantiation, function, ranged
// loop, block) is ended, innermost first, and that no scope is still open when
// the declaration of y is announced. Answers a description of the first mismatch, or "" when
// balanced.
std::string scopeBalance(const RecordingBuilder& builder) {
  static const char* const kinds[] = {"exprSum",  "exprForAll", "exprExists", "instantiation",
                                      "declFunc", "iteration",  "compound"};
  std::vector<std::string> open;  // kind and first argument of the matching end
  for (const RecordingBuilder::Call& call : builder.calls) {
    for (const char* kind : kinds) {
      const std::string begin = std::string(kind) + "Begin(";
      const std::string end = std::string(kind) + "End(";
      const bool isBegin = call.text.rfind(begin, 0) == 0;
      const bool isEnd = call.text.rfind(end, 0) == 0;
      if (!isBegin && !isEnd)
        continue;
      const std::size_t from = (isBegin ? begin : end).size();
      const bool unnamed = std::string(kind) == "declFunc" || std::string(kind) == "compound";
      const std::string key = unnamed ? end  // the end names nothing
                                      : end + call.text.substr(from, call.text.find_first_of(",)", from) - from);
      if (isBegin) {
        open.push_back(key);
      } else {
        if (open.empty() || open.back() != key)
          return "unmatched " + call.text;
        open.pop_back();
      }
    }
    if (call.text.rfind("declVar(y", 0) == 0 && !open.empty())
      return call.text + " inside the open " + open.back();
  }
  if (!open.empty())
    return "left open: " + open.back();
  return "";
}

TEST(ParserQuantifierRecovery, ScopesOfBrokenQuantifiersAreClosed) {
  struct Case {
    const char* text;
    // Expressions left on the builder: the broken initialiser's remains,
    // which the global declarations' recovery forgets, as for any
    // malformed initialiser.
    int expressions;
  };
  const Case cases[] = {
      {"const int z = sum (i : int[0,2]) i +; int y = 1;", 1},
      {"bool z = forall (i : int[0,2]) i >; int y = 1;", 1},
      {"bool z = exists (i : int[0,2]) i == 1 &&; int y = 1;", 1},
      // No body at all: the quantifier still ends, over a placeholder.
      {"bool z = exists (i : int[0,2]) ; int y = 1;", 1},
      {"int z = sum (i : int[0,2]) sum (j : int[0,3]) i * j -; int y = 1;", 1},
      {"bool z = forall (i : int[0,2]) exists (j : int[0,3]) forall (k : int[0,1]) i + j + k <; int y = 1;", 1},
      // An error in the range of an inner quantifier: only the outer one began.
      {"int z = sum (i : int[0,2]) sum (j : int[0,]) i; int y = 1;", 1},
      // An error in the quantifier's own range: no scope was opened.
      {"int z = sum (i : int[0,+]) i; int y = 1;", 1},
      // The error is absorbed inside the body: the quantifier ends normally.
      {"bool z = forall (i : int[0,2]) a[i +] > 0; int y = 1;", 0},
      // Absorbed by a call around the quantifier: closed before the call ends.
      {"int z = f(sum (i : int[0,2]) i +); int y = 1;", 0},
      {"int z = f(1, forall (i : int[0,2]) sum (j : int[0,2]) j +); int y = 1;", 0},
  };
  for (const Case& c : cases) {
    Parsed p;
    parseInto(p, SYNTAX_DECLARATION, c.text);
    EXPECT_EQ(p.result, 0) << describe(c.text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(c.text, p);
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(c.text, p);
    EXPECT_NE(p.builder.trace().find("declVar(y, true)"), std::string::npos) << describe(c.text, p);
    EXPECT_EQ(p.builder.expressionDepth, c.expressions) << describe(c.text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(c.text, p);
  }
}

// An instantiation whose argument list a syntax error cut short ends with the
// arguments read, so that its parameters leave scope.
TEST(ParserQuantifierRecovery, ParametersOfBrokenInstantiationsLeaveScope) {
  struct Case {
    const char* text;
    const char* end;  // the instantiation's end call
  };
  const Case cases[] = {
      {"P(int b) = T(b +); int y = 1;", "instantiationEnd(P, 1, T, 1)"},
      {"P(int b) = T(b, ; int y = 1;", "instantiationEnd(P, 1, T, 1)"},
      {"P = T(; int y = 1;", "instantiationEnd(P, 0, T, 0)"},
      {"P = T(1, sum (i : int[0,2]) i +); int y = 1;", "instantiationEnd(P, 0, T, 2)"},
  };
  for (const Case& c : cases) {
    Parsed p;
    parseInto(p, SYNTAX_DECLARATION, c.text);
    EXPECT_EQ(p.result, 0) << describe(c.text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(c.text, p);
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(c.text, p);
    EXPECT_NE(p.builder.trace().find(std::string(c.end) + "; typeInt(0); typeDuplicate(); exprNar(1); "
                                                          "declVar(y, true)"),
              std::string::npos)
        << describe(c.text, p);
    EXPECT_EQ(p.builder.expressionDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(c.text, p);
  }
}

// A function whose body a syntax error cut short ends, so that the global
// declarations after it are not read as its locals.
TEST(ParserQuantifierRecovery, BrokenFunctionEnds) {
  // The closing brace after the recovered error is skipped with the
  // declaration that follows it.
  const char* const texts[] = {
      "void f() { int x; int z = ; }\nint w;\nint y = 1;\nsystem P;",
      "int f() { int x = sum (i : int[0,2]) ; return x; }\nint w;\nint y = 1;\nsystem P;",
  };
  for (const char* text : texts) {
    Parsed p;
    parseInto(p, SYNTAX_DOCUMENT, text);
    EXPECT_EQ(p.result, 0) << describe(text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(text, p);
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(text, p);
    EXPECT_NE(p.builder.trace().find("declFuncEnd(); typeInt(0); typeDuplicate(); exprNar(1); declVar(y, true)"),
              std::string::npos)
        << describe(text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(text, p);
  }
}

// A ranged loop whose body a syntax error cut short ends over the statement
// that its error production reads in place of the body (after skipping to the
// next closing parenthesis), so that its variable leaves scope for the
// statements after it; blocks cut short inside it end first.
TEST(ParserQuantifierRecovery, BrokenRangedLoopEnds) {
  struct Case {
    const char* text;
    const char* recovery;  // the calls of the recovery, in order
  };
  const Case cases[] = {
      {"void f() { for (i : int[0,2]) x = 1 +; g(1); x = 2; }",
       "iterationBegin(i); exprId(x); exprNar(1); emptyStatement(); iterationEnd(i); exprId(x)"},
      {"void f() { for (i : int[0,2]) for (j : int[0,2]) x = 1 +; g(1); x = 2; }",
       "iterationBegin(j); exprId(x); exprNar(1); emptyStatement(); iterationEnd(j); iterationEnd(i); exprId(x)"},
      {"void f() { for (i : int[0,2]) x = sum (j : int[0,2]) j +; g(1); x = 2; }",
       "exprSumBegin(j); exprId(j); exprSumEnd(j); emptyStatement(); iterationEnd(i); exprId(x)"},
      // A block cut short ends around the statement read in its place, and
      // is the loop's body.
      {"void f() { for (i : int[0,2]) { int z = 1 +; } g(1); x = 2; }",
       "exprNar(1); typePop(); typePop(); emptyStatement(); compoundEnd(); iterationEnd(i); exprId(x)"},
      {"void f() { while (x) { int z = 1 +; } g(1); x = 2; }",
       "exprNar(1); typePop(); typePop(); emptyStatement(); compoundEnd(); exprId(x)"},
      // Inside a block, the broken declaration's remains become a statement
      // of the block cut short.
      {"void f() { { int z = 1 +; x = 2; }",
       "exprNar(1); typePop(); typePop(); exprStatement(); compoundEnd(); exprId(x)"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(c.text) + "\nsystem P;";
    Parsed p;
    parseInto(p, SYNTAX_DOCUMENT, text);
    EXPECT_EQ(p.result, 0) << describe(text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(text, p);
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(text, p);
    EXPECT_NE(p.builder.trace().find(c.recovery), std::string::npos) << describe(text, p);
    // The building builder finds every construct it completes open.
    TimedAutomataSystem system;
    EXPECT_NO_THROW(loadTextModelBuffer(text.c_str(), system, true)) << "input: " << text;
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(text, p);
  }
}

// The calls of the recovery: what was read of the body becomes the body, a
// missing body becomes false, and inner quantifiers end before outer ones.
TEST(ParserQuantifierRecovery, RecoveryTrace) {
  const char* text = "int z = sum (i : int[0,2]) sum (j : int[0,2]) ; int y;";
  Parsed p;
  parseInto(p, SYNTAX_DECLARATION, text);
  EXPECT_EQ(p.builder.trace(),
            "typeInt(0); typeDuplicate(); exprNar(0); exprNar(2); typeBoundedInt(0); exprSumBegin(i); "
            "exprNar(0); exprNar(2); typeBoundedInt(0); exprSumBegin(j); exprFalse(); exprSumEnd(j); "
            "exprSumEnd(i); typePop(); typePop(); typeInt(0); typeDuplicate(); declVar(y, false); typePop()")
      << describe(text, p);
}

// Through the building builder: the bound variable of a broken quantifier,
// the parameter of a broken instantiation or the local of a broken function
// is unknown to the declarations after it, which are declared globally.
TEST(ParserQuantifierRecovery, BoundVariableDoesNotLeak) {
  struct Case {
    const char* text;
    std::string errors;
  };
  const Case cases[] = {
      {"const int z = sum (i : int[0,2]) i +;\nint y = i;\nprocess P() { state A; init A; }\nsystem P;",
       "error  1:37-1:38 $syntax_error: $unexpected ';'\n"
       "error  2:9-2:10 $Unknown_identifier: i\n"},
      {"bool z = forall (i : int[0,2]) exists (j : int[0,2]) i <;\nint y = i + j;\nprocess P() { state A; init A; "
       "}\nsystem P;",
       "error  1:57-1:58 $syntax_error: $unexpected ';'\n"
       "error  2:9-2:10 $Unknown_identifier: i\n"
       "error  2:13-2:14 $Unknown_identifier: j\n"},
      {"process T(int a) { state A; init A; }\nP(int b) = T(b +);\nint y = b;\nsystem T;",
       "error  2:17-2:18 $syntax_error: $unexpected ')'\n"
       "error  3:9-3:10 $Unknown_identifier: b\n"},
      // The function's locals stay its own, and the template after it is no
      // part of it.
      {"void f() { int x; int z = ; }\nint w;\nint y = x;\nint v = x;\n"
       "process P() { state A; init A; }\nsystem P;",
       "error  1:27-1:28 $syntax_error: $unexpected ';'\n"
       "error  3:9-3:10 $Unknown_identifier: x\n"
       "error  4:9-4:10 $Unknown_identifier: x\n"},
      // A ranged loop's variable is unknown after its broken body.
      {"int x;\nint g(int a) { return a; }\nvoid f() { for (i : int[0,2]) x = 1 +; g(1); i = 2; }\n"
       "process P() { state A; init A; }\nsystem P;",
       "error  3:38-3:39 $syntax_error: $unexpected ';'\n"
       "error  3:46-3:47 $Unknown_identifier: i\n"},
      {"int x;\nint g(int a) { return a; }\nvoid f() { for (i : int[0,2]) { int z = 1 +; } g(1); i = 2; }\n"
       "process P() { state A; init A; }\nsystem P;",
       "error  3:44-3:45 $syntax_error: $unexpected ';'\n"
       "error  3:54-3:55 $Unknown_identifier: i\n"},
      // A name declared after the broken line is global: templates see it.
      {"int z = sum (i : int[0,2]) i +;\nint n;\nprocess P() { state A { n < 1 }; init A; }\nsystem P;",
       "error  1:31-1:32 $syntax_error: $unexpected ';'\n"},
  };
  for (const Case& c : cases) {
    TimedAutomataSystem system;
    EXPECT_FALSE(loadTextModelBuffer(c.text, system, true)) << "input: " << c.text;
    EXPECT_EQ(joined(diagnostics(system)), c.errors) << "input: " << c.text;
  }
}

}  // namespace
