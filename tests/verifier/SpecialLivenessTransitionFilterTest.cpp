// The transition stage of the liveness searches on small compiled models with
// priorities, with guarded broadcast receivers and with both: the exact
// transitions handed on with the conditions they carry, the source state on
// every item and untouched, and every state of the inner chain back in the
// pool, also when a stage inside or behind raises.
#include "verifier/SpecialLivenessTransitionFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;
using stagetest::PoolGuard;

enum class Variant { priorities, broadcast, both };

StageFactory factoryOf(Variant variant) {
  switch (variant) {
    case Variant::priorities:
      return createPriorityLivenessTransitionFilter;
    case Variant::broadcast:
      return createSpecialLivenessTransitionFilter;
    case Variant::both:
      return createPriorityBroadcastLivenessTransitionFilter;
  }
  return nullptr;
}

/**
 * Keeps a copy of every item (the states are the caller's, so it owns
 * none); raises when the item numbered `throwAt` arrives.
 */
struct Recorder : pipeline::Sink<Successor> {
  bool put(Successor* item) override {
    if (item == nullptr) {
      ++nullItems;
      return true;
    }
    if (static_cast<int>(items.size()) == throwAt) {
      throwAt = -1;
      throw std::runtime_error("checker failed");
    }
    items.push_back(*item);
    return true;
  }

  std::vector<Successor> items;
  int nullItems = 0;
  int throwAt = -1;
};

/** The stage as the table makes it under "transition-filter-liveness", wired to a recorder. */
struct Stage {
  Stage(const CompiledModel& model, Variant variant) {
    table.setFactory(stages::TRANSITION_FILTER_LIVENESS, factoryOf(variant));
    stage = table.createAs<SpecialLivenessTransitionFilter>(stages::TRANSITION_FILTER_LIVENESS);
    stage->connect(&sink);
    pipeline::give(*stage, verifier::SYSTEM, &model.system());
    stage->prepare();
  }

  FilterConfiguration table;
  std::unique_ptr<SpecialLivenessTransitionFilter> stage;
  Recorder sink;
};

/** The initial state after a delay, cut by the invariants and by x <= 10 when the model has clocks. */
SymbolicState* sourceOf(const CompiledModel& m) {
  SymbolicState* state = m.initialState();
  if (state->zone.getDimension() >= 2) {
    state->delay();
    m.system().checkInvariants(state);
    m.formula("x <= 10")->evaluate(state);
  }
  return state;
}

struct EdgeName {
  const char* process;
  const char* source;
  const char* target;
  int nth = 0;
};

struct Handed {
  std::vector<EdgeName> edges;
  const char* guard;  // where the condition holds in the source zone; null for none
};

struct Case {
  const char* name;
  Variant variant;
  std::string model;
  std::vector<Handed> expected;  // in the order handed on, closing item left out
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Edge* const* tupleOf(const CompiledModel& m, const std::vector<EdgeName>& names) {
  std::vector<Edge*> edges;
  for (const EdgeName& name : names) {
    edges.push_back(m.edge(name.process, name.source, name.target, name.nth));
  }
  edges.push_back(nullptr);
  return EdgeTupleTable::global().intern(edges.data());
}

std::string zoneText(const CompiledModel& m, SymbolicState& state) {
  return state.zone.text(SystemClockAccessor(&m.system(), &state));
}

// The condition, evaluated on a copy of the source, leaves the source zone
// restricted to the formula.
testing::AssertionResult conditionIs(const CompiledModel& m, SymbolicState& source, const Expression& condition,
                                     const char* formula) {
  SymbolicStateHandle probe(source.clone());
  SymbolicStateHandle expected(source.clone());
  const_cast<Expression&>(condition).evaluate(probe.get());
  m.formula(formula)->evaluate(expected.get());
  if (probe->zone.exactRelation(expected->zone) == dbm::RELATION_EQUAL) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "condition leaves " << zoneText(m, *probe) << ", expected "
                                     << zoneText(m, *expected);
}

// Checks the items against the case: each carries the source, the expected
// transition and condition; the closing item comes last.
void expectHandedOn(const CompiledModel& m, const Case& c, SymbolicState* source, const std::vector<Successor>& items) {
  ASSERT_EQ(items.size(), c.expected.size() + 1);
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    const Successor& item = items[i];
    const Handed& handed = c.expected[i];
    EXPECT_EQ(item.state, source) << "item " << i;
    EXPECT_EQ(item.transition, tupleOf(m, handed.edges)) << "item " << i;
    if (handed.guard == nullptr) {
      EXPECT_EQ(item.priorityGuard, nullptr) << "item " << i;
    } else if (item.priorityGuard == nullptr) {
      ADD_FAILURE() << "item " << i << " has no condition, expected " << handed.guard;
    } else {
      EXPECT_TRUE(conditionIs(m, *source, *item.priorityGuard, handed.guard)) << "item " << i;
    }
  }
  const Successor& closing = items.back();
  EXPECT_EQ(closing.state, source);
  EXPECT_FALSE(closing.hasTransition());
  EXPECT_EQ(closing.priorityGuard, nullptr);
}

