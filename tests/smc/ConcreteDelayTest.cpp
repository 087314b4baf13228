// The delay step: windows of constraint arrays, the proposals of single
// processes (checked against a second source replaying the stage's draws),
// the choices when time cannot pass, cuts, the time bound, real rates, the
// delay cache and the reports that end a run.
#include "smc/ConcreteDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "base/Exceptions.h"
#include "dbm/bounds.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "smc/RandomSource.h"
#include "tests/support/CompiledModel.h"

namespace {

using modeltest::CompiledModel;
using modeltest::XmlDocument;

// An upper edge of INF means that nothing limits the delay, and a proposal of INF means that the
// process does not ask to act. The tests compare against it directly, because infinity equals
// itself.
constexpr double INF = std::numeric_limits<double>::infinity();
// Both random sources start from this value. The exact comparisons with replayed draws hold
// because the two sequences are the same from the first number on.
constexpr uint32_t SEED = 1234;

// Keeps the last record the delay step hands on.
class RecordSink : public pipeline::Sink<ConcreteSuccessor> {
 public:
  // Held by value, so a test can read the record after put has returned, whatever becomes of the
  // object behind the pointer.
  ConcreteSuccessor last;
  int calls = 0;
  bool put(ConcreteSuccessor* record) override {
    last = *record;
    ++calls;
    return true;
  }
};

// Counts the states a cut hands over.
class StateSink : public pipeline::Sink<ConcreteState> {
 public:
  int calls = 0;
  bool put(ConcreteState*) override {
    ++calls;
    return true;
  }
};

// A compiled model, its initial concrete state and a delay step wired to a
// record sink; `replay` draws what the stage draws, from the same seed.
class DelayHarness {
 public:
  explicit DelayHarness(const std::string& text, bool timeClock = false) : model(text) { setUp(timeClock); }
  explicit DelayHarness(const XmlDocument& document) : model(document) { setUp(false); }

  CompiledModel model;
  std::unique_ptr<ConcreteState> state;
  // Declared after model and state, so it is destroyed before them; the stage is wired to the
  // system and works on the state.
  std::unique_ptr<ConcreteDelay> delay;
  std::unique_ptr<RandomSource> replay;
  RecordSink records;
  bool error = false;
  std::string feedback;

  // Evaluating a clock variable gives its index, not its reading, which is why no state is needed.
  // The index is valid for clockValues() and for the stage's clock expressions.
  int clock(const std::string& name) const { return model.variable(name).getValue(nullptr); }
  // Returns a reference into the live state, so the same call sets a starting value before put and
  // reads the clock after the delay.
  double& value(const std::string& clockName) { return state->clockValues()[clock(clockName)]; }
  int pid(const std::string& process) const { return model.process(process).pid; }
  // Lets the delay pass in the harness's own state. A second call goes on from the advanced clocks
  // unless the test sets them back, and no edge is fired, so the locations stay as they were.
  bool put() { return delay->put(state.get()); }

