// Edge-tuple interning: one stored copy per distinct tuple, stable across
// growth of the table, freed by clear().

#include "runtime/EdgeTupleTable.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Distinct edge addresses; the table never dereferences them.
struct FakeEdges {
  // The vector is sized once here and not resized afterwards, so the addresses handed out by
  // operator[] stay distinct and valid for the life of the object.
  explicit FakeEdges(std::size_t n) : storage(n) {}
  Edge* operator[](std::size_t i) { return reinterpret_cast<Edge*>(&storage[i]); }
  std::vector<long> storage;
};

// Appends the null that ends a tuple; the helpers and the table get a bare pointer and find the
// length from that null. A temporary passed as tuple(...).data() lives until the end of the full
// expression, which is long enough for one call.
std::vector<Edge*> tuple(std::initializer_list<Edge*> edges) {
  std::vector<Edge*> t(edges);
  t.push_back(nullptr);
  return t;
}

TEST(EdgeTupleTableTest, TupleHelpers) {
  FakeEdges e(3);
  std::vector<Edge*> abc = tuple({e[0], e[1], e[2]});
  std::vector<Edge*> ab = tuple({e[0], e[1]});
  std::vector<Edge*> empty = tuple({});
  // The size counts the closing null: three edges give 4 and the empty tuple gives 1.
  EXPECT_EQ(edgeTupleSize(abc.data()), 4u);
  EXPECT_EQ(edgeTupleSize(empty.data()), 1u);
  EXPECT_TRUE(edgeTupleEquals(abc.data(), abc.data()));
  EXPECT_TRUE(edgeTupleEquals(abc.data(), tuple({e[0], e[1], e[2]}).data()));
  // A prefix is compared in both argument orders, because the shorter tuple may end on either side
  // and the comparison has to stop at its null.
  EXPECT_FALSE(edgeTupleEquals(abc.data(), ab.data()));
  EXPECT_FALSE(edgeTupleEquals(ab.data(), abc.data()));
  EXPECT_FALSE(edgeTupleEquals(ab.data(), tuple({e[1], e[0]}).data()));

  // Filled with e[2] so that a write too far shows: two edges and the null take three slots, and
  // the fourth must keep its filler.
  std::vector<Edge*> copy(4, e[2]);
  copyEdgeTuple(copy.data(), ab.data());
  EXPECT_EQ(copy, (std::vector<Edge*>{e[0], e[1], nullptr, e[2]}));
}

TEST(EdgeTupleTableTest, InterningAnswersOneStoredCopyPerTuple) {
  FakeEdges e(3);
  EdgeTupleTable table;
  std::vector<Edge*> forward = tuple({e[0], e[1], e[2]});
  Edge* const* stored = table.intern(forward.data());
  // The table has to store a copy, since the calls below pass arrays that are gone by the next
  // statement.
  EXPECT_NE(stored, forward.data());
  EXPECT_TRUE(edgeTupleEquals(stored, forward.data()));

  // An equal tuple in other memory answers the same pointer.
  std::vector<Edge*> again = tuple({e[0], e[1], e[2]});
  EXPECT_EQ(table.intern(again.data()), stored);
  EXPECT_EQ(table.intern(stored), stored);

  Edge* const* reversed = table.intern(tuple({e[2], e[1], e[0]}).data());
  EXPECT_NE(reversed, stored);
  Edge* const* prefix = table.intern(tuple({e[0], e[1]}).data());
  EXPECT_NE(prefix, stored);
  Edge* const* empty = table.intern(tuple({}).data());
  EXPECT_EQ(empty[0], nullptr);
  EXPECT_EQ(table.intern(tuple({}).data()), empty);
  // Forward, reversed, prefix and empty make four; the repeated calls added nothing.
  EXPECT_EQ(table.size(), 4u);

  std::set<Edge* const*> listed(table.begin(), table.end());
  EXPECT_EQ(listed, (std::set<Edge* const*>{stored, reversed, prefix, empty}));
}

