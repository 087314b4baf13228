// Federations: sharing and list order, text, union, subtraction, merging,
// intersection, clock operations, constraints, extrapolation and delays, on
// small worked examples whose zone order and texts are observable.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <stdexcept>

#include "dbm/encoding.h"
#include "dbm/fed.h"
#include "dbm/rawclocks.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;
using dbm::FedNode;
using dbm::RAW_INFINITY;
using dbm::RAW_ZERO_WEAK;

std::vector<uintptr_t> words(const fed_t& f) {
  std::vector<uintptr_t> out;
  for (const FedNode* n = f.firstNode(); n != nullptr; n = n->next) {
    out.push_back(n->zone.word());
  }
  return out;
}

// --- record, list order, text ---------------------------------------------

TEST(FedRecord, UnshareReversesTheCopyAndSharesTheZones) {
  const dbmref_t z1 = zone(2, {upTo(1, 1)});
  const dbmref_t z2 = zone(2, {atLeast(1, 2), upTo(1, 3)});
  const dbmref_t z3 = zone(2, {atLeast(1, 4)});
  fed_t a = fedOf(2, {z1, z2, z3});
  fed_t b = a;
  EXPECT_EQ(a.record()->refCount, 2);
  EXPECT_EQ(z1.refCount(), 2);  // this handle and one node
  b.unshare();
  EXPECT_EQ(a.record()->refCount, 1);
  EXPECT_EQ(b.record()->refCount, 1);
  EXPECT_EQ(z1.refCount(), 3);
  EXPECT_EQ(words(a), (std::vector<uintptr_t>{z1.word(), z2.word(), z3.word()}));
  EXPECT_EQ(words(b), (std::vector<uintptr_t>{z3.word(), z2.word(), z1.word()}));
  EXPECT_TRUE(wellFormed(b));
}

TEST(FedRecord, PooledLayout) {
  // Records and nodes hold pointers and handles at their natural width.
  EXPECT_EQ(sizeof(FedNode), 2 * sizeof(void*));
  EXPECT_EQ(offsetof(FedNode, zone), sizeof(void*));
  EXPECT_EQ(sizeof(dbm::FederationRecord) % 8, 0u);
  fed_t f = fedOf(2, {zone(2, {upTo(1, 1)})});
  const dbm::FedPoolFigures figures = dbm::fedPoolFigures();
  EXPECT_GT(figures.nodesAllocated, 0u);
  EXPECT_EQ(figures.nodesAllocated % 600, 0u);
  EXPECT_EQ(figures.recordsAllocated % 200, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.record()) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.firstNode()) % 8, 0u);
}

TEST(FedRecord, TextJoinsZonesInListOrder) {
  EXPECT_EQ(text(fed_t(3)), "false");
  EXPECT_EQ(text(fedOf(2, {zone(2, {upTo(1, 1)})})), "(x<=1)");
  EXPECT_EQ(text(fedOf(2, {zone(2, {upTo(1, 1)}), zone(2, {above(1, 3)})})), "(x<=1) || (3<x)");
  EXPECT_EQ(text(fedOf(3, {zone(3, {})})), "true");
}

TEST(FedRecord, WholeContentAssignment) {
  fed_t f(4);
  f.assignZone(dbmref_t(4));
  EXPECT_TRUE(f.isEmpty());
  EXPECT_EQ(f.getDimension(), 4u);

  fed_t shared(2);
  fed_t other = shared;
  shared.removeAll();  // already empty: stays shared
  EXPECT_EQ(shared.record(), other.record());

  fed_t origin(3);
  origin.assignOrigin();
  const dbm::FederationRecord* rec = origin.record();
  const uintptr_t block = origin.firstNode()->zone.word();
  origin.assignOrigin();
  EXPECT_EQ(origin.record(), rec);
  EXPECT_EQ(origin.firstNode()->zone.word(), block);
  EXPECT_EQ(text(origin), "(x==y && y==0)");

  fed_t u(3);
  u.assignUnconstrained();
  EXPECT_EQ(text(u), "true");
}

