// Federation constraints, tests and bounds, and the intersection tests.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;

TEST(FedConstrain, ConstraintsAndBounds) {
  fed_t e(2);
  EXPECT_FALSE(e.addConstraint(1, 0, dbm::rawNonStrict(3)));
  EXPECT_EQ(e.supBound(1), INT32_MIN);
  EXPECT_EQ(e.infBound(1), INT32_MIN);
  EXPECT_TRUE(e.overlaps(e));

  fed_t f = fedOf(2, {zone(2, {atLeast(1, 7), upTo(1, 9)})});
  EXPECT_FALSE(f.canSatisfy(1, 0, dbm::rawNonStrict(5)));
  EXPECT_TRUE(f.canSatisfy(1, 0, dbm::rawNonStrict(8)));
  fed_t g = f;
  EXPECT_FALSE(g.addConstraint(1, 0, dbm::rawNonStrict(5)));
  EXPECT_EQ(g.size(), 0);
  EXPECT_EQ(g.getDimension(), 2u);

  fed_t two = fedOf(2, {zone(2, {atLeast(1, 1), upTo(1, 2)}), zone(2, {atLeast(1, 4), below(1, 6)})});
  EXPECT_EQ(two.supBound(1), dbm::rawStrict(6));
  EXPECT_EQ(two.infBound(1), dbm::rawNonStrict(-1));
  fed_t one = two, many = two;
  const Constraint c = upTo(1, 5);
  one.addConstraint(1, 0, c.bound);
  many.addConstraints(&c, 1);
  EXPECT_EQ(text(one), text(many));
  // Both copies were unshared from `two`, which reverses their lists.
  EXPECT_EQ(text(one), "(4<=x && x<=5) || (1<=x && x<=2)");
}

// x1 >= 3 && x2 <= x3 against x1 <= x2 && x3 <= 2: disjoint only through the
// three clocks together (x1 <= x2 <= x3 <= 2), which the cheap tests do not
// see; the exact forms do, and subtraction, which filters with the cheap
// test, still leaves the set as it was.
TEST(FedConstrain, ExactOverlapSeesDisjointnessThroughThreeClocks) {
  const dbmref_t a = zone(4, {atLeast(1, 3), le(2, 3, 0)});
  const dbmref_t b = zone(4, {le(1, 2, 0), upTo(3, 2)});
  const dbmref_t touching = zone(4, {le(1, 2, 0), upTo(3, 3)});
  EXPECT_FALSE(a.intersectsExactly(b));
  EXPECT_TRUE(a.intersectsExactly(touching));

  const fed_t fa = fedOf(4, {a});
  const fed_t fb = fedOf(4, {b, zone(4, {upTo(1, 2)})});
  EXPECT_FALSE(fa.overlapsExactly(fb));
  EXPECT_FALSE(fb.overlapsExactly(fa));
  EXPECT_FALSE(fa.intersectsZoneExactly(b));
  EXPECT_FALSE(fa.intersectsRawExactly(b.matrix(), 4));
  EXPECT_TRUE(fa.overlapsExactly(fedOf(4, {b, touching})));
  EXPECT_TRUE(fa.intersectsZoneExactly(touching));
  EXPECT_FALSE(fa.intersectsZoneExactly(dbmref_t(4)));

  // A federation meets itself exactly when it holds a zone; the cheap test
  // answers true for the same record in any case.
  EXPECT_TRUE(fa.overlapsExactly(fa));
  const fed_t empty(4);
  EXPECT_FALSE(empty.overlapsExactly(empty));
  EXPECT_TRUE(empty.overlaps(empty));

  fed_t rest = fa;
  rest.subtractZone(b);
  EXPECT_TRUE(rest.isSubsetOf(fa));
  EXPECT_TRUE(fa.isSubsetOf(rest));
  EXPECT_TRUE(wellFormed(rest));
}

TEST(FedConstrain, MappedConstraints) {
  // Clock 1 of the constraints is clock 2 of the federation and vice versa.
  const uint32_t table[3] = {0, 2, 1};
  fed_t f = fedOf(3, {zone(3, {upTo(1, 5)})});
  EXPECT_TRUE(f.addMappedConstraints(table, std::vector<Constraint>{upTo(1, 3), atLeast(2, 1)}));
  EXPECT_EQ(text(f), "(1<=x && x<=5 && y<=3)");
  EXPECT_FALSE(f.addMappedConstraints(table, std::vector<Constraint>{atLeast(2, 6)}));
  EXPECT_TRUE(f.isEmpty());
}

TEST(FedConstrain, UnboundedZonesAndLowerBoundZone) {
  const fed_t f = fedOf(2, {zone(2, {upTo(1, 3)}), zone(2, {atLeast(1, 4)}), zone(2, {atLeast(1, 6)})});
  EXPECT_TRUE(f.hasUnboundedZone());
  EXPECT_EQ(text(f.unboundedZones()), "(4<=x)");
  EXPECT_EQ(text(f.boundedZones()), "(x<=3)");
  const int32_t lower[2] = {0, dbm::NO_BOUND};
  const dbmref_t z = f.tightestLowerBoundZone(lower);
  EXPECT_EQ(z(0, 1), dbm::rawNonStrict(-6));
}

}  // namespace
