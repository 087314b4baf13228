// Channel priorities: declarations as the compiler feeds them, completion
// from `default`, closure, the cycle report and the layered test.

#include "runtime/ChannelPriorities.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/Exceptions.h"

namespace {

using Check = ChannelPriorities::Check;
using Level = std::vector<int>;
using Declaration = std::vector<Level>;  // lowest level first: L0 < L1 < ...
using Entry = std::pair<std::size_t, std::size_t>;

// Feeds declarations as the compiler does: at each "<" and at the end the
// current level is ordered above the previous one; completion runs when
// `default` (index 0) was named.
void declare(ChannelPriorities& matrix, std::size_t channels, const std::vector<Declaration>& declarations) {
  // The matrix gets one row more than there are channels, for `default` at index 0, which is why
  // mentioned has channels + 1 flags.
  matrix.reset(channels);
  std::vector<bool> mentioned(channels + 1, false);
  for (const Declaration& declaration : declarations) {
    Level previous;
    for (const Level& level : declaration) {
      // For the first level of a declaration previous is empty, so the call orders nothing.
      matrix.order(level, previous);
      for (int k : level) {
        mentioned[k] = true;
      }
      previous = level;
    }
  }
  if (mentioned[0]) {
    // Unnamed channels have to be known here, because they are ranked like `default`: with default
    // < 1 < 2 and channel 3 unnamed, the entries (1, 3) and (2, 3) are expected as well.
    matrix.complete(mentioned);
  }
}

// An entry (a, b) means that a has priority over b; {{1}, {2}} therefore expects (2, 1) to be set.
struct PriorityCase {
  const char* name;
  std::size_t channels;
  std::vector<Declaration> declarations;
  // Layered means that the channels fall into ranked groups. In ChainWithoutDefault index 0 is
  // unrelated to both 1 and 3 although 3 is above 1, so no such grouping exists and the result is
  // partial.
  Check expected;
  Entry reported;  // for inconsistent cases
  std::vector<Entry> set;
  std::vector<Entry> unset;

  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes.
  friend void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }
};

class ChannelPrioritiesCase : public testing::TestWithParam<PriorityCase> {};

TEST_P(ChannelPrioritiesCase, ClosesAndChecks) {
  const PriorityCase& c = GetParam();
  ChannelPriorities matrix;
  declare(matrix, c.channels, c.declarations);
  // 99 lies outside the tables of these cases, so outputs left unwritten for an inconsistent order
  // would be noticed.
  std::size_t first = 99, second = 99;
  EXPECT_EQ(matrix.check(&first, &second), c.expected);
  if (c.expected == Check::inconsistent) {
    EXPECT_EQ(Entry(first, second), c.reported);
  }
  // The entries are read after check(), and some of them are derived: declaring 1 < 2 < 3 orders
  // neighbouring levels, while (3, 1) follows by transitivity.
  for (const Entry& e : c.set) {
    EXPECT_TRUE(matrix.test(e.first, e.second)) << "(" << e.first << ", " << e.second << ")";
  }
  for (const Entry& e : c.unset) {
    EXPECT_FALSE(matrix.test(e.first, e.second)) << "(" << e.first << ", " << e.second << ")";
  }
}

