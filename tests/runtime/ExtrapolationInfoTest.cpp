/*
 * Checks how bounds on clocks are collected from expressions and how collected bounds are
 * combined. Collecting fills two maps, with the largest constant a clock is compared with from
 * below and from above, and a set of constraints on the difference of two clocks. The later tests
 * raise, merge, transfer and print such results, and the last one gathers them from the locations
 * and edges of a small system. Clock 0 is the reference for bounds on a single clock; both maps
 * start with 0 for it, hence its entry in the expected maps.
 */
#include "runtime/ExtrapolationInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "runtime/ClockConstraints.h"
#include "runtime/System.h"

namespace {
using Bounds = std::map<int, int32_t>;
using Differences = std::vector<dbm::Constraint>;

ExpressionRef literal(int32_t value) { return ExpressionRef(new Constant(value)); }

// A ClockExpr term over the clock sets with the bound ranging over lo..hi.
ExpressionRef clockTerm(std::set<int> clocksI, std::set<int> clocksJ, int32_t lo, int32_t hi, bool strict) {
  // The clocks come from the two sets and the constants from lo..hi. The literal operands merely
  // complete the constraint, which is why both clock operands can be 0 whatever the sets hold.
  return ExpressionRef(new ClockExpr(ClockConstraint(literal(0), literal(0), literal(lo), strict ? 1 : 0,
                                                     std::move(clocksI), std::move(clocksJ), lo, hi, {})));
}

// raw packs the constant and the strictness: twice the constant, plus 1 when equality is allowed.
// So 5 is "<= 2", 0 is "< 0" and -3 is "<= -2".
ExpressionRef simple(int i, int j, dbm::RawBound raw) { return ExpressionRef(new SimpleConstraintExpr({i, j, raw})); }

// Keeps the order in which the set is walked, so comparisons through text() depend on that order
// too.
Differences differencesOf(const ExtrapolationInfo& info) { return {info.differences.begin(), info.differences.end()}; }

std::string text(const Differences& cs) {
  std::string out;
  for (const dbm::Constraint& c : cs) {
    out += "{" + std::to_string(c.i) + "," + std::to_string(c.j) + "," + std::to_string(c.bound) + "}";
  }
  return out;
}

// Collects into one fresh object, so bounds from later expressions are combined with those from
// earlier ones.
ExtrapolationInfo visited(std::initializer_list<ExpressionRef> expressions) {
  ExtrapolationInfo info;
  for (const ExpressionRef& e : expressions) {
    info.collect(e.get());
  }
  return info;
}

constexpr int32_t INF = dbm::BOUND_VALUE_INFINITY;
}  // namespace

