#pragma once
// ProbaCompareChecker: the comparison of the probabilities of two
// bounded-run properties A and B of one model, Pr[..](A) >= Pr[..](B), from
// pairs of simulated runs fed to two sequential tests at once, optionally
// at a grid of time points whose outcomes form the comparison series.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Expression.h"
#include "smc/StatisticalFrame.h"

class ConcreteState;
class FilterConfiguration;

/**
 * The outcome of a comparison per time point, for its plot: value i
 * belongs to abscissa origin + i * step; 1 means A is the more likely, 0
 * B, 0.5 that the two probabilities cannot be told apart.
 */
struct ComparisonSeries {
  std::string label;
  std::vector<double> values;
  int32_t pointCount = 0;
  double origin = 0;
  double extent = 0;
  double step = 0;
};

/** Fills `series` with a copy of `values`: point count, origin, step and extent (point count * step). */
void setComparisonSeries(ComparisonSeries& series, double origin, double step, const std::vector<double>& values,
                         const std::string& label);

/**
 * The two sequential tests of one time point. The first (Wald's test on
 * the agreement of the two outcomes of a pair) decides whether the
 * probabilities count as equal; once it found them different, or while it
 * has not decided, the second (Wald's test on the discordant pairs)
 * decides whether the odds of A against B are at least u1 or at most u0.
 */
struct ComparisonPoint {
  enum State : int32_t { OPEN = 0, DIFFERENT = 1, EQUAL = 2, GREATER = 3, LESS = 4 };

  int32_t disagreements = 0;
  int32_t favourable = 0;  // discordant pairs where A held and B did not
  int32_t agreements = 0;
  double lowerLine = 0;  // acceptance line of the second test
  double upperLine = 0;  // rejection line of the second test
  double agreementSum = 0;
  int32_t state = OPEN;

  /** Decided: the point takes no more pairs. */
  bool decided() const { return state == EQUAL || state == GREATER || state == LESS; }
};

/**
 * The comparison query (property kind 11). From the job: formula 0 is A's
 * predicate and formula 1 B's (negated for a side whose comparison code is
 * 62, whose outcome is negated back), the two bound kinds and bounds, and
 * the bound clocks of the sides bounded by a clock (formula 2 for A, the
 * last formula for B).
 *
 * Settings (read, then broadcast to every inner stage): verifier:SYSTEM,
 * verifier:SILENT, verifier:JOB (stored only), verifier:STOP,
 * verifier:FEEDBACK, verifier:DELTAMINUS, verifier:DELTAPLUS,
 * verifier:ALPHA, verifier:BETA, verifier:RATIO_U0, verifier:RATIO_U1,
 * verifier:HISTOWIDTH, verifier:HISTOBARS, verifier:CMPPARAM (the timed
 * comparison). verifier:EXPRESSION is not needed: the checker gives each
 * run its side's predicate itself.
 *
 * Lifecycle: set, prepare (adds the time clock to the system and resets its
 * location statistics), one put, finish (removes the time clock). The run
 * bound, the bound clock (the checker's and the delay step's) and the
 * predicate of the delay and query stages are switched before every run
 * and keep side B's after put.
 */
class ProbaCompareChecker : public StatisticalFrame {
 public:
  ProbaCompareChecker();

  void set(const char* key, void* value) override;

  /**
   * Simulates pairs of runs from `initial` (a state of the prepared system,
   * which stays the caller's), one of A then one of B, until every time
   * point is decided. One point unless the comparison is timed and both
   * sides have the same bound and bound kind (time or steps): then
   * floor(bound / histoWidth) + 1 points of width histoWidth, or, without
   * a width, histoBars points (200 when 0, which histoBars then keeps) of
   * width bound / histoBars; point i tests whether each side held by
   * (i + 1) * width. With two points or more the job's comparison series
   * receives the outcomes, labelled "time" or "steps".
   *
   * Answers, also into the connected sink of bool, whether the last point
   * found A at least as likely as B (GREATER) or the two equal (EQUAL); the
   * job's value becomes that point's outcome (1, 0.5 or 0). The feedback
   * becomes "(R runs) ", R counting both runs of every pair. The pairs are
   * spread over the workers (see StatisticalFrame.h; pair i draws both
   * runs from the stream of run i) and fed to the tests in pair order.
   *
   * Raises RuntimeException "Invalid theta+delta = %g", "Invalid
   * theta-delta = %g", "u0 must be > 0", "u1 must be > 0" or "u0 and u1
   * must respect u0 < u1" before any run. A model-sanity report of a step,
   * or a run given up by the run-length guard, ends the query: false, the
   * job unchanged, the report stays in the feedback and error() answers
   * true. Evaluation errors pass through.
   */
  bool put(ConcreteState* initial) override;

  int32_t getRuns() const { return runs; }
  int32_t getHistoBars() const { return histoBars; }

 private:
  // One side of the comparison.
  struct Side {
    bool bounded = false;
    int32_t bound = 0;
    bool negated = false;
    ExpressionRef predicate;
    ExpressionRef clock;  // null: the time clock
  };
  // What one run of a side gave: its outcome (negation applied) and where
  // it ended on the side's bound measure (clock value, or steps).
  struct Outcome {
    bool held = false;
    double at = 0;
  };

  // The outcomes of one pair.
  struct PairOutcome {
    Outcome a;
    Outcome b;
  };

  // One run of `side` from `state`, a fresh copy of the initial state. A
  // run given up leaves errorFlag set.
  Outcome run(const Side& side, ConcreteState& state);
  // Pair `index` of `sides` from copies of `initial` into `outcome`; false
  // with the report in `report` when a run was given up.
  bool simulatePair(int64_t index, const ConcreteState& initial, const Side (&sides)[2], PairOutcome& outcome,
                    std::string& report);

  bool timedComparison = false;
  double histoWidth = 0;
  int32_t histoBars = 0;
  double deltaMinus = 0.01;
  double deltaPlus = 0.01;
  double alpha = 0.001;
  double beta = 0.001;
  double u0 = 0.9;
  double u1 = 1.1;

  ConcreteQuery* query = nullptr;

  int32_t runs = 0;
  bool runEnded = false;
  bool satisfied = false;
};

/** A new ProbaCompareChecker; the stage table is not used. */
ProbaCompareChecker* createProbaCompareChecker(FilterConfiguration& configuration);
