#include "verifier/TraceRegeneration.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "storage/Successor.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/SmallStack.h"
#include "tests/support/ZoneBuilders.h"
#include "verifier/DelayFilter.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/Trace.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;

// Clocks x (1) and y (2), both 0 at the start and equal until a reset.
// From A (x <= 3):
//   A -> B   enters the urgent B, where the test's delay stage cuts the zone
//            in two (x < 1 or x > 2), as a priority or broadcast stage cuts
//            a successor zone; being urgent, B keeps both parts apart;
//   B -> C   lets time pass again in C, where the part from x > 2 lies
//            inside the part from x < 1;
//   B -> E   resets both clocks: both parts reach the same state;
//   A -> D   needs x > 5, which A's invariant rules out;
//   D -> C   needs x < 4, which the state reached by the relaxed retry of
//            A -> D rules out; D -> H needs nothing;
//   A -> K   needs x > 5, which K's invariant x <= 4 rules out even
//            without A's invariant;
//   A -> G   at x == 3 resets y; G -> H at y == 4 (x - y stays 3);
//   E -> F   writes a[i] with i out of the array's range.
const char* const MODEL =
    "clock x, y; int i = 5; int a[2];"
    "process P() {"
    "  state A { x <= 3 }, B, C, D, E, F, G, H, K { x <= 4 }; urgent B; init A;"
    "  trans A -> B { },"
    "        B -> C { },"
    "        B -> E { assign x = 0, y = 0; },"
    "        A -> D { guard x > 5; },"
    "        D -> C { guard x < 4; },"
    "        D -> H { },"
    "        A -> K { guard x > 5; },"
    "        A -> G { guard x == 3; assign y = 0; },"
    "        G -> H { guard y == 4; },"
    "        C -> H { },"
    "        E -> F { assign a[i] = 1; };"
    "}"
    "system P;";

// The delay stage of the tests: in the location `cutAt` of process 0 it
// removes 1 <= x <= 2 from the zone before the ordinary delay, so the step
// into that location yields a union of two zones.
const Location* cutAt = nullptr;

class CuttingDelayFilter : public DelayFilter {
 public:
  bool put(Successor* successor) override {
    if (successor != nullptr && successor->state->getLocation(0) == cutAt) {
      successor->state->zone.subtractZone(zonebuild::zone(3, {zonebuild::atLeast(1, 1), zonebuild::upTo(1, 2)}));
    }
    return DelayFilter::put(successor);
  }
};

pipeline::Connectable* createCuttingDelayFilter(FilterConfiguration&, const char*) { return new CuttingDelayFilter(); }

class TraceRegenerationTest : public ::testing::Test {
 protected:
  TraceRegenerationTest() : m(MODEL), start(m.initialState()) {
    cutAt = &m.location("P", "B");
    configuration.setFactory(stages::DELAY_FILTER, createCuttingDelayFilter);
  }
  ~TraceRegenerationTest() override { cutAt = nullptr; }

  // The interned transition of P's edge from `source` to `target`.
  TraceStep step(const char* source, const char* target) const {
    Edge* const tuple[] = {m.edge("P", source, target), nullptr};
    return EdgeTupleTable::global().intern(tuple);
  }

  // A trace of the given steps, first step first.
  static TraceRef traceOf(std::initializer_list<TraceStep> steps) {
    ObjectRef<MTSTrace> trace(new MTSTrace());
    for (auto s = std::rbegin(steps); s != std::rend(steps); ++s) {
      trace->pushFront(*s);
    }
    return trace;
  }

  PathRef replay(std::initializer_list<TraceStep> steps, Expression* predicate = nullptr,
                 PathList* lastFrontier = nullptr, PathList* relaxedPaths = nullptr) {
    TraceRef trace = traceOf(steps);
    return generateTrace(configuration, *start, *trace, predicate, lastFrontier, relaxedPaths);
  }

  std::string where(const Path& node) const { return m.locations(*node.state); }

  static bool zoneIs(const Path& node, const dbm::dbmref_t& expected) {
    return node.state->zone.exactRelation(dbm::fed_t(expected)) == dbm::RELATION_EQUAL;
  }

