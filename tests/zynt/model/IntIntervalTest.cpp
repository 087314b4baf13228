/*
 * Checks closed integer intervals, where crossed bounds mean empty and sizes can exceed 32 bits.
 */
#include "zynt/model/IntInterval.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace ZYNT;

namespace {

TEST(IntInterval, EmptyIntervalIsNeutralAndAbsorbing) {
  IntInterval none;
  EXPECT_TRUE(none.isVoid());
  EXPECT_EQ(none.cardinality(), 0);
  EXPECT_FALSE(none.includes(0));
  EXPECT_EQ(none.hull(IntInterval(3, 7)), IntInterval(3, 7));
  EXPECT_TRUE(none.overlap(IntInterval(3, 7)).isVoid());
}

TEST(IntInterval, Cases) {
  EXPECT_TRUE(IntInterval(5, 3).isVoid());
  EXPECT_EQ(IntInterval(5, 3).cardinality(), 0);
  EXPECT_EQ(IntInterval(3).cardinality(), 1);
  // The larger low, 6, and smaller high, 4, stay crossed in the result.
  EXPECT_EQ(IntInterval(0, 4).overlap(IntInterval(6, 9)), IntInterval(6, 4));
  // Both are void, yet equality still tells their bounds apart.
  EXPECT_NE(IntInterval(5, 3), IntInterval(6, 4));
  // Upper bounds play no part: 1 <= 1 holds although 9 > 2.
  EXPECT_TRUE(IntInterval(1, 9).lowerAtMost(IntInterval(1, 2)));
  EXPECT_FALSE(IntInterval(2, 9).lowerAtMost(IntInterval(1, 20)));
  // The whole 32-bit range counts 2^32 values.
  EXPECT_EQ(IntInterval(INT32_MIN, INT32_MAX).cardinality(), int64_t(1) << 32);
  // Both ends count: INT32_MAX - (-10) + 1.
  EXPECT_EQ(IntInterval(-10, INT32_MAX).cardinality(), int64_t(INT32_MAX) + 11);
}

}  // namespace