 private:
  void setUp(bool timeClock) {
    if (timeClock) {
      // Must come before the initial state is built, so that the state has a slot for the extra
      // clock. The tests find it at the last index, clockCount() - 1.
      model.system().addTimeClock();
    }
    state = model.system().initialConcreteState();
    // Seeding comes before the stage is created, so its draws begin at SEED. The replay source is
    // reseeded with the same value and must then be asked for the same distributions in the same
    // order.
    setRandomSeed(SEED);
    delay = std::make_unique<ConcreteDelay>();
    replay = createRandomSource();
    replay->reseed(SEED);
    // The stage is given addresses of harness members, here and in the lines below, so a harness
    // has to stay where it was built.
    delay->set(verifier::SYSTEM, &model.system());
    delay->set(verifier::FEEDBACK, &feedback);
    delay->error = &error;
    delay->connect(&records);
  }
};

// ---- Windows

TEST(CSDecoratorTest, WindowsOfSingleConstraints) {
  CompiledModel m("process P() { clock x, y; state A; init A; } system P;");
  std::unique_ptr<ConcreteState> state = m.system().initialConcreteState();
  const int x = m.variable("P.x").getValue(nullptr);
  const int y = m.variable("P.y").getValue(nullptr);
  // A strict bound moves the edge of the window inward by this amount. It is far larger than the
  // few rounding units EXPECT_DOUBLE_EQ forgives, so the strict and non-strict cases are really
  // told apart.
  const double eps = 1e-12;
  // vx and rx are the value and rate of x, vy and ry those of y. answer says whether the
  // constraint holds with no delay, lower and upper bound the delays for which it holds, and
  // boundary marks a clock that stands on its bound and is moving out.
  struct Case {
    const char* name;
    dbm::Constraint constraint;
    double vx, rx, vy, ry;
    bool answer;
    double lower, upper;
    bool boundary;
  };
  // A constraint {i, j, bound} limits clock i minus clock j, with index 0 standing for zero, so x
  // >= 4 is written as 0 - x <= -4. An edge is the distance to the bound divided by the speed: x
  // <= 10 from 1 at rate 2 gives (10 - 1) / 2 = 4.5. Where no delay can help, the window stays at
  // 0 to INF and the false answer alone tells it. On a bound being left, upper also stays INF and
  // boundary carries the news.
  const Case cases[] = {
      {"x <= 5 on its bound", {x, 0, dbm::rawNonStrict(5)}, 5, 1, 0, 1, true, 0, INF, true},
      {"x <= 5 a hair above", {x, 0, dbm::rawNonStrict(5)}, 5 + 5e-15, 1, 0, 1, true, 0, INF, true},
      {"x <= 10 from 1", {x, 0, dbm::rawNonStrict(10)}, 1, 1, 0, 1, true, 0, 9, false},
      {"x <= 10 at rate 2", {x, 0, dbm::rawNonStrict(10)}, 1, 2, 0, 1, true, 0, 4.5, false},
      {"x < 10 from 1", {x, 0, dbm::rawStrict(10)}, 1, 1, 0, 1, true, 0, 9 - eps, false},
      {"x <= 5 passed", {x, 0, dbm::rawNonStrict(5)}, 6, 1, 0, 1, false, 0, INF, false},
      {"x <= 10 at rate -1", {x, 0, dbm::rawNonStrict(10)}, 5, -1, 0, 1, true, 0, INF, false},
      {"x <= 5 falling from 7", {x, 0, dbm::rawNonStrict(5)}, 7, -1, 0, 1, false, 2, INF, false},
      {"x <= 5 stopped at 3", {x, 0, dbm::rawNonStrict(5)}, 3, 0, 0, 1, true, 0, INF, false},
      {"x <= 5 stopped at 6", {x, 0, dbm::rawNonStrict(5)}, 6, 0, 0, 1, false, 0, INF, false},
      {"x >= 4 from 1", {0, x, dbm::rawNonStrict(-4)}, 1, 1, 0, 1, false, 3, INF, false},
      {"x > 4 from 1", {0, x, dbm::rawStrict(-4)}, 1, 1, 0, 1, false, 3 + eps, INF, false},
      {"x >= 4 reached", {0, x, dbm::rawNonStrict(-4)}, 4, 1, 0, 1, true, 0, INF, false},
      {"x >= 4 stopped below", {0, x, dbm::rawNonStrict(-4)}, 1, 0, 0, 1, false, 0, INF, false},
      {"x >= 4 falling from 6", {0, x, dbm::rawNonStrict(-4)}, 6, -1, 0, 1, true, 0, 2, false},
      {"x >= 4 falling on its bound", {0, x, dbm::rawNonStrict(-4)}, 4, -1, 0, 1, true, 0, INF, true},
      // Differences: v = x - y moving at rx - ry.
      {"x - y <= 2 closing in", {x, y, dbm::rawNonStrict(2)}, 3, 2, 2, 1, true, 0, 1, false},
      {"x - y <= 2 at equal rates", {x, y, dbm::rawNonStrict(2)}, 3, 1, 2, 1, true, 0, INF, false},
      {"x - y <= 2 broken at equal rates", {x, y, dbm::rawNonStrict(2)}, 5, 1, 2, 1, false, 0, INF, false},
      {"x - y <= 2 on its bound", {x, y, dbm::rawNonStrict(2)}, 4, 2, 2, 1, true, 0, INF, true},
      {"x - y >= 1 opening up", {y, x, dbm::rawNonStrict(-1)}, 0, 1, 0, 0, false, 1, INF, false},
      {"x - y <= 2 falling back", {x, y, dbm::rawNonStrict(2)}, 6, 0, 2, 2, false, 1, INF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slot 0 belongs to the reference index used in the constraints; the slots of x and y are
    // overwritten for each case.
    double rates[3] = {1, 1, 1};
    rates[x] = c.rx;
    rates[y] = c.ry;
    state->clockValues()[x] = c.vx;
    state->clockValues()[y] = c.vy;
    // A new window for each case, since constrain narrows what is already there and the edges of
    // the previous case would otherwise carry over.
    CSDecorator window(state.get(), rates);
    EXPECT_EQ(window.constrain(&c.constraint, 1), c.answer);
    EXPECT_DOUBLE_EQ(window.lower, c.lower);
    EXPECT_DOUBLE_EQ(window.upper, c.upper);
    EXPECT_EQ(window.boundary, c.boundary);
  }
}

TEST(CSDecoratorTest, ArraysCombineAndSingleTestsAreIgnored) {
  CompiledModel m("process P() { clock x, y; state A; init A; } system P;");
  std::unique_ptr<ConcreteState> state = m.system().initialConcreteState();
  const int x = m.variable("P.x").getValue(nullptr);
  const int y = m.variable("P.y").getValue(nullptr);
  state->clockValues()[x] = 1;
  state->clockValues()[y] = 2;
  const double rates[3] = {1, 1, 1};
  CSDecorator window(state.get(), rates);
  // 3 <= x <= 8 and y <= 5: wait 2, then 3 more.
  const dbm::Constraint guard[] = {
      {0, x, dbm::rawNonStrict(-3)}, {x, 0, dbm::rawNonStrict(8)}, {y, 0, dbm::rawNonStrict(5)}};
  // The answer is false because x = 1 does not reach 3 yet, although a delay can repair that. Both
  // edges are counted from now: lower is 3 - 1 = 2, and upper is the smaller of 8 - 1 = 7 and 5 -
  // 2 = 3.
  EXPECT_FALSE(window.constrain(guard, 3));
  EXPECT_EQ(window.lower, 2);
  EXPECT_EQ(window.upper, 3);
  // x is 1, so x <= 0 is false in the state, yet the window answers true: a test through satisfies
  // is not judged here, unlike an array passed to constrain.
  EXPECT_TRUE(window.satisfies(x, 0, dbm::rawNonStrict(0)));
  window.reset();
  EXPECT_EQ(window.lower, 0);
  EXPECT_EQ(window.upper, INF);
  // The state itself is untouched.
  EXPECT_EQ(state->clockValues()[x], 1);
}

// ---- Proposals and choices

TEST(ConcreteDelayTest, InvariantOnItsBoundMustActAtOnce) {
  DelayHarness h(
      "process P() { clock x; state A { x <= 5 }, B; init A; trans A -> B { }; } "
      "process Q() { clock y; state A { y <= 9 }, B; init A; trans A -> B { guard y >= 1; }; } system P, Q;");
  h.value("P.x") = 5;
  // Q could still wait 9 - 5 = 4, so the step of length zero comes from P alone, whose clock
  // already stands on its bound.
  h.value("Q.y") = 5;
  ASSERT_TRUE(h.put());
  EXPECT_EQ(h.records.last.process, h.pid("P"));
  EXPECT_TRUE(h.records.last.mustAct);
  EXPECT_EQ(h.value("P.x"), 5);  // no time passed
  EXPECT_EQ(h.value("Q.y"), 5);
}

TEST(ConcreteDelayTest, BoundedInvariantDrawsUniformlyFromTheEarliestGuard) {
  DelayHarness h("process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 4; }; } system P;");
  h.value("P.x") = 1;
  ASSERT_TRUE(h.put());
  // From x = 1 the guard opens after 4 - 1 = 3 and the invariant ends after 10 - 1 = 9. With one
  // process this is the first number the stage draws, so the first replayed draw must equal it bit
  // for bit.
  const double expected = h.replay->uniformReal(3, 9);
  EXPECT_EQ(h.value("P.x"), 1 + expected);
  EXPECT_EQ(h.records.last.process, 0);
  EXPECT_FALSE(h.records.last.mustAct);
  // Proposals over many steps stay within [3, 9) and average 6.
  double sum = 0;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    h.value("P.x") = 1;
    // P has just won, so its cached proposal has run down to 0. Without the reset the next step
    // would reuse that remainder instead of drawing again.
    h.delay->resetDelayCache();
    ASSERT_TRUE(h.put());
    const double d = h.value("P.x") - 1;
    ASSERT_GE(d, 3);
    ASSERT_LT(d, 9);
    sum += d;
  }
  // A uniform draw over a width of 6 has a standard deviation of about 1.73, so the mean of 4000
  // draws has about 0.027. The tolerance of 0.1 is more than three times that.
  EXPECT_NEAR(sum / n, 6, 0.1);
}

TEST(ConcreteDelayTest, GuardBeyondTheInvariantProposesInfinity) {
  DelayHarness h(
      "process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 12; }; } "
      "process Q() { clock y; state A { y <= 5 }, B; init A; trans A -> B { guard y >= 2; }; } system P, Q;");
  h.value("P.x") = 1;
  ASSERT_TRUE(h.put());
  // P's guard needs a delay of 11 but its invariant allows 9, so P has no moment to act and leaves
  // the step to Q. The entry is read after Q's delay has passed; infinity less a finite delay is
  // still infinity.
  EXPECT_EQ(h.delay->delayCacheValues()[h.pid("P")], INF);
  EXPECT_EQ(h.records.last.process, h.pid("Q"));
}

TEST(ConcreteDelayTest, UnboundedLocationDrawsExponentiallyWithItsExitRate) {
  DelayHarness h("process P() { clock x; state A[2], B; init A; trans A -> B { }; } system P;");
  ASSERT_TRUE(h.put());
  // The clock starts at 0 and runs at rate 1, so its reading is the delay itself. The number in
  // brackets after A is the exit rate, here 2.
  EXPECT_EQ(h.value("P.x"), h.replay->exponential(2));
  double sum = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    h.value("P.x") = 0;
    h.delay->resetDelayCache();
    ASSERT_TRUE(h.put());
    sum += h.value("P.x");
  }
  // The mean is 1 / 2. The standard deviation of one draw is also 0.5, which gives about 0.0035
  // for the mean of 20000, well inside the tolerance.
  EXPECT_NEAR(sum / n, 0.5, 0.02);
}

