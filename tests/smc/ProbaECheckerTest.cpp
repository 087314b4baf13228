// The expected extreme of a value on small models whose runs are certain:
// which states of a run enter the extreme, clocks against integers, the
// queries that make no run, and the reports that end a query.
#include "smc/ProbaEChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

constexpr int32_t EXPECTED_VALUE = 12;

// A job as the driver fills it for an expected-value query.
class ExtremeJob : public AbstractJob {
 public:
  ExtremeJob() : AbstractJob(0, 0, EXPECTED_VALUE) {}

  ExpressionRef observed;
  std::string text;
  SampleStatistics values{"values"};

  void progress() override {}
  int32_t formulaCount() const override { return 1; }
  Expression* getFormula(int32_t) const override { return observed.get(); }
  SampleStatistics* valueStatistics() override { return &values; }
  std::string formulaText(int32_t i) const override { return i == 0 ? text : std::string(); }
};

// An expected-value query of `expression` over `runs` runs of `model`,
// bounded by time (`timeBound`) or by steps.
class ExtremeHarness {
 public:
  ExtremeHarness(const char* model, const char* expression, bool isMax, bool timeBound, int32_t bound, int32_t runs)
      : model(model), runs(runs) {
    setRandomSeed(11);
    FilterConfiguration table;
    checker.reset(createProbaEChecker(table));
    job.observed = this->model.formula(expression);
    job.text = expression;
    job.maximum = isMax ? 1 : 0;
    job.firstBoundKind = timeBound ? 1 : 0;
    job.firstBound = bound;
    job.value = -7;
    checker->connect(&verdict);
  }

  // A value of clock type: the checker reads the clock whose index it gives.
  void observeClock(const char* clock) {
    job.observed = new Constant(model.variable(clock).getValue(nullptr));
    job.text = clock;
    job.clockValue = true;
  }

  bool run() {
    smctest::giveFrameSettings(*checker, model, job, feedback, silent);
    checker->set(verifier::EXPRESSION, job.observed.get());
    checker->set(verifier::NBRUNS, &runs);
    return smctest::runOnInitialState(*checker, model);
  }

  CompiledModel model;
  ExtremeJob job;
  std::unique_ptr<ProbaEChecker> checker;
  smctest::CountingVerdict verdict;
  std::string feedback = "before";
  bool silent = true;
  int32_t runs;
};

// Every time unit the loop fires: n counts the loops, y is never reset.
const char* const GROWING =
    "int n; process P() { clock x, y; state A { x <= 1 }; init A; "
    "trans A -> A { guard x >= 1; assign x = 0, n = n + 1; }; } system P;";

