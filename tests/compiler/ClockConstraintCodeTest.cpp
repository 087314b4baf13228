/*
 * Compiles clock comparisons over a fixed set of globals in two ways: into expression trees whose
 * terms are inspected, and into byte code run on a state that records its clock tests. SetUp lays
 * out the globals before each test, and the constraint, clockOf and eval helpers all rely on that
 * layout. A term reads as clockI - clockJ against bound, strict being 1 for < and 0 for <=. Clock
 * answers come from the state's satisfiable flag, so the byte code test checks how results
 * combine, not clock arithmetic.
 */
#include <algorithm>

#include "runtime/ClockConstraints.h"
#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

// The ranges matter to the tests: j reaches only 0 and 1, so cs[j] can name two of the three
// clocks, and k stays small enough for a bound while n and wide reach values that are refused.
const char* const DECLARATIONS = R"(
  clock x, y;
  clock cs[3], ds[3];
  int[0,3] i;
  int[0,2000000000] n;
  int[0,1000] k;
  int[0,600000] wide;
  int[-5,5] v;
  int[0,1] j;
)";

class ClockConstraintCodeTest : public CompilerFixture {
 protected:
  void SetUp() override { compileGlobals(DECLARATIONS); }

  ExpressionRef constraint(const std::string& source, const ExpressionRef& deadlock = ExpressionRef()) {
    return compiler->compileClockConstraint(expression(source), deadlock);
  }
  // Read without a state: what a clock variable yields here is the same number that a term's
  // clockI and clockJ evaluate to.
  int clockOf(const std::string& name) { return variable(name)->getValue(nullptr); }
  int32_t eval(const ExpressionRef& e) { return e->evaluate(&state()); }
};

TEST_F(ClockConstraintCodeTest, ShapesOfCompiledConstraints) {
  const ExpressionRef integer = constraint("i < 5");
  EXPECT_EQ(dynamic_cast<ClockExpr*>(integer.get()), nullptr);
  EXPECT_EQ(eval(integer), 1);

  const ExpressionRef mixed = constraint("x <= 3 && i == 2");
  // One integer conjunct is enough to keep the conjunction as an AndExpr; two clock conjuncts, as
  // below, merge into a single ClockExpr.
  ASSERT_NE(dynamic_cast<AndExpr*>(mixed.get()), nullptr);

  const ExpressionRef clocks = constraint("x <= 3 && y >= 1");
  auto* both = dynamic_cast<ClockExpr*>(clocks.get());
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->getTerms().size(), 2u);

  const ExpressionRef equalRef = constraint("x == 4");
  auto* equal = dynamic_cast<ClockExpr*>(equalRef.get());
  ASSERT_NE(equal, nullptr);
  // Equality needs a bound from each side: x - 0 <= 4 and 0 - x <= -4.
  EXPECT_EQ(equal->getTerms().size(), 2u);

  // A ClockExpr is a conjunction of terms, so "differs" has to become a choice between less and
  // greater, with one ClockExpr on each side.
  for (const char* source : {"x != 4", "x != y"}) {
    const ExpressionRef differs = constraint(source);
    auto* either = dynamic_cast<OrExpr*>(differs.get());
    ASSERT_NE(either, nullptr) << source;
    EXPECT_NE(dynamic_cast<ClockExpr*>(either->getLeft().get()), nullptr) << source;
    EXPECT_NE(dynamic_cast<ClockExpr*>(either->getRight().get()), nullptr) << source;
  }

  // Whole clock arrays compare element by element.
  const ExpressionRef arrays = constraint("cs == ds");
  auto* elementwise = dynamic_cast<ClockExpr*>(arrays.get());
  ASSERT_NE(elementwise, nullptr);
  // Three element pairs with two terms for each equality.
  EXPECT_EQ(elementwise->getTerms().size(), 6u);
}

