/*
 * Checks how a verification job reports progress, fails, hands out its formulas, and has its
 * outcome turned into a status, a letter and result text. The progress tests run on a fixture
 * whose job writes to a string stream and takes its time from two globals, which the set-up resets
 * before each test. The verdict and approximation rules are pure functions, so they are checked
 * row by row from tables of inputs and expected results. The remaining tests compare printed lines
 * exactly, including rounding and clamping.
 */
#include "server/Job.h"

#include "server/ProtocolError.h"
#include "server/ServerOptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace server;

namespace {
// A clock the test moves by hand, counting how often the job reads it.
uint64_t fakeNow = 0;
// Shared by the tests of the process, like the time above, so a test that skips the reset would
// inherit earlier counts.
int clockReads = 0;
// A plain function, as the job is handed a function to call; the globals are how the test steers
// it and sees each read.
uint64_t fakeClock() {
  ++clockReads;
  return fakeNow;
}

struct FakeClockJob : ::testing::Test {
  std::ostringstream out;
  // The stream is declared before the job, so it is built first and destroyed last: the job's
  // reference to it stays valid for the fixture's life.
  ObjectRef<Job> job = new Job(1, 0, 1, ZYNT::expression_t(), out);

  void SetUp() override {
    fakeNow = 5'000'000;
    clockReads = 0;
    job->setClock(fakeClock);
  }

