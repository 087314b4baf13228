// Zone handles: copy-on-write seen in block counts, the zone table, the
// dimension-one zone, intersection and the edge cases of assignment.

#include <gtest/gtest.h>

#include <initializer_list>

#include "dbm/dbmref.h"
#include "dbm/detail/memory.h"
#include "dbm/rawdbm.h"
#include "tests/support/ZoneBuilders.h"

namespace dbm {
namespace {

// Watches which block a handle holds as well as the bounds it shows: equal word() values mean that
// two handles share a block, and refCount() tells how many hold it. A typical test builds a zone
// with zoneOf, copies the handle, applies an operation to one copy and checks both, so a needless
// copy shows as well as a missing one. The counts follow from which handles are still alive, so
// the order of copies and reassignments matters. The zone table and the dimension-one zone outlive
// a test, so their counts are compared with a value read beforehand.
dbmref_t zoneOf(uint32_t dim, std::initializer_list<Constraint> constraints) {
  return zonebuild::zone(dim, constraints);
}

TEST(ZoneHandle, CopiesShareTheBlockUntilAnEntryChanges) {
  dbmref_t a = zoneOf(3, {{1, 0, rawNonStrict(5)}});
  ASSERT_EQ(1, a.refCount());
  dbmref_t b = a;
  EXPECT_EQ(a.word(), b.word());
  EXPECT_EQ(2, a.refCount());
  // Constraints, delays and resets that change nothing keep the block shared.
  EXPECT_TRUE(b.constrainEntry(1, 0, rawNonStrict(7)));
  b.resetClock(2, 0);  // y is not yet 0: this one changes
  EXPECT_NE(a.word(), b.word());
  EXPECT_EQ(1, a.refCount());
  EXPECT_EQ(1, b.refCount());
  dbmref_t c = a;
  c.past();
  EXPECT_EQ(a.word(), c.word());  // the unconstrained lower bounds stay as they are
  // b has x <= 5 and y == 0. The delay lifts both upper bounds, so d has to leave b's block; the
  // second delay below finds nothing left to lift.
  dbmref_t d = b;
  d.delay();
  EXPECT_NE(b.word(), d.word());
  dbmref_t e = d;
  e.delay();
  EXPECT_EQ(d.word(), e.word());
  EXPECT_EQ(2, d.refCount());
}

TEST(ZoneHandle, SoleHolderChangesInPlace) {
  dbmref_t a = zoneOf(3, {});
  // Taken before the change, since with one holder the tighter bound must land in this very block.
  const uintptr_t word = a.word();
  EXPECT_TRUE(a.constrainEntry(1, 0, rawNonStrict(4)));
  EXPECT_EQ(word, a.word());
  EXPECT_EQ(rawNonStrict(4), a(1, 0));
}

TEST(ZoneHandle, EmptyResultBecomesTheEmptyWordOfItsDimension) {
  dbmref_t a = zoneOf(3, {{1, 0, rawNonStrict(2)}});
  dbmref_t shared = a;
  // The bound says 0 - x <= -3, so x >= 3, which contradicts x <= 2. The emptied handle gives up
  // its share, and the count of a drops back to 1.
  EXPECT_FALSE(shared.constrainEntry(0, 1, rawNonStrict(-3)));
  EXPECT_TRUE(shared.isEmpty());
  EXPECT_EQ(dbmref_t::emptyWord(3), shared.word());
  EXPECT_EQ(3u, shared.dim());
  EXPECT_EQ(1, a.refCount());
  EXPECT_FALSE(a.constrainEntry(0, 1, rawNonStrict(-3)));
  EXPECT_TRUE(a.isEmpty());
}

TEST(ZoneHandle, RelationsOfEmptyWords) {
  const dbmref_t empty3(3), empty4(4);
  const dbmref_t zone = zoneOf(3, {});
  EXPECT_EQ(RELATION_EQUAL, empty3.relation(empty3));
  // Two empty handles built separately are equal because the empty word depends on the dimension
  // alone; that is also why empty3 and empty4 are different.
  EXPECT_EQ(RELATION_EQUAL, empty3.relation(dbmref_t(3)));
  EXPECT_EQ(RELATION_SUBSET, empty3.relation(zone));
  EXPECT_EQ(RELATION_SUPERSET, zone.relation(empty3));
  EXPECT_EQ(RELATION_DIFFERENT, empty3.relation(empty4));
  EXPECT_TRUE(empty3.isSubsetOf(zone));
  EXPECT_FALSE(zone.isSubsetOf(empty3));
  EXPECT_FALSE(empty3.equals(zone));
}

TEST(ZoneHandle, OriginOfDimensionOneIsTheSharedZone) {
  DBMBlock* one = dimensionOneZone();
  const int32_t before = one->refCount;
  dbmref_t z(1);
  z.assignOrigin();
  EXPECT_EQ(one, z.block());
  EXPECT_EQ(before + 1, one->refCount);
  // Assigning an empty handle releases the hold that z took, so the shared block returns to its
  // earlier count.
  z = dbmref_t(1);
  EXPECT_EQ(before, one->refCount);
}

TEST(ZoneHandle, IntersectionWithAContainedZoneSharesItsBlock) {
  const dbmref_t big = zoneOf(3, {{1, 0, rawNonStrict(5)}});
  const dbmref_t small = zoneOf(3, {{1, 0, rawNonStrict(2)}, {2, 0, rawNonStrict(1)}});
  dbmref_t h = big;
  // x <= 2 && y <= 1 lies inside x <= 5, so the result is small itself: h moves over to its block
  // and lets go of the one of big.
  h.intersectWith(small);
  EXPECT_EQ(small.word(), h.word());
  EXPECT_EQ(1, big.refCount());
  dbmref_t s = small;
  s.intersectWith(big);
  EXPECT_EQ(small.word(), s.word());
  // Disjoint zones leave the empty word without copying.
  dbmref_t far = zoneOf(3, {{0, 1, rawStrict(-6)}});
  // far says x > 6 and big says x <= 5, so nothing is common.
  dbmref_t g = big;
  g.intersectWith(far);
  EXPECT_TRUE(g.isEmpty());
  EXPECT_EQ(1, big.refCount());
}

TEST(ZoneHandle, ZoneTableSharesEqualZones) {
  dbmref_t a = zoneOf(4, {{1, 2, rawStrict(3)}});
  dbmref_t b = zoneOf(4, {{1, 2, rawStrict(3)}});
  ASSERT_NE(a.word(), b.word());
  const uint32_t count = zoneTable().count;
  a.shareInZoneTable();
  EXPECT_TRUE(a.block()->isLinked());
  EXPECT_EQ(count + 1, zoneTable().count);
  a.shareInZoneTable();  // already linked: nothing happens
  EXPECT_EQ(count + 1, zoneTable().count);
  // b finds an equal zone already linked and switches to its block. The count of 2 below is a and
  // b; the table's own link is not counted as a holder.
  b.shareInZoneTable();
  EXPECT_EQ(a.word(), b.word());
  EXPECT_EQ(2, a.refCount());
  EXPECT_EQ(count + 1, zoneTable().count);
  // Changing a linked zone takes it out of the table first.
  dbmref_t c = a;
  // Dropping a and b makes c the sole holder, so its change happens in place. With another holder
  // c would move to a copy and the linked block would stay in the table.
  a = dbmref_t(4);
  b = dbmref_t(4);
  EXPECT_TRUE(c.block()->isLinked());
  EXPECT_TRUE(c.constrainEntry(3, 0, rawNonStrict(1)));
  EXPECT_FALSE(c.block()->isLinked());
  EXPECT_EQ(count, zoneTable().count);
  // Releasing the last holder of a linked block unlinks it.
  dbmref_t d = zoneOf(4, {{3, 0, rawNonStrict(9)}});
  d.shareInZoneTable();
  EXPECT_EQ(count + 1, zoneTable().count);
  d = dbmref_t(4);
  EXPECT_EQ(count, zoneTable().count);
}

TEST(ZoneHandle, WritableMatrixOfAnotherDimensionTakesAFreshBlock) {
  dbmref_t a = zoneOf(3, {});
  dbmref_t b = a;
  RawBound* m = b.writableMatrix(5);
  EXPECT_EQ(5u, b.dim());
  EXPECT_EQ(1, b.refCount());
  EXPECT_EQ(1, a.refCount());
  // The caller fills the matrix before c copies it, since the check on w below relies on these
  // contents being carried over.
  setUnconstrainedRaw(m, 5);
  dbmref_t c = b;
  RawBound* w = c.writableMatrix(5);
  EXPECT_NE(b.matrix(), w);  // shared: copied
  EXPECT_TRUE(isUnconstrainedRaw(w, 5));
  dbmref_t empty(2);
  empty.writableMatrix(2)[0] = RAW_ZERO_WEAK;
  EXPECT_FALSE(empty.isEmpty());
}

TEST(ZoneHandle, LowerBoundZone) {
  const int32_t lower[] = {0, 3, NO_BOUND};
  const dbmref_t z = dbmref_t::makeLowerBoundZone(lower, 3);
  // The bound 3 is taken as strict, x > 3, while NO_BOUND leaves the plain y >= 0.
  EXPECT_EQ(rawStrict(-3), z(0, 1));
  EXPECT_EQ(RAW_ZERO_WEAK, z(0, 2));
  EXPECT_EQ(RAW_INFINITY, z(1, 0));
  EXPECT_EQ(RAW_ZERO_WEAK, z(2, 2));
}

// Operations that change no entry leave a shared block shared.
TEST(ZoneHandle, LazyOperationsKeepSharedBlocksThatDoNotChange) {
  // x == 2, y >= 1 unbounded above, z free.
  const dbmref_t zone = zoneOf(4, {{1, 0, rawNonStrict(2)}, {0, 1, rawNonStrict(-2)}, {0, 2, rawNonStrict(-1)}});
  const Constraint looser[] = {{1, 0, rawNonStrict(3)}, {2, 1, RAW_INFINITY}};
  struct Case {
    const char* name;
    void (*apply)(dbmref_t&, const Constraint*);
  } cases[] = {
      {"constrainMany", [](dbmref_t& z, const Constraint* cs) { EXPECT_TRUE(z.constrainMany(cs, 2)); }},
      {"restrictClockToValue", [](dbmref_t& z, const Constraint*) { EXPECT_TRUE(z.restrictClockToValue(1, 2)); }},
      {"resetClock", [](dbmref_t& z, const Constraint*) { z.resetClock(1, 2); }},
      {"unconstrainClock", [](dbmref_t& z, const Constraint*) { z.unconstrainClock(3); }},
      {"removeUpperBounds", [](dbmref_t& z, const Constraint*) { z.removeUpperBounds(3); }},
      {"removeLowerBounds", [](dbmref_t& z, const Constraint*) { z.removeLowerBounds(3); }},
      {"weakenAll", [](dbmref_t& z, const Constraint*) { z.weakenAll(); }},
      {"weakenColumn", [](dbmref_t& z, const Constraint*) { z.weakenColumn(2); }},
      {"hullWithRaw", [](dbmref_t& z, const Constraint*) { z.hullWithRaw(z.matrix()); }},
      {"assignClock", [](dbmref_t& z, const Constraint*) { z.assignClock(2, 2, 0); }},
  };
  // Each case repeats what the zone already satisfies: clock 1 is 2 already, clock 3 is free,
  // clock 2 has no upper bound, the hull is with the zone itself, and assignClock(2, 2, 0) sets y
  // to y + 0.
  for (const Case& c : cases) {
    dbmref_t copy = zone;
    c.apply(copy, looser);
    EXPECT_EQ(zone.word(), copy.word()) << c.name;
    EXPECT_EQ(2, zone.refCount()) << c.name;
  }
  // The same operations with an effect copy the block and leave the original.
  dbmref_t fixed = zone;
  EXPECT_FALSE(fixed.restrictClockToValue(1, 3));  // found empty before any copy
  EXPECT_TRUE(fixed.isEmpty());
  dbmref_t changed = zone;
  // y <= 5 and z - y < 0 together give z < 5, so the strict bound in entry (3, 0) is derived by
  // closure and not passed in.
  const Constraint tighter[] = {{2, 0, rawNonStrict(5)}, {3, 2, rawStrict(0)}};
  EXPECT_TRUE(changed.constrainMany(tighter, 2));
  EXPECT_NE(zone.word(), changed.word());
  EXPECT_EQ(rawStrict(5), changed(3, 0));
  EXPECT_EQ(RAW_INFINITY, zone(3, 0));
}

}  // namespace
}  // namespace dbm
