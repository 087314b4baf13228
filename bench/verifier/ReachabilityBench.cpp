// Full explorations by the reachability checker: a query that never holds,
// so the checker explores the whole state space, on the generated Fischer
// (textbook form, `E<> P(1).cs and P(2).cs`) and CSMA/CD
// (`E<> Bus.j > N + 1`) models. The search is the one the driver runs for
// these models: breadth first, reduction level 1, the exact passed/waiting
// list on a fresh state set, and lower/upper-bound extrapolation with
// per-location bounds ("extrapolation-filter" made by the factory of
// "lu-local-extrapolation-filter"); representation 0 (plain DBMs) and 1
// (compact storage).
//
// Every iteration runs in a fresh child process forked from the (small)
// benchmark process, so that what one case leaves in the allocators and the
// zone pools does not lower the next case's memory figure. The child
// compiles the model, resets its peak resident size to its current size
// (/proc/self/clear_refs), runs the search and reports back through a pipe:
//
//   stored       states in the passed/waiting list when the search ended
//   explored     states taken from the waiting list and expanded
//   explored/s   explored divided by the search time
//   peakRSS_MB   the child's peak resident size (VmHWM) over compilation
//                and search, in MiB: the whole process, as a model checker
//                run from the command line would show it
//   startRSS_MB  the child's resident size before compiling (the forked
//                benchmark process)
//
// The benchmark's time is the search time alone (manual time), without
// compilation, fork and reporting.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/support/BenchModels.h"
#include "bench/support/ChildProcess.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "verifier/FilterConfiguration.h"

namespace {

using benchmodels::Model;

/** What a child reports; plain data, written to the pipe in one piece. */
struct CaseResult {
  double seconds = 0;
  std::int64_t stored = 0;
  std::int64_t explored = 0;
  std::int64_t startKiB = 0;
  std::int64_t peakKiB = 0;
  bool reached = false;
};

/** A line "Name:   1234 kB" of /proc/self/status, in KiB; -1 when missing. */
std::int64_t statusKiB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      return std::stoll(line.substr(length + 1));
    }
  }
  return -1;
}

/** The query that never holds on the model, so that the search explores everything. */
std::string unreachable(Model model) { return model == Model::CsmaCd ? "Bus.j > N + 1" : "P(1).cs and P(2).cs"; }

/** Runs one case in this process (the child). */
CaseResult runCase(Model model, int n, int representation) {
  CaseResult result;
  result.startKiB = statusKiB("VmRSS");
  {
    // "5" resets the peak resident size to the current one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  modeltest::CompiledModel compiled(modeltest::XmlDocument{benchmodels::document(model, n)});
  reachtest::SearchOptions options;
  options.order = 0;
  options.reduction = 1;
  options.representation = representation;
  reachtest::ReachabilityHarness harness(compiled, options);
  harness.configuration().alias(stages::EXTRAPOLATION_FILTER, stages::LU_LOCAL_EXTRAPOLATION_FILTER);
  const ExpressionRef query = harness.formula(unreachable(model));

  const benchsupport::Clock::time_point start = benchsupport::Clock::now();
  const reachtest::Outcome outcome = harness.run(query);
  result.seconds = benchsupport::secondsSince(start);
  result.stored = outcome.stored;
  result.explored = outcome.explored;
  result.reached = outcome.reached;
  result.peakKiB = statusKiB("VmHWM");
  return result;
}

/** Runs the case in a forked child; false with `error` set when the child failed. */
bool exploreInChild(Model model, int n, int representation, CaseResult& result, std::string& error) {
  const benchsupport::ChildOutcome<CaseResult> outcome =
      benchsupport::runInChild([&] { return runCase(model, n, representation); });
  if (!outcome.failure.empty()) {
    error = outcome.failure;
    return false;
  }
  result = outcome.result;
  if (result.reached) {
    error = "the search reached a state of a query that never holds";
    return false;
  }
  return true;
}

void BM_FullExploration(benchmark::State& state, Model model) {
  const int n = static_cast<int>(state.range(0));
  const int representation = static_cast<int>(state.range(1));
  CaseResult last;
  double seconds = 0;
  std::int64_t explored = 0;
  std::int64_t peakKiB = 0;
  for (auto _ : state) {
    std::string error;
    if (!exploreInChild(model, n, representation, last, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(last.seconds);
    seconds += last.seconds;
    explored += last.explored;
    peakKiB = std::max(peakKiB, last.peakKiB);
  }
  constexpr double kKiBPerMiB = 1024.0;
  state.counters["stored"] = static_cast<double>(last.stored);
  state.counters["explored"] = static_cast<double>(last.explored);
  state.counters["explored/s"] = seconds > 0 ? static_cast<double>(explored) / seconds : 0.0;
  state.counters["peakRSS_MB"] = static_cast<double>(peakKiB) / kKiBPerMiB;
  state.counters["startRSS_MB"] = static_cast<double>(last.startKiB) / kKiBPerMiB;
  state.SetLabel(benchmodels::modelName(model));
}

// Each iteration is a whole exploration in its own process: one is enough
// for the counts and the memory; --benchmark_repetitions gives more timings.
BENCHMARK_CAPTURE(BM_FullExploration, fischer, Model::Fischer)
    ->ArgsProduct({{6, 7, 8}, {0, 1}})
    ->ArgNames({"N", "rep"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullExploration, csmacd, Model::CsmaCd)
    ->ArgsProduct({{6, 7, 8}, {0, 1}})
    ->ArgNames({"N", "rep"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
