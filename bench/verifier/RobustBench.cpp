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
//   noDelay, notReset, within, emptyBack, emptyFwd, inside, disjoint
//                robust: the cycle analyses by the way they ended (time
//                cannot pass on the cycle, a bounded clock is never reset,
//                the repeatable part known to lie in the zone found before
//                the fixed points ended, empty in the backward or forward
//                fixed point, inside the zone found, disjoint from it)
//   reached      whether the pair of critical sections was reached

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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
  reachtest::giveSearchSettings(checker, model.system(), bounds, reduction, *css, *predicate);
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
  const RobustDFSStack::Statistics& s = last.statistics;
  const std::pair<const char*, int64_t> counters[] = {
      {"explored", s.pushed},
      {"stored", last.stored},
      {"revisits", s.revisits},
      {"depth", s.deepestPath},
      {"cycles", s.cycles},
      {"cycleSteps", s.cycleSteps},
      {"enlarged", s.enlarged},
      {"budgetDrops", s.budgetDrops},
      {"noDelay", s.cyclesWithoutDelay},
      {"notReset", s.cyclesBoundedNotReset},
      {"within", s.decidedWithin},
      {"emptyBack", s.emptyBackward},
      {"emptyFwd", s.emptyForward},
      {"inside", s.repeatableInside},
      {"disjoint", s.repeatableDisjoint},
  };
  for (const auto& [name, value] : counters) {
    state.counters[name] = static_cast<double>(value);
  }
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
// runs of N = 4, and of the broken protocol from N = 3 on, unroll their
// cycles along one ever deeper path (the unrolling budget only grows) and
// do not end within minutes under this stage table (the server's, with
// its extrapolation, answers the broken protocol from its exact search and
// the textbook form of N = 3 in a fraction of a second: RobustQueryBench).
BENCHMARK_CAPTURE(BM_Exact, fischer, Model::Fischer)
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Robust, fischer, Model::Fischer)
    ->DenseRange(2, 3)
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
    ->Arg(2)
    ->ArgName("N")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
