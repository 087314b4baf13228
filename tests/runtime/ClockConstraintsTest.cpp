/*
 * Exercises expressions over clock differences and the way they narrow a state. Evaluating a clock
 * constraint turns its terms into an array of dbm constraints, hands that array to the state in
 * one call and answers whether a point is left. StateDouble records those calls, so many tests
 * compare raw bounds; the fixture further down uses states of a real System to check the resulting
 * zones. Other tests cover negation, conjunction, disjunction, sums, clock bounds, the visitor
 * walk and the pool. A raw bound is 2c for "< c" and 2c + 1 for "<= c".
 */
#include "runtime/ClockConstraints.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StateDouble.h"
#include "base/Exceptions.h"
#include "runtime/ExpressionVisitor.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "runtime/Variable.h"

using runtimetest::Probe;
using runtimetest::StateDouble;

namespace {
ExpressionRef literal(int32_t value) { return ExpressionRef(new Constant(value)); }

// x_i - x_j < c (strict) or <= c with literal operands.
ClockConstraint term(int i, int j, int32_t c, bool strict) {
  std::set<int> clocksI, clocksJ;
  // Index 0 is the reference clock with the constant value 0, so it does not enter the sets of
  // clocks used.
  if (i != 0) {
    clocksI.insert(i);
  }
  if (j != 0) {
    clocksJ.insert(j);
  }
  // A literal bound has a range of one value, so c is passed as both minimum and maximum; the set
  // of variables read is empty.
  return ClockConstraint(literal(i), literal(j), literal(c), strict ? 1 : 0, clocksI, clocksJ, c, c, {});
}

ObjectRef<ClockExpr> clockExpr(int i, int j, int32_t c, bool strict) {
  return ObjectRef<ClockExpr>(new ClockExpr(term(i, j, c, strict)));
}

// Gives a null reference when the expression is of another kind, which lets callers assert on the
// kind.
ObjectRef<ClockExpr> asClockExpr(const ExpressionRef& e) {
  return ObjectRef<ClockExpr>(dynamic_cast<ClockExpr*>(e.get()));
}

// Text makes the lists comparable with one check and readable in a failure message, as {i,j,raw
// bound}.
std::string text(const std::vector<dbm::Constraint>& cs) {
  std::string out;
  for (const dbm::Constraint& c : cs) {
    out += "{" + std::to_string(c.i) + "," + std::to_string(c.j) + "," + std::to_string(c.bound) + "}";
  }
  return out;
}

// The constraints a one-term-per-call evaluation handed to the state.
std::vector<dbm::Constraint> constraintsOf(Expression& e, uint32_t clocks = 3) {
  StateDouble state(StateDouble::Kind::symbolic, clocks);
  e.evaluate(&state);
  // Returns the last array handed over, or an empty list when the evaluation did not reach
  // constrain().
  return state.constrainCalls.empty() ? std::vector<dbm::Constraint>{} : state.constrainCalls.back();
}
}  // namespace

TEST(ClockConstraintsTest, NegationSwapsTheClocksAndFlipsStrictness) {
  struct Case {
    bool strict;
    dbm::RawBound raw;
    dbm::RawBound negatedRaw;
  };
  // x1 - x2 < 3 has raw bound 6 and negates to x2 - x1 <= -3, raw -5. With <= 3 the raw bound is 7
  // and the negation is < -3, raw -6.
  for (Case c : {Case{true, 6, -5}, Case{false, 7, -6}}) {
    ObjectRef<ClockExpr> x1MinusX2 = clockExpr(1, 2, 3, c.strict);
    EXPECT_EQ(text(constraintsOf(*x1MinusX2)), text({{1, 2, c.raw}}));

    ObjectRef<ClockExpr> negation = asClockExpr(x1MinusX2->negate());
    ASSERT_NE(negation.get(), nullptr);
    EXPECT_TRUE(negation->convex);
    ASSERT_EQ(negation->getTerms().size(), 1u);
    const ClockConstraint& t = negation->getTerms().front();
    EXPECT_EQ(t.strict, c.strict ? 0 : 1);
    // The clock sets have to change sides together with the operands, or they would describe the
    // wrong clock.
    EXPECT_EQ(t.clocksI, std::set<int>{2});
    EXPECT_EQ(t.clocksJ, std::set<int>{1});
    EXPECT_EQ(t.boundMin, -3);
    EXPECT_EQ(t.boundMax, -3);
    EXPECT_EQ(text(constraintsOf(*negation)), text({{2, 1, c.negatedRaw}})) << "raw " << c.raw;
  }
}

TEST(ClockConstraintsTest, NegatedRangeIsMirrored) {
  ClockConstraint t(literal(1), literal(0), literal(4), 0, {1}, {}, -2, 5, {7});
  ClockConstraint n = t.negated();
  // Negating the range [-2, 5] also swaps its ends, giving [-5, 2]; negating without the swap
  // would put the minimum above the maximum.
  EXPECT_EQ(n.boundMin, -5);
  EXPECT_EQ(n.boundMax, 2);
  EXPECT_EQ(n.reads, std::set<int>{7});
  // The swapped operands are the same objects, not copies.
  EXPECT_EQ(n.clockI.get(), t.clockJ.get());
  EXPECT_EQ(n.clockJ.get(), t.clockI.get());
  // The bound is built from a literal, so it can be evaluated without a state.
  EXPECT_EQ(n.bound->evaluate(nullptr), -4);
}

