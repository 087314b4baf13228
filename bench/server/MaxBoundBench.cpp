// The query kinds that the driver checks with per-location max-bound
// extrapolation, in whole or in part (deadlock, whose search under lower/upper
// bounds comes first; sup/inf over a clock, whose other clocks take
// lower/upper bounds; leads-to, likewise searched under lower/upper bounds
// first, its witness replayed; and any query under the option
// `extrapolation 3`), in-process on the generated Fischer models, next to
// plain reachability searches for comparison; and the deadlock query on the
// broadcast form of CSMA/CD next to that model's plain full exploration, with
// a station clock's supremum on the same model. Max-bound extrapolation keeps
// many zones per discrete state, so these searches compare every new zone
// with tens of stored ones of its discrete state; the figures show what those
// comparisons cost per explored state.
//
// Each case runs in a fresh child process, so that its peak resident memory
// is its own: the child holds a Session, takes getSystemInfo (which turns
// progress messages on), setOptions when the case has options, and
// newXMLSystem3 through the real handlers on string streams, and then checks
// the query with the steps of the modelCheck handler. The verdict must be the
// expected one.
//
// Reported per case:
//   explored   states taken from the waiting list and expanded (the job's
//              progress calls);
//   stored     states in the passed/waiting list at the end (its "Size"
//              statistic);
//   explored/s explored states per second of the check alone (the
//              benchmark's manual time is the check's wall time);
//   peakMB     the child's peak resident memory (ru_maxrss from wait4), so
//              the figure includes the process itself and the upload.
// The label names the case and, for a sup/inf query, gives the bounds found,
// so that runs of two versions can be compared answer by answer.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/server/ChildChecks.h"
#include "bench/server/SessionCase.h"
#include "bench/support/BenchModels.h"
#include "verifier/ParallelReachability.h"

