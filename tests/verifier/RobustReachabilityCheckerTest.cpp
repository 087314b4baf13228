// The reachability check under clock drift: a model in which drift
// accumulated over a cycle reaches a state that no exact run reaches,
// agreement with the exact check on models without such cycles, the cycle
// edge cases (self-loop, urgent cycle, a bounded clock never reset, an
// empty repeatable part, the unrolling budget used up), the pending stack's
// batch order and budgets, and every state back to the pool.
#include "verifier/RobustReachabilityChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchModels.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/System.h"
#include "storage/CSS.h"
#include "storage/CSSPassedList.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "tests/verifier/liveness_testutil.h"
#include "tests/verifier/robust_models.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/TraceStore.h"

namespace {

using modeltest::CompiledModel;

using livetest::createExactPassedList;

// Runs the robust check the way the driver does: default stage table with
// an exact passed list, a fresh state set, the stop sink as output.
class RobustRun {
 public:
  explicit RobustRun(const CompiledModel& model, bool withTraceStore = false) : model(model) {
    table.setFactory(stages::PASSED_LIST, createExactPassedList);
    if (withTraceStore) {
      store = new MemoryTraceStore();
    }
  }

  /** Whether a state satisfying `formula` is reachable under drift. */
  bool reaches(const std::string& formula) {
    const ExpressionRef predicate = model.formula(formula);
    ExtrapolationInfo bounds;
    predicate->accept(bounds);
    reachtest::RobustSearch search(table, model.system(), bounds, *predicate, store.get());
    RobustReachabilityChecker& checker = *search.checker;
    Successor initial(model.initialState(), Successor::emptyTransition());
    initial.state->traceIndex = store != nullptr ? store->store(nullptr, -1) : -1;
    EXPECT_TRUE(checker.put(&initial));
    statistics = checker.searchPath().statistics();
    EXPECT_EQ(checker.searchPath().depth(), 0u);
    EXPECT_EQ(checker.pendingStack().size(), 0);
    checker.finish();
    reachedTraceIndex = search.sink.held != nullptr ? search.sink.held->traceIndex : -1;
    return search.sink.held != nullptr;
  }

  TraceStore* traceStore() const { return store.get(); }
  int32_t reachedTraceIndex = -1;
  // What the search path counted in the last run.
  RobustDFSStack::Statistics statistics;