TEST(ConcreteDelayTest, ExponentialDrawStartsAtTheEarliestGuard) {
  DelayHarness h("process P() { clock x; state A[2], B; init A; trans A -> B { guard x >= 3; }; } system P;");
  ASSERT_TRUE(h.put());
  // The wait for the guard is added in front of the draw, so the delay cannot fall below 3 and the
  // exponential part keeps its full shape.
  EXPECT_EQ(h.value("P.x"), 3 + h.replay->exponential(2));
}

TEST(ConcreteDelayTest, UnboundedDelayWithoutPositiveRateIsAnError) {
  // One location gives no rate and the other gives zero; both must end in the same message. The
  // edge matters, since a location without any way out needs no rate.
  const char* models[] = {
      "process P() { clock x; state A, B; init A; trans A -> B { }; } system P;",
      "process P() { clock x; state A[0], B; init A; trans A -> B { }; } system P;",
  };
  for (const char* text : models) {
    SCOPED_TRACE(text);
    DelayHarness h(text);
    try {
      h.put();
      // FAIL leaves the test at once, so the second model is not tried if the first one raises
      // nothing.
      FAIL() << "no error";
    } catch (const SystemException& e) {
      EXPECT_STREQ(e.what(), "Location P.A has unbounded delay but no positive rate.");
    }
  }
}

