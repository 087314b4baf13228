#pragma once
// The delay step of a concrete run, the first stage of every simulation
// chain, and the state decorator that turns clock constraints into windows
// of delays.
//
// Stochastic semantics: every process that can act proposes a delay, drawn
// uniformly between the earliest moment one of its edges becomes enabled and
// the latest moment its invariant allows, or, when the invariant sets no upper
// bound, the earliest moment plus an exponential draw with the location's exit
// rate. The smallest proposal wins, ties broken uniformly. Committed and
// urgent locations, invariants sitting on their bound and enabled urgent
// broadcast outputs forbid delay: one of the processes that must act is
// chosen uniformly. The clocks advance at the rates of the current locations.
// A delay is cut short when the query or the stop condition becomes true
// during it, is at most `dt` while some rate is real-valued, and is made
// finite towards the run's time bound when nothing else would ever happen.
//
// A step allocates nothing: the rate and candidate arrays live on the stack,
// the decorator is a stack object, and a process's proposal is cached and
// counted down while the process has not moved.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/Object.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "runtime/StateDecorators.h"
#include "smc/ConcreteTrans.h"

class ConcreteState;
class RandomSource;

/**
 * A decorator over a concrete state for one evaluation: constraint arrays
 * given to constrain() (compiled clock guards, invariants, clock-constraint
 * predicates) shape a window of delays instead of being tested; single
 * constraints tested with satisfies() answer true and record nothing. Every
 * other operation is the inner state's.
 *
 * Each constraint x_i - x_j <= c (or < c) is read as an upper bound on the
 * value v = v_i - v_j moving at rate r = r_i - r_j (the reference clock has
 * value 0 and rate 0), so a lower bound -x_j <= c and a difference between
 * two clocks follow the same rules. After an evaluation:
 * - the answer is false when some constraint does not hold now (one that
 *   holds only after waiting also answers false, with its wait in `lower`);
 * - `lower` is the wait before every constraint that needs waiting holds;
 * - `upper` is the longest wait before one stops holding (+infinity: none);
 * - `boundary` marks a constraint sitting on its bound (within 1e-14) with
 *   its value moving towards the side where it fails.
 * Callers treat an edge as enabled now when the answer is true or `lower`
 * is 0. `rates` has one entry per clock of the inner state and outlives the
 * decorator.
 *
 * A disjunction of clock constraints (a query predicate or a stop
 * condition) holds on a union of stretches of delays, of which the window
 * keeps the first: each disjunct is evaluated on the window as it was
 * before the disjunction, the disjuncts that can still hold are kept, and
 * the window becomes the one that starts first, joined with the other when
 * the two overlap (then `boundary` only when both are on it). When no
 * disjunct can hold, the window is the left one's; the answer is true when
 * either disjunct holds now.
 */
class CSDecorator : public StateDecorator {
 public:
  bool boundary = false;
  double lower = 0.0;
  double upper = std::numeric_limits<double>::infinity();

  CSDecorator(ConcreteState* inner, const double* rates);

  /** Back to an empty window: lower 0, upper +infinity, boundary false. */
  void reset() {
    boundary = false;
    lower = 0.0;
    upper = std::numeric_limits<double>::infinity();
    never = false;
  }

  /** Narrows the window by the constraints, in order (see above). */
  bool constrain(const dbm::Constraint* constraints, uint32_t n) override;
  /** True; records nothing. */
  bool satisfies(int i, int j, dbm::RawBound bound) override;
  /** The first stretch on which left or right holds (see above). */
  int32_t evaluateDisjunction(Expression& left, Expression& right) override;

 private:
  const double* clockValues;
  const double* rates;
  // Some constraint fails now and no delay makes it hold.
  bool never = false;
};

/**
 * The delay step (a filter from ConcreteState to ConcreteSuccessor).
 *
 * Settings: verifier:SYSTEM (also sizes the delay cache), verifier:FEEDBACK,
 * verifier:EXPRESSION (the query predicate), verifier:SMCCOVER,
 * verifier:SMCSTOPCONDITION, verifier:SMCDELAYVARIABLE, verifier:DELTATIME;
 * other keys are ignored. The owner sets `error`, `boundClock`, `timeBound`,
 * `querySink`, `stopFlag` and `useQueryBound` directly before the first
 * put, and hands delayCacheFlags() to the discrete step. prepare() and
 * finish() do nothing.
 */