TEST(FedRecord, MoveZonesPutsTheShorterListFirst) {
  const dbmref_t a1 = zone(2, {upTo(1, 1)}), a2 = zone(2, {upTo(1, 2)});
  const dbmref_t b1 = zone(2, {upTo(1, 3)}), b2 = zone(2, {upTo(1, 4)}), b3 = zone(2, {upTo(1, 5)});
  {
    fed_t two = fedOf(2, {a1, a2}), three = fedOf(2, {b1, b2, b3});
    three.moveZonesFrom(two);
    EXPECT_EQ(words(three), (std::vector<uintptr_t>{a1.word(), a2.word(), b1.word(), b2.word(), b3.word()}));
    EXPECT_TRUE(two.isEmpty());
  }
  {
    fed_t two = fedOf(2, {a1, a2}), three = fedOf(2, {b1, b2, b3});
    two.moveZonesFrom(three);
    EXPECT_EQ(words(two), (std::vector<uintptr_t>{a1.word(), a2.word(), b1.word(), b2.word(), b3.word()}));
  }
  {
    fed_t x = fedOf(2, {a1, a2}), y = fedOf(2, {b1, b2});
    x.moveZonesFrom(y);
    EXPECT_EQ(words(x), (std::vector<uintptr_t>{a1.word(), a2.word(), b1.word(), b2.word()}));
    EXPECT_EQ(x.size(), 4);
  }
}

TEST(FedRecord, CallersRemoveZonesWhileWalking) {
  const dbmref_t keep = zone(2, {upTo(1, 2)});
  fed_t f = fedOf(2, {zone(2, {atLeast(1, 4)}), keep, zone(2, {atLeast(1, 6)})});
  fed_t other = f;
  f.unshare();  // reverses the private list
  dbm::FederationRecord* rec = f.record();
  for (FedNode** link = &rec->zones; *link != fed_t::endMarker;) {
    if ((*link)->zone(1, 0) == RAW_INFINITY) {
      dbm::removeFedNode(rec, link);
    } else {
      link = &(*link)->next;
    }
  }
  EXPECT_EQ(words(f), (std::vector<uintptr_t>{keep.word()}));
  EXPECT_EQ(other.size(), 3);
  EXPECT_TRUE(wellFormed(f));
}

TEST(FedRecord, HashIgnoresListOrder) {
  const dbmref_t z1 = zone(3, {upTo(1, 1)}), z2 = zone(3, {le(1, 2, 0)});
  EXPECT_EQ(fedOf(3, {z1, z2}).hashValue(7), fedOf(3, {z2, z1}).hashValue(7));
  EXPECT_NE(fedOf(3, {z1, z2}).hashValue(7), fedOf(3, {z1}).hashValue(7));
}

TEST(FedRecord, OperationsGivenTheirOwnFederationOrZone) {
  // A federation handed itself (or one of its own zones) as the operand
  // must come out well formed, with the zones the operation defines.
  struct AliasCase {
    const char* name;
    std::function<void(fed_t&)> apply;
    const char* expected;
  };
  const std::vector<AliasCase> cases = {
      {"moveZonesFrom itself", [](fed_t& f) { f.moveZonesFrom(f); }, "(x<=1) || (3<=x)"},
      {"moveZonesToFront itself", [](fed_t& f) { f.moveZonesToFront(f); }, "(x<=1) || (3<=x)"},
      {"moveZonesToBack itself", [](fed_t& f) { f.moveZonesToBack(f); }, "(x<=1) || (3<=x)"},
      {"unionMoving itself", [](fed_t& f) { f.unionMoving(f); }, "(x<=1) || (3<=x)"},
      {"addZoneIfNew of its first zone", [](fed_t& f) { f.addZoneIfNew(f.firstNode()->zone); }, "(x<=1) || (3<=x)"},
      {"addZoneIfNew of its last zone", [](fed_t& f) { f.addZoneIfNew(f.firstNode()->next->zone); },
       "(3<=x) || (x<=1)"},
      // The zone x >= 3 lies above x <= 1, so only x >= 3 is subtracted.
      {"pastOfDifference with itself", [](fed_t& f) { f.pastOfDifference(f); }, "(x<=1)"},
  };
  for (const AliasCase& c : cases) {
    fed_t f = fedOf(2, {zone(2, {upTo(1, 1)}), zone(2, {atLeast(1, 3)})});
    c.apply(f);
    EXPECT_TRUE(wellFormed(f)) << c.name;
    EXPECT_EQ(text(f), c.expected) << c.name;
  }
}

// --- union and zone-wise relations -----------------------------------------