class HandedOn : public testing::TestWithParam<Case> {};

TEST_P(HandedOn, ExactlyTheTransitionsTheInnerStagesLetThroughEachWithTheSource) {
  const Case& c = GetParam();
  CompiledModel m(c.model);
  PoolGuard pool(m.system());
  {
    Stage stage(m, c.variant);
    SymbolicStateHandle source(sourceOf(m));
    SymbolicStateHandle before(source->clone());
    const long held = pool.balance();

    EXPECT_TRUE(stage.stage->put(source.get()));
    EXPECT_EQ(pool.balance(), held) << "every state of the inner chain goes back exactly once";
    EXPECT_EQ(stage.sink.nullItems, 0);
    expectHandedOn(m, c, source.get(), stage.sink.items);
    EXPECT_EQ(m.locations(*source), m.locations(*before));
    EXPECT_EQ(source->zone.exactRelation(before->zone), dbm::RELATION_EQUAL) << zoneText(m, *source);

    // The stage is ready for the next state at once: the same answer again.
    stage.sink.items.clear();
    EXPECT_TRUE(stage.stage->put(source.get()));
    expectHandedOn(m, c, source.get(), stage.sink.items);
    EXPECT_EQ(pool.balance(), held);
  }
  EXPECT_EQ(pool.balance(), 0);
}

// The checker behind raises at every item in turn: the exception passes,
// every state of the inner chain is back in the pool, the source is the
// caller's still, and the next state gets the full answer.
TEST_P(HandedOn, RaiseBehindLosesNoStateAndLeavesTheStageClean) {
  const Case& c = GetParam();
  CompiledModel m(c.model);
  PoolGuard pool(m.system());
  {
    Stage stage(m, c.variant);
    SymbolicStateHandle source(sourceOf(m));
    const long held = pool.balance();
    for (int at = 0; at <= static_cast<int>(c.expected.size()); ++at) {
      stage.sink.items.clear();
      stage.sink.throwAt = at;
      EXPECT_THROW(stage.stage->put(source.get()), std::runtime_error) << "raised at item " << at;
      EXPECT_EQ(pool.balance(), held) << "raised at item " << at;

      stage.sink.items.clear();
      EXPECT_TRUE(stage.stage->put(source.get()));
      expectHandedOn(m, c, source.get(), stage.sink.items);
      EXPECT_EQ(pool.balance(), held) << "after the raise at item " << at;
    }
  }
  EXPECT_EQ(pool.balance(), 0);
}

// Q takes a, b and c (edges 0, 1, 2 of its one location).
std::string withReceiverOfABC(const std::string& declarations, const std::string& p) {
  return "clock x; chan a, b, c;" + declarations + "process P() { state A, B, C, D; init A; trans " + p +
         "; }"
         "process Q() { state A; init A; trans A -> A { sync a?; }, A -> A { sync b?; }, A -> A { sync c?; }; }"
         "system P, Q;";
}

