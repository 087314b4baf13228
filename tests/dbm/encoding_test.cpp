// Encoded zones: the header words of the known cases, round trips through all
// six kinds (with counts of 1024 and more), and the comparisons that the
// explored-state storage runs on the encoded form.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "dbm/encoding.h"
#include "dbm/rawdbm.h"

namespace dbm {
namespace {

// Keeps every block the encoder asks for, with its size.
struct Arena {
  std::vector<std::unique_ptr<uint32_t[]>> blocks;
  std::vector<uint32_t> sizes;

  static uint32_t* allocate(uint32_t words, void* context) {
    Arena* arena = static_cast<Arena*>(context);
    arena->blocks.emplace_back(new uint32_t[words]);
    arena->sizes.push_back(words);
    return arena->blocks.back().get();
  }
  static void release(uint32_t*, uint32_t, void*) { ADD_FAILURE() << "the encoder never releases"; }

  const uint32_t* encode(const std::vector<RawBound>& m, uint32_t dim, bool minimal, bool allow16,
                         uint32_t offset = 0) {
    uint32_t* block = encodeDBM(m.data(), dim, minimal, allow16, this, &Arena::allocate, &Arena::release, offset);
    EXPECT_EQ(blocks.back().get(), block);
    EXPECT_EQ(offset + encodedSizeWords(block + offset), sizes.back());
    return block + offset;
  }
};

std::vector<RawBound> unconstrained(uint32_t dim) {
  std::vector<RawBound> m(dim * dim);
  setUnconstrainedRaw(m.data(), dim);
  return m;
}

// Clocks 1..n with every difference x_i - x_j <= 1 and nothing else: none of
// these n(n-1) constraints follows from the others.
std::vector<RawBound> denseZone(uint32_t dim, uint32_t n) {
  auto m = unconstrained(dim);
  for (uint32_t i = 1; i <= n; ++i) {
    for (uint32_t j = 1; j <= n; ++j) {
      if (i != j)
        m[i * dim + j] = rawNonStrict(1);
    }
  }
  EXPECT_TRUE(isClosedRaw(m.data(), dim));
  return m;
}

std::vector<RawBound> randomZone(std::mt19937& rng, uint32_t dim, int constraints, int top) {
  while (true) {
    auto m = unconstrained(dim);
    bool nonEmpty = true;
    for (int k = 0; k < constraints && nonEmpty; ++k) {
      const uint32_t i = rng() % dim, j = rng() % dim;
      if (i == j)
        continue;
      const int value = static_cast<int>(rng() % (top + 6)) - 5;
      nonEmpty = constrainEntryRaw(m.data(), dim, i, j, rawBound(value, rng() % 2));
    }
    if (nonEmpty)
      return m;
  }
}

TEST(EncodedZone, HeaderWordsOfTheKnownCases) {
  Arena arena;
  for (bool allow16 : {false, true}) {
    const uint32_t* e = arena.encode(unconstrained(5), 5, true, allow16);
    EXPECT_EQ(0x60005u, e[0]);
    EXPECT_EQ(1u, encodedSizeWords(e));
  }
  auto small = unconstrained(2);
  small[2] = rawNonStrict(5);  // 0 <= x <= 5
  for (bool minimal : {false, true}) {
    const uint32_t* e = arena.encode(small, 2, minimal, false);
    ASSERT_EQ(2u, encodedSizeWords(e));
    EXPECT_EQ(0x10002u, e[0]);
    EXPECT_EQ((11u << 16) | 1u, e[1]);
  }
  EXPECT_EQ(0x60002u, arena.encode(unconstrained(2), 2, false, false)[0]);
  const std::vector<RawBound> one = {RAW_ZERO_WEAK};
  const uint32_t* e1 = arena.encode(one, 1, true, true);
  EXPECT_EQ(1u, e1[0]);
  RawBound decoded = 0;
  EXPECT_EQ(1u, decodeDBM(&decoded, e1));
  EXPECT_EQ(RAW_ZERO_WEAK, decoded);
  EXPECT_FALSE(hasZeroLowerBoundsEncoded(e1));
  EXPECT_TRUE(hasZeroLowerBoundsRaw(one.data(), 1));
  EXPECT_EQ(0u, encodedKindCode(e1));
}

TEST(EncodedZone, UnconstrainedEncodingWidensAnyMatrix) {
  Arena arena;
  const uint32_t* e = arena.encode(unconstrained(5), 5, true, true);
  std::vector<RawBound> decoded(25);
  EXPECT_EQ(5u, decodeDBM(decoded.data(), e));
  EXPECT_EQ(unconstrained(5), decoded);
  std::mt19937 rng(3);
  auto m = randomZone(rng, 5, 6, 10);
  std::vector<RawBound> scratch(25);
  hullWithEncoded(m.data(), 5, e, scratch.data());
  EXPECT_TRUE(isUnconstrainedRaw(m.data(), 5));
}

TEST(EncodedZone, LargeMagnitudesForce32BitValues) {
  Arena arena;
  for (int value : {16382, 16383, 40000}) {
    auto m = unconstrained(3);
    m[1 * 3 + 0] = rawNonStrict(value);
    const uint32_t* e = arena.encode(m, 3, false, true);
    const bool fits = (static_cast<uint32_t>(rawNonStrict(value)) | 1u) < 32766u;
    EXPECT_EQ(fits, (e[0] & ENCODED_16BIT) != 0) << value;
    std::vector<RawBound> decoded(9);
    decodeDBM(decoded.data(), e);
    EXPECT_EQ(m, decoded) << value;
  }
}

TEST(EncodedZone, LongCountsMoveToTheSecondWord) {
  Arena arena;
  struct Case {
    uint32_t dim, clocks;
    bool allow16;
    uint32_t kindBits;  // bits 16-18 expected
  } cases[] = {
      {34, 33, false, 0x4},   // 1056 kept, bit matrix, 32-bit
      {300, 35, false, 0x6},  // 1190 kept, pair list with 16-bit indices
      {300, 35, true, 0x7},
      {34, 33, true, 0x1},  // 16-bit values make the full copy the smallest
  };
  for (const Case& c : cases) {
    const auto m = denseZone(c.dim, c.clocks);
    std::vector<uint32_t> bits((c.dim * c.dim + 31) / 32);
    const uint32_t analyzed = analyzeMinimalGraph(m.data(), c.dim, bits.data());
    EXPECT_EQ(c.dim - 1, analyzed - c.clocks * (c.clocks - 1));  // every x_i >= 0 among them
    EXPECT_EQ(c.clocks * (c.clocks - 1), dropTrivialLowerBounds(m.data(), c.dim, bits.data(), analyzed));
    const uint32_t* e = arena.encode(m, c.dim, true, c.allow16);
    EXPECT_EQ(c.kindBits, (e[0] >> 16) & 7) << "dim " << c.dim;
    if (e[0] & ENCODED_MINIMAL) {
      EXPECT_TRUE(e[0] & ENCODED_LONG_COUNT);
      EXPECT_EQ(0u, e[0] >> 22);
      EXPECT_EQ(c.clocks * (c.clocks - 1), e[1]);
      if (e[0] & ENCODED_PAIRS) {
        EXPECT_EQ(2u, (e[0] >> 19) & 3);
      }
    }
    std::vector<RawBound> decoded(c.dim * c.dim);
    EXPECT_EQ(c.dim, decodeDBM(decoded.data(), e));
    EXPECT_EQ(m, decoded) << "dim " << c.dim;
    EXPECT_TRUE(equalsEncoded(m.data(), c.dim, e));
  }
}

// Random zones through every kind: decoding gives the matrix back, and the
// comparisons on the encoded form agree with those on matrices.
TEST(EncodedZone, RoundTripsAndComparisonsInEveryKind) {
  std::mt19937 rng(11);
  Arena arena;
  std::map<uint32_t, int> kindsSeen;
  for (int round = 0; round < 3000; ++round) {
    const uint32_t dim = 3 + rng() % 18;
    const int constraints = static_cast<int>(rng() % (dim < 8 ? 14 : 5));
    const int top = round % 5 == 0 ? 40000 : 30;
    const auto m = randomZone(rng, dim, constraints, top);
    const auto other = rng() % 4 == 0 ? m : randomZone(rng, dim, constraints, top);
    const bool minimal = rng() % 3 != 0, allow16 = rng() % 2 != 0;
    const uint32_t* e = arena.encode(m, dim, minimal, allow16, rng() % 4);
    ++kindsSeen[(e[0] >> 16) & 7];
    const std::string input =
        "round " + std::to_string(round) + " dim " + std::to_string(dim) + " header " + std::to_string(e[0]);

    std::vector<RawBound> decoded(dim * dim);
    ASSERT_EQ(dim, decodeDBM(decoded.data(), e)) << input;
    ASSERT_EQ(m, decoded) << input;
    EXPECT_EQ(dim, encodedDimension(e));
    EXPECT_TRUE(equalsEncoded(m.data(), dim, e)) << input;
    EXPECT_EQ(other == m, equalsEncoded(other.data(), dim, e)) << input;
    std::vector<uint32_t> bits((dim * dim + 31) / 32);
    uint32_t count = analyzeMinimalGraph(other.data(), dim, bits.data());
    EXPECT_EQ(other == m, equalsEncodedAnalyzed(other.data(), dim, bits.data(), &count, e)) << input;
    EXPECT_EQ(hasZeroLowerBoundsRaw(m.data(), dim), hasZeroLowerBoundsEncoded(e)) << input;

    std::vector<RawBound> scratch(dim * dim, 0);
    EXPECT_EQ(relationRaw(other.data(), m.data(), dim), relationWithEncoded(other.data(), dim, e, scratch.data()))
        << input;
    // The scratch holds the decoded zone exactly when its first word became 1.
    if (scratch[0] == 1) {
      EXPECT_EQ(m, scratch) << input;
    } else {
      EXPECT_EQ(0, scratch[0]) << input;
    }
    const Relation inclusion = isSubsetRaw(other.data(), m.data(), dim) ? RELATION_SUBSET : RELATION_DIFFERENT;
    EXPECT_EQ(inclusion, relationWithEncoded(other.data(), dim, e, nullptr)) << input;

    auto hull = other, expectedHull = other;
    hullRaw(expectedHull.data(), m.data(), dim);
    hullWithEncoded(hull.data(), dim, e, scratch.data());
    EXPECT_EQ(expectedHull, hull) << input;
  }
  for (uint32_t kind : {0u, 1u, 4u, 5u, 6u, 7u})
    EXPECT_GT(kindsSeen[kind], 0) << "kind " << kind;
}

// Rows of the closure computed from the kept constraints alone are the rows
// of the decoded matrix, in every kind and also with many kept constraints.
TEST(EncodedZone, RowsOfTheClosureAreTheDecodedRows) {
  std::mt19937 rng(17);
  Arena arena;
  for (int round = 0; round < 1500; ++round) {
    const uint32_t dim = 2 + rng() % 19;
    const auto m = round % 50 == 0 ? denseZone(dim, dim - 1)
                                   : randomZone(rng, dim, static_cast<int>(rng() % (2 * dim + 2)), 30);
    const uint32_t* e = arena.encode(m, dim, rng() % 4 != 0, rng() % 2 != 0);
    std::vector<RawBound> row(dim);
    for (uint32_t i = 0; i < dim; ++i) {
      ASSERT_EQ(dim, decodeRowDBM(row.data(), e, i));
      const std::vector<RawBound> expected(m.begin() + i * dim, m.begin() + (i + 1) * dim);
      ASSERT_EQ(expected, row) << "round " << round << " dim " << dim << " header " << e[0] << " row " << i;
    }
  }
  const uint32_t one = 1;
  RawBound entry = 0;
  EXPECT_EQ(1u, decodeRowDBM(&entry, &one, 0));
  EXPECT_EQ(RAW_ZERO_WEAK, entry);
}

// Pairs of zones that differ a little, as the zones of one discrete state
// do: the exact relation with the encoded zone is the relation of the
// matrices, whatever decides it (the kept constraints, rows of the closure,
// or the decoded zone), and the scratch holds the decoded zone exactly when
// its first word became 1.
TEST(EncodedZone, ExactRelationOfNeighbouringZones) {
  std::mt19937 rng(23);
  Arena arena;
  std::map<Relation, int> answers;
  int differentWithoutDecoding = 0;
  for (int round = 0; round < 6000; ++round) {
    const uint32_t dim = 3 + rng() % 8;
    const int constraints = static_cast<int>(rng() % (3 * dim));
    const auto base = randomZone(rng, dim, constraints, 20);
    // B and A: the base zone, each perhaps tightened in a few entries and
    // perhaps widened by the hull with another zone.
    const auto neighbour = [&] {
      auto z = base;
      const int steps = static_cast<int>(rng() % 3);
      for (int k = 0; k < steps; ++k) {
        const uint32_t i = rng() % dim, j = rng() % dim;
        if (i == j)
          continue;
        auto tighter = z;
        const RawBound current = z[i * dim + j];
        const RawBound bound = current < RAW_INFINITY
                                   ? current - static_cast<RawBound>(rng() % 6)
                                   : rawBound(static_cast<int>(rng() % 25) - 5, rng() % 2 != 0);
        if (constrainEntryRaw(tighter.data(), dim, i, j, bound))
          z = tighter;
      }
      if (rng() % 4 == 0)
        hullRaw(z.data(), randomZone(rng, dim, constraints, 20).data(), dim);
      return z;
    };
    const auto b = neighbour();
    const auto a = rng() % 8 == 0 ? b : neighbour();
    const uint32_t* e = arena.encode(b, dim, true, rng() % 2 != 0);
    std::vector<RawBound> scratch(dim * dim, 0);
    const Relation expected = relationRaw(a.data(), b.data(), dim);
    const std::string input = "round " + std::to_string(round) + " dim " + std::to_string(dim);
    ASSERT_EQ(expected, relationWithEncoded(a.data(), dim, e, scratch.data())) << input;
    if (scratch[0] == 1) {
      EXPECT_EQ(b, scratch) << input;
    } else {
      EXPECT_EQ(0, scratch[0]) << input;
      differentWithoutDecoding += expected == RELATION_DIFFERENT;
    }
    ++answers[expected];
  }
  for (Relation r : {RELATION_DIFFERENT, RELATION_SUPERSET, RELATION_SUBSET, RELATION_EQUAL})
    EXPECT_GT(answers[r], 100) << relationName(r);
  EXPECT_GT(differentWithoutDecoding, 500);
}

TEST(EncodedZone, OwnEncodingIsEqualWithScratchAndSubsetWithout) {
  std::mt19937 rng(5);
  Arena arena;
  const auto m = randomZone(rng, 6, 8, 10);
  const uint32_t* e = arena.encode(m, 6, true, true);
  std::vector<RawBound> scratch(36, 0);
  EXPECT_EQ(RELATION_EQUAL, relationWithEncoded(m.data(), 6, e, scratch.data()));
  EXPECT_EQ(RELATION_SUBSET, relationWithEncoded(m.data(), 6, e, nullptr));
}

TEST(EncodedZoneDeathTest, InvalidKindEndsTheProcess) {
  const uint32_t bad[] = {0x20003, 0, 0, 0, 0, 0, 0};
  std::vector<RawBound> m(9);
  EXPECT_EXIT(decodeDBM(m.data(), bad), ::testing::ExitedWithCode(2), "fatal error: invalid encoded DBM to read");
  EXPECT_EXIT(hasZeroLowerBoundsEncoded(bad), ::testing::ExitedWithCode(2), "invalid encoded DBM to test");
  EXPECT_EXIT(equalsEncoded(unconstrained(3).data(), 3, bad), ::testing::ExitedWithCode(2),
              "invalid encoded DBM to compare with");
  EXPECT_EXIT(relationWithEncoded(unconstrained(3).data(), 3, bad, nullptr), ::testing::ExitedWithCode(2),
              "invalid encoded DBM to compute relation with");
}

// The whole line, byte for byte: bold red, the product and the release the
// server's banner shows, the reason, the reset sequence and a newline.
TEST(EncodedZoneDeathTest, FatalLineNamesTheRelease) {
  const uint32_t bad[] = {0x30003, 0, 0, 0, 0, 0, 0};
  std::vector<RawBound> m(9);
  EXPECT_EXIT(decodeDBM(m.data(), bad), ::testing::ExitedWithCode(2),
              "^\033\\[1;31mZorvel 0\\.1\\.0 fatal error: invalid encoded DBM to read\033\\[0;0m\n$");
}

}  // namespace
}  // namespace dbm
