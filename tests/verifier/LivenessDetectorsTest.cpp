// The detectors of the liveness search on a small compiled model: which
// states end a witness path by a deadlock, a time-lock inside the zone or
// unbounded time, and that judging a state leaves it as it was with every
// state the detectors took back in the pool.

#include "verifier/LivenessDetectors.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ZoneBuilders.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;
using stagetest::PoolGuard;
using Result = std::pair<int, int>;

// Clocks x (1) and y (2). Each location of P but Done shows one situation;
// Q sends on the urgent channel u in Send, P's Recv receives it.
const char* const MODEL =
    "clock x, y; urgent chan u;"
    "process P() {"
    "  state Stuck, Inv { x <= 5 }, Go, Late, Busy, Hurry, Halt { x' == 0 }, Recv, Done;"
    "  commit Busy; urgent Hurry; init Stuck;"
    "  trans Go -> Done { }, Late -> Done { guard x <= 3; }, Busy -> Done { guard x >= 5; },"
    "    Hurry -> Done { guard x >= 5; }, Recv -> Done { sync u?; }; }"
    "process Q() { state Idle, Send; init Idle; trans Send -> Idle { sync u!; }; }"
    "system P, Q;";

// x == y with further constraints: the valuations reached by delays alone.
dbmref_t diagonal(std::initializer_list<Constraint> more = {}) {
  dbmref_t z = zone(3, {le(1, 2, 0), le(2, 1, 0)});
  for (const Constraint& c : more) {
    // When constrainEntry answers false, the remaining constraints are skipped and a new
    // dbmref_t(3) is returned in place of the partly constrained z.
    if (!z.constrainEntry(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound)) {
      return dbmref_t(3);
    }
  }
  return z;
}

dbm::fed_t federation(std::initializer_list<dbmref_t> zones) {
  // Dimension 3 counts the reference clock 0 besides x and y, so every zone joined here must have
  // dimension 3 too.
  dbm::fed_t result(3);
  for (const dbmref_t& z : zones) {
    result.unionWith(dbm::fed_t(z));
  }
  return result;
}

class LivenessDetectorsTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so the model and the configuration
  // exist before the detector that takes the configuration. Both detectors send to one sink, and
  // each must be given the system before prepare.
  LivenessDetectorsTest() : m(MODEL), deadlock(configuration), pool(m.system()) {
    deadlock.connect(&results);
    unbounded.connect(&results);
    for (pipeline::Connectable* stage :
         {static_cast<pipeline::Connectable*>(&deadlock), static_cast<pipeline::Connectable*>(&unbounded)}) {
      pipeline::give(*stage, verifier::SYSTEM, &m.system());
      stage->prepare();
    }
  }
  // Both detectors finish here, while every member is still alive. The pool guard, declared last,
  // is the first member destroyed after this body.
  ~LivenessDetectorsTest() override {
    deadlock.finish();
    unbounded.finish();
  }

  // Index 0 is P and index 1 is Q, as in "system P, Q". Locations and zone are written straight
  // into an initial state, so a case can pair any location with any zone, reachable or not. The
  // caller takes over the state and must release it; judge does so through a handle.
  SymbolicState* stateAt(const char* p, const char* q, const dbm::fed_t& zone) {
    SymbolicState* state = m.initialState();
    state->setLocation(0, &m.location("P", p));
    state->setLocation(1, &m.location("Q", q));
    state->zone = zone;
    return state;
  }

  // What the detector sends for the state (whose trace index is 7), checking
  // that the answer is true and the state stays as it was.
  std::vector<Result> judge(pipeline::Sink<Successor>& detector, const char* p, const char* q, const dbm::fed_t& zone) {
    // The sink only appends, so pairs from an earlier case would otherwise be returned again.
    received.clear();
    // The handle keeps the state while the detector looks at it through the successor. That allows
    // the comparison after put, and the state is released when judge returns, before the caller
    // reads the pool balance.
    SymbolicStateHandle state(stateAt(p, q, zone));
    state->traceIndex = 7;
    Successor successor(state.get(), Successor::emptyTransition());
    EXPECT_TRUE(detector.put(&successor));
    EXPECT_EQ(state->zone.exactRelation(zone), dbm::RELATION_EQUAL) << "the judged state is not changed";
    EXPECT_EQ(state->getLocation(0), &m.location("P", p));
    return received;
  }

  CompiledModel m;
  FilterConfiguration configuration;
  DeadlockDetector deadlock;
  UnboundednessDetector unbounded;
  std::vector<Result> received;
  // Each pair is copied into received, which is declared before this adapter. The answer is true,
  // so a detector never sees a refusal from its sink.
  pipeline::FunctionToSinkAdapter<std::function<bool(Result*)>, Result> results{[this](Result* result) {
    received.push_back(*result);
    return true;
  }};
  PoolGuard pool;
};