 private:
  const CompiledModel& model;
  FilterConfiguration table;
  ObjectRef<TraceStore> store;
};

bool exactlyReaches(const CompiledModel& model, const std::string& formula) {
  reachtest::ReachabilityHarness harness(model);
  return !harness.holds("A[] !(" + formula + ")");
}

using robusttest::DRIFTING_CYCLE;

// The cycle of DRIFTING_CYCLE, but the reset of x happens only when the counter says so;
// read after the transition the counter would hide the reset.
const char* const kResetDecidedBeforeTheStep =
    "clock x, y; int k; "
    "void leave() { if (k == 0) { x = 0; } k = 1; } "
    "process P() { state Init, A { y <= 2 }, B { x <= 2 }, Bad; init Init; "
    "trans Init -> A { guard y == 1; assign x = 0; }, "
    "A -> B { guard y == 2; assign y = 0, k = 0; }, "
    "B -> A { guard x == 2; assign leave(); }, "
    "A -> Bad { guard x > 1; }; } "
    "system P;";

struct DriftCase {
  const char* name;
  std::string model;
  std::string formula;
  bool exact;
  bool robust;
};

TEST(RobustReachabilityCheckerTest, DriftOverACycleReachesWhatExactRunsNeverReach) {
  const std::vector<DriftCase> cases = {
      {"bad location", DRIFTING_CYCLE, "P.Bad", false, true},
      {"clock beyond the exact difference", DRIFTING_CYCLE, "P.A && x > 1", false, true},
      {"difference 1 is exact", DRIFTING_CYCLE, "P.A && y == 2 && x == 1", true, true},
      {"reset decided on the source's variables", kResetDecidedBeforeTheStep, "P.Bad", false, true},
  };
  for (const DriftCase& c : cases) {
    CompiledModel model(c.model);
    EXPECT_EQ(exactlyReaches(model, c.formula), c.exact) << c.name;
    RobustRun run(model);
    EXPECT_EQ(run.reaches(c.formula), c.robust) << c.name;
  }
}

// The clocks a step bounds from above decide that a cycle which never
// resets one of them cannot be repeated for ever. A disjunction bounds a
// clock only where each disjunct does: of x <= 1 || x > 1 no bound is left.
// Bits: x is clock 1, y clock 2.
TEST(RobustReachabilityCheckerTest, AStepRecorderBoundsWhatEveryDisjunctBounds) {
  CompiledModel model(robusttest::DRIFTING_CYCLE);
  const SymbolicStateHandle state(model.initialState());
  struct Case {
    const char* formula;
    uint32_t bounded;
  };
  const std::vector<Case> cases = {
      {"x <= 1 || x > 1", 0u},
      {"x <= 1 || y <= 1", 0u},
      {"x <= 1 || x <= 2 && y <= 1", 1u << 1},
      {"y <= 3 && (x <= 1 || x > 1)", 1u << 2},
      {"(x <= 1 || y > 1) || x > 1", 0u},
      {"x <= 1 && y <= 1", (1u << 1) | (1u << 2)},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> variables(static_cast<std::size_t>(state->variableCount()) + 1);
    std::vector<int32_t> metaVariables(static_cast<std::size_t>(state->metaVariableCount()) + 1);
    uint32_t resets = 0;
    uint32_t bounded = 0;
    StepRecorder recorder(state.get(), variables.data(), metaVariables.data(), &resets, &bounded);
    EXPECT_EQ(model.formula(c.formula)->evaluate(&recorder), 1) << c.formula;
    EXPECT_EQ(bounded, c.bounded) << c.formula;
    EXPECT_EQ(resets, 0u) << c.formula;
  }
}

// Cycles that drift cannot widen: an urgent cycle (no time passes on it), a
// cycle with a clock bounded but never reset, a self-loop whose repeatable
// part lies in the zone found, cycles of Fischer's protocol; and models
// without cycles. The robust answer is the exact one.
TEST(RobustReachabilityCheckerTest, AgreesWithTheExactCheckWithoutDriftingCycles) {
  const std::string urgentCycle =
      "clock x, y; "
      "process P() { state Init, U, V, Bad; urgent U, V; init Init; "
      "trans Init -> U { guard y == 1; assign x = 0; }, U -> V { }, V -> U { }, "
      "U -> Bad { guard x > 0; }; } system P;";
  const std::string boundedNeverReset =
      "clock x, y; int n; "
      "process P() { state Init, A { x <= 5 }, B, Bad; init Init; "
      "trans Init -> A { guard y == 1; assign x = 0; }, "
      "A -> B { guard y >= 1; assign y = 0; }, B -> A { }, "
      "A -> Bad { guard x > 5; }; } system P;";
  const std::string selfLoop =
      "clock x, y; "
      "process P() { state Init, A { x <= 2 }, Bad; init Init; "
      "trans Init -> A { guard y == 1; assign x = 0; }, A -> A { guard x == 2; assign x = 0; }, "
      "A -> Bad { guard y < 1; }; } system P;";
  const std::string timed =
      "clock x; process P() { state A { x <= 3 }, B; init A; trans A -> B { guard x >= 2; assign x = 0; }; } "
      "system P;";
  const std::string token =
      "int tok = 1; process P(const int[1,3] pid) { state idle, crit, done; init idle; "
      "trans idle -> crit { guard tok == 1; assign tok = 0; }, crit -> done { assign tok = 1; }; } system P;";
  struct Row {
    const char* name;
    std::string model;
    std::string formula;
  };
  std::vector<Row> rows = {
      {"urgent cycle", urgentCycle, "P.Bad"},
      {"urgent cycle, its states", urgentCycle, "P.V && x == 0"},
      {"bounded clock never reset", boundedNeverReset, "P.Bad"},
      {"bounded clock never reset, its states", boundedNeverReset, "P.B && x == 5"},
      {"self-loop", selfLoop, "P.Bad"},
      {"self-loop, its states", selfLoop, "P.A && y > 7"},
      {"invariant bounds the clock", timed, "P.A && x > 3"},
      {"guard bounds the arrival", timed, "P.B && x > 1"},
      {"token excludes", token, "P(1).crit && P(2).crit"},
      {"everyone finishes", token, "P(1).done && P(2).done && P(3).done"},
  };
  const std::string fischer = benchmodels::document(benchmodels::Model::Fischer, 2);
  rows.push_back({"fischer mutual exclusion", fischer, "P(1).cs && P(2).cs"});
  rows.push_back({"fischer critical section", fischer, "P(2).cs"});
  rows.push_back({"broken fischer", benchmodels::document(benchmodels::Model::FischerBroken, 2), "P(1).cs && P(2).cs"});
  for (const Row& row : rows) {
    const bool xml = row.model.rfind("<?xml", 0) == 0 || row.model.rfind("<nta", 0) == 0;
    std::unique_ptr<CompiledModel> model = xml ? std::make_unique<CompiledModel>(modeltest::XmlDocument{row.model})
                                               : std::make_unique<CompiledModel>(row.model);
    RobustRun run(*model);
    EXPECT_EQ(run.reaches(row.formula), exactlyReaches(*model, row.formula)) << row.name << ": " << row.formula;
  }
}

// The cycle analysis runs on each kind of cycle and takes the way its kind
// asks for: an urgent cycle and a cycle with a clock bounded but never
// reset are answered without fixed points; a self-loop runs them with its
// one step; a cycle that cannot be repeated (the reset of y leaves x == y
// in A, where A -> B needs x - y >= 1) has an empty repeatable part and is
// treated as a repeated visit; the drifting cycle enlarges the zone found.
// The invariants keep every zone bounded, so that the drift mode's
// extrapolation adds nothing. The verdicts are the exact ones except where
// drift enlarged a zone.
TEST(RobustReachabilityCheckerTest, CycleAnalysisRunsOnEachKindOfCycle) {
  using Statistics = RobustDFSStack::Statistics;
  const std::string urgentCycle =
      "clock x, y; "
      "process P() { state Init, U, V, Bad; urgent U, V; init Init; "
      "trans Init -> U { guard y == 1; assign x = 0; }, U -> V { }, V -> U { }, "
      "U -> Bad { guard x > 0; }; } system P;";
  const std::string boundedNeverReset =
      "clock x, y; "
      "process P() { state Init, A { x <= 5 }, B, Bad; init Init; "
      "trans Init -> A { guard y == 1; assign x = 0; }, "
      "A -> B { guard y >= 1; assign y = 0; }, B -> A { }, "
      "A -> Bad { guard x > 5; }; } system P;";
  const std::string selfLoop =
      "clock x, y; "
      "process P() { state Init, A { x <= 2 }, Bad; init Init; "
      "trans Init -> A { guard y == 1; assign x = 0; }, A -> A { guard x == 2; assign x = 0; }, "
      "A -> Bad { guard y < 1; }; } system P;";
  const std::string notRepeatable =
      "clock x, y; "
      "process P() { state Init { x <= 5 }, A { y <= 3 && x <= 8 }, B { x <= 0 }, Bad; init Init; "
      "trans Init -> A { assign y = 0; }, A -> B { guard x >= 4 && y <= 3; assign x = 0; }, "
      "B -> A { assign y = 0; }, A -> Bad { guard x < y; }; } system P;";
  struct Row {
    const char* name;
    std::string model;
    std::string formula;
    bool robust;
    bool (*ranAsExpected)(const Statistics&);
  };
  const std::vector<Row> rows = {
      {"urgent cycle", urgentCycle, "P.Bad", false,
       [](const Statistics& s) { return s.cycles > 0 && s.cyclesWithoutDelay == s.cycles && s.cycleSteps == 0; }},
      {"bounded clock never reset", boundedNeverReset, "P.Bad", false,
       [](const Statistics& s) { return s.cyclesBoundedNotReset > 0 && s.enlarged == 0; }},
      {"self-loop", selfLoop, "P.Bad", false,
       [](const Statistics& s) { return s.singleStepCycles > 0 && s.enlarged == 0; }},
      {"empty repeatable part", notRepeatable, "P.Bad", false,
       [](const Statistics& s) { return s.emptyBackward > 0 && s.enlarged == 0 && s.revisits > 0; }},
      {"drifting cycle", DRIFTING_CYCLE, "P.Bad", true, [](const Statistics& s) { return s.enlarged > 0; }},
  };
  for (const Row& row : rows) {
    CompiledModel model(row.model);
    RobustRun run(model);
    EXPECT_EQ(run.reaches(row.formula), row.robust) << row.name;
    if (row.robust == false) {
      EXPECT_FALSE(exactlyReaches(model, row.formula)) << row.name;
    }
    const Statistics& s = run.statistics;
    EXPECT_TRUE(row.ranAsExpected(s)) << row.name << ": cycles " << s.cycles << ", without delay "
                                      << s.cyclesWithoutDelay << ", bounded not reset " << s.cyclesBoundedNotReset
                                      << ", steps " << s.cycleSteps << ", one-step " << s.singleStepCycles << ", empty "
                                      << s.emptyBackward << "/" << s.emptyForward << ", enlarged " << s.enlarged
                                      << ", revisits " << s.revisits;
  }
}

// The analysis stops as soon as the repeatable part is known to lie in the
// zone found, reads each step's facts once and shares the backward pass
// between the cycles an item closes; none of that may change the search.
// The figures are those of the analysis computed in full for every cycle
// (pushed states, revisits, deepest path, cycles analysed and their steps,
// enlargements, budget drops, stored states, verdict), and every analysis
// ends in exactly one way.
TEST(RobustReachabilityCheckerTest, ShortcutsOfTheCycleAnalysisKeepTheSearch) {
  struct Row {
    benchmodels::Model model;
    bool reached;
    int64_t pushed, revisits, deepestPath, cycles, cycleSteps, enlarged, budgetDrops;
  };
  const Row rows[] = {
      {benchmodels::Model::Fischer, false, 136, 115, 119, 573, 20264, 1, 14},
      {benchmodels::Model::FischerBroken, true, 130, 109, 129, 512, 19708, 1, 8},
  };
  for (const Row& row : rows) {
    CompiledModel model(modeltest::XmlDocument{benchmodels::document(row.model, 2)});
    FilterConfiguration table;
    table.setFactory(stages::PASSED_LIST, createExactPassedList);
    const ExpressionRef predicate = model.formula("P(1).cs && P(2).cs");
    ExtrapolationInfo bounds;
    predicate->accept(bounds);
    RobustReachabilityChecker checker(table);
    reachtest::StopSink sink(&checker);
    checker.connect(&sink);
    const ObjectRef<storage::CSS> css(new storage::CSS(&model.system(), false));
    int32_t reduction = 1;
    reachtest::giveSearchSettings(checker, model.system(), bounds, reduction, *css, *predicate);
    checker.prepare();
    Successor initial(model.initialState(), Successor::emptyTransition());
    checker.put(&initial);
    const RobustDFSStack::Statistics s = checker.searchPath().statistics();
    const std::size_t stored = css->size();
    checker.finish();
    const char* name = benchmodels::modelName(row.model);
    EXPECT_EQ(sink.held != nullptr, row.reached) << name;
    EXPECT_EQ(s.pushed, row.pushed) << name;
    EXPECT_EQ(s.revisits, row.revisits) << name;
    EXPECT_EQ(s.deepestPath, row.deepestPath) << name;
    EXPECT_EQ(s.cycles, row.cycles) << name;
    EXPECT_EQ(s.cycleSteps, row.cycleSteps) << name;
    EXPECT_EQ(s.enlarged, row.enlarged) << name;
    EXPECT_EQ(s.budgetDrops, row.budgetDrops) << name;
    EXPECT_EQ(stored, row.reached ? 26u : 25u) << name;
    EXPECT_GT(s.decidedWithin, 0) << name;
    EXPECT_EQ(s.cycles, s.cyclesWithoutDelay + s.cyclesBoundedNotReset + s.decidedWithin + s.emptyBackward +
                            s.emptyForward + s.repeatableInside + s.repeatableDisjoint + s.enlarged)
        << name;
  }
}

// A state reached again through the same transition is explored again as
// long as its budget allows: the budget starts at 1 and grows by the other
// transitions of a fresh state's source. Here Init has k transitions (k - 1
// to dead ends), so C gets budget k; its self-loop leads back into C's zone,
// each copy is pushed as a revisit, and the copy that would be the k-th
// reached through the loop is dropped. The search then ends with the exact
// verdicts.
TEST(RobustReachabilityCheckerTest, UnrollingStopsWhenTheBudgetIsUsedUp) {
  for (int k = 1; k <= 4; ++k) {
    std::string model = "clock x; process P() { state Init, D, C { x <= 2 }; init Init; trans ";
    for (int i = 1; i < k; ++i) {
      model += "Init -> D { }, ";
    }
    model += "Init -> C { assign x = 0; }, C -> C { guard x == 2; assign x = 0; }; } system P;";
    CompiledModel compiled(model);
    RobustRun run(compiled);
    EXPECT_FALSE(run.reaches("P.C && x > 2")) << k;
    const RobustDFSStack::Statistics& s = run.statistics;
    EXPECT_EQ(s.revisits, k) << k;
    EXPECT_EQ(s.deepestPath, k + 2) << k;  // Init, C and its k copies
    EXPECT_EQ(s.budgetDrops, 1) << k;
    EXPECT_EQ(s.enlarged, 0) << k;
    EXPECT_TRUE(RobustRun(compiled).reaches("P.C && x == 2")) << k;
  }
}

// Fills the system's pool, so that a run whose states all come back leaves
// the pool as it found it.
std::size_t warmPool(System& system, int n = 2000) {
  std::vector<SymbolicState*> states;
  for (int i = 0; i < n; ++i) {
    states.push_back(system.newState());
  }
  for (SymbolicState* state : states) {
    System::releaseState(state);
  }
  return system.pooledStates();
}

// A finished search (also one stopped half-way, with states on the path and
// an enlarged state waiting) gives every state back exactly once; the sink's
// state goes back with the sink.
TEST(RobustReachabilityCheckerTest, EveryStateGoesBackToThePool) {
  struct Row {
    std::string model;
    std::string formula;
  };
  const std::vector<Row> rows = {
      {DRIFTING_CYCLE, "P.Bad"},
      {DRIFTING_CYCLE, "P.B"},
      {DRIFTING_CYCLE, "P.A && y == 3"},
      {benchmodels::document(benchmodels::Model::Fischer, 2), "P(2).cs"},
      {benchmodels::document(benchmodels::Model::Fischer, 2), "P(1).cs && P(2).cs"},
  };
  for (const Row& row : rows) {
    const bool xml = row.model.rfind("<", 0) == 0;
    std::unique_ptr<CompiledModel> model = xml ? std::make_unique<CompiledModel>(modeltest::XmlDocument{row.model})
                                               : std::make_unique<CompiledModel>(row.model);
    for (bool trace : {false, true}) {
      const std::size_t pooled = warmPool(model->system());
      RobustRun(*model, trace).reaches(row.formula);
      EXPECT_EQ(model->system().pooledStates(), pooled) << row.formula << (trace ? " with trace" : "");
    }
  }
}

// With a trace store, the state reported under drift carries the record of
// the path through the enlarged state, and every record on it names an
// earlier one.
TEST(RobustReachabilityCheckerTest, ReportedStateKeepsItsTraceRecord) {
  CompiledModel model(DRIFTING_CYCLE);
  RobustRun run(model, true);
  ASSERT_TRUE(run.reaches("P.Bad"));
  ASSERT_GE(run.reachedTraceIndex, 0);
  const TraceRef trace = run.traceStore()->getTrace(run.reachedTraceIndex);
  ASSERT_NE(trace, nullptr);
  // Init -> A, A -> B, B -> A (the step that closed the cycle and whose
  // state was enlarged), then A -> Bad from the enlarged state.
  EXPECT_EQ(trace->length(), 4);
}

// The pending stack collects a batch and moves it in order: the last
// transition of a batch comes out first; each element carries the batch
// size, the budget and the revisited flag of its source.
TEST(RobustReachabilityCheckerTest, PendingStackTakesBatchesInOrder) {
  CompiledModel model(DRIFTING_CYCLE);
  SymbolicStateHandle source(model.initialState());
  Edge* first[2] = {model.edge("P", "A", "B"), nullptr};
  Edge* second[2] = {model.edge("P", "A", "Bad"), nullptr};
  Edge* third[2] = {model.edge("P", "B", "A"), nullptr};

  RWaitingStack stack;
  stack.setBatchBudget(3);
  stack.setBatchRevisited(true);
  Successor a(source.get(), first);
  Successor b(source.get(), second);
  Successor end(source.get(), Successor::emptyTransition());
  stack.put(&a);
  stack.put(&b);
  EXPECT_EQ(stack.size(), 0);  // the batch is not on the stack until it ends
  stack.put(&end);
  Successor c(source.get(), third);
  stack.put(&c);
  stack.put(&end);  // budget and flag were reset by the first batch's end
  ASSERT_EQ(stack.size(), 3);

  struct Expected {
    Edge* edge;
    int32_t siblings;
    int32_t budget;
    bool revisited;
  };
  const Expected expected[] = {{third[0], 1, 1, false}, {second[0], 2, 3, true}, {first[0], 2, 3, true}};
  for (const Expected& e : expected) {
    RSuccessor out;
    ASSERT_TRUE(stack.next(out));
    EXPECT_EQ(out.state, source.get());
    EXPECT_EQ(out.transition[0], e.edge);
    EXPECT_EQ(out.transition[1], nullptr);
    EXPECT_NE(out.transition, first);  // interned: outlives the transition stage's tuple
    EXPECT_EQ(out.siblings, e.siblings);
    EXPECT_EQ(out.budget, e.budget);
    EXPECT_EQ(out.sourceRevisited, e.revisited);
  }
  RSuccessor none;
  EXPECT_FALSE(stack.next(none));
}

// The checker needs its stages and an output; the default table with a
// passed list makes one.
TEST(RobustReachabilityCheckerTest, RefusesToRunWithoutItsStages) {
  CompiledModel model(DRIFTING_CYCLE);
  FilterConfiguration withoutList;
  std::unique_ptr<pipeline::Connectable> checker(createRobustReachabilityChecker(withoutList, nullptr));
  auto* filter = dynamic_cast<RobustReachabilityChecker*>(checker.get());
  ASSERT_NE(filter, nullptr);
  reachtest::StopSink sink(filter);
  filter->connect(&sink);
  pipeline::give(*filter, verifier::SYSTEM, &model.system());
  EXPECT_THROW(filter->prepare(), Bug);

  FilterConfiguration table;
  table.setFactory(stages::PASSED_LIST, createExactPassedList);
  RobustReachabilityChecker unconnected(table);
  pipeline::give(unconnected, verifier::SYSTEM, &model.system());
  EXPECT_THROW(unconnected.prepare(), Bug);
}

}  // namespace