  std::string zoneText(const Path& node) const {
    return node.state->zone.text(SystemClockAccessor(&m.system(), node.state));
  }

  // Runs `work` twice and checks that the second run, on a warm pool, gives
  // back exactly the states it takes: a state lost or released twice
  // changes the pool's size.
  void expectEveryStateBack(const std::function<void()>& work) {
    work();
    const std::size_t pooled = m.system().pooledStates();
    work();
    EXPECT_EQ(m.system().pooledStates(), pooled);
  }

  CompiledModel m;
  SymbolicStateHandle start;
  FilterConfiguration configuration;
};

// The zones of the model's states (clock 1 is x, clock 2 is y).
const dbm::dbmref_t startZone = zone(3, {upTo(1, 3), le(1, 2, 0), le(2, 1, 0)});
const dbm::dbmref_t earlyAtB = zone(3, {below(1, 1), le(1, 2, 0), le(2, 1, 0)});
const dbm::dbmref_t lateAtB = zone(3, {above(1, 2), upTo(1, 3), le(1, 2, 0), le(2, 1, 0)});
const dbm::dbmref_t diagonal = zone(3, {le(1, 2, 0), le(2, 1, 0)});

TEST_F(TraceRegenerationTest, EmptyTraceGivesTheDelayedStartState) {
  PathRef first = replay({});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->prev, nullptr);
  EXPECT_EQ(first->transition, Successor::emptyTransition());
  EXPECT_EQ(where(*first), "P.A");
  EXPECT_TRUE(zoneIs(*first, startZone)) << zoneText(*first);
  EXPECT_NE(first->state, start.get()) << "the start state is only cloned";

  // Linking a first node forward returns it and changes nothing.
  EXPECT_EQ(Path::linkBackwards(first.get()), first.get());
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(first->prev, nullptr);
}

TEST_F(TraceRegenerationTest, StartStateOfTwoZonesGivesTwoFirstNodes) {
  start->setLocation(0, &m.location("P", "B"));
  start->zone = dbm::fed_t(startZone);
  struct Case {
    const char* predicate;
    const dbm::dbmref_t& zone;
  };
  const Case cases[] = {{"x < 1", earlyAtB}, {"x > 2", lateAtB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.predicate);
    ExpressionRef predicate = m.formula(c.predicate);
    PathRef first = replay({}, predicate.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->prev, nullptr);
    EXPECT_EQ(first->state->zone.size(), 1);
    EXPECT_TRUE(zoneIs(*first, c.zone)) << zoneText(*first);
  }
  EXPECT_EQ(start->zone.size(), 1) << "the caller's start state is left as it was";
}

TEST_F(TraceRegenerationTest, PredicateChoosesAFinalStateAndLeavesItWhole) {
  struct Case {
    const char* predicate;
    bool found;
  };
  const Case cases[] = {{"P.A", true}, {"P.A && x > 2", true}, {"P.B", false}, {"x > 3", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.predicate);
    ExpressionRef predicate = m.formula(c.predicate);
    PathRef found = replay({}, predicate.get());
    ASSERT_EQ(found != nullptr, c.found);
    if (found != nullptr) {
      // The predicate ran on a clone: the path keeps the whole zone.
      EXPECT_TRUE(zoneIs(*found, startZone)) << zoneText(*found);
    }
  }
}

TEST_F(TraceRegenerationTest, ReplayedStatesAreExactAlongTheLinkedPath) {
  PathRef last = replay({step("A", "G"), step("G", "H")});
  ASSERT_NE(last, nullptr);
  Path* first = Path::linkBackwards(last.get());

  // Walking forward from the first node meets every step in order.
  std::vector<std::string> locations;
  std::vector<TraceStep> transitions;
  for (Path* node = first; node != nullptr; node = node->next) {
    locations.push_back(where(*node));
    transitions.push_back(node->transition);
  }
  EXPECT_EQ(locations, (std::vector<std::string>{"P.A", "P.G", "P.H"}));
  EXPECT_EQ(transitions, (std::vector<TraceStep>{Successor::emptyTransition(), step("A", "G"), step("G", "H")}));

  // x >= 7 lies above every constant of the model: an extrapolated zone
  // would have lost that bound.
  EXPECT_TRUE(zoneIs(*first->next, zone(3, {atLeast(1, 3), le(1, 2, 3), le(2, 1, -3)}))) << zoneText(*first->next);
  EXPECT_TRUE(zoneIs(*last, zone(3, {atLeast(1, 7), atLeast(2, 4), le(1, 2, 3), le(2, 1, -3)}))) << zoneText(*last);
}

