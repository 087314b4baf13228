// The liveness checker on small compiled models: which searches find a path
// that never ends inside the property (a cycle, unbounded time, a deadlock or
// time-lock), which do not, the pairs of trace indices they report, and that
// every state the search took goes back to the pool exactly once, the
// successor that closes a cycle included.

#include "verifier/LivenessChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "storage/CSS.h"
#include "storage/CSSPassedList.h"
#include "tests/support/CompiledModel.h"
#include "tests/verifier/liveness_testutil.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/TraceStore.h"

namespace {

using livetest::createCountingSuccessorFilter;
using livetest::createExactPassedList;
using livetest::Result;
using livetest::ResultSink;
using livetest::successorsComputed;
using modeltest::CompiledModel;
using stagetest::PoolGuard;

/** A checker over the default stage table with an exact passed list, driven as the driver drives it. */
class Harness {
 public:
  Harness(const CompiledModel& model, const std::string& property, bool trace)
      : model(model), property(model.formula(property)) {
    table.setFactory(stages::PASSED_LIST, createExactPassedList);
    table.setFactory(stages::SUCCESSOR_FILTER_LIVENESS, createCountingSuccessorFilter);
    if (trace) {
      store = new MemoryTraceStore();
    }
  }
  ~Harness() {
    if (checker != nullptr) {
      checker->finish();
    }
  }

  void build() {
    checker.reset(createLivenessChecker(table));
    sink.target = checker.get();
    checker->connect(&sink);
    bounds = ExtrapolationInfo();
    property->accept(bounds);
    css = new storage::CSS(&model.system(), false);
    livetest::giveModel(*checker, model, bounds, css.get(), store.get());
    pipeline::give(*checker, verifier::EXPRESSION, property.get());
    checker->prepare();
  }

  /** One search from the initial state; the pairs it reported. */
  std::vector<Result> run() {
    if (checker == nullptr) {
      build();
    }
    return livetest::checkFromInitial(*checker, model, store.get(), sink);
  }

  const CompiledModel& model;
  ExpressionRef property;
  FilterConfiguration table;
  ObjectRef<TraceStore> store;
  ExtrapolationInfo bounds;
  ObjectRef<storage::CSS> css;
  ResultSink sink;
  std::unique_ptr<LivenessChecker> checker;
};

struct Case {
  const char* name;
  const char* model;
  const char* property;
  std::vector<Result> traced;  // the pairs with a trace store
};

TEST(LivenessChecker, FindsPathsThatNeverEndAndOnlyThose) {
  const std::vector<Result> none;
  const Case cases[] = {
      // Without clocks a location where time may pass is a witness by
      // itself (time passes for ever), so the cycles below are urgent.
      {"a self-loop that keeps the zone closes a cycle with the path state at once",
       "process P() { state A; urgent A; init A; trans A -> A { }; } system P;",
       "P.A",
       {{0, 1}}},
      {"a loop that resets the clock returns to the same zone",
       "clock x; process P() { state A { x <= 3 }; init A; trans A -> A { guard x >= 1; assign x = 0; }; } system P;",
       "P.A",
       {{0, 1}}},
      {"the zone shrinks to nothing round the cycle, and the way out leaves the property",
       "clock x, y; process P() { state A { y <= 5 }, B; init A;"
       "  trans A -> A { guard x >= 1 && y <= 5; assign x = 0; }, A -> B { guard y >= 5; }; } system P;",
       "P.A", none},
      {"a cycle that leaves the property is no witness",
       "process P() { state A, B; urgent A, B; init A; trans A -> B { }, B -> A { }; } system P;", "P.A", none},
      {"a cycle through two locations inside the property",
       "clock x; process P() { state A { x <= 2 }, B { x <= 2 }; init A;"
       "  trans A -> B { guard x >= 1; assign x = 0; }, B -> A { guard x >= 1; assign x = 0; }; } system P;",
       "P.A || P.B",
       {{0, 2}}},
      {"an invariant stops time and nothing can be taken: a time-lock",
       "clock x; process P() { state A { x <= 5 }; init A; } system P;",
       "P.A",
       {{0, 0}}},
      {"time passes for ever: deadlock and unbounded time both report the state",
       "clock x; process P() { state A; init A; } system P;",
       "P.A",
       {{0, 0}, {0, 0}}},
      {"the invariant forces the run out of the property",
       "clock x; process P() { state A { x <= 5 }, B; init A; trans A -> B { guard x >= 2; }; } system P;", "P.A",
       none},
      {"the initial state fails the property", "process P() { state A, B; init A; trans A -> A { }; } system P;", "P.B",
       none},
      {"a disjunction lets time pass only up to where it first fails",
       "clock x; process P() { state A; init A; } system P;", "x < 2 || x > 4", none},
      {"a conjunction keeps its convex part for ever",
       "clock x; process P() { state A; init A; } system P;",
       "P.A && x >= 0",
       {{0, 0}, {0, 0}}},
      {"a committed location without a way on is a deadlock",
       "process P() { state A, C; urgent A; commit C; init A; trans A -> C { }; } system P;",
       "true",
       {{1, 1}}},
      {"without clocks time passes for ever in a plain location",
       "process P() { state A; init A; trans A -> A { }; } system P;",
       "P.A",
       {{0, 0}}},
  };
  for (const Case& c : cases) {
    for (const bool trace : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (trace ? " (trace)" : ""));
      CompiledModel model(c.model);
      PoolGuard pool(model.system(), 64);
      {
        Harness harness(model, c.property, trace);
        std::vector<Result> expected = c.traced;
        if (!trace) {
          for (Result& pair : expected) {
            pair = {-1, -1};
          }
        }
        EXPECT_EQ(harness.run(), expected);
      }
      EXPECT_EQ(pool.balance(), 0) << "every state taken is back in the pool exactly once";
    }
  }
}

