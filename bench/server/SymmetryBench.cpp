// Symmetry reduction on Fischer's protocol written over a scalar set of
// process identities (N = 6..10): the whole state space explored for the
// mutual-exclusion invariant, with the reduction and without it (the
// process-wide switch that ZORVEL_DISABLE_SYMMETRY sets at start-up).
// Breadth first, automatic extrapolation, plain zones.
//
// Each case runs in a fresh child process, so that its peak resident memory
// is its own; the child takes the upload through the real handler and
// checks the query with the steps of the modelCheck handler (progress
// messages on, as after a client's getSystemInfo, written to a string).
//
// Reported per case:
//   stored    states in the passed/waiting list at the end (its "Size"
//             statistic);
//   explored  states taken from the waiting list and expanded;
//   peakMB    the child's peak resident memory (ru_maxrss from wait4);
//   the benchmark's manual time is the check's wall time.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/server/SessionCase.h"
#include "bench/support/BenchModels.h"
#include "bench/support/ChildProcess.h"
#include "server/ModelChecker.h"

namespace {

using benchserver::CheckFigures;

/** One case, in the child: options, upload, then the check. */
CheckFigures runCase(const std::string& document, const std::string& query, bool symmetry) {
  server::disableSymmetry = !symmetry;
  server::Session session;
  benchserver::openSession(session, document, "order 0\nextrapolation 0\nrepresentation 0\n");
  return benchserver::checkQuery(session, query);
}

/** Arguments: the process count N and whether the reduction is on (1) or off (0). */
void BM_ScalarsetFischer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool symmetry = state.range(1) != 0;
  const std::string document = benchmodels::scalarsetFischer(n);
  const std::string query = benchmodels::scalarsetFischerQueries(false).front().text();

  benchsupport::ChildOutcome<CheckFigures> last;
  for (auto _ : state) {
    last = benchsupport::runInChild([&] { return runCase(document, query, symmetry); });
    if (last.failure.empty()) {
      last.failure = benchserver::unexpectedVerdict(last.result, 'T');
    }
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(last.result.checkSeconds);
  }
  state.counters["stored"] = static_cast<double>(last.result.stored);
  state.counters["explored"] = static_cast<double>(last.result.explored);
  state.counters["peakMB"] = last.peakMegabytes();
  state.SetLabel("scalar-set fischer N=" + std::to_string(n) + (symmetry ? " with symmetry" : " without symmetry"));
}

// Smallest first; the largest cases without the reduction take minutes.
BENCHMARK(BM_ScalarsetFischer)
    ->ArgsProduct({{6, 7, 8, 9, 10}, {1, 0}})
    ->ArgNames({"N", "symmetry"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
