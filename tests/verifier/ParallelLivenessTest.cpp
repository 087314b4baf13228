// E[] (through the liveness checker) and leads-to (through the leads-to
// checker over a reachability checker) on several worker threads: every
// verdict, and every reported pair, is the one-thread search's, on small
// models with and without endless paths (cycles, Zeno cycles, time-locks,
// unbounded delays) and on the benchmark models; every state goes back to
// the pool; a failure inside a worker ends the check and the next one runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Sanitizer.h"
#include "bench/support/BenchModels.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "storage/CSS.h"
#include "storage/CSSPassedWaitingList.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "tests/verifier/liveness_testutil.h"
#include "tests/verifier/parallel_liveness_testutil.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LeadsToChecker.h"
#include "verifier/LivenessChecker.h"
#include "verifier/ParallelReachability.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/TraceStore.h"

namespace {

constexpr bool UNDER_THREAD_SANITIZER = base::THREAD_SANITIZER;
// Under a sanitizer the benchmark instances shrink.
constexpr bool SANITIZED_BUILD = UNDER_THREAD_SANITIZER || base::ADDRESS_SANITIZER;

using benchmodels::Model;
using livetest::Result;
using livetest::ResultSink;
using modeltest::CompiledModel;
using paralleltest::Check;
using paralleltest::Workers;
using stagetest::PoolGuard;

/**
 * The pairs of a check on `threads` threads, every state back in a pool.
 * With workers, an E[] check's cycle search, run alone, must find a
 * candidate exactly where a witness exists (the small models and the
 * benchmark models here have no cycle that no run goes round).
 */
std::vector<Result> pairsOn(const CompiledModel& model, const std::vector<std::string>& formulas, int32_t threads,
                            bool trace = false) {
  PoolGuard pool(model.system(), 64);
  std::vector<Result> found;
  {
    const Workers workers(threads, 0);
    reachtest::HarnessJob job;
    const Check check{model, formulas, threads, trace};
    found = check.run(job);
    if (threads > 1 && formulas.size() == 1) {
      reachtest::HarnessJob graphJob;
      Check graph{model, formulas, threads, trace};
      graph.graphOnly = true;
      graph.run(graphJob);
      EXPECT_EQ(graph.graphFoundNone, found.empty()) << "the workers' cycle search alone, " << threads << " threads";
    }
  }
  // Workers make states of their own in their threads' pools: with workers
  // the pools may only grow.
  if (threads == 1) {
    EXPECT_EQ(pool.balance(), 0) << "every state taken is back in the pool exactly once";
  } else {
    EXPECT_GE(pool.balance(), 0) << "every state taken is back in a pool, " << threads << " threads";
  }
  return found;
}

// Three counters, each in a location whose invariant makes it count, one
// tick at least a time unit apart; the property holds until all three are
// done. What R does once its count is full decides whether an endless run
// stays inside the property.
std::string counters(const std::string& rFull) {
  return "clock x, y, z; int[0,9] a, b, c;"
         "process P() { state A { x <= 2 }, Done; init A;"
         "  trans A -> A { guard x >= 1 && a < 4; assign x = 0, a = a + 1; }, A -> Done { guard a == 4 && x >= 1; }; }"
         "process Q() { state A { y <= 2 }, Done; init A;"
         "  trans A -> A { guard y >= 1 && b < 3; assign y = 0, b = b + 1; }, A -> Done { guard b == 3 && y >= 1; }; }"
         "process R() { state A { z <= 3 }, Done, Stop, U; urgent U; init A;"
         "  trans A -> A { guard z >= 2 && c < 3; assign z = 0, c = c + 1; }, " +
         rFull + "; } system P, Q, R;";
}

struct SmallCase {
  const char* name;
  std::string model;
  std::vector<std::string> formulas;  // one: E[]; two: leads-to (p, not q)
  bool witness;
};

std::vector<SmallCase> smallCases() {
  const std::string allDone = "!(P.Done && Q.Done && R.Done)";
  const std::string leaves = counters("A -> Done { guard c == 3 && z >= 1; }");
  const std::string loops = counters("A -> Done { guard c == 3 && z >= 1; }, A -> A { guard c == 3 && z >= 2; assign z = 0; }");
  const std::string locks = counters("A -> Done { guard c == 3 && z >= 4; }");
  const std::string stops = counters("A -> Stop { guard c == 3 && z >= 1; }");
  const std::string zeno = counters("A -> U { guard c == 3; }, U -> U { }");
  return {
      {"every run leaves the property", leaves, {allDone}, false},
      {"a loop once the count is full", loops, {allDone}, true},
      {"the count full, the invariant stops time and nothing is enabled", locks, {allDone}, true},
      {"the count full, time passes for ever in a location without a way on", stops, {allDone}, true},
      {"the count full, an urgent loop takes no time", zeno, {allDone}, true},
      {"leads-to: every counting state ends with all done", leaves, {"R.A && c == 1", allDone}, false},
      {"leads-to: a loop avoids q", loops, {"R.A && c == 1", allDone}, true},
      {"leads-to: a time-lock avoids q", locks, {"R.A && c == 1", allDone}, true},
      {"leads-to: an unbounded delay avoids q", stops, {"R.A && c == 1", allDone}, true},
      {"leads-to: a Zeno loop avoids q", zeno, {"R.A && c == 1", allDone}, true},
      {"leads-to: no state satisfies p", leaves, {"R.A && c == 7", allDone}, false},
  };
}

TEST(ParallelLiveness, SmallModelsAnswerAsOnOneThread) {
  for (const SmallCase& c : smallCases()) {
    const CompiledModel model(c.model);
    for (const bool trace : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (trace ? " (trace)" : ""));
      const std::vector<Result> one = pairsOn(model, c.formulas, 1, trace);
      EXPECT_EQ(!one.empty(), c.witness) << "the one-thread verdict";
      for (const int32_t threads : {2, 8}) {
        // A witness comes from the one-thread search, from the start: the
        // same pairs, but a leads-to check's trace records then follow
        // those of the reachability search on the workers.
        const std::vector<Result> many = pairsOn(model, c.formulas, threads, trace);
        if (trace && c.formulas.size() == 2) {
          EXPECT_EQ(many.size(), one.size()) << threads << " threads";
        } else {
          EXPECT_EQ(many, one) << threads << " threads";
        }
      }
    }
  }
}