// A report needs some point with no transition and no delay out of the zone. Late has the guard x
// <= 3: at x = 4 in the unbounded diagonal neither way exists, so a pair is expected, but with the
// zone cut at x <= 4 waiting leads out and nothing is. In Inv the cut x <= 5 equals the invariant,
// so time stops inside the zone, whereas after the cut x <= 3 a delay to x = 4 leaves it.
TEST_F(LivenessDetectorsTest, DeadlockDetectorReportsZonesThatCanNeitherMoveNorLeave) {
  // Both numbers are the trace index that judge sets. A silent case expects no pair at all.
  const std::vector<Result> reported = {{7, 7}};
  const std::vector<Result> silent;
  struct Case {
    const char* name;
    const char* p;
    const char* q;
    dbm::fed_t zone;
    std::vector<Result> expected;
  } cases[] = {
      {"no transition, and the invariant stops time inside the zone", "Inv", "Idle",
       federation({diagonal({upTo(1, 5)})}), reported},
      {"no transition, but a delay leaves the zone the property cut", "Inv", "Idle",
       federation({diagonal({upTo(1, 3)})}), silent},
      {"no transition and no bound: the zone is never left", "Stuck", "Idle", federation({diagonal()}), reported},
      {"a transition enabled everywhere", "Go", "Idle", federation({diagonal()}), silent},
      {"beyond an upper guard, inside an unbounded zone", "Late", "Idle", federation({diagonal()}), reported},
      {"beyond an upper guard, where a delay leaves the zone", "Late", "Idle", federation({diagonal({upTo(1, 4)})}),
       silent},
      {"committed: no delay reaches the lower guard", "Busy", "Idle", federation({diagonal({upTo(1, 7)})}), reported},
      {"committed: the guard holds on the whole zone", "Busy", "Idle",
       federation({diagonal({atLeast(1, 5), upTo(1, 7)})}), silent},
      {"urgent location: no delay reaches the lower guard", "Hurry", "Idle", federation({diagonal({upTo(1, 7)})}),
       reported},
      {"an urgent synchronisation enabled everywhere", "Recv", "Send", federation({diagonal()}), silent},
      // x stays 0 while y runs: the points with y <= 2 leave the zone by a
      // delay in which x does not move (a past that let x run back would
      // miss them).
      {"stopped clocks stay stopped in the past of the way out", "Halt", "Idle",
       federation({zone(3, {upTo(1, 0), upTo(2, 2)})}), silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge(deadlock, c.p, c.q, c.zone), c.expected);
    // The judged state has been released by now, so a balance other than 0 points to states the
    // detector took for its own work.
    EXPECT_EQ(pool.balance(), 0);
  }
}

