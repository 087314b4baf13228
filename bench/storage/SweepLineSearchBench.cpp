// Whole searches through the sweep-line list under max-bound extrapolation:
// Fischer's protocol with the progress measure `id`, checked in-process with
// the steps of the modelCheck handler (bench/server/SessionCase.h), each
// case in a child process of its own. The leads-to query runs the
// reachability search on the sweep-line list and, from each p-state, a
// liveness search on a passed list of the same state set: the passed list
// gives the parts of many zones their zone indexes, and the sweep-line list
// removes the nodes of each layer it leaves from those parts. The deadlock
// query uses the sweep-line list alone, for comparison; the same query on
// the model without its progress measure (the plain list) gives the time
// that the sweep-line search should stay near (both relate a new zone
// through the zone index of its discrete part).
//
// Reported per case, as the server's whole-search benchmarks do: explored,
// stored (the sweep-line list's Size at the end), explored/s and peakMB.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/server/ChildChecks.h"
#include "bench/server/SessionCase.h"
#include "bench/support/BenchModels.h"

namespace {

struct Case {
  const char* name;
  int n;
  const char* query;
  char expected;
  bool progress;  // the model has the progress measure, so the search runs on the sweep-line list
};

const Case CASES[] = {
    {"deadlock", 6, "A[] not deadlock", 'T', true},
    {"deadlock", 7, "A[] not deadlock", 'T', true},
    {"deadlock-without-progress", 7, "A[] not deadlock", 'T', false},
    {"leadsto", 6, "P(1).req --> P(1).wait", 'T', true},
    {"leadsto", 7, "P(1).req --> P(1).wait", 'T', true},
};

/** Fischer's protocol of n processes with the progress measure id. */
std::string fischerWithProgress(int n) {
  std::string document = benchmodels::document(benchmodels::Model::Fischer, n);
  const std::string system = "system P;";
  const std::size_t at = document.find(system);
  if (at == std::string::npos) {
    throw std::logic_error("no system line in the Fischer document");
  }
  document.insert(at + system.size(), "\nprogress { id; }");
  return document;
}

void BM_SweepLineSearch(benchmark::State& state, const Case& c) {
  const std::string document =
      c.progress ? fischerWithProgress(c.n) : benchmodels::document(benchmodels::Model::Fischer, c.n);
  const auto last = benchserver::measureChecksInChildren(state, c.expected, [&] {
    server::Session session;
    benchserver::openSession(session, document, "");
    return benchserver::checkQuery(session, c.query);
  });
  if (last) {
    state.SetLabel(std::string(c.progress ? "fischer+progress" : "fischer") + " N=" + std::to_string(c.n) + ": " +
                   c.query);
  }
}

const bool registered = [] {
  for (const Case& c : CASES) {
    const std::string name = std::string("BM_SweepLineSearch/fischer/") + c.name + "/N:" + std::to_string(c.n);
    benchmark::RegisterBenchmark(name.c_str(), BM_SweepLineSearch, c)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