TEST(ConcreteDelayTest, UrgentChannelActsExactlyWhenEnabled) {
  DelayHarness h(
      "urgent broadcast chan u; process P() { clock x; state A, B; init A; "
      "trans A -> B { guard x >= 3; sync u!; }; } system P;");
  // The location has neither an invariant nor an exit rate, yet this is no error: an urgent output
  // proposes the first moment its guard holds, and nothing is drawn from a distribution.
  ASSERT_TRUE(h.put());
  EXPECT_EQ(h.value("P.x"), 3);
  // Time passed before the action, so it was not forced. mustAct is set in the second step, which
  // starts with the guard already true at x = 3.
  EXPECT_FALSE(h.records.last.mustAct);
  // Once enabled, the urgent output forbids delay.
  ASSERT_TRUE(h.put());
  EXPECT_TRUE(h.records.last.mustAct);
  EXPECT_EQ(h.value("P.x"), 3);
}

TEST(ConcreteDelayTest, CommittedAndUrgentLocationsStopTime) {
  // Q is committed with an enabled edge, R committed without one, P urgent:
  // only Q may act.
  DelayHarness h(
      "int[0,1] v; process P() { state A, B; urgent A; init A; trans A -> B { }; } "
      "process Q() { state A, B; commit A; init A; trans A -> B { }; } "
      "process R() { state A, B; commit A; init A; trans A -> B { guard v == 1; }; } system P, Q, R;");
  // The step picks a process but does not fire its edge, so each round meets the same locations.
  // Repeating it would expose a random choice that let P or R in now and then.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(h.put());
    EXPECT_EQ(h.records.last.process, h.pid("Q"));
    EXPECT_TRUE(h.records.last.mustAct);
  }
  // Without a committed process the urgent one must act.
  DelayHarness u(
      "process P() { clock x; state A, B; urgent A; init A; trans A -> B { }; } "
      "process Q() { clock y; state A[1], B; init A; trans A -> B { }; } system P, Q;");
  ASSERT_TRUE(u.put());
  EXPECT_EQ(u.records.last.process, u.pid("P"));
  EXPECT_TRUE(u.records.last.mustAct);
  // Q has a rate of its own and would propose a positive delay, but the urgent location of P keeps
  // its clock at 0.
  EXPECT_EQ(u.value("Q.y"), 0);
}

