#include "verifier/SortingFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "pipeline/ObservableFilter.h"
#include "pipeline/keys.h"
#include "tests/support/CompiledModel.h"
#include "tests/verifier/SuccessorSinks.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;
using stagetest::Collect;

// The cost of a state is its value of v divided by 10, so that states of
// equal cost can still be told apart; the calls are counted.
int costCalls = 0;
Variable* costVariable = nullptr;
int32_t costOfV(const SymbolicState& state) {
  ++costCalls;
  return costVariable->getValue(const_cast<SymbolicState*>(&state)) / 10;
}
int32_t failingCost(const SymbolicState&) { throw std::runtime_error("cost"); }

// The checker's side of a sorting stage: an observable entry whose output
// "expands" the explored state by putting prepared successors into the
// sorting stage, which holds them until the expansion ends.
class SortingFilterTest : public ::testing::Test {
 protected:
  SortingFilterTest() : m("int[0,99] v; process P() { state A; init A; } system P;") {
    costVariable = &m.variable("v");
    costCalls = 0;
  }

  std::unique_ptr<SortingFilter> make(StageFactory factory) {
    FilterConfiguration table;
    std::unique_ptr<SortingFilter> stage(dynamic_cast<SortingFilter*>(factory(table, "sorting-filter")));
    stage->connect(&sink);
    return stage;
  }

  // A successor state with v = value.
  SymbolicState* stateWith(int32_t value) {
    SymbolicState* state = m.initialState();
    m.variable("v").setValue(state, value);
    return state;
  }

  // Explores one state whose successors have the given values of v and
  // answers the values in the order they left the stage.
  std::vector<int32_t> explore(SortingFilter& stage, const std::vector<int32_t>& values) {
    struct Expand : pipeline::Sink<SymbolicState> {
      SortingFilterTest* test;
      SortingFilter* stage;
      const std::vector<int32_t>* values;
      bool put(SymbolicState*) override {
        for (const int32_t value : *values) {
          Successor successor(test->stateWith(value), Successor::emptyTransition());
          EXPECT_TRUE(stage->put(&successor));
        }
        // Nothing leaves the stage before the expansion ends.
        EXPECT_TRUE(test->sink.items.empty());
        return true;
      }
    } expand;
    expand.test = this;
    expand.stage = &stage;
    expand.values = &values;
    pipeline::ObservableFilter<SymbolicState> entry(&stage);
    entry.connect(&expand);
    SymbolicState* explored = m.initialState();
    EXPECT_TRUE(entry.put(explored));
    System::releaseState(explored);
    std::vector<int32_t> order;
    for (const Successor& item : sink.items) {
      order.push_back(m.value(*item.state, "v"));
    }
    return order;
  }

  CompiledModel m;
  Collect sink;
};

TEST_F(SortingFilterTest, RandomOrderIsTheSwapWalkOfLrand48) {
  auto stage = make(createRandomSortingFilter);
  const std::vector<int32_t> values = {0, 1, 2, 3, 4};
  srand48(7);
  std::vector<int32_t> expected = values;
  for (std::size_t i = 1; i < expected.size(); ++i) {
    const std::size_t j = static_cast<unsigned long>(lrand48()) % (i + 1);
    std::swap(expected[i], expected[j]);
  }
  const long next = lrand48();
  srand48(7);
  EXPECT_EQ(explore(*stage, values), expected);
  EXPECT_EQ(lrand48(), next);
}

TEST_F(SortingFilterTest, RandomOrderDrawsNothingForFewerThanTwo) {
  auto stage = make(createRandomSortingFilter);
  for (const std::vector<int32_t>& values : {std::vector<int32_t>{}, std::vector<int32_t>{4}}) {
    srand48(11);
    const long first = lrand48();
    srand48(11);
    sink.items.clear();
    EXPECT_EQ(explore(*stage, values), values);
    EXPECT_EQ(lrand48(), first) << values.size();
    for (const Successor& item : sink.items) {
      System::releaseState(item.state);
    }
    sink.items.clear();
  }
}