TEST(ExtrapolationInfoTest, BoundsGatheredFromSingleConstraints) {
  // Cases marked "fixed" use a SimpleConstraintExpr with one encoded bound; the others use a
  // ClockExpr whose constant may span a range. The two kinds differ around zero: the fixed x > 0
  // records a lower bound of 0, and the fixed x - y < 0 gives both clocks a 0.
  struct Case {
    const char* what;
    ExpressionRef expression;
    Bounds lower;
    Bounds upper;
    Differences differences;
  };
  // x > 3 is written 0 - x < -3, so the sign is turned and 3 goes to the lower bounds. A
  // difference raises both maps: a positive constant counts for the first clock, a negative one
  // for the second with its sign dropped. A ranged term lists one difference per k: x - y < k for
  // 1..3 gives raw 2, 4, 6. When it is not strict, the negation y - x < -k is listed as well, so k
  // = 1 gives {1,2,3} and {2,1,-2}. An empty range lists none but still raises the bounds.
  const Case cases[] = {
      {"x <= 5", clockTerm({1}, {}, 5, 5, false), {{0, 0}}, {{0, 0}, {1, 5}}, {}},
      {"x <= 5 (fixed)", simple(1, 0, dbm::rawNonStrict(5)), {{0, 0}}, {{0, 0}, {1, 5}}, {}},
      {"x > 3", clockTerm({}, {1}, -3, -3, true), {{0, 0}, {1, 3}}, {{0, 0}}, {}},
      {"x > 3 (fixed)", simple(0, 1, dbm::rawStrict(-3)), {{0, 0}, {1, 3}}, {{0, 0}}, {}},
      {"x >= 0", clockTerm({}, {1}, 0, 0, false), {{0, 0}}, {{0, 0}}, {}},
      {"x >= 0 (fixed)", simple(0, 1, dbm::rawNonStrict(0)), {{0, 0}}, {{0, 0}}, {}},
      {"x > 0 (fixed)", simple(0, 1, dbm::rawStrict(0)), {{0, 0}, {1, 0}}, {{0, 0}}, {}},
      {"x - y <= 2", simple(1, 2, 5), {{0, 0}, {1, 2}}, {{0, 0}, {1, 2}}, {{1, 2, 5}}},
      {"x - y <= -2", simple(1, 2, -3), {{0, 0}, {2, 2}}, {{0, 0}, {2, 2}}, {{1, 2, -3}}},
      {"x - y < 0", simple(1, 2, 0), {{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}, {{1, 2, 0}}},
      {"x - x <= 4", simple(1, 1, 9), {{0, 0}}, {{0, 0}}, {}},
      {"x - y < k, k in 1..3",
       clockTerm({1}, {2}, 1, 3, true),
       {{0, 0}, {1, 3}},
       {{0, 0}, {1, 3}},
       {{1, 2, 2}, {1, 2, 4}, {1, 2, 6}}},
      {"x - y <= k, k in -1..1",
       clockTerm({1}, {2}, -1, 1, false),
       {{0, 0}, {1, 1}, {2, 1}},
       {{0, 0}, {1, 1}, {2, 1}},
       {{1, 2, -1}, {1, 2, 1}, {1, 2, 3}, {2, 1, -2}, {2, 1, 0}, {2, 1, 2}}},
      {"x - y <= 0: negated constraints without bounds",
       clockTerm({1}, {2}, 0, 0, false),
       {{0, 0}, {1, 0}},
       {{0, 0}, {1, 0}},
       {{1, 2, 1}, {2, 1, 0}}},
      {"{x,y} - {y} <= 2: no clock against itself",
       clockTerm({1, 2}, {2}, 2, 2, false),
       {{0, 0}, {1, 2}, {2, 2}},
       {{0, 0}, {1, 2}, {2, 2}},
       {{1, 2, 5}}},
      {"x - y <= k, empty range 3..1 (bounds only)",
       clockTerm({1}, {2}, 3, 1, false),
       {{0, 0}, {1, 3}},
       {{0, 0}, {1, 3}},
       {}},
  };
  for (const Case& c : cases) {
    ExtrapolationInfo info = visited({c.expression});
    EXPECT_EQ(info.lower, c.lower) << c.what;
    EXPECT_EQ(info.upper, c.upper) << c.what;
    // Compared as text so that a failure shows the triples.
    EXPECT_EQ(text(differencesOf(info)), text(c.differences)) << c.what;
  }
}

TEST(ExtrapolationInfoTest, OperandsOfCombinationsAreReachedThroughTheirOwnWalk) {
  // One collect() on the root must reach the leaves through And, Or and Not. The literal adds
  // nothing, x1 <= 4 gives the upper 4, and 0 - x2 < -6 gives the lower 6.
  ExpressionRef combined(
      new AndExpr(ExpressionRef(new NotExpression(literal(1))),
                  ExpressionRef(new OrExpr(clockTerm({1}, {}, 4, 4, false), clockTerm({}, {2}, -6, -6, true)))));
  ExtrapolationInfo info = visited({combined});
  EXPECT_EQ(info.upper, (Bounds{{0, 0}, {1, 4}}));
  EXPECT_EQ(info.lower, (Bounds{{0, 0}, {2, 6}}));
}

TEST(ExtrapolationInfoTest, SupremaMakeUnboundedOnlyClocksWithoutABound) {
  ExtrapolationInfo info = visited({clockTerm({1}, {}, 5, 5, false)});
  // Clock 1 keeps its upper bound of 5, but it has no lower bound yet and gets infinity there;
  // clock 2 has neither and gets infinity in both maps. The expression dies at the end of this
  // statement, so the bounds must not depend on it afterwards.
  info.collect(ExpressionRef(new ClockSupExpr(literal(1), {1, 2})).get());
  EXPECT_EQ(info.upper, (Bounds{{0, 0}, {1, 5}, {2, INF}}));
  EXPECT_EQ(info.lower, (Bounds{{0, 0}, {1, INF}, {2, INF}}));

  ExtrapolationInfo infimum;
  infimum.visitClockInfExpr(ClockInfExpr(literal(3), {3}));
  EXPECT_EQ(infimum.upper, (Bounds{{0, 0}, {3, INF}}));
}

TEST(ExtrapolationInfoTest, RaisingOnlyEverIncreasesAndIgnoresNoBound) {
  ExtrapolationInfo info;
  EXPECT_FALSE(info.raiseUpperBound(1, dbm::NO_BOUND));
  // NO_BOUND must not create an entry, because a missing entry is what marks a clock as unbounded.
  EXPECT_EQ(info.upper.count(1), 0u);
  // The first real bound is stored even when negative. After that only a larger value is taken and
  // answers true: -5 and the repeated 2 are refused.
  EXPECT_TRUE(info.raiseUpperBound(1, -4));
  EXPECT_FALSE(info.raiseUpperBound(1, -5));
  EXPECT_TRUE(info.raiseUpperBound(1, 2));
  EXPECT_FALSE(info.raiseUpperBound(1, 2));
  // Clock 0 already has its starting 0, so 0 changes nothing while 1 does.
  EXPECT_FALSE(info.raiseLowerBound(0, 0));
  EXPECT_TRUE(info.raiseLowerBound(0, 1));
  EXPECT_EQ(info.upper, (Bounds{{0, 0}, {1, 2}}));
  EXPECT_EQ(info.lower, (Bounds{{0, 1}}));
}

TEST(ExtrapolationInfoTest, RaisingToTheLargerSideEvensOutEveryBoundedClock) {
  // x > 3 and x <= 5, y > 7 alone, z <= 2 alone, w bounded nowhere, one
  // difference constraint that must stay as it is.
  ExtrapolationInfo info = visited({clockTerm({}, {1}, -3, -3, true), clockTerm({1}, {}, 5, 5, false),
                                    clockTerm({}, {2}, -7, -7, true), clockTerm({3}, {}, 2, 2, false)});
  info.differences.insert({1, 3, 9});
  // Clock 1 has 3 and 5 and gets 5 on both sides. Clocks 2 and 3 have one side each, which is
  // copied to the other. A clock without bounds gets no entry.
  info.raiseToLargerSide();
  EXPECT_EQ(info.lower, (Bounds{{0, 0}, {1, 5}, {2, 7}, {3, 2}}));
  EXPECT_EQ(info.upper, (Bounds{{0, 0}, {1, 5}, {2, 7}, {3, 2}}));
  EXPECT_EQ(text(differencesOf(info)), text({{1, 3, 9}}));
}

TEST(ExtrapolationInfoTest, MergeReportsOnlyRealChanges) {
  ExtrapolationInfo a = visited({clockTerm({1}, {2}, 1, 2, true), clockTerm({}, {3}, -4, -4, true)});
  const ExtrapolationInfo copy = a;
  // Source and target are the same object here, so the merge must cope with reading the containers
  // it may write. The empty info below holds just the 0 for clock 0, which is no change either.
  EXPECT_FALSE(a.merge(a));
  EXPECT_FALSE(a.merge(ExtrapolationInfo()));
  EXPECT_EQ(a, copy);

  ExtrapolationInfo fresh;
  EXPECT_FALSE(fresh.merge(ExtrapolationInfo()));
  EXPECT_TRUE(fresh.merge(a));
  EXPECT_EQ(fresh, a);
  EXPECT_FALSE(fresh.merge(a));
}

TEST(ExtrapolationInfoTest, MergeExceptLeavesExcludedBoundsButTakesTheirDifferences) {
  ExtrapolationInfo target = visited({clockTerm({1}, {}, 1, 1, false)});
  ExtrapolationInfo source = visited({simple(1, 2, 9), clockTerm({3}, {}, 7, 7, false)});
  // The source has 4 for clock 1 in both maps, from raw 9. With clock 1 excluded its upper bound
  // stays 1 and no lower one appears, while clock 3 gets its 7. The difference is taken although
  // it names clock 1.
  EXPECT_TRUE(target.mergeExcept(source, {1}));
  EXPECT_EQ(target.upper, (Bounds{{0, 0}, {1, 1}, {3, 7}}));
  EXPECT_EQ(target.lower, (Bounds{{0, 0}}));
  EXPECT_EQ(text(differencesOf(target)), text({{1, 2, 9}}));

  // Only the excluded clock's bound would change: nothing to report.
  EXPECT_FALSE(target.mergeExcept(source, {1}));
}

TEST(ExtrapolationInfoTest, VisitOrderDoesNotMatter) {
  const ExpressionRef visits[] = {clockTerm({1}, {2}, -1, 2, false), simple(0, 2, -7), clockTerm({1}, {}, 9, 9, true),
                                  ExpressionRef(new ClockSupExpr(literal(4), {4}))};
  ExtrapolationInfo forward = visited({visits[0], visits[1], visits[2], visits[3]});
  ExtrapolationInfo backward = visited({visits[3], visits[2], visits[1], visits[0]});
  EXPECT_EQ(forward, backward);
  // Leaves out the supremum and so the infinite bounds of clock 4, which shows that the equality
  // above can tell two results apart.
  EXPECT_NE(forward, visited({visits[0], visits[1], visits[2]}));
}

TEST(ExtrapolationInfoTest, TransferCarriesAssignedClocksOverToTheClocksTheyAreAssignedFrom) {
  ExtrapolationInfo target;
  target.raiseLowerBound(1, 3);
  target.raiseUpperBound(1, 5);
  target.raiseUpperBound(4, 8);
  target.differences = {{1, 2, 5}, {2, 1, -1}, {1, 4, 3}, {3, 4, 7}};
  // x1 := x2 (or x3, by an array index), x4 := x3: assigned {1, 4}, read {2, 3}.
  ExtrapolationInfo source = target.transfer({1, 4}, {2, 3});
  EXPECT_EQ(source.lower, (Bounds{{0, 0}, {2, 3}, {3, 3}}));
  EXPECT_EQ(source.upper, (Bounds{{0, 0}, {2, 8}, {3, 8}}));
  EXPECT_EQ(text(differencesOf(source)), text({{2, 3, -1}, {2, 3, 3}, {3, 2, 3}, {3, 2, 5}, {3, 2, 7}}));

  // Nothing assigned: nothing carries over.
  EXPECT_EQ(target.transfer({}, {2}), ExtrapolationInfo());
}

TEST(ExtrapolationInfoTest, TextForm) {
  ExtrapolationInfo info =
      visited({simple(1, 2, 5), clockTerm({}, {2}, -3, -3, true), simple(2, 0, dbm::RAW_INFINITY)});
  std::ostringstream out;
  out << info;
  // Bounds are printed as plain numbers, so infinity shows as 1073741823, while a difference is
  // decoded from raw 5 to "<=2".
  EXPECT_EQ(out.str(),
            "Maximum lower bounds: (0,0) (1,2) (2,3) \n"
            "Maximum upper bounds: (0,0) (1,2) (2,1073741823) \n"
            "Difference constraints: x1-x2<=2 \n");
}

// As a model visitor: a location gives its invariant, an edge its clock
// guard and then its update; a whole system is walked location by location
// and edge by edge.
TEST(ExtrapolationInfoTest, LocationsGiveTheirInvariantAndEdgesTheirClockGuardAndUpdate) {
  System system;
  // Added first so that it takes clock 0; x and y are then clocks 1 and 2, the numbers used in the
  // constraints below.
  system.addClockVariable("t(0)");
  system.addClockVariable("x");
  system.addClockVariable("y");
  system.reserveLocations(2);
  Process* process = modeltest::addProcess(system, "P", 2);
  Location* l0 = process->locations[0];
  Location* l1 = process->locations[1];
  l0->setInvariant(modeltest::atMost(1, 5), "x <= 5");
  // Guard y > 3; the update compares x with 7 (a clock expression inside an
  // update reaches the bounds as well); the weight and the guard's byte code
  // are not visited.
  ObjectRef<Edge> edge = modeltest::makeEdge(l0, l1, {}, simple(0, 2, dbm::rawStrict(-3)), simple(1, 0, 15));
  // Raw 41 is x <= 20 and raw 51 is y <= 25. Both exceed what the visited parts give, so a visit
  // to either would show in the upper bounds.
  edge->setWeight(simple(1, 0, 41), "");
  // setGuard() takes both guards, so the edge's present clock guard is handed back to keep it.
  edge->setGuard(simple(2, 0, 51), edge->clockGuard, "");

  ExtrapolationInfo atLocation;
  atLocation.visitLocation(*l0);
  EXPECT_EQ(atLocation.upper, (Bounds{{0, 0}, {1, 5}}));
  EXPECT_EQ(atLocation.lower, (Bounds{{0, 0}}));

  ExtrapolationInfo atEdge;
  atEdge.visitEdge(*edge);
  EXPECT_EQ(atEdge.lower, (Bounds{{0, 0}, {2, 3}}));
  EXPECT_EQ(atEdge.upper, (Bounds{{0, 0}, {1, 7}}));

  ExtrapolationInfo none;
  none.visitLocation(*l1);  // no invariant
  // A location without an invariant leaves the info at its starting state.
  EXPECT_EQ(none, ExtrapolationInfo());

  process->setEdges({edge});
  ExtrapolationInfo walked;
  system.accept(walked);
  EXPECT_EQ(walked.lower, (Bounds{{0, 0}, {2, 3}}));
  // The invariant's 5 and the update's 7 both bound x from above, and the larger one remains.
  EXPECT_EQ(walked.upper, (Bounds{{0, 0}, {1, 7}}));
}