TEST(ConcreteDelayTest, EqualProposalsAreChosenUniformly) {
  // Both urgent outputs become enabled at 3: equal proposals.
  DelayHarness h(
      "urgent broadcast chan u; "
      "process P() { clock x; state A, B; init A; trans A -> B { guard x >= 3; sync u!; }; } "
      "process Q() { clock y; state A, B; init A; trans A -> B { guard y >= 3; sync u!; }; } system P, Q;");
  int first = 0;
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    h.value("P.x") = 0;
    h.value("Q.y") = 0;
    h.delay->resetDelayCache();
    ASSERT_TRUE(h.put());
    ASSERT_EQ(h.value("P.x"), 3);
    first += h.records.last.process == h.pid("P") ? 1 : 0;
  }
  // The count is binomial with standard deviation sqrt(10000 / 4) = 50, so P may win between 4800
  // and 5200 times. A rule that favoured the first or the last process would fall far outside.
  EXPECT_NEAR(first, n / 2, 4 * std::sqrt(n * 0.25));
}

TEST(ConcreteDelayTest, NothingToDoStepsTowardsTheTimeBound) {
  DelayHarness h("process P() { clock x; state A; init A; } system P;", true);
  const int time = h.state->clockCount() - 1;
  h.state->clockValues()[time] = 40;
  // With no edge to take, the step runs to just past the bound: 100 - 40 + 0.1 = 60.1, which takes
  // the time clock to 100.1. The surplus makes sure that the bound is crossed despite rounding.
  h.delay->timeBound = 100;
  ASSERT_TRUE(h.put());
  EXPECT_DOUBLE_EQ(h.state->clockValues()[time], 100.1);
  EXPECT_DOUBLE_EQ(h.value("P.x"), 60.1);
  EXPECT_FALSE(h.records.last.infiniteDelay);
}

TEST(ConcreteDelayTest, StoppedBoundClockLeavesTheDelayInfinite) {
  DelayHarness h("process P() { clock x; state A { x' == 0 }; init A; } system P;", true);
  h.delay->timeBound = 100;
  // The bound is now measured on P.x. The expression has to yield a clock index, as a clock
  // variable does, hence a constant made from clock().
  h.delay->boundClock = new Constant(h.clock("P.x"));
  h.value("P.x") = 40;
  // x stands at 40 with rate 0, so no finite delay brings it to 100. The step reports this through
  // infiniteDelay and picks no process, instead of adding infinity to the clocks.
  ASSERT_TRUE(h.put());
  EXPECT_TRUE(h.records.last.infiniteDelay);
  EXPECT_EQ(h.records.last.process, -1);
  // The clocks stay finite and unchanged.
  EXPECT_EQ(h.value("P.x"), 40);
  EXPECT_EQ(h.state->clockValues()[h.state->clockCount() - 1], 0);
}

TEST(ConcreteDelayTest, RealRateStepsAtMostDt) {
  DelayHarness h(
      "process P() { clock x, y; state A { y <= 200 && x' == y * 0.5 }, B; init A; trans A -> B { guard y >= 100; }; } "
      "process Q() { clock z; state A { z <= 50 }, B; init A; trans A -> B { guard z >= 20; }; } system P, Q;");
  const double dt = 0.25;
  // The stage is handed the address of dt, so dt must live through the call to put. A quarter is
  // exact in binary, which lets the results below be compared without a tolerance.
  h.delay->set(verifier::DELTATIME, const_cast<double*>(&dt));
  h.value("P.y") = 4;
  ASSERT_TRUE(h.put());
  // P's guard is 96 time units away and Q's is 20, so the step ends after dt. The rate of x is
  // taken at the start, where y = 4 gives 2, and x gains 2 * 0.25 = 0.5.
  EXPECT_EQ(h.value("P.y"), 4.25);
  EXPECT_EQ(h.value("P.x"), 0.5);  // rate 2
  EXPECT_EQ(h.value("Q.z"), 0.25);
  EXPECT_EQ(h.records.last.process, -1);  // nobody proposed less than dt
  // No proposal is kept while a rate is real-valued.
  EXPECT_EQ(h.delay->delayCacheFlags()[0], 0);
  EXPECT_EQ(h.delay->delayCacheFlags()[1], 0);
}

TEST(ConcreteDelayTest, ReadingsJustAboveAnIntegerAreSnapped) {
  // y stands still, so the delay leaves it where the test put it.
  DelayHarness h(
      "process P() { clock x, y, z; state A { x <= 4 && y' == 0 && z' == 0 }, B; init A; "
      "trans A -> B { guard x >= 4; }; } system P;");
  h.value("P.y") = 2 + 5e-13;
  // Ten times further from 2 than y and beyond the snapping range. Together the two clocks bracket
  // the tolerance, so widening or narrowing it much breaks one of the checks below.
  h.value("P.z") = 2 + 5e-12;
  ASSERT_TRUE(h.put());
  EXPECT_EQ(h.value("P.x"), 4);
  EXPECT_EQ(h.value("P.y"), 2);
  EXPECT_EQ(h.value("P.z"), 2 + 5e-12);
}

