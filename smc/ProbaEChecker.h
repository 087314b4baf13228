#pragma once
// ProbaEChecker: the expected maximum (or minimum) of a value over bounded
// runs, E[bound; N](max: e) and (min: e): N simulated runs, the extreme of e
// over each run up to its bound, the values reached while time passes
// included, and their mean.

#include <cstdint>
#include <string>

#include "smc/StatisticalFrame.h"

class ConcreteState;
class FilterConfiguration;

/**
 * The expected-value query (property kind 12). The job gives the run bound,
 * the maximum flag (non-zero: max) and whether e has clock type; its
 * formula 0 is e (the index of the clock when e is a clock).
 *
 * Settings (read, then broadcast to every inner stage): verifier:SYSTEM,
 * verifier:SILENT (true: no progress calls), verifier:JOB (the run bound and
 * bound clock), verifier:STOP (no run is made), verifier:FEEDBACK,
 * verifier:EXPRESSION (e, for the value stage), verifier:NBRUNS (N, copied),
 * verifier:HISTOBARS, verifier:HISTOWIDTH. The job, system and feedback
 * must outlive the checker's put.
 *
 * Lifecycle: set, prepare (adds the time clock to the system, resets its
 * location statistics and, for a run bounded by time or a clock, gives the
 * delay step the bound), one put, finish (removes the time clock).
 */
class ProbaEChecker : public StatisticalFrame {
 public:
  ProbaEChecker();

  void set(const char* key, void* value) override;
  void prepare() override;

  /**
   * Simulates N runs from `initial` (a state of the prepared system, which
   * stays the caller's). In each run the extreme is taken over e on the
   * initial state, at the end of every delay and on every state after a
   * discrete step from which the run went on. A delay that passes a time
   * or clock bound counts at the moment the bound clock reaches the bound;
   * the discrete step after it does not count, nor does the state after the
   * last step of a step-bounded run. When nothing can ever happen in a
   * time- or clock-bounded run, time passes up to the bound. Between two
   * discrete steps e is taken at both ends of the delay only. That is the
   * exact extreme for the values e can be, a clock (moving linearly at its
   * rate, stopped or not) or an integer expression (which a delay does not
   * change): each is monotone over a delay. A value that could peak inside
   * a delay would be underestimated by a maximum (overestimated by a
   * minimum), except that with real-valued rates delays are at most dt
   * long. When all N runs are done the job's value
   * becomes the mean of the extremes and its value statistics are built
   * from them (real-valued when e is neither int nor bool), named "max: e"
   * or "min: e"; the feedback becomes "(N runs) ". With N below 1 or a
   * stop request no run is made, the job is unchanged and the feedback
   * reads "(0 runs) ".
   *
   * The runs are spread over the workers (see StatisticalFrame.h); the
   * extremes are taken in run order.
   *
   * Answers true, also into the connected sink of bool, except when a step
   * made a model-sanity report or a run was given up by the run-length
   * guard: then false, the job is unchanged, the report stays in the
   * feedback and error() answers true. Evaluation errors pass through.
   */
  bool put(ConcreteState* initial) override;

  int32_t getRunsDone() const { return runsDone; }

 private:
  class DelayEnd;

  // Run `index` from a copy of `initial`: its extreme into `extremeOut`;
  // false with the report in `report` when the run was given up.
  bool simulateRun(int64_t index, const ConcreteState& initial, double& extremeOut, std::string& report);
  // One run from `state`, whose value is already in `current`; answers the
  // extreme. A run given up leaves errorFlag set.
  double run(ConcreteState& state);
  // Folds `v` into the extreme of the current run.
  void fold(double v) {
    if (isMax ? v > extreme : v < extreme) {
      extreme = v;
    }
  }
  // Folds the value of e at the end of the delay that took the state from
  // `start` to `state`, or where the delay reached the run's bound.
  void foldDelayEnd(ConcreteState& state);

  int32_t histoBars = 0;
  int32_t runs = 0;
  double current = 0;
  double histoWidth = 0;

  ConcreteValue* value = nullptr;
  DelayEnd* delayEnd = nullptr;
  DelayStart start;
  bool isMax = true;
  double extreme = 0;

  int32_t runsDone = 0;
};

/** A new ProbaEChecker; the stage table is not used. */
ProbaEChecker* createProbaEChecker(FilterConfiguration& configuration);
