/*
 * Drives a TraceStoreFilter placed between hand-made successors and a sink that keeps or refuses
 * them, over a real MemoryTraceStore. A kept successor gets a record whose parent is the index its
 * state carried in, and the state leaves with the new record's index, so later states chain back
 * to the root. A refusal or a failing store must leave the store's size as it was and return the
 * state to the pool once, which the tests see by counting pooled states around put. The fixture
 * connects the sink, gives the store and then prepares the stage.
 */
#include "verifier/TraceStoreFilter.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/EdgeTupleTable.h"
#include "tests/support/CompiledModel.h"

namespace {

// The stage behind the trace store: keeps or refuses each successor as told,
// and like every stage gives a refused successor's state back to its pool.
struct KeepOrRefuse : pipeline::Sink<Successor> {
  bool keep = true;
  std::vector<Successor> kept;
  int refused = 0;
  int nulls = 0;

  bool put(Successor* successor) override {
    if (successor == nullptr) {
      ++nulls;
      return true;
    }
    if (!keep) {
      ++refused;
      System::releaseState(successor->state);
      return false;
    }
    // The copy shares the state pointer with the caller's successor, so this sink now owes the
    // state's release, which its destructor pays.
    kept.push_back(*successor);
    return true;
  }

  ~KeepOrRefuse() override {
    for (const Successor& s : kept) {
      System::releaseState(s.state);
    }
  }
};

class TraceStoreFilterTest : public testing::Test {
 protected:
  TraceStoreFilterTest() {
    filter.connect(&next);
    pipeline::give(filter, verifier::TRACESTORE, store.get());
    filter.prepare();
  }

  // The interned one-edge transition of P from `source` to `target`.
  TraceStep transition(const char* source, const char* target) {
    // The null entry ends the tuple. Interning the same edges again yields the same pointer, so
    // the tests can compare steps with ==.
    Edge* const tuple[] = {model.edge("P", source, target), nullptr};
    return EdgeTupleTable::global().intern(tuple);
  }

  // A successor owning a pooled state whose record is `parent`.
  Successor successor(TraceStep step, int32_t parent) {
    SymbolicState* state = model.system().newState();
    state->traceIndex = parent;
    return Successor(state, step);
  }

