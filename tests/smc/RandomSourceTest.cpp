#include "smc/RandomSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t kFullRange = 0xFFFFFFFFu;  // uniformInt(2^32 - 1) = raw output

// The first outputs of the published MT19937 sequence for a seed.
std::vector<uint32_t> firstOutputs(RandomSource& source, int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i)
    out.push_back(source.uniformInt(kFullRange));
  return out;
}

TEST(RandomSourceTest, ConsecutiveSourcesDrawThePublishedSequencesOfConsecutiveSeeds) {
  setRandomSeed(42);
  auto first = createRandomSource();
  auto second = createRandomSource();
  EXPECT_EQ(firstOutputs(*first, 5),
            (std::vector<uint32_t>{1608637542u, 3421126067u, 4083286876u, 787846414u, 3143890026u}));
  EXPECT_EQ(firstOutputs(*second, 5),
            (std::vector<uint32_t>{494155588u, 2134003008u, 2615920895u, 442015537u, 572909845u}));

  // The process-wide seed wraps around modulo 2^32.
  setRandomSeed(0xFFFFFFFFu);
  createRandomSource();
  auto wrapped = createRandomSource();
  EXPECT_EQ(firstOutputs(*wrapped, 3), (std::vector<uint32_t>{2357136044u, 2546248239u, 3071714933u}));
}

TEST(RandomSourceTest, ReseedRestartsTheEngine) {
  RandomSource source(1);
  source.reseed(5489);
  uint32_t v = 0;
  for (int i = 0; i < 10000; ++i)
    v = source.uniformInt(kFullRange);
  EXPECT_EQ(v, 4123659995u);  // the 10000th output for the default seed
  source.reseed(42);
  EXPECT_EQ(source.uniformInt(kFullRange), 1608637542u);
}