TEST(ClockConstraintsTest, NegatingThreeTermsGivesALeftNestedDisjunction) {
  // The terms are x1 <= 1, x2 <= 2 and 0 - x1 < -3. They contradict each other, which does not
  // matter, since the conjunction is negated but not evaluated.
  ExpressionRef conjunction = ClockExpr::conjoin(
      ClockExpr::conjoin(clockExpr(1, 0, 1, false), clockExpr(2, 0, 2, false)), clockExpr(0, 1, -3, true));
  ExpressionRef negation = conjunction->negate();
  auto* outer = dynamic_cast<OrExpr*>(negation.get());
  ASSERT_NE(outer, nullptr);
  EXPECT_FALSE(outer->convex);
  auto* inner = dynamic_cast<OrExpr*>(outer->getLeft().get());
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->convex);
  // The negated terms, left to right, are x1 > 1 (0 - x1 < -1, raw -2), x2 > 2 (raw -4) and x1 <=
  // 3 (raw 7).
  const std::pair<Expression*, std::vector<dbm::Constraint>> leaves[] = {
      {inner->getLeft().get(), {{0, 1, -2}}},
      {inner->getRight().get(), {{0, 2, -4}}},
      {outer->getRight().get(), {{1, 0, 7}}},
  };
  for (const auto& [leaf, expected] : leaves) {
    auto* one = dynamic_cast<ClockExpr*>(leaf);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getTerms().size(), 1u);
    EXPECT_TRUE(one->convex);
    EXPECT_EQ(text(constraintsOf(*one)), text(expected));
  }
}

TEST(ClockConstraintsTest, ConjoinJoinsTermListsWithoutChangingTheOperands) {
  ObjectRef<ClockExpr> p = clockExpr(1, 0, 5, false);
  ObjectRef<ClockExpr> q = clockExpr(0, 2, -1, true);
  // Gives one operand a read of its own, so that the joined expression can be seen to take it
  // over.
  q->reads.insert(9);
  StateDouble state(StateDouble::Kind::symbolic, 3);
  // Evaluating p first puts it into cached mode; the joined expression must start in prepare mode
  // instead of inheriting that state, since its term list is longer.
  p->evaluate(&state);
  ASSERT_EQ(p->getMode(), ClockExpr::Mode::cached);

  ObjectRef<ClockExpr> both = asClockExpr(ClockExpr::conjoin(p, q));
  ASSERT_NE(both.get(), nullptr);
  EXPECT_EQ(both->referenceCount(), 1);
  EXPECT_EQ(both->getMode(), ClockExpr::Mode::prepare);
  EXPECT_EQ(both->reads, std::set<int>{9});
  // x1 <= 5 gives 2 * 5 + 1 = 11 and 0 - x2 < -1 gives -2; the terms keep the order of the
  // operands.
  EXPECT_EQ(text(constraintsOf(*both)), text({{1, 0, 11}, {0, 2, -2}}));
  EXPECT_EQ(p->getTerms().size(), 1u);
  EXPECT_EQ(q->getTerms().size(), 1u);
  EXPECT_EQ(p->getMode(), ClockExpr::Mode::cached);

  ExpressionRef disjunction(new OrExpr(clockExpr(1, 0, 1, false), clockExpr(1, 0, 2, false)));
  // A disjunction has no term list to join, so conjoin() falls back to an AndExpr that refers to
  // the two operands themselves.
  ExpressionRef mixed = ClockExpr::conjoin(p, disjunction);
  auto* conjunction = dynamic_cast<AndExpr*>(mixed.get());
  ASSERT_NE(conjunction, nullptr);
  EXPECT_EQ(conjunction->getLeft().get(), p.get());
  EXPECT_EQ(conjunction->getRight().get(), disjunction.get());

  // Null stands for "no constraint yet": the other operand comes back unchanged, and two nulls
  // give null.
  EXPECT_EQ(ClockExpr::conjoin(nullptr, q).get(), q.get());
  EXPECT_EQ(ClockExpr::conjoin(p, nullptr).get(), p.get());
  EXPECT_EQ(ClockExpr::conjoin(nullptr, nullptr).get(), nullptr);
}

TEST(ClockConstraintsTest, LiteralTermsAreCachedAndEveryEvaluationHandsOverOneArray) {
  ObjectRef<ClockExpr> e = asClockExpr(ClockExpr::conjoin(clockExpr(1, 0, 5, false), clockExpr(0, 1, -2, true)));
  StateDouble state(StateDouble::Kind::symbolic, 2);
  // The first evaluation finds literal operands alone and switches to cached mode.
  EXPECT_EQ(e->evaluate(&state), 1);
  EXPECT_EQ(e->getMode(), ClockExpr::Mode::cached);
  EXPECT_EQ(e->evaluate(&state), 1);
  ASSERT_EQ(state.constrainCalls.size(), 2u);
  // Equal addresses show that the second evaluation handed over the stored array instead of
  // building a new one.
  EXPECT_EQ(state.constrainArrays[0], state.constrainArrays[1]);
  EXPECT_EQ(text(state.constrainCalls[1]), text({{1, 0, 11}, {0, 1, -4}}));
}

