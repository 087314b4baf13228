// Reads one sample text of every syntax kind, in the current and in the old
// syntax, and prints the callback trace the builder receives; each sample
// must be read without errors and leave the builder's type stack empty.

#include <gtest/gtest.h>

#include <iostream>

#include "parser_test_support.h"

namespace {

using namespace ZYNT;

// A null text leaves that syntax out for the kind. The name only labels the printed line.
struct Sample {
  int kind;
  const char* name;
  const char* newText;
  const char* oldText;
};

// Where the two syntaxes differ, the old text uses its own forms: a constant is "const N 2" with
// neither type nor equals sign, an instantiation takes ":=", and a comma between two guards joins
// them into one condition.
const Sample kSamples[] = {
    {SYNTAX_DOCUMENT, "document", "int x; process P() { state s; init s; } Q = P(); system Q;",
     "int x; process P() { state s; init s; } Q := P(); system Q;"},
    {SYNTAX_DECLARATION, "declaration", "const int N = 2; int a[N];", "const N 2; int a[N];"},
    {SYNTAX_LOCAL_DECLARATION, "local declaration", "clock x; void f() { }", "clock x;"},
    {SYNTAX_INSTANTIATION, "instantiation", "Q = P(1);", "Q := P(1);"},
    {SYNTAX_SYSTEM, "system", "system P < Q;", "system P < Q;"},
    {SYNTAX_PARAMETERS, "parameters", "int &a, bool b", "int a, b; const c"},
    {SYNTAX_INVARIANT, "invariant", "x <= 5", "x <= 5, y <= 3"},
    {SYNTAX_EXPONENTIAL_RATE, "exponential rate", "1 : 2", "3"},
    {SYNTAX_SELECT, "select", "i : int[0,3]", "i : int[0,3]"},
    {SYNTAX_GUARD, "guard", "x > 1 && y", "x > 1, y"},
    {SYNTAX_SYNCHRONISATION, "synchronisation", "c!", "c?"},
    {SYNTAX_ASSIGNMENT, "assignment", "x = 0, y++", "x := 0"},
    {SYNTAX_EXPRESSION, "expression", "f(a) + 1", "a - 1"},
    {SYNTAX_EXPRESSION_LIST, "expression list", "a, b", "a, b"},
    {SYNTAX_PROPERTY, "property", "A[] not deadlock\nsup: x", nullptr},
    {SYNTAX_PROCESS, "process", "process P() { state s; init s; }", "process P() { state s; init s; }"},
    {SYNTAX_PROBABILITY, "probability", "2", "2"},
    {SYNTAX_INSTANCE_LINE, "instance line", "P(1)", "P"},
    {SYNTAX_MESSAGE, "message", "c", "c"},
    {SYNTAX_UPDATE, "update", "x = 1", "x = 1"},
    {SYNTAX_CONDITION, "condition", "x > 0", "x > 0"},
};

TEST(ParserTraceDriver, EverySyntaxKind) {
  for (const Sample& sample : kSamples) {
    for (bool newSyntax : {true, false}) {
      const char* text = newSyntax ? sample.newText : sample.oldText;
      // Property text goes through parsePropertyText, which takes no syntax flag, so a second pass
      // would only read the same sample again.
      if (text == nullptr)
        continue;
      // A new Parsed for each text keeps the calls, errors and depths of one sample out of the
      // next.
      parser_test::Parsed p;
      parser_test::parseInto(p, sample.kind, text, newSyntax);
      std::cout << (newSyntax ? "new " : "old ") << sample.name << ": " << text << "\n    " << p.builder.trace()
                << "\n";
      EXPECT_EQ(p.result, 0) << parser_test::describe(text, p);
      EXPECT_EQ(p.builder.errorText(), "") << parser_test::describe(text, p);
      // The final expression depth is not checked because it depends on the kind: the expression
      // sample leaves its result on the builder, while the guard sample ends in procGuard(), which
      // uses it up.
      EXPECT_EQ(p.builder.typeDepth, 0) << parser_test::describe(text, p);
    }
  }
}

}  // namespace
