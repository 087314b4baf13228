#pragma once
// ProbaEChecker: the expected maximum (or minimum) of a value over bounded
// runs, E[bound; N](max: e) and (min: e): N simulated runs, the extreme of e
// over the states of each run that lie within the bound, and their mean.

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
 * Lifecycle: set, prepare (adds the time clock to the system and resets its
 * location statistics), one put, finish (removes the time clock).
 */
class ProbaEChecker : public StatisticalFrame {
 public:
  ProbaEChecker();

  void set(const char* key, void* value) override;
  void prepare() override;

  /**
   * Simulates N runs from `initial` (a state of the prepared system, which
   * stays the caller's). In each run the extreme is taken over e on the
   * initial state and on every state after which the run went on: the
   * state that ends a run, by passing the bound or by a step without
   * transition, does not count. When all N runs are done the job's value
   * becomes the mean of the extremes and its value statistics are built
   * from them (real-valued when e is neither int nor bool), named "max: e"
   * or "min: e"; the feedback becomes "(N runs) ". With N below 1 or a
   * stop request no run is made, the job is unchanged and the feedback
   * reads "(0 runs) ".
   *
   * Answers true, also into the connected sink of bool, except when a step
   * made a model-sanity report or a run was given up by the run-length
   * guard: then false, the job is unchanged, the report stays in the
   * feedback and error() answers true. Evaluation errors pass through.
   */
  bool put(ConcreteState* initial) override;

  int32_t getRunsDone() const { return runsDone; }

 private:
  // One run from `state`, whose value is already in `current`; answers the
  // extreme. A run given up leaves errorFlag set.
  double run(ConcreteState& state, bool isMax);

  int32_t histoBars = 0;
  int32_t runs = 0;
  double current = 0;
  double histoWidth = 0;

  ConcreteValue* value = nullptr;

  int32_t runsDone = 0;
};

/** A new ProbaEChecker; the stage table is not used. */
ProbaEChecker* createProbaEChecker(FilterConfiguration& configuration);
