#pragma once
// ProbaMitl: the probability that a run satisfies an MITL formula, estimated
// from a number of independent simulated runs fixed in advance by the
// Chernoff-Hoeffding bound. Each run is decided without being stored: the
// formula is rewritten along the run by the monitors of MitlMonitors.h until
// it is the constant true or false.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/MitlExpr.h"
#include "smc/MitlMonitors.h"
#include "smc/StatisticalFrame.h"

class ConcreteState;
class FilterConfiguration;

/**
 * The MITL query (property kind 43). The job's formula 0 is the compiled
 * formula (an MitlExpr); its atoms are the predicates the run is watched
 * through. Runs are not bounded: a run goes on until the formula is
 * decided, no transition is possible, or a step fails.
 *
 * Settings (read, then broadcast to every inner stage): verifier:SYSTEM,
 * verifier:SILENT (true: no progress calls), verifier:JOB (the formula; its
 * atoms replace those held; the delay step is given the address where it
 * writes each step's delay), verifier:FEEDBACK, verifier:EPSILON,
 * verifier:ALPHA; verifier:STATISTICS is accepted and ignored. Giving a job
 * whose formula 0 is not an MITL formula raises Bug. The job, system and
 * feedback must outlive the checker's put.
 *
 * Lifecycle: set, prepare (adds the time clock to the system and resets its
 * location statistics), one put, finish (removes the time clock).
 *
 * Rewriting along a run. Every atom is evaluated once per step; the formula
 * is rewritten (aged by the time since its last rewrite, then rewritten for
 * the state) only when an atom changed value, when the formula has a next
 * operator or the last rewrite took one away (the obligation it exposed is
 * due on this state), or when the lower bound of an active until has run
 * out since (its right operand now counts), and otherwise aged every 101st
 * step. A step allocates only the nodes a rewrite changes.
 */
class ProbaMitl : public StatisticalFrame, public PlannedRuns {
 public:
  /** The quiet steps (no atom changed) between two ageings of the formula, plus one. */
  static constexpr int32_t kQuietSteps = 101;

  ProbaMitl();

  void set(const char* key, void* value) override;
  void prepare() override;

  /**
   * Simulates N = ceil(ln(2 / alpha) / (2 epsilon^2)) runs from `initial`
   * (a state of the prepared system, which stays the caller's). The formula
   * is first rewritten on the initial state (a formula it decides makes no
   * step), and the atom values are taken from that state. A run that ends
   * (no transition possible) with its formula undecided does not satisfy
   * it. When all runs are done the job's value becomes the share of runs
   * satisfying the formula (not a number for N = 0), the feedback becomes
   * "(N runs) ", and the answer is true, also into the connected sink of
   * bool.
   *
   * The runs are spread over the workers (see StatisticalFrame.h) and
   * counted in run order.
   *
   * Raises RuntimeException "Overflow in the number of runs: %g" before any
   * run when N is not a finite int. A model-sanity report of a step, or a
   * run given up by the run-length guard (a million steps without the time
   * clock advancing by more than one), ends the query: false, the job's
   * value unchanged, the report in the feedback and error() true.
   * Evaluation errors of the stages and the atoms pass through.
   */
  bool put(ConcreteState* initial) override;

  /** The runs of the query so far that satisfied the formula. */
  int32_t getRunsSatisfied() const { return runsSatisfied; }

 private:
  // What one run gives the fold.
  struct RunOutcome {
    bool satisfied = false;
  };

  // Run `index` from a copy of `initial` into `outcome`; false with the
  // report in `report` when it was given up.
  bool simulateRun(int64_t index, const ConcreteState& initial, RunOutcome& outcome, std::string& report);
  // Rewrites `current` for the initial state of a run and takes the atom
  // values from it.
  void startRun(ConcreteState& state);
  // One run from `state`, whose formula startRun rewrote; answers whether
  // it satisfied the formula. A run given up leaves errorFlag set.
  bool run(ConcreteState& state);
  // Evaluates every atom on the state and stores its value; answers whether
  // one of them changed.
  bool refreshAtoms(ConcreteState& state);
  // Rewrites `current` for the state, noting whether this took a next
  // operator away.
  void rewriteFor(ConcreteState& state);

  SMCDummySink* sink = nullptr;

  std::vector<ExpressionRef> atoms;
  // One entry per atom: its value when the formula was last rewritten for
  // a state.
  std::vector<uint8_t> atomValues;
  int32_t runsSatisfied = 0;
  MitlRef current;
  MitlRef formula;
  // The last rewrite for a state took a next operator away: the operand it
  // exposed has not been looked at on any state yet.
  bool nextUnfolded = false;
  // The time after the last rewrite at which an active until's lower bound
  // runs out, so that its right operand starts to count (+infinity: none).
  double lowerBoundDue = 0;
  double lastDelay = 0;
  double elapsed = 0;
  double epsilon = 0;
  double alpha = 0;
  DiscreteAlterator discreteMonitor;
  TimeAlterator timeMonitor;
};

/** A new ProbaMitl; the stage table is not used. */
ProbaMitl* createProbaMitl(FilterConfiguration& configuration);
