#include "verifier/TraceStore.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/Exceptions.h"

namespace {

// Distinct stand-ins for interned edge tuples.
std::array<Edge*, 1> tuples[8];
TraceStep step(int i) { return tuples[i].data(); }
const TraceStep a = step(0), b = step(1), c = step(2), d = step(3), e = step(4);

std::vector<TraceStep> read(Trace& trace) {
  std::vector<TraceStep> steps;
  while (!trace.atEnd()) {  // traces of the store come rewound
    steps.push_back(trace.current());
    trace.next();
  }
  return steps;
}

// Two search trees:   0 -a-> 1 -b-> 2        5 -e-> 6
//                           1 -c-> 3 -d-> 4
class TraceStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(store->store(nullptr, -1), 0);
    ASSERT_EQ(store->store(a, 0), 1);
    ASSERT_EQ(store->store(b, 1), 2);
    ASSERT_EQ(store->store(c, 1), 3);
    ASSERT_EQ(store->store(d, 3), 4);
    ASSERT_EQ(store->store(nullptr, -1), 5);
    ASSERT_EQ(store->store(e, 5), 6);
  }

  ObjectRef<MemoryTraceStore> store{new MemoryTraceStore()};
};

TEST_F(TraceStoreTest, TraceToARecordRunsFromItsRoot) {
  struct Case {
    int32_t index;
    std::vector<TraceStep> steps;
  };
  const Case cases[] = {{0, {}}, {1, {a}}, {2, {a, b}}, {4, {a, c, d}}, {5, {}}, {6, {e}}};
  for (const Case& k : cases) {
    TraceRef trace = store->getTrace(k.index);
    // A root gives a queue trace without steps, not the null trace.
    EXPECT_NE(dynamic_cast<MTSTrace*>(trace.get()), nullptr) << "index " << k.index;
    EXPECT_EQ(trace->length(), static_cast<int32_t>(k.steps.size())) << "index " << k.index;
    EXPECT_EQ(read(*trace), k.steps) << "index " << k.index;
  }
}

TEST_F(TraceStoreTest, TraceToNoRecordIsTheNullTraceAndAnIndexOutsideIsABug) {
  TraceRef trace = store->getTrace(-1);
  EXPECT_NE(dynamic_cast<NullTrace*>(trace.get()), nullptr);
  EXPECT_TRUE(trace->atEnd());
  for (const int32_t index : {7, 100, -2}) {
    EXPECT_THROW(store->getTrace(index), Bug) << "index " << index;
  }
}

TEST_F(TraceStoreTest, TraceBetweenTwoRecords) {
  struct Case {
    int32_t from, to;
    std::vector<TraceStep> steps;  // from an ancestor to its descendant
  };
  const Case cases[] = {{1, 2, {b}}, {0, 4, {a, c, d}}, {1, 4, {c, d}}, {3, 4, {d}}, {5, 6, {e}}};
  for (const Case& k : cases) {
    TraceRef trace = store->createTrace(k.from, k.to);
    EXPECT_EQ(trace->length(), static_cast<int32_t>(k.steps.size())) << k.from << " -> " << k.to;
    EXPECT_EQ(read(*trace), k.steps) << k.from << " -> " << k.to;
  }
}

TEST_F(TraceStoreTest, TraceBetweenTwoRecordsIsNullForTheSameRecordNoTargetAndIndicesOutside) {
  const std::pair<int32_t, int32_t> cases[] = {{2, 2}, {0, 0}, {-1, -1}, {2, -1}, {2, 7},
                                               {7, 2}, {7, 7}, {2, 99},  {-2, 2}, {2, -5}};
  for (const auto& [from, to] : cases) {
    TraceRef trace = store->createTrace(from, to);
    EXPECT_NE(dynamic_cast<NullTrace*>(trace.get()), nullptr) << from << " -> " << to;
  }
}

TEST_F(TraceStoreTest, TraceFromARecordThatIsNoAncestorIsABugAndChangesNothing) {
  // A sibling branch, a descendant, the other tree, a root of the other
  // tree, and no record at all.
  const std::pair<int32_t, int32_t> cases[] = {{2, 4}, {4, 1}, {2, 3}, {6, 4}, {5, 2}, {0, 6}, {-1, 4}};
  for (const auto& [from, to] : cases) {
    try {
      store->createTrace(from, to);
      ADD_FAILURE() << from << " -> " << to << " answered a trace";
    } catch (const Bug& bug) {
      EXPECT_EQ(std::string(bug.what()), "Invalid arguments in call to MemoryTraceStore::createTrace");
    }
  }
  EXPECT_EQ(store->size(), 7);
  EXPECT_EQ(read(*store->getTrace(4)), (std::vector<TraceStep>{a, c, d}));
}

TEST_F(TraceStoreTest, DroppingTheLastRecordFreesItsIndexAndKeepsTakenTraces) {
  TraceRef taken = store->getTrace(6);
  store->dropLast();
  EXPECT_EQ(store->size(), 6);
  EXPECT_EQ(store->store(a, 5), 6);  // the index is given out again
  EXPECT_EQ(read(*store->getTrace(6)), std::vector<TraceStep>{a});

  // Traces copy their steps: they survive drops, stores and the store.
  store->dropLast();
  store->dropLast();
  store = nullptr;
  taken->rewind();
  EXPECT_EQ(read(*taken), std::vector<TraceStep>{e});
}

TEST_F(TraceStoreTest, RecordWithAParentOutsideTheStoreIsRefused) {
  for (const int32_t parent : {7, 8, -2}) {
    EXPECT_THROW(store->store(a, parent), Bug) << "parent " << parent;
  }
  EXPECT_EQ(store->size(), 7);
}

TEST(MemoryTraceStoreTest, DroppingFromAnEmptyStoreIsABug) {
  MemoryTraceStore store;
  EXPECT_THROW(store.dropLast(), Bug);
  store.store(nullptr, -1);
  store.dropLast();
  EXPECT_EQ(store.size(), 0);
  EXPECT_THROW(store.dropLast(), Bug);
}

TEST(MemoryTraceStoreTest, LongChainIsWalkedWithoutRecursion) {
  // Deep enough to overflow a stack if the walk recursed.
  constexpr int32_t depth = 1 << 20;
  MemoryTraceStore store;
  store.store(nullptr, -1);
  for (int32_t i = 1; i <= depth; ++i) {
    store.store(step(i % 8), i - 1);
  }
  TraceRef whole = store.getTrace(depth);
  EXPECT_EQ(whole->length(), depth);
  EXPECT_EQ(whole->current(), step(1));
  TraceRef tail = store.createTrace(depth - 3, depth);
  EXPECT_EQ(read(*tail), (std::vector<TraceStep>{step((depth - 2) % 8), step((depth - 1) % 8), step(depth % 8)}));
}

TEST(MemoryTraceStoreTest, DropsAndStoresAcrossBlocksKeepTheRecordsBelow) {
  // A chain long enough to fill several blocks, cut back to the middle of
  // the first and grown again on a different branch.
  MemoryTraceStore store;
  store.store(nullptr, -1);
  for (int32_t i = 1; i < 10000; ++i) {
    store.store(a, i - 1);
  }
  while (store.size() > 3000) {
    store.dropLast();
  }
  for (int32_t i = 3000; i < 9000; ++i) {
    ASSERT_EQ(store.store(b, i - 1), i);
  }
  std::vector<TraceStep> expected(2999, a);
  expected.resize(8999, b);
  EXPECT_EQ(read(*store.getTrace(8999)), expected);
}

}  // namespace
