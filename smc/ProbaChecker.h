#pragma once
// ProbaChecker: the probability of reaching (or of always avoiding) a state
// predicate within a run bound, decided from independent simulated runs:
// either estimated from a number of runs fixed in advance by the
// Chernoff-Hoeffding bound, or compared with a threshold by Wald's sequential
// probability ratio test.

#include <cstdint>
#include <string>

#include "smc/StatisticalFrame.h"

class ConcreteState;
class FilterConfiguration;

/** The statistical parameters of a probability query. */
struct ProbaParameters {
  double theta = 0.5;  // the threshold p; 0 or less asks for an estimate
  double epsilon = 0.1;
  double deltaMinus = 0.01;
  double deltaPlus = 0.01;
  double alpha = 0.001;
  double beta = 0.001;
};

/**
 * The estimation and the hypothesis test of Pr[bound](<> f) and
 * Pr[bound]([] f) (property kinds 7 to 10). For the box kinds the query
 * predicate is the negated formula: a run succeeds when it never reaches it.
 *
 * Settings (read, then broadcast to every inner stage): verifier:SYSTEM,
 * verifier:SILENT (true: no progress calls), verifier:JOB (the run bound;
 * for an estimate of a diamond formula the job's formula 1 becomes the
 * delay step's stop condition), verifier:STOP (no run is made),
 * verifier:FEEDBACK, verifier:PROBABILITY, verifier:EPSILON,
 * verifier:DELTAMINUS, verifier:DELTAPLUS, verifier:ALPHA, verifier:BETA,
 * verifier:HISTOBARS, verifier:HISTOWIDTH, verifier:SMCLOG,
 * verifier:SMCLOGFILENAME (kept as a pointer); verifier:STATISTICS is
 * accepted and ignored. The job, system, feedback and log name must outlive
 * the checker's put.
 *
 * Lifecycle: set, prepare (adds the time clock to the system and resets its
 * location statistics), one put, finish (removes the time clock).
 */
class ProbaChecker : public StatisticalFrame, public PlannedRuns {
 public:
  ProbaChecker();

  void set(const char* key, void* value) override;

  /**
   * Simulates the runs from `initial` (a state of the prepared system, which
   * stays the caller's) and answers the verdict, which also goes to the
   * connected sink of bool:
   * - estimate (theta <= 0): ceil(ln(2 / alpha) / (2 epsilon^2)) runs; the
   *   job's value becomes the share of successful runs and its value
   *   statistics the bound clock's value (or the step count) at which the
   *   runs reached the predicate; true.
   * - test: runs until the log-likelihood ratio of p <= theta - deltaMinus
   *   against p >= theta + deltaPlus leaves [ln(beta / (1 - alpha)),
   *   ln((1 - beta) / alpha)]; true when it falls below (the probability is
   *   at least theta + deltaPlus), false above. The job does not change.
   * Afterwards the feedback holds "(N runs) ", N the runs made. The runs
   * are spread over the workers (see StatisticalFrame.h), except while the
   * environment variable ZORVEL_DUMP_STATE asks for every run's last state
   * on standard error; the run log is written in run order.
   *
   * Raises RuntimeException "Overflow in the number of runs: %g", "Invalid
   * theta+delta = %g" or "Invalid theta-delta = %g" before any run. A
   * model-sanity report of a step, or a run given up by the run-length guard,
   * ends the query: false, nothing written into the job, the report stays
   * in the feedback and error() answers true. Evaluation errors pass
   * through.
   */
  bool put(ConcreteState* initial) override;

  const ProbaParameters& parameters() const { return params; }

  /** The delay step of the chain (tests reach its cache through it). */
  ConcreteDelay& delayStage() { return *delay; }

 private:
  // What one run gives the fold.
  struct RunOutcome {
    bool reached = false;  // the predicate was reached (within the bound)
    double at = 0;         // where on the run bound, when reached
  };

  // Run `index` from a copy of `initial` into `outcome`; false with the
  // report in `report` when the run was given up.
  bool simulateRun(int64_t index, const ConcreteState& initial, RunOutcome& outcome, std::string& report);
  // One run from `state`; answers whether the predicate was reached (within
  // the bound). `give up` returns with errorFlag set.
  bool run(ConcreteState& state);

  bool logging = false;
  double histoWidth = 0;
  int32_t histoBars = 0;
  ProbaParameters params;
  std::string* logFileName = nullptr;

  ConcreteQuery* query = nullptr;

  // The flags the query stage raises within one run.
  bool runEnded = false;
  bool satisfied = false;
  // ZORVEL_DUMP_STATE is set: each run's last state goes to standard error.
  bool dumpStates = false;
};

/** A new ProbaChecker; the stage table is not used. */
ProbaChecker* createProbaChecker(FilterConfiguration& configuration);
