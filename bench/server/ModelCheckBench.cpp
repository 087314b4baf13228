// The modelCheck command in-process on whole state spaces: the generated
// Fischer and CSMA/CD models with a query that holds in every reachable
// state (mutual exclusion, `A[] Bus.j <= N + 1`), so the search explores
// everything. Breadth first, automatic extrapolation, representation 0
// (plain zones) and 1 (compact zones); everything else as a client leaves
// it. The parallel cases also run depth first (BM_ParallelDepthFirst).
//
// Each case runs in a fresh child process, so that its peak resident memory
// is its own: the child holds a Session, takes the commands a client sends
// first (getSystemInfo, which turns progress messages on, setOptions and
// newXMLSystem3) through the real handlers on string streams, and then
// checks the query with the steps of the modelCheck handler: a query
// builder over the model, a Job writing its progress messages to a string
// stream, the progress message before and after, and the driver's run. The
// handler's reply (verdict letter, empty result, no trace) is not written;
// the verdict must be "T".
//
// Reported per case:
//   stored     states in the passed/waiting list at the end (its "Size"
//              statistic in the job's register);
//   explored   states taken from the waiting list and expanded (the job's
//              progress calls: the progress stage reports each one);
//   explored/s explored states per second of the check alone (the
//              benchmark's manual time is the check's wall time);
//   peakMB     the child's peak resident memory (ru_maxrss from wait4), so
//              the figure includes the process itself and the upload;
//   uploadS    wall time of the upload, compilation included.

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
  benchserver::CheckFigures check;
  double uploadSeconds = 0;
};

/** One case, in the child: the session's commands, then the check. */
CaseResult runCase(const std::string& document, const std::string& query, int representation, int threads, int order) {
  verifier::setSearchThreadLimit(threads);
  server::Session session;
  CaseResult result;
  result.uploadSeconds = benchserver::openSession(
      session, document,
      "order " + std::to_string(order) + "\nextrapolation 0\nrepresentation " + std::to_string(representation) + "\n");
  result.check = benchserver::checkQuery(session, query);
  return result;
}

/**
 * One case on `threads` workers in search order `order` (0 breadth first, 1
 * depth first): the process count N and the representation are the
 * arguments 0 and 1.
 */
void checkModel(benchmark::State& state, Model model, int threads, int order = 0) {
  const int n = static_cast<int>(state.range(0));
  const int representation = static_cast<int>(state.range(1));
  const std::string document = benchmodels::document(model, n);
  const std::string query = benchmodels::queries(model).front().text();

  benchsupport::ChildOutcome<CaseResult> last;
  double explored = 0;
  double checkSeconds = 0;
  for (auto _ : state) {
    last = benchsupport::runInChild([&] { return runCase(document, query, representation, threads, order); });
    if (last.failure.empty()) {
      last.failure = benchserver::unexpectedVerdict(last.result.check, 'T');
    }
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(last.result.check.checkSeconds);
    explored += static_cast<double>(last.result.check.explored);
    checkSeconds += last.result.check.checkSeconds;
  }
  state.counters["stored"] = static_cast<double>(last.result.check.stored);
  state.counters["explored"] = static_cast<double>(last.result.check.explored);
  state.counters["explored/s"] = checkSeconds > 0 ? explored / checkSeconds : 0.0;
  state.counters["peakMB"] = last.peakMegabytes();
  state.counters["uploadS"] = last.result.uploadSeconds;
  state.SetLabel(std::string(benchmodels::modelName(model)) + " N=" + std::to_string(n) + " representation " +
                 std::to_string(representation) + (threads > 1 ? " threads " + std::to_string(threads) : "") +
                 (order == 1 ? " depth first" : ""));
}

/** Arguments: the process count N and the representation. */
void BM_ModelCheck(benchmark::State& state, Model model) { checkModel(state, model, 1); }

/** Arguments: the process count N, the representation and the worker threads. */
void BM_ParallelModelCheck(benchmark::State& state, Model model) {
  checkModel(state, model, static_cast<int>(state.range(2)));
}

/** The same, depth first: the workers keep to no common order, so the explored count varies. */
void BM_ParallelDepthFirst(benchmark::State& state, Model model) {
  checkModel(state, model, static_cast<int>(state.range(2)), 1);
}

// Smallest first: the largest cases take a minute or more each.
BENCHMARK_CAPTURE(BM_ModelCheck, fischer, Model::Fischer)
    ->ArgsProduct({{8, 9, 10}, {0, 1}})
    ->ArgNames({"N", "representation"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ModelCheck, csmacd, Model::CsmaCd)
    ->ArgsProduct({{8, 9, 10, 11}, {0, 1}})
    ->ArgNames({"N", "representation"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The search on 1, 2, 4 and 8 worker threads, representation 1 (the
// client's default), on the largest models: how the search scales with the
// cores, and what the workers' separate stores cost in memory.
BENCHMARK_CAPTURE(BM_ParallelModelCheck, fischer, Model::Fischer)
    ->ArgsProduct({{10, 11}, {0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"N", "representation", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ParallelModelCheck, csmacd, Model::CsmaCd)
    ->ArgsProduct({{11, 12}, {0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"N", "representation", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Depth first on 1 and 8 threads: how much the workers' handing of states
// to one another costs in states explored where no level keeps the order
// (Fischer 11 takes over a minute on one thread depth first).
BENCHMARK_CAPTURE(BM_ParallelDepthFirst, fischer, Model::Fischer)
    ->ArgsProduct({{10}, {1}, {1, 8}})
    ->ArgNames({"N", "representation", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ParallelDepthFirst, csmacd, Model::CsmaCd)
    ->ArgsProduct({{12}, {1}, {1, 8}})
    ->ArgNames({"N", "representation", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