TEST(ClockConstraintsTest, ATermWithANonLiteralOperandStaysDynamicAndSeesChangedVariables) {
  ExpressionRef bound(new StateVariable(0, 0, 100, "c", 0));
  struct Case {
    const char* what;
    ClockConstraint term;
  };
  const Case cases[] = {
      {"variable bound", ClockConstraint(literal(1), literal(0), bound, 0, {1}, {}, 0, 100, {0})},
      {"constant but not a literal",
       ClockConstraint(literal(1), literal(0), ExpressionRef(new Product(literal(1), bound)), 0, {1}, {}, 0, 100, {0})},
  };
  for (const Case& c : cases) {
    // The literal term x <= 50 is joined in to show that a single non-literal operand makes the
    // whole expression dynamic.
    ObjectRef<ClockExpr> e =
        asClockExpr(ClockExpr::conjoin(clockExpr(1, 0, 50, false), ExpressionRef(new ClockExpr(c.term))));
    StateDouble state(StateDouble::Kind::symbolic, 2);
    // The variable takes its value from this slot, so changing the slot between evaluations must
    // change the bound.
    state.written[0] = 7;
    e->evaluate(&state);
    EXPECT_EQ(e->getMode(), ClockExpr::Mode::dynamic) << c.what;
    state.written[0] = 9;
    e->evaluate(&state);
    ASSERT_EQ(state.constrainCalls.size(), 2u) << c.what;
    // x <= 50 stays at raw 101, while the second bound follows the variable: 7 gives 15 and then 9
    // gives 19.
    EXPECT_EQ(text(state.constrainCalls[0]), text({{1, 0, 101}, {1, 0, 15}})) << c.what;
    EXPECT_EQ(text(state.constrainCalls[1]), text({{1, 0, 101}, {1, 0, 19}})) << c.what;
  }
}

TEST(ClockConstraintsTest, AFailingTermLeavesTheStateUntouched) {
  // This probe throws when it is evaluated.
  ExpressionRef failing(new Probe(0, true));
  ObjectRef<ClockExpr> e = asClockExpr(ClockExpr::conjoin(
      clockExpr(1, 0, 3, false),
      ExpressionRef(new ClockExpr(ClockConstraint(literal(1), literal(0), failing, 0, {1}, {}, 0, 9, {})))));
  StateDouble state(StateDouble::Kind::symbolic, 2);
  const dbm::fed_t before = state.zone;
  // The first term, x <= 3, is valid by itself. It must not reach the state before the second has
  // been computed, so the bounds are worked out before constrain() is called.
  EXPECT_THROW(e->evaluate(&state), CannotEvaluateExpression);
  EXPECT_TRUE(state.constrainCalls.empty());
  EXPECT_EQ(state.zone.record(), before.record());
}

TEST(ClockConstraintsTest, ConstraintsAnswerWhetherTheZoneKeepsAPoint) {
  StateDouble state(StateDouble::Kind::symbolic, 2);
  // The three evaluations narrow the same zone one after another, so their order matters.
  EXPECT_EQ(clockExpr(1, 0, 3, false)->evaluate(&state), 1);
  EXPECT_EQ(clockExpr(0, 1, -3, false)->evaluate(&state), 1);  // x == 3 is left
  EXPECT_EQ(clockExpr(0, 1, -3, true)->evaluate(&state), 0);   // x > 3 empties it
  EXPECT_TRUE(state.zone.isEmpty());

  StateDouble concrete(StateDouble::Kind::concrete, 2);
  // On a concrete state the constraint is tested against the reading: 2.5 < 3 holds and 2.5 <= 2
  // does not.
  concrete.readings = {0, 2.5};
  EXPECT_EQ(clockExpr(1, 0, 3, true)->evaluate(&concrete), 1);
  EXPECT_EQ(clockExpr(1, 0, 2, false)->evaluate(&concrete), 0);
}

TEST(ClockConstraintsTest, AndExprStopsAtAFalseLeftOperand) {
  ObjectRef<Probe> right(new Probe(1));
  // The left operand demands x <= 2 and x >= 5, which empties the zone and makes the answer 0
  // before the right operand is looked at.
  AndExpr conjunction(ClockExpr::conjoin(clockExpr(1, 0, 2, false), clockExpr(0, 1, -5, false)), right);
  StateDouble state(StateDouble::Kind::symbolic, 2);
  EXPECT_EQ(conjunction.evaluate(&state), 0);
  EXPECT_EQ(right->evaluations, 0);
  EXPECT_TRUE(state.zone.isEmpty());

  // Operands count as true when they are not zero, and the result is normalised to 1 rather than
  // being 3 or -1.
  AndExpr holds(ExpressionRef(new Probe(3)), ExpressionRef(new Probe(-1)));
  EXPECT_EQ(holds.evaluate(nullptr), 1);
  AndExpr fails(ExpressionRef(new Probe(3)), ExpressionRef(new Probe(0)));
  EXPECT_EQ(fails.evaluate(nullptr), 0);
}

