#include "server/ResultSinks.h"

#include "pipeline/keys.h"
#include "tests/support/CompiledModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace server;

namespace {
// The checker a sink talks to: records the settings it receives.
struct RecordingTarget : pipeline::Connectable {
  void set(const char* key, void* value) override {
    if (pipeline::take(key, value, verifier::STOP, stopped)) {
      ++stops;
    }
    pipeline::take(key, value, verifier::REACHEDSTATE, reached);
    if (pipeline::take(key, value, verifier::MINCOST, minCost)) {
      minCosts.push_back(minCost);
    }
  }
  bool stopped = false;
  int stops = 0;
  SymbolicState* reached = nullptr;
  int32_t minCost = -1;
  std::vector<int32_t> minCosts;
};

// The state's cost is the value of v.
Variable* costVariable = nullptr;
int32_t valueCost(const SymbolicState& state) { return costVariable->getValue(const_cast<SymbolicState*>(&state)); }

struct SinkTest : ::testing::Test {
  modeltest::CompiledModel model{"int v; process P() { state A; init A; } system P;"};
  RecordingTarget target;
  std::size_t pooled = 0;

  void SetUp() override {
    costVariable = &model.variable("v");
    // Fill the pool first, so that every state a test takes comes from it
    // and the pool's size tells how many are out.
    std::vector<SymbolicState*> warm;
    for (int i = 0; i < 8; ++i) {
      warm.push_back(model.initialState());
    }
    for (SymbolicState* state : warm) {
      System::releaseState(state);
    }
    pooled = model.system().pooledStates();
  }

  // A state from the pool whose v is `value`.
  SymbolicState* stateWith(int32_t value) {
    SymbolicState* state = model.initialState();
    costVariable->setValue(state, value);
    return state;
  }
};

TEST_F(SinkTest, StopSinkKeepsTheLastStateAndStopsTheTarget) {
  {
    StopSink sink(&target, valueCost);
    SymbolicState* first = stateWith(7);
    Successor a(first, Successor::emptyTransition());
    EXPECT_TRUE(sink.put(&a));
    EXPECT_EQ(sink.getState(), first);
    EXPECT_EQ(sink.getCost(), 7);
    EXPECT_TRUE(target.stopped);
    EXPECT_EQ(target.reached, first);

    // A second state replaces the first, which goes back to the pool.
    SymbolicState* second = stateWith(3);
    Successor b(second, Successor::emptyTransition());
    EXPECT_TRUE(sink.put(&b));
    EXPECT_EQ(sink.getState(), second);
    EXPECT_EQ(sink.getCost(), 3);
    EXPECT_EQ(target.reached, second);
    EXPECT_EQ(model.system().pooledStates(), pooled - 1);
  }
  // The destructor gives the kept state back.
  EXPECT_EQ(model.system().pooledStates(), pooled);
}

TEST_F(SinkTest, NullItemResetsAStopSink) {
  StopSink sink(&target, nullptr);
  Successor a(stateWith(1), Successor::emptyTransition());
  ASSERT_TRUE(sink.put(&a));
  EXPECT_FALSE(sink.put(nullptr));
  EXPECT_EQ(sink.getState(), nullptr);
  EXPECT_EQ(sink.getCost(), 0);  // no cost function: never priced
  EXPECT_EQ(model.system().pooledStates(), pooled);
  EXPECT_FALSE(sink.put(nullptr));  // an empty sink stays empty
}

TEST_F(SinkTest, MinCostSinkKeepsTheCheapestAndNeverStops) {
  {
    MinCostSink sink(&target, valueCost);
    ASSERT_EQ(target.minCosts, std::vector<int32_t>{MinCostSink::noCost});
    const int32_t costs[] = {5, 8, 2, 2, 9};
    for (int32_t c : costs) {
      Successor item(stateWith(c), Successor::emptyTransition());
      EXPECT_TRUE(sink.put(&item));
    }
    EXPECT_FALSE(target.stopped);
    EXPECT_EQ(sink.getCost(), 2);
    ASSERT_NE(sink.getState(), nullptr);
    EXPECT_EQ(costVariable->getValue(sink.getState()), 2);
    EXPECT_EQ(target.minCosts, (std::vector<int32_t>{MinCostSink::noCost, 5, 2}));
    // Only the kept state is out of the pool.
    EXPECT_EQ(model.system().pooledStates(), pooled - 1);
  }
  EXPECT_EQ(model.system().pooledStates(), pooled);
}

// Without a cost function (a slowest-trace request leaves none) every state
// costs 0: the first is kept, later ones go back, nothing calls a null
// function.
TEST_F(SinkTest, MinCostSinkWithoutCostFunctionKeepsTheFirst) {
  MinCostSink sink(&target, nullptr);
  SymbolicState* first = stateWith(4);
  Successor a(first, Successor::emptyTransition());
  Successor b(stateWith(1), Successor::emptyTransition());
  EXPECT_TRUE(sink.put(&a));
  EXPECT_TRUE(sink.put(&b));
  EXPECT_EQ(sink.getState(), first);
  EXPECT_EQ(sink.getCost(), 0);
  EXPECT_EQ(model.system().pooledStates(), pooled - 1);
}

TEST_F(SinkTest, TraceStopSinkKeepsThePairAndStops) {
  TraceStopSink sink(&target);
  EXPECT_FALSE(sink.done);
  EXPECT_EQ(sink.first, -1);
  EXPECT_EQ(sink.second, -1);
  std::pair<int32_t, int32_t> pair(4, 9);
  EXPECT_TRUE(sink.put(&pair));
  EXPECT_TRUE(sink.done);
  EXPECT_EQ(sink.first, 4);
  EXPECT_EQ(sink.second, 9);
  EXPECT_EQ(target.stops, 1);
}

TEST(SimpleStopTest, AnswersWhatItWasGiven) {
  SimpleStop sink;
  EXPECT_FALSE(sink.value);
  bool yes = true;
  bool no = false;
  EXPECT_TRUE(sink.put(&yes));
  EXPECT_TRUE(sink.value);
  EXPECT_FALSE(sink.put(&no));
  EXPECT_FALSE(sink.value);
}
}  // namespace
