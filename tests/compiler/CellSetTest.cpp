// The cell set reads as a sorted set without repeats, whatever the order of
// the cells added, including after the unsorted tail has been folded in
// while cells were still being added.

#include "compiler/CellSet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<int> listed(const CellSet& cells) { return {cells.begin(), cells.end()}; }

struct Case {
  const char* name;
  std::vector<int> added;
};

TEST(CellSet, ReadsAsTheSortedSetOfWhatWasAdded) {
  std::vector<int> descending;
  std::vector<int> repeated;
  for (int k = 5000; k > 0; --k) {
    descending.push_back(k);
    repeated.push_back(k % 97);  // past the fold threshold many times, 97 cells
  }
  const Case cases[] = {
      {"nothing", {}},
      {"one cell", {7}},
      {"out of order with repeats", {5, 1, 5, 3, 1, -2, 3}},
      {"negative and large cells", {2147483647, -2147483647 - 1, 0}},
      {"long and descending: folded while adding", descending},
      {"long with few distinct cells", repeated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellSet one;
    for (int cell : c.added) {
      one.insert(cell);
    }
    CellSet range;
    range.insert(c.added.begin(), c.added.end());
    const std::set<int> expected(c.added.begin(), c.added.end());
    const std::vector<int> sorted(expected.begin(), expected.end());
    EXPECT_EQ(listed(one), sorted);
    EXPECT_EQ(listed(range), sorted);
    EXPECT_EQ(one.size(), expected.size());
    EXPECT_EQ(one.empty(), expected.empty());
    EXPECT_TRUE(one == range);
    const IndexSet indices = one.toIndexSet();
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.end()), sorted);
  }
}

// Reading between additions sorts what is there; what comes after is
// merged in at the next read.
TEST(CellSet, AddingAfterReadingMergesIntoTheSortedCells) {
  CellSet cells{9, 4};
  EXPECT_TRUE(cells.contains(4));
  EXPECT_FALSE(cells.contains(5));
  cells.insert(5);
  cells.insert(4);
  cells.insert(1);
  EXPECT_EQ(cells.count(5), 1u);
  EXPECT_EQ(listed(cells), (std::vector<int>{1, 4, 5, 9}));
  EXPECT_FALSE(cells == (CellSet{1, 4, 9}));
  EXPECT_TRUE(cells == (CellSet{9, 5, 4, 1, 1}));
}

}  // namespace
