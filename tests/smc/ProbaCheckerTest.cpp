// Probability estimation and the sequential test on small models whose
// probabilities are known: run counts of the test and the estimate, the
// parameter refusals, the estimate of a uniform delay, run bounds by time and
// by steps, the reports that end a query and the progress calls.
#include "smc/ProbaChecker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "smc/RandomSource.h"
#include "smc/SampleStatistics.h"
#include "tests/smc/statistical_testutil.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;

constexpr int32_t BOX_THRESHOLD = 7;
constexpr int32_t DIAMOND_THRESHOLD = 8;
constexpr int32_t BOX_ESTIMATE = 9;
constexpr int32_t DIAMOND_ESTIMATE = 10;

// A job as the driver fills it for a probability query.
class TestJob : public smctest::FormulaJob {
 public:
  explicit TestJob(int32_t kind) : FormulaJob(kind) {}

  SampleStatistics values{"values"};

  SampleStatistics* valueStatistics() override { return &values; }
  std::string runBoundLabel() const override { return firstBoundKind == 0 ? "run length in steps" : "time"; }
};

// A query `predicate` of `kind` (the box kinds negate it, as the driver does)
// on a model, its runs bounded by time (`timeBound` true) or steps.
struct Query {
  const char* model;
  int32_t kind;
  const char* predicate;
  bool timeBound = true;
  int32_t bound = 10;
};

class ProbaHarness {
 public:
  explicit ProbaHarness(const Query& q, uint32_t seed = 7) : model(q.model), job(q.kind) {
    setRandomSeed(seed);
    FilterConfiguration table;
    checker.reset(createProbaChecker(table));
    ExpressionRef predicate = model.formula(q.predicate);
    if (q.kind == BOX_THRESHOLD || q.kind == BOX_ESTIMATE) {
      predicate = predicate->negate();
    }
    job.formulas.push_back(predicate);
    if (q.kind == BOX_ESTIMATE || q.kind == DIAMOND_ESTIMATE) {
      job.formulas.push_back(model.formula("false"));
      job.value = -1;
    }
    job.firstBoundKind = q.timeBound ? 1 : 0;
    job.firstBound = q.bound;
    checker->connect(&verdict);
    smctest::giveFrameSettings(*checker, model, job, feedback, silent);
    checker->set(verifier::EXPRESSION, predicate.get());
  }

  void set(const char* key, double value) { checker->set(key, &value); }

  bool run() {
    setParameters();
    return smctest::runOnInitialState(*checker, model);
  }

  CompiledModel model;
  TestJob job;
  std::unique_ptr<ProbaChecker> checker;
  smctest::CountingVerdict verdict;
  std::string feedback;
  bool silent = true;
  double theta = 0.5;
  double alpha = 0.05, beta = 0.05, epsilon = 0.05, deltaMinus = 0.01, deltaPlus = 0.01;

 private:
  void setParameters() {
    double p = job.value >= 0 ? theta : -1.0;
    checker->set(verifier::PROBABILITY, &p);
    checker->set(verifier::ALPHA, &alpha);
    checker->set(verifier::BETA, &beta);
    checker->set(verifier::EPSILON, &epsilon);
    checker->set(verifier::DELTAMINUS, &deltaMinus);
    checker->set(verifier::DELTAPLUS, &deltaPlus);
  }
};

// B is reached at time 1 in every run; C never.
const char* const STEP_AT_ONE =
    "process P() { clock x; state A { x <= 1 }, B, C; init A; trans A -> B { guard x >= 1; }; } system P;";