TEST(ClockConstraintsTest, FlagsOfConjunctionsAndDisjunctions) {
  ExpressionRef plain(new Probe(1));
  ExpressionRef convexClock = clockExpr(1, 0, 2, false);
  ExpressionRef nonConvex(new OrExpr(clockExpr(1, 0, 2, false), clockExpr(0, 1, -5, false)));
  struct Case {
    ExpressionRef left, right;
    bool andTrivial, andConvex, orTrivial, orConvex;
  };
  // AndExpr is trivial or convex when both operands are. OrExpr is trivial when both are, but
  // convex just when the left operand is trivial and the right one convex, so swapping plain and
  // convexClock changes its flag.
  const Case cases[] = {
      {plain, plain, true, true, true, true},          {plain, convexClock, false, true, false, true},
      {convexClock, plain, false, true, false, false}, {convexClock, convexClock, false, true, false, false},
      {plain, nonConvex, false, false, false, false},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    AndExpr conjunction(c.left, c.right);
    OrExpr disjunction(c.left, c.right);
    EXPECT_EQ(conjunction.trivial, c.andTrivial) << "case " << k;
    EXPECT_EQ(conjunction.convex, c.andConvex) << "case " << k;
    EXPECT_EQ(disjunction.trivial, c.orTrivial) << "case " << k;
    EXPECT_EQ(disjunction.convex, c.orConvex) << "case " << k;
  }
}

TEST(ClockConstraintsTest, OrExprDecidesOnATrivialOperandBeforeTouchingTheZone) {
  ObjectRef<ClockExpr> constraint = clockExpr(1, 0, 4, false);
  struct Case {
    bool trivialLeft;
    int32_t trivialValue;
    int32_t expected;
    std::size_t constrainCalls;
  };
  // A non-zero trivial operand decides the answer with no constrain call; a zero leaves the
  // constraint as the sole condition. Both positions are tried, because a trivial right operand
  // must also be evaluated before the left constraint narrows the zone.
  for (Case c : {Case{true, 0, 1, 1}, Case{true, 1, 1, 0}, Case{false, 0, 1, 1}, Case{false, 2, 1, 0}}) {
    ObjectRef<Probe> trivial(new Probe(c.trivialValue));
    OrExpr disjunction(c.trivialLeft ? ExpressionRef(trivial) : ExpressionRef(constraint),
                       c.trivialLeft ? ExpressionRef(constraint) : ExpressionRef(trivial));
    StateDouble state(StateDouble::Kind::symbolic, 2);
    EXPECT_EQ(disjunction.evaluate(&state), c.expected);
    EXPECT_EQ(trivial->evaluations, 1);
    ASSERT_EQ(state.constrainCalls.size(), c.constrainCalls) << "trivial " << (c.trivialLeft ? "left" : "right");
    if (c.constrainCalls == 0) {
      // The state must still hold its one zone with no upper limit on x.
      EXPECT_TRUE(state.zone.firstNode() != nullptr && state.zone.size() == 1);
      EXPECT_TRUE(state.zone.canSatisfy(1, 0, dbm::RAW_INFINITY - 1));  // still unbounded
    } else {
      // Exactly as the constraint alone.
      StateDouble alone(StateDouble::Kind::symbolic, 2);
      // A fresh state narrowed by the constraint itself serves as the reference for comparison.
      constraint->evaluate(&alone);
      EXPECT_EQ(state.zone.exactRelation(alone.zone), dbm::RELATION_EQUAL);
    }
  }
}

TEST(ClockConstraintsTest, OrExprOfTwoClockConstraintsOnAConcreteStateTestsBoth) {
  OrExpr disjunction(clockExpr(1, 0, 2, false), clockExpr(0, 1, -5, false));  // x <= 2 || x >= 5
  // 1.0 satisfies the left part, 6.0 the right part, and 3.0 lies in the gap between them.
  for (auto [reading, expected] : {std::pair{1.0, 1}, std::pair{3.0, 0}, std::pair{6.0, 1}}) {
    StateDouble state(StateDouble::Kind::concrete, 2);
    state.readings = {0, reading};
    EXPECT_EQ(disjunction.evaluate(&state), expected) << "x = " << reading;
  }
}

// Symbolic states of a system with the clocks t(0) and x.
class ClockConstraintsOnZonesTest : public testing::Test {
 protected:
  // Indices follow the order of adding: t(0) gets the reference index 0 and x gets 1, which the
  // constraints below rely on.
  ClockConstraintsOnZonesTest() {
    system.addClockVariable("t(0)");
    system.addClockVariable("x");
  }

