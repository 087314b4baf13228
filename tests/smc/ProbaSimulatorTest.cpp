// The simulation recorder: the corner-point rules on hand-made curves, and
// whole simulations of small deterministic models whose curves are known
// point by point (a staircase, a clock never reset, jumps at one instant
// ending a run), the run counts, the reports that end a query and the
// overflow of an observed value.
#include "smc/ProbaSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/RuntimeErrors.h"
#include "smc/RandomSource.h"
#include "tests/smc/statistical_testutil.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"
#include "zynt/load/ModelEntryPoints.h"

namespace {

using modeltest::CompiledModel;
using Curve = std::vector<CurvePoint>;

std::string curveText(std::span<const CurvePoint> curve) {
  std::ostringstream text;
  for (const auto& [x, y] : curve) {
    text << '(' << x << ',' << y << ')';
  }
  return text.str();
}

// Offers the points in order as a run does (the slot takes each offered
// point), then writes the pending point as the end of a run does.
Curve recordRun(const Curve& offered, double gap) {
  Curve curve;
  PendingPoint slot;
  for (const auto& [x, y] : offered) {
    slot.flushed = recordPoint(curve, slot, x, y, gap);
    slot.x = x;
    slot.y = y;
  }
  if (!slot.flushed) {
    curve.emplace_back(slot.x, slot.y);
  }
  return curve;
}

TEST(ProbaSimulatorTest, RecordPointKeepsTheCornersOfHandMadeRuns) {
  struct Case {
    const char* name;
    double gap;
    Curve offered;
    Curve kept;
  };
  const Case cases[] = {
      {"a straight line keeps its ends", 0.1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
      {"a corner is kept", 0.1, {{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {1, 1}, {2, 0}}},
      {"a point within the last segment is written at the end of the run",
       0.1,
       {{0, 0}, {2, 2}, {1, 1}},
       {{0, 0}, {2, 2}, {1, 1}}},
      {"a held-back point is written before the point that bends the curve",
       0.1,
       {{0, 0}, {2, 2}, {1, 1}, {1, 5}},
       {{0, 0}, {2, 2}, {1, 1}, {1, 5}}},
      {"a held-back point overtaken along the line is dropped",
       0.1,
       {{0, 0}, {2, 2}, {1, 1}, {3, 3}},
       {{0, 0}, {3, 3}}},
      {"off the line by less than the tolerance", 0.1, {{0, 0}, {1, 1}, {2, 2 + 1e-10}}, {{0, 0}, {2, 2 + 1e-10}}},
      {"off the line by more than the tolerance",
       0.1,
       {{0, 0}, {1, 1}, {2, 2 + 1e-8}},
       {{0, 0}, {1, 1}, {2, 2 + 1e-8}}},
      // Jumps at one instant keep the extreme and the last value.
      {"vertical jumps", 0.5, {{0, 0}, {1, 0}, {1, 5}, {1, 2}, {1, 4}}, {{0, 0}, {1, 0}, {1, 5}, {1, 4}}},
      // Short steps in x count as aligned whatever their slope; turning
      // back within one gap of the point before shifts the last two points.
      {"short steps extend the curve", 1, {{0, 0}, {0.5, 3}, {0.9, 4}}, {{0, 0}, {0.9, 4}}},
      {"turning back with only two points appends", 1, {{0, 0}, {0.5, 3}, {0.4, -2}}, {{0, 0}, {0.5, 3}, {0.4, -2}}},
      {"turning back within a gap shifts the last two points",
       0.5,
       {{1, 0}, {1, 5}, {1, -3}, {1, 7}},
       {{1, 0}, {1, -3}, {1, 7}}},
      {"turning back farther than a gap appends",
       0.5,
       {{0, 0}, {1, 0}, {1, 5}, {1, -3}},
       {{0, 0}, {1, 0}, {1, 5}, {1, -3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(curveText(recordRun(c.offered, c.gap)), curveText(c.kept)) << c.name << ": " << curveText(c.offered);
  }
}

TEST(ProbaSimulatorTest, NonFiniteValuesAreAnOverflowAndLeaveTheCurveAlone) {
  for (double y : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(y);
    Curve curve{{0, 0}, {1, 1}};
    try {
      recordPoint(curve, PendingPoint{false, 1.5, 1.5}, 2, y, 0.1);
      ADD_FAILURE() << "no overflow";
    } catch (const CannotEvaluateExpression& e) {
      EXPECT_STREQ(e.what(), "Overflow on observed variable");
      EXPECT_EQ(e.position().start, 0);
      EXPECT_EQ(e.position().end, 2147483647);
    }
    EXPECT_EQ(curveText(curve), "(0,0)(1,1)");
  }
}

// A job as the driver fills it for a simulation query.
class SimulationJob : public smctest::FormulaJob {
 public:
  SimulationJob() : FormulaJob(13) {}

  SimulationRecord record;

  SimulationRecord* simulationRecord() override { return &record; }
};

// How the runs of a simulation are bounded.
enum class Bounded { Steps, Time, Clock };

class SimulatorHarness {
 public:
  // `observed`: the expressions to record; for Bounded::Clock, `boundClock`
  // names the bounding clock.
  SimulatorHarness(const char* text, const std::vector<std::string>& observed, int32_t runs, Bounded bounded,
                   int32_t bound, const std::string& boundClock = "")
      : model(text) {
    setRandomSeed(11);
    FilterConfiguration table;
    checker.reset(createProbaSimulator(table));
    for (const std::string& name : observed) {
      const ZYNT::expression_t e = ZYNT::checkExpressionText(name.c_str(), model.model(), true);
      job.record.add(name, e.valueType().hasKind(ZYNT::TYPE_CLOCK), model.compiler().compileToExpression(e, false));
    }
    job.simulationRunCount = runs;
    job.firstBound = bound;
    job.firstBoundKind = bounded == Bounded::Steps ? 0 : bounded == Bounded::Time ? 1 : 2;
    if (bounded == Bounded::Clock) {
      const ZYNT::expression_t e = ZYNT::checkExpressionText(boundClock.c_str(), model.model(), true);
      job.formulas.push_back(model.compiler().compileToExpression(e, false));
    }
    checker->connect(&verdict);
    smctest::giveFrameSettings(*checker, model, job, feedback, silent);
  }

  // Prepares, puts the initial state (changed by `edit` first), finishes.
  template <class Edit>
  bool run(Edit&& edit) {
    return smctest::runOnInitialState(*checker, model, std::forward<Edit>(edit));
  }
  bool run() { return smctest::runOnInitialState(*checker, model); }

  std::string curve(std::size_t observed, std::size_t run) const {
    return curveText(job.record.curves.at(observed).runs.at(run));
  }

  CompiledModel model;
  SimulationJob job;
  std::unique_ptr<ProbaSimulator> checker;
  smctest::CountingVerdict verdict;
  std::string feedback;
  bool silent = true;
};

// A tick every time unit: x is reset, n counts the ticks, y is never reset.
const char* const TICKING =
    "int n; process P() { clock x, y; state A { x <= 1 }; init A; "
    "trans A -> A { guard x >= 1; assign x = 0, n++; }; } system P;";

TEST(ProbaSimulatorTest, CurvesOfDeterministicRuns) {
  struct Case {
    const char* name;
    const char* model;
    std::vector<std::string> observed;
    Bounded bounded;
    int32_t bound;
    std::vector<std::string> curves;  // per observed expression, the same in every run
    std::string boundClock = "";
  };
  const Case cases[] = {
      // Each tick after a delay of 1 (longer than the gap 5/256) keeps both
      // corners; the tick at time 5 is the last state, as the delay after it
      // starts on the bound.
      {"staircase over time",
       TICKING,
       {"n", "P.x"},
       Bounded::Time,
       5,
       {"(0,0)(1,0)(1,1)(2,1)(2,2)(3,2)(3,3)(4,3)(4,4)(5,4)(5,5)",
        "(0,0)(1,1)(1,0)(2,1)(2,0)(3,1)(3,0)(4,1)(4,0)(5,1)(5,0)"}},
      {"clock never reset over time 100", TICKING, {"P.y"}, Bounded::Time, 100, {"(0,0)(100,100)"}},
      // x the step count: the states after steps 1 to 10 and the delayed
      // states lie on one line.
      {"ten steps", TICKING, {"n"}, Bounded::Steps, 10, {"(0,0)(10,10)"}},
      {"no step", TICKING, {"n", "P.x"}, Bounded::Steps, 0, {"(0,0)", "(0,0)"}},
      {"bounded by a clock at rate 2",
       "process P() { clock x, y; state A { y' == 2 }; init A; } system P;",
       {"P.x"},
       Bounded::Clock,
       4,
       // Nothing happens: the curve ends where y reaches the bound.
       {"(0,0)(4,2)"},
       "P.y"},
      // Jumps at time 1 to 2 and back to 1, then nothing can happen and the
      // bound clock stands still: the run ends on the held-back value 1.
      {"held-back point written at the end of the run",
       "int n; process P() { clock x, y; state A { x <= 1 }, B, C { y' == 0 }; commit B; init A; "
       "trans A -> B { guard x >= 1; assign n = 2; }, B -> C { assign n = 1; }; } system P;",
       {"n"},
       Bounded::Clock,
       10,
       {"(0,0)(1,0)(1,2)(1,1)"},
       "P.y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorHarness h(c.model, c.observed, 3, c.bounded, c.bound, c.boundClock);
    EXPECT_TRUE(h.run());
    EXPECT_EQ(h.verdict.calls, 1);
    EXPECT_TRUE(h.verdict.value);
    EXPECT_FALSE(h.checker->error());
    EXPECT_EQ(h.checker->getRunsDone(), 3);
    EXPECT_EQ(h.checker->getValue(ProbaSimulator::kRunsLeft), 0);
    EXPECT_EQ(h.feedback, "");
    for (std::size_t i = 0; i < c.observed.size(); ++i) {
      ASSERT_EQ(h.job.record.curves[i].runs.size(), 3u);
      for (std::size_t run = 0; run < 3; ++run) {
        EXPECT_EQ(h.curve(i, run), c.curves[i]) << c.observed[i] << " run " << run;
      }
    }
  }
}

TEST(ProbaSimulatorTest, CurvesEndAtTheBoundWithTheValuesReachedThere) {
  // A leaves for B at a time t in [11, 12]; nothing happens in B.
  const std::string leave = "process P() { clock x, y; state A { x <= 12 }, B";
  const std::string edge = "; init A; trans A -> B { guard x >= 11; ";
  const std::string end = "}; } system P;";
  struct Case {
    const char* name;
    std::string model;
    std::string observed;
    Bounded bounded;
    int32_t bound;
    double lo, hi;  // the value at the end of every curve lies in [lo, hi]
    std::string boundClock = "";
  };
  const std::vector<Case> cases = {
      {"bound inside the first delay", leave + edge + end, "P.x", Bounded::Time, 10, 10, 10},
      {"bound long after the step", leave + edge + end, "P.x", Bounded::Time, 100, 100, 100},
      {"reset on the step", leave + edge + "assign x = 0; " + end, "P.x", Bounded::Time, 20, 8, 9},
      // y doubles its pace in B: t + 2 (20 - t) at the bound.
      {"rate 2 in B", leave + " { y' == 2 }" + edge + end, "P.y", Bounded::Time, 20, 28, 29},
      // y reaches 30 at time (30 + t) / 2.
      {"bounded by a clock at rate 2", leave + " { y' == 2 }" + edge + end, "P.x", Bounded::Clock, 30, 20.5, 21,
       "P.y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorHarness h(c.model.c_str(), {c.observed}, 3, c.bounded, c.bound, c.boundClock);
    EXPECT_TRUE(h.run()) << h.feedback;
    ASSERT_EQ(h.job.record.curves[0].runs.size(), 3u);
    for (std::size_t run = 0; run < 3; ++run) {
      const TrajectoryPoints& curve = h.job.record.curves[0].runs[run];
      ASSERT_FALSE(curve.empty());
      for (const auto& [x, y] : curve) {
        EXPECT_LE(x, c.bound) << "run " << run << ": " << curveText(curve);
      }
      EXPECT_EQ(curve.back().first, c.bound) << "run " << run << ": " << curveText(curve);
      EXPECT_GE(curve.back().second, c.lo) << "run " << run << ": " << curveText(curve);
      EXPECT_LE(curve.back().second, c.hi) << "run " << run << ": " << curveText(curve);
    }
  }
}

TEST(ProbaSimulatorTest, RunCountsBelowOneMakeNoRun) {
  for (int32_t runs : {0, -5}) {
    SCOPED_TRACE(runs);
    SimulatorHarness h(TICKING, {"n"}, runs, Bounded::Time, 5);
    // Curves of an earlier check of the same job do not survive.
    h.job.record.curves[0].runs.resize(4);
    EXPECT_TRUE(h.run());
    EXPECT_TRUE(h.verdict.value);
    EXPECT_EQ(h.checker->getRunsDone(), 0);
    EXPECT_TRUE(h.job.record.curves[0].runs.empty());
  }
}

TEST(ProbaSimulatorTest, ReportsEndTheQueryKeepingTheRunsRecorded) {
  struct Case {
    const char* name;
    const char* model;
    std::string feedbackStart;
    std::string lastCurve;
  };
  const Case cases[] = {
      {"time-lock", "process P() { clock x; state A { x <= 5 }; init A; } system P;", "State\n", "(0,0)"},
      // Steps without time: a million of them without the clock moving,
      // all on the same point; the one held back until the report repeats
      // the last point written and is dropped.
      {"Zeno loop", "process P() { clock x; state A { x <= 0 }; init A; trans A -> A { }; } system P;",
       "Run exceeds 1000000steps: probably Zeno behavior.\n", "(0,0)(0,0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // So many runs planned that curves made in advance would not fit in memory.
    SimulatorHarness h(c.model, {"P.x"}, 2000000000, Bounded::Time, 10);
    EXPECT_FALSE(h.run());
    EXPECT_TRUE(h.checker->error());
    EXPECT_EQ(h.verdict.calls, 1);
    EXPECT_FALSE(h.verdict.value);
    EXPECT_EQ(h.feedback.substr(0, c.feedbackStart.size()), c.feedbackStart);
    EXPECT_EQ(h.checker->getRunsDone(), 0);
    ASSERT_EQ(h.job.record.curves[0].runs.size(), 1u);
    EXPECT_EQ(h.curve(0, 0), c.lastCurve);
  }
}

TEST(ProbaSimulatorTest, InfiniteObservedClockIsAnOverflow) {
  SimulatorHarness h(TICKING, {"P.y"}, 2, Bounded::Time, 5);
  const std::size_t clocks = h.model.system().clockCount();
  const int32_t y = h.model.variable("P.y").getValue(nullptr);
  try {
    h.run([y](ConcreteState& state) { state.clockValues()[y] = std::numeric_limits<double>::infinity(); });
    ADD_FAILURE() << "no overflow";
  } catch (const CannotEvaluateExpression& e) {
    EXPECT_STREQ(e.what(), "Overflow on observed variable");
  }
  EXPECT_EQ(h.verdict.calls, 0);
  // The time clock is gone again after the failed put.
  EXPECT_EQ(h.model.system().clockCount(), clocks);
}

// The plot the simulator puts together while it takes the runs (from the
// points' texts its workers wrote) is the one written from the recorded
// points afterwards: the same runs in the same order, each coloured for the
// number of runs the query ended with, on one thread and on several, also
// when a report or an exception ended the query early.
TEST(ProbaSimulatorTest, ThePlotMadeAsTheRunsAreTakenIsTheOneWrittenFromThePoints) {
  // Every delay is drawn between 1 and 3 time units, so that the runs differ.
  const char* const RANDOM_TICKS =
      "int n; process P() { clock x, y; state A { x <= 3 }; init A; "
      "trans A -> A { guard x >= 1; assign x = 0, n++; }; } system P;";
  // Each step from A takes one of eight edges; the last one ends the run
  // after a few runs: `failure` as its target's name (L, a location where
  // time cannot pass, ends it with a report) or as its update (i = 5,
  // beyond the array, whose observed element then fails to evaluate).
  auto failingLater = [](const std::string& target, const std::string& update) {
    std::string edges;
    for (int k = 0; k < 7; ++k) {
      edges += "A -> B { guard x >= 1; assign x = 0, i = 1; }, ";
    }
    return "int a[2]; int i; process P() { clock x, y; state A { x <= 2 }, B { x <= 2 }, L { x <= 0 }; init A; "
           "trans " + edges + "A -> " + target + " { guard x >= 1; assign x = 0" + update +
           "; }, B -> A { guard x >= 1; assign x = 0, i = 0; }; } system P;";
  };
  const std::string reportLater = failingLater("L", "");
  const std::string exceptionLater = failingLater("B", ", i = 5");
  struct Case {
    const char* name;
    std::string model;
    std::vector<std::string> observed;
    int32_t runs;
    Bounded bounded;
    int32_t bound;
    bool throws;  // an observed value fails to evaluate in some run
  };
  const Case cases[] = {
      {"by time, two expressions", RANDOM_TICKS, {"n", "P.x"}, 70, Bounded::Time, 20, false},
      {"by steps", RANDOM_TICKS, {"P.y"}, 9, Bounded::Steps, 6, false},
      {"by a clock, three expressions", RANDOM_TICKS, {"n", "P.x", "P.y"}, 40, Bounded::Clock, 12, false},
      {"ended by a report after some runs", reportLater, {"P.x", "i"}, 2000000000, Bounded::Time, 10, false},
      {"ended by an evaluation error after some runs", exceptionLater, {"P.y", "a[i]"}, 500, Bounded::Time, 10, true},
  };
  for (const Case& c : cases) {
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(::testing::Message() << c.name << " on " << threads << " threads");
      SimulatorHarness h(c.model.c_str(), c.observed, c.runs, c.bounded, c.bound, "P.y");
      FilterConfiguration table;
      h.checker->setWorkerFactory([&]() -> std::unique_ptr<StatisticalFrame> {
        std::unique_ptr<StatisticalFrame> worker(createProbaSimulator(table));
        std::string ignored;
        smctest::giveFrameSettings(*worker, h.model, h.job, ignored, h.silent);
        return worker;
      });
      h.checker->set(verifier::THREADS, &threads);
      try {
        h.run();
        EXPECT_FALSE(c.throws) << "no evaluation error";
      } catch (const std::exception&) {
        EXPECT_TRUE(c.throws);
      }
      const RunBound bound = c.bounded == Bounded::Steps  ? RunBound::Steps
                             : c.bounded == Bounded::Time ? RunBound::Time
                                                          : RunBound::Clock;
      const std::string fromPoints = simulationPlotText(h.job.record.curves, bound, "P.y");
      // A query that ended early did so after several runs: the first run's
      // colour is that of every run count.
      ASSERT_GT(h.job.record.curves.at(0).runs.size(), 2u);
      EXPECT_EQ(h.job.record.plotText(bound, "P.y"), fromPoints);
      // Made out of the plot text itself, the same text; that text is gone.
      EXPECT_EQ(h.job.record.takePlotText(bound, "P.y"), fromPoints);
      EXPECT_TRUE(h.job.record.plot.empty());
      std::ostringstream stream;
      plotSimulations(stream, h.job.record.curves, bound, "P.y");
      EXPECT_EQ(stream.str(), fromPoints);
    }
  }
}

// The plot text the record keeps while the runs are taken holds one region
// per expression, each with room ahead sized on the runs taken so far:
// runs whose lines grow, shrink or are empty at first make the regions
// widen and move after they hold lines, and the plot taken out of that
// text (or copied from it) must still be the one written from the points,
// with its header put right for every bound.
TEST(ProbaSimulatorTest, ThePlotTextStaysWholeWhenItsRegionsWiden) {
  // The points of run j of expression k: `length(j, k)` points.
  struct Case {
    const char* name;
    std::size_t expressions;
    std::size_t runs;
    std::size_t (*length)(std::size_t run, std::size_t expression);
  };
  const Case cases[] = {
      {"one expression, growing runs", 1, 40, [](std::size_t j, std::size_t) { return j * j; }},
      {"two expressions, the first growing", 2, 60, [](std::size_t j, std::size_t k) { return k == 0 ? 3 * j : 5; }},
      {"three expressions, all growing late", 3, 50,
       [](std::size_t j, std::size_t k) { return j < 30 ? std::size_t{1} : 40 * (k + 1) * (j - 29); }},
      {"two expressions, shrinking runs", 2, 30, [](std::size_t j, std::size_t k) { return (30 - j) * (k + 2); }},
      {"two expressions, empty at first", 2, 20, [](std::size_t j, std::size_t) { return j < 10 ? 0 : j * 7; }},
      {"one run", 3, 1, [](std::size_t, std::size_t k) { return 4 * k; }},
  };
  for (const Case& c : cases) {
    for (const RunBound bound : {RunBound::Steps, RunBound::Time, RunBound::Clock}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", bound " << static_cast<int>(bound));
      SimulationRecord record;
      for (std::size_t k = 0; k < c.expressions; ++k) {
        record.add("e" + std::to_string(k), false, nullptr);
      }
      record.beginPlotText(c.runs, bound);
      std::vector<std::string> texts(c.expressions);
      for (std::size_t j = 0; j < c.runs; ++j) {
        for (std::size_t k = 0; k < c.expressions; ++k) {
          TrajectoryPoints points;
          for (std::size_t p = 0; p < c.length(j, k); ++p) {
            points.emplace_back(static_cast<double>(p) / 7, static_cast<double>(j * 1000 + k * 100 + p) / 3);
          }
          texts[k].clear();
          appendTrajectoryPoints(texts[k], points);
          record.curves[k].runs.push_back(std::move(points));
        }
        record.addRunLines(texts);
      }
      const std::string fromPoints = simulationPlotText(record.curves, bound, "y - x");
      EXPECT_EQ(record.plotText(bound, "y - x"), fromPoints);
      EXPECT_EQ(record.takePlotText(bound, "y - x"), fromPoints);
      EXPECT_TRUE(record.plot.empty());
    }
  }
}

TEST(ProbaSimulatorTest, ProgressIsReportedPerStepUnlessSilent) {
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "reporting");
    SimulatorHarness h(TICKING, {"n"}, 2, Bounded::Time, 5);
    h.silent = silent;
    h.checker->set(verifier::SILENT, &h.silent);
    EXPECT_TRUE(h.run());
    // Six steps a run.
    EXPECT_EQ(h.job.progressCalls, silent ? 0 : 12);
  }
}

}  // namespace
