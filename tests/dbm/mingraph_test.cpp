// The minimal constraint graph: small dimensions, equality classes and the
// trivial lower bounds.

#include <gtest/gtest.h>

#include <vector>

#include "dbm/encoding.h"
#include "dbm/rawdbm.h"

namespace dbm {
namespace {

std::vector<RawBound> unconstrained(uint32_t dim) {
  std::vector<RawBound> m(dim * dim);
  setUnconstrainedRaw(m.data(), dim);
  return m;
}

TEST(MinimalGraph, SmallDimensionsAndEqualityClasses) {
  std::vector<uint32_t> bits(1);
  auto two = unconstrained(2);
  EXPECT_EQ(1u, analyzeMinimalGraph(two.data(), 2, bits.data()));
  two[2] = rawNonStrict(4);
  EXPECT_EQ(2u, analyzeMinimalGraph(two.data(), 2, bits.data()));
  // x == y == z: one class, a cycle of three edges; the lower bound x >= 0 is trivial.
  auto m = unconstrained(4);
  ASSERT_TRUE(constrainEntryRaw(m.data(), 4, 1, 2, RAW_ZERO_WEAK));
  ASSERT_TRUE(constrainEntryRaw(m.data(), 4, 2, 1, RAW_ZERO_WEAK));
  ASSERT_TRUE(constrainEntryRaw(m.data(), 4, 2, 3, RAW_ZERO_WEAK));
  ASSERT_TRUE(constrainEntryRaw(m.data(), 4, 3, 2, RAW_ZERO_WEAK));
  const uint32_t count = analyzeMinimalGraph(m.data(), 4, bits.data());
  EXPECT_EQ(4u, count);  // (0,1), (1,2), (2,3), (3,1)
  EXPECT_EQ(3u, dropTrivialLowerBounds(m.data(), 4, bits.data(), count));
  std::vector<uint32_t> pairs(3);
  bitMatrixToPairs(bits.data(), 3, pairs.data(), 4);
  EXPECT_EQ((std::vector<uint32_t>{1 | 2 << 16, 2 | 3 << 16, 3 | 1 << 16}), pairs);
}

}  // namespace
}  // namespace dbm
