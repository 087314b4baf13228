// Federation subtraction and exact inclusion: the cuts and their order, and
// the whole-space, contained and disjoint cases.
#include <gtest/gtest.h>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;

// Checks subtraction by the pieces it leaves and by the sets they form. Tests of the cutting order
// compare the printed text, since the order of the list is part of what they pin down; the others
// use sizes, exact inclusion or block identity. Exact inclusion is then tested by itself, with
// zones that are covered only by several others together. Removing redundant zones must likewise
// keep the set.
TEST(FedSubtract, CutsAlongTheDeepestConstraintFirst) {
  fed_t a = fedOf(2, {zone(2, {upTo(1, 10)})});
  a.subtract(fedOf(2, {zone(2, {atLeast(1, 3), upTo(1, 5)})}));
  EXPECT_EQ(text(a), "(x<3) || (5<x && x<=10)");
  EXPECT_TRUE(wellFormed(a));
}

TEST(FedSubtract, UnboundedEntryIsCutFirst) {
  // x <= 5 meets the unbounded upper end of A and is cut first although
  // x >= 3 cuts deeper by score: the piece 5 < x comes first, x < 3 last.
  fed_t a = fedOf(2, {zone(2, {})});
  a.subtractZone(zone(2, {atLeast(1, 3), upTo(1, 5)}));
  // The piece cut off last stands first in the list, so the text reads against the cutting order.
  EXPECT_EQ(text(a), "(x<3) || (5<x)");
}

TEST(FedSubtract, PiecesOfTwoClocks) {
  // 0<=x,y<=4 minus 1<=x<=3 && 1<=y<=3 gives four disjoint pieces.
  fed_t a = fedOf(3, {zone(3, {upTo(1, 4), upTo(2, 4)})});
  const dbmref_t hole = zone(3, {atLeast(1, 1), upTo(1, 3), atLeast(2, 1), upTo(2, 3)});
  a.subtractZone(hole);
  // One piece for each side of the hole: left, right, below and above.
  EXPECT_EQ(a.size(), 4);
  EXPECT_TRUE(wellFormed(a));
  EXPECT_FALSE(a.intersectsZone(hole));
  fed_t back = a;
  // Putting the hole back must cover the whole square again, which shows that the cuts lost no
  // point.
  back.unionWith(fedOf(3, {hole}));
  EXPECT_TRUE(fedOf(3, {zone(3, {upTo(1, 4), upTo(2, 4)})}).isSubsetOf(back));
  // The pieces are pairwise disjoint.
  const auto zs = zonesOf(a);
  for (size_t i = 0; i < zs.size(); ++i) {
    for (size_t j = i + 1; j < zs.size(); ++j) {
      EXPECT_FALSE(zs[i].intersects(zs[j])) << i << " " << j;
    }
  }
}

TEST(FedSubtract, ContainedDisjointAndWholeSpace) {
  const dbmref_t a = zone(2, {atLeast(1, 2), upTo(1, 4)});
  fed_t contained = fedOf(2, {a});
  contained.subtractZone(zone(2, {upTo(1, 9)}));
  EXPECT_TRUE(contained.isEmpty());

  fed_t disjoint = fedOf(2, {a});
  disjoint.subtractZone(zone(2, {atLeast(1, 6)}));
  ASSERT_EQ(disjoint.size(), 1);
  EXPECT_EQ(disjoint.firstNode()->zone.word(), a.word());  // kept, not copied

  fed_t all = fedOf(2, {a, zone(2, {atLeast(1, 7)})});
  all.subtractZone(zone(2, {}));
  EXPECT_TRUE(all.isEmpty());
  EXPECT_EQ(all.getDimension(), 2u);

  fed_t self = fedOf(3, {zone(3, {upTo(1, 2)}), zone(3, {atLeast(2, 5)})});
  // Receiver and operand are the same object here, so the operand must not be read after it has
  // been changed.
  self.subtract(self);
  EXPECT_TRUE(self.isEmpty());
  EXPECT_EQ(self.getDimension(), 3u);
}

TEST(FedSubtract, ExactInclusion) {
  const fed_t five = fedOf(2, {zone(2, {upTo(1, 5)})});
  // Neither zone alone contains x<=5; only 0..3 and 3..7 together do, so a comparison zone by zone
  // would fail.
  const fed_t cover = fedOf(2, {zone(2, {upTo(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 7)})});
  EXPECT_TRUE(five.isSubsetOf(cover));
  EXPECT_FALSE(cover.isSubsetOf(five));
  EXPECT_TRUE(fed_t(2).isSubsetOf(five));
  EXPECT_FALSE(five.isSubsetOf(fed_t(2)));
  EXPECT_TRUE(dbm::isSubsetOfFederation(zone(2, {upTo(1, 5)}), cover));
  EXPECT_FALSE(dbm::isSubsetOfFederation(zone(2, {upTo(1, 8)}), cover));
  const dbmref_t m = zone(2, {upTo(1, 1)});
  EXPECT_EQ(fed_t(2).relationWithRawExact(m.matrix(), 2), dbm::RELATION_SUBSET);
  // The question runs from the argument to the federation: true means that the raw zone lies
  // inside cover. As cover reaches up to 7, x<=6 fits and x<=8 does not.
  EXPECT_TRUE(cover.isRawSubsetOf(zone(2, {upTo(1, 6)}).matrix(), 2));
  EXPECT_FALSE(cover.isRawSubsetOf(zone(2, {upTo(1, 8)}).matrix(), 2));
}

TEST(FedSubtract, RemoveRedundantZonesKeepsTheSet) {
  // Either x<=3 or x<=6 can go, since the other one still covers 0..7 together with 3..7. Once one
  // is gone the other is needed, so two zones remain.
  fed_t f = fedOf(2, {zone(2, {upTo(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 7)}), zone(2, {upTo(1, 6)})});
  const fed_t before = f;
  f.unshare();
  f.removeRedundantZones();
  EXPECT_EQ(f.size(), 2);
  EXPECT_EQ(f.exactRelation(before), dbm::RELATION_EQUAL);
}

}  // namespace