  // Counts the messages by their first line. The search resumes one character after each hit, so
  // it ends at npos when no further header follows.
  int messages() const {
    const std::string text = out.str();
    int count = 0;
    for (std::size_t at = text.find("progress\n"); at != std::string::npos; at = text.find("progress\n", at + 1)) {
      ++count;
    }
    return count;
  }
};

// A million calls inside one second: the first measurement writes a message
// (the last report is "never"), after that the clock is read only at
// doubling intervals, so a tight loop pays for a handful of clock reads.
TEST_F(FakeClockJob, ReadsTheClockRarelyWhileTimeStandsStill) {
  for (int i = 0; i < 1'000'000; ++i) {
    job->progress();
  }
  EXPECT_EQ(messages(), 1);
  // Doubling from 1 passes a million after 20 steps (2^20 = 1,048,576), so 25 leaves little slack:
  // reading at a fixed interval of 1,000 calls would give 1,000 reads and fail.
  EXPECT_LE(clockReads, 25);
  EXPECT_EQ(job->getTotalCalls(), 1'000'000);
  // The interval grows while no time passes; it must still be a positive count afterwards.
  EXPECT_GE(job->getCheckThreshold(), 1);
}

TEST_F(FakeClockJob, WritesAboutOneMessagePerSecondAsTimePasses) {
  // One millisecond per call, a thousand calls per second, for 20 seconds.
  for (int i = 0; i < 20'000; ++i) {
    fakeNow += 1;
    job->progress();
  }
  EXPECT_GE(messages(), 10);
  // 20 seconds allow 20 messages, plus the one the first measurement writes at once. The lower
  // bound is loose because the clock is read only now and then, so a message may come late.
  EXPECT_LE(messages(), 21);
  // Fewer than one read per ten calls, even with time moving at every call.
  EXPECT_LT(clockReads, 20'000 / 10);
}

TEST_F(FakeClockJob, ProgressMessageHasTheLoadAndNineFigures) {
  job->readFigures();
  job->printProgress();
  const std::string text = out.str();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // also guarantees at least 11 characters, which keeps the size - 3 below from wrapping round.
  ASSERT_EQ(text.rfind("progress\n0 ", 0), 0u) << text;
  ASSERT_EQ(text.substr(text.size() - 3), " .\n") << text;
  // Skips the nine characters of the header line, "progress" and its newline.
  std::istringstream line(text.substr(9));
  std::vector<std::string> words;
  for (std::string word; line >> word;) {
    words.push_back(word);
  }
  EXPECT_EQ(words.size(), 11u) << text;  // load, nine figures, "."
}

// The load is the "Load" entry of the job's statistics; the message that
// first finds the entry shows 0, later ones its current value.
TEST_F(FakeClockJob, LoadComesFromTheStatisticsEntryAfterTheFirstLookUp) {
  struct Provider : AbstractStatisticsProvider {
    // Answers 42 whatever index is asked, so a 42 in the output can only have come through the
    // entry.
    int32_t getValue(int32_t) override { return 42; }
  } provider;
  provider.setCollector(job->getStatistics());
  job->getStatistics()->add(StatisticsEntry(0, &provider, "Passed/Waiting set", "Load", "states"));
  job->printProgress();
  job->printProgress();
  EXPECT_NE(out.str().find("progress\n0 "), std::string::npos);
  EXPECT_NE(out.str().find("progress\n42 "), std::string::npos);
}

TEST(JobTest, ErrorTakesItsTextLiterally) {
  std::ostringstream out;
  ObjectRef<Job> job = new Job(1, 0, 1, ZYNT::expression_t(), out);
  try {
    // The per cent signs would be taken as conversions if the text were used as a printf format;
    // it must reach the exception unchanged.
    job->error("50% of %s %n done");
    FAIL() << "error returned";
  } catch (const ProtocolError& e) {
    EXPECT_STREQ(e.what(), "50% of %s %n done");
  }
}

TEST(JobTest, FormulaPastTheEndIsConstantTrue) {
  std::ostringstream out;
  ObjectRef<Job> job = new Job(3, 0, 1, ZYNT::expression_t(), out);
  EXPECT_EQ(job->getLine(), 3);
  EXPECT_EQ(job->getStatus(), JOB_NOT_RUN);
  ASSERT_EQ(job->formulaCount(), 0);
  Expression* past = job->getFormula(0);
  ASSERT_NE(past, nullptr);
  EXPECT_TRUE(past->isConstant());
  // A constant reads nothing from the state, so a null one will do here.
  EXPECT_EQ(past->evaluate(static_cast<PublicState*>(nullptr)), 1);
  EXPECT_EQ(job->lastFormula(), past);
  EXPECT_TRUE(job->lastFormulaSource().isNull());

  // Zero differs from the fallback's 1, and the pointer comparisons below show that the job
  // returns this very object.
  ExpressionRef zero = new Constant(0);
  job->addFormula(ZYNT::expression_t(), zero);
  EXPECT_EQ(job->formulaCount(), 1);
  EXPECT_EQ(job->getFormula(0), zero.get());
  EXPECT_EQ(job->lastFormula(), zero.get());
  // The same pointer as before: the fallback is one lasting expression, and adding a formula only
  // moves the index from which it is returned.
  EXPECT_EQ(job->getFormula(1), past);
  job->clearFormulas();
  EXPECT_EQ(job->formulaCount(), 0);
}

// The verdict table: the checker's answer, the approximation and the
// representation give the status; universal kinds search for a
// counterexample, so their answer is inverted.
struct VerdictCase {
  const char* name;
  int32_t kind;
  // The search's raw answer. For the inverted kinds it means that a counterexample was found, so
  // true leads to a negative status.
  bool found;
  // Weakens a found answer to a "maybe"; the rows that set it all have found true.
  bool uncertain;
  int32_t representation;
  int32_t status;
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, MapsAnswerToStatus) {
  const VerdictCase& c = GetParam();
  // Doubt is settled before the inversion: kind 0 with nothing found under representation 2 is
  // first "maybe not found", then inverted to JOB_MAYBE_SATISFIED.
  EXPECT_EQ(statusOfVerdict(verdictCode(c.kind, c.found, c.uncertain, c.representation)), c.status);
}

// Kinds 0, 3, 4, 5 and 42 are the inverted ones here. The row names become test names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, VerdictTest,
    ::testing::Values(VerdictCase{"EFoundExact", 1, true, false, 0, JOB_SATISFIED},
                      VerdictCase{"ENotFound", 1, false, false, 0, JOB_NOT_SATISFIED},
                      VerdictCase{"EFoundUncertain", 1, true, true, 3, JOB_MAYBE_SATISFIED},
                      VerdictCase{"ENotFoundUnder", 1, false, false, 2, JOB_MAYBE_NOT_SATISFIED},
                      VerdictCase{"ACounterexample", 0, true, false, 0, JOB_NOT_SATISFIED},
                      VerdictCase{"ANoCounterexample", 0, false, false, 0, JOB_SATISFIED},
                      VerdictCase{"ANoCounterexampleUnder", 0, false, false, 2, JOB_MAYBE_SATISFIED},
                      VerdictCase{"ACounterexampleUncertain", 0, true, true, 0, JOB_MAYBE_NOT_SATISFIED},
                      VerdictCase{"LeadsToInverted", 4, true, false, 0, JOB_NOT_SATISFIED},
                      VerdictCase{"AlwaysEventuallyInverted", 3, false, false, 1, JOB_SATISFIED},
                      VerdictCase{"RobustAlwaysInverted", 5, true, false, 0, JOB_NOT_SATISFIED},
                      VerdictCase{"ScenarioInverted", 42, false, false, 0, JOB_SATISFIED},
                      VerdictCase{"ExistsGloballyNotInverted", 2, true, false, 0, JOB_SATISFIED},
                      VerdictCase{"SupAlwaysFound", 39, true, false, 0, JOB_SATISFIED},
                      // A statistical estimate that finds nothing is a plain "no",
                      // whatever the zone representation.
                      VerdictCase{"EstimateUnderIsPlainNo", 10, false, false, 2, JOB_NOT_SATISFIED},
                      VerdictCase{"HypothesisUnderIsPlainNo", 7, false, false, 2, JOB_NOT_SATISFIED},
                      VerdictCase{"MitlUnderIsPlainNo", 43, false, false, 2, JOB_NOT_SATISFIED},
                      VerdictCase{"SimulationHolds", 13, true, false, 2, JOB_SATISFIED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerdictLetterTest, LettersOfTheFinalStatuses) {
  EXPECT_STREQ(verdictLetter(JOB_SATISFIED), "T");
  EXPECT_STREQ(verdictLetter(JOB_NOT_SATISFIED), "F");
  EXPECT_STREQ(verdictLetter(JOB_MAYBE_SATISFIED), "M");
  EXPECT_STREQ(verdictLetter(JOB_MAYBE_NOT_SATISFIED), "N");
  EXPECT_STREQ(verdictLetter(JOB_ERROR), "E");
  // A job that has not finished has no letter. Callers must test for null before reading the first
  // character.
  EXPECT_EQ(verdictLetter(JOB_NOT_RUN), nullptr);
  EXPECT_EQ(verdictLetter(JOB_RUNNING), nullptr);
}

struct ApproximationCase {
  const char* name;
  int32_t kind;
  // Harmless alone under extrapolation 0, but it makes the search approximate together with clock
  // updates or with extrapolation 3.
  bool differences;
  bool clockUpdates;
  int32_t extrapolation;
  // Matters when extrapolation 4 is forced: with it the search stays exact, without it the result
  // is approximate.
  bool luAllowed;
  int32_t representation;
  // Keeping a trace store removes the uncertainty that representation 3 brings otherwise.
  bool traceStore;
  bool approximate;
  // Wider than approximate: representation 3 without a trace store sets this one alone, while
  // every row that sets approximate sets this too.
  bool uncertain;
};

class ApproximationTest : public ::testing::TestWithParam<ApproximationCase> {};

TEST_P(ApproximationTest, FromTheDriversState) {
  const ApproximationCase& c = GetParam();
  // Ints and bools convert into each other silently, so a swapped pair of arguments would still
  // compile; keep the order of the struct's fields.
  const SearchApproximation a = searchApproximation(c.kind, c.differences, c.clockUpdates, c.extrapolation, c.luAllowed,
                                                    c.representation, c.traceStore);
  EXPECT_EQ(a.approximate, c.approximate);
  EXPECT_EQ(a.uncertain, c.uncertain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApproximationTest,
    ::testing::Values(ApproximationCase{"Exact", 1, false, false, 0, true, 1, false, false, false},
                      ApproximationCase{"DifferencesAndClockUpdates", 1, true, true, 0, true, 0, false, true, true},
                      ApproximationCase{"LowerUpperForcedWithoutLu", 3, false, false, 4, false, 0, false, true, true},
                      ApproximationCase{"LowerUpperForcedWithLu", 1, false, false, 4, true, 0, false, false, false},
                      ApproximationCase{"LocalForcedWithDifferences", 1, true, false, 3, true, 0, false, true, true},
                      ApproximationCase{"AutomaticWithDifferences", 1, true, false, 0, true, 0, false, false, false},
                      ApproximationCase{"OverWithoutTrace", 1, false, false, 0, true, 3, false, false, true},
                      ApproximationCase{"OverWithTrace", 1, false, false, 0, true, 3, true, false, false},
                      ApproximationCase{"SupIsSymbolic", 39, true, true, 0, true, 0, false, true, true},
                      // The statistical kinds simulate concrete runs: no zone is widened.
                      ApproximationCase{"EstimateNever", 10, true, true, 4, false, 3, false, false, false},
                      ApproximationCase{"MitlNever", 43, true, true, 4, false, 3, false, false, false},
                      ApproximationCase{"SimulationNever", 13, true, true, 0, true, 3, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResultTextTest, StatisticalKinds) {
  ServerOptions options;
  // The default options put a margin of 0.01 round the tested probability: 0.5 gives 0.51 for H0
  // and 0.49 for H1.
  EXPECT_EQ(statisticalResultText(8, 0, 0.5, 0, options), "H0: Pr(<> ...) >= 0.51\nwith confidence 0.95.\n");
  EXPECT_EQ(statisticalResultText(7, 3, 0.5, 0, options), "H1: Pr([] ...) <= 0.49\nwith confidence 0.95.\n");
  // The interval is clamped to [0,1].
  EXPECT_EQ(statisticalResultText(10, 1, 0.98, 0, options), "Pr(<> ...) in [0.93,1]\nwith confidence 0.95.\n");
  // The default half-width is 0.05: 0.01 would give [-0.04,0.06], and the lower end is raised to
  // 0.
  EXPECT_EQ(statisticalResultText(9, 0, 0.01, 0, options), "Pr([] ...) in [0,0.06]\nwith confidence 0.95.\n");
  EXPECT_EQ(statisticalResultText(9, 3, 0.01, 0, options), "");
  // Kind 43 still prints its interval with 3 as the second argument, where kinds 9 and 12 print
  // nothing.
  EXPECT_EQ(statisticalResultText(43, 3, 0.5, 0, options), "Pr(MITL ) in [0.45,0.55]\nwith confidence 0.95.\n");
  EXPECT_EQ(statisticalResultText(11, 0, 0, 0, options), "Pr(..)/Pr(..) >= 1.1 with confidence 0.95.\n");
  EXPECT_EQ(statisticalResultText(11, 2, 0, 0, options), "Pr(..)/Pr(..) <= 0.9 with confidence 0.95.\n");
  EXPECT_EQ(statisticalResultText(12, 0, 3.25, 1, options), "E(max) = 3.25\n");
  // Values are printed with six significant digits, so 1234567 is rounded and switches to exponent
  // form.
  EXPECT_EQ(statisticalResultText(12, 0, 1234567, 0, options), "E(min) = 1.23457e+06\n");
  EXPECT_EQ(statisticalResultText(12, 3, 3.25, 1, options), "");
  EXPECT_EQ(statisticalResultText(13, 0, 0, 0, options), "");
}

TEST(ResultTextTest, SupremumAndInfimumLines) {
  // Clock bounds are encoded as twice the constant, plus one when the bound itself is included: 11
  // reads as <= 5 and 14 as < 7. Integers are stored as they are. The last field tells whether a
  // value was seen; without it w would print as "w <= 0".
  const std::vector<BoundLine> sup = {
      {"x", true, 2 * 5 + 1, 0, true},     // x <= 5
      {"y", true, 2 * 7, 0, true},         // y < 7
      {"z", true, 0x7ffffffe, 0, true},    // unbounded
      {"w", true, 1, 0, false},            // never seen
      {"v", false, 12, -3, true},          // integer: plain value
      {"u", false, -32767, 32767, false},  // integer never seen: not the initial value
  };
  EXPECT_EQ(supInfResultText(true, "P.A", sup),
            "sup{P.A}:\n"
            "x <= 5\n"
            "y < 7\n"
            "z < inf\n"
            "w ???\n"
            "v <= 12\n"
            "u ???\n");
  // An infimum takes the second number of each line, in the same encoding: 7 reads as >= 3 and 4
  // as > 2. For v that picks -3 and leaves 12 unused.
  const std::vector<BoundLine> inf = {
      {"x", true, 0, 2 * 3 + 1, true},    // x >= 3
      {"y", true, 0, 2 * 2, true},        // y > 2
      {"z", true, 0, 0x7ffffffe, false},  // never seen
      {"v", false, 12, -3, true},        {"u", false, -32767, 32767, false},
  };
  EXPECT_EQ(supInfResultText(false, "true", inf),
            "inf{true}:\n"
            "x >= 3\n"
            "y > 2\n"
            "z ???\n"
            "v >= -3\n"
            "u ???\n");
}
}  // namespace