TEST(ConcreteDelayTest, FallingClockSetsNoUpperBound) {
  // x <= 10 with x falling holds for ever: the proposal is exponential.
  DelayHarness h(
      XmlDocument{"<nta><template><name>P</name><declaration>clock x, y;</declaration>"
                  "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 10 &amp;&amp; x' == -1</label>"
                  "<label kind=\"exponentialrate\">2</label></location>"
                  "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
                  "<transition><source ref=\"a\"/><target ref=\"b\"/></transition></template>"
                  "<system>system P;</system></nta>"});
  h.value("P.x") = 5;
  ASSERT_TRUE(h.put());
  const double d = h.replay->exponential(2);
  // y starts at 0 and rises at rate 1, so it shows the delay exactly. x is found by subtraction
  // and is compared with room for rounding.
  EXPECT_EQ(h.value("P.y"), d);
  EXPECT_DOUBLE_EQ(h.value("P.x"), 5 - d);
  // Without an edge that can become enabled the proposal is +infinity.
  DelayHarness none(
      "process P() { clock x; state A { x <= 10 && x' == -1 }; init A; } "
      "process Q() { clock y; state A { y <= 2 }, B; init A; trans A -> B { guard y >= 1; }; } system P, Q;");
  none.value("P.x") = 5;
  ASSERT_TRUE(none.put());
  EXPECT_EQ(none.delay->delayCacheValues()[none.pid("P")], INF);
  EXPECT_EQ(none.records.last.process, none.pid("Q"));
}

// ---- Cuts

TEST(ConcreteDelayTest, QueryAndStopConditionCutTheDelay) {
  const char* text =
      "process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 5; }; } system P;";
  {
    SCOPED_TRACE("query");
    DelayHarness h(text);
    StateSink cut;
    h.delay->set(verifier::EXPRESSION, h.model.formula("P.x >= 2"));
    // The predicate cuts the delay when this flag is set and there is a sink to take the state;
    // the other blocks leave one or the other out.
    h.delay->useQueryBound = true;
    h.delay->querySink = &cut;
    ASSERT_TRUE(h.put());
    EXPECT_EQ(h.value("P.x"), 2);
    EXPECT_EQ(cut.calls, 1);
    // The cut state goes to the query sink in place of the record sink, so the process that would
    // have acted at x >= 5 is not reported.
    EXPECT_EQ(h.records.calls, 0);
  }
  {
    SCOPED_TRACE("stop condition");
    DelayHarness h(text);
    StateSink cut;
    bool stopped = false;
    h.delay->set(verifier::SMCSTOPCONDITION, h.model.formula("P.x >= 3"));
    h.delay->stopFlag = &stopped;
    h.delay->querySink = &cut;
    ASSERT_TRUE(h.put());
    EXPECT_EQ(h.value("P.x"), 3);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(cut.calls, 1);
  }
  {
    SCOPED_TRACE("stop condition without a query sink");
    DelayHarness h(text);
    // Starts as true so that the check for false below proves that the stage writes the flag even
    // when it does not cut.
    bool stopped = true;
    h.delay->set(verifier::SMCSTOPCONDITION, h.model.formula("P.x >= 3"));
    h.delay->stopFlag = &stopped;
    ASSERT_TRUE(h.put());
    EXPECT_GE(h.value("P.x"), 5);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(h.records.calls, 1);
  }
  {
    SCOPED_TRACE("a predicate that holds already does not cut");
    DelayHarness h(text);
    StateSink cut;
    h.delay->set(verifier::EXPRESSION, h.model.formula("P.x >= 0"));
    h.delay->useQueryBound = true;
    h.delay->querySink = &cut;
    ASSERT_TRUE(h.put());
    // A cut needs a moment at which the predicate turns true. This one is true at x = 0 from the
    // outset, so the delay runs on to P's own proposal.
    EXPECT_EQ(cut.calls, 0);
    EXPECT_GE(h.value("P.x"), 5);
  }
}