struct BenchCase {
  Model model;
  int n;
  std::vector<std::string> formulas;
};

std::vector<BenchCase> benchCases() {
  const int fischer = SANITIZED_BUILD ? 3 : 5;
  const int csma = SANITIZED_BUILD ? 2 : 4;
  return {
      {Model::Fischer, fischer, {"P(1).req", "!P(1).wait"}},
      {Model::Fischer, fischer, {"P(1).req", "!P(1).cs"}},
      {Model::Fischer, fischer, {"!P(1).cs"}},
      {Model::Fischer, fischer, {"P(1).x <= 20 && !P(1).cs"}},
      {Model::FischerBroken, fischer, {"P(1).req", "!P(1).wait"}},
      {Model::CsmaCd, csma, {"Bus.Collision", "!Bus.Idle"}},
      {Model::CsmaCd, csma, {"Station(1).Start", "!Station(1).Wait"}},
      {Model::CsmaCd, csma, {"!Bus.Active"}},
  };
}

TEST(ParallelLiveness, BenchmarkModelsAnswerAsOnOneThread) {
  for (const BenchCase& c : benchCases()) {
    const CompiledModel model(modeltest::XmlDocument{benchmodels::document(c.model, c.n)});
    std::string name = std::string(benchmodels::modelName(c.model)) + " " + std::to_string(c.n) + ":";
    for (const std::string& formula : c.formulas) {
      name += " " + formula;
    }
    SCOPED_TRACE(name);
    const std::vector<Result> one = pairsOn(model, c.formulas, 1);
    for (const int32_t threads : {2, 8}) {
      EXPECT_EQ(pairsOn(model, c.formulas, threads), one) << threads << " threads";
    }
  }
}

