// Federation records and handles: sharing and list order, whole-content
// assignment, list-level operations, hash and text (fed.cpp, fedpool.cpp).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;
using dbm::FedNode;
using dbm::RAW_INFINITY;

// Exercises how federations share, reorder and edit their zone lists, along with their hash, text
// and node layout. Each test builds lists in a known order with fedOf, changes them through the
// handle or through the record's raw links, and then compares text or block words. Comparing words
// rather than bounds shows that zones were shared or relinked, not rebuilt. Copying a handle
// shares one record, so edits made directly on the links need unshare first, and that call
// reverses the list of the handle it is called on.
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
  // The count is now this handle plus one node in each list, since unshare duplicates nodes but
  // not matrices.
  EXPECT_EQ(z1.refCount(), 3);
  EXPECT_EQ(blockWords(a), (std::vector<uintptr_t>{z1.word(), z2.word(), z3.word()}));
  EXPECT_EQ(blockWords(b), (std::vector<uintptr_t>{z3.word(), z2.word(), z1.word()}));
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
  // Both totals are checked as multiples of a batch size, so they hold however many earlier tests
  // used the pools.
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
  // The zone assigned is empty, so the list must end up with no node at all, yet the dimension
  // stays 4.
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
  // Repeating the assignment on an unshared record must keep both the record and the matrix block.
  origin.assignOrigin();
  EXPECT_EQ(origin.record(), rec);
  EXPECT_EQ(origin.firstNode()->zone.word(), block);
  EXPECT_EQ(text(origin), "(x==y && y==0)");

  fed_t u(3);
  u.assignUnconstrained();
  EXPECT_EQ(text(u), "true");
}

// The shorter list leads whichever side receives it, and on equal lengths the receiver's zones
// come first. Within each list the order is kept.
TEST(FedRecord, MoveZonesPutsTheShorterListFirst) {
  const dbmref_t a1 = zone(2, {upTo(1, 1)}), a2 = zone(2, {upTo(1, 2)});
  const dbmref_t b1 = zone(2, {upTo(1, 3)}), b2 = zone(2, {upTo(1, 4)}), b3 = zone(2, {upTo(1, 5)});
  {
    fed_t two = fedOf(2, {a1, a2}), three = fedOf(2, {b1, b2, b3});
    three.moveZonesFrom(two);
    EXPECT_EQ(blockWords(three), (std::vector<uintptr_t>{a1.word(), a2.word(), b1.word(), b2.word(), b3.word()}));
    EXPECT_TRUE(two.isEmpty());
  }
  {
    fed_t two = fedOf(2, {a1, a2}), three = fedOf(2, {b1, b2, b3});
    // Here the receiver is the shorter list, so the result matches the opposite call above.
    two.moveZonesFrom(three);
    EXPECT_EQ(blockWords(two), (std::vector<uintptr_t>{a1.word(), a2.word(), b1.word(), b2.word(), b3.word()}));
  }
  {
    fed_t x = fedOf(2, {a1, a2}), y = fedOf(2, {b1, b2});
    x.moveZonesFrom(y);
    EXPECT_EQ(blockWords(x), (std::vector<uintptr_t>{a1.word(), a2.word(), b1.word(), b2.word()}));
    EXPECT_EQ(x.size(), 4);
  }
}

TEST(FedRecord, CallersRemoveZonesWhileWalking) {
  const dbmref_t keep = zone(2, {upTo(1, 2)});
  fed_t f = fedOf(2, {zone(2, {atLeast(1, 4)}), keep, zone(2, {atLeast(1, 6)})});
  fed_t other = f;
  f.unshare();  // reverses the private list
  // Taken after unshare, because the handle then has a different record from the one other still
  // uses.
  dbm::FederationRecord* rec = f.record();
  // The link is the address of the pointer to the current node, so removing the head needs no
  // special case. After a removal it already refers to the successor and must not advance. The
  // private list runs x>=6, x<=2, x>=4: the first goes, the second is stepped over, the third
  // goes.
  for (FedNode** link = &rec->zones; *link != fed_t::endMarker;) {
    // An infinite bound at (1, 0) means x has no upper limit, which holds for the two atLeast
    // zones but not for keep.
    if ((*link)->zone(1, 0) == RAW_INFINITY) {
      dbm::removeFedNode(rec, link);
    } else {
      link = &(*link)->next;
    }
  }
  EXPECT_EQ(blockWords(f), (std::vector<uintptr_t>{keep.word()}));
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
    // Text follows list order, so this pins the order as well as the set of zones.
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
    // Built afresh for each case because apply changes it. wellFormed also catches a self-move
    // that counts the zones twice, giving size 4 for two nodes.
    fed_t f = fedOf(2, {zone(2, {upTo(1, 1)}), zone(2, {atLeast(1, 3)})});
    c.apply(f);
    EXPECT_TRUE(wellFormed(f)) << c.name;
    EXPECT_EQ(text(f), c.expected) << c.name;
  }
}

}  // namespace