// The successor that closes a cycle is on no path: it must still go back to
// the pool once, whether the sink stops the search or lets it go on.
TEST(LivenessChecker, GivesBackTheSuccessorThatClosesACycle) {
  const char* const model =
      "int[0,3] n; process P() { state A; urgent A; init A;"
      "  trans A -> A { guard n < 3; assign n = n + 1; }, A -> A { guard n == 3; assign n = 0; }; } system P;";
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "sink stops" : "sink lets the search go on");
    CompiledModel m(model);
    PoolGuard pool(m.system(), 64);
    {
      Harness harness(m, "P.A", true);
      harness.build();
      harness.sink.stops = stops;
      const std::vector<Result> found = harness.run();
      ASSERT_FALSE(found.empty());
      // The path: n = 0, 1, 2, 3 (records 0 to 3); n = 0 again closes the cycle.
      EXPECT_EQ(found.front(), Result(0, 4));
      harness.checker->finish();
      harness.checker.reset();
    }
    EXPECT_EQ(pool.balance(), 0);
  }
}

// A sink that fails on the cycle's pair: the successor that closed the cycle
// was already set aside, and goes back to the pool once, with the path.
TEST(LivenessChecker, GivesBackTheSuccessorWhenTheSinkFails) {
  CompiledModel m("process P() { state A; urgent A; init A; trans A -> A { }; } system P;");
  PoolGuard pool(m.system(), 64);
  {
    Harness harness(m, "P.A", true);
    harness.build();
    harness.sink.fails = true;
    EXPECT_THROW(harness.run(), std::runtime_error);
    EXPECT_EQ(harness.sink.received, std::vector<Result>({{0, 1}}));
    harness.checker->finish();
    harness.checker.reset();
  }
  EXPECT_EQ(pool.balance(), 0);
}

// The passed list keeps what earlier searches explored until finish, so a
// later search from a covered state explores nothing.
TEST(LivenessChecker, PassedStatesLastUntilFinish) {
  CompiledModel m(
      "int[0,3] n; process P() { state A, B; urgent A; init A; trans A -> A { guard n < 3; assign n = n + 1; },"
      " A -> B { }; } system P;");
  PoolGuard pool(m.system(), 64);
  {
    Harness harness(m, "P.A", false);
    successorsComputed = 0;
    EXPECT_TRUE(harness.run().empty());
    EXPECT_GT(successorsComputed, 0);

    successorsComputed = 0;
    EXPECT_TRUE(harness.run().empty());
    EXPECT_EQ(successorsComputed, 0) << "the initial state is covered by the passed list";

    harness.checker->finish();
    successorsComputed = 0;
    EXPECT_TRUE(harness.run().empty());
    EXPECT_GT(successorsComputed, 0) << "finish forgot the passed states";
  }
  EXPECT_EQ(pool.balance(), 0);
}

TEST(LivenessChecker, StopBeforePutHasNoEffect) {
  CompiledModel m("process P() { state A; urgent A; init A; trans A -> A { }; } system P;");
  PoolGuard pool(m.system());
  {
    Harness harness(m, "P.A", true);
    harness.build();
    pipeline::give(*harness.checker, verifier::STOP);
    EXPECT_EQ(harness.run(), std::vector<Result>({{0, 1}}));
  }
  EXPECT_EQ(pool.balance(), 0);
}

// A property of another shape given after prepare still gets its own delay
// stage: through the gap of x < 2 || x > 4 no witness exists, while the
// convex property before it had one (time passing for ever). The edge that
// is never taken gives x the bound 4 for the extrapolation.
TEST(LivenessChecker, PropertySetAfterPrepareChoosesItsDelay) {
  CompiledModel m(
      "clock x; int[0,1] v; process P() { state A; init A; trans A -> A { guard v == 1 && x > 4; }; } system P;");
  PoolGuard pool(m.system());
  {
    Harness harness(m, "P.A", false);
    EXPECT_FALSE(harness.run().empty());
    const ExpressionRef gap = m.formula("x < 2 || x > 4");
    pipeline::give(*harness.checker, verifier::EXPRESSION, gap.get());
    harness.checker->finish();
    EXPECT_TRUE(harness.run().empty());
  }
  EXPECT_EQ(pool.balance(), 0);
}

TEST(LivenessChecker, MissingStagesAndPropertyAreRefused) {
  CompiledModel m("process P() { state A; init A; } system P;");
  PoolGuard pool(m.system());
  {
    FilterConfiguration table;  // no passed list
    std::unique_ptr<LivenessChecker> checker(createLivenessChecker(table));
    EXPECT_FALSE(checker->complete());
    ResultSink sink;
    checker->connect(&sink);
    EXPECT_THROW(checker->prepare(), Bug);
  }
  {
    Harness harness(m, "P.A", false);
    harness.checker.reset(createLivenessChecker(harness.table));
    EXPECT_TRUE(harness.checker->complete());
    harness.checker->connect(&harness.sink);
    pipeline::give(*harness.checker, verifier::SYSTEM, &m.system());
    harness.checker->prepare();
    Successor start(m.initialState(), Successor::emptyTransition());
    EXPECT_THROW(harness.checker->put(&start), Bug) << "no property was set";
  }
  EXPECT_EQ(pool.balance(), 0);
}

}  // namespace
