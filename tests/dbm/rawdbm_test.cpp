// Bounds and raw matrices: the encoding, constraint arrays, relations and the
// incremental closure.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dbm/rawdbm.h"

namespace dbm {
namespace {

// Pins down the raw encoding and the basic matrix operations that work on it. Most tests start
// from the unconstrained matrix, where the diagonal and row 0 are <=0 and all else is infinite,
// tighten a few entries and compare single entries or whole matrices. The functions that tighten
// keep the matrix closed and return false once the zone is empty. The random test at the end
// compares the incremental closure with the full one, which serves as its reference.
std::vector<RawBound> unconstrained(uint32_t dim) {
  std::vector<RawBound> m(dim * dim);
  setUnconstrainedRaw(m.data(), dim);
  return m;
}

TEST(RawBound, EncodingAndSums) {
  EXPECT_EQ(7, rawNonStrict(3));
  EXPECT_EQ(6, rawStrict(3));
  EXPECT_LT(rawStrict(3), rawNonStrict(3));
  EXPECT_LT(rawNonStrict(3), rawStrict(4));
  EXPECT_EQ(-5, rawNonStrict(-3));
  EXPECT_EQ(-3, rawValue(rawNonStrict(-3)));
  EXPECT_EQ(10, rawSum(5, 6));  // <=2 plus <3 is <5
  EXPECT_EQ(11, rawSum(5, 7));  // <=2 plus <=3 is <=5
  EXPECT_EQ(NO_BOUND, static_cast<int32_t>(0xc0000001));
  for (RawBound a : {0, 1, 4, 5, -4, -3}) {
    for (RawBound b : {0, 1, 4, 5, -4, -3, -6, -5}) {
      // The incompatibility test equals "the sum is below <=0".
      EXPECT_EQ(rawSum(a, b) < RAW_ZERO_WEAK, rawIncompatible(a, b)) << a << " " << b;
    }
  }
}

TEST(RawMatrix, UnconstrainedFormAndLowerBounds) {
  auto m = unconstrained(3);
  EXPECT_TRUE(isUnconstrainedRaw(m.data(), 3));
  EXPECT_TRUE(isClosedRaw(m.data(), 3));
  EXPECT_TRUE(isValidRaw(m.data(), 3));
  EXPECT_TRUE(hasZeroLowerBoundsRaw(m.data(), 3));
  EXPECT_TRUE(isDelayClosedRaw(m.data(), 3));
  m[1] = RAW_ZERO_STRICT;  // x_1 > 0
  EXPECT_FALSE(hasZeroLowerBoundsRaw(m.data(), 3));
  EXPECT_FALSE(isUnconstrainedRaw(m.data(), 3));
  RawBound one = RAW_ZERO_WEAK;
  EXPECT_TRUE(hasZeroLowerBoundsRaw(&one, 1));
}

TEST(RawMatrix, ConstraintsThatChangeNothingLeaveTheMatrixAlone) {
  auto m = unconstrained(3);
  ASSERT_TRUE(constrainEntryRaw(m.data(), 3, 1, 0, rawNonStrict(5)));
  const auto before = m;
  // None of these tightens anything: <=6 is looser than the stored <=5, <=0 equals the stored
  // lower bound, and infinity is no constraint at all.
  const Constraint looser[] = {{1, 0, rawNonStrict(6)}, {0, 1, RAW_ZERO_WEAK}, {2, 1, RAW_INFINITY}};
  EXPECT_TRUE(constrainManyRaw(m.data(), 3, looser, 3));
  EXPECT_EQ(before, m);
  EXPECT_TRUE(constrainManyRaw(m.data(), 3, looser, 0));
}

TEST(RawMatrix, NegativeUpperBoundEmptiesTheZone) {
  auto m = unconstrained(2);
  const Constraint c{1, 0, RAW_ZERO_STRICT};  // x_1 < 0
  // Entry (0,1) already says x_1 >= 0, and <=0 plus <0 gives <0, a negative cycle. The empty zone
  // is then marked by -1 in entry (0,0).
  EXPECT_FALSE(constrainManyRaw(m.data(), 2, &c, 1));
  EXPECT_EQ(-1, m[0]);
  EXPECT_TRUE(hasNegativeDiagonalRaw(m.data(), 2));
}

TEST(RawMatrix, MappedConstraintsUseTheTable) {
  auto direct = unconstrained(4), mapped = unconstrained(4);
  const Constraint cs[] = {{3, 0, rawNonStrict(4)}, {0, 1, rawStrict(-1)}};
  const Constraint local[] = {{1, 0, rawNonStrict(4)}, {0, 2, rawStrict(-1)}};
  // The table maps local index to matrix index: local clock 1 is clock 3 and local clock 2 is
  // clock 1, which turns the local list into cs. Index 0 maps to itself, so the reference clock
  // stays in place.
  const uint32_t table[] = {0, 3, 1};
  ASSERT_TRUE(constrainManyRaw(direct.data(), 4, cs, 2));
  ASSERT_TRUE(constrainMappedRaw(mapped.data(), 4, table, local, 2));
  EXPECT_EQ(direct, mapped);
}

TEST(RawMatrix, RestrictClockToValue) {
  auto m = unconstrained(3);
  ASSERT_TRUE(restrictClockToValueRaw(m.data(), 3, 1, 2));
  EXPECT_EQ(rawNonStrict(2), m[3]);
  EXPECT_EQ(rawNonStrict(-2), m[1]);
  EXPECT_TRUE(isClosedRaw(m.data(), 3));
  const auto fixed = m;
  EXPECT_TRUE(restrictClockToValueRaw(m.data(), 3, 1, 2));
  EXPECT_EQ(fixed, m);
  // The clock is already fixed at 2, so asking for 3 empties the zone; both the corner and the
  // clock's own diagonal entry (1,1) are marked with -1.
  EXPECT_FALSE(restrictClockToValueRaw(m.data(), 3, 1, 3));
  EXPECT_EQ(-1, m[0]);
  EXPECT_EQ(-1, m[4]);
}

TEST(RawMatrix, RelationsCompareEntriesAfterTheFirst) {
  const auto base = unconstrained(3);
  auto smaller = base;
  ASSERT_TRUE(constrainEntryRaw(smaller.data(), 3, 1, 0, rawNonStrict(2)));
  auto other = base;
  ASSERT_TRUE(constrainEntryRaw(other.data(), 3, 2, 0, rawNonStrict(2)));
  struct Case {
    const std::vector<RawBound>* a;
    const std::vector<RawBound>* b;
    Relation want;
  } cases[] = {{&base, &base, RELATION_EQUAL},
               {&base, &smaller, RELATION_SUPERSET},
               {&smaller, &base, RELATION_SUBSET},
               {&smaller, &other, RELATION_DIFFERENT}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, relationRaw(c.a->data(), c.b->data(), 3)) << relationName(c.want);
    // Relations are bit sets: equal has both the subset and the superset bit, different has
    // neither. The subset test must therefore also be true for equal zones.
    EXPECT_EQ((c.want & RELATION_SUBSET) != 0, isSubsetRaw(c.a->data(), c.b->data(), 3));
  }
  auto corner = base;
  corner[0] = 7;  // entry (0,0) is never compared
  EXPECT_EQ(RELATION_EQUAL, relationRaw(base.data(), corner.data(), 3));
  // In dimension 1 the only entry is (0,0), so two matrices compare equal whatever they hold.
  RawBound x = 1, y = 5;
  EXPECT_EQ(RELATION_EQUAL, relationRaw(&x, &y, 1));
  EXPECT_STREQ("Error", relationName(4));
  EXPECT_STREQ("Superset", relationName(RELATION_SUPERSET));
}

TEST(RawMatrix, HullOfDimensionOneChangesNothing) {
  RawBound a = 1, b = 9;
  // The entrywise maximum would copy 9 into a; the single entry is the corner, which the hull
  // leaves alone.
  hullRaw(&a, &b, 1);
  EXPECT_EQ(1, a);
}

TEST(RawMatrix, IntersectionOfClosuresWeakensBounds) {
  auto a = unconstrained(2), b = unconstrained(2);
  a[2] = rawStrict(3);   // x < 3
  b[1] = rawStrict(-3);  // x > 3
  std::vector<RawBound> dst(4);
  // The intersection writes into its first operand, so it gets a temporary copy; a is needed
  // unchanged for the weakened form below. There x < 3 and x > 3 become x <= 3 and x >= 3, which
  // meet in the single point 3.
  EXPECT_FALSE(intersectWithRaw(std::vector<RawBound>(a).data(), b.data(), 2));
  ASSERT_TRUE(intersectWeakenedRaw(dst.data(), a.data(), b.data(), 2));
  EXPECT_EQ(rawNonStrict(3), dst[2]);
  EXPECT_EQ(rawNonStrict(-3), dst[1]);
}

// x_i - x_j <= c and x_i - x_j < c as constraints.
Constraint le(int i, int j, int c) { return {i, j, rawNonStrict(c)}; }
Constraint lt(int i, int j, int c) { return {i, j, rawStrict(c)}; }

std::vector<RawBound> zoneOf(uint32_t dim, std::initializer_list<Constraint> cs) {
  auto m = unconstrained(dim);
  // A function that returns a value cannot use the ASSERT macros, so an empty zone is reported
  // here and the matrix is still returned.
  EXPECT_TRUE(constrainManyRaw(m.data(), dim, cs.begin(), static_cast<uint32_t>(cs.size())));
  return m;
}

// The exact test answers whether a common point exists; the cheap test may
// only err towards "may intersect". The pairs that are disjoint through three
// or more clocks at once are the ones the cheap test cannot see.
TEST(RawMatrix, ExactIntersectionTest) {
  struct Case {
    const char* name;
    uint32_t dim;
    std::vector<RawBound> a, b;
    bool meet;
  } cases[] = {
      // x1 >= 3 && x2 <= x3 against x1 <= x2 && x3 <= 2: x1 <= x2 <= x3 <= 2.
      {"three clocks, disjoint", 4, zoneOf(4, {le(0, 1, -3), le(2, 3, 0)}), zoneOf(4, {le(1, 2, 0), le(3, 0, 2)}),
       false},
      {"three clocks, one common point", 4, zoneOf(4, {le(0, 1, -3), le(2, 3, 0)}),
       zoneOf(4, {le(1, 2, 0), le(3, 0, 3)}), true},
      {"three clocks, strict end", 4, zoneOf(4, {le(0, 1, -3), le(2, 3, 0)}), zoneOf(4, {le(1, 2, 0), lt(3, 0, 3)}),
       false},
      // x1 <= x2, x3 <= x4 against x2 <= x3, x4 < x1.
      {"four clocks in a cycle", 5, zoneOf(5, {le(1, 2, 0), le(3, 4, 0)}), zoneOf(5, {le(2, 3, 0), lt(4, 1, 0)}),
       false},
      {"two clocks, disjoint", 3, zoneOf(3, {le(0, 1, -2)}), zoneOf(3, {le(1, 2, 0), le(2, 0, 1)}), false},
      {"two clocks, touching", 3, zoneOf(3, {le(1, 0, 2)}), zoneOf(3, {le(0, 1, -2)}), true},
      {"two clocks, strict gap", 3, zoneOf(3, {lt(1, 0, 2)}), zoneOf(3, {le(0, 1, -2)}), false},
      {"nested", 4, zoneOf(4, {le(1, 0, 5)}), zoneOf(4, {le(1, 0, 2), le(2, 3, -1)}), true},
      {"one clock each, no clocks", 1, {RAW_ZERO_WEAK}, {RAW_ZERO_WEAK}, true},
  };
  // Two zones are disjoint when bounds taken from both form a cycle with a sum below <=0. In the
  // first case -3 + 0 + 0 + 2 is -1; with 3 as the last bound the sum is <=0 and the point (3, 3,
  // 3) remains; with <3 it is <0 and the point is lost.
  for (const Case& c : cases) {
    const auto a = c.a, b = c.b;
    EXPECT_EQ(c.meet, zonesIntersectExactRaw(a.data(), b.data(), c.dim)) << c.name;
    EXPECT_EQ(c.meet, zonesIntersectExactRaw(b.data(), a.data(), c.dim)) << c.name;
    EXPECT_EQ(c.a, a) << c.name << ": the operands stay as they were";
    EXPECT_EQ(c.b, b) << c.name;
    if (c.meet) {
      EXPECT_TRUE(zonesIntersectRaw(a.data(), b.data(), c.dim)) << c.name << ": the cheap test called them disjoint";
    }
    // With at most two clocks the cheap test must give the exact answer in both directions, not
    // only avoid a false "disjoint".
    if (c.dim <= 3) {
      EXPECT_EQ(c.meet, zonesIntersectRaw(a.data(), b.data(), c.dim)) << c.name << ": exact up to two clocks";
    }
  }
}

// The incremental closure after one tightened entry equals the full closure.
TEST(RawMatrix, IncrementalClosureEqualsFullClosure) {
  std::mt19937 rng(7);
  for (uint32_t dim : {3u, 4u, 6u, 9u}) {
    for (int round = 0; round < 300; ++round) {
      auto m = unconstrained(dim);
      for (int k = 0; k < 6; ++k) {
        const uint32_t i = rng() % dim, j = rng() % dim;
        if (i == j)
          continue;
        const RawBound b = rawBound(static_cast<int>(rng() % 11) - 4, rng() % 2);
        // The incremental closure is tried only on an entry that really gets tighter and leaves
        // the zone non-empty. Since m is closed, checking b against the opposite entry is enough
        // to know that, and closing the full copy below must then succeed.
        if (b >= m[i * dim + j] || rawIncompatible(b, m[j * dim + i]))
          continue;
        auto full = m;
        // The caller stores the new bound first and then closes over it. m is carried on to the
        // next k, so each step again starts from a closed matrix.
        m[i * dim + j] = b;
        full[i * dim + j] = b;
        closeAfterEntryRaw(m.data(), dim, i, j);
        ASSERT_TRUE(closeRaw(full.data(), dim));
        ASSERT_EQ(full, m) << "dim " << dim << " entry (" << i << "," << j << ") bound " << b;
      }
    }
  }
}

}  // namespace
}  // namespace dbm