// With the default start, a check that one thread ends soon never starts a
// worker and reports what one thread reports, progress calls included; a
// longer one (here: a start of one state) moves to the workers and answers
// the same.
TEST(ParallelLiveness, OneThreadStartAnswersAsOneThread) {
  const CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::Fischer, SANITIZED_BUILD ? 3 : 4)});
  const std::vector<std::vector<std::string>> checks = {
      {"P(1).req", "!P(1).wait"}, {"P(1).req", "!P(1).cs"}, {"!P(1).cs"}, {"P(1).x <= 20 && !P(1).cs"}};
  for (const std::vector<std::string>& formulas : checks) {
    SCOPED_TRACE(formulas[0]);
    reachtest::HarnessJob oneJob;
    std::vector<Result> one;
    {
      const Workers workers(1, verifier::ONE_THREAD_START_STATES);
      one = Check{model, formulas, 1}.run(oneJob);
    }
    for (const int64_t start : {verifier::ONE_THREAD_START_STATES, int64_t{1}}) {
      reachtest::HarnessJob job;
      const Workers workers(4, start);
      const Check check{model, formulas, 4};
      EXPECT_EQ(check.run(job), one) << "start " << start;
      // (A leads-to check's figures are its reachability search's, whose
      // progress stage this table leaves out.)
      if (start == verifier::ONE_THREAD_START_STATES && formulas.size() == 1) {
        EXPECT_EQ(job.progressCalls, oneJob.progressCalls) << "the small check stays on one thread";
      }
    }
  }
}

// A leads-to check on workers takes its roots from the reachability
// search's stores, where p holds: states outside p, however they run, are
// no roots. Here a state outside p loops for ever outside q, while every
// p-state reaches q: the workers answer alone (a loop among the roots
// would be a candidate for the search on one thread). The stores are
// emptied, and the search still reports the states it stored.
TEST(ParallelLiveness, LeadsToOnWorkersSearchesFromThePStatesOfTheStores) {
  const CompiledModel model(
      "clock x; int[0,3] n;"
      "process P() { state Start, Loop, Req { x <= 1 }, Done; init Start;"
      "  trans Start -> Loop { }, Loop -> Loop { guard n < 3; assign n = n + 1; }, Loop -> Loop { guard n == 3; },"
      "        Start -> Req { assign x = 0; }, Req -> Done { guard x >= 1; }; } system P;");
  const std::vector<std::string> formulas = {"P.Req", "!P.Done"};
  const std::vector<Result> one = pairsOn(model, formulas, 1);
  ASSERT_TRUE(one.empty()) << "P.Req --> P.Done holds";
  for (const int32_t threads : {2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    PoolGuard pool(model.system(), 64);
    reachtest::HarnessJob oneJob;
    Check oneCheck{model, formulas, 1};
    {
      const Workers workers(1, 0);
      EXPECT_TRUE(oneCheck.run(oneJob).empty());
    }
    const Workers workers(threads, 0);
    reachtest::HarnessJob job;
    const Check check{model, formulas, threads};
    EXPECT_TRUE(check.run(job).empty());
    EXPECT_TRUE(check.answeredOnWorkers) << "no candidate among the p-states";
    EXPECT_EQ(check.storedLeft, 0) << "the stores are emptied";
    EXPECT_EQ(check.storedFigure, oneCheck.storedFigure) << "the stored states' figure stays";
  }
}

/** A job whose formula cannot be evaluated once a counter has reached a value: the worker's search fails there. */
TEST(ParallelLiveness, AFailureInAWorkerEndsTheCheckAndTheNextRuns) {
  const CompiledModel model(counters("A -> Done { guard c == 3 && z >= 1; }"));
  for (const int32_t threads : {1, 2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    PoolGuard pool(model.system(), 64);
    {
      const Workers workers(threads, 0);
      reachtest::HarnessJob failing;
      // Division by zero once b is 3 and the counters run on.
      const Check failingCheck{model, {"a + 100 / (3 - b) > 0"}, threads};
      EXPECT_ANY_THROW(failingCheck.run(failing));
      reachtest::HarnessJob next;
      const Check nextCheck{model, {"!(P.Done && Q.Done && R.Done)"}, threads};
      EXPECT_TRUE(nextCheck.run(next).empty());
    }
    EXPECT_GE(pool.balance(), 0);
  }
}

}  // namespace