// Channels a, b, c, d have ids 1, 2, 3, 4; index 0 is `default`.
INSTANTIATE_TEST_SUITE_P(
    Declarations, ChannelPrioritiesCase,
    testing::Values(
        PriorityCase{"ChainWithoutDefault",
                     3,
                     {{{1}, {2}, {3}}},
                     Check::partial,
                     {},
                     {{2, 1}, {3, 2}, {3, 1}},
                     {{1, 2}, {1, 3}, {3, 0}, {0, 3}}},
        PriorityCase{"DefaultBelowChainWithUnnamedChannel",
                     3,
                     {{{0}, {1}, {2}}},
                     Check::layered,
                     {},
                     {{1, 0}, {2, 0}, {2, 1}, {1, 3}, {2, 3}},
                     {{3, 0}, {0, 3}, {3, 1}, {3, 2}}},
        PriorityCase{"TwoWayOrderReportsTheTwoChannels",
                     2,
                     {{{1}, {2}}, {{2}, {1}}},
                     Check::inconsistent,
                     {1, 2},
                     {{1, 1}, {2, 2}},
                     {}},
        PriorityCase{"ChannelAboveItselfReportsItself", 1, {{{1}, {1}}}, Check::inconsistent, {1, 1}, {{1, 1}}, {}},
        PriorityCase{"CycleThroughDefault", 2, {{{0}, {1}}, {{1}, {0}}}, Check::inconsistent, {0, 1}, {}, {}},
        PriorityCase{
            "UnrelatedPairs", 4, {{{1}, {2}}, {{3}, {4}}}, Check::partial, {}, {{2, 1}, {4, 3}}, {{2, 3}, {4, 1}}},
        PriorityCase{"SameLevelGroups",
                     3,
                     {{{0}, {1, 2}, {3}}},
                     Check::layered,
                     {},
                     {{3, 1}, {3, 2}, {3, 0}, {1, 0}},
                     {{1, 2}, {2, 1}}},
        PriorityCase{"NoChannels", 0, {}, Check::layered, {}, {}, {{0, 0}}}),
    [](const testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

TEST(ChannelPrioritiesTest, EmptyUntilSized) {
  ChannelPriorities matrix;
  EXPECT_TRUE(matrix.empty());
  EXPECT_EQ(matrix.dimension(), 0u);
  matrix.reset(2);
  EXPECT_EQ(matrix.dimension(), 3u);
  // Three indices need 3 * 3 = 9 bits, which fit into one word.
  EXPECT_EQ(matrix.words().size(), 1u);
}

// Entry (a, b) is bit a*(n+1)+b of one row-major array.
TEST(ChannelPrioritiesTest, RowMajorBitLayout) {
  ChannelPriorities matrix;
  matrix.reset(6);   // 7x7 = 49 bits, two words
  // Row 4, column 5 is bit 4 * 7 + 5 = 33. Words hold 32 bits, so this is bit 1 of the second
  // word, with value 2.
  matrix.set(4, 5);  // bit 33
  ASSERT_EQ(matrix.words().size(), 2u);
  EXPECT_EQ(matrix.words()[0], 0u);
  EXPECT_EQ(matrix.words()[1], 2u);
}

TEST(ChannelPrioritiesTest, IndexOutsideTheTableIsRefused) {
  ChannelPriorities matrix;
  matrix.reset(2);
  // With two channels the valid indices are 0 to 2; the two calls show that both the upper and the
  // lower level are checked.
  EXPECT_THROW(matrix.order({3}, {0}), Bug);
  EXPECT_THROW(matrix.order({1}, {-1}), Bug);
}

// A long chain exercises the word-row closure beyond one word per row.
TEST(ChannelPrioritiesTest, LongChainClosesAndIsLayered) {
  // 101 columns take more than three 32-bit words, so a row cannot be handled as a single word.
  const std::size_t n = 100;
  ChannelPriorities matrix;
  Declaration chain;
  for (std::size_t k = 0; k <= n; ++k) {
    // Each level holds one index, with `default` (0) as the lowest.
    chain.push_back({static_cast<int>(k)});
  }
  declare(matrix, n, {chain});
  std::size_t first = 0, second = 0;
  EXPECT_EQ(matrix.check(&first, &second), Check::layered);
  for (std::size_t a = 0; a <= n; ++a) {
    for (std::size_t b = 0; b <= n; ++b) {
      // Neighbouring levels alone were declared; the closure must yield exactly the pairs with a >
      // b.
      ASSERT_EQ(matrix.test(a, b), a > b) << "(" << a << ", " << b << ")";
    }
  }
}

}  // namespace