// A query predicate that is a disjunction of clock constraints cuts the delay
// where its first disjunct to hold starts to hold, in either order; a
// disjunct that can never hold does not count. The guard lets the process
// act from x = 5 on, so every cut below comes first.
TEST(ConcreteDelayTest, DisjunctionCutsWhereItsFirstDisjunctHolds) {
  const char* text =
      "process P() { clock x, y; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 5; }; } system P;";
  struct Case {
    const char* predicate;
    double x;  // after the cut
  };
  // Both clocks start at 0 and run at rate 1, so x equals the delay and x - y stays 0, which rules
  // out the disjunct x - y > 1. The conjunction 3 <= x <= 1 is empty, which leaves 4 as the first
  // moment in that case.
  const Case cases[] = {
      {"P.x >= 2 || P.x >= 4", 2},
      {"P.x >= 4 || P.x >= 2", 2},
      {"(P.x >= 4 || P.x >= 3) || P.x >= 2", 2},
      {"P.x >= 3 && P.x <= 1 || P.x >= 4", 4},
      {"P.x >= 4 || P.x - P.y > 1", 4},
      {"P.x >= 1 && P.x <= 2 || P.x >= 2 && P.x <= 3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.predicate);
    DelayHarness h(text);
    StateSink cut;
    h.delay->set(verifier::EXPRESSION, h.model.formula(c.predicate));
    h.delay->useQueryBound = true;
    h.delay->querySink = &cut;
    ASSERT_TRUE(h.put());
    EXPECT_EQ(h.value("P.x"), c.x);
    EXPECT_EQ(cut.calls, 1);
  }
}

// The window of a disjunction: the first stretch of delays on which it
// holds, from x = 1 at rate 1.
TEST(CSDecoratorTest, ADisjunctionKeepsItsFirstStretch) {
  CompiledModel m("process P() { clock x, y; state A; init A; } system P;");
  std::unique_ptr<ConcreteState> state = m.system().initialConcreteState();
  state->clockValues()[m.variable("P.x").getValue(nullptr)] = 1;
  const double rates[3] = {1, 1, 1};
  struct Case {
    const char* formula;
    bool answer;
    double lower, upper;
  };
  // Subtract 1 from each bound to get delays. In x <= 3 || 2 <= x <= 6 the stretches 0 to 2 and 1
  // to 5 overlap and merge into 0 to 5, while x <= 2 || x >= 5 has a gap and keeps just 0 to 1. In
  // the last case neither side can hold, so the window stays at 0 to INF with a false answer.
  const Case cases[] = {
      {"P.x >= 3 || P.x >= 5", false, 2, INF},
      {"P.x >= 5 || P.x >= 3", false, 2, INF},
      {"P.x <= 2 || P.x >= 5", true, 0, 1},
      {"P.x >= 5 || P.x <= 2", true, 0, 1},
      {"P.x <= 3 || P.x >= 2 && P.x <= 6", true, 0, 5},
      {"P.x <= 0 || P.x >= 4 && P.x <= 6", false, 3, 5},
      {"P.x <= 0 || P.x >= 4 && P.x <= 3", false, 0, INF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    CSDecorator window(state.get(), rates);
    // The window stands in for the state during evaluation. The clock constraints in the formula
    // narrow it on the way, while the return value tells whether the formula holds with no delay.
    EXPECT_EQ(m.formula(c.formula)->evaluate(&window), c.answer ? 1 : 0);
    EXPECT_DOUBLE_EQ(window.lower, c.lower);
    EXPECT_DOUBLE_EQ(window.upper, c.upper);
    EXPECT_FALSE(window.boundary);
  }
}

TEST(ConcreteDelayTest, DelayVariableAndCoverageReceiveTheDelay) {
  DelayHarness h("process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 4; }; } system P;");
  // No delay can be negative, so a stage that did not write the variable would be noticed.
  double delayed = -1;
  const bool cover = true;
  h.delay->set(verifier::SMCDELAYVARIABLE, &delayed);
  h.delay->set(verifier::SMCCOVER, const_cast<bool*>(&cover));
  ASSERT_TRUE(h.put());
  EXPECT_EQ(delayed, h.value("P.x"));
  // The location has had one step, so its total equals that single delay.
  EXPECT_EQ(h.model.location("P", "A").timeSpent, delayed);
}

// ---- The delay cache

TEST(ConcreteDelayTest, ProposalIsReusedWhileTheProcessHasNotMoved) {
  // Q acts every time unit; P's proposal counts down until it wins.
  DelayHarness h(
      "process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 4; }; } "
      "process Q() { clock y; state A { y <= 1 }; init A; trans A -> A { guard y >= 1; assign y = 0; }; } "
      "system P, Q;");
  ASSERT_TRUE(h.put());
  // P comes first in the system line, so its draw over 4 to 10 is the first one of the stage. Q's
  // window is the single point 1, and Q wins this step.
  const double proposal = h.replay->uniformReal(4, 10);
  EXPECT_EQ(h.records.last.process, h.pid("Q"));
  EXPECT_EQ(h.delay->delayCacheValues()[h.pid("P")], proposal - 1);
  int steps = 1;
  while (h.records.last.process == h.pid("Q")) {
    h.value("Q.y") = 0;  // Q moved: its own entry is renewed
    // A flag of 0 marks the entry as not usable. Since no edge is fired here, the test does by
    // hand what Q's move would do: it resets y and drops Q's entry, but leaves P's alone.
    h.delay->delayCacheFlags()[h.pid("Q")] = 0;
    ASSERT_TRUE(h.put());
    // P's proposal is below 10 and shrinks by 1 per step, so it has to win within about ten steps.
    // The limit ends the loop if the cache does not count down.
    ASSERT_LT(++steps, 20);
  }
  EXPECT_EQ(h.records.last.process, h.pid("P"));
  // The remainder was reduced step by step, and each subtraction can round, so the sum is compared
  // with a small tolerance.
  EXPECT_NEAR(h.value("P.x"), proposal, 1e-9);
}

TEST(ConcreteDelayTest, CacheIsNeverReadWithGlobalState) {
  // Two steps without moving: the cached remainder (0) acts at once, while
  // a model with global state draws anew.
  const char* local =
      "process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 4; }; } system P;";
  const char* global =
      "int[0,1] g; process P() { clock x; state A { x <= 10 }, B; init A; trans A -> B { guard x >= 4; }; } "
      "system P;";
  DelayHarness withCache(local);
  // Checks the premise first: the cache is read when the model has no global state, and the
  // variable g in the other model is enough to turn that off.
  ASSERT_FALSE(withCache.model.system().globalState);
  ASSERT_TRUE(withCache.put());
  const double first = withCache.value("P.x");
  ASSERT_TRUE(withCache.put());
  EXPECT_EQ(withCache.value("P.x"), first);

  DelayHarness without(global);
  ASSERT_TRUE(without.model.system().globalState);
  ASSERT_TRUE(without.put());
  const double before = without.value("P.x");
  ASSERT_TRUE(without.put());
  // The guard already holds, so the new draw starts from a delay of 0 and moves x on within what
  // is left of the invariant. A cached remainder would have left x unchanged.
  EXPECT_GT(without.value("P.x"), before);
}

// ---- Reports

TEST(ConcreteDelayTest, TimeLockIsReported) {
  // The invariant runs out and the only edge is never enabled.
  DelayHarness h(
      "int[0,1] v; process P() { clock x; state A { x <= 3 }, B; init A; trans A -> B { guard v == 1; }; } system P;");
  EXPECT_FALSE(h.put());
  EXPECT_TRUE(h.error);
  // The text lists the locations and the integer variables but no clock readings. The variable v
  // also keeps the edge shut, since it starts at 0 and nothing changes it.
  EXPECT_EQ(h.feedback, "State\n( P.A )\nv=0 \nis time-locked.\n");
  EXPECT_EQ(h.records.calls, 0);
  // Committed with nothing enabled.
  DelayHarness c("int[0,1] v; process P() { state A, B; commit A; init A; trans A -> B { guard v == 1; }; } system P;");
  EXPECT_FALSE(c.put());
  EXPECT_EQ(c.feedback, "State\n( P.A )\nv=0 \nis time-locked.\n");
}

TEST(ConcreteDelayTest, InvariantFalseNowIsAReportNotACrash) {
  DelayHarness h("int[0,1] v; process P() { clock x; state A { x <= 5 }, B; init A; trans A -> B { }; } system P;");
  h.value("P.x") = 7;
  // A false return with the error flag set ends the run without an exception, unlike the missing
  // exit rate, which throws.
  EXPECT_FALSE(h.put());
  EXPECT_TRUE(h.error);
  EXPECT_EQ(h.feedback, "State\n( P.A )\nv=0 \nviolates the invariant of P.A.\n");
  EXPECT_EQ(h.records.calls, 0);
}

TEST(ConcreteDelayTest, InvariantBrokenByTheDelayIsAReportNotACrash) {
  // A real rate makes the step dt long, beyond Q's invariant.
  DelayHarness h(
      "int[0,1] v; process P() { clock x, y; state A { x' == y * 0.5 }; init A; } "
      "process Q() { clock z; state A { z <= 10 }; init A; } system P, Q;");
  h.value("P.y") = 1;
  // The invariant leaves 0.005, but the step used when no DELTATIME is set is 0.01, which takes z
  // to 10.005. The violation shows up after the delay, so the message names its length.
  h.value("Q.z") = 9.995;
  EXPECT_FALSE(h.put());
  EXPECT_TRUE(h.error);
  EXPECT_EQ(h.feedback, "State\n( P.A Q.A )\nv=0 \nviolates the invariant of Q.A after a delay of 0.01.\n");
}

}  // namespace
