// The waiting stack of the liveness search: last in, first out, interned
// transitions, no state ever copied or released, and the priority guards
// held exactly as long as their records.

#include "storage/WaitingStack.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/EdgeTupleTable.h"
#include "runtime/Expression.h"
#include "tests/support/CompiledModel.h"

namespace {

using storage::WaitingStack;

// P going from A to B synchronises with Q's loop over c, which gives a transition of two edges; P
// going back from B to A is a transition of one edge. The tests only borrow these edges and never
// take a step.
const char* const MODEL =
    "clock x; chan c;"
    "process P() { state A, B; init A; trans A -> B { sync c!; }, B -> A { guard x > 1; }; }"
    "process Q() { state A; init A; trans A -> A { sync c?; }; }"
    "system P, Q;";

// A guard that counts its destructions.
class WatchedGuard : public Constant {
 public:
  // The counter is held by reference, so each test declares it before the stack and records that
  // may still destroy guards.
  explicit WatchedGuard(int& destroyed) : Constant(1), destroyed(destroyed) {}
  ~WatchedGuard() override { ++destroyed; }

 private:
  int& destroyed;
};

class WaitingStackTest : public ::testing::Test {
 protected:
  WaitingStackTest() : m(MODEL) {
    for (int i = 0; i < 3; ++i) {
      states.push_back(m.initialState());
    }
  }
  // The stack never releases a state, so the fixture gives back its three here, while the model m
  // is still alive.
  ~WaitingStackTest() override {
    for (SymbolicState* state : states) {
      System::releaseState(state);
    }
  }

  modeltest::CompiledModel m;
  std::vector<SymbolicState*> states;
};

TEST_F(WaitingStackTest, ItemsWithoutATransitionAreNotStored) {
  WaitingStack stack;
  Successor initial(states[0], Successor::emptyTransition());
  // put answers true even when it stores nothing, so only the size tells that the record with the
  // empty transition and the null pointer were both passed over.
  EXPECT_TRUE(stack.put(&initial));
  EXPECT_TRUE(stack.put(nullptr));
  EXPECT_EQ(stack.size(), 0);
  Successor out;
  EXPECT_FALSE(stack.get(out));
  EXPECT_EQ(out.state, nullptr) << "an empty stack leaves the record alone";
}

TEST_F(WaitingStackTest, RecordsLeaveInReverseOrderWithInternedTransitions) {
  const std::size_t pooled = m.system().pooledStates();
  // The transitions come in arrays of the caller that die after put: the
  // stack keeps the table's interned copy.
  struct Pushed {
    SymbolicState* state;
    // Each edge list ends with a null entry. The last two records have equal transitions and the
    // first and last share a state, so the stack must keep repeats apart.
    std::vector<Edge*> edges;
  } pushed[] = {{states[0], {m.edge("P", "A", "B"), m.edge("Q", "A", "A"), nullptr}},
                {states[1], {m.edge("P", "B", "A"), nullptr}},
                {states[0], {m.edge("P", "B", "A"), nullptr}}};

  WaitingStack stack;
  for (const Pushed& p : pushed) {
    // This copy dies at the end of each round; a stack that kept the caller's pointer would be
    // left with a dangling one.
    std::vector<Edge*> copy = p.edges;
    Successor item(p.state, copy.data());
    EXPECT_TRUE(stack.put(&item));
  }
  ASSERT_EQ(stack.size(), 3);
  for (int i = 2; i >= 0; --i) {
    SCOPED_TRACE(i);
    Successor out;
    ASSERT_TRUE(stack.get(out));
    EXPECT_EQ(out.state, pushed[i].state);
    // Interning equal edges again yields the table's own pointer, so comparing pointers shows that
    // the record holds the interned tuple.
    EXPECT_EQ(out.transition, EdgeTupleTable::global().intern(pushed[i].edges.data()));
    EXPECT_EQ(stack.size(), i);
  }
  Successor out;
  EXPECT_FALSE(stack.get(out));
  EXPECT_EQ(m.system().pooledStates(), pooled) << "the stack takes and releases no state";
}

TEST_F(WaitingStackTest, PriorityGuardsAreHeldUntilTheRecordLeaves) {
  int destroyed = 0;
  Edge* const internal[] = {m.edge("P", "B", "A"), nullptr};
  WaitingStack stack;
  {
    Successor first(states[0], internal, ExpressionRef(new WatchedGuard(destroyed)));
    Successor second(states[1], internal, ExpressionRef(new WatchedGuard(destroyed)));
    stack.put(&first);
    stack.put(&second);
  }
  EXPECT_EQ(destroyed, 0) << "the records hold their guards";

  // get hands the guard over and releases the one the record held before.
  Successor out(nullptr, Successor::emptyTransition(), ExpressionRef(new WatchedGuard(destroyed)));
  // The guard out started with dies here, making 1. The next get drops the guard of the second
  // record, making 2, and clearing the field drops that of the first, making 3.
  ASSERT_TRUE(stack.get(out));
  EXPECT_EQ(destroyed, 1);
  EXPECT_NE(out.priorityGuard.get(), nullptr);
  ASSERT_TRUE(stack.get(out));
  EXPECT_EQ(destroyed, 2);
  out.priorityGuard = nullptr;
  EXPECT_EQ(destroyed, 3);
}

TEST_F(WaitingStackTest, ClearReleasesTheGuardsAndLeavesAUsableStack) {
  int destroyed = 0;
  Edge* const internal[] = {m.edge("P", "B", "A"), nullptr};
  const std::size_t pooled = m.system().pooledStates();
  WaitingStack stack;
  // Clearing a stack that never held anything must be harmless.
  stack.clear();
  EXPECT_EQ(stack.size(), 0);
  for (SymbolicState* state : states) {
    // The item dies at the end of each round, which leaves the stack as the only holder of its
    // guard; the count of 3 after clear therefore comes from the stack alone.
    Successor item(state, internal, ExpressionRef(new WatchedGuard(destroyed)));
    stack.put(&item);
  }
  stack.clear();
  EXPECT_EQ(stack.size(), 0);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(m.system().pooledStates(), pooled) << "clear leaves the states to their owners";

  // This record has no guard; it shows that put and get still work after clear.
  Successor item(states[2], internal);
  stack.put(&item);
  Successor out;
  ASSERT_TRUE(stack.get(out));
  EXPECT_EQ(out.state, states[2]);
}

TEST_F(WaitingStackTest, DestructionReleasesTheGuards) {
  int destroyed = 0;
  Edge* const internal[] = {m.edge("P", "B", "A"), nullptr};
  {
    WaitingStack stack;
    // The item is declared after the stack and so is destroyed first: the last reference to the
    // guard is the stack's, and its destructor must drop it.
    Successor item(states[0], internal, ExpressionRef(new WatchedGuard(destroyed)));
    stack.put(&item);
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