TEST_F(SortingFilterTest, CostOrderPutsTheCheapestLastAndBreaksTiesByTheLargerDraw) {
  auto stage = make(createCostSortingFilter);
  pipeline::give(*stage, verifier::PRUNING, costOfV);
  stage->prepare();
  // Costs 2, 5, 2, 1, 2.
  const std::vector<int32_t> values = {20, 50, 21, 10, 22};
  srand48(3);
  struct Drawn {
    int32_t value;
    long tieBreaker;
  };
  std::vector<Drawn> drawn;
  for (const int32_t value : values) {
    drawn.push_back({value, lrand48()});
  }
  std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    return a.value / 10 != b.value / 10 ? a.value / 10 > b.value / 10 : a.tieBreaker > b.tieBreaker;
  });
  std::vector<int32_t> expected;
  for (const Drawn& d : drawn) {
    expected.push_back(d.value);
  }
  srand48(3);
  const std::vector<int32_t> order = explore(*stage, values);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(order.front(), 50);
  EXPECT_EQ(order.back(), 10);
  EXPECT_EQ(costCalls, 5);
}

TEST_F(SortingFilterTest, CostOrderDrawsOneNumberPerSuccessor) {
  auto stage = make(createCostSortingFilter);
  pipeline::give(*stage, verifier::PRUNING, costOfV);
  srand48(5);
  lrand48();
  const long second = lrand48();
  srand48(5);
  EXPECT_EQ(explore(*stage, {6}), std::vector<int32_t>{6});
  EXPECT_EQ(lrand48(), second);
  EXPECT_EQ(costCalls, 1);
}

TEST_F(SortingFilterTest, CostStageNeedsItsCostFunction) {
  auto stage = make(createCostSortingFilter);
  EXPECT_THROW(stage->prepare(), Bug);
  pipeline::give(*stage, verifier::PRUNING, failingCost);
  SymbolicState* state = stateWith(1);
  const std::size_t pooled = m.system().pooledStates();
  Successor successor(state, Successor::emptyTransition());
  EXPECT_THROW(stage->put(&successor), std::runtime_error);
  EXPECT_EQ(m.system().pooledStates(), pooled + 1);
}

TEST_F(SortingFilterTest, KeptStatesGoBackWhenTheNextStageFailsOrTheRunEnds) {
  // The next stage takes the first successor and raises on the second.
  struct FailSecond : pipeline::Sink<Successor> {
    int calls = 0;
    bool put(Successor* successor) override {
      System::releaseState(successor->state);
      if (++calls == 2) {
        throw std::runtime_error("full");
      }
      return true;
    }
  };
  for (StageFactory factory : {createRandomSortingFilter, createCostSortingFilter}) {
    auto stage = make(factory);
    pipeline::give(*stage, verifier::PRUNING, costOfV);
    FailSecond failing;
    stage->connect(&failing);
    // Four states in the pool: every state taken below comes from there.
    SymbolicState* warm[4];
    for (SymbolicState*& state : warm) {
      state = m.initialState();
    }
    for (SymbolicState* state : warm) {
      System::releaseState(state);
    }
    const std::size_t pooled = m.system().pooledStates();
    for (int32_t value : {1, 2, 3, 4}) {
      Successor successor(stateWith(value), Successor::emptyTransition());
      stage->put(&successor);
    }
    EXPECT_THROW(stage->afterPut(true), std::runtime_error);
    EXPECT_EQ(m.system().pooledStates(), pooled);
    // A flush afterwards has nothing left to hand on.
    stage->flush();
    EXPECT_EQ(failing.calls, 2);

    // Successors kept when the run ends go back at finish and at destruction.
    for (int32_t value : {1, 2}) {
      Successor successor(stateWith(value), Successor::emptyTransition());
      stage->put(&successor);
    }
    stage->finish();
    EXPECT_EQ(m.system().pooledStates(), pooled);
    Successor successor(stateWith(1), Successor::emptyTransition());
    stage->put(&successor);
    stage.reset();
    EXPECT_EQ(m.system().pooledStates(), pooled);
  }
}

TEST_F(SortingFilterTest, KeptSuccessorHoldsItsPriorityGuard) {
  auto stage = make(createRandomSortingFilter);
  ExpressionRef guard = m.formula("v > 1");
  {
    Successor successor(stateWith(1), Successor::emptyTransition(), guard);
    stage->put(&successor);
  }
  stage->flush();
  ASSERT_EQ(sink.items.size(), 1u);
  EXPECT_EQ(sink.items[0].priorityGuard.get(), guard.get());
}

}  // namespace
