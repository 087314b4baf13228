// Leads-to checks in-process on Fischer's protocol (template P with A, req,
// wait and cs): `P(1).req --> P(1).cs`, which fails (P(1) may wait for
// ever), and `P(1).req --> P(1).wait`, which holds (the invariant of req
// forces the move) and so explores every reachable req-state of P(1) and
// its future; on the broadcast form of CSMA/CD `Bus.Collision --> Bus.Idle`,
// which holds (the collision is signalled within 26 time units). Beside
// them the plain full exploration of the same models (an invariant that
// holds, a reachability question that fails), the yardstick of the
// leads-to searches: the goal is at most three times its states and its
// time. E[] and A<> on both models complete the liveness family. The
// options are what a client leaves them at. The deadline check on Fischer
// 10 also runs on one worker thread and on eight: the goal there is at
// least five times the speed on eight, at most 1.3 times the peak memory.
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
#include "verifier/ParallelReachability.h"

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
BENCHMARK_CAPTURE(BM_FischerLeadsTo, plain, "A[] not (P(1).cs && P(2).cs)", 'T')
    ->DenseRange(4, 7)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// No run keeps P(1)'s clock within 5 for ever: these two find no witness
// and explore every state the property allows.
BENCHMARK_CAPTURE(BM_FischerLeadsTo, bounded_clock, "E[] P(1).x <= 5", 'F')
    ->Arg(7)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FischerLeadsTo, clock_passes, "A<> P(1).x > 5", 'T')
    ->Arg(7)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/** Arguments: the process count N and the worker threads. */
void BM_FischerLeadsToThreads(benchmark::State& state, const char* query, char expected) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const std::string document = benchmodels::document(benchmodels::Model::Fischer, n);

  const auto onThreads = [&] {
    verifier::setSearchThreadLimit(threads);
    return runCase(document, query);
  };
  if (!benchserver::measureChecksInChildren(state, expected, onThreads)) {
    return;
  }
  state.SetLabel(std::string("fischer N=") + std::to_string(n) + " threads " + std::to_string(threads) + ": " + query);
}

BENCHMARK_CAPTURE(BM_FischerLeadsToThreads, deadline, "P(1).req --> P(1).wait", 'T')
    ->Args({10, 1})
    ->Args({10, 8})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/** Argument: the station count N of the broadcast form of CSMA/CD. */
void BM_CsmaCdBroadcastLiveness(benchmark::State& state, const char* query, char expected) {
  const int n = static_cast<int>(state.range(0));
  const std::string document = benchmodels::document(benchmodels::Model::CsmaCdBroadcast, n);

  if (!benchserver::measureChecksInChildren(state, expected, [&] { return runCase(document, query); })) {
    return;
  }
  state.SetLabel(std::string("csmacd-bcast N=") + std::to_string(n) + ": " + query);
}

BENCHMARK_CAPTURE(BM_CsmaCdBroadcastLiveness, collision_ends, "Bus.Collision --> Bus.Idle", 'T')
    ->DenseRange(6, 8)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsmaCdBroadcastLiveness, plain, "E<> Station(1).Transm && Station(2).Transm && Station(3).Transm",
                  'F')
    ->DenseRange(6, 8)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsmaCdBroadcastLiveness, never_collision, "E[] not Bus.Collision", 'T')
    ->Arg(8)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsmaCdBroadcastLiveness, always_active, "A<> Bus.Active", 'F')
    ->Arg(8)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