// One zone without upper bounds on its clocks is enough: y <= 3 joined with x >= 5, y >= 5 is
// reported, but not when the second zone has x <= 5 instead. The location must let time pass as
// well, so Busy, Hurry and the enabled synchronisation of Recv with Send stay silent on the same
// diagonal that is reported in Stuck.
TEST_F(LivenessDetectorsTest, UnboundednessDetectorReportsZonesWhereTimePassesForEver) {
  const std::vector<Result> reported = {{7, 7}};
  const std::vector<Result> silent;
  struct Case {
    const char* name;
    const char* p;
    const char* q;
    dbm::fed_t zone;
    std::vector<Result> expected;
  } cases[] = {
      {"every clock unbounded", "Stuck", "Idle", federation({diagonal()}), reported},
      {"one clock bounded", "Stuck", "Idle", federation({zone(3, {upTo(2, 3)})}), silent},
      {"one zone of two unbounded", "Stuck", "Idle",
       federation({zone(3, {upTo(2, 3)}), zone(3, {atLeast(2, 5), atLeast(1, 5)})}), reported},
      {"every zone has a bounded clock", "Stuck", "Idle",
       federation({zone(3, {upTo(2, 3)}), zone(3, {atLeast(2, 5), upTo(1, 5)})}), silent},
      {"committed", "Busy", "Idle", federation({diagonal()}), silent},
      {"urgent location", "Hurry", "Idle", federation({diagonal()}), silent},
      {"an urgent synchronisation enabled", "Recv", "Send", federation({diagonal()}), silent},
      {"the urgent channel without receiver", "Stuck", "Send", federation({diagonal()}), reported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole vectors are compared, so a second pair for the same state would fail the case too.
    EXPECT_EQ(judge(unbounded, c.p, c.q, c.zone), c.expected);
    EXPECT_EQ(pool.balance(), 0);
  }
}

TEST_F(LivenessDetectorsTest, WithoutATraceStoreTheResultIsMinusOneTwice) {
  // The state goes to the detectors directly because judge would set its trace index to 7. Stuck
  // with the unbounded diagonal satisfies both detectors, so each adds one pair.
  SymbolicStateHandle state(stateAt("Stuck", "Idle", federation({diagonal()})));
  ASSERT_EQ(state->traceIndex, -1);
  Successor successor(state.get(), Successor::emptyTransition());
  EXPECT_TRUE(deadlock.put(&successor));
  EXPECT_TRUE(unbounded.put(&successor));
  EXPECT_EQ(received, (std::vector<Result>{{-1, -1}, {-1, -1}}));
}

TEST(LivenessDetectorsFailureTest, AFailedGuardPassesThroughWithTheStateUnchanged) {
  // With i = 4 the guard reads a[4], but a has only the indices 0 and 1, so evaluating it throws.
  CompiledModel model(
      "int a[2]; int[0,5] i = 4; clock x;"
      "process P() { state Check, Done; init Check; trans Check -> Done { guard a[i] == 0; }; } system P;");
  FilterConfiguration configuration;
  DeadlockDetector detector(configuration);
  bool reported = false;
  auto sink = pipeline::makeFunctionSink<Result>([&](Result*) { return reported = true; });
  // makeFunctionSink returns a plain pointer; the owner deletes the sink at the end of the test,
  // after the last put.
  std::unique_ptr<pipeline::Sink<Result>> owner(sink);
  detector.connect(sink);
  pipeline::give(detector, verifier::SYSTEM, &model.system());
  detector.prepare();
  PoolGuard pool(model.system());
  {
    SymbolicStateHandle state(model.initialState());
    state->delay();
    // This is a copy, so a change the detector made in place before the exception would show in
    // the comparison below.
    const dbm::fed_t zone = state->zone;
    Successor successor(state.get(), Successor::emptyTransition());
    EXPECT_THROW(detector.put(&successor), CannotEvaluateExpression);
    EXPECT_EQ(state->zone.exactRelation(zone), dbm::RELATION_EQUAL);
  }
  // The exception must leave put before any pair is sent, and the balance is read only after the
  // inner block has released the state.
  EXPECT_FALSE(reported);
  EXPECT_EQ(pool.balance(), 0);
}

}  // namespace
