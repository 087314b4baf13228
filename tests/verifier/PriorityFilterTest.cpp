// The priority stage on small compiled models, chained as the driver chains
// it on a model with priorities: the real transition stage, the priority
// stage under "copy-filter", and the successor stage. Which transitions
// survive, the zones they survive in, the guards they carry, and the pool
// kept whole.
#include "verifier/PriorityFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pipeline/keys.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/verifier/SuccessorSinks.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorSideFilters.h"

namespace {

using modeltest::CompiledModel;
using stagetest::Collect;
using stagetest::CollectingSink;
using stagetest::PoolGuard;

// transition -> "copy-filter" (aliased to the priority stage) -> successor
// -> a sink that keeps the successors with their guards.
struct Chain {
  explicit Chain(CompiledModel& model) : model(model) {
    FilterConfiguration table;
    table.alias(stages::COPY_FILTER, stages::PRIORITY_FILTER);
    transition = table.createAs<pipeline::Filter<SymbolicState, Successor>>(stages::TRANSITION_FILTER);
    priority = table.createAs<PriorityFilter>(stages::COPY_FILTER);
    successor = table.createAs<pipeline::Filter<Successor, Successor>>(stages::SUCCESSOR_FILTER);
    transition->connect(priority.get());
    priority->connect(successor.get());
    successor->connect(&sink);
    for (pipeline::Connectable* stage :
         {static_cast<pipeline::Connectable*>(transition.get()), static_cast<pipeline::Connectable*>(priority.get()),
          static_cast<pipeline::Connectable*>(successor.get())}) {
      pipeline::give(*stage, verifier::SYSTEM, &model.system());
      stage->prepare();
    }
  }