class ConcreteDelay : public pipeline::AbstractFilter<ConcreteState, ConcreteSuccessor>, public SimuError {
 public:
  // The clock whose value measures the run's time bound (an expression
  // answering its index); null: the state's last clock.
  ExpressionRef boundClock;
  // The run's time bound; 0 or less: none.
  int32_t timeBound = 0;
  // Receives the state when a delay is cut by the query or the stop
  // condition (not owned). Without it nothing cuts a delay.
  pipeline::Sink<ConcreteState>* querySink = nullptr;
  // Written on every delayed step that the query did not cut, while a stop
  // condition is set: whether the stop condition cut the delay (owner's;
  // may stay null).
  bool* stopFlag = nullptr;
  // The query predicate cuts delays.
  bool useQueryBound = false;

  /** Takes the next process-wide seed for its own random source; dt 0.01. */
  ConcreteDelay();
  ~ConcreteDelay() override;

  /**
   * Draws from `source` (the caller's, which must outlive the stage's
   * puts) instead of the stage's own source; null goes back to the own one.
   */
  void drawFrom(RandomSource* source) { random = source != nullptr ? source : ownRandom.get(); }

  void set(const char* key, void* value) override;

  /** Forgets every cached proposal (before each run). */
  void resetDelayCache();
  /**
   * Allocates the delay cache anew, forgotten, on the calling thread (so
   * that the thread that writes it at every step owns the memory); the
   * flags array is then another one, to be handed to the discrete step.
   */
  void reallocateCache();
  /**
   * One flag per process of the system: its cached proposal may be used.
   * The array is replaced when verifier:SYSTEM is given again.
   */
  uint8_t* delayCacheFlags() { return delayCacheValid.data(); }
  /** The cached proposals, counted down by every delay applied since. */
  const double* delayCacheValues() const { return delayCache.data(); }

  /**
   * One step on the state, in place. When time cannot pass (a committed,
   * urgent or boundary process, an enabled urgent broadcast output) one of
   * the processes that must act is chosen uniformly and the record
   * {state, process, mustAct true} goes on undelayed. Otherwise the
   * smallest proposal d (possibly cut by the query, the stop condition,
   * `dt` or the time bound) is applied: clock k advances by rates[k] * d
   * (a value within 1e-12 of an integer is snapped to it), the cached
   * proposals count down, with coverage the locations' time spent grows,
   * and the delay variable receives d. A cut state goes to `querySink`;
   * otherwise one of the processes with the smallest proposal is chosen
   * uniformly (-1 when none proposed) and the record goes on. When nothing
   * can ever happen the record goes on with infiniteDelay and the clocks
   * untouched. The answer is the receiving stage's.
   *
   * Reports (answer false): time-lock, when nobody can act and time cannot
   * pass, or an invariant bound is reached with no edge ever enabled; an
   * invariant false on the state, or false after the delay.
   * Raises SystemException "Location P.L has unbounded delay but no positive
   * rate." when a location without upper invariant bound has an edge that
   * can become enabled and no positive exit rate. Evaluation errors pass
   * through.
   */
  bool put(ConcreteState* state) override;

 private:
  // Adds d to the clocks at their rates and counts the cached proposals down.
  void applyDelay(ConcreteState& state, const double* rates, double d);
  // The delay process p proposes from its current location, given the upper
  // bound of its invariant (`window` is reused as scratch); false after a
  // time-lock report.
  bool propose(ConcreteState& state, CSDecorator& window, int p, double invUpper, bool anyReal, double& d);

  ExpressionRef expression;
  ExpressionRef stopCondition;
  bool coverage = false;
  bool hasStopCondition = false;
  std::vector<uint8_t> delayCacheValid;
  std::vector<double> delayCache;
  double* delayVariable = nullptr;
  std::unique_ptr<RandomSource> ownRandom;
  RandomSource* random = nullptr;  // ownRandom, or the source given to drawFrom
  double dt = 0.01;
};
