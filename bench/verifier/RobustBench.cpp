// The reachability check under clock drift against the exact one on
// Fischer's protocol (textbook form, `P(1).cs and P(2).cs`, never reached:
// the whole state space is explored) and its broken variant (the pair is
// reached, the search stops there).
//
// The robust check runs as the driver makes it: the default stage table with
// the exact passed list, a fresh state set, the stop sink as output. The
// exact check runs through the reachability harness in the driver's default
// order (breadth first, reduction level 1). Both use the table's default
// extrapolation.
//
// Reported per case (the benchmark's manual time is the search alone):
//   explored     robust: states pushed onto the search path; exact: states
//                taken from the waiting list and expanded
//   stored       states in the run's state set when the search ended
//   revisits     robust: pushed states that closed a cycle (explored again)
//   depth        robust: the deepest search path
//   cycles       robust: cycle analyses run
//   cycleSteps   robust: steps of the analysed cycles, summed
//   enlarged     robust: states enlarged by a cycle and explored again
//   budgetDrops  robust: successors dropped for an exhausted unrolling budget
//   reached      whether the pair of critical sections was reached

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Object.h"
#include "bench/support/BenchModels.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "storage/CSS.h"
#include "storage/CSSPassedList.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/RobustReachabilityChecker.h"

namespace {

using benchmodels::Model;
using Clock = std::chrono::steady_clock;

const char* const kBothCritical = "P(1).cs and P(2).cs";

pipeline::Connectable* createBenchPassedList(FilterConfiguration&, const char*) {
  return storage::createCSSPassedList();
}

struct RobustOutcome {
  double seconds = 0;
  bool reached = false;
  int64_t stored = 0;
  RobustDFSStack::Statistics statistics;
};

RobustOutcome runRobust(const modeltest::CompiledModel& model, const std::string& formula) {
  FilterConfiguration table;
  table.setFactory(stages::PASSED_LIST, createBenchPassedList);
  const ExpressionRef predicate = model.formula(formula);
  ExtrapolationInfo bounds;
  predicate->accept(bounds);
  RobustReachabilityChecker checker(table);
  reachtest::StopSink sink(&checker);
  checker.connect(&sink);
  const ObjectRef<storage::CSS> css(new storage::CSS(&model.system(), false));
  int32_t reduction = 1;
  pipeline::give(checker, verifier::SYSTEM, &model.system());
  pipeline::give(checker, verifier::EXPRESSION_INFO, &bounds);
  pipeline::give(checker, verifier::SPACEOPT, &reduction);
  pipeline::give(checker, verifier::COLOR_STATE_SET, css.get());
  pipeline::give(checker, verifier::EXPRESSION, predicate.get());
  checker.prepare();

  RobustOutcome outcome;
  const auto start = Clock::now();
  Successor initial(model.initialState(), Successor::emptyTransition());
  checker.put(&initial);
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.stored = static_cast<int64_t>(css->size());
  outcome.statistics = checker.searchPath().statistics();
  checker.finish();
  outcome.reached = sink.held != nullptr;
  return outcome;
}

void BM_Robust(benchmark::State& state, Model which) {
  const int n = static_cast<int>(state.range(0));
  const modeltest::CompiledModel model(modeltest::XmlDocument{benchmodels::document(which, n)});
  RobustOutcome last;
  for (auto _ : state) {
    last = runRobust(model, kBothCritical);
    state.SetIterationTime(last.seconds);
  }
  state.counters["explored"] = static_cast<double>(last.statistics.pushed);
  state.counters["stored"] = static_cast<double>(last.stored);
  state.counters["revisits"] = static_cast<double>(last.statistics.revisits);
  state.counters["depth"] = static_cast<double>(last.statistics.deepestPath);
  state.counters["cycles"] = static_cast<double>(last.statistics.cycles);
  state.counters["cycleSteps"] = static_cast<double>(last.statistics.cycleSteps);
  state.counters["enlarged"] = static_cast<double>(last.statistics.enlarged);
  state.counters["budgetDrops"] = static_cast<double>(last.statistics.budgetDrops);
  state.counters["noDelay"] = static_cast<double>(last.statistics.cyclesWithoutDelay);
  state.counters["notReset"] = static_cast<double>(last.statistics.cyclesBoundedNotReset);
  state.counters["emptyBack"] = static_cast<double>(last.statistics.emptyBackward);
  state.counters["emptyFwd"] = static_cast<double>(last.statistics.emptyForward);
  state.counters["within"] = static_cast<double>(last.statistics.decidedWithin);
  state.counters["inside"] = static_cast<double>(last.statistics.repeatableInside);
  state.counters["disjoint"] = static_cast<double>(last.statistics.repeatableDisjoint);
  state.counters["reached"] = last.reached ? 1 : 0;
  state.SetLabel(benchmodels::modelName(which));
}

void BM_Exact(benchmark::State& state, Model which) {
  const int n = static_cast<int>(state.range(0));
  const modeltest::CompiledModel model(modeltest::XmlDocument{benchmodels::document(which, n)});
  reachtest::Outcome last;
  for (auto _ : state) {
    reachtest::ReachabilityHarness harness(model);
    const ExpressionRef predicate = harness.formula(kBothCritical);
    const auto start = Clock::now();
    last = harness.run(predicate);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["explored"] = static_cast<double>(last.explored);
  state.counters["stored"] = static_cast<double>(last.stored);
  state.counters["reached"] = last.reached ? 1 : 0;
  state.SetLabel(benchmodels::modelName(which));
}

// One iteration per case: a robust run of N = 3 takes seconds. The robust
// run of the broken protocol with N = 3 is left out: it unrolls its cycles
// along one ever deeper path and does not end within minutes.
BENCHMARK_CAPTURE(BM_Exact, fischer, Model::Fischer)
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Robust, fischer, Model::Fischer)
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exact, fischer_broken, Model::FischerBroken)
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Robust, fischer_broken, Model::FischerBroken)
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
