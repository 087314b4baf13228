// Federation clock and time operations: strictness, sharing kept by no-ops,
// stopped clocks and changes of the clock set.
#include <gtest/gtest.h>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;

// Runs clock operations on small federations and compares the outcome with an expected text, an
// exact relation or the record itself. Copies made by assignment share one record, which tells an
// operation that did nothing from one that rebuilt an equal set. In the first test, making x<=0
// strict beside x>=0 leaves no point, yet the dimension stays 3.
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
  // An offset other than 0 does change the set: y := y + 5 with y>=0 gives 5<=y.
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
  // Bit 2 stops y, so only x grows: its upper bound 2 goes while y==0 stays.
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
  // Clock 2 goes and clock 3 comes in, so the dimension stays 3 and the table sends clock 3 to
  // index 2.
  f.changeClockSet(same, grow, 1, table);
  EXPECT_EQ(f.getDimension(), 3u);
  EXPECT_EQ(table[3], 2u);
  EXPECT_EQ(text(f), "(x<=5)");
  const uint32_t only0[1] = {0x1};
  f.changeClockSet(grow, only0, 1, table);
  EXPECT_EQ(f.getDimension(), 1u);
  EXPECT_EQ(f.size(), 1);
}

}  // namespace