  // A state whose zone is lo <= x <= hi (hi < 0: no upper bound).
  SymbolicStateHandle zoneBetween(int32_t lo, int32_t hi) {
    SymbolicStateHandle state(system.newState());
    state->zone.assignUnconstrained();
    // A lower bound is written with the clocks reversed: x >= lo becomes 0 - x <= -lo.
    std::vector<dbm::Constraint> bounds{{0, 1, dbm::rawNonStrict(-lo)}};
    if (hi >= 0) {
      bounds.push_back({1, 0, dbm::rawNonStrict(hi)});
    }
    // The call does the narrowing; checking its answer catches a case whose range is empty from
    // the start, such as lo > hi.
    EXPECT_TRUE(state->constrain(bounds.data(), static_cast<uint32_t>(bounds.size())));
    return state;
  }

  // The set of integer readings of x in 0..20 that the state's zone holds.
  static std::string points(const SymbolicState& state) {
    std::string out;
    for (int32_t v = 0; v <= 20; ++v) {
      // The point needs a coordinate for the reference clock as well, and that is 0.
      const int32_t point[] = {0, v};
      if (state.zone.containsIntPoint(point, 2)) {
        out += std::to_string(v) + " ";
      }
    }
    return out;
  }

  System system;
};

TEST_F(ClockConstraintsOnZonesTest, OrExprOfTwoClockConstraintsJoinsTheTwoRestrictedFederations) {
  struct Case {
    int32_t lo, hi;
    int32_t answer;
    int32_t zones;
    const char* points;
  };
  const Case cases[] = {
      {0, 10, 1, 2, "0 1 2 5 6 7 8 9 10 "},  // both parts: two zones
      {3, 4, 0, 0, ""},                      // neither
      {0, 1, 1, 1, "0 1 "},                  // only the left part
      {6, 7, 1, 1, "6 7 "},                  // only the right part
      {2, 5, 1, 2, "2 5 "},
  };
  // x <= 2 || x >= 5 on 0..10 leaves the two zones 0..2 and 5..10. A part that leaves nothing adds
  // no zone, so 0..1 gives one zone and 3..4 none. One expression serves the whole table and so
  // must carry nothing over between states.
  ObjectRef<OrExpr> disjunction(new OrExpr(clockExpr(1, 0, 2, false), clockExpr(0, 1, -5, false)));
  for (const Case& c : cases) {
    SymbolicStateHandle state = zoneBetween(c.lo, c.hi);
    EXPECT_EQ(disjunction->evaluate(state.get()), c.answer) << c.lo << " <= x <= " << c.hi;
    EXPECT_EQ(state->zone.size(), c.zones) << c.lo << " <= x <= " << c.hi;
    EXPECT_EQ(points(*state), c.points) << c.lo << " <= x <= " << c.hi;
  }
}

TEST_F(ClockConstraintsOnZonesTest, OrExprLeavesTheSharedFederationOfAnotherStateAlone) {
  SymbolicStateHandle state = zoneBetween(0, 10);
  // If the clone shares its federation with the original, narrowing the original must work on a
  // separate copy; the clone has to keep the readings 0 to 10.
  SymbolicStateHandle copy(state->clone());
  OrExpr disjunction(clockExpr(1, 0, 2, false), clockExpr(0, 1, -5, false));
  disjunction.evaluate(state.get());
  EXPECT_EQ(points(*copy), "0 1 2 3 4 5 6 7 8 9 10 ");
}

TEST_F(ClockConstraintsOnZonesTest, SupremumAndInfimumOfAFederation) {
  struct Case {
    const char* zone;
    std::vector<dbm::Constraint> constraints;
    int32_t sup;
    int32_t inf;
  };
  // Results are raw bounds that keep the strictness: x <= 7 gives 15 and x < 7 gives 14, x >= 2
  // gives 5 and x > 2 gives 4. A missing upper bound gives RAW_INFINITY, and an empty zone gives
  // INT32_MIN for both.
  const Case cases[] = {
      {"x > 2", {{0, 1, dbm::rawStrict(-2)}}, dbm::RAW_INFINITY, 4},
      {"x >= 2", {{0, 1, dbm::rawNonStrict(-2)}}, dbm::RAW_INFINITY, 5},
      {"x <= 7", {{1, 0, dbm::rawNonStrict(7)}}, 15, 1},
      {"3 < x < 7", {{1, 0, dbm::rawStrict(7)}, {0, 1, dbm::rawStrict(-3)}}, 14, 6},
      {"empty", {{1, 0, dbm::rawNonStrict(1)}, {0, 1, dbm::rawNonStrict(-2)}}, INT32_MIN, INT32_MIN},
  };
  ClockSupExpr sup(literal(1), {1});
  ClockInfExpr inf(literal(1), {1});
  for (const Case& c : cases) {
    SymbolicStateHandle state(system.newState());
    state->zone.assignUnconstrained();
    // The answer is not checked here, since the "empty" case contradicts itself on purpose.
    state->constrain(c.constraints.data(), static_cast<uint32_t>(c.constraints.size()));
    EXPECT_EQ(sup.evaluate(state.get()), c.sup) << c.zone;
    EXPECT_EQ(inf.evaluate(state.get()), c.inf) << c.zone;
  }

  // Over several zones: the weakest bounds.
  SymbolicStateHandle state = zoneBetween(0, 10);
  OrExpr(clockExpr(1, 0, 2, true), clockExpr(0, 1, -5, true)).evaluate(state.get());  // x < 2 || x > 5
  // The zones are 0 <= x < 2 and 5 < x <= 10. The larger supremum is 10, raw 21, and the smaller
  // infimum is 0, raw 1.
  EXPECT_EQ(sup.evaluate(state.get()), 21);
  EXPECT_EQ(inf.evaluate(state.get()), 1);
}