TEST_F(TraceRegenerationTest, UnionOfZonesGivesOneCandidatePerZone) {
  // The frontier of the second step holds the candidates after the first.
  PathList frontier, relaxed;
  PathRef last = replay({step("A", "B"), step("B", "C")}, nullptr, &frontier, &relaxed);
  ASSERT_EQ(frontier.size(), 2u);
  const Path& one = *frontier.front();
  const Path& other = *frontier.back();
  EXPECT_EQ(one.prev, other.prev) << "both parts come from the same state";
  EXPECT_EQ(one.transition, step("A", "B"));
  EXPECT_EQ(other.transition, step("A", "B"));
  EXPECT_EQ(one.state->zone.size(), 1);
  EXPECT_EQ(other.state->zone.size(), 1);
  EXPECT_TRUE((zoneIs(one, earlyAtB) && zoneIs(other, lateAtB)) || (zoneIs(one, lateAtB) && zoneIs(other, earlyAtB)))
      << zoneText(one) << " / " << zoneText(other);

  // In C the part from x > 2 lies inside the part from x < 1: only the
  // larger one is left, whatever their order.
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(zoneIs(*last, diagonal)) << zoneText(*last);
  EXPECT_TRUE(zoneIs(*last->prev, earlyAtB)) << zoneText(*last->prev);
  EXPECT_TRUE(relaxed.empty());

  PathList laterFrontier;
  ASSERT_NE(replay({step("A", "B"), step("B", "C"), step("C", "H")}, nullptr, &laterFrontier, &relaxed), nullptr);
  ASSERT_EQ(laterFrontier.size(), 1u) << "the contained candidate was pruned";
  EXPECT_TRUE(zoneIs(*laterFrontier.front(), diagonal)) << zoneText(*laterFrontier.front());
}

TEST_F(TraceRegenerationTest, OfEqualStatesTheEarlierCandidateStays) {
  PathList frontier, relaxed;
  PathRef last = replay({step("A", "B"), step("B", "E")}, nullptr, &frontier, &relaxed);
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(frontier.size(), 2u);
  EXPECT_EQ(where(*last), "P.E");
  EXPECT_TRUE(zoneIs(*last, diagonal)) << zoneText(*last);
  EXPECT_EQ(last->prev.get(), frontier.front().get());
}