  // The sorted location listings of the successors of the state.
  std::vector<std::string> successorsOf(SymbolicState* state) {
    transition->put(state);
    std::vector<std::string> out;
    for (const Successor& item : sink.items) {
      out.push_back(model.locations(*item.state));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The successor in the given locations; fails the test when there is none.
  const Successor* at(const std::string& locations) const {
    for (const Successor& item : sink.items) {
      if (model.locations(*item.state) == locations) {
        return &item;
      }
    }
    ADD_FAILURE() << "no successor in " << locations;
    return nullptr;
  }

  CompiledModel& model;
  std::unique_ptr<pipeline::Filter<SymbolicState, Successor>> transition;
  std::unique_ptr<PriorityFilter> priority;
  std::unique_ptr<pipeline::Filter<Successor, Successor>> successor;
  Collect sink;
};

// ---- Discrete choices (no clocks: the zone has the reference clock only)

struct DiscreteCase {
  const char* name;
  std::string text;
  bool partial;                    // the channel relation is not layered
  std::vector<std::string> fired;  // successors of the initial state, sorted
};

void PrintTo(const DiscreteCase& c, std::ostream* out) { *out << c.name; }

// Q receives on every channel of the models below and takes no part
// otherwise.
const char* const RECEIVER = "process Q() { state A; init A; trans A -> A { sync a?; }, A -> A { sync b?; }; }";

std::string withReceiver(const std::string& declarations, const std::string& p, const std::string& system) {
  return declarations + "process P() { state A, B, C, D; init A; trans " + p + "; }" + RECEIVER + system;
}

class DiscretePriorities : public testing::TestWithParam<DiscreteCase> {};

TEST_P(DiscretePriorities, OnlyTransitionsOfTheHighestPriorityFire) {
  const DiscreteCase& c = GetParam();
  CompiledModel m(c.text);
  ASSERT_TRUE(m.system().prioritiesDeclared);
  ASSERT_LT(SymbolicStateHandle(m.initialState())->zone.getDimension(), 2u) << "the cases are meant without clocks";
  ASSERT_EQ(!m.system().layeredPriorities, c.partial);
  // A layered relation is a partial one as well: the stage for partial
  // orders must give the same answer there.
  std::vector<bool> regimes{m.system().layeredPriorities};
  if (m.system().layeredPriorities) {
    regimes.push_back(false);
  }
  for (bool layered : regimes) {
    PoolGuard pool(m.system());
    m.system().layeredPriorities = layered;
    {
      Chain chain(m);
      ASSERT_EQ(chain.priority->partialOrder(), !layered);
      EXPECT_EQ(chain.successorsOf(m.initialState()), c.fired) << (layered ? "layered" : "as a partial order");
    }
    EXPECT_EQ(pool.balance(), 0) << (layered ? "layered" : "as a partial order");
  }
}

INSTANTIATE_TEST_SUITE_P(
    PriorityFilterTest, DiscretePriorities,
    testing::Values(
        // Channels a and b only: `default` and the others stay unrelated, so
        // the relation is partial.
        DiscreteCase{
            "higherChannelOnly",
            withReceiver("chan a, b; chan priority a < b;", "A -> B { sync a!; }, A -> C { sync b!; }", "system P, Q;"),
            true,
            {"P.C Q.A"}},
        DiscreteCase{"higherChannelOnlyLayered",
                     withReceiver("chan a, b; chan priority default < a < b;",
                                  "A -> B { sync a!; }, A -> C { sync b!; }", "system P, Q;"),
                     false,
                     {"P.C Q.A"}},
        // An internal step is channel value 0, where `default` stands.
        DiscreteCase{"internalStepAtDefault",
                     withReceiver("chan a, b; chan priority a < default < b;",
                                  "A -> B { }, A -> C { sync a!; }, A -> D { sync b!; }", "system P, Q;"),
                     false,
                     {"P.D Q.A"}},
        DiscreteCase{"defaultAboveTheLowerChannel",
                     withReceiver("chan a, b; chan priority a < default < b; int v;",
                                  "A -> B { }, A -> C { sync a!; }, A -> D { guard v == 1; sync b!; }", "system P, Q;"),
                     false,
                     {"P.B Q.A"}},
        // A channel no declaration names takes the place of `default`.
        DiscreteCase{"unnamedChannelAtDefault",
                     withReceiver("chan a, b; chan priority a < default;", "A -> B { sync a!; }, A -> C { sync b!; }",
                                  "system P, Q;"),
                     false,
                     {"P.C Q.A"}},
        DiscreteCase{"processPriorityOrdersInternalSteps",
                     "process P() { state A, B; init A; trans A -> B { }; }"
                     "process R() { state A, B; init A; trans A -> B { }; } system P < R;",
                     false,
                     {"P.A R.B"}},
        DiscreteCase{"equalProcessPrioritiesBothSurvive",
                     "process P() { state A, B; init A; trans A -> B { }; }"
                     "process R() { state A, B; init A; trans A -> B { }; }"
                     "process S() { state A; init A; } system P, R < S;",
                     false,
                     {"P.A R.B S.A", "P.B R.A S.A"}},
        // Channels the relation leaves unrelated: process priorities decide.
        DiscreteCase{"unrelatedChannelsByProcessPriority",
                     "chan a, b;"
                     "process P() { state A, B; init A; trans A -> B { sync a!; }; }"
                     "process R() { state A, B; init A; trans A -> B { sync b!; }; }" +
                         std::string(RECEIVER) + "system Q < P < R;",
                     false,
                     {"Q.A P.A R.B"}},
        // A broadcast counts with its sender alone: S's broadcast loses to
        // T's internal step although its receiver R is above T. The same
        // exchange as a handshake counts with R and wins.
        DiscreteCase{"broadcastCountsItsSender",
                     "broadcast chan a;"
                     "process S() { state A, B; init A; trans A -> B { sync a!; }; }"
                     "process T() { state A, B; init A; trans A -> B { }; }"
                     "process R() { state A, B; init A; trans A -> B { sync a?; }; } system S < T < R;",
                     false,
                     {"S.A T.B R.A"}},
        DiscreteCase{"handshakeCountsItsReceiver",
                     "chan a;"
                     "process S() { state A, B; init A; trans A -> B { sync a!; }; }"
                     "process T() { state A, B; init A; trans A -> B { }; }"
                     "process R() { state A, B; init A; trans A -> B { sync a?; }; } system S < T < R;",
                     false,
                     {"S.B T.A R.B"}}),
    [](const testing::TestParamInfo<DiscreteCase>& info) { return std::string(info.param.name); });

// ---- With clocks: the source zone is x <= 10 after a delay from the start

struct Survivor {
  std::string locations;
  const char* zone;   // the successor's zone, as a formula over the source zone
  const char* guard;  // where the priority guard holds in the source zone; null for no guard
};

struct ClockCase {
  const char* name;
  std::string text;
  bool partial;
  std::vector<Survivor> survivors;  // sorted by locations
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class ClockPriorities : public testing::TestWithParam<ClockCase> {
 protected:
  static SymbolicState* source(const CompiledModel& m) {
    SymbolicState* state = m.initialState();
    state->delay();
    m.formula("x <= 10")->evaluate(state);
    return state;
  }

  // The zone equals the source zone restricted to the formula.
  static testing::AssertionResult zoneIs(const CompiledModel& m, SymbolicState& state, const char* formula) {
    SymbolicStateHandle expected(source(m));
    m.formula(formula)->evaluate(expected.get());
    if (state.zone.exactRelation(expected->zone) == dbm::RELATION_EQUAL) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "zone " << text(m, state) << ", expected " << text(m, *expected);
  }

  static std::string text(const CompiledModel& m, SymbolicState& state) {
    return state.zone.text(SystemClockAccessor(&m.system(), &state));
  }
};

TEST_P(ClockPriorities, DominatedTransitionsSurviveWhereTheDominatingOnesAreDisabled) {
  const ClockCase& c = GetParam();
  CompiledModel m(c.text);
  ASSERT_EQ(!m.system().layeredPriorities, c.partial);
  PoolGuard pool(m.system());
  {
    Chain chain(m);
    std::vector<std::string> expected;
    for (const Survivor& survivor : c.survivors) {
      expected.push_back(survivor.locations);
    }
    ASSERT_EQ(chain.successorsOf(source(m)), expected);
    for (const Survivor& survivor : c.survivors) {
      const Successor* item = chain.at(survivor.locations);
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(zoneIs(m, *item->state, survivor.zone)) << survivor.locations;
      if (survivor.guard == nullptr) {
        EXPECT_EQ(item->priorityGuard, nullptr) << survivor.locations;
        continue;
      }
      ASSERT_NE(item->priorityGuard, nullptr) << survivor.locations;
      SymbolicStateHandle probe(source(m));
      item->priorityGuard->evaluate(probe.get());
      EXPECT_TRUE(zoneIs(m, *probe, survivor.guard)) << "guard of " << survivor.locations;
    }
  }
  EXPECT_EQ(pool.balance(), 0);
}

// P offers a, b and c; Q takes any of them.
std::string clockModel(const std::string& priorities, const std::string& p) {
  return "clock x; chan a, b, c;" + priorities + "process P() { state A, B, C, D; init A; trans " + p +
         "; }"
         "process Q() { state A; init A; trans A -> A { sync a?; }, A -> A { sync b?; }, A -> A { sync c?; }; }"
         "system P, Q;";
}

INSTANTIATE_TEST_SUITE_P(
    PriorityFilterTest, ClockPriorities,
    testing::Values(
        // Layered: b above a above the internal step. The internal step's
        // group sees nothing, because a has no clock guard: wherever b is
        // disabled, a is enabled.
        ClockCase{"layeredLowerGroupsNarrowed",
                  clockModel("chan priority default < a < b, c;",
                             "A -> B { sync a!; }, A -> C { guard x > 3; sync b!; }, A -> D { guard x < 1; }"),
                  false,
                  {{"P.B Q.A", "x <= 3", "x <= 3"}, {"P.C Q.A", "x > 3", nullptr}}},
        ClockCase{
            "layeredThreeGroups",
            clockModel("chan priority default < a < b, c;",
                       "A -> B { guard x > 1; sync a!; }, A -> C { guard x > 3; sync b!; },"
                       "A -> D { guard x < 1; }"),
            false,
            {{"P.B Q.A", "x > 1 && x <= 3", "x <= 3"}, {"P.C Q.A", "x > 3", nullptr}, {"P.D Q.A", "x < 1", "x <= 1"}}},
        // Two transitions of one group: both block the group below.
        ClockCase{"layeredGroupOfTwo",
                  clockModel("chan priority default < a < b, c;",
                             "A -> B { sync a!; }, A -> C { guard x > 6; sync b!; },"
                             "A -> D { guard x < 2; sync c!; }"),
                  false,
                  {{"P.B Q.A", "x >= 2 && x <= 6", "x >= 2 && x <= 6"},
                   {"P.C Q.A", "x > 6", nullptr},
                   {"P.D Q.A", "x < 2", nullptr}}},
        // Partial (`default` unrelated): a survives where both b and c are
        // disabled; the internal step, related to nothing, keeps its zone.
        ClockCase{"partialBelowTwo",
                  clockModel("chan priority a < b, c;",
                             "A -> A { guard x > 9; }, A -> B { sync a!; }, A -> C { guard x > 6; sync b!; },"
                             "A -> D { guard x < 2; sync c!; }"),
                  true,
                  {{"P.A Q.A", "x > 9", nullptr},
                   {"P.B Q.A", "x >= 2 && x <= 6", "x >= 2 && x <= 6"},
                   {"P.C Q.A", "x > 6", nullptr},
                   {"P.D Q.A", "x < 2", nullptr}}},
        ClockCase{"partialDroppedWhereNothingIsLeft",
                  clockModel("chan priority a < b, c;", "A -> B { guard x < 5; sync a!; }, A -> C { sync b!; }"),
                  true,
                  {{"P.C Q.A", "x <= 10", nullptr}}},
        // A broadcast blocks the lower handshake only where its sender's
        // guard fails; R's guard on the receiving edge does not count
        // (counting it, h would survive up to x <= 7).
        ClockCase{"broadcastBlocksBySenderGuardOnly",
                  "clock x; broadcast chan a; chan h; chan priority h < a;"
                  "process S() { state A, B; init A; trans A -> B { guard x > 3; sync a!; }; }"
                  "process R() { state A, B; init A; trans A -> B { guard x > 7; sync a?; }; }"
                  "process H() { state A, B; init A; trans A -> B { sync h!; }; }"
                  "process K() { state A, B; init A; trans A -> B { sync h?; }; }"
                  "system S, R, H, K;",
                  true,
                  {{"S.A R.A H.B K.B", "x <= 3", "x <= 3"}, {"S.B R.B H.A K.A", "x > 7", nullptr}}}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// ---- The batch as the stage behind sees it

// P and R each offer an internal step, neither above the other; S is above
// both and idle. Without clocks, or with a clock nobody constrains.
std::string twoEqualSteps(bool clocks) {
  return std::string(clocks ? "clock x;" : "") +
         "process P() { state A, B; init A; trans A -> B { }; }"
         "process R() { state A, B; init A; trans A -> B { }; }"
         "process S() { state A; init A; trans A -> A { guard false; }; } system P, R < S;";
}

// The transition stage feeding the priority stage, which feeds a sink that
// records null items as well.
struct Batch {
  Batch(CompiledModel& model, bool layered) : model(model) {
    model.system().layeredPriorities = layered;
    FilterConfiguration table;
    transition = table.createAs<pipeline::Filter<SymbolicState, Successor>>(stages::TRANSITION_FILTER);
    priority = table.createAs<PriorityFilter>(stages::PRIORITY_FILTER);
    transition->connect(priority.get());
    priority->connect(&sink);
    for (pipeline::Connectable* stage :
         {static_cast<pipeline::Connectable*>(transition.get()), static_cast<pipeline::Connectable*>(priority.get())}) {
      pipeline::give(*stage, verifier::SYSTEM, &model.system());
      stage->prepare();
    }
  }

  CompiledModel& model;
  std::unique_ptr<pipeline::Filter<SymbolicState, Successor>> transition;
  std::unique_ptr<PriorityFilter> priority;
  CollectingSink sink;
};

TEST(PriorityFilterTest, EmptyBatchGivesTheStateBackAndStillEndsTheBatch) {
  for (bool clocks : {false, true}) {
    for (bool layered : {true, false}) {
      CompiledModel m(std::string(clocks ? "clock x;" : "") +
                      "process P() { state A; init A; } process R() { state A; init A; } system P < R;");
      PoolGuard pool(m.system());
      {
        Batch batch(m, layered);
        EXPECT_TRUE(batch.transition->put(m.initialState()));
        EXPECT_EQ(batch.sink.describe(m), std::vector<std::string>{"null"})
            << "clocks " << clocks << ", layered " << layered;
      }
      EXPECT_EQ(pool.balance(), 0) << "clocks " << clocks << ", layered " << layered;
    }
  }
}

// Every survivor owns a state of its own and a null item follows the last
// one; when the stage behind raises, the source state and the clones not yet
// handed on go back to the pool, and the next batch starts clean.
TEST(PriorityFilterTest, SurvivorsOwnTheirStatesAndAFailureLosesNone) {
  for (bool clocks : {false, true}) {
    for (bool layered : {true, false}) {
      const std::string regime = std::string(clocks ? "clocks" : "no clocks") + (layered ? ", layered" : ", partial");
      CompiledModel m(twoEqualSteps(clocks));
      PoolGuard pool(m.system());
      {
        Batch batch(m, layered);
        batch.sink.throwOnPut = true;
        EXPECT_THROW(batch.transition->put(m.initialState()), std::runtime_error) << regime;
        EXPECT_EQ(pool.balance(), 0) << regime;

        batch.sink.throwOnPut = false;
        batch.sink.items.clear();
        SymbolicState* state = m.initialState();
        EXPECT_TRUE(batch.transition->put(state));
        const std::vector<CollectingSink::Item>& seen = batch.sink.items;
        ASSERT_EQ(seen.size(), 3u) << regime;
        EXPECT_TRUE(seen[2].isNull()) << regime;
        const std::set<Edge* const*> transitions{seen[0].transition, seen[1].transition};
        EXPECT_EQ(transitions, (std::set<Edge* const*>{stagetest::tuple({m.edge("P", "A", "B")}),
                                                       stagetest::tuple({m.edge("R", "A", "B")})}))
            << regime;
        EXPECT_NE(seen[0].state, seen[1].state) << regime;
      }
      EXPECT_EQ(pool.balance(), 0) << regime;
    }
  }
}

TEST(PriorityFilterTest, PrepareForgetsABatchCutShort) {
  CompiledModel m(twoEqualSteps(false));
  PoolGuard pool(m.system());
  {
    Batch batch(m, true);
    SymbolicStateHandle abandoned(m.initialState());
    Successor item(abandoned.get(), stagetest::tuple({m.edge("P", "A", "B")}));
    EXPECT_TRUE(batch.priority->put(&item));
    batch.priority->prepare();
    EXPECT_TRUE(batch.transition->put(m.initialState()));
    EXPECT_EQ(batch.sink.items.size(), 3u) << "a transition of the abandoned batch came through";
  }
  EXPECT_EQ(pool.balance(), 0);
}

TEST(PriorityFilterTest, StageTableMakesItUnderItsNameAndUnderCopyWhenAliased) {
  FilterConfiguration table;
  std::unique_ptr<pipeline::Connectable> made(table.create(stages::PRIORITY_FILTER));
  auto* stage = dynamic_cast<PriorityFilter*>(made.get());
  ASSERT_NE(stage, nullptr);
  EXPECT_FALSE(stage->partialOrder());
  EXPECT_NE(table.createAs<LazyCopyFilter>(stages::COPY_FILTER), nullptr);
  table.alias(stages::COPY_FILTER, stages::PRIORITY_FILTER);
  EXPECT_NE(table.createAs<PriorityFilter>(stages::COPY_FILTER), nullptr);
  EXPECT_NE(table.createAs<PriorityFilter>(stages::PRIORITY_FILTER), nullptr);
}

}  // namespace