TEST(ClockConstraintsTest, NegatedDisjunctionAndConjunction) {
  ExpressionRef disjunction(new OrExpr(clockExpr(1, 0, 2, false), clockExpr(2, 0, 3, true)));
  ObjectRef<ClockExpr> negation = asClockExpr(disjunction->negate());
  ASSERT_NE(negation.get(), nullptr);
  // !(x1 <= 2 || x2 < 3) is x1 > 2 && x2 >= 3, with raw bounds -4 and -5. Both terms fit into one
  // ClockExpr, so no AndExpr is needed.
  EXPECT_EQ(text(constraintsOf(*negation)), text({{0, 1, -4}, {0, 2, -5}}));

  ExpressionRef conjunction(new AndExpr(ExpressionRef(new Probe(1)), clockExpr(1, 0, 2, false)));
  ExpressionRef negatedConjunction = conjunction->negate();
  auto* negatedAnd = dynamic_cast<OrExpr*>(negatedConjunction.get());
  ASSERT_NE(negatedAnd, nullptr);
  // The probe has no complementary form and is wrapped in a NotExpression, while the clock
  // constraint turns into its complementary ClockExpr.
  EXPECT_NE(dynamic_cast<NotExpression*>(negatedAnd->getLeft().get()), nullptr);
  EXPECT_NE(dynamic_cast<ClockExpr*>(negatedAnd->getRight().get()), nullptr);
}

namespace {
// Records every visitor operation called, in order.
class Recorder : public ExpressionVisitor {
 public:
  std::vector<std::string> calls;
  void visitProduct(const Product&) override { calls.push_back("Product"); }
  void visitCommaExpression(const CommaExpression&) override { calls.push_back("Comma"); }
  // The value is recorded too, so that a test can tell which operand was visited first.
  void visitConstant(const Constant& c) override { calls.push_back("Constant " + std::to_string(c.getValue())); }
  void visitNotExpression(const NotExpression&) override { calls.push_back("Not"); }
  void visitClockExpr(const ClockExpr&) override { calls.push_back("ClockExpr"); }
  void visitAndExpr(const AndExpr&) override { calls.push_back("And"); }
  void visitOrExpr(const OrExpr&) override { calls.push_back("Or"); }
  void visitSumExpr(const SumExpr&) override { calls.push_back("Sum"); }
  void visitSimpleConstraintExpr(const SimpleConstraintExpr&) override { calls.push_back("Simple"); }
  void visitClockSupExpr(const ClockSupExpr&) override { calls.push_back("Sup"); }
  void visitClockInfExpr(const ClockInfExpr&) override { calls.push_back("Inf"); }
};

std::vector<std::string> walk(const Expression& e) {
  // A fresh recorder per walk keeps the calls of earlier walks out of the result.
  Recorder recorder;
  e.accept(recorder);
  return recorder.calls;
}

using Calls = std::vector<std::string>;
}  // namespace

TEST(ClockConstraintsTest, WalksArePostOrderAndStopAtLeaves) {
  ExpressionRef c1 = literal(1);
  ExpressionRef notC1(new NotExpression(c1));
  // Operands come before the node that holds them, left before right. The ClockExpr is a leaf: its
  // literal operands add no Constant entries.
  EXPECT_EQ(walk(AndExpr(notC1, clockExpr(1, 0, 2, false))), (Calls{"Constant 1", "Not", "ClockExpr", "And"}));
  EXPECT_EQ(walk(OrExpr(literal(2), literal(3))), (Calls{"Constant 2", "Constant 3", "Or"}));
  EXPECT_EQ(walk(Product(literal(4), notC1)), (Calls{"Constant 4", "Constant 1", "Not", "Product"}));
  EXPECT_EQ(walk(CommaExpression(literal(5), literal(6))), (Calls{"Constant 5", "Constant 6", "Comma"}));
  EXPECT_EQ(walk(ClockInfExpr(literal(1), {1})), Calls{"Sup"});
  EXPECT_EQ(walk(ClockSupExpr(literal(1), {1})), Calls{"Sup"});
  EXPECT_EQ(walk(SimpleConstraintExpr({1, 0, 5})), Calls{"Simple"});
  // Variables and clocks trigger none of the recorded operations, so their walks are empty.
  EXPECT_EQ(walk(StateVariable(0, 0, 1, "v", 0)), Calls{});
  EXPECT_EQ(walk(ClockVariable("x", 1)), Calls{});
}