TEST_F(TraceRegenerationTest, StepNoCandidateCanTakeGivesNullAndWritesNothing) {
  // The server reports the null result to the client; the protocol
  // channel must not receive a stray line.
  testing::internal::CaptureStdout();
  PathRef none;
  EXPECT_NO_THROW(none = replay({step("A", "D"), step("D", "C")}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(none, nullptr);
}

TEST_F(TraceRegenerationTest, FailedStepIsRetriedOnceFromTheFrontierWithoutClockBounds) {
  // Stale entries in the caller's lists do not survive the call.
  PathRef stale = replay({});
  PathList frontier{stale}, relaxed{stale};

  PathRef result = replay({step("A", "D"), step("D", "H")}, nullptr, &frontier, &relaxed);
  EXPECT_EQ(result, nullptr) << "a relaxed path is not an exact trace";

  // The frontier is where the exact replay failed: the start state.
  ASSERT_EQ(frontier.size(), 1u);
  EXPECT_EQ(where(*frontier.front()), "P.A");
  EXPECT_TRUE(zoneIs(*frontier.front(), startZone)) << zoneText(*frontier.front());

  // The relaxed replay went on from the frontier with every clock free.
  ASSERT_EQ(relaxed.size(), 1u);
  const Path& end = *relaxed.front();
  EXPECT_EQ(where(end), "P.H");
  EXPECT_TRUE(zoneIs(end, zone(3, {above(1, 5)}))) << zoneText(end);
  ASSERT_NE(end.prev, nullptr);
  EXPECT_EQ(where(*end.prev), "P.D");
  EXPECT_EQ(end.prev->transition, step("A", "D"));
  EXPECT_EQ(end.prev->prev.get(), frontier.front().get());
}

TEST_F(TraceRegenerationTest, SecondFailingStepAfterARetryEndsTheReplay) {
  PathList frontier, relaxed;
  EXPECT_EQ(replay({step("A", "D"), step("D", "C")}, nullptr, &frontier, &relaxed), nullptr);
  EXPECT_TRUE(relaxed.empty());
  ASSERT_EQ(frontier.size(), 1u) << "the frontier of the first failure is kept";
  EXPECT_EQ(where(*frontier.front()), "P.A");
}

TEST_F(TraceRegenerationTest, RetryThatFailsAsWellEndsTheReplay) {
  PathList frontier, relaxed;
  EXPECT_EQ(replay({step("A", "K"), step("A", "B")}, nullptr, &frontier, &relaxed), nullptr);
  EXPECT_TRUE(relaxed.empty());
  ASSERT_EQ(frontier.size(), 1u);
  EXPECT_EQ(where(*frontier.front()), "P.A");
}

TEST_F(TraceRegenerationTest, OnlyOneOfTheListsMeansNoRetry) {
  PathList frontier, relaxed;
  EXPECT_EQ(replay({step("A", "D"), step("D", "H")}, nullptr, &frontier, nullptr), nullptr);
  ASSERT_EQ(frontier.size(), 1u);
  EXPECT_EQ(replay({step("A", "D"), step("D", "H")}, nullptr, nullptr, &relaxed), nullptr);
  EXPECT_TRUE(relaxed.empty());
}

TEST_F(TraceRegenerationTest, EveryStateGoesBackToThePool) {
  ExpressionRef predicate = m.formula("x > 2");
  const std::vector<std::function<void()>> runs = {
      [&] { replay({}); },
      [&] {
        replay({step("A", "B"), step("B", "C")});
      },
      [&] {
        replay({step("A", "B"), step("B", "E")}, predicate.get());
      },
      [&] {
        replay({step("A", "D"), step("D", "H")});
      },
      [&] {
        PathList frontier, relaxed;
        replay({step("A", "D"), step("D", "H")}, nullptr, &frontier, &relaxed);
      },
      [&] {
        EXPECT_THROW(replay({step("A", "B"), step("B", "E"), step("E", "F")}), CannotEvaluateExpression);
      },
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    expectEveryStateBack(runs[i]);
  }
}

TEST_F(TraceRegenerationTest, MissingStageIsAFaultOfTheTable) {
  for (const char* name : {stages::DELAY_FILTER, stages::SUCCESSOR_FILTER}) {
    SCOPED_TRACE(name);
    FilterConfiguration table;
    table.remove(name);
    TraceRef trace = traceOf({step("A", "B")});
    EXPECT_THROW(generateTrace(table, *start, *trace, nullptr), Bug);
  }
}

TEST_F(TraceRegenerationTest, LongPathDiesWithoutDeepRecursion) {
  constexpr int length = 20000;
  PathRef last(new Path(nullptr, Successor::emptyTransition(), m.system().newState()));
  for (int n = 1; n < length; ++n) {
    last = PathRef(new Path(last, step("B", "C"), m.system().newState()));
  }
  Path* first = Path::linkBackwards(last.get());
  EXPECT_EQ(first->prev, nullptr);
  const std::size_t pooled = m.system().pooledStates();
  test_support::runOnSmallStack([&] { last = nullptr; });
  EXPECT_EQ(m.system().pooledStates(), pooled + length);
}

TEST_F(TraceRegenerationTest, DyingNodeUnlinksItselfFromItsPredecessor) {
  PathRef first(new Path(nullptr, Successor::emptyTransition(), m.system().newState()));
  PathRef second(new Path(first, step("A", "B"), m.system().newState()));
  Path::linkBackwards(second.get());
  ASSERT_EQ(first->next, second.get());
  second = nullptr;
  EXPECT_EQ(first->next, nullptr);
}

// Models on which the replay enumerates the transitions of each state:
// priorities declared, or a broadcast receiver with a clock guard. P's edge
// A -> B is guarded by an integer condition that never holds, which the
// successor stage alone would not look at.
const char* const PRIORITY_MODEL =
    "clock x; chan h, k; chan priority h < k; int v;"
    "process P() { state A, B; init A; trans A -> B { guard v == 1; }, A -> A { sync h!; }; }"
    "process Q() { state A, B; init A; trans A -> B { guard x > 1; sync h?; }; }"
    "system P, Q;";
const char* const BROADCAST_MODEL =
    "clock x; broadcast chan h; int v;"
    "process P() { state A, B; init A; trans A -> B { guard v == 1; }, A -> A { sync h!; }; }"
    "process Q() { state A, B; init A; trans A -> B { guard x > 1; sync h?; }; }"
    "system P, Q;";
const char* const PLAIN_MODEL =
    "clock x; chan h; int v;"
    "process P() { state A, B; init A; trans A -> B { guard v == 1; }, A -> A { sync h!; }; }"
    "process Q() { state A, B; init A; trans A -> B { guard x > 1; sync h?; }; }"
    "system P, Q;";

TEST(TraceRegenerationModeTest, EnumeratingModeReplaysOnlyEnabledTransitions) {
  struct Case {
    const char* model;
    bool enumerating;
  };
  const Case cases[] = {{PRIORITY_MODEL, true}, {BROADCAST_MODEL, true}, {PLAIN_MODEL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    CompiledModel m(c.model);
    ASSERT_EQ(m.system().prioritiesDeclared || m.system().broadcastClockGuards, c.enumerating);
    SymbolicStateHandle start(m.initialState());
    FilterConfiguration configuration;
    Edge* const pair[] = {m.edge("P", "A", "A"), m.edge("Q", "A", "B"), nullptr};
    Edge* const guarded[] = {m.edge("P", "A", "B"), nullptr};
    ObjectRef<MTSTrace> trace(new MTSTrace());

    // The synchronisation is enabled: both modes replay it, with its clock guard.
    trace->pushFront(EdgeTupleTable::global().intern(pair));
    PathRef synchronised = generateTrace(configuration, *start, *trace, nullptr);
    ASSERT_NE(synchronised, nullptr);
    EXPECT_EQ(m.locations(*synchronised->state), "P.A Q.B");
    EXPECT_TRUE(synchronised->state->zone.exactRelation(dbm::fed_t(zone(2, {above(1, 1)}))) == dbm::RELATION_EQUAL);

    // The edge whose integer guard fails: only enumeration notices.
    trace = new MTSTrace();
    trace->pushFront(EdgeTupleTable::global().intern(guarded));
    PathRef applied = generateTrace(configuration, *start, *trace, nullptr);
    EXPECT_EQ(applied == nullptr, c.enumerating);

    // Every state taken during a replay goes back to the pool.
    const auto replayBoth = [&] {
      for (TraceStep step : {EdgeTupleTable::global().intern(pair), EdgeTupleTable::global().intern(guarded)}) {
        ObjectRef<MTSTrace> single(new MTSTrace());
        single->pushFront(step);
        generateTrace(configuration, *start, *single, nullptr);
      }
    };
    replayBoth();
    const std::size_t pooled = m.system().pooledStates();
    replayBoth();
    EXPECT_EQ(m.system().pooledStates(), pooled);

    // Enumeration needs the transition and copy stages.
    if (c.enumerating) {
      for (const char* name : {stages::TRANSITION_FILTER, stages::COPY_FILTER}) {
        FilterConfiguration table;
        table.remove(name);
        EXPECT_THROW(generateTrace(table, *start, *trace, nullptr), Bug) << name;
      }
    }
  }
}

}  // namespace