TEST(FedUnion, EmptyReceiverTakesTheOtherRecord) {
  fed_t e(2);
  const fed_t o = fedOf(2, {zone(2, {upTo(1, 3)})});
  e.unionWith(o);
  EXPECT_EQ(e.record(), o.record());
  EXPECT_EQ(o.record()->refCount, 2);
}

TEST(FedUnion, EqualZoneIsReplacedAndMovesToFront) {
  const dbmref_t a = zone(2, {upTo(1, 1)});
  const dbmref_t b = zone(2, {atLeast(1, 5)});
  const dbmref_t bCopy = zone(2, {atLeast(1, 5)});
  ASSERT_NE(b.word(), bCopy.word());
  fed_t f = fedOf(2, {a, b});
  f.unionWith(fedOf(2, {bCopy}));
  EXPECT_EQ(words(f), (std::vector<uintptr_t>{bCopy.word(), a.word()}));
}

TEST(FedUnion, AddZoneIfNewStopsAtTheFirstContainingZone) {
  const dbmref_t big = zone(2, {upTo(1, 10)});
  const dbmref_t small = zone(2, {atLeast(1, 4), upTo(1, 5)});
  fed_t f = fedOf(2, {big, small});
  f.addZoneIfNew(zone(2, {atLeast(1, 3), upTo(1, 6)}));
  EXPECT_EQ(words(f), (std::vector<uintptr_t>{big.word(), small.word()}));

  fed_t g = fedOf(2, {small});
  g.addZoneIfNew(big);
  EXPECT_EQ(words(g), (std::vector<uintptr_t>{big.word()}));
}

TEST(FedUnion, ZoneWiseRelationIsIncomplete) {
  const fed_t halves = fedOf(2, {zone(2, {upTo(1, 5)}), zone(2, {atLeast(1, 5)})});
  const fed_t whole = fedOf(2, {zone(2, {})});
  EXPECT_EQ(halves.zoneWiseRelation(whole), dbm::RELATION_SUBSET);
  EXPECT_EQ(whole.zoneWiseRelation(halves), dbm::RELATION_SUPERSET);
  EXPECT_EQ(halves.exactRelation(whole), dbm::RELATION_EQUAL);
  EXPECT_EQ(fed_t(2).relationWithZone(dbmref_t(2)), dbm::RELATION_EQUAL);
  EXPECT_EQ(fed_t(2).zoneWiseRelation(fed_t(3)), dbm::RELATION_DIFFERENT);
}

// --- subtraction and exact inclusion ---------------------------------------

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
  EXPECT_EQ(text(a), "(x<3) || (5<x)");
}

TEST(FedSubtract, PiecesOfTwoClocks) {
  // 0<=x,y<=4 minus 1<=x<=3 && 1<=y<=3 gives four disjoint pieces.
  fed_t a = fedOf(3, {zone(3, {upTo(1, 4), upTo(2, 4)})});
  const dbmref_t hole = zone(3, {atLeast(1, 1), upTo(1, 3), atLeast(2, 1), upTo(2, 3)});
  a.subtractZone(hole);
  EXPECT_EQ(a.size(), 4);
  EXPECT_TRUE(wellFormed(a));
  EXPECT_FALSE(a.intersectsZone(hole));
  fed_t back = a;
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
  self.subtract(self);
  EXPECT_TRUE(self.isEmpty());
  EXPECT_EQ(self.getDimension(), 3u);
}

TEST(FedSubtract, ExactInclusion) {
  const fed_t five = fedOf(2, {zone(2, {upTo(1, 5)})});
  const fed_t cover = fedOf(2, {zone(2, {upTo(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 7)})});
  EXPECT_TRUE(five.isSubsetOf(cover));
  EXPECT_FALSE(cover.isSubsetOf(five));
  EXPECT_TRUE(fed_t(2).isSubsetOf(five));
  EXPECT_FALSE(five.isSubsetOf(fed_t(2)));
  EXPECT_TRUE(dbm::isSubsetOfFederation(zone(2, {upTo(1, 5)}), cover));
  EXPECT_FALSE(dbm::isSubsetOfFederation(zone(2, {upTo(1, 8)}), cover));
  const dbmref_t m = zone(2, {upTo(1, 1)});
  EXPECT_EQ(fed_t(2).relationWithRawExact(m.matrix(), 2), dbm::RELATION_SUBSET);
  EXPECT_TRUE(cover.isRawSubsetOf(zone(2, {upTo(1, 6)}).matrix(), 2));
  EXPECT_FALSE(cover.isRawSubsetOf(zone(2, {upTo(1, 8)}).matrix(), 2));
}