TEST_F(ClockConstraintCodeTest, TermsInNormalForm) {
  struct Case {
    const char* source;
    const char* clockI;  // "" for the reference clock
    const char* clockJ;
    int32_t bound;
    int strict;
  };
  // Lower bounds are turned around: x > 5 becomes 0 - x < -5. Constants move to the bound, so x +
  // 2 < 7 gives 5, and x >= v gives -v, which is 0 in the starting state.
  const Case cases[] = {
      {"x < 5", "x", "", 5, 1},  {"x - y <= 3", "x", "y", 3, 0}, {"x > 5", "", "x", -5, 1},
      {"5 < x", "", "x", -5, 1}, {"x + 2 < 7", "x", "", 5, 1},   {"x >= v", "", "x", 0, 0},
  };
  for (const Case& c : cases) {
    const ExpressionRef e = constraint(c.source);
    auto* clock = dynamic_cast<ClockExpr*>(e.get());
    ASSERT_NE(clock, nullptr) << c.source;
    ASSERT_EQ(clock->getTerms().size(), 1u) << c.source;
    const ClockConstraint& term = clock->getTerms()[0];
    EXPECT_EQ(eval(term.clockI), *c.clockI ? clockOf(c.clockI) : 0) << c.source;
    EXPECT_EQ(eval(term.clockJ), *c.clockJ ? clockOf(c.clockJ) : 0) << c.source;
    EXPECT_EQ(eval(term.bound), c.bound) << c.source;
    EXPECT_EQ(term.strict, c.strict) << c.source;
  }
}

TEST_F(ClockConstraintCodeTest, ClockSetsAndReadsOfAnIndexedClock) {
  const ExpressionRef e = constraint("cs[j] - x < k");
  // The term is a reference into e, which must stay alive while it is read.
  const ClockConstraint& term = dynamic_cast<ClockExpr&>(*e).getTerms()[0];
  EXPECT_EQ(term.clocksI, (std::set<int>{clockOf("cs[0]"), clockOf("cs[1]")}));
  EXPECT_EQ(term.clocksJ, (std::set<int>{clockOf("x")}));
  EXPECT_EQ(term.boundMin, 0);
  EXPECT_EQ(term.boundMax, 1000);
  EXPECT_TRUE(term.reads.count(global("k")->getOffset()));
  // j counts as read although it only selects the clock and does not occur in the bound.
  EXPECT_TRUE(term.reads.count(global("j")->getOffset()));
}

TEST_F(ClockConstraintCodeTest, EmptyQuantifiers) {
  // int[1,0] has no values, so forall holds and exists fails without any clock test.
  EXPECT_EQ(eval(constraint("forall (q : int[1,0]) x < q")), 1);
  EXPECT_EQ(eval(constraint("exists (q : int[1,0]) x < q")), 0);
  const ExpressionRef allRef = constraint("forall (q : int[0,2]) cs[q] < 4");
  auto* all = dynamic_cast<ClockExpr*>(allRef.get());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->getTerms().size(), 3u);
}

TEST_F(ClockConstraintCodeTest, BoundsThatDoNotFitAZoneAreRefused) {
  // 1073741822 is the largest magnitude accepted on either side; the loop below starts one past
  // it.
  EXPECT_EQ(failureOf([&] { constraint("x < 1073741822"); }), "");
  EXPECT_EQ(failureOf([&] { constraint("x > -1073741822"); }), "");
  EXPECT_EQ(failureOf([&] { constraint("x - y < k"); }), "");
  // The range of a bound decides, not its current value: n is 0 in a fresh state, yet x < n is
  // refused. One such conjunct refuses the whole constraint.
  for (const char* source : {"x < 1073741823", "x > -1073741823", "x < n", "x - y < wide", "x < n + 1 && y < 2"}) {
    ZYNT::SourceSpan span;
    EXPECT_EQ(failureOf([&] { constraint(source); }, &span), "$Out_of_range_clock_constraint") << source;
  }
}

// The same comparisons as byte code that tests a clock valuation.
TEST_F(ClockConstraintCodeTest, ComparisonsAsByteCode) {
  EXPECT_EQ(run("cs == ds"), 1);
  EXPECT_EQ(state().tests.size(), 6u);
  state().tests.clear();
  EXPECT_EQ(run("x != y"), 1);
  // Both alternatives are tested even though the first already answered true.
  EXPECT_EQ(state().tests.size(), 2u);
  state().tests.clear();
  state().satisfiable = false;
  EXPECT_EQ(run("x != y"), 0);
  EXPECT_EQ(run("cs == ds"), 0);
}

TEST_F(ClockConstraintCodeTest, DeadlockPredicate) {
  ObjectRef<Expression> deadlock = compiler->constantExpression(7);
  const ZYNT::expression_t predicate = ZYNT::expression_t::makeDeadlockPredicate();
  // The predicate compiles to the very object passed in, so identity is compared rather than
  // value.
  EXPECT_EQ(compiler->compileClockConstraint(predicate, deadlock).get(), deadlock.get());
  EXPECT_EQ(failureOf([&] { compiler->compileClockConstraint(predicate, ExpressionRef()); }),
            "$Cannot_handle_this_deadlock_predicate");
}

}  // namespace
}  // namespace compilertest
