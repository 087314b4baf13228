// Leads-to checks in-process on Fischer's protocol (template P with A, req,
// wait and cs): `P(1).req --> P(1).cs`, which fails (P(1) may wait for
// ever), and `P(1).req --> P(1).wait`, which holds (the invariant of req
// forces the move) and so explores every reachable req-state of P(1) and
// its future. The options are what a client leaves them at.
//
// Each case runs in a fresh child process, so that its peak resident memory
// is its own: the child holds a Session, takes getSystemInfo (which turns
// progress messages on) and newXMLSystem3 through the real handlers on
// string streams, and then checks the query with the steps of the
// modelCheck handler. The verdict must be the expected one.
//
// Reported per case:
//   explored   states the reachability search took from its waiting list
//              and expanded (the job's progress calls); the liveness
//              searches run from the p-states among them;
//   stored     states in the reachability search's passed/waiting list at
//              the end (its "Size" statistic);
//   explored/s explored states per second of the check alone (the
//              benchmark's manual time is the check's wall time);
//   peakMB     the child's peak resident memory (ru_maxrss from wait4), so
//              the figure includes the process itself and the upload.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/server/ChildChecks.h"
#include "bench/server/SessionCase.h"
#include "bench/support/BenchModels.h"

namespace {

using benchserver::CheckFigures;

/** One case, in the child: the session's commands, then the check. */
CheckFigures runCase(const std::string& document, const std::string& query) {
  server::Session session;
  benchserver::openSession(session, document, "");
  return benchserver::checkQuery(session, query);
}

/** Argument: the process count N. */
void BM_FischerLeadsTo(benchmark::State& state, const char* query, char expected) {
  const int n = static_cast<int>(state.range(0));
  const std::string document = benchmodels::document(benchmodels::Model::Fischer, n);

  if (!benchserver::measureChecksInChildren(state, expected, [&] { return runCase(document, query); })) {
    return;
  }
  state.SetLabel(std::string("fischer N=") + std::to_string(n) + ": " + query);
}

BENCHMARK_CAPTURE(BM_FischerLeadsTo, starvation, "P(1).req --> P(1).cs", 'F')
    ->DenseRange(4, 6)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FischerLeadsTo, deadline, "P(1).req --> P(1).wait", 'T')
    ->DenseRange(4, 7)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