TEST(RandomSourceTest, EveryDrawConsumesExactlyOneOutput) {
  struct Case {
    const char* name;
    std::function<void(RandomSource&)> draw;
  };
  const std::vector<Case> cases = {
      {"uniform01", [](RandomSource& s) { s.uniform01(); }},
      {"uniformReal", [](RandomSource& s) { s.uniformReal(-1.0, 7.5); }},
      {"uniformReal empty range", [](RandomSource& s) { s.uniformReal(3.0, 3.0); }},
      {"uniformScaled", [](RandomSource& s) { s.uniformScaled(10.0); }},
      {"exponential", [](RandomSource& s) { s.exponential(2.0); }},
      {"uniformInt(0)", [](RandomSource& s) { EXPECT_EQ(s.uniformInt(0), 0u); }},
      {"uniformInt(6)", [](RandomSource& s) { s.uniformInt(6); }},
      {"uniformIntRange", [](RandomSource& s) { s.uniformIntRange(-4, 4); }},
      {"uniformIntRange single value", [](RandomSource& s) { EXPECT_EQ(s.uniformIntRange(9, 9), 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomSource source(42);
    for (int i = 0; i < 3; ++i)
      c.draw(source);
    EXPECT_EQ(source.uniformInt(kFullRange), 787846414u);  // the fourth output of seed 42
  }
}

TEST(RandomSourceTest, DrawsFollowTheirFormulasOnAKnownOutput) {
  const double v = 1608637542.0;  // first output of seed 42
  const double u = v / 4294967296.0;
  struct Case {
    const char* name;
    std::function<double(RandomSource&)> draw;
    double expected;
  };
  const std::vector<Case> cases = {
      {"uniform01", [](RandomSource& s) { return s.uniform01(); }, u},
      {"uniformReal", [](RandomSource& s) { return s.uniformReal(3.0, 9.0); },
       3.0 + (6.0 * (u * 4294967295.0)) / 4294967295.0},
      {"uniformReal(a, a)", [](RandomSource& s) { return s.uniformReal(2.25, 2.25); }, 2.25},
      {"uniformScaled", [](RandomSource& s) { return s.uniformScaled(10.0); },
       10.0 * (u * 4294967295.0) / 4294967295.0},
      {"exponential", [](RandomSource& s) { return s.exponential(2.0); }, -std::log(1.0 - u) / 2.0},
      {"uniformInt(2)", [](RandomSource& s) { return double(s.uniformInt(2)); }, 1.0},  // 0.3745 * 3
      {"uniformInt(9)", [](RandomSource& s) { return double(s.uniformInt(9)); }, 3.0},
      {"uniformIntRange(-3, 3)", [](RandomSource& s) { return double(s.uniformIntRange(-3, 3)); }, -1.0},
      {"uniformIntRange full width",
       [](RandomSource& s) {
         return double(s.uniformIntRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
       },
       v - 2147483648.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomSource source(42);
    EXPECT_DOUBLE_EQ(c.draw(source), c.expected);
  }
}

TEST(RandomSourceTest, DrawsStayInRangeAndHaveTheirMeans) {
  RandomSource source(7);
  const int n = 200000;
  double expSum = 0;
  double realSum = 0;
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const double e = source.exponential(2.0);
    ASSERT_GE(e, 0.0);
    expSum += e;
    const double r = source.uniformReal(3.0, 9.0);
    ASSERT_GE(r, 3.0);
    ASSERT_LT(r, 9.0);
    realSum += r;
    const uint32_t k = source.uniformInt(2);
    ASSERT_LE(k, 2u);
    ++counts[k];
    const int32_t j = source.uniformIntRange(-2, 1);
    ASSERT_GE(j, -2);
    ASSERT_LE(j, 1);
  }
  // Standard deviations of the means: 0.5 / sqrt(n) and sqrt(3) / sqrt(n).
  EXPECT_NEAR(expSum / n, 0.5, 0.005);
  EXPECT_NEAR(realSum / n, 6.0, 0.02);
  for (int c : counts)
    EXPECT_NEAR(c, n / 3.0, 1000.0);
}

}  // namespace

namespace {
std::vector<uint32_t> streamOutputs(uint32_t seed, uint64_t run, int n) {
  RandomSource source(1);
  source.reseedStream(seed, run);
  return firstOutputs(source, n);
}
}  // namespace

// The stream of a run is fixed by (seed, run) alone: every report made from
// a seed depends on these outputs, so they are pinned.
TEST(RandomSourceTest, RunStreamsAreFixedByTheirSeedAndRun) {
  EXPECT_EQ(streamOutputs(1, 0, 4), (std::vector<uint32_t>{2097703385u, 173888094u, 417090761u, 2871941665u}));
  EXPECT_EQ(streamOutputs(1, 1, 4), (std::vector<uint32_t>{599269984u, 2905844117u, 1022191546u, 1117020803u}));

  // Draws made before do not matter, and reseed goes back to the engine.
  RandomSource source(42);
  firstOutputs(source, 7);
  source.reseedStream(1, 1);
  EXPECT_EQ(firstOutputs(source, 4), streamOutputs(1, 1, 4));
  source.reseed(42);
  EXPECT_EQ(source.uniformInt(kFullRange), 1608637542u);
}

// Neighbouring runs and seeds give unrelated streams: none starts with a
// stretch of another's outputs (a stream that were its neighbour shifted by
// a few outputs would make runs alike), and the first draws of consecutive
// runs are spread uniformly.
TEST(RandomSourceTest, NeighbouringRunStreamsAreUnrelated) {
  const std::vector<std::pair<uint32_t, uint64_t>> pairs = {{7, 0}, {7, 1}, {7, 2}, {8, 0}, {8, 1}, {0, 7}};
  for (const auto& [seedA, runA] : pairs) {
    const std::vector<uint32_t> a = streamOutputs(seedA, runA, 64);
    for (const auto& [seedB, runB] : pairs) {
      if (seedA == seedB && runA == runB) {
        continue;
      }
      const std::vector<uint32_t> b = streamOutputs(seedB, runB, 2);
      for (std::size_t k = 0; k + 1 < a.size(); ++k) {
        EXPECT_FALSE(a[k] == b[0] && a[k + 1] == b[1])
            << "(" << seedB << ", " << runB << ") repeats (" << seedA << ", " << runA << ") from output " << k;
      }
    }
  }
  double sum = 0;
  constexpr int RUNS = 20000;
  for (int run = 0; run < RUNS; ++run) {
    RandomSource source(1);
    source.reseedStream(3, static_cast<uint64_t>(run));
    sum += source.uniform01();
  }
  // The standard deviation of the mean is 1 / sqrt(12 * 20000), about 0.002.
  EXPECT_NEAR(sum / RUNS, 0.5, 0.01);
}
