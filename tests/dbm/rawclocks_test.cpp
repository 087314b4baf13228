// Raw clock operations, extrapolations and point tests on hand-computed cases.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"

namespace dbm {
namespace {

// Runs the raw clock operations on small matrices and compares the results with values worked out
// by hand; one test draws random zones and checks properties instead. Entry i * dim + j bounds x_i
// - x_j, so row 0 holds negated lower bounds and column 0 holds upper bounds. The operations
// overwrite the matrix they are given, which is why a test that changes SAMPLE copies it first.
constexpr RawBound INF = RAW_INFINITY;

std::vector<RawBound> unconstrained(uint32_t dim) {
  std::vector<RawBound> m(dim * dim);
  setUnconstrainedRaw(m.data(), dim);
  return m;
}

// 3 <= x <= 4, 1 <= y <= 2, 1 <= x - y <= 3.
const std::vector<RawBound> SAMPLE = {1, -5, -1, 9, 1, 7, 5, -1, 1};

// Constants of the sample: M for the max forms, L and U for the LU forms.
const int32_t M[] = {0, 2, 5}, L[] = {0, 2, 5}, U[] = {0, 5, 5};

// With M(x) = 2 the bound x <= 4 lies above the constant and becomes infinite, and x >= 3 loosens
// to x > 2, raw -4. In the LU case U(x) = 5 keeps x >= 3. The local max form also loosens entry
// (2,1) from -1 to 0, the sum of y <= 2 and x > 2, which is the loosest value a closed matrix
// allows there.
TEST(Extrapolation, ExpectedMatrices) {
  struct Case {
    const char* name;
    void (*apply)(RawBound*);
    std::vector<RawBound> want;
  } cases[] = {
      {"max", [](RawBound* z) { extrapolateMaxRaw(z, 3, M); }, {1, -4, -1, INF, 1, INF, 5, -1, 1}},
      {"lu", [](RawBound* z) { extrapolateLURaw(z, 3, L, U); }, {1, -5, -1, INF, 1, INF, 5, -1, 1}},
      {"local max", [](RawBound* z) { extrapolateLocalMaxRaw(z, 3, M); }, {1, -4, -1, INF, 1, INF, 5, 0, 1}},
      {"local lu", [](RawBound* z) { extrapolateLocalLURaw(z, 3, L, U); }, {1, -5, -1, INF, 1, INF, 5, -1, 1}},
  };
  for (const Case& c : cases) {
    auto z = SAMPLE;
    c.apply(z.data());
    EXPECT_EQ(c.want, z) << c.name;
    EXPECT_TRUE(isClosedRaw(z.data(), 3)) << c.name;
  }
}

// Every extrapolation only adds points and leaves a closed zone; the lower/upper
// form, with L and U at most M, is at least as coarse as the max form.
TEST(Extrapolation, WidensRandomZonesToClosedSupersets) {
  std::mt19937 rng(17);
  for (int round = 0; round < 2000; ++round) {
    const uint32_t dim = 2 + rng() % 6;
    auto zone = unconstrained(dim);
    for (int k = 0; k < 6; ++k) {
      const uint32_t i = rng() % dim, j = rng() % dim;
      if (i == j)
        continue;
      const RawBound b = rawBound(static_cast<int>(rng() % 16) - 6, rng() % 2);
      // Only a real tightening that leaves points in the zone is applied, so the assertion can
      // demand success. In a closed matrix the opposite entry alone decides this: b and entry
      // (j,i) must not sum to less than <=0.
      if (b < zone[i * dim + j] && !rawIncompatible(b, zone[j * dim + i])) {
        ASSERT_TRUE(constrainEntryRaw(zone.data(), dim, i, j, b));
      }
    }
    std::vector<int32_t> max(dim), lower(dim), upper(dim);
    for (uint32_t c = 1; c < dim; ++c) {
      max[c] = rng() % 5 == 0 ? NO_BOUND : static_cast<int32_t>(rng() % 8);
      // NO_BOUND is negative, so it is passed on before the modulus is taken. Other draws lie in
      // 0..max[c], which keeps L and U at most M, as the last comparison of the round needs.
      lower[c] = max[c] == NO_BOUND || rng() % 2 ? max[c] : static_cast<int32_t>(rng() % (max[c] + 1));
      upper[c] = max[c] == NO_BOUND || rng() % 2 ? max[c] : static_cast<int32_t>(rng() % (max[c] + 1));
    }
    auto byMax = zone, byLU = zone, byLocalMax = zone, byLocalLU = zone;
    extrapolateMaxRaw(byMax.data(), dim, max.data());
    extrapolateLURaw(byLU.data(), dim, lower.data(), upper.data());
    extrapolateLocalMaxRaw(byLocalMax.data(), dim, max.data());
    extrapolateLocalLURaw(byLocalLU.data(), dim, lower.data(), upper.data());
    for (const auto* result : {&byMax, &byLU, &byLocalMax, &byLocalLU}) {
      ASSERT_TRUE(isClosedRaw(result->data(), dim)) << "round " << round;
      ASSERT_TRUE(isSubsetRaw(zone.data(), result->data(), dim)) << "round " << round;
    }
    ASSERT_TRUE(isSubsetRaw(byMax.data(), byLU.data(), dim)) << "round " << round;
  }
}

TEST(Extrapolation, InactiveClocksBecomeFree) {
  auto z = SAMPLE;
  const int32_t none[] = {0, NO_BOUND, NO_BOUND};
  extrapolateMaxRaw(z.data(), 3, none);
  EXPECT_EQ(unconstrained(3), z);
}

TEST(RawClocks, DelayAndStoppedClocks) {
  RawBound one = RAW_ZERO_WEAK;
  delayRaw(&one, 1);
  EXPECT_EQ(RAW_ZERO_WEAK, one);
  auto z = SAMPLE;
  const uint32_t allStopped = 0b110;
  delayRawExcept(z.data(), 3, &allStopped);
  EXPECT_EQ(SAMPLE, z);
  // Bit c stands for clock c, so only x runs here: x <= 4 and x - y <= 3 disappear, while y - x <=
  // -1 stays because x can only grow.
  const uint32_t yStopped = 0b100;
  delayRawExcept(z.data(), 3, &yStopped);
  EXPECT_EQ((std::vector<RawBound>{1, -5, -1, INF, 1, INF, 5, -1, 1}), z);
}

TEST(RawClocks, ResetCopyShiftAndSums) {
  auto z = unconstrained(3);
  resetClockRaw(z.data(), 3, 1, 0);
  EXPECT_EQ(RAW_ZERO_WEAK, z[3]);
  EXPECT_EQ(RAW_ZERO_WEAK, z[1]);
  EXPECT_EQ(z[2], z[5]);  // (1,2) equals (0,2)
  auto s = SAMPLE;
  assignClockSumRaw(s.data(), 3, 2, 2, 0);
  EXPECT_EQ(SAMPLE, s);
  assignClockSumRaw(s.data(), 3, 2, 1, 1);  // y := x + 1: 4 <= y <= 5, y - x == 1
  EXPECT_EQ((std::vector<RawBound>{1, -5, -7, 9, 1, -1, 11, 3, 1}), s);
  EXPECT_TRUE(isClosedRaw(s.data(), 3));
  s = SAMPLE;
  // One unit of value is 2 in the raw encoding: x >= 3 becomes x >= 2 (-5 to -3), x <= 4 becomes x
  // <= 3 (9 to 7), and both differences with y move along.
  shiftClockRaw(s.data(), 3, 1, -1);  // x := x - 1
  EXPECT_EQ((std::vector<RawBound>{1, -3, -1, 7, 1, 5, 5, 1, 1}), s);
}

TEST(RawClocks, LowerBoundPairsAndWeakening) {
  EXPECT_EQ(0u, firstLowerBoundPairRaw(unconstrained(4).data(), 4));
  // The pair has the row in the low 16 bits and the column in the high ones, here (0,1) for x >=
  // 3. The value 0 would name a diagonal entry, so it can stand for "no lower bound".
  EXPECT_EQ(0u | 1u << 16, firstLowerBoundPairRaw(SAMPLE.data(), 3));
  auto z = SAMPLE;
  removeAllLowerBoundsRaw(z.data(), 3);
  EXPECT_EQ(0u, firstLowerBoundPairRaw(z.data(), 3));
  auto strict = unconstrained(2);
  strict[1] = rawStrict(-1);
  strict[2] = rawStrict(3);
  weakenAllRaw(strict.data(), 2);
  EXPECT_EQ((std::vector<RawBound>{1, -1, 7, 1}), strict);
  auto lower = unconstrained(3);
  ASSERT_TRUE(makeLowerBoundsStrictRaw(lower.data(), 3));
  EXPECT_EQ(RAW_ZERO_STRICT, lower[1]);
  EXPECT_EQ(RAW_ZERO_STRICT, lower[2]);
  auto fixed = unconstrained(2);
  ASSERT_TRUE(restrictClockToValueRaw(fixed.data(), 2, 1, 0));
  // The clock is fixed at 0, so a strict upper bound would demand x < 0 and nothing is left.
  EXPECT_FALSE(makeUpperBoundsStrictRaw(fixed.data(), 2));
}

TEST(RawClocks, ChangeOfClockSet) {
  // Clocks {0,1,2} to {0,2,3}: bounds between 0 and 2 stay, clock 3 is new.
  const uint32_t oldBits = 0b0111, newBits = 0b1101;
  std::vector<RawBound> dst(9);
  uint32_t newIndex[32] = {};
  EXPECT_EQ(3u, changeClockSetRaw(SAMPLE.data(), dst.data(), 3, &oldBits, &newBits, 1, newIndex));
  EXPECT_EQ(1u, newIndex[2]);
  EXPECT_EQ(2u, newIndex[3]);
  // Entry (1,2) is y minus the new clock: y <= 2 and the new clock's lower bound 0 add up to <=2,
  // raw 5.
  EXPECT_EQ((std::vector<RawBound>{1, -1, 1, 5, 1, 5, INF, INF, 1}), dst);
}

TEST(RawClocks, PointTests) {
  auto z = unconstrained(2);
  z[2] = rawNonStrict(3);
  // The double just above 3 differs from 3 and still meets x <= 3, so non-strict bounds tolerate a
  // tiny rounding error; a strict bound rejects exactly 3.
  const double justAbove[] = {0, 3.000000000000001}, three[] = {0, 3};
  EXPECT_TRUE(containsPointRaw(justAbove, z.data(), 2));
  z[2] = rawStrict(3);
  EXPECT_FALSE(containsPointRaw(three, z.data(), 2));
  const int32_t ip[] = {0, 3, 2}, outside[] = {0, 2, 2};
  EXPECT_TRUE(containsIntPointRaw(ip, SAMPLE.data(), 3));
  EXPECT_FALSE(containsIntPointRaw(outside, SAMPLE.data(), 3));
}

}  // namespace
}  // namespace dbm
