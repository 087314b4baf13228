// Federation union and zone-wise relations: which zones stay, and in which
// order.
#include <gtest/gtest.h>

#include <vector>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;

// Checks which zone blocks a federation holds after a union and how far a comparison zone by zone
// can be relied on. Equal zones in separate blocks make a replacement visible, so the tests
// compare block words in list order. An empty receiver copies nothing: it shares the record, which
// then counts two holders.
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
  EXPECT_EQ(blockWords(f), (std::vector<uintptr_t>{bCopy.word(), a.word()}));
}

TEST(FedUnion, AddZoneIfNewStopsAtTheFirstContainingZone) {
  const dbmref_t big = zone(2, {upTo(1, 10)});
  const dbmref_t small = zone(2, {atLeast(1, 4), upTo(1, 5)});
  fed_t f = fedOf(2, {big, small});
  // The new zone 3..6 lies in big and also contains small. The search ends at big, so small stays
  // although it is redundant.
  f.addZoneIfNew(zone(2, {atLeast(1, 3), upTo(1, 6)}));
  EXPECT_EQ(blockWords(f), (std::vector<uintptr_t>{big.word(), small.word()}));

  fed_t g = fedOf(2, {small});
  g.addZoneIfNew(big);
  EXPECT_EQ(blockWords(g), (std::vector<uintptr_t>{big.word()}));
}

TEST(FedUnion, ZoneWiseRelationIsIncomplete) {
  const fed_t halves = fedOf(2, {zone(2, {upTo(1, 5)}), zone(2, {atLeast(1, 5)})});
  const fed_t whole = fedOf(2, {zone(2, {})});
  // Each half lies in the whole, but the whole lies in no single half, so equality goes unseen
  // until the exact relation is asked for.
  EXPECT_EQ(halves.zoneWiseRelation(whole), dbm::RELATION_SUBSET);
  EXPECT_EQ(whole.zoneWiseRelation(halves), dbm::RELATION_SUPERSET);
  EXPECT_EQ(halves.exactRelation(whole), dbm::RELATION_EQUAL);
  EXPECT_EQ(fed_t(2).relationWithZone(dbmref_t(2)), dbm::RELATION_EQUAL);
  EXPECT_EQ(fed_t(2).zoneWiseRelation(fed_t(3)), dbm::RELATION_DIFFERENT);
}

}  // namespace