TEST(ClockConstraintsTest, SumVisitsAndEvaluatesTheLastAddedTermFirst) {
  std::vector<std::string> order;
  class Logged : public TrivialExpression {
   public:
    // The log is held by reference, so it has to outlive the terms; in this test it is declared
    // before the sum.
    Logged(std::vector<std::string>& log, std::string name, int32_t value)
        : log(log), name(std::move(name)), value(value) {}
    void accept(ExpressionVisitor& v) const override {
      log.push_back("visit " + name);
      // Forwards to a constant, so the visitor records the term's value and thereby the order of
      // the visits.
      Constant(value).accept(v);
    }
    int32_t evaluate(PublicState*) override {
      log.push_back("evaluate " + name);
      return value;
    }
    std::vector<std::string>& log;
    std::string name;
    int32_t value;
  };
  SumExpr sum;
  // A sum without terms evaluates to 0.
  EXPECT_EQ(sum.evaluate(nullptr), 0);
  sum.addTerm(ExpressionRef(new Logged(order, "a", 1)));
  sum.addTerm(ExpressionRef(new Logged(order, "b", 20)));
  sum.addTerm(ExpressionRef(new Logged(order, "c", 300)));
  EXPECT_TRUE(sum.trivial);

  EXPECT_EQ(walk(sum), (Calls{"Constant 300", "Constant 20", "Constant 1", "Sum"}));
  // 300 + 20 + 1 = 321; the terms use different digits, so a lost or repeated term shows up in the
  // result.
  EXPECT_EQ(sum.evaluate(nullptr), 321);
  EXPECT_EQ(order, (Calls{"visit c", "visit b", "visit a", "evaluate c", "evaluate b", "evaluate a"}));
}

TEST(ClockConstraintsTest, SumFlagsAndSets) {
  ExpressionRef v(new StateVariable(0, 0, 1, "v", 0));
  // The index is set before the variable joins the sum and appears as 4 in the sum's reads. The
  // second variable gets no index and adds nothing there.
  static_cast<Variable&>(*v).setIndex(4);
  ExpressionRef w(new StateVariable(0, 0, 1, "w", 1));
  w->writes.insert(6);
  SumExpr sum;
  sum.addTerm(v);
  sum.addTerm(w);
  EXPECT_EQ(sum.reads, std::set<int>{4});
  EXPECT_EQ(sum.writes, std::set<int>{6});
  EXPECT_TRUE(sum.trivial);
  EXPECT_TRUE(sum.convex);
  // One operand that is not trivial makes the sum non-trivial; it remains convex because the terms
  // before it were trivial.
  sum.addTerm(clockExpr(1, 0, 1, false));
  EXPECT_FALSE(sum.trivial);
  EXPECT_TRUE(sum.convex);  // the clock constraint's own flag
  // Adding a term after the clock constraint costs the sum its convexity, even though this term is
  // trivial.
  sum.addTerm(v);
  EXPECT_FALSE(sum.trivial);
  EXPECT_FALSE(sum.convex);
}

TEST(ClockConstraintsTest, InternalMisuseRaisesBugWithItsText) {
  struct Case {
    ExpressionRef expression;
    const char* text;
  };
  // The reference stored in the table below takes over this object, so it is not deleted by hand.
  SumExpr* sum = new SumExpr;
  sum->addTerm(literal(1));
  const Case cases[] = {
      {ExpressionRef(sum), "SumExpr cannot be negated."},
      {ExpressionRef(new ClockSupExpr(literal(1), {1})), "ClockSupExpr cannot be negated."},
      {ExpressionRef(new ClockInfExpr(literal(1), {1})), "ClockSupExpr cannot be negated."},
  };
  for (const Case& c : cases) {
    try {
      c.expression->negate();
      // Reached when negate() returns normally, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << "negated: " << c.text;
    } catch (const Bug& bug) {
      EXPECT_STREQ(bug.what(), c.text);
    }
  }
}

TEST(ClockConstraintsTest, SimpleConstraintNegatesToTheComplementaryBound) {
  SimpleConstraintExpr atMost3({1, 2, dbm::rawNonStrict(3)});
  EXPECT_FALSE(atMost3.trivial);
  EXPECT_TRUE(atMost3.convex);
  EXPECT_TRUE(atMost3.reads.empty());
  ExpressionRef negation = atMost3.negate();
  auto* simple = dynamic_cast<SimpleConstraintExpr*>(negation.get());
  ASSERT_NE(simple, nullptr);
  // The complement of x1 - x2 <= 3 is x2 - x1 < -3: the clocks swap and the bound becomes strict.
  EXPECT_EQ(text({simple->constraint}), text({{2, 1, dbm::rawStrict(-3)}}));

  StateDouble state(StateDouble::Kind::symbolic, 3);
  EXPECT_EQ(atMost3.evaluate(&state), 1);
  // The zone was already narrowed to x1 - x2 <= 3, so its complement leaves nothing and the answer
  // is 0.
  EXPECT_EQ(negation->evaluate(&state), 0);
  ASSERT_EQ(state.constrainCalls.size(), 2u);
  EXPECT_EQ(state.constrainCalls[0].size(), 1u);
}

