// The MITL checker on small models whose runs are certain: the run counts,
// formulas decided on the initial state, when the formula is rewritten along
// a run (seen through the number of steps a run takes), the atom values each
// run starts from, runs that end undecided, and the reports that end a query.
#include "smc/ProbaMitl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "smc/RandomSource.h"
#include "tests/smc/statistical_testutil.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;

constexpr int32_t MITL_KIND = 43;

// A job as the driver fills it for an MITL query: formula 0 is the formula.
class MitlTestJob : public smctest::FormulaJob {
 public:
  MitlTestJob() : FormulaJob(MITL_KIND) {}
};

// One MITL query on a model, with the statistical parameters the test sets
// before run().
class MitlHarness {
 public:
  MitlHarness(const char* modelText, const std::string& query) : model(modelText) {
    setRandomSeed(11);
    FilterConfiguration table;
    checker.reset(createProbaMitl(table));
    job.formulas.push_back(ExpressionRef(smctest::compileMitlQuery(model, query)));
    job.value = -1;
    checker->connect(&verdict);
    smctest::giveFrameSettings(*checker, model, job, feedback, silent);
  }

  bool run() {
    checker->set(verifier::SILENT, &silent);
    checker->set(verifier::ALPHA, &alpha);
    checker->set(verifier::EPSILON, &epsilon);
    return smctest::runOnInitialState(*checker, model);
  }

  // Parameters that plan exactly one run.
  void oneRun() {
    alpha = 0.5;
    epsilon = 1.5;
  }

  CompiledModel model;
  MitlTestJob job;
  std::unique_ptr<ProbaMitl> checker;
  smctest::CountingVerdict verdict;
  std::string feedback;
  bool silent = true;
  double alpha = 0.05;
  double epsilon = 0.05;
};

// P takes its loop every time unit, for ever, counting the loops in n; C is
// never entered.
const char* const MITL_TICKING =
    "int n;\nprocess P() { clock x; state A { x <= 1 }, C; init A; "
    "trans A -> A { guard x >= 1; assign x = 0, n = n + 1; }; } system P;";

// The loop three times, then A's invariant ends time at 4: the fourth step
// reports a time lock.
const char* const MITL_THREE_LOOPS =
    "int n;\nprocess P() { clock x; state A { x <= 1 }, C; init A; "
    "trans A -> A { guard x >= 1 && n < 3; assign x = 0, n = n + 1; }; } system P;";

// P moves from A to B at time 1 and stays there: no further step.
const char* const MITL_A_THEN_B =
    "process P() { clock x; state A { x <= 1 }, B, C; init A; trans A -> B { guard x >= 1; }; } system P;";

// Any step reports a time lock.
const char* const MITL_LOCKED = "process P() { clock x; state A { x <= 5 }, C; init A; } system P;";

