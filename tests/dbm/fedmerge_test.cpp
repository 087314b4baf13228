// Federation hulls, the merge reduction in its three modes, and
// intersection.
#include <gtest/gtest.h>

#include <vector>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;
using dbm::FedNode;

// Checks that merging lowers the number of zones without changing the set of points. The merge
// functions are static and work on the record they are given, so the table-driven test keeps an
// unshared copy to compare with afterwards by exact relation. Replacing a federation by its hull
// is the exception, as it may add points. The intersection tests look at the resulting set and
// also at which record or zone block is kept.
struct MergeCase {
  const char* name;
  std::vector<dbmref_t> zones;
  int32_t start;
  int32_t expectedSize;
};

TEST(FedMerge, ReductionJoinsTouchingPairsOnly) {
  const std::vector<MergeCase> cases = {
      {"x<=5 and x>=5 merge", {zone(2, {upTo(1, 5)}), zone(2, {atLeast(1, 5)})}, 0, 1},
      {"x<5 and x>5 are separated", {zone(2, {below(1, 5)}), zone(2, {above(1, 5)})}, 0, 2},
      {"x<=5 and x>5 touch", {zone(2, {upTo(1, 5)}), zone(2, {above(1, 5)})}, 0, 1},
      {"start at the end compares nothing", {zone(2, {upTo(1, 5)}), zone(2, {atLeast(1, 5)})}, 2, 2},
      {"contained zone goes", {zone(2, {upTo(1, 9)}), zone(2, {upTo(1, 2)})}, 0, 1},
      {"hull would add points", {zone(3, {upTo(1, 1), upTo(2, 1)}), zone(3, {atLeast(1, 2), atLeast(2, 2)})}, 0, 2},
      {"squares side by side",
       {zone(3, {upTo(1, 2), upTo(2, 2)}), zone(3, {atLeast(1, 2), upTo(1, 4), upTo(2, 2)})},
       0,
       1},
  };
  for (const MergeCase& c : cases) {
    const uint32_t dim = c.zones.front().dim();
    fed_t f(dim);
    for (auto it = c.zones.rbegin(); it != c.zones.rend(); ++it) {
      FedNode* node = dbm::allocFedNode(nullptr);
      node->zone = *it;
      f.pushNode(node);
    }
    // The assignment alone would share the record that mergeFrom is about to change, and the later
    // comparison would then be of f with itself.
    fed_t before = f;
    before.unshare();
    fed_t::mergeFrom(f.record(), dim, c.start);
    EXPECT_EQ(f.size(), c.expectedSize) << c.name;
    EXPECT_TRUE(wellFormed(f)) << c.name;
    EXPECT_EQ(f.exactRelation(before), dbm::RELATION_EQUAL) << c.name;
  }
}

TEST(FedMerge, EqualZonesKeepTheEarlierOne) {
  const dbmref_t a = zone(2, {upTo(1, 5)});
  const dbmref_t b = zone(2, {upTo(1, 5)});
  fed_t f = fedOf(2, {a, b});
  fed_t::mergeFrom(f.record(), 2, 0);
  // Block words are compared because a and b describe the same points; only the identity of the
  // block shows which of the two stayed.
  EXPECT_EQ(blockWords(f), (std::vector<uintptr_t>{a.word()}));
}

TEST(FedMerge, ModesAcceptMoreWithTheRestOfTheFederation) {
  // The hull of A and the triangle B adds points that only C covers: mode 0
  // refuses that pair, modes 1 and 2 accept it.
  const dbmref_t a = zone(3, {upTo(1, 2), upTo(2, 2)});
  // B is y <= x - 2 for x from 2 to 4. The point (3,2) lies in the hull of A and B but in neither
  // of them; C holds it, since 3 - 2 <= 2.
  const dbmref_t b = zone(3, {atLeast(1, 2), upTo(1, 4), le(2, 1, -2)});
  const dbmref_t c = zone(3, {atLeast(1, 2), upTo(1, 4), upTo(2, 2), le(1, 2, 2)});
  const fed_t whole = fedOf(3, {zone(3, {upTo(1, 4), upTo(2, 2)})});
  for (int mode = 0; mode <= 2; ++mode) {
    fed_t f = fedOf(3, {a, b, c});
    fed_t::mergeByHull(f.record(), 3, 0, mode);
    EXPECT_TRUE(wellFormed(f)) << "mode " << mode;
    EXPECT_EQ(f.exactRelation(whole), dbm::RELATION_EQUAL) << "mode " << mode << ": " << text(f);
    // In mode 0 only the set is checked, not the number of zones it ends with.
    if (mode > 0) {
      EXPECT_EQ(f.size(), 1) << "mode " << mode << ": " << text(f);
    }
  }
  // Without C nothing covers (3,2), so joining the pair would add points.
  fed_t pair = fedOf(3, {a, b});
  fed_t::mergeByHull(pair.record(), 3, 0, 0);
  EXPECT_EQ(pair.size(), 2);
}

TEST(FedMerge, HullGrowsTheSet) {
  fed_t f = fedOf(2, {zone(2, {upTo(1, 1)}), zone(2, {atLeast(1, 3)})});
  // The first zone starts at 0 and the second has no upper end, so the hull also takes in the gap
  // 1<x<3.
  f.replaceByHull();
  EXPECT_EQ(text(f), "true");
}

TEST(FedIntersect, SelfAndEmpty) {
  fed_t f = fedOf(2, {zone(2, {upTo(1, 1)}), zone(2, {atLeast(1, 3)})});
  const fed_t before = f;
  f.intersectWith(f);
  EXPECT_EQ(f.record(), before.record());
  f.intersectWith(fed_t(2));
  EXPECT_TRUE(f.isEmpty());
  EXPECT_EQ(f.getDimension(), 2u);
}

TEST(FedIntersect, UnionOfPairwiseIntersections) {
  fed_t f = fedOf(2, {zone(2, {upTo(1, 2)}), zone(2, {atLeast(1, 4), upTo(1, 8)})});
  // Of the four pairs, x<=2 with x>=7 is empty and drops out; the other three give 1..2, 4..5 and
  // 7..8.
  f.intersectWith(fedOf(2, {zone(2, {atLeast(1, 1), upTo(1, 5)}), zone(2, {atLeast(1, 7)})}));
  EXPECT_TRUE(wellFormed(f));
  const fed_t expected = fedOf(2, {zone(2, {atLeast(1, 1), upTo(1, 2)}), zone(2, {atLeast(1, 4), upTo(1, 5)}),
                                   zone(2, {atLeast(1, 7), upTo(1, 8)})});
  EXPECT_EQ(f.exactRelation(expected), dbm::RELATION_EQUAL) << text(f);
}

TEST(FedIntersect, SharedZoneContainingTheOperandTakesIt) {
  const dbmref_t big = zone(2, {upTo(1, 9)});
  const dbmref_t small = zone(2, {atLeast(1, 2), upTo(1, 3)});
  fed_t f = fedOf(2, {big});
  f.intersectZone(small);
  ASSERT_EQ(f.size(), 1);
  EXPECT_EQ(f.firstNode()->zone.word(), small.word());
}

}  // namespace