TEST(FedSubtract, RemoveRedundantZonesKeepsTheSet) {
  fed_t f = fedOf(2, {zone(2, {upTo(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 7)}), zone(2, {upTo(1, 6)})});
  const fed_t before = f;
  f.unshare();
  f.removeRedundantZones();
  EXPECT_EQ(f.size(), 2);
  EXPECT_EQ(f.exactRelation(before), dbm::RELATION_EQUAL);
}

// --- hulls, merging, intersection ------------------------------------------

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
  EXPECT_EQ(words(f), (std::vector<uintptr_t>{a.word()}));
}

TEST(FedMerge, ModesAcceptMoreWithTheRestOfTheFederation) {
  // The hull of A and the triangle B adds points that only C covers: mode 0
  // refuses that pair, modes 1 and 2 accept it.
  const dbmref_t a = zone(3, {upTo(1, 2), upTo(2, 2)});
  const dbmref_t b = zone(3, {atLeast(1, 2), upTo(1, 4), le(2, 1, -2)});
  const dbmref_t c = zone(3, {atLeast(1, 2), upTo(1, 4), upTo(2, 2), le(1, 2, 2)});
  const fed_t whole = fedOf(3, {zone(3, {upTo(1, 4), upTo(2, 2)})});
  for (int mode = 0; mode <= 2; ++mode) {
    fed_t f = fedOf(3, {a, b, c});
    fed_t::mergeByHull(f.record(), 3, 0, mode);
    EXPECT_TRUE(wellFormed(f)) << "mode " << mode;
    EXPECT_EQ(f.exactRelation(whole), dbm::RELATION_EQUAL) << "mode " << mode << ": " << text(f);
    if (mode > 0) {
      EXPECT_EQ(f.size(), 1) << "mode " << mode << ": " << text(f);
    }
  }
  fed_t pair = fedOf(3, {a, b});
  fed_t::mergeByHull(pair.record(), 3, 0, 0);
  EXPECT_EQ(pair.size(), 2);
}

