/*
 * Decides which of two run properties is the more likely by simulating pairs of runs and feeding
 * their outcomes to sequential tests. put checks the parameters, turns the job into two sides and
 * a grid of test points, then has the workers call simulatePair, which calls run once per side. A
 * worker hands back plain outcomes, and the test state stays local to put, where the take lambda
 * updates it pair by pair until no point is open. Side-specific settings live in members and inner
 * stages that run overwrites, so a checker can simulate just one run at a time. The job is written
 * only after a complete, error-free decision.
 */
#include "smc/ProbaCompareChecker.h"

#include <cmath>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"
#include "smc/SampleStatistics.h"

namespace {
// The comparison code of a side whose formula was negated.
constexpr int32_t NEGATED_COMPARISON = 62;
// The number of time points when neither a width nor a count is given.
constexpr int32_t DEFAULT_POINT_COUNT = 200;
// The most time points of a timed comparison: as many as a histogram may
// have buckets.
constexpr double MAX_POINT_COUNT = static_cast<double>(SampleStatistics::kMaxBucketCount);
}  // namespace

void setComparisonSeries(ComparisonSeries& series, double origin, double step, const std::vector<double>& values,
                         const std::string& label) {
  series.label = label;
  series.values = values;
  series.pointCount = static_cast<int32_t>(values.size());
  series.origin = origin;
  // With 200 points and a step of 0.5 the extent is 100, one step beyond the last abscissa of 99.5
  // when the origin is 0.
  series.extent = series.pointCount * step;
  series.step = step;
}

ProbaCompareChecker::ProbaCompareChecker() : StatisticalFrame("comparison checker", false) {
  // The query stage reports through these two members, so run has to clear them before it puts a
  // state.
  query = endWithQuery(&runEnded, &satisfied);
}

void ProbaCompareChecker::set(const char* key, void* value) {
  takeFrameSetting(key, value);
  pipeline::take(key, value, verifier::DELTAMINUS, deltaMinus);
  pipeline::take(key, value, verifier::DELTAPLUS, deltaPlus);
  pipeline::take(key, value, verifier::ALPHA, alpha);
  pipeline::take(key, value, verifier::BETA, beta);
  pipeline::take(key, value, verifier::RATIO_U0, u0);
  pipeline::take(key, value, verifier::RATIO_U1, u1);
  pipeline::take(key, value, verifier::HISTOWIDTH, histoWidth);
  pipeline::take(key, value, verifier::HISTOBARS, histoBars);
  pipeline::take(key, value, verifier::CMPPARAM, timedComparison);
  // Reached for every key, taken above or not, so the inner stages see the same settings as the
  // checker.
  CompoundFilter::set(key, value);
}

ProbaCompareChecker::Outcome ProbaCompareChecker::run(const Side& side, ConcreteState& state) {
  // Both sides share one chain of stages, so the bound, the clock and the predicate must all be
  // switched before the first put; a leftover from the other side would end this run by the wrong
  // rule.
  runBound = RunBoundCheck{side.bounded, side.bound};
  boundClock = side.clock;
  delay->boundClock = side.clock;
  pipeline::give(*query, verifier::EXPRESSION, side.predicate.get());
  pipeline::give(*delay, verifier::EXPRESSION, side.predicate.get());
  resetRun();
  runEnded = false;
  satisfied = false;

  // A predicate already true in the initial state ends the run at once.
  query->put(&state);
  while (!runEnded && !errorFlag && !noTransition) {
    // Tested before the step, so the last step may still carry the state past the bound.
    if (!withinRunBound(state)) {
      break;
    }
    firstStage->put(&state);
  }

  Outcome outcome;
  outcome.held = satisfied && !noTransition && !errorFlag;
  outcome.at = boundMeasure(state);
  // A predicate reached by a step that overshot the bound must not count, hence the second check
  // at the place where the run ended.
  if (side.bounded && outcome.held) {
    outcome.held = runBound.reachedWithin(outcome.at);
  }
  // Flips the result for a negated side: its predicate is the negated formula, so never reaching
  // it means that the property held. After an error this value is meaningless, and simulatePair
  // discards it.
  outcome.held = outcome.held != side.negated;
  return outcome;
}