TEST(ProbaECheckerTest, TheStateThatEndsARunDoesNotEnterItsExtreme) {
  struct Case {
    const char* name;
    bool isMax;
    bool timeBound;
    int32_t bound;
    double extreme;
  };
  // Over three steps the state after the second is the last one the run
  // goes on from; by time 2.x the state at time 2 is.
  const std::vector<Case> cases = {
      {"max over three steps", true, false, 3, 2},
      {"min over three steps", false, false, 3, 0},
      {"max up to time 2", true, true, 2, 2},
      {"max over no step", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    ExtremeHarness h(GROWING, "n", c.isMax, c.timeBound, c.bound, 4);
    EXPECT_TRUE(h.run()) << c.name;
    EXPECT_EQ(h.verdict.calls, 1) << c.name;
    EXPECT_EQ(h.job.value, c.extreme) << c.name;
    EXPECT_EQ(h.feedback, "(4 runs) ") << c.name;
    ASSERT_TRUE(h.job.values.hasBuckets()) << c.name;
    EXPECT_EQ(h.job.values.runs, 4u) << c.name;
    EXPECT_EQ(h.job.values.min, c.extreme) << c.name;
    EXPECT_EQ(h.job.values.max, c.extreme) << c.name;
    EXPECT_FALSE(h.job.values.realValued) << c.name;
    EXPECT_EQ(h.job.values.name, std::string(c.isMax ? "max: n" : "min: n")) << c.name;
  }
}

TEST(ProbaECheckerTest, AClockGivesRealValuedExtremes) {
  // y runs at rate 2 in B, entered at time 1, and B's loop fires every
  // unit: at time 3 y is 5; the state at time 4 passes the bound.
  const char* model =
      "process P() { clock x, y; state A { x <= 1 }, B { x <= 1 && y' == 2 }; init A; "
      "trans A -> B { guard x >= 1; assign x = 0; }, B -> B { guard x >= 1; assign x = 0; }; } system P;";
  ExtremeHarness h(model, "0", true, true, 3, 3);
  h.observeClock("P.y");
  EXPECT_TRUE(h.run());
  EXPECT_DOUBLE_EQ(h.job.value, 5.0);
  ASSERT_TRUE(h.job.values.hasBuckets());
  EXPECT_TRUE(h.job.values.realValued);
  EXPECT_EQ(h.job.values.runs, 3u);
  EXPECT_EQ(h.job.values.name, "max: P.y");
}

TEST(ProbaECheckerTest, ExtremesIncludeTheValuesReachedWhileTimePasses) {
  // A leaves for B at a time in [11, 12]; nothing happens in B.
  const std::string leave = "process P() { clock x, y; state A { x <= 12 }, B";
  const std::string edge = "; init A; trans A -> B { guard x >= 11; ";
  const std::string end = "}; } system P;";
  struct Case {
    const char* name;
    std::string model;
    const char* clock;
    bool isMax;
    bool timeBound;
    int32_t bound;
    double lo, hi;  // every run's extreme lies in [lo, hi]
  };
  const std::vector<Case> cases = {
      // The run is cut at time 10 inside the first delay.
      {"max before the step", leave + edge + end, "P.x", true, true, 10, 10, 10},
      // Time passes in B up to the bound.
      {"max after the step", leave + edge + end, "P.x", true, true, 20, 20, 20},
      {"min", leave + edge + end, "P.x", false, true, 20, 0, 0},
      // The value just before the reset, not the reset value nor the
      // 8 to 9 units reached again by time 20.
      {"reset on the step", leave + edge + "assign x = 0; " + end, "P.x", true, true, 20, 11, 12},
      {"stopped in B", leave + " { x' == 0 }" + edge + end, "P.x", true, true, 20, 11, 12},
      // y doubles its pace in B: t + 2 (20 - t) at the bound.
      {"rate 2 in B", leave + " { y' == 2 }" + edge + end, "P.y", true, true, 20, 28, 29},
      // The delay before the one step of the run counts.
      {"one step", leave + edge + end, "P.x", true, false, 1, 11, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtremeHarness h(c.model.c_str(), "0", c.isMax, c.timeBound, c.bound, 4);
    h.observeClock(c.clock);
    EXPECT_TRUE(h.run()) << h.feedback;
    ASSERT_TRUE(h.job.values.hasBuckets());
    EXPECT_GE(h.job.values.min, c.lo);
    EXPECT_LE(h.job.values.max, c.hi);
    EXPECT_GE(h.job.value, c.lo);
    EXPECT_LE(h.job.value, c.hi);
  }
}

TEST(ProbaECheckerTest, NoRunLeavesTheJobAlone) {
  struct Case {
    const char* name;
    int32_t runs;
    bool stop;
  };
  const std::vector<Case> cases = {{"zero runs", 0, false}, {"negative runs", -3, false}, {"stopped", 5, true}};
  for (const Case& c : cases) {
    ExtremeHarness h(GROWING, "n", true, true, 10, c.runs);
    if (c.stop) {
      h.checker->set(verifier::STOP, nullptr);
    }
    EXPECT_TRUE(h.run()) << c.name;
    EXPECT_EQ(h.verdict.calls, 1) << c.name;
    EXPECT_EQ(h.checker->getRunsDone(), 0) << c.name;
    EXPECT_EQ(h.job.value, -7) << c.name;
    EXPECT_FALSE(h.job.values.hasBuckets()) << c.name;
    EXPECT_EQ(h.feedback, "(0 runs) ") << c.name;
  }
}

TEST(ProbaECheckerTest, ReportsEndTheQueryWithoutAMean) {
  struct Case {
    const char* name;
    const char* model;
    const char* report;  // the start of the feedback
  };
  const std::vector<Case> cases = {
      {"time-locked", "int n; process P() { clock x; state A { x <= 5 }; init A; } system P;", "State\n"},
      // A loop that never lets time pass.
      {"zeno", "int n; process P() { clock x; state A { x <= 0 }; init A; trans A -> A { }; } system P;",
       "Run exceeds 1000000steps: probably Zeno behavior.\n"},
  };
  for (const Case& c : cases) {
    ExtremeHarness h(c.model, "n", true, true, 10, 3);
    EXPECT_FALSE(h.run()) << c.name;
    EXPECT_FALSE(h.verdict.value) << c.name;
    EXPECT_TRUE(h.checker->error()) << c.name;
    EXPECT_EQ(h.job.value, -7) << c.name;
    EXPECT_FALSE(h.job.values.hasBuckets()) << c.name;
    EXPECT_EQ(h.feedback.rfind(c.report, 0), 0u) << c.name << ": " << h.feedback;
  }
}

}  // namespace
