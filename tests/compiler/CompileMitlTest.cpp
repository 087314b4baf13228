// MITL formulas of statistical queries compiled into formula trees over a
// model's globals.
#include <sstream>

#include "base/Exceptions.h"
#include "runtime/MitlExpr.h"
#include "runtime/RuntimeErrors.h"
#include "tests/compiler/CompilerFixture.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/reader/ExpressionBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/Scanner.h"

namespace compilertest {
namespace {

// Keeps the query's formula on the expression stack.
class MitlQueryBuilder : public ZYNT::ExpressionBuilder {
 public:
  using ExpressionBuilder::ExpressionBuilder;
  // Doing nothing here leaves the finished formula on expressionStack, where query takes it after
  // parsing.
  void property() override {}
};

// A query goes through two steps: query reads and types the text and returns the MITL_FORMULA
// root, and compile passes that root's operand 0, the formula itself, to the compiler. Both need
// the globals from SetUp, since the atoms refer to them.
class CompileMitlTest : public CompilerFixture {
 protected:
  void SetUp() override { compileGlobals("bool p, q, r; int[0,9] n; clock x;"); }

  // The root of the query text (an MITL_FORMULA node), read and typed.
  ZYNT::expression_t query(const std::string& text) {
    MitlQueryBuilder builder(model);
    const int64_t last = model.positionTable.empty() ? 0 : model.positionTable.lastPosition();
    // Moves the shared source position up to the model's last one, never back, before new text is
    // read: with last at 120 and the current position at 100 it advances by 20.
    if (ZYNT::currentSourcePosition() < last) {
      ZYNT::advancePosition(&builder, static_cast<int32_t>(last - ZYNT::currentSourcePosition()));
    }
    ZYNT::parsePropertyText(text.c_str(), &builder);
    EXPECT_FALSE(model.anyErrors() || builder.expressionStack.empty()) << text;
    // The EXPECT above doesn't end the function, and top on an empty stack is undefined, so this
    // returns a null expression instead.
    if (builder.expressionStack.empty()) {
      return {};
    }
    ZYNT::expression_t root = builder.expressionStack.top();
    // Typing has to precede compilation.
    ZYNT::TypeChecker(model).typeExpression(root);
    EXPECT_FALSE(model.anyErrors()) << text;
    return root;
  }
  // The formula of the query, compiled.
  MitlRef compile(const std::string& text) { return compiler->compileMitl(query(text).operand(0)); }
  static std::string print(const MitlRef& formula) {
    std::ostringstream out;
    out << *formula;
    return out.str();
  }
  // Writes into the state that state() creates on first use, so the value lasts for later
  // evaluations in the same test.
  void set(const std::string& name, int32_t value) { variable(name)->setValue(&state(), value); }
};

TEST_F(CompileMitlTest, EveryOperatorBecomesItsNode) {
  const struct {
    const char* query;
    const char* printed;
    bool hasNext;
    int atoms;
  } cases[] = {
      {"MITL (p U[2;5] q)", "(pU[2;5]q)", false, 2},
      {"MITL (p R[0;7] n > 3)", "(pR[0;7]n > 3)", false, 2},
      {"MITL ((p /\\ q) \\/ (X p))", "((p/\\q)\\/(X p))", true, 3},
      {"MITL ((X (p /\\ q)) U[0;1] (r R[1;2] x <= 4))", "((X (p/\\q))U[0;1](rR[1;2]x <= 4))", true, 4},
      {"MITL p", "p", false, 1},
  };
  for (const auto& c : cases) {
    const MitlRef formula = compile(c.query);
    EXPECT_EQ(print(formula), c.printed) << c.query;
    EXPECT_EQ(formula->hasNext(), c.hasNext) << c.query;
    std::vector<ExpressionRef> atoms;
    formula->collectAtoms(atoms);
    EXPECT_EQ(static_cast<int>(atoms.size()), c.atoms) << c.query;
  }
}

TEST_F(CompileMitlTest, BoundsBecomeDoublesAndNodesStartInactive) {
  const MitlRef formula = compile("MITL (p U[2;10] (q R[0;3] r))");
  auto* until = dynamic_cast<MitlUntil*>(formula.get());
  ASSERT_NE(until, nullptr);
  // Exact comparison is fine, as small whole numbers have exact double values.
  EXPECT_EQ(until->getLower(), 2.0);
  EXPECT_EQ(until->getUpper(), 10.0);
  EXPECT_FALSE(until->isActive());
  auto* release = dynamic_cast<MitlRelease*>(until->getRight().get());
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release->getLower(), 0.0);
  EXPECT_EQ(release->getUpper(), 3.0);
  EXPECT_FALSE(release->isActive());
}

TEST_F(CompileMitlTest, AtomsAreStatePredicatesOverTheModel) {
  const MitlRef formula = compile("MITL ((p /\\ n == 4) \\/ x > 3)");
  std::vector<ExpressionRef> atoms;
  formula->collectAtoms(atoms);
  // The indexing below needs all three; they come in reading order: p, n == 4, x > 3.
  ASSERT_EQ(atoms.size(), 3u);
  set("p", 1);
  set("n", 4);
  EXPECT_NE(atoms[0]->evaluate(&state()), 0);
  EXPECT_NE(atoms[1]->evaluate(&state()), 0);
  set("p", 0);
  set("n", 5);
  EXPECT_EQ(atoms[0]->evaluate(&state()), 0);
  EXPECT_EQ(atoms[1]->evaluate(&state()), 0);
  // The clock atom is a clock constraint, and the atom says so.
  EXPECT_TRUE(atoms[1]->trivial);
  // trivial separates the two kinds: true for the integer atom, false for the one that needs a
  // clock test. The latter's result follows the satisfiable flag, whatever the clock's value.
  EXPECT_FALSE(atoms[2]->trivial);
  state().satisfiable = false;
  EXPECT_EQ(atoms[2]->evaluate(&state()), 0);
  state().satisfiable = true;
  EXPECT_NE(atoms[2]->evaluate(&state()), 0);
}

TEST_F(CompileMitlTest, WhatIsNoMitlFormulaIsAnInternalError) {
  const ZYNT::expression_t root = query("MITL (p U[0;1] q)");
  // Three inputs that are refused: the MITL_FORMULA wrapper itself, since only its operand is a
  // formula, a plain boolean expression, and a null expression.
  for (const ZYNT::expression_t& e : {root, expression("p && q"), ZYNT::expression_t()}) {
    try {
      compiler->compileMitl(e);
      // Reached only if nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "compiled";
    } catch (const Bug& bug) {
      EXPECT_STREQ(bug.what(), "Not an MITL formula");
    }
  }
}

TEST_F(CompileMitlTest, ADeadlockAtomIsACompileError) {
  // Reading and typing accept deadlock as an atom; the refusal comes from compileMitl, so only
  // that call is wrapped in failureOf.
  const ZYNT::expression_t formula = query("MITL (p U[0;1] deadlock)").operand(0);
  EXPECT_EQ(failureOf([&] { compiler->compileMitl(formula); }), "$Cannot_handle_this_deadlock_predicate");
}

}  // namespace
}  // namespace compilertest
