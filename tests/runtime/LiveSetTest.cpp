// Live sets: adding with exclusions, what an addition answers, and copies
// that share one array until one of them grows.

#include "runtime/LiveSet.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

namespace {

TEST(LiveSetTest, AddMergesWhatIsNotExcluded) {
  struct Case {
    const char* name;
    std::vector<int> start;
    std::set<int> more;
    std::set<int> excluded;
    bool grew;
    std::set<int> result;
  };
  const Case cases[] = {
      {"into empty", {}, {4, 1}, {}, true, {1, 4}},
      {"nothing new", {1, 4, 9}, {4, 9}, {}, false, {1, 4, 9}},
      {"interleaved", {2, 6}, {1, 4, 9}, {}, true, {1, 2, 4, 6, 9}},
      {"everything excluded", {3}, {1, 2}, {1, 2, 5}, false, {3}},
      {"some excluded", {3}, {1, 2, 7}, {1, 8}, true, {2, 3, 7}},
      {"excluded but already there", {1, 3}, {1}, {1}, false, {1, 3}},
      {"nothing to add", {5}, {}, {}, false, {5}},
      {"larger than own", {0}, {100, 200, 300}, {200}, true, {0, 100, 300}},
  };
  for (const Case& c : cases) {
    LiveSet set = LiveSet::fromSorted(c.start);
    EXPECT_EQ(set.add(c.more, c.excluded), c.grew) << c.name;
    EXPECT_EQ(set, c.result) << c.name;
    EXPECT_EQ(set.size(), c.result.size()) << c.name;
  }
}

TEST(LiveSetTest, CopiesShareUntilOneGrows) {
  LiveSet first = LiveSet::fromSorted({2, 5});
  LiveSet second = first;
  EXPECT_TRUE(second.sharesArrayWith(first));
  EXPECT_FALSE(second.add(std::set<int>{5}));
  EXPECT_TRUE(second.sharesArrayWith(first));  // no change, no new array
  EXPECT_FALSE(second.add(first));             // a set adds nothing to its copy
  EXPECT_TRUE(second.add(std::set<int>{7}));
  EXPECT_FALSE(second.sharesArrayWith(first));
  EXPECT_EQ(first, (std::set<int>{2, 5}));
  EXPECT_EQ(second, (std::set<int>{2, 5, 7}));

  // Adding another live set, minus what is excluded.
  LiveSet third;
  EXPECT_TRUE(third.empty());
  EXPECT_TRUE(third.add(second, {5}));
  EXPECT_EQ(third, (std::set<int>{2, 7}));
  EXPECT_FALSE(LiveSet().sharesArrayWith(LiveSet()));  // empty sets hold no array
}

TEST(LiveSetTest, ContainsEqualityAndPrinting) {
  const LiveSet set = LiveSet::fromSorted({1, 4, 9});
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(set.contains(k), k == 1 || k == 4 || k == 9) << k;
  }
  EXPECT_EQ(set, LiveSet::fromSorted({1, 4, 9}));
  EXPECT_FALSE(set == LiveSet::fromSorted({1, 4}));
  EXPECT_FALSE(set == (std::set<int>{1, 4, 8}));
  std::ostringstream out;
  out << set << LiveSet();
  EXPECT_EQ(out.str(), "{1, 4, 9}{}");
}

}  // namespace