INSTANTIATE_TEST_SUITE_P(
    SpecialLivenessTransitionFilterTest, HandedOn,
    testing::Values(
        // b is above a; without clocks the lower one is gone.
        Case{"prioritiesWithoutClocks",
             Variant::priorities,
             "chan a, b; chan priority a < b;"
             "process P() { state A, B, C; init A; trans A -> B { sync a!; }, A -> C { sync b!; }; }"
             "process Q() { state A; init A; trans A -> A { sync a?; }, A -> A { sync b?; }; } system P, Q;",
             {{{{"P", "A", "C"}, {"Q", "A", "A", 1}}, nullptr}}},
        // Layered: b's group first; a's group only where b is disabled
        // (x <= 3); the internal step's group sees nothing (a is unguarded).
        Case{"prioritiesGroupByGroup",
             Variant::priorities,
             withReceiverOfABC("chan priority default < a < b, c;",
                               "A -> B { sync a!; }, A -> C { guard x > 3; sync b!; }, A -> D { guard x < 1; }"),
             {{{{"P", "A", "C"}, {"Q", "A", "A", 1}}, nullptr}, {{{"P", "A", "B"}, {"Q", "A", "A", 0}}, "x <= 3"}}},
        // The higher channel has no receiver: the lower one is not suppressed.
        Case{"prioritiesLowerOnlyWithoutClocks",
             Variant::priorities,
             "chan a, b; chan priority a < b;"
             "process P() { state A, B, C; init A; trans A -> B { sync a!; }, A -> C { sync b!; }; }"
             "process Q() { state A; init A; trans A -> A { sync a?; }; } system P, Q;",
             {{{{"P", "A", "B"}, {"Q", "A", "A"}}, nullptr}}},
        // The receiver joins where x <= 2: the sender alone on the rest
        // (condition x > 2), both on x <= 2 (their own guards suffice). The
        // internal step of T goes on at once, before the broadcast pieces.
        Case{"broadcastSplitByReceiverGuard",
             Variant::broadcast,
             "clock x; broadcast chan c;"
             "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
             "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
             "process T() { state A, B; init A; trans A -> B { guard x >= 1; }; }"
             "system S, Q, T;",
             {{{{"T", "A", "B"}}, nullptr},
              {{{"S", "A", "B"}}, "x > 2"},
              {{{"S", "A", "B"}, {"Q", "C", "D"}}, nullptr}}},
        // The receiver's guard holds on the whole zone: one transition with
        // both, no condition.
        Case{"broadcastReceiverEverywhere",
             Variant::broadcast,
             "clock x; broadcast chan c;"
             "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
             "process Q() { state C, D; init C; trans C -> D { guard x <= 5; sync c?; }; }"
             "system S, Q;",
             {{{{"S", "A", "B"}, {"Q", "C", "D"}}, nullptr}}},
        // Q receives by C -> D on x <= 1 and by C -> E on x >= 3: the
        // sender alone only in between, and its condition says so (it must
        // exclude x <= 1, which the other group's piece took).
        Case{"broadcastNarrowedByOtherGroup",
             Variant::broadcast,
             "clock x; broadcast chan c;"
             "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
             "process Q() { state C, D, E; init C;"
             "  trans C -> D { guard x <= 1; sync c?; }, C -> E { guard x >= 3; sync c?; }; }"
             "system S, Q;",
             {{{{"S", "A", "B"}, {"Q", "C", "D"}}, nullptr},
              {{{"S", "A", "B"}}, "x > 1 && x < 3"},
              {{{"S", "A", "B"}, {"Q", "C", "E"}}, nullptr}}},
        // The sender's guard fails on the whole zone: only the closing item.
        Case{"broadcastSenderNeverEnabled",
             Variant::broadcast,
             "clock x; broadcast chan c;"
             "process S() { state A { x <= 4 }, B; init A; trans A -> B { guard x > 5; sync c!; }; }"
             "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
             "system S, Q;",
             {}},
        // c above h, `default` unrelated (partial): the handshake only where
        // the broadcast's sender is disabled (x <= 3), handed on first
        // because the broadcast stage applies it at once; the broadcast is
        // split by R's guard.
        Case{"bothBroadcastAbove",
             Variant::both,
             "clock x; broadcast chan c; chan h; chan priority h < c;"
             "process S() { state A, B; init A; trans A -> B { guard x > 3; sync c!; }; }"
             "process R() { state A, B; init A; trans A -> B { guard x <= 6; sync c?; }; }"
             "process H() { state A, B; init A; trans A -> B { sync h!; }; }"
             "process K() { state A, B; init A; trans A -> B { sync h?; }; }"
             "system S, R, H, K;",
             {{{{"H", "A", "B"}, {"K", "A", "B"}}, "x <= 3"},
              {{{"S", "A", "B"}}, "x > 6"},
              {{{"S", "A", "B"}, {"R", "A", "B"}}, nullptr}}},
        // h above c: the broadcast only where h is disabled (x <= 8), and
        // that condition travels with both of its pieces.
        Case{"bothBroadcastBelow",
             Variant::both,
             "clock x; broadcast chan c; chan h; chan priority c < h;"
             "process S() { state A, B; init A; trans A -> B { guard x > 3; sync c!; }; }"
             "process R() { state A, B; init A; trans A -> B { guard x <= 6; sync c?; }; }"
             "process H() { state A, B; init A; trans A -> B { guard x > 8; sync h!; }; }"
             "process K() { state A, B; init A; trans A -> B { sync h?; }; }"
             "system S, R, H, K;",
             {{{{"H", "A", "B"}, {"K", "A", "B"}}, nullptr},
              {{{"S", "A", "B"}}, "x > 6 && x <= 8"},
              {{{"S", "A", "B"}, {"R", "A", "B"}}, "x <= 8"}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- Failures inside

struct InnerFailure {
  const char* name;
  Variant variant;
  std::string model;
  std::size_t handedBefore;  // items the checker got before the raise
};

void PrintTo(const InnerFailure& c, std::ostream* out) { *out << c.name; }

class InnerRaise : public testing::TestWithParam<InnerFailure> {};

// An inner stage raises after some transitions went on or were collected:
// the exception passes unchanged and no state is left behind.
TEST_P(InnerRaise, PassesAndLeavesNoStateBehind) {
  const InnerFailure& c = GetParam();
  CompiledModel m(c.model);
  PoolGuard pool(m.system());
  {
    Stage stage(m, c.variant);
    SymbolicStateHandle source(sourceOf(m));
    const long held = pool.balance();
    EXPECT_THROW(stage.stage->put(source.get()), CannotEvaluateExpression);
    EXPECT_EQ(stage.sink.items.size(), c.handedBefore);
    EXPECT_EQ(pool.balance(), held);
    for (const Successor& item : stage.sink.items) {
      EXPECT_EQ(item.state, source.get());
    }
    stage.stage->finish();
  }
  EXPECT_EQ(pool.balance(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SpecialLivenessTransitionFilterTest, InnerRaise,
    testing::Values(
        // The transition stage: R's guard indexes out of range after P's
        // internal step has reached the priority stage.
        InnerFailure{"transitionStage", Variant::priorities,
                     "clock x; int a[2]; int i = 5;"
                     "process P() { state A, B; init A; trans A -> B { }; }"
                     "process R() { state A, B; init A; trans A -> B { guard a[i] > 0; }; }"
                     "system P < R;",
                     0},
        // The broadcast stage: the update of the piece with the receiver
        // leaves the variable's range, after the internal step went on and
        // the sender-alone piece was handed on.
        InnerFailure{"broadcastStage", Variant::broadcast,
                     "clock x; broadcast chan c; int[0,1] v;"
                     "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                     "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; assign v = 5; }; }"
                     "process T() { state A, B; init A; trans A -> B { }; }"
                     "system S, Q, T;",
                     2},
        InnerFailure{"broadcastStageBehindPriorities", Variant::both,
                     "clock x; broadcast chan c; chan h; chan priority h < c; int[0,1] v;"
                     "process S() { state A, B; init A; trans A -> B { guard x > 3; sync c!; }; }"
                     "process R() { state A, B; init A; trans A -> B { guard x <= 6; sync c?; assign v = 5; }; }"
                     "process H() { state A, B; init A; trans A -> B { sync h!; }; }"
                     "process K() { state A, B; init A; trans A -> B { sync h?; }; }"
                     "system S, R, H, K;",
                     2}),
    [](const testing::TestParamInfo<InnerFailure>& info) { return std::string(info.param.name); });

// ---- Wiring

TEST(SpecialLivenessTransitionFilterTest, FactoriesMakeTheirVariant) {
  FilterConfiguration table;
  for (Variant variant : {Variant::priorities, Variant::broadcast, Variant::both}) {
    std::unique_ptr<pipeline::Connectable> made(factoryOf(variant)(table, stages::TRANSITION_FILTER_LIVENESS));
    auto* stage = dynamic_cast<SpecialLivenessTransitionFilter*>(made.get());
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->hasPriorities(), variant != Variant::broadcast);
    EXPECT_EQ(stage->hasGuardedBroadcast(), variant != Variant::priorities);
  }
}

// Without a transition stage in the configuration, or without an output,
// preparing is refused instead of running a chain that hands on nothing.
TEST(SpecialLivenessTransitionFilterTest, PrepareRefusesAnIncompleteChain) {
  CompiledModel m("clock x; chan a; chan priority default < a; process P() { state A; init A; } system P;");
  FilterConfiguration table;
  table.remove(stages::TRANSITION_FILTER);
  std::unique_ptr<pipeline::Connectable> missing(createPriorityLivenessTransitionFilter(table, nullptr));
  auto& withoutTransitions = dynamic_cast<SpecialLivenessTransitionFilter&>(*missing);
  Recorder sink;
  withoutTransitions.connect(&sink);
  pipeline::give(withoutTransitions, verifier::SYSTEM, &m.system());
  EXPECT_THROW(withoutTransitions.prepare(), Bug);

  FilterConfiguration defaults;
  std::unique_ptr<pipeline::Connectable> unconnected(createPriorityLivenessTransitionFilter(defaults, nullptr));
  pipeline::give(*unconnected, verifier::SYSTEM, &m.system());
  EXPECT_THROW(unconnected->prepare(), Bug);
}

}  // namespace
