// The comparison of two probabilities on small models whose runs are
// certain: the parameter refusals, the decisions of the two tests, the time
// grid of a timed comparison and the series it leaves in the job.
#include "smc/ProbaCompareChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "smc/RandomSource.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;

constexpr int32_t COMPARISON = 11;

// A job as the driver fills it for Pr[A] >= Pr[B]: the two predicates.
class PairJob : public AbstractJob {
 public:
  PairJob() : AbstractJob(0, 0, COMPARISON) {}

  std::vector<ExpressionRef> formulas;
  ComparisonSeries series;

  void progress() override {}
  int32_t formulaCount() const override { return static_cast<int32_t>(formulas.size()); }
  // The vector keeps ownership; callers get a borrowed pointer, and an index outside 0 to
  // formulaCount() - 1 is not checked.
  Expression* getFormula(int32_t i) const override { return formulas[static_cast<std::size_t>(i)].get(); }
  ComparisonSeries* comparisonSeries() override { return &series; }
};

class PairVerdict : public pipeline::Sink<bool> {
 public:
  bool value = false;
  // Copies the verdict into value and answers with that same value, so a comparison decided false
  // also makes this call return false.
  bool put(bool* verdict) override { return value = *verdict; }
};

// Every two time units the loop fires and n counts it.
const char* const SLOW_LOOP =
    "int n; process P() { clock x; state A { x <= 2 }; init A; "
    "trans A -> A { guard x >= 2; assign x = 0, n = n + 1; }; } system P;";

class PairHarness {
 public:
  // The model is built first because both predicates are compiled against it. Its invariant x <= 2
  // and guard x >= 2 let the loop fire only at x == 2, so n equals k from time 2k, after k steps.
  PairHarness(const char* a, const char* b, bool timeBound, int32_t bound) : model(SLOW_LOOP) {
    setRandomSeed(5);
    FilterConfiguration table;
    checker.reset(createProbaCompareChecker(table));
    job.formulas = {model.formula(a), model.formula(b)};
    // Both sides share one kind of bound, 1 for time and 0 for steps, and one limit. A test that
    // needs different limits overwrites the job before run().
    job.firstBoundKind = job.secondBoundKind = timeBound ? 1 : 0;
    job.firstBound = job.secondBound = bound;
    checker->connect(&verdict);
  }

  // Settings are handed over here rather than in the constructor, so a test can change the public
  // fields between building the harness and running it.
  bool run() {
    checker->set(verifier::SYSTEM, &model.system());
    checker->set(verifier::JOB, static_cast<AbstractJob*>(&job));
    checker->set(verifier::FEEDBACK, &feedback);
    checker->set(verifier::ALPHA, &alpha);
    // The address of alpha is passed for both keys, so changing alpha moves the two error levels
    // together.
    checker->set(verifier::BETA, &alpha);
    checker->set(verifier::DELTAMINUS, &deltaMinus);
    checker->set(verifier::DELTAPLUS, &deltaPlus);
    checker->set(verifier::RATIO_U0, &u0);
    checker->set(verifier::RATIO_U1, &u1);
    checker->set(verifier::HISTOWIDTH, &width);
    checker->set(verifier::HISTOBARS, &bars);
    checker->set(verifier::CMPPARAM, &timed);
    checker->prepare();
    std::unique_ptr<ConcreteState> initial = model.system().initialConcreteState();
    try {
      const bool answer = checker->put(initial.get());
      checker->finish();
      return answer;
    } catch (...) {
      // A refused comparison is finished as well, then rethrown unchanged so that the caller can
      // check its type and message.
      checker->finish();
      throw;
    }
  }

  // Declared first, so it is built before the job and the checker and destroyed after them; the
  // formulas held by the job were compiled from it.
  CompiledModel model;
  PairJob job;
  std::unique_ptr<ProbaCompareChecker> checker;
  PairVerdict verdict;
  std::string feedback;
  // These defaults are accepted by the checker, so a refusal test only has to spoil the fields it
  // is about. A width of 0 together with bars of 0 leaves the grid to the checker.
  double alpha = 0.05, deltaMinus = 0.01, deltaPlus = 0.01, u0 = 0.9, u1 = 1.1, width = 0;
  int32_t bars = 0;
  bool timed = false;
};

/** Runs `h` expecting it to be refused with `message` before any run. */
void expectRefusedBeforeAnyRun(PairHarness& h, const char* name, const char* message) {
  try {
    h.run();
    ADD_FAILURE() << name << ": no refusal";
  } catch (const RuntimeException& e) {
    EXPECT_EQ(std::string(e.what()), message) << name;
  }
  // ADD_FAILURE does not leave the function, so the run count is checked even when no exception
  // came.
  EXPECT_EQ(h.checker->getRuns(), 0) << name;
}

TEST(ProbaCompareCheckerTest, BadParametersAreRefusedBeforeAnyRun) {
  struct Case {
    const char* name;
    double deltaMinus, deltaPlus, u0, u1;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no upper delta", 0.01, 0, 0.9, 1.1, "Invalid theta+delta = 1"},
      {"deltas too wide", 0.5, 0.5, 0.9, 1.1, "Invalid theta-delta = 0"},
      {"u0 zero", 0.01, 0.01, 0, 1.1, "u0 must be > 0"},
      {"u1 negative", 0.01, 0.01, 0.9, -1, "u1 must be > 0"},
      {"u0 = u1", 0.01, 0.01, 1, 1, "u0 and u1 must respect u0 < u1"},
  };
  for (const Case& c : cases) {
    PairHarness h("n == 1", "n == 2", true, 10);
    h.deltaMinus = c.deltaMinus;
    h.deltaPlus = c.deltaPlus;
    h.u0 = c.u0;
    h.u1 = c.u1;
    expectRefusedBeforeAnyRun(h, c.name, c.message);
  }
}

