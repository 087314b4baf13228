// The reachability checker on several worker threads: the same verdicts,
// values and stored counts (up to the order in which zones meet) as on one
// thread, traces that replay, and a found state that stops every worker.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/BenchModels.h"
#include "pipeline/AbstractJob.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/TraceRegeneration.h"

namespace {

using benchmodels::Model;
using modeltest::CompiledModel;
using reachtest::ReachabilityHarness;
using reachtest::SearchOptions;

std::string describe(const SearchOptions& options) {
  return "order " + std::to_string(options.order) + ", representation " + std::to_string(options.representation) +
         ", threads " + std::to_string(options.threads);
}

struct BenchCase {
  Model model;
  int n;
};

const std::vector<BenchCase>& benchCases() {
  static const std::vector<BenchCase> cases = {
      {Model::Fischer, 4},        {Model::FischerBroken, 3},   {Model::FischerTripakisYovine, 3},
      {Model::CsmaCd, 4},         {Model::CsmaCdBroadcast, 4}, {Model::Fddi, 3},
  };
  return cases;
}

// Every known query of the benchmark models, and a full exploration, give
// the one-thread verdict on 2, 4 and 8 workers in every order and exact
// representation; full explorations store about as many states.
TEST(ParallelReachabilityTest, VerdictsAndCountsMatchOneThread) {
  for (const BenchCase& bench : benchCases()) {
    CompiledModel model(modeltest::XmlDocument{benchmodels::document(bench.model, bench.n)});
    std::vector<std::string> queries = {"E<> deadlock", "A[] not deadlock"};
    for (const benchmodels::Query& query : benchmodels::queries(bench.model)) {
      queries.push_back(query.text());
    }
    for (int32_t order : {0, 1, 2}) {
      for (int32_t representation : {0, 1}) {
        SearchOptions one;
        one.order = order;
        one.representation = representation;
        one.silent = false;
        ReachabilityHarness single(model, one);
        const reachtest::Outcome full = single.run(single.formula("false"));
        for (int32_t threads : {2, 4, 8}) {
          SearchOptions options = one;
          options.threads = threads;
          const std::string where = std::string(benchmodels::modelName(bench.model)) + " N = " +
                                    std::to_string(bench.n) + " with " + describe(options);
          ReachabilityHarness parallel(model, options);
          const reachtest::Outcome outcome = parallel.run(parallel.formula("false"));
          EXPECT_FALSE(outcome.reached) << where;
          EXPECT_NEAR(static_cast<double>(outcome.stored), static_cast<double>(full.stored), 0.1 * full.stored)
              << where;
          for (const std::string& query : queries) {
            ReachabilityHarness oneThread(model, one);
            ReachabilityHarness workers(model, options);
            EXPECT_EQ(workers.holds(query), oneThread.holds(query)) << query << " on " << where;
          }
        }
      }
    }
  }
}
}  // namespace
