// Statistical queries through the server's command loop in this process,
// on one thread and on several (the second argument): an estimate to a
// half-width of 0.002 on the shipped example and on the example grown to
// ten processes, an expected value over 20,000 runs, a simulation of 10,000
// runs (its reply, some 20 MB of trajectories as text, written by the
// threads that made the runs and put together as they are taken) and a
// hypothesis test of some 200,000 runs. The seed is fixed: every thread
// count makes the same runs and gives the same reply. The goal: each query
// at least 5 times faster on 8 threads than on one (the estimates and the
// expected value 6 times) on a machine with 8 idle cores.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "server/CommandLoop.h"
#include "server/Session.h"
#include "smc/RandomSource.h"
#include "verifier/ParallelReachability.h"

namespace {

std::string example(int processes) {
  std::ifstream file(std::string(ZORVEL_SOURCE_DIR) + "/examples/fischer.xml");
  std::ostringstream text;
  text << file.rdbuf();
  std::string document = text.str();
  const std::string constant = "const int N = 4;";
  document.replace(document.find(constant), constant.size(), "const int N = " + std::to_string(processes) + ";");
  return document;
}

struct Query {
  const char* name;
  int processes;
  const char* options;  // the statistical parameters, as setOptions takes them
  const char* text;
};

// setOptions "statistical": deltaMinus deltaPlus alpha beta epsilon u0 u1
// bucketWidth bucketCount resolution.
const Query QUERIES[] = {
    {"estimate, epsilon 0.002", 4, "0.01 0.01 0.05 0.05 0.002 0.9 1.1 0 0 4000", "Pr[<=100](<> P(1).cs)"},
    {"estimate, 10 processes", 10, "0.01 0.01 0.05 0.05 0.002 0.9 1.1 0 0 4000", "Pr[<=100](<> P(1).cs)"},
    {"expected maximum, 20000 runs", 4, "0.01 0.01 0.05 0.05 0.05 0.9 1.1 0 0 4000", "E[<=100; 20000](max: P(1).x)"},
    {"simulate 10000", 4, "0.01 0.01 0.05 0.05 0.05 0.9 1.1 0 0 4000", "simulate 10000 [<=100] {P(1).x, id}"},
    {"hypothesis test", 4, "0.0005 0.0005 0.05 0.05 0.05 0.9 1.1 0 0 4000", "Pr[<=50](<> P(1).cs) >= 0.908"},
};

void BM_StatisticalQuery(benchmark::State& bench) {
  const Query& query = QUERIES[bench.range(0)];
  const auto threads = static_cast<int32_t>(bench.range(1));
  const std::string input = "newXMLSystem3\n" + example(query.processes) + "\n.\nsetOptions\nstatistical " +
                            query.options + "\n.\nmodelCheck\n" + query.text + "\n.\n";
  verifier::setSearchThreadLimit(threads);
  std::size_t replyBytes = 0;
  for (auto _ : bench) {
    setRandomSeed(1);
    server::Session session;
    std::istringstream in(input);
    std::ostringstream out;
    server::runCommandLoop(session, in, out);
    replyBytes = out.str().size();
  }
  verifier::setSearchThreadLimit(1);
  bench.SetLabel(std::string(query.name) + ", " + std::to_string(threads) + " threads");
  bench.counters["reply bytes"] = static_cast<double>(replyBytes);
}

BENCHMARK(BM_StatisticalQuery)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 8}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
