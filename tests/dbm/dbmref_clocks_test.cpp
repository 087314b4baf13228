// Clock operations, points and valuations of zone handles: sharing kept where
// nothing changes, simple chosen points, delays of a point, and changes of the
// clock set.

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>

#include "dbm/dbmref.h"
#include "dbm/detail/memory.h"
#include "tests/support/ZoneBuilders.h"

namespace dbm {
namespace {

// Checks zone handles on small zones built from constraint lists. A constraint {i, j, bound}
// limits clock i minus clock j, and index 0 is the reference clock, so lower bounds are written
// negated: {0, 1, -2} means that clock 1 is at least 2. Tests of sharing compare words or blocks
// rather than bounds.
dbmref_t zoneOf(uint32_t dim, std::initializer_list<Constraint> constraints) {
  return zonebuild::zone(dim, constraints);
}

TEST(ZoneHandle, ExchangeOfEqualClocksKeepsTheBlockShared) {
  dbmref_t a(3);
  // At the origin both clocks are 0, so swapping them changes nothing and b has no need of a block
  // of its own.
  a.assignOrigin();
  dbmref_t b = a;
  b.exchangeClocks(1, 2);
  EXPECT_EQ(a.word(), b.word());
}

TEST(ZoneHandle, PickValuationChoosesSimplePoints) {
  // The intervals are (1, 2), [1, 3] and (1, 3]. The wanted point is the lower bound where it is
  // included, the next integer where that fits, and otherwise the middle, 1.5.
  struct Case {
    RawBound lower, upper;
    double want;
  } cases[] = {
      {rawStrict(-1), rawStrict(2), 1.5}, {rawNonStrict(-1), rawNonStrict(3), 1}, {rawStrict(-1), rawNonStrict(3), 2}};
  for (const Case& c : cases) {
    const dbmref_t z = zoneOf(2, {{0, 1, c.lower}, {1, 0, c.upper}});
    double point[2] = {0, 0};
    z.pickValuation(point, nullptr);
    EXPECT_EQ(c.want, point[1]) << "bounds " << c.lower << " " << c.upper;
  }
  double point[2];
  // A new handle is an empty zone, which has no point to pick.
  EXPECT_THROW(dbmref_t(2).pickValuation(point, nullptr), std::out_of_range);
}

TEST(ZoneHandle, PointDelays) {
  const dbmref_t z = zoneOf(2, {{0, 1, rawNonStrict(-2)}, {1, 0, rawNonStrict(5)}});
  const double inside[] = {0, 3}, below[] = {0, 0.5};
  // Starting values that differ from the expected results, so an output left unwritten fails the
  // test.
  double delay = -1, distance = -1;
  bool strict = true;
  EXPECT_TRUE(z.delayToEnter(inside, 2, &delay, &distance, &strict, nullptr));
  EXPECT_EQ(0, delay);
  EXPECT_FALSE(strict);
  EXPECT_TRUE(z.delayToEnter(below, 2, &delay, &distance, &strict, nullptr));
  // From 0.5 up to the lower bound 2.
  EXPECT_DOUBLE_EQ(1.5, delay);
  double past = 0;
  EXPECT_TRUE(z.pastToLeave(inside, 2, &past, 100));
  // Going back from 3 reaches the lower bound 2 after 1, well under the limit of 100.
  EXPECT_DOUBLE_EQ(1, past);
  RawBound one = RAW_ZERO_WEAK;
  dbmref_t d1(1);
  d1.assignRaw(&one, 1);
  const double p0[] = {0};
  EXPECT_TRUE(d1.pastToLeave(p0, 1, &past, 7));
  // With only the reference clock no lower bound is met, so the limit passed in comes back.
  EXPECT_EQ(7, past);
  EXPECT_TRUE(z.delayWithinUpperBounds(inside, 2, &delay, nullptr, nullptr, nullptr));
  // From 3 up to the upper bound 5.
  EXPECT_DOUBLE_EQ(2, delay);
}

TEST(ZoneHandle, ChangeOfClockSet) {
  // Bit k stands for clock k: clocks 0, 1, 2 become 0, 2, 3. Clock 2 thus moves from row 2 to row
  // 1 with its bound 4, and clock 3 enters unbounded at row 2.
  const uint32_t oldBits = 0b111, newBits = 0b1101;
  uint32_t index[32] = {};
  dbmref_t empty(3);
  empty.changeClockSet(&oldBits, &newBits, 1, index);
  EXPECT_EQ(dbmref_t::emptyWord(3), empty.word());
  EXPECT_EQ(2u, index[3]);
  dbmref_t zone = zoneOf(3, {{2, 0, rawNonStrict(4)}});
  zone.changeClockSet(&oldBits, &newBits, 1, index);
  EXPECT_EQ(3u, zone.dim());
  EXPECT_EQ(rawNonStrict(4), zone(1, 0));
  EXPECT_EQ(RAW_INFINITY, zone(2, 0));
  const uint32_t onlyReference = 0b1;
  zone.changeClockSet(&newBits, &onlyReference, 1, index);
  EXPECT_EQ(dimensionOneZone(), zone.block());
  // Entry k names the old row of new row k, and -1 marks a new clock. Old row 1 becomes row 2 and
  // takes its bound 6 along.
  const int32_t oldOfNew[] = {0, -1, 1};
  dbmref_t remapped = zoneOf(3, {{1, 0, rawNonStrict(6)}});
  remapped.remapClocks(oldOfNew, 3);
  EXPECT_EQ(RAW_INFINITY, remapped(1, 0));
  EXPECT_EQ(rawNonStrict(6), remapped(2, 0));
}

}  // namespace
}  // namespace dbm