namespace {

using benchmodels::Model;
using benchserver::CheckFigures;

struct Case {
  const char* name;  // the case's name in the benchmark's name
  Model model;
  int n;  // process (station) count
  const char* query;
  const char* options;    // setOptions lines, each ended by a newline; empty: none sent
  char expected;          // the verdict letter
  bool parallel = false;  // also on 2, 4 and 8 worker threads
};

// Smallest first within each group; the largest take seconds to minutes.
const Case CASES[] = {
    {"deadlock", Model::Fischer, 6, "A[] not deadlock", "", 'T'},
    {"deadlock", Model::Fischer, 7, "A[] not deadlock", "", 'T', true},
    {"mutex-local", Model::Fischer, 6, "A[] not (P(1).cs && P(2).cs)", "extrapolation 3\n", 'T'},
    {"mutex-local", Model::Fischer, 7, "A[] not (P(1).cs && P(2).cs)", "extrapolation 3\n", 'T'},
    {"leadsto", Model::Fischer, 6, "P(1).req --> P(1).wait", "", 'T'},
    {"leadsto", Model::Fischer, 7, "P(1).req --> P(1).wait", "", 'T'},
    {"deadlock", Model::FischerBroken, 5, "A[] not deadlock", "", 'T'},
    {"sup", Model::FischerBroken, 5, "sup{P(1).req}: P(1).x", "", 'T'},
    {"deadlock", Model::FischerBroken, 6, "A[] not deadlock", "", 'T'},
    {"sup", Model::FischerBroken, 6, "sup{P(1).req}: P(1).x", "", 'T', true},
    // The supremum with every clock at its maximal constant (the search the
    // automatic choice made before the other clocks took lower/upper
    // bounds), and the plain full exploration of the same model.
    {"sup-local", Model::FischerBroken, 6, "sup{P(1).req}: P(1).x", "extrapolation 3\n", 'T', true},
    {"plain", Model::FischerBroken, 6, "E<> P(1).req && P(1).cs", "", 'F'},
    // CSMA/CD in its broadcast form: the station clocks have lower bound 808
    // and upper bound 26 or 52, so the deadlock query's search is compared
    // with the plain full exploration of the same model.
    {"deadlock", Model::CsmaCdBroadcast, 6, "A[] not deadlock", "", 'T'},
    {"plain", Model::CsmaCdBroadcast, 6, "E<> Station(1).Transm && Station(2).Transm && Station(3).Transm", "", 'F'},
    {"deadlock", Model::CsmaCdBroadcast, 7, "A[] not deadlock", "", 'T'},
    {"plain", Model::CsmaCdBroadcast, 7, "E<> Station(1).Transm && Station(2).Transm && Station(3).Transm", "", 'F'},
    // Supremum of a station clock: that clock keeps its maximal constant on
    // both sides, the other stations' clocks take lower/upper bounds, so the
    // search is compared with the plain full exploration. The same with
    // every clock at its maximal constant (explicit `extrapolation 3`, the
    // search the automatic choice made before) for N = 6 and 7; N = 8 of
    // that explores about a million states (minutes) and is left out.
    {"sup", Model::CsmaCdBroadcast, 6, "sup{Station(1).Transm}: Station(1).x", "", 'T'},
    {"sup", Model::CsmaCdBroadcast, 7, "sup{Station(1).Transm}: Station(1).x", "", 'T'},
    {"sup", Model::CsmaCdBroadcast, 8, "sup{Station(1).Transm}: Station(1).x", "", 'T'},
    {"sup", Model::CsmaCdBroadcast, 9, "sup{Station(1).Transm}: Station(1).x", "", 'T'},
    {"sup-local", Model::CsmaCdBroadcast, 6, "sup{Station(1).Transm}: Station(1).x", "extrapolation 3\n", 'T'},
    {"sup-local", Model::CsmaCdBroadcast, 7, "sup{Station(1).Transm}: Station(1).x", "extrapolation 3\n", 'T'},
    {"deadlock", Model::CsmaCdBroadcast, 8, "A[] not deadlock", "", 'T'},
    {"plain", Model::CsmaCdBroadcast, 8, "E<> Station(1).Transm && Station(2).Transm && Station(3).Transm", "", 'F'},
    {"deadlock", Model::CsmaCdBroadcast, 9, "A[] not deadlock", "", 'T'},
    {"plain", Model::CsmaCdBroadcast, 9, "E<> Station(1).Transm && Station(2).Transm && Station(3).Transm", "", 'F'},
    // The deadlock query of Fischer 7 with every clock at its maximal
    // constant: the search it made before deadlock took lower/upper bounds
    // first (as sup-local above is the supremum's), 445,000 states.
    {"deadlock-local", Model::Fischer, 7, "A[] not deadlock", "extrapolation 3\n", 'T', true},
    // Plain reachability with the driver's choice of extrapolation, for comparison.
    {"mutex", Model::Fischer, 10, "A[] not (P(1).cs && P(2).cs)", "", 'T'},
    {"bus", Model::CsmaCd, 11, "A[] Bus.j <= N + 1", "", 'T'},
};

/** One case on `threads` workers, in the child: the session's commands, then the check. */
CheckFigures runCase(const std::string& document, const Case& c, int threads) {
  verifier::setSearchThreadLimit(threads);
  server::Session session;
  benchserver::openSession(session, document, c.options);
  return benchserver::checkQuery(session, c.query);
}

void BM_MaxBound(benchmark::State& state, const Case& c, int threads) {
  const std::string document = benchmodels::document(c.model, c.n);

  const auto last =
      benchserver::measureChecksInChildren(state, c.expected, [&] { return runCase(document, c, threads); });
  if (!last) {
    return;
  }
  std::string label = std::string(benchmodels::modelName(c.model)) + " N=" + std::to_string(c.n) + ": " + c.query;
  if (c.options[0] != '\0') {
    label += " [" + std::string(c.options, std::string(c.options).size() - 1) + "]";
  }
  std::string result = last->result;
  for (char& ch : result) {
    if (ch == '\n') {
      ch = ' ';
    }
  }
  if (!result.empty()) {
    label += " -> " + result;
  }
  state.SetLabel(label);
}

const bool registered = [] {
  for (const Case& c : CASES) {
    for (int threads : {1, 2, 4, 8}) {
      if (threads > 1 && !c.parallel) {
        break;
      }
      const std::string name = std::string("BM_MaxBound/") + benchmodels::modelName(c.model) + "/" + c.name +
                               "/N:" + std::to_string(c.n) + (threads > 1 ? "/threads:" + std::to_string(threads) : "");
      benchmark::RegisterBenchmark(name.c_str(), BM_MaxBound, c, threads)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kSecond);
    }
  }
  return true;
}();

}  // namespace
