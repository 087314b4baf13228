#pragma once
// What the statistical checkers share: the clock that measures a run's bound,
// the tests that end a run at its bound, the guard against runs that take
// steps without letting time pass, and the three sinks that end a simulation
// chain (the query predicate, an observed value, nothing).
//
// A checker simulates independent runs from the initial concrete state. Its
// chain is progress -> delay -> discrete step -> end sink; each step of a run
// puts the state into the chain's first stage, which changes it in place.

#include <cstdint>
#include <string>

#include "pipeline/stage.h"
#include "runtime/Expression.h"

class AbstractJob;
class ConcreteState;

/**
 * The clock that measures a run's time or clock bound. `boundClock` is an
 * expression answering the clock's index on a state; null stands for the
 * state's last clock, the time clock that the checkers add while they run.
 */
class BoundClock {
 public:
  ExpressionRef boundClock;

  /**
   * The bound clock's value in `state`. Raises SystemException when the
   * expression names no clock of the state; evaluation errors pass through.
   */
  double boundValue(ConcreteState& state) const;
};

/**
 * How the runs of a query end, read from the job's first bound: after
 * `bound` discrete steps (kind 0), or once the bound clock exceeds `bound`
 * (kinds 1, 2).
 */
struct RunBoundCheck {
  bool bounded = false;  // by time or a clock value, not by steps
  int32_t bound = 0;

  /** Reads the job's first bound kind and bound. */
  static RunBoundCheck of(const AbstractJob& job);

  /** A step-bounded run ends before the step when `steps` reached the bound. */
  bool stepsExhausted(int32_t steps) const { return steps >= bound; }
  /** A time-bounded run ends before the step when the bound clock is past the bound. */
  bool timeExceeded(double clock) const { return clock > static_cast<double>(bound); }
  /**
   * A time-bounded run whose predicate held at its end counts only when it
   * held within the bound, up to one unit of rounding (2^-52).
   */
  bool reachedWithin(double clock) const;
};

/**
 * The guard against Zeno runs of time-bounded queries: every million steps
 * the bound clock must have advanced by more than one unit since the last
 * check, or the run is taken as taking infinitely many steps in finite time.
 * Reset at the start of every run.
 */
class RunLengthGuard {
 public:
  static constexpr int32_t kStepsPerCheck = 1000000;

  void reset() {
    stepsSinceCheck = 0;
    timeMark = 0;
  }

  /**
   * Counts one step about to be taken; `clock` is asked for the bound
   * clock's value only on the checking step. False when the run must be
   * given up as Zeno.
   */
  template <class ReadClock>
  bool allowStep(ReadClock&& clock) {
    if (++stepsSinceCheck <= kStepsPerCheck) {
      return true;
    }
    const double c = clock();
    if (c > timeMark + 1) {
      timeMark = c;
      stepsSinceCheck = 0;
      return true;
    }
    return false;
  }

 private:
  int32_t stepsSinceCheck = 0;
  double timeMark = 0;
};

/**
 * Replaces `*feedback` (nothing when null) by the report of a run given up
 * by the run-length guard: "Run exceeds 1000000steps: probably Zeno
 * behavior.\n".
 */
void reportRunBound(std::string* feedback);

/**
 * "(" + runs + " runs) ": the feedback of a checker that ended without
 * error.
 */
std::string runsDoneText(int64_t runs);

/**
 * End sink testing the query predicate (verifier:EXPRESSION) on each state:
 * when it holds, *ended and *satisfied become true and the answer is true;
 * otherwise nothing changes and the answer is false. The owner points
 * `ended` and `satisfied` at its flags before the first put.
 */
class ConcreteQuery : public pipeline::Sink<ConcreteState> {
 public:
  bool* ended = nullptr;
  bool* satisfied = nullptr;

  /** Only verifier:EXPRESSION (counted); not passed on. */
  void set(const char* key, void* value) override;
  bool put(ConcreteState* state) override;

 private:
  ExpressionRef expression;
};

/**
 * End sink evaluating the observed value (verifier:EXPRESSION) on each
 * state into *out: the value of the clock it names when `isClock`, else the
 * value itself. Always answers false. The owner sets `out` before the first
 * put and `isClock` before it.
 */
class ConcreteValue : public pipeline::Sink<ConcreteState> {
 public:
  double* out = nullptr;
  bool isClock = false;

  /** Only verifier:EXPRESSION (counted); not passed on. */
  void set(const char* key, void* value) override;
  /** Raises SystemException when a clock value names no clock of the state. */
  bool put(ConcreteState* state) override;

 private:
  ExpressionRef expression;
};

/** End sink accepting and ignoring every state (answers true). */
class SMCDummySink : public pipeline::Sink<ConcreteState> {
 public:
  bool put(ConcreteState*) override { return true; }
};