TEST(ClockConstraintsTest, SupremumAndInfimumOfAConcreteReading) {
  struct Case {
    double reading;
    int32_t sup;
    int32_t inf;
  };
  // A fractional reading is rounded outwards: 2.3 gives the supremum 3, raw 7, and the infimum 2,
  // raw 5. A whole reading gives the same raw value for both.
  for (Case c : {Case{2.3, 7, 5}, Case{2.0, 5, 5}, Case{0.0, 1, 1}}) {
    StateDouble state(StateDouble::Kind::concrete, 3);
    // Clock 1 gets a very different reading, so using the wrong clock index would be noticed.
    state.readings = {0, 9.9, c.reading};
    EXPECT_EQ(ClockSupExpr(literal(2), {2}).evaluate(&state), c.sup) << "reading " << c.reading;
    EXPECT_EQ(ClockInfExpr(literal(2), {2}).evaluate(&state), c.inf) << "reading " << c.reading;
  }

  ExpressionRef clockIndex(new StateVariable(0, 0, 2, "i", 0));
  static_cast<Variable&>(*clockIndex).setIndex(3);
  // The clock is chosen at evaluation time by a variable, which therefore shows up in reads; the
  // set names the clocks it may select.
  ClockSupExpr indexed(clockIndex, {1, 2});
  EXPECT_EQ(indexed.reads, std::set<int>{3});
  StateDouble state(StateDouble::Kind::concrete, 3);
  state.readings = {0, 4.5, 1.0};
  state.written[0] = 1;
  // The variable holds 1, clock 1 reads 4.5, and rounding up to 5 gives the raw bound 11.
  EXPECT_EQ(indexed.evaluate(&state), 11);
}

TEST(ClockConstraintsTest, SupremumOnAStateWithoutClocksIsABug) {
  // A default StateDouble is neither symbolic nor concrete, so there is no zone or reading to take
  // a bound from.
  StateDouble discrete;
  for (ExpressionRef e :
       {ExpressionRef(new ClockSupExpr(literal(1), {1})), ExpressionRef(new ClockInfExpr(literal(1), {1}))}) {
    try {
      e->evaluate(&discrete);
      ADD_FAILURE() << "evaluated on a discrete state";
    } catch (const Bug& bug) {
      EXPECT_STREQ(bug.what(), "ClockIndexExp cannot be evaluated");
    }
  }
}

// A term equal in every part gets the expression built before; a term that
// differs in any one part gets one of its own.
TEST(ClockConstraintsTest, PoolHandsEqualTermsOneExpression) {
  const ExpressionRef one = literal(1);
  const ExpressionRef zero = literal(0);
  const ExpressionRef five = literal(5);
  // Equal in value to five but a separate object: the pool compares operands by identity, so the
  // term using it gets its own expression.
  const ExpressionRef otherFive = literal(5);
  // Builds a new term on each call from the same operand objects, so a match cannot come from the
  // address of the term itself.
  auto base = [&] { return ClockConstraint(one, zero, five, 0, {1}, {}, 5, 5, {}); };
  struct Case {
    const char* differs;
    ClockConstraint term;
  };
  // Each entry changes one part of the base term, so a comparison that skipped that part would
  // hand back the first expression.
  const Case cases[] = {
      {"clock i", ClockConstraint(zero, zero, five, 0, {1}, {}, 5, 5, {})},
      {"clock j", ClockConstraint(one, one, five, 0, {1}, {}, 5, 5, {})},
      {"bound object", ClockConstraint(one, zero, otherFive, 0, {1}, {}, 5, 5, {})},
      {"strictness", ClockConstraint(one, zero, five, 1, {1}, {}, 5, 5, {})},
      {"clocks i", ClockConstraint(one, zero, five, 0, {1, 2}, {}, 5, 5, {})},
      {"clocks j", ClockConstraint(one, zero, five, 0, {1}, {2}, 5, 5, {})},
      {"bound range", ClockConstraint(one, zero, five, 0, {1}, {}, 5, 6, {})},
      {"reads", ClockConstraint(one, zero, five, 0, {1}, {}, 5, 5, {3})},
  };
  ClockExprPool pool;
  const ObjectRef<ClockExpr> first = pool.share(base());
  EXPECT_EQ(pool.share(base()).get(), first.get());
  EXPECT_EQ(first->getTerms().size(), 1u);
  EXPECT_EQ(text(constraintsOf(*first)), text({{1, 0, 11}}));
  for (const Case& c : cases) {
    const ObjectRef<ClockExpr> other = pool.share(c.term);
    EXPECT_NE(other.get(), first.get()) << c.differs;
    // Sharing the variant again must find the expression just made, not create another.
    EXPECT_EQ(pool.share(c.term).get(), other.get()) << c.differs;
  }
  // The base term and its eight variants make nine expressions; the repeated requests added none.
  EXPECT_EQ(pool.size(), 1 + std::size(cases));
}
