// Federation extrapolation along difference constraints.
#include <gtest/gtest.h>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;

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

}  // namespace