bool ProbaCompareChecker::simulatePair(int64_t index, const ConcreteState& initial, const Side (&sides)[2],
                                       PairOutcome& outcome, std::string& report) {
  // Called once for the pair, not per side, so B's run goes on drawing from the stream that A's
  // run used.
  beginRun(index);
  outcome.a = run(sides[0], freshState(initial));
  if (!errorFlag) {
    // B needs its own fresh copy, since A's run has moved its state on.
    outcome.b = run(sides[1], freshState(initial));
  }
  if (errorFlag) {
    report = runReport();
    return false;
  }
  return true;
}

bool ProbaCompareChecker::put(ConcreteState* initial) {
  runs = 0;

  // The parameters, checked before any run.
  const double pHigh = 1 - deltaPlus;
  // Written as a negated range test so that NaN is refused too. A deltaPlus of 0 would give 1 here
  // and a division by zero in disagreeStep.
  if (!(pHigh > 0 && pHigh < 1)) {
    throw RuntimeException("Invalid theta+delta = %g", pHigh);
  }
  const double pLow = pHigh - deltaMinus;
  if (!(pLow > 0 && pLow < 1)) {
    throw RuntimeException("Invalid theta-delta = %g", pLow);
  }
  if (!(u0 > 0)) {
    throw RuntimeException("u0 must be > 0");
  }
  if (!(u1 > 0)) {
    throw RuntimeException("u1 must be > 0");
  }
  // Together with the two checks above, this keeps the logarithms finite and ratioSpan, a divisor
  // below, positive.
  if (!(u0 < u1)) {
    throw RuntimeException("u0 and u1 must respect u0 < u1");
  }
  if (job == nullptr) {
    throw Bug("The comparison checker was run without a job");
  }

  // The first test: the agreement probability, pHigh against pLow.
  const double agreeStep = std::log(pLow / pHigh);
  // With the default parameters pHigh is 0.99 and pLow 0.98: an agreeing pair adds about -0.0102
  // and a disagreeing one about 0.693. The limits are about -6.907 and 6.907, so 681 agreements in
  // a row end in EQUAL, and 10 disagreements in a row in DIFFERENT.
  const double disagreeStep = std::log((1 - pLow) / (1 - pHigh));
  const double acceptLimit = std::log(beta / (1 - alpha));
  const double rejectLimit = std::log((1 - beta) / alpha);
  // The second test: the odds ratio on the discordant pairs, u1 against u0.
  const double ratioSpan = std::log(u1) - std::log(u0);
  // The share of discordant pairs in favour of A that lies between the two hypotheses, about 0.499
  // for u0 = 0.9 and u1 = 1.1; both lines rise by it per discordant pair.
  const double slope = std::log((u1 + 1) / (u0 + 1)) / ratioSpan;

  // The two sides; a side bounded by a clock reads it from the end of the
  // formula list (B's last, A's before it when B has one).
  Side sides[2];
  sides[0].bounded = job->firstBoundKind != 0;
  sides[0].bound = job->firstBound;
  sides[0].negated = job->firstComparison == NEGATED_COMPARISON;
  sides[0].predicate = job->getFormula(0);
  sides[1].bounded = job->secondBoundKind != 0;
  sides[1].bound = job->secondBound;
  sides[1].negated = job->secondComparison == NEGATED_COMPARISON;
  sides[1].predicate = job->getFormula(1);
  // With clocks on both sides and four formulas, B reads formula 3 and A formula 2; with a clock
  // on A alone and three formulas, A reads formula 2.
  const int32_t last = job->formulaCount() - 1;
  if (job->secondBoundKind >= 2) {
    sides[1].clock = job->getFormula(last);
  }
  if (job->firstBoundKind >= 2) {
    sides[0].clock = job->getFormula(job->secondBoundKind >= 2 ? last - 1 : last);
  }

  // The time grid.
  int32_t points = 1;
  double step = 0;
  if (timedComparison && sides[0].bound == sides[1].bound && sides[0].bounded == sides[1].bounded) {
    if (histoWidth > 0) {
      step = histoWidth;
      const double count = std::floor(sides[0].bound / step) + 1;
      // Checked while still a double, because a tiny width could give a count that does not fit
      // the integer below.
      if (!(count <= MAX_POINT_COUNT)) {
        throw RuntimeException("Too many comparison points: %g", count);
      }
      points = static_cast<int32_t>(count);
    } else {
      if (histoBars == 0) {
        histoBars = DEFAULT_POINT_COUNT;
      }
      if (histoBars < 0 || histoBars > MAX_POINT_COUNT) {
        throw RuntimeException("Too many comparison points: %g", static_cast<double>(histoBars));
      }
      points = histoBars;
      step = static_cast<double>(sides[0].bound) / points;
    }
  }
  ComparisonPoint start;
  // Dividing by ratioSpan turns the limits into counts of favourable pairs, about -34.4 and 34.4
  // by default.
  start.lowerLine = acceptLimit / ratioSpan;
  start.upperLine = rejectLimit / ratioSpan;
  std::vector<ComparisonPoint> tests(static_cast<std::size_t>(points), start);

  bool verdict = false;
  bool allDecided = false;
  auto take = [&](int64_t, const PairOutcome& pair) {
    const Outcome& a = pair.a;
    const Outcome& b = pair.b;
    runs += 2;

    allDecided = true;
    double t = 0;
    for (ComparisonPoint& point : tests) {
      // Advanced before decided points are skipped, so that t stays in step with the point's
      // index.
      t += step;
      if (point.decided()) {
        continue;
      }
      bool heldA = a.held;
      bool heldB = b.held;
      if (points > 1) {
        heldA = heldA && (sides[0].negated ? t <= a.at : a.at <= t);
        heldB = heldB && (sides[1].negated ? t <= b.at : b.at <= t);
      }
      const bool agree = heldA == heldB;
      if (agree) {
        ++point.agreements;
      } else {
        ++point.disagreements;
      }
      if (point.state == ComparisonPoint::OPEN) {
        // A point found DIFFERENT no longer enters this test, but its later pairs still feed the
        // second one.
        point.agreementSum += agree ? agreeStep : disagreeStep;
        if (point.agreementSum <= acceptLimit) {
          point.state = ComparisonPoint::EQUAL;
          // EQUAL is final, so this pair must not reach the second test, which could overwrite the
          // state.
          continue;
        }
        if (point.agreementSum >= rejectLimit) {
          point.state = ComparisonPoint::DIFFERENT;
        }
      }
      // Agreeing pairs say nothing about which side is likelier and leave the lines alone. By
      // default 69 discordant pairs in a row for A give GREATER, unless the first test has ended
      // in EQUAL before.
      if (!agree) {
        if (heldA) {
          ++point.favourable;
        }
        point.lowerLine += slope;
        point.upperLine += slope;
        if (point.favourable <= point.lowerLine) {
          point.state = ComparisonPoint::LESS;
        } else if (point.favourable >= point.upperLine) {
          point.state = ComparisonPoint::GREATER;
        }
      }
      allDecided = allDecided && point.decided();
    }
    // True ends the simulation; one open point is enough to ask for another pair.
    return allDecided;
  };
  if (!stopRequested) {
    WorkerSet<ProbaCompareChecker> workers(*this, workerCountFor(-1));
    const smc::RunsOutcome outcome = smc::runInOrder<PairOutcome>(
        planFor(-1, workers.count()),
        [&](int32_t w, int64_t index, PairOutcome& pair, std::string& report) {
          // simulatePair changes the checker's members, so it runs on the worker's own checker,
          // while the sides are shared and only read.
          return workers.onThread(w).simulatePair(index, *initial, sides, pair, report);
        },
        take, [](int64_t, const PairOutcome&) {});
    if (outcome.end == smc::RunsEnd::Failed) {
      takeFailure(outcome.report);
    }
  }

  // A stop request leaves allDecided false, so the job stays as it was and the verdict is false.
  if (!errorFlag && allDecided) {
    auto outcomeOf = [](const ComparisonPoint& point) {
      switch (point.state) {
        case ComparisonPoint::GREATER:
          return 1.0;
        case ComparisonPoint::LESS:
          return 0.0;
        case ComparisonPoint::EQUAL:
          return 0.5;
        default:
          throw Bug("Incomplete stats");
      }
    };
    if (points >= 2) {
      std::vector<double> values;
      values.reserve(tests.size());
      for (const ComparisonPoint& point : tests) {
        values.push_back(outcomeOf(point));
      }
      if (ComparisonSeries* series = job->comparisonSeries()) {
        setComparisonSeries(*series, 0, step, values, sides[0].bounded ? "time" : "steps");
      }
    }
    // The last point stands for the whole query; without a grid it is the only one.
    job->value = outcomeOf(tests.back());
    verdict = tests.back().state == ComparisonPoint::EQUAL || tests.back().state == ComparisonPoint::GREATER;
  }

  reportRunsDone(runs);
  return deliver(verdict);
}

ProbaCompareChecker* createProbaCompareChecker(FilterConfiguration&) { return new ProbaCompareChecker(); }