TEST(ProbaMitlTest, RunCountsFollowEpsilonAndAlpha) {
  const struct {
    double alpha;
    double epsilon;
    int32_t runs;
    const char* feedback;
  } cases[] = {
      {0.05, 0.05, 738, "(738 runs) "},
      {0.01, 0.01, 26492, "(26492 runs) "},
      {0.5, 1.5, 1, "(1 runs) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runs);
    MitlHarness h(MITL_LOCKED, "MITL (P.A)");
    h.alpha = c.alpha;
    h.epsilon = c.epsilon;
    EXPECT_TRUE(h.run());
    EXPECT_EQ(h.checker->getRunsPlanned(), c.runs);
    EXPECT_EQ(h.checker->getRunsDone(), c.runs);
    EXPECT_EQ(h.checker->getValue(ProbaMitl::kRunsLeft), 0);
    EXPECT_EQ(h.job.value, 1.0);
    EXPECT_EQ(h.feedback, c.feedback);
    EXPECT_EQ(h.verdict.calls, 1);
    EXPECT_TRUE(h.verdict.value);
  }
}

TEST(ProbaMitlTest, RefusesRunCountsBeyondAnIntAndJobsWithoutAFormula) {
  MitlHarness h(MITL_LOCKED, "MITL (P.A)");
  h.epsilon = 1e-5;
  try {
    h.run();
    FAIL() << "no overflow";
  } catch (const RuntimeException& e) {
    EXPECT_STREQ(e.what(), "Overflow in the number of runs: 1.84444e+10");
  }
  EXPECT_EQ(h.checker->getRunsDone(), 0);
  EXPECT_EQ(h.job.value, -1.0);
  EXPECT_EQ(h.verdict.calls, 0);

  // A state predicate where the formula should be.
  MitlTestJob plain;
  plain.formulas.push_back(h.model.formula("P.A"));
  std::unique_ptr<ProbaMitl> other(new ProbaMitl());
  EXPECT_THROW(other->set(verifier::JOB, static_cast<AbstractJob*>(&plain)), Bug);
}

TEST(ProbaMitlTest, FormulasDecidedOnTheInitialStateMakeNoStep) {
  // Any step of the model would be reported as a time lock.
  const struct {
    const char* query;
    double value;
  } cases[] = {
      {"MITL (P.A)", 1},
      {"MITL (P.C)", 0},
      {"MITL (P.C U[0;5] P.A)", 1},
      {"MITL (P.A R[0;5] P.C)", 0},
      {"MITL ((X P.C) /\\ P.C)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    MitlHarness h(MITL_LOCKED, c.query);
    h.silent = false;
    EXPECT_TRUE(h.run());
    EXPECT_FALSE(h.checker->error());
    EXPECT_EQ(h.job.progressCalls, 0);
    EXPECT_EQ(h.job.value, c.value);
    EXPECT_EQ(h.feedback, "(738 runs) ");
  }
}

TEST(ProbaMitlTest, FormulaIsRewrittenOnChangesNextOperatorsAndEvery101stQuietStep) {
  // One run on a model that loops every time unit: the step at which the
  // formula is decided shows when it was rewritten. The short cases loop
  // three times only, so that a formula left pending fails on the fourth
  // step's time lock instead of running for ever.
  const struct {
    const char* name;
    const char* model;
    const char* query;
    int64_t steps;
    double value;
  } cases[] = {
      // No atom changes: the until is aged only on the 101st step, found
      // expired then.
      {"quiet until", MITL_TICKING, "MITL (P.A U[0;10] P.C)", 101, 0},
      // A release outliving two ageings is made true by the third.
      {"quiet release", MITL_TICKING, "MITL (P.C R[0;250] P.A)", 303, 1},
      // n < 3 turns false on the third step, which rewrites at once.
      {"changed atom", MITL_TICKING, "MITL (n < 3 U[0;200] P.C)", 3, 0},
      // Time alone lets the right operand count from time 2: that step is
      // rewritten although no atom changes.
      {"lower bound running out", MITL_TICKING, "MITL (P.A U[2;5] P.A)", 2, 1},
      // Once the until is decided, the release is aged on the 101st quiet
      // step after it.
      {"lower bound beside a release", MITL_TICKING, "MITL ((P.A U[3;5] P.A) /\\ (P.C R[0;50] P.A))", 104, 1},
      // The next operators have every step rewritten and aged: the until
      // expires at time 2 although no atom changes.
      {"next operators", MITL_THREE_LOOPS, "MITL ((X (X (X P.A))) /\\ (P.A U[0;2] P.C))", 2, 0},
      // What a next operator leaves is looked at on the following state,
      // although its atoms never change.
      {"next of a steady atom", MITL_THREE_LOOPS, "MITL (X P.A)", 1, 1},
      {"two nexts of a steady atom", MITL_THREE_LOOPS, "MITL (X (X P.C))", 2, 0},
      {"next under an until", MITL_THREE_LOOPS, "MITL (P.A U[0;50] (X P.A))", 1, 1},
      {"next in a disjunction", MITL_THREE_LOOPS, "MITL ((X P.C) \\/ (P.A U[0;1] P.C))", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MitlHarness h(c.model, c.query);
    h.oneRun();
    h.silent = false;
    EXPECT_TRUE(h.run());
    EXPECT_FALSE(h.checker->error());
    EXPECT_EQ(h.job.progressCalls, c.steps);
    EXPECT_EQ(h.job.value, c.value);
  }
}

TEST(ProbaMitlTest, NextOperatorsKeepAFormulaAheadOfATimeLock) {
  // Without rewriting, the quiet until would still be pending when the
  // fourth step reports the time lock.
  MitlHarness quiet(MITL_THREE_LOOPS, "MITL (P.A U[0;2] P.C)");
  EXPECT_FALSE(quiet.run());
  EXPECT_TRUE(quiet.checker->error());

  MitlHarness next(MITL_THREE_LOOPS, "MITL ((X (X (X P.A))) /\\ (P.A U[0;2] P.C))");
  EXPECT_TRUE(next.run());
  EXPECT_EQ(next.job.value, 0.0);
  EXPECT_EQ(next.checker->getRunsDone(), 738);
}

TEST(ProbaMitlTest, EveryRunComparesItsFirstStepWithItsInitialState) {
  // The one step of a run sees A leave and B come. Compared with the
  // values the previous run ended on (A false, B true), it would change
  // nothing and leave the until pending until the run ends.
  MitlHarness h(MITL_A_THEN_B, "MITL (P.A U[0;5] P.B)");
  h.silent = false;
  EXPECT_TRUE(h.run());
  EXPECT_EQ(h.checker->getRunsSatisfied(), 738);
  EXPECT_EQ(h.job.value, 1.0);
  EXPECT_EQ(h.job.progressCalls, 738);
}

TEST(ProbaMitlTest, RunsEndingUndecidedDoNotSatisfy) {
  // B is reached at time 1 and the model stops there, with the release
  // still pending and the until waiting for C.
  const struct {
    const char* query;
    double value;
  } cases[] = {
      {"MITL (P.C R[0;5] (P.A \\/ P.B))", 0},
      {"MITL ((P.A \\/ P.B) U[0;5] P.C)", 0},
      {"MITL (P.A U[0;5] P.B)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    MitlHarness h(MITL_A_THEN_B, c.query);
    EXPECT_TRUE(h.run());
    EXPECT_FALSE(h.checker->error());
    EXPECT_EQ(h.checker->getRunsDone(), 738);
    EXPECT_EQ(h.job.value, c.value);
  }
}

TEST(ProbaMitlTest, ReportsEndTheQueryWithoutAProbability) {
  const struct {
    const char* name;
    const char* model;
    std::string feedbackStart;
  } cases[] = {
      {"time lock", MITL_LOCKED, "State\n"},
      // Steps without time: a million of them without the clock moving.
      {"Zeno loop", "process P() { clock x; state A { x <= 0 }, C; init A; trans A -> A { }; } system P;",
       "Run exceeds 1000000steps: probably Zeno behavior.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MitlHarness h(c.model, "MITL (P.A U[0;5] P.C)");
    EXPECT_FALSE(h.run());
    EXPECT_TRUE(h.checker->error());
    EXPECT_EQ(h.feedback.substr(0, c.feedbackStart.size()), c.feedbackStart);
    EXPECT_EQ(h.checker->getRunsDone(), 0);
    EXPECT_EQ(h.job.value, -1.0);
    EXPECT_EQ(h.verdict.calls, 1);
    EXPECT_FALSE(h.verdict.value);
  }
}

}  // namespace