  // Declaration order matters: members die in reverse, so the filter goes first, then the sink,
  // whose destructor returns states to the pool of the model, which goes last.
  modeltest::CompiledModel model{
      "process P() { state A, B, C; init A; trans A -> B { }, B -> C { }, A -> C { }; } system P;"};
  ObjectRef<MemoryTraceStore> store{new MemoryTraceStore()};
  KeepOrRefuse next;
  TraceStoreFilter filter;
};

TEST_F(TraceStoreFilterTest, KeptSuccessorsChainTheirRecords) {
  const int32_t root = store->store(nullptr, -1);
  const TraceStep ab = transition("A", "B"), bc = transition("B", "C");

  Successor first = successor(ab, root);
  SymbolicState* firstState = first.state;
  ASSERT_TRUE(filter.put(&first));
  EXPECT_EQ(firstState->traceIndex, 1);
  // The copy stage carries the source's record into its successors.
  Successor second = successor(bc, firstState->traceIndex);
  ASSERT_TRUE(filter.put(&second));

  ASSERT_EQ(next.kept.size(), 2u);
  EXPECT_EQ(next.kept[0].state, firstState);
  EXPECT_EQ(next.kept[0].transition, ab);
  const int32_t reached = next.kept[1].state->traceIndex;
  EXPECT_EQ(reached, 2);
  TraceRef trace = store->getTrace(reached);
  ASSERT_EQ(trace->length(), 2);
  EXPECT_EQ(trace->current(), ab);
  trace->next();
  EXPECT_EQ(trace->current(), bc);
  // Records 1 and 2 are neighbours, so the trace between them holds just the step B -> C.
  EXPECT_EQ(store->createTrace(1, reached)->length(), 1);
}

TEST_F(TraceStoreFilterTest, RefusedSuccessorLeavesTheStoreAsItWas) {
  const int32_t root = store->store(nullptr, -1);
  next.keep = false;
  Successor refused = successor(transition("A", "B"), root);
  // Counted after the state has left the pool, so a difference of exactly one below is this state
  // coming back.
  const std::size_t pooled = model.system().pooledStates();
  EXPECT_FALSE(filter.put(&refused));
  EXPECT_EQ(next.refused, 1);
  EXPECT_EQ(store->size(), 1);
  EXPECT_EQ(model.system().pooledStates(), pooled + 1);  // given back once

  // The next kept successor gets the index the refused one had.
  next.keep = true;
  Successor kept = successor(transition("A", "C"), root);
  SymbolicState* keptState = kept.state;
  EXPECT_TRUE(filter.put(&kept));
  EXPECT_EQ(keptState->traceIndex, 1);
  EXPECT_EQ(store->size(), 2);
  TraceRef trace = store->getTrace(1);
  ASSERT_EQ(trace->length(), 1);
  EXPECT_EQ(trace->current(), transition("A", "C"));
}

TEST_F(TraceStoreFilterTest, FailingStoreGivesTheStateBack) {
  store->store(nullptr, -1);
  // The store holds record 0 only, so parent 5 makes it throw before the sink sees the successor;
  // the filter itself has to return the state.
  Successor stale = successor(transition("A", "B"), 5);  // names no record
  const std::size_t pooled = model.system().pooledStates();
  EXPECT_THROW(filter.put(&stale), Bug);
  EXPECT_EQ(model.system().pooledStates(), pooled + 1);
  EXPECT_TRUE(next.kept.empty());
  EXPECT_EQ(store->size(), 1);
}

TEST_F(TraceStoreFilterTest, WithoutAStoreSuccessorsPassUnrecorded) {
  pipeline::give(filter, verifier::TRACESTORE, static_cast<TraceStore*>(nullptr));
  EXPECT_EQ(filter.traceStore(), nullptr);
  // Index 7 lies outside the empty store and would throw if the filter still recorded; without a
  // store it stays on the state unchanged.
  Successor s = successor(transition("A", "B"), 7);
  EXPECT_TRUE(filter.put(&s));
  ASSERT_EQ(next.kept.size(), 1u);
  EXPECT_EQ(next.kept[0].state->traceIndex, 7);
  EXPECT_EQ(store->size(), 0);

  next.keep = false;
  Successor refused = successor(transition("A", "B"), 7);
  EXPECT_FALSE(filter.put(&refused));
}

TEST_F(TraceStoreFilterTest, NullItemIsNeitherRecordedNorForwarded) {
  EXPECT_TRUE(filter.put(nullptr));
  EXPECT_EQ(next.nulls, 0);
  EXPECT_EQ(store->size(), 0);
}

TEST_F(TraceStoreFilterTest, SettingAStoreReleasesTheOneHeld) {
  EXPECT_EQ(filter.traceStore(), store.get());
  // One reference is the fixture's, the other the filter's; replacing the filter's store drops the
  // count to 1.
  EXPECT_EQ(store->referenceCount(), 2);
  ObjectRef<MemoryTraceStore> other(new MemoryTraceStore());
  pipeline::give(filter, verifier::TRACESTORE, other.get());
  EXPECT_EQ(store->referenceCount(), 1);
  EXPECT_EQ(filter.traceStore(), other.get());
  pipeline::give(filter, verifier::STOP);  // other keys change nothing
  EXPECT_EQ(filter.traceStore(), other.get());
}

TEST(TraceStoreFilterFactoryTest, DefaultTableMakesTheStage) {
  FilterConfiguration table;
  std::unique_ptr<TraceStoreFilter> stage = table.createAs<TraceStoreFilter>(stages::TRACESTORE_FILTER);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->traceStore(), nullptr);
}

}  // namespace