// By time 10 the loop has fired five times. That makes n == 1 (time 2) and n == 2 (time 4)
// certain, while n == 8 (time 16) and n == 9 (time 18) stay out of reach. Equal probabilities need
// 582 runs instead of 60 and still give true, with outcome 0.5.
TEST(ProbaCompareCheckerTest, DefaultTestsDecideAfterTheKnownPairCounts) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool verdict;
    int32_t runs;
    double outcome;
  };
  const std::vector<Case> cases = {
      {"A certain, B impossible", "n == 1", "n == 9", true, 60, 1.0},
      {"A impossible, B certain", "n == 9", "n == 1", false, 60, 0.0},
      {"both certain", "n == 1", "n == 2", true, 582, 0.5},
      {"both impossible", "n == 9", "n == 8", true, 582, 0.5},
  };
  for (const Case& c : cases) {
    PairHarness h(c.a, c.b, true, 10);
    EXPECT_EQ(h.run(), c.verdict) << c.name;
    EXPECT_EQ(h.verdict.value, c.verdict) << c.name;
    EXPECT_EQ(h.checker->getRuns(), c.runs) << c.name;
    EXPECT_EQ(h.feedback, "(" + std::to_string(c.runs) + " runs) ") << c.name;
    EXPECT_EQ(h.job.value, c.outcome) << c.name;
    // timed keeps its default of false here, so the series must stay empty.
    EXPECT_EQ(h.job.series.pointCount, 0) << c.name;
  }
}

TEST(ProbaCompareCheckerTest, TimedComparisonFillsTheSeriesOnItsGrid) {
  // n reaches 1 at time 2 (step 1) and 3 at time 6 (step 3).
  struct Case {
    const char* name;
    bool timeBound;
    int32_t bound;
    double width;
    // A given width yields bound / width + 1 points: 100 / 10 + 1 = 11, and 4 / 2 + 1 = 3. Without
    // width or count there are 200 points, each 100 / 200 = 0.5 wide.
    int32_t points;
    double step;
    // Point i tells what was reached by (i + 1) * step: 1 when only A was, 0.5 when both or
    // neither were. With step 0.5, point 3 ends at time 2, where n == 1 holds and n == 3 does not
    // yet, hence 1.
    std::vector<double> first;  // the first values of the series
    const char* label;
  };
  const std::vector<Case> cases = {
      {"bound 100, width 10", true, 100, 10, 11, 10, {0.5, 0.5, 0.5}, "time"},
      {"no width, no count", true, 100, 0, 200, 0.5, {0.5, 0.5, 0.5, 1}, "time"},
      // The grid of step-bounded runs counts steps, not time.
      {"steps", false, 4, 2, 3, 2, {1, 0.5, 0.5}, "steps"},
  };
  for (const Case& c : cases) {
    PairHarness h("n == 1", "n == 3", c.timeBound, c.bound);
    h.timed = true;
    h.width = c.width;
    EXPECT_TRUE(h.run()) << c.name;
    EXPECT_EQ(h.job.series.pointCount, c.points) << c.name;
    // Fatal on a mismatch, because the loop below indexes the values and back() needs at least
    // one.
    ASSERT_EQ(h.job.series.values.size(), static_cast<std::size_t>(c.points)) << c.name;
    EXPECT_EQ(h.job.series.step, c.step) << c.name;
    EXPECT_EQ(h.job.series.origin, 0) << c.name;
    // The extent can pass the bound: 11 points of width 10 cover 110 for a bound of 100.
    EXPECT_EQ(h.job.series.extent, c.points * c.step) << c.name;
    EXPECT_EQ(h.job.series.label, c.label) << c.name;
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(h.job.series.values[i], c.first[i]) << c.name << " point " << i;
    }
    EXPECT_EQ(h.job.series.values.back(), 0.5) << c.name;
    if (c.width == 0) {
      EXPECT_EQ(h.checker->getHistoBars(), 200) << c.name;
    }
  }
}

TEST(ProbaCompareCheckerTest, GridsTooFineAreRefusedBeforeAnyRun) {
  // A tiny bucket width or a huge bucket count would allocate a record per
  // point before the first run.
  struct Case {
    const char* name;
    // Each row sets either width or count and leaves the other at 0. The width 1e-9 over a bound
    // of 100 asks for 100 / 1e-9 = 1e+11 points.
    double width;
    int32_t bars;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"width", 1e-9, 0, "Too many comparison points: 1e+11"},
      {"count", 0, 2000000000, "Too many comparison points: 2e+09"},
      {"negative count", 0, -3, "Too many comparison points: -3"},
  };
  for (const Case& c : cases) {
    PairHarness h("n == 1", "n == 3", true, 100);
    h.timed = true;
    h.width = c.width;
    h.bars = c.bars;
    expectRefusedBeforeAnyRun(h, c.name, c.message);
  }
}

TEST(ProbaCompareCheckerTest, DifferentBoundsMakeOnePoint) {
  PairHarness h("n == 1", "n == 3", true, 10);
  // Only B's limit moves, to 20. Both predicates are already certain by time 10, so the run count
  // matches the untimed case where both are certain, and the series stays empty although timed is
  // set.
  h.job.secondBound = 20;
  h.timed = true;
  EXPECT_TRUE(h.run());
  EXPECT_EQ(h.job.series.pointCount, 0);
  EXPECT_EQ(h.checker->getRuns(), 582);
}

}  // namespace
