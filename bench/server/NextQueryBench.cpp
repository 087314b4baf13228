// The second query of a conversation, after a first one that explored a
// whole large state space: what the client waits for before the second
// query's search starts. The server keeps the first query's states until
// the next query comes and lets them go before that query's search: on the
// generated Fischer model the first query (mutual exclusion, which holds)
// stores every reachable state, and the second (`E<> P(1).cs`, answered
// after a few states) then costs little more than the release of those
// states and the set-up of its own search.
//
// Each case runs in a fresh child process holding a Session, which takes
// the commands a client sends first (getSystemInfo, setOptions,
// newXMLSystem3) through the real handlers on string streams and checks
// both queries with the steps of the modelCheck handler (see
// SessionCase.h). Breadth first, automatic extrapolation, representation 0
// (plain zones) and 1 (compact zones), on 1 and 4 worker threads.
//
// BM_NextQuery times the second query as the client sees it;
// BM_ReleaseAlone lets the driver go (ModelChecker::reset, which drops the
// explored states) between the two queries and times that alone, so the
// release can be told from the second query's own set-up and search.
//
// Reported per case (the manual time is secondS, or releaseS alone):
//   secondS   wall time of the second query's check, its set-up included;
//   releaseS  (BM_ReleaseAlone) wall time of the driver's reset;
//   firstS    wall time of the first query's check;
//   stored    states in the passed/waiting list at the end of the first;
//   peakMB    the child's peak resident memory.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/server/SessionCase.h"
#include "bench/support/BenchModels.h"
#include "bench/support/ChildProcess.h"
#include "verifier/ParallelReachability.h"

namespace {

using benchmodels::Model;

/** What the child reports through its pipe. */
struct CaseResult {
  benchserver::CheckFigures first;
  benchserver::CheckFigures second;
  double releaseSeconds = 0;
};

/** Both queries; with releaseFirst, the driver's reset between them is timed on its own. */
CaseResult runCase(const std::string& document, int representation, int threads, bool releaseFirst) {
  verifier::setSearchThreadLimit(threads);
  server::Session session;
  benchserver::openSession(session, document,
                           "order 0\nextrapolation 0\nrepresentation " + std::to_string(representation) + "\n");
  CaseResult result;
  result.first = benchserver::checkQuery(session, "A[] not (P(1).cs and P(2).cs)");
  if (releaseFirst) {
    const benchsupport::Clock::time_point start = benchsupport::Clock::now();
    session.checker->reset();
    result.releaseSeconds = benchsupport::secondsSince(start);
  }
  result.second = benchserver::checkQuery(session, "E<> P(1).cs");
  return result;
}

/** Arguments: the process count N, the representation and the worker threads. */
void runQueries(benchmark::State& state, bool releaseFirst) {
  const int n = static_cast<int>(state.range(0));
  const int representation = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const std::string document = benchmodels::document(Model::Fischer, n);

  benchsupport::ChildOutcome<CaseResult> last;
  for (auto _ : state) {
    last = benchsupport::runInChild([&] { return runCase(document, representation, threads, releaseFirst); });
    if (last.failure.empty()) {
      last.failure = benchserver::unexpectedVerdict(last.result.first, 'T');
    }
    if (last.failure.empty()) {
      last.failure = benchserver::unexpectedVerdict(last.result.second, 'T');
    }
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(releaseFirst ? last.result.releaseSeconds : last.result.second.checkSeconds);
  }
  state.counters["secondS"] = last.result.second.checkSeconds;
  if (releaseFirst) {
    state.counters["releaseS"] = last.result.releaseSeconds;
  }
  state.counters["firstS"] = last.result.first.checkSeconds;
  state.counters["stored"] = static_cast<double>(last.result.first.stored);
  state.counters["peakMB"] = last.peakMegabytes();
  state.SetLabel("fischer N=" + std::to_string(n) + " representation " + std::to_string(representation) + " threads " +
                 std::to_string(threads));
}

void BM_NextQuery(benchmark::State& state) { runQueries(state, false); }
void BM_ReleaseAlone(benchmark::State& state) { runQueries(state, true); }

// Smallest first: a Fischer 10 case takes some seconds.
BENCHMARK(BM_NextQuery)
    ->ArgsProduct({{8, 9, 10}, {0, 1}, {1, 4}})
    ->ArgNames({"N", "representation", "threads"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseAlone)
    ->ArgsProduct({{8, 9, 10}, {0, 1}, {1, 4}})
    ->ArgNames({"N", "representation", "threads"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
