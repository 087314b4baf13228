// The shared pieces of the statistical checkers: the run-bound tests, the
// run-length guard, its report, and the end sinks of a chain.
#include "smc/StatisticalFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "tests/support/CompiledModel.h"

namespace {

using modeltest::CompiledModel;

TEST(StatisticalFrameTest, TimeBoundsCountAReachAtTheBoundWithinRounding) {
  // The first member tells a time bound from a step bound, the second is the bound itself. A clock
  // standing exactly on it has reached it without exceeding it.
  const RunBoundCheck check{true, 3};
  EXPECT_FALSE(check.timeExceeded(3.0));
  EXPECT_TRUE(check.timeExceeded(3.0000001));
  EXPECT_TRUE(check.reachedWithin(3.0));
  EXPECT_TRUE(check.reachedWithin(3.0 + 2e-16));
  EXPECT_FALSE(check.reachedWithin(3.001));
  // A bound of 0 steps is used up before the first step is taken.
  const RunBoundCheck steps{false, 0};
  EXPECT_TRUE(steps.stepsExhausted(0));
}

TEST(StatisticalFrameTest, GuardGivesUpOnlyWhenTimeStallsOverAMillionSteps) {
  struct Case {
    const char* name;
    double clockAtCheck;
    bool allowed;
  };
  const Case cases[] = {
      {"stalled", 0.5, false},
      {"exactly one unit", 1.0, false},
      {"moving", 1.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLengthGuard guard;
    int reads = 0;
    // Counts its calls, to show that the guard reads the clock once per check and not at every
    // step.
    auto clock = [&] {
      ++reads;
      return c.clockAtCheck;
    };
    // ASSERT leaves at the first refusal instead of reporting up to a million of them.
    for (int i = 0; i < RunLengthGuard::kStepsPerCheck; ++i) {
      ASSERT_TRUE(guard.allowStep(clock));
    }
    EXPECT_EQ(reads, 0);
    // The call after kStepsPerCheck free ones makes the check. The clock must have gained more
    // than one unit since the last mark, which starts at 0, so 1.0 is refused and 1.5 passes.
    EXPECT_EQ(guard.allowStep(clock), c.allowed);
    EXPECT_EQ(reads, 1);
  }
  // The mark moves with each passed check: the next million steps must
  // advance beyond it.
  RunLengthGuard guard;
  double clock = 5;
  auto read = [&] { return clock; };
  // With <= the loop makes one call more than kStepsPerCheck, so its last call is the check that
  // moves the mark to 5.
  for (int i = 0; i <= RunLengthGuard::kStepsPerCheck; ++i) {
    ASSERT_TRUE(guard.allowStep(read));
  }
  clock = 5.5;
  for (int i = 0; i < RunLengthGuard::kStepsPerCheck; ++i) {
    ASSERT_TRUE(guard.allowStep(read));
  }
  // 5.5 is just half a unit past the mark at 5. Measured from 0 it would have passed.
  EXPECT_FALSE(guard.allowStep(read));
}

TEST(StatisticalFrameTest, RunBoundReportReplacesTheFeedback) {
  std::string feedback = "earlier text";
  reportRunBound(&feedback);
  EXPECT_EQ(feedback, "Run exceeds 1000000steps: probably Zeno behavior.\n");
  // A caller that wants no text passes null, which must be accepted.
  reportRunBound(nullptr);
  EXPECT_EQ(runsDoneText(738), "(738 runs) ");
}

TEST(StatisticalFrameTest, ChernoffRunCountRoundsUpAndRefusesCountsBeyondAnInt) {
  struct Case {
    double alpha;
    double epsilon;
    int32_t runs;  // -1: refused
    const char* message;
  };
  // The count is ln(2 / alpha) / (2 * epsilon^2), rounded up. With alpha 0.01 and epsilon 0.00001
  // that is 5.298 / 2e-10, about 2.65e10 and beyond 2147483647. A zero in either place makes it
  // infinite, so the range has to be tested while the value is still a double.
  const Case cases[] = {
      {0.05, 0.05, 738, ""},  // ln(40) / 0.005 = 737.78
      {0.5, 1, 1, ""},        // ln(4) / 2 = 0.69
      {0.01, 0.00001, -1, "Overflow in the number of runs: 2.64916e+10"},
      {0.05, 0, -1, "Overflow in the number of runs: inf"},
      {0, 0.05, -1, "Overflow in the number of runs: inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << ", epsilon " << c.epsilon);
    if (c.runs >= 0) {
      EXPECT_EQ(chernoffRunCount(c.alpha, c.epsilon), c.runs);
      continue;
    }
    try {
      const int32_t runs = chernoffRunCount(c.alpha, c.epsilon);
      // Reached when a count came back where a refusal was due; without it the case would pass
      // unnoticed.
      ADD_FAILURE() << "planned " << runs << " runs";
    } catch (const RuntimeException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(StatisticalFrameTest, DelayStartMovesTheClocksBackToTheBound) {
  CompiledModel m("process P() { clock x, y; state A; init A; } system P;");
  const int x = m.variable("P.x").getValue(nullptr);
  const int y = m.variable("P.y").getValue(nullptr);  // the bound clock
  struct Case {
    const char* name;
    double bound;
    DelaySpan span;
    double xAtBound, yAtBound;  // for Crossed
  };
  // A delay takes (x, y) from (1, 2) to (3, 6): y runs at twice x's rate.
  const Case cases[] = {
      {"within", 6, DelaySpan::Within, 0, 0},
      {"crossed halfway", 4, DelaySpan::Crossed, 2, 4},
      {"crossed three quarters in", 5, DelaySpan::Crossed, 2.5, 5},
      {"started on the bound", 2, DelaySpan::Beyond, 0, 0},
      {"started past the bound", 1, DelaySpan::Beyond, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ConcreteState> state = m.system().initialConcreteState();
    double* clocks = state->clockValues();
    clocks[x] = 1;
    clocks[y] = 2;
    DelayStart start;
    // keep has to run before the delay changes the clocks, since it records the start that
    // moveToBound interpolates from.
    start.keep(*state, clocks[y]);
    clocks[x] = 3;
    clocks[y] = 6;
    // For bound 5 the bound clock has covered (5 - 2) / (6 - 2) = 0.75 of its way, so x becomes 1
    // + 0.75 * 2 = 2.5. A delay ending exactly on the bound is still Within.
    ASSERT_EQ(start.moveToBound(*state, clocks[y], c.bound), c.span);
    if (c.span == DelaySpan::Crossed) {
      EXPECT_EQ(clocks[x], c.xAtBound);
      EXPECT_EQ(clocks[y], c.yAtBound);
      // Brings back the values from the end of the delay, not those given to keep. In the other
      // cases the clocks must not have moved at all, so the checks below hold for each.
      start.restore(*state);
    }
    EXPECT_EQ(clocks[x], 3);
    EXPECT_EQ(clocks[y], 6);
  }
}

TEST(StatisticalFrameTest, EndSinksReadTheStateInPlace) {
  CompiledModel m("int n = 2; process P() { clock x, y; state A; init A; } system P;");
  std::unique_ptr<ConcreteState> state = m.system().initialConcreteState();
  const int y = m.variable("P.x").getValue(nullptr);  // not the last clock
  state->clockValues()[y] = 4.25;

  ConcreteQuery query;
  bool ended = false, satisfied = false;
  query.ended = &ended;
  query.satisfied = &satisfied;
  // A formula that does not hold makes put return false and leaves both flags alone; one that
  // holds sets both.
  query.set(verifier::EXPRESSION, m.formula("n == 3").get());
  EXPECT_FALSE(query.put(state.get()));
  EXPECT_FALSE(ended || satisfied);
  query.set(verifier::EXPRESSION, m.formula("n == 2").get());
  EXPECT_TRUE(query.put(state.get()));
  EXPECT_TRUE(ended && satisfied);

  ConcreteValue value;
  double out = 0;
  value.out = &out;
  ExpressionRef clockIndex(new Constant(y));
  // Without isClock the expression's own value is written, here the index. With it, that value
  // selects the clock to read.
  value.set(verifier::EXPRESSION, clockIndex.get());
  EXPECT_FALSE(value.put(state.get()));
  EXPECT_EQ(out, static_cast<double>(y));
  value.isClock = true;
  EXPECT_FALSE(value.put(state.get()));
  EXPECT_EQ(out, 4.25);
  // An index past the last clock has to throw instead of reading outside the array.
  ExpressionRef outside(new Constant(99));
  value.set(verifier::EXPRESSION, outside.get());
  EXPECT_THROW(value.put(state.get()), SystemException);

  BoundClock bound;
  // With no bound clock set, boundValue reads the last clock. Giving it 7 tells it apart from the
  // 4.25 of the clock chosen next.
  state->clockValues()[state->clockCount() - 1] = 7;
  EXPECT_EQ(bound.boundValue(*state), 7.0);
  bound.boundClock = clockIndex;
  EXPECT_EQ(bound.boundValue(*state), 4.25);

  SMCDummySink dummy;
  EXPECT_TRUE(dummy.put(state.get()));
}

}  // namespace
