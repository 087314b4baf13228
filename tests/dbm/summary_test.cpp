// Zone summaries: the bits of a known zone, and the contract on which the
// state set's filter rests: a zone inside another has every bit of the
// other's summary, so a missing bit rules the inclusion out, and the
// summaries rule out most pairs of neighbouring zones that include neither
// the other. Bound bytes: the relation of two zones whose bytes are exact,
// and never a real inclusion ruled out by clamped ones.

#include "dbm/summary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbm/rawdbm.h"

namespace dbm {
namespace {

std::vector<RawBound> unconstrainedMatrix(uint32_t dim) {
  std::vector<RawBound> m(dim * dim);
  setUnconstrainedRaw(m.data(), dim);
  return m;
}

TEST(ZoneSummary, BitsOfKnownZones) {
  // Two clocks; the entries of rows 1 and 2 are numbered (1,0) 0, (1,2) 1,
  // (2,0) 2, (2,1) 3, so "below <= 0" of entry p is bit p + 4 of word 0;
  // a lower bound above 0 of x is bit 63 of word 1, of y bit 62.
  auto m = unconstrainedMatrix(3);
  ASSERT_TRUE(constrainEntryRaw(m.data(), 3, 1, 2, rawStrict(0)));  // x < y
  ZoneSummary s = summarizeRaw(m.data(), 3);
  EXPECT_EQ(0x2u | 0x20u, s.words[0]);
  EXPECT_EQ(0x2u | uint64_t{1} << 62, s.words[1]);  // and so y > 0

  auto box = unconstrainedMatrix(3);
  ASSERT_TRUE(constrainEntryRaw(box.data(), 3, 1, 0, rawNonStrict(4)));  // x <= 4, so x - y <= 4
  s = summarizeRaw(box.data(), 3);
  EXPECT_EQ(0x3u, s.words[0]);
  EXPECT_EQ(0u, s.words[1]);

  auto late = unconstrainedMatrix(3);
  ASSERT_TRUE(constrainEntryRaw(late.data(), 3, 0, 1, rawNonStrict(-3)));  // x >= 3, nothing else
  s = summarizeRaw(late.data(), 3);
  EXPECT_EQ(0u, s.words[0]);
  EXPECT_EQ(uint64_t{1} << 63, s.words[1]);

  const ZoneSummary free = summarizeRaw(unconstrainedMatrix(3).data(), 3);
  EXPECT_EQ(0u, free.words[0] | free.words[1]);
  const RawBound one = RAW_ZERO_WEAK;
  const ZoneSummary noClock = summarizeRaw(&one, 1);
  EXPECT_EQ(0u, noClock.words[0] | noClock.words[1]);
  const ZoneSummary empty = summaryOfEmptyZone();
  EXPECT_TRUE(summaryAllowsSubset(empty, summarizeRaw(box.data(), 3)));
  EXPECT_FALSE(summaryAllowsSubset(summarizeRaw(box.data(), 3), empty));
}

std::vector<RawBound> randomZone(std::mt19937& rng, uint32_t dim, int constraints) {
  while (true) {
    auto m = unconstrainedMatrix(dim);
    bool nonEmpty = true;
    for (int k = 0; k < constraints && nonEmpty; ++k) {
      const uint32_t i = rng() % dim, j = rng() % dim;
      if (i == j)
        continue;
      nonEmpty = constrainEntryRaw(m.data(), dim, i, j, rawBound(static_cast<int>(rng() % 16) - 5, rng() % 2));
    }
    if (nonEmpty)
      return m;
  }
}

// Random pairs, one often inside or equal to the other, in dimensions up to
// 20 so that facts share bits: an inclusion is never ruled out, and pairs
// without inclusion mostly are.
TEST(ZoneSummary, NeverRulesOutAnInclusion) {
  std::mt19937 rng(31);
  int different = 0, ruledOut = 0;
  for (int round = 0; round < 20000; ++round) {
    const uint32_t dim = 2 + rng() % 19;
    const int constraints = static_cast<int>(rng() % (2 * dim));
    const auto a = randomZone(rng, dim, constraints);
    auto b = a;
    switch (rng() % 3) {
      case 0:
        b = randomZone(rng, dim, constraints);
        break;
      case 1: {  // b inside a, or empty and then a fresh zone
        const uint32_t i = rng() % dim, j = (i + 1 + rng() % (dim - 1)) % dim;
        if (!constrainEntryRaw(b.data(), dim, i, j, rawBound(static_cast<int>(rng() % 16) - 5, rng() % 2)))
          b = randomZone(rng, dim, constraints);
        break;
      }
      default:  // b around a
        hullRaw(b.data(), randomZone(rng, dim, constraints).data(), dim);
        break;
    }
    const ZoneSummary sa = summarizeRaw(a.data(), dim), sb = summarizeRaw(b.data(), dim);
    const std::string input = "round " + std::to_string(round) + " dim " + std::to_string(dim);
    const Relation r = relationRaw(a.data(), b.data(), dim);
    if (r & RELATION_SUBSET) {
      ASSERT_TRUE(summaryAllowsSubset(sa, sb)) << input;
    }
    if (r & RELATION_SUPERSET) {
      ASSERT_TRUE(summaryAllowsSubset(sb, sa)) << input;
    }
    if (r == RELATION_DIFFERENT) {
      ++different;
      ruledOut += relationAllowedBySummaries(sa, sb) == RELATION_DIFFERENT;
    } else {
      ASSERT_EQ(RELATION_EQUAL, relationAllowedBySummaries(sa, sb)) << input;
    }
  }
  EXPECT_GT(ruledOut, different / 2) << ruledOut << " of " << different;
}

TEST(BoundBytes, KnownZoneRowByRowWithoutTheDiagonal) {
  // Two clocks: entries (0,1) (0,2) (1,0) (1,2) (2,0) (2,1).
  auto m = unconstrainedMatrix(3);
  ASSERT_TRUE(constrainEntryRaw(m.data(), 3, 1, 0, rawNonStrict(4)));  // x <= 4
  ASSERT_TRUE(constrainEntryRaw(m.data(), 3, 0, 2, rawStrict(-2)));    // y > 2
  int8_t bytes[6];
  ASSERT_TRUE(boundBytesRaw(m.data(), 3, bytes));
  const int8_t expected[6] = {1, -4, 9, 4 /* x - y < 2 */, 127, 127};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(expected[k], bytes[k]) << "entry " << k;
  }
}

TEST(BoundBytes, ClampedBoundsAreNotExact) {
  struct Case {
    RawBound bound;  // x <= bound for clock 1 of two
    bool exact;
    int8_t byte;     // entry (1,0)
  };
  const Case cases[] = {
      {rawNonStrict(62), true, 125}, {rawStrict(63), false, 126}, {rawNonStrict(63), false, 126},
      {rawNonStrict(1000), false, 126}, {RAW_INFINITY, true, 127},
  };
  for (const Case& c : cases) {
    auto m = unconstrainedMatrix(3);
    if (c.bound != RAW_INFINITY) {
      ASSERT_TRUE(constrainEntryRaw(m.data(), 3, 1, 0, c.bound));
    }
    int8_t bytes[6];
    EXPECT_EQ(c.exact, boundBytesRaw(m.data(), 3, bytes)) << "bound " << c.bound;
    EXPECT_EQ(c.byte, bytes[2]) << "bound " << c.bound;
  }
  auto low = unconstrainedMatrix(3);
  ASSERT_TRUE(constrainEntryRaw(low.data(), 3, 0, 1, rawNonStrict(-65)));  // x >= 65
  int8_t bytes[6];
  EXPECT_FALSE(boundBytesRaw(low.data(), 3, bytes));
  EXPECT_EQ(-128, bytes[0]);
}

// Random pairs as above, in dimensions 2 to 16 (byte counts below, at and
// above one vector of 16): exact bytes give relationRaw's answer; with
// bounds scaled up so that some clamp, no real inclusion is ruled out.
TEST(BoundBytes, RelationOfBytesIsTheZonesRelation) {
  std::mt19937 rng(57);
  int seen[4] = {0, 0, 0, 0}, clamped = 0;
  for (int round = 0; round < 20000; ++round) {
    const uint32_t dim = 2 + rng() % 15;
    const int constraints = static_cast<int>(rng() % (2 * dim));
    const bool scaled = round % 4 == 3;
    auto scale = [&](std::vector<RawBound> m) {
      if (scaled) {
        for (RawBound& e : m) {
          if (e != RAW_INFINITY) {
            e = rawBound(rawValue(e) * 20, isStrict(e));
          }
        }
      }
      return m;
    };
    const auto a = scale(randomZone(rng, dim, constraints));
    auto b = a;
    if (rng() % 2 == 0) {
      b = scale(randomZone(rng, dim, constraints));
    } else {
      hullRaw(b.data(), scale(randomZone(rng, dim, constraints)).data(), dim);
    }
    std::vector<int8_t> ba(boundByteCount(dim)), bb(boundByteCount(dim));
    const bool exactA = boundBytesRaw(a.data(), dim, ba.data());
    const bool exactB = boundBytesRaw(b.data(), dim, bb.data());
    const bool exact = exactA && exactB;
    const Relation r = relationRaw(a.data(), b.data(), dim);
    const Relation bytes = relationOfBoundBytes(ba.data(), bb.data(), boundByteCount(dim));
    const std::string input = "round " + std::to_string(round) + " dim " + std::to_string(dim);
    if (exact) {
      ASSERT_EQ(r, bytes) << input;
      ++seen[r];
    } else {
      ASSERT_EQ(r, r & bytes) << input;
      ++clamped;
    }
  }
  // The pairs reach every answer, and some bytes clamp.
  for (int r = 0; r < 4; ++r) {
    EXPECT_GT(seen[r], 0) << "relation " << r;
  }
  EXPECT_GT(clamped, 0);
}

TEST(BoundBytes, TheEmptyZoneLiesInsideEveryZone) {
  auto m = unconstrainedMatrix(4);
  ASSERT_TRUE(constrainEntryRaw(m.data(), 4, 0, 3, rawNonStrict(-60)));
  std::vector<int8_t> zone(12), empty(12);
  boundBytesRaw(m.data(), 4, zone.data());
  boundBytesOfEmptyZone(empty.data(), 12);
  EXPECT_EQ(RELATION_SUBSET, relationOfBoundBytes(empty.data(), zone.data(), 12));
  EXPECT_EQ(RELATION_SUPERSET, relationOfBoundBytes(zone.data(), empty.data(), 12));
}

}  // namespace
}  // namespace dbm