TEST(FedMerge, HullGrowsTheSet) {
  fed_t f = fedOf(2, {zone(2, {upTo(1, 1)}), zone(2, {atLeast(1, 3)})});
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

// --- clocks and constraints ------------------------------------------------

TEST(FedClock, StrictnessAndRelaxation) {
  fed_t origin(3);
  origin.assignOrigin();
  origin.makeUpperBoundsStrict();
  EXPECT_TRUE(origin.isEmpty());
  EXPECT_EQ(origin.getDimension(), 3u);

  fed_t f = fedOf(2, {zone(2, {upTo(1, 5)}), zone(2, {below(1, 5), atLeast(1, 1)}), zone(2, {atLeast(1, 2)})});
  f.relaxUpperBounds();
  EXPECT_EQ(text(f), "(x<6) || (1<=x && x<6) || (2<=x)");
}

TEST(FedClock, NoOpsKeepTheRecordShared) {
  fed_t f = fedOf(4, {zone(4, {upTo(1, 5)})});
  fed_t g = f;
  g.copyClock(3, 3);
  g.assignClockSum(2, 2, 0);
  g.shiftClock(1, 0);
  EXPECT_EQ(g.record(), f.record());
  g.assignClockSum(2, 2, 5);
  EXPECT_EQ(text(g), "(5<=y && x<=5)");
  fed_t h = fedOf(4, {zone(4, {upTo(3, 2)})});
  h.assignClockSum(2, 3, 0);
  EXPECT_EQ(text(h), "(y<=2 && y==z)");
}

TEST(FedClock, DelayPastResetWithStoppedClocks) {
  fed_t f = fedOf(3, {zone(3, {atLeast(1, 1), upTo(1, 2), upTo(2, 0)})});
  fed_t delayed = f, plain = f;
  delayed.delayExcept(nullptr);
  plain.delay();
  EXPECT_EQ(delayed.exactRelation(plain), dbm::RELATION_EQUAL);
  uint32_t stopped[1] = {1u << 2};
  fed_t g = f;
  g.delayExcept(stopped);
  EXPECT_EQ(text(g), "(1<=x && y==0)");
  fed_t p = f;
  p.past();
  EXPECT_EQ(text(p), "(1<=x && x<=2 && y==0)");  // y cannot go below 0: nothing to add
  f.resetClock(1, 3);
  EXPECT_EQ(text(f), "(x==3 && x-y==3 && y==0)");
}

TEST(FedClock, ChangeOfClockSet) {
  fed_t f = fedOf(3, {zone(3, {upTo(1, 5), le(1, 2, 1)})});
  const uint32_t same[1] = {0x7};
  uint32_t table[32] = {99, 99, 99};
  f.changeClockSet(same, same, 1, table);
  EXPECT_EQ(table[0], 99u);
  EXPECT_EQ(f.getDimension(), 3u);
  const uint32_t grow[1] = {0xb};  // clocks 0, 1, 3
  f.changeClockSet(same, grow, 1, table);
  EXPECT_EQ(f.getDimension(), 3u);
  EXPECT_EQ(table[3], 2u);
  EXPECT_EQ(text(f), "(x<=5)");
  const uint32_t only0[1] = {0x1};
  f.changeClockSet(grow, only0, 1, table);
  EXPECT_EQ(f.getDimension(), 1u);
  EXPECT_EQ(f.size(), 1);
}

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

// --- extrapolation ---------------------------------------------------------

TEST(FedExtrapolate, SplitsAlongDifferenceConstraints) {
  // 0 <= x - y <= 5 with x, y <= 10; difference constraint x - y <= 2.
  fed_t f = fedOf(3, {zone(3, {le(2, 1, 0), le(1, 2, 5), upTo(1, 10), upTo(2, 10)})});
  const fed_t before = f;
  const Constraint diff[1] = {le(1, 2, 2)};
  const int32_t max[3] = {0, 3, 3};
  f.extrapolateMax(diff, diff + 1, max);
  EXPECT_TRUE(wellFormed(f));
  EXPECT_TRUE(before.isSubsetOf(f));
  // Both pieces lose their upper bounds; x - y <= 5 goes from the upper one;
  // the merge then joins them into y <= x.
  EXPECT_EQ(f.exactRelation(fedOf(3, {zone(3, {le(2, 1, 0)})})), dbm::RELATION_EQUAL) << text(f);
}

TEST(FedExtrapolate, WidenedZoneStaysOnItsSide) {
  // x - y == 5 lies above x - y <= 4; extrapolation alone would widen it to
  // x - y > 3, across the constraint.
  fed_t f = fedOf(3, {zone(3, {le(1, 2, 5), le(2, 1, -5)})});
  const Constraint diff[1] = {le(1, 2, 4)};
  const int32_t max[3] = {0, 3, 3};
  f.extrapolateMax(diff, diff + 1, max);
  EXPECT_EQ(f.exactRelation(fedOf(3, {zone(3, {lt(2, 1, -4)})})), dbm::RELATION_EQUAL) << text(f);
  fed_t plain = fedOf(3, {zone(3, {le(1, 2, 5), le(2, 1, -5)})});
  plain.extrapolateMax(diff, diff, max);
  EXPECT_EQ(plain.exactRelation(fedOf(3, {zone(3, {lt(2, 1, -3)})})), dbm::RELATION_EQUAL) << text(plain);
}

TEST(FedExtrapolate, ZonesOnOneSideAreNotSplit) {
  fed_t f = fedOf(3, {zone(3, {le(1, 2, 1), upTo(1, 10)})});
  const Constraint diff[1] = {le(1, 2, 2)};
  const int32_t max[3] = {0, 20, 20};
  f.extrapolateMax(diff, diff + 1, max);
  EXPECT_EQ(f.size(), 1);
  EXPECT_EQ(text(f), "(x<=10 && x-y<=1)");
}

// --- points and delays -----------------------------------------------------

struct DelayCase {
  const char* name;
  std::vector<dbmref_t> zones;
  double x;
  bool enters;
  double entryDistance;
  bool entryStrict;
  double exitDistance;
  bool exitStrict;
};

TEST(FedPoint, DelayRangeChainsAcrossZones) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<DelayCase> cases = {
      {"inside an unbounded zone", {zone(2, {atLeast(1, 0)})}, 0.0, true, 0, false, inf, true},
      {"second zone continues the first",
       {zone(2, {atLeast(1, 1), upTo(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"strict bound followed by the next zone",
       {zone(2, {atLeast(1, 1), below(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"strict bound, zones listed the other way",
       {zone(2, {atLeast(1, 3), upTo(1, 5)}), zone(2, {atLeast(1, 1), below(1, 3)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"non-strict bound followed by a zone opening at it",
       {zone(2, {atLeast(1, 1), upTo(1, 3)}), zone(2, {above(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"open interval", {zone(2, {above(1, 1), below(1, 2)})}, 0.0, true, 1, true, 2, true},
      {"gap ends the window",
       {zone(2, {atLeast(1, 1), below(1, 3)}), zone(2, {above(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       3,
       true},
      {"never enters", {zone(2, {upTo(1, 2)})}, 4.0, false, 0, false, 0, false},
  };
  for (const DelayCase& c : cases) {
    fed_t f(2);
    for (auto it = c.zones.rbegin(); it != c.zones.rend(); ++it) {
      FedNode* node = dbm::allocFedNode(nullptr);
      node->zone = *it;
      f.pushNode(node);
    }
    const double point[2] = {0, c.x};
    double entry = -1, exit = -1, entryDistance = -1, exitDistance = -1;
    bool entryStrict = false, exitStrict = false;
    const bool enters = f.delayRange(point, 2, &entry, &exit, &entryDistance, &entryStrict, &exitDistance, &exitStrict);
    ASSERT_EQ(enters, c.enters) << c.name;
    if (!enters) {
      EXPECT_EQ(exit, 0) << c.name;
      continue;
    }
    EXPECT_EQ(entryDistance, c.entryDistance) << c.name;
    EXPECT_EQ(entryStrict, c.entryStrict) << c.name;
    EXPECT_EQ(exitDistance, c.exitDistance) << c.name;
    EXPECT_EQ(exitStrict, c.exitStrict) << c.name;
    // The delays lie inside the window, nudged off strict ends.
    if (c.entryStrict) {
      EXPECT_GT(entry, c.entryDistance - c.x) << c.name;
    } else {
      EXPECT_EQ(entry, c.entryDistance - c.x) << c.name;
    }
    if (c.exitStrict && std::isfinite(c.exitDistance)) {
      EXPECT_LT(exit, c.exitDistance - c.x) << c.name;
      EXPECT_GT(exit, c.exitDistance - c.x - 1e-3) << c.name;
    } else {
      EXPECT_EQ(exit, c.exitDistance - c.x) << c.name;
    }
  }
}

TEST(FedPoint, PastDelayInsideContinuesIntoEarlierZones) {
  const double inSecond[2] = {0, 4};
  EXPECT_EQ(fedOf(2, {zone(2, {atLeast(1, 3), upTo(1, 5)})}).pastDelayInside(inSecond, 2), 1.0L);
  EXPECT_EQ(fedOf(2, {zone(2, {atLeast(1, 3), upTo(1, 5)}), zone(2, {atLeast(1, 1), upTo(1, 3)})})
                .pastDelayInside(inSecond, 2),
            3.0L);
  EXPECT_EQ(fedOf(2, {zone(2, {above(1, 3), upTo(1, 5)})}).pastDelayInside(inSecond, 2), 0.5L);
  const double outside[2] = {0, 9};
  EXPECT_EQ(fedOf(2, {zone(2, {upTo(1, 5)})}).pastDelayInside(outside, 2), 0.0L);
}

TEST(FedPoint, PointsAndValuations) {
  const fed_t f = fedOf(3, {zone(3, {above(1, 1), below(1, 2), upTo(2, 0)})});
  const double in[3] = {0, 1.5, 0};
  const double out[3] = {0, 2, 0};
  EXPECT_TRUE(f.containsPoint(in, 3));
  EXPECT_FALSE(f.containsPoint(out, 3));
  const int32_t ip[3] = {0, 1, 0};
  EXPECT_FALSE(f.containsIntPoint(ip, 3));
  double pick[3] = {0, 0, 0};
  f.pickValuation(pick);
  EXPECT_EQ(pick[1], 1.5);
  try {
    fed_t(3).pickValuation(pick);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "No clock valuation for empty federations");
  }
  double delay = -1, distance = -1;
  bool strict = true;
  const double zero[3] = {0, 0, 0};
  const fed_t g = fedOf(3, {zone(3, {atLeast(1, 2), atLeast(2, 2)}), zone(3, {atLeast(1, 1), atLeast(2, 1)})});
  EXPECT_TRUE(g.delayToEnter(zero, 3, &delay, &distance, &strict));
  EXPECT_EQ(delay, 1);
  EXPECT_FALSE(strict);
}

// --- timed predecessors and faces ------------------------------------------

TEST(FedPredt, WorkedExamples) {
  fed_t g = fedOf(2, {zone(2, {atLeast(1, 5), upTo(1, 5)})});
  g.predtZone(zone(2, {atLeast(1, 2), upTo(1, 3)}));
  EXPECT_EQ(text(g), "(3<x && x<=5)");

  // An empty bad zone leaves the past within the invariant.
  const dbmref_t inv = zone(2, {upTo(1, 4)});
  fed_t p = fedOf(2, {zone(2, {atLeast(1, 3), upTo(1, 6)})});
  p.predtZone(dbmref_t(2), inv.matrix());
  EXPECT_EQ(text(p), "(x<=4)");

  // Two bad zones: both must be avoided.
  fed_t two = fedOf(2, {zone(2, {atLeast(1, 8), upTo(1, 8)})});
  two.predt(fedOf(2, {zone(2, {atLeast(1, 2), upTo(1, 3)}), zone(2, {atLeast(1, 5), below(1, 6)})}));
  EXPECT_EQ(text(two), "(6<=x && x<=8)");

  const fed_t good = fedOf(2, {zone(2, {atLeast(1, 8), upTo(1, 8)})});
  const fed_t bad = fedOf(2, {zone(2, {atLeast(1, 2), upTo(1, 3)})});
  EXPECT_TRUE(fedOf(2, {zone(2, {atLeast(1, 6), upTo(1, 7)})}).isWithinPredt(good, bad));
  EXPECT_FALSE(fedOf(2, {zone(2, {atLeast(1, 1), upTo(1, 7)})}).isWithinPredt(good, bad));
  EXPECT_TRUE(fed_t(2).isWithinPredt(good, bad));

  fed_t self = fedOf(2, {zone(2, {upTo(1, 3)})});
  self.predt(self);
  EXPECT_TRUE(self.isEmpty());
}

TEST(FedPredt, PastOfDifference) {
  // Some zone lies above the subtrahend: nothing is subtracted.
  fed_t f = fedOf(2, {zone(2, {atLeast(1, 4), upTo(1, 9)})});
  f.pastOfDifferenceRaw(zone(2, {atLeast(1, 5), upTo(1, 6)}).matrix());
  EXPECT_EQ(text(f), "(x<=9)");
  fed_t g = fedOf(2, {zone(2, {atLeast(1, 4), upTo(1, 6)})});
  g.pastOfDifferenceRaw(zone(2, {atLeast(1, 5), upTo(1, 9)}).matrix());
  EXPECT_EQ(text(g), "(x<5)");
}

TEST(FedPredt, Faces) {
  EXPECT_EQ(text(fedOf(2, {zone(2, {upTo(1, 5)})}).upperFaces()), "(x==5)");
  EXPECT_TRUE(fedOf(2, {zone(2, {below(1, 5)})}).upperFaces().isEmpty());
  EXPECT_EQ(text(fedOf(2, {zone(2, {upTo(1, 5)}), zone(2, {atLeast(1, 3), upTo(1, 8)})}).upperFaces()), "(x==8)");
  EXPECT_EQ(text(fedOf(2, {zone(2, {atLeast(1, 2), upTo(1, 5)})}).lowerFaces()), "(x==2)");
  EXPECT_EQ(fed_t(3).upperFaces().getDimension(), 3u);
  // Time moving on from y == 1 in the second zone enters the first at once,
  // though that zone's own lower bound on y is strict.
  const fed_t steps = fedOf(3, {zone(3, {above(2, 1), upTo(2, 2), lt(1, 2, 2)}), zone(3, {below(1, 2), upTo(2, 1)})});
  EXPECT_EQ(text(steps.upperFaces()), "(y==2 && x<4)") << text(steps);
}

}  // namespace