TEST(EdgeTupleTableTest, StoredTuplesSurviveGrowth) {
  // One tuple past the growth point: 8192 tuples still sit in 4096 buckets, two per bucket on
  // average, and the 8193rd doubles the buckets to 8192.
  const std::size_t n = 8193;
  FakeEdges e(n + 1);
  EdgeTupleTable table;
  std::vector<Edge* const*> stored;
  for (std::size_t i = 0; i < n; ++i) {
    stored.push_back(table.intern(tuple({e[i], e[i + 1]}).data()));
    if (i + 1 == 8192) {
      EXPECT_EQ(table.hashTable().bucketCount(), 4096u);
    }
  }
  EXPECT_EQ(table.hashTable().bucketCount(), 8192u);
  EXPECT_EQ(table.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    // Looks up each tuple again after the growth. The pointer must be the one answered before it,
    // and the edges behind it must be unchanged, because callers keep these pointers.
    ASSERT_EQ(table.intern(tuple({e[i], e[i + 1]}).data()), stored[i]) << "tuple " << i;
    ASSERT_EQ(stored[i][0], e[i]);
    ASSERT_EQ(stored[i][1], e[i + 1]);
    ASSERT_EQ(stored[i][2], nullptr);
  }
  EXPECT_EQ(table.size(), n);
}

TEST(EdgeTupleTableTest, LongTuplesAndClear) {
  const std::size_t n = 20000;  // longer than one arena chunk
  FakeEdges e(n);
  std::vector<Edge*> longTuple;
  for (std::size_t i = 0; i < n; ++i) {
    longTuple.push_back(e[i]);
  }
  longTuple.push_back(nullptr);

  EdgeTupleTable table;
  Edge* const* small = table.intern(tuple({e[0]}).data());
  Edge* const* stored = table.intern(longTuple.data());
  EXPECT_EQ(edgeTupleSize(stored), n + 1);
  EXPECT_EQ(table.intern(longTuple.data()), stored);
  EXPECT_EQ(table.intern(tuple({e[0]}).data()), small);

  table.clear();
  // From here on small and stored point to freed tuples, so they are not read or compared again.
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.begin(), table.end());
  Edge* const* fresh = table.intern(tuple({e[0]}).data());
  EXPECT_EQ(fresh[0], e[0]);
  EXPECT_EQ(table.size(), 1u);
}

// Concurrent searches intern the same transitions at once in the
// process-wide table: every thread gets the one stored copy of each tuple.
TEST(EdgeTupleTableTest, GlobalTableInternsOneCopyForAllThreads) {
  constexpr int THREADS = 4;
  constexpr std::size_t TUPLES = 300;
  FakeEdges e(TUPLES + 1);
  std::vector<std::vector<Edge*>> tuples;
  for (std::size_t i = 0; i < TUPLES; ++i) {
    tuples.push_back(tuple({e[i], e[i + 1]}));
  }
  // The table is shared by the whole process, so it is emptied first; otherwise tuples left by
  // other code would spoil the size check below.
  EdgeTupleTable& table = EdgeTupleTable::global();
  table.clear();
  std::vector<std::vector<Edge* const*>> interned(THREADS, std::vector<Edge* const*>(TUPLES));
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // Every thread writes just its own row, allocated beforehand, so the results need no lock. The
    // thread number is captured by value because the loop changes t while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < TUPLES; ++i) {
          interned[t][i] = table.intern(tuples[i].data());
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // 4 threads with 3 rounds of 300 tuples make 3600 calls, yet 300 stored tuples.
  EXPECT_EQ(table.size(), TUPLES);
  for (int t = 1; t < THREADS; ++t) {
    EXPECT_EQ(interned[t], interned[0]) << "thread " << t;
  }
  // clear() drops what the threads' caches remember.
  table.clear();
  Edge* const* again = table.intern(tuples[0].data());
  EXPECT_EQ(table.size(), 1u);
  // Compared by content, since the pointers in interned were freed by clear().
  EXPECT_TRUE(edgeTupleEquals(again, tuples[0].data()));
  table.clear();
}

TEST(EdgeTupleTableTest, GlobalTableIsOneObject) { EXPECT_EQ(&EdgeTupleTable::global(), &EdgeTupleTable::global()); }

}  // namespace
