// IndexSet against std::set<int> as the oracle: the same inserts, single and
// by range, in any order and with repeats, give the same indices in the same
// order; copies that share an array stay independent when one changes; the
// pool makes equal sets share one array.

#include "runtime/IndexSet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string text(const std::vector<int>& items) {
  std::string out;
  for (int i : items) {
    out += std::to_string(i) + " ";
  }
  return out;
}

TEST(IndexSetTest, InsertsAsAStdSetDoes) {
  struct Case {
    std::vector<int> singles;  // inserted one by one first
    std::vector<int> range;    // then inserted as one range
  };
  const Case cases[] = {
      {{}, {}},
      {{4}, {}},
      {{}, {4}},
      {{4, 4}, {4}},
      {{5, 1}, {}},
      {{1}, {1, 1, 1}},
      {{9, 3, 7, 3, 1}, {}},
      {{}, {9, 3, 7, 3, 1}},
      {{2, 8}, {8, 2}},
      {{2, 8}, {5, 0, 10, 8}},
      {{-3, 0}, {-7, 2147483647, -2147483647 - 1}},
      {{100, 50}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 60, 70, 80, 90, 110}},
  };
  for (const Case& c : cases) {
    const std::string input = "singles " + text(c.singles) + "range " + text(c.range);
    IndexSet set;
    std::set<int> oracle;
    for (int i : c.singles) {
      EXPECT_EQ(set.insert(i), oracle.insert(i).second) << input << "at " << i;
    }
    set.insert(c.range.begin(), c.range.end());
    oracle.insert(c.range.begin(), c.range.end());
    EXPECT_EQ(set, oracle) << input;
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), std::vector<int>(oracle.begin(), oracle.end())) << input;
    EXPECT_EQ(set.size(), oracle.size()) << input;
    EXPECT_EQ(set.empty(), oracle.empty()) << input;
    for (int probe : {-7, -3, 0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 100}) {
      EXPECT_EQ(set.count(probe), oracle.count(probe)) << input << "count " << probe;
    }
    EXPECT_EQ(IndexSet(oracle), set) << input;
    EXPECT_EQ(set.toSet(), oracle) << input;
  }
}

TEST(IndexSetTest, CopiesChangeIndependently) {
  const IndexSet original{1, 5, 9};
  IndexSet copy = original;
  EXPECT_TRUE(copy.sharesStorageWith(original));
  copy.insert(7);
  const std::vector<int> more{0, 2};
  copy.insert(more.begin(), more.end());
  EXPECT_EQ(original, (std::set<int>{1, 5, 9}));
  EXPECT_EQ(copy, (std::set<int>{0, 1, 2, 5, 7, 9}));
  copy = {3};
  EXPECT_EQ(copy, std::set<int>{3});
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(original, (std::set<int>{1, 5, 9}));
}

// A set grown one index at a time, with a copy kept after every insert: the
// array grows in place while it is the set's own, and a copy must never see
// a later insert, whether it was taken at one index, at two, or in the middle
// of a growth.
TEST(IndexSetTest, GrowingOneIndexAtATimeLeavesEveryEarlierCopyAsItWas) {
  struct Case {
    const char* order;
    std::vector<int> inserts;
  };
  std::vector<int> ascending;
  std::vector<int> descending;
  std::vector<int> alternating;
  for (int k = 0; k < 40; ++k) {
    ascending.push_back(k);
    descending.push_back(1000 - k);
    alternating.push_back(k % 2 == 0 ? k : -k);
  }
  const Case cases[] = {
      {"ascending", ascending},
      {"descending", descending},
      {"alternating signs", alternating},
      {"with repeats", {5, 5, 3, 5, 3, 9, 1, 9, 7, 1, 2, 8, 6, 4, 0}},
  };
  for (const Case& c : cases) {
    IndexSet set;
    std::set<int> oracle;
    std::vector<IndexSet> copies;
    std::vector<std::set<int>> expected;
    for (int i : c.inserts) {
      EXPECT_EQ(set.insert(i), oracle.insert(i).second) << c.order << " at " << i;
      copies.push_back(set);
      expected.push_back(oracle);
    }
    for (std::size_t k = 0; k < copies.size(); ++k) {
      EXPECT_EQ(copies[k], expected[k]) << c.order << ", copy after insert " << k;
    }
    // Copies assigned over each other and moved keep their contents.
    IndexSet moved = std::move(copies.back());
    EXPECT_EQ(moved, oracle) << c.order;
    copies.front() = copies[copies.size() / 2];
    EXPECT_EQ(copies.front(), expected[copies.size() / 2]) << c.order;
    const IndexSet& itself = copies.front();
    copies.front() = itself;
    EXPECT_EQ(copies.front(), expected[copies.size() / 2]) << c.order;
  }
}

TEST(IndexSetTest, InsertAnswersWhetherSomethingWasNewAndSharesUntilThen) {
  IndexSet first = IndexSet::fromSorted({2, 5});
  IndexSet second = first;
  EXPECT_TRUE(second.sharesStorageWith(first));
  EXPECT_FALSE(second.insert(IndexSet{5}));
  EXPECT_TRUE(second.sharesStorageWith(first));  // no change, no new array
  EXPECT_FALSE(second.insert(first));             // a set adds nothing to its copy
  EXPECT_TRUE(second.insert(IndexSet{7}));
  EXPECT_FALSE(second.sharesStorageWith(first));
  EXPECT_EQ(first, (std::set<int>{2, 5}));
  EXPECT_EQ(second, (std::set<int>{2, 5, 7}));
  EXPECT_EQ(IndexSet::fromSorted({4}), std::set<int>{4});
  EXPECT_TRUE(IndexSet::fromSorted({}).empty());
  EXPECT_FALSE(IndexSet().sharesStorageWith(IndexSet()));  // empty sets hold no array
}

TEST(IndexSetTest, PoolSharesEqualSets) {
  IndexSetPool pool;
  const IndexSet a = pool.share(IndexSet{3, 1, 2});
  const IndexSet b = pool.share(IndexSet(std::set<int>{1, 2, 3}));
  const IndexSet c = pool.share(IndexSet{1, 2});
  EXPECT_TRUE(a.sharesStorageWith(b));
  EXPECT_FALSE(a.sharesStorageWith(c));
  EXPECT_EQ(b, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(pool.size(), 2u);
  // Sets of at most one index hold it themselves and stay out of the pool.
  EXPECT_EQ(pool.share(IndexSet{4}), std::set<int>{4});
  EXPECT_TRUE(pool.share(IndexSet{}).empty());
  EXPECT_EQ(pool.size(), 2u);
  // A change of a shared set leaves the pool's copy as it was.
  IndexSet d = pool.share(IndexSet{1, 2});
  d.insert(0);
  EXPECT_EQ(pool.share(IndexSet{1, 2}), (std::set<int>{1, 2}));
}

}  // namespace