TEST(ProbaCheckerTest, SequentialTestStopsAtTheKnownRunCounts) {
  struct Case {
    const char* name;
    int32_t kind;
    const char* predicate;
    bool verdict;
    int32_t runs;
  };
  // theta 0.9 +- 0.01, alpha = beta = 0.001: a success moves the ratio by
  // ln(0.89 / 0.91), which passes ln(0.001 / 0.999) after 311 runs; a
  // failure by ln(0.11 / 0.09), which passes ln(0.999 / 0.001) after 35.
  const Case cases[] = {
      {"always reached", DIAMOND_THRESHOLD, "P.B", true, 311},
      {"never reached", DIAMOND_THRESHOLD, "P.C", false, 35},
      {"always avoided", BOX_THRESHOLD, "!P.C", true, 311},
      {"never avoided", BOX_THRESHOLD, "P.A", false, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbaHarness h({STEP_AT_ONE, c.kind, c.predicate});
    h.theta = 0.9;
    h.alpha = h.beta = 0.001;
    h.job.value = 0.9;
    EXPECT_EQ(h.run(), c.verdict);
    EXPECT_EQ(h.checker->getRunsDone(), c.runs);
    EXPECT_EQ(h.feedback, "(" + std::to_string(c.runs) + " runs) ");
    EXPECT_EQ(h.verdict.calls, 1);
    EXPECT_EQ(h.verdict.value, c.verdict);
    // The test leaves the job's value (the threshold) and sample alone.
    EXPECT_EQ(h.job.value, 0.9);
    EXPECT_FALSE(h.job.values.hasBuckets());
  }
}

TEST(ProbaCheckerTest, EstimateRunsTheChernoffCountAndKeepsTheSample) {
  ProbaHarness h({STEP_AT_ONE, DIAMOND_ESTIMATE, "P.B"});
  EXPECT_TRUE(h.run());
  EXPECT_EQ(h.checker->getRunsDone(), 738);
  EXPECT_EQ(h.checker->getValue(ProbaChecker::kRunsLeft), 0);
  EXPECT_EQ(h.feedback, "(738 runs) ");
  EXPECT_EQ(h.job.value, 1.0);
  const SampleStatistics& sample = h.job.values;
  ASSERT_TRUE(sample.hasBuckets());
  EXPECT_EQ(sample.runs, 738u);
  EXPECT_EQ(sample.runsWithoutValue, 0u);
  EXPECT_TRUE(sample.realValued);
  EXPECT_EQ(sample.min, 1.0);
  EXPECT_EQ(sample.max, 1.0);
  EXPECT_EQ(sample.name, "time");
}

TEST(ProbaCheckerTest, EstimatesOfCertainOutcomes) {
  struct Case {
    const char* name;
    Query query;
    double estimate;
    double sampleValue;  // every sample; negative: no sample
  };
  const Case cases[] = {
      {"never reached", {STEP_AT_ONE, DIAMOND_ESTIMATE, "P.C"}, 0.0, -1},
      {"reached exactly at the time bound", {STEP_AT_ONE, DIAMOND_ESTIMATE, "P.B", true, 1}, 1.0, 1},
      {"reached after the time bound", {STEP_AT_ONE, DIAMOND_ESTIMATE, "P.B && P.x > 0", true, 0}, 0.0, -1},
      // The negated box predicate holds at once: every run fails at time 0.
      {"box broken initially", {STEP_AT_ONE, BOX_ESTIMATE, "P.B"}, 0.0, 0},
      {"box kept", {STEP_AT_ONE, BOX_ESTIMATE, "!P.C"}, 1.0, -1},
      // Step bounds: the counter reaches 3 after three steps.
      {"three steps within three",
       {"int n; process P() { state A[1]; init A; trans A -> A { assign n++; }; } system P;", DIAMOND_ESTIMATE,
        "n == 3", false, 3},
       1.0,
       3},
      {"three steps within two",
       {"int n; process P() { state A[1]; init A; trans A -> A { assign n++; }; } system P;", DIAMOND_ESTIMATE,
        "n == 3", false, 2},
       0.0,
       -1},
      {"bound of no step", {STEP_AT_ONE, DIAMOND_ESTIMATE, "P.A", false, 0}, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbaHarness h(c.query);
    h.epsilon = 0.2;
    EXPECT_TRUE(h.run());
    EXPECT_EQ(h.job.value, c.estimate);
    if (c.sampleValue < 0) {
      EXPECT_FALSE(h.job.values.hasBuckets());
    } else {
      ASSERT_TRUE(h.job.values.hasBuckets());
      EXPECT_EQ(h.job.values.min, c.sampleValue);
      EXPECT_EQ(h.job.values.max, c.sampleValue);
      EXPECT_EQ(h.job.values.realValued, c.query.timeBound);
    }
  }
}

TEST(ProbaCheckerTest, UniformDelayReachesByTimeThreeWithProbabilityThreeTenths) {
  // B is taken at a delay uniform on [0, 10]; by time 3 with probability 0.3.
  ProbaHarness h({"process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { }; } system P;",
                  DIAMOND_ESTIMATE, "P.B", true, 3},
                 2024);
  h.epsilon = 0.01;
  EXPECT_TRUE(h.run());
  EXPECT_NEAR(h.job.value, 0.3, 0.01);
  ASSERT_TRUE(h.job.values.hasBuckets());
  EXPECT_GE(h.job.values.min, 0.0);
  EXPECT_LE(h.job.values.max, 3.0);
}

TEST(ProbaCheckerTest, BadParametersAreRefusedBeforeAnyRun) {
  struct Case {
    const char* name;
    int32_t kind;
    double theta, deltaMinus, deltaPlus, epsilon;
    std::string message;
  };
  const Case cases[] = {
      {"upper hypothesis above 1", DIAMOND_THRESHOLD, 0.995, 0.01, 0.01, 0.05, "Invalid theta+delta = 1.005"},
      {"lower hypothesis below 0", DIAMOND_THRESHOLD, 0.005, 0.01, 0.01, 0.05, "Invalid theta-delta = -0.005"},
      {"lower hypothesis at 0", DIAMOND_THRESHOLD, 0.01, 0.01, 0.01, 0.05, "Invalid theta-delta = 0"},
      {"too many runs", DIAMOND_ESTIMATE, 0.5, 0.01, 0.01, 1e-5, "Overflow in the number of runs: 1.84444e+10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbaHarness h({STEP_AT_ONE, c.kind, "P.B"});
    h.theta = c.theta;
    h.job.value = c.kind == DIAMOND_THRESHOLD ? c.theta : -1;
    h.deltaMinus = c.deltaMinus;
    h.deltaPlus = c.deltaPlus;
    h.epsilon = c.epsilon;
    try {
      h.run();
      ADD_FAILURE() << "no refusal";
    } catch (const RuntimeException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    h.checker->finish();
    EXPECT_EQ(h.checker->getRunsDone(), 0);
    EXPECT_EQ(h.verdict.calls, 0);
    EXPECT_EQ(h.feedback, "");
  }
}

TEST(ProbaCheckerTest, ReportsEndTheQueryWithoutAnEstimate) {
  struct Case {
    const char* name;
    const char* model;
    std::string feedbackStart;
  };
  const Case cases[] = {
      {"time-lock at the invariant's bound", "process P() { clock x; state A { x <= 5 }; init A; } system P;",
       "State\n"},
      // Steps without time: a million of them without the clock moving.
      {"Zeno loop", "process P() { clock x; state A { x <= 0 }; init A; trans A -> A { }; } system P;",
       "Run exceeds 1000000steps: probably Zeno behavior.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbaHarness h({c.model, DIAMOND_ESTIMATE, "P.x > 100"});
    EXPECT_FALSE(h.run());
    EXPECT_TRUE(h.checker->error());
    EXPECT_EQ(h.feedback.substr(0, c.feedbackStart.size()), c.feedbackStart);
    EXPECT_EQ(h.checker->getRunsDone(), 0);
    EXPECT_EQ(h.job.value, -1.0);
    EXPECT_FALSE(h.job.values.hasBuckets());
    EXPECT_EQ(h.verdict.calls, 1);
    EXPECT_FALSE(h.verdict.value);
  }
}

TEST(ProbaCheckerTest, StepsThatLetTimePassAreNoZenoRun) {
  // 1.1 million steps, each after a delay of one: the guard checks after the
  // millionth and sees the time clock far beyond its mark. One run.
  ProbaHarness h(
      {"process P() { clock x; state A { x <= 1 }; init A; trans A -> A { guard x >= 1; assign x = 0; }; }"
       " system P;",
       DIAMOND_ESTIMATE, "false", true, 1100000});
  h.alpha = 0.5;
  h.epsilon = 1.5;
  EXPECT_TRUE(h.run());
  EXPECT_FALSE(h.checker->error());
  EXPECT_EQ(h.checker->getRunsDone(), 1);
  EXPECT_EQ(h.job.value, 0.0);
}

TEST(ProbaCheckerTest, StopBeforeThePutMakesNoRun) {
  ProbaHarness h({STEP_AT_ONE, DIAMOND_ESTIMATE, "P.B"});
  h.checker->set(verifier::STOP, nullptr);
  EXPECT_FALSE(h.run());
  EXPECT_EQ(h.checker->getRunsDone(), 0);
  EXPECT_EQ(h.feedback, "(0 runs) ");
  EXPECT_EQ(h.job.value, -1.0);
}

TEST(ProbaCheckerTest, ProgressIsReportedPerStepUnlessSilent) {
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "reporting");
    ProbaHarness h({STEP_AT_ONE, DIAMOND_ESTIMATE, "P.C", true, 3});
    h.silent = silent;
    h.checker->set(verifier::SILENT, &h.silent);
    h.epsilon = 0.5;
    EXPECT_TRUE(h.run());
    // Each run: one delay-and-step into B, then delays in B until time 3.
    if (silent) {
      EXPECT_EQ(h.job.progressCalls, 0);
    } else {
      EXPECT_GE(h.job.progressCalls, 2 * h.checker->getRunsDone());
    }
  }
}

TEST(ProbaCheckerTest, TheTimeClockExistsOnlyWhilePrepared) {
  ProbaHarness h({STEP_AT_ONE, DIAMOND_ESTIMATE, "P.B"});
  const std::size_t clocks = h.model.system().clockCount();
  h.checker->prepare();
  EXPECT_EQ(h.model.system().clockCount(), clocks + 1);
  h.checker->finish();
  EXPECT_EQ(h.model.system().clockCount(), clocks);
}

TEST(ProbaCheckerTest, BoundByAClockOfTheModel) {
  // y runs at rate 2: it passes 4 at time 2, before B is reached at time 3.
  const char* model =
      "process P() { clock x, y; state A { x <= 3 && y' == 2 }, B; init A; trans A -> B { guard x >= 3; }; } "
      "system P;";
  for (int32_t bound : {4, 6}) {
    SCOPED_TRACE(bound);
    ProbaHarness h({model, DIAMOND_ESTIMATE, "P.B", true, bound});
    h.job.firstBoundKind = 2;
    // The compiled bound variable answers the clock's index.
    h.job.formulas.push_back(ExpressionRef(new Constant(h.model.variable("P.y").getValue(nullptr))));
    h.checker->set(verifier::JOB, static_cast<AbstractJob*>(&h.job));
    h.epsilon = 0.3;
    EXPECT_TRUE(h.run());
    EXPECT_EQ(h.job.value, bound == 6 ? 1.0 : 0.0);
  }
}

}  // namespace
