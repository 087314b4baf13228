#pragma once
// What the statistical checkers share: the clock that measures a run's bound,
// the tests that end a run at its bound, the guard against runs that take
// steps without letting time pass, the three sinks that end a simulation
// chain (the query predicate, an observed value, nothing), and the frame
// every checker is built on (StatisticalFrame: its settings, its chain, and
// the bound and guard tests before each step of a run).
//
// A checker simulates independent runs from the initial concrete state. Its
// chain is progress -> delay -> discrete step -> end sink; each step of a run
// puts the state into the chain's first stage, which changes it in place.
//
// Runs on several threads (OrderedRuns.h): given verifier:THREADS above 1
// and a worker factory, a checker makes one worker checker per thread, each
// configured by the factory as the checker itself was, and simulates every
// run on a worker while the calling thread takes the outcomes in run order.
// Run i draws from the stream of (the checker's seed, i) whichever thread
// makes it, so the outcome is that of one thread.
//
// Threads and ownership: a checker and its chain belong to one thread at a
// time: the main checker to the calling thread, a worker to its worker
// thread while the runs are made. The system, the job, the compiled
// expressions and the initial state are shared and only read during the
// runs; only the calling thread writes the job, the feedback and the
// system (the time clock, added before the workers are made and removed
// after they have ended). Each worker reports into a feedback text of its
// own, which the calling thread copies when it reaches the failed run.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/statistics.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "smc/ConcreteDelay.h"
#include "smc/ConcreteTrans.h"
#include "smc/OrderedRuns.h"
#include "smc/RandomSource.h"

class AbstractJob;
class ConcreteState;
class System;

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
 * Where a delay ends against a time or clock bound: within it, across it
 * (it started before the bound and ended past it), or beyond it (it started
 * on the bound or past it).
 */
enum class DelaySpan { Within, Crossed, Beyond };

/**
 * The clock values at the start of the current step's delay, kept by a run
 * loop before it puts the state into the chain, so that a stage after the
 * delay step can look at the state at the moment the bound clock reached
 * the run's bound. During one delay every clock moves linearly, at its rate
 * in the locations the delay started from, so that state lies on the
 * segment between the clock values before and after the delay, whatever
 * the rates are.
 */
class DelayStart {
 public:
  /**
   * Keeps the clock values of `state`, whose bound clock reads `boundValue`.
   * Allocates only when the state has more clocks than any kept before.
   */
  void keep(const ConcreteState& state, double boundValue);

  /**
   * `state` is the kept state after its delay, the bound clock reading
   * `boundAfter`. Crossed: the clocks are moved back to the moment the
   * bound clock read `bound` (each value within 1e-12 of an integer
   * snapped to it) until restore(); Within and Beyond leave the state
   * alone.
   */
  DelaySpan moveToBound(ConcreteState& state, double boundAfter, double bound);

  /** Gives back the clock values that moveToBound replaced. Precondition: it answered Crossed. */
  void restore(ConcreteState& state) const;

 private:
  std::vector<double> before;
  std::vector<double> after;
  double boundBefore = 0;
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
 * The runs an estimate plans by the Chernoff-Hoeffding bound:
 * ceil(ln(2 / alpha) / (2 epsilon^2)). Raises RuntimeException "Overflow in
 * the number of runs: %g" (the unrounded count) when that count is not a
 * number or lies outside the int range.
 */
int32_t chernoffRunCount(double alpha, double epsilon);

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

/**
 * The run counts of a checker that plans its runs and reports the runs
 * still to make as a statistic (kRunsLeft). The checker sets both counts;
 * a statistics collector may read them while the runs are made.
 */
class PlannedRuns : public AbstractStatisticsProvider {
 public:
  /** Statistics identifier of the runs still to make. */
  static constexpr int32_t kRunsLeft = 3;

  /** kRunsLeft: the runs planned minus the runs made; 0 for other ids. */
  int32_t getValue(int32_t id) override { return id == kRunsLeft ? runsPlanned - runsDone : 0; }

  int32_t getRunsDone() const { return runsDone; }
  int32_t getRunsPlanned() const { return runsPlanned; }

 protected:
  int32_t runsPlanned = 0;
  int32_t runsDone = 0;
};

/**
 * The frame of a statistical checker: a compound filter from the initial
 * concrete state to the verdict (a bool, also put into the connected sink),
 * whose chain is [progress ->] delay -> [afterDelay ->] discrete step ->
 * end stage. It owns the progress, delay and discrete-step stages (created
 * in that order: delay before discrete step, so that their random sources
 * take the same seeds in every checker), the flags the steps raise, the
 * run bound and the run-length guard.
 *
 * The derived checker creates its end stage, and a stage between the delay
 * and the discrete step if it has one, in its constructor, adds them to
 * `members` and points `endStage` (and `afterDelay`) at them; it sets the
 * delay step's `querySink` and `useQueryBound` (endWithQuery does all of
 * this for a query predicate). Its set() calls takeFrameSetting, reads its
 * own keys, then broadcasts the key with CompoundFilter::set; its
 * prepare(), if any, ends with StatisticalFrame::prepare().
 *
 * Lifecycle: set, prepare (adds the time clock to the system and resets its
 * location statistics), one put, finish (removes the time clock).
 */
class StatisticalFrame : public pipeline::CompoundFilter<ConcreteState, bool>, public BoundClock {
 public:
  /**
   * Raises Bug "The <what> was prepared without a system" when no system
   * was given, or "The <what> has no end stage" (nothing changes then).
   * Wires the chain, chooses the first
   * stage (the delay step when silent, else the progress stage), adds the
   * time clock to the system, resets its location statistics, hands the
   * delay step's cache flags to the discrete step and prepares the inner
   * stages.
   */
  void prepare() override;
  /** Removes the time clock from the system (when one was given), then finishes the inner stages. */
  void finish() override;

  /** A step reported a model-sanity problem or a run was given up. */
  bool error() const { return errorFlag; }

  ~StatisticalFrame() override;

  /**
   * Makes a checker of the same class, given every setting this one was
   * given (the system, the job, the parameters, ...), not yet prepared.
   */
  using WorkerFactory = std::function<std::unique_ptr<StatisticalFrame>()>;

  /**
   * With verifier:THREADS above 1, the runs are made on that many workers
   * made by `factory` (see the file comment); without a factory, on the
   * calling thread. Called on the calling thread, before the put.
   */
  void setWorkerFactory(WorkerFactory factory) { workerFactory = std::move(factory); }

  /**
   * The seed of the runs' streams: the process-wide seed taken when the
   * checker was made (takeRandomSeed, before its stages take theirs).
   */
  uint32_t seed() const { return runSeed; }

 protected:
  /**
   * `what` (static text) names the checker in prepare's Bug. With
   * `adoptsRunBound`, a job given through set() sets the run bound from
   * its first bound and, for a clock bound (kind 2 or more), the bound
   * clock of the frame and of the delay step to the job's last formula.
   */
  StatisticalFrame(const char* what, bool adoptsRunBound);

  /**
   * Reads the keys of the frame, without passing them on: verifier:SYSTEM,
   * verifier:SILENT (true: no progress calls), verifier:JOB,
   * verifier:STOP, verifier:FEEDBACK, verifier:THREADS (the most workers
   * the runs may use; 1 by default) and verifier:SMCCOVER (the coverage
   * counts live in the shared system: one thread). Answers true when `key`
   * gave a job (not null), after the run bound was taken from it.
   */
  bool takeFrameSetting(const char* key, void* value);

  /**
   * Creates the query stage and makes it the end stage, which also receives
   * the states whose delay the predicate cut; it raises *ended and
   * *satisfied when the predicate holds. For the constructor of a checker
   * of a query predicate.
   */
  ConcreteQuery* endWithQuery(bool* ended, bool* satisfied);

  /** Raises prepare's Bug when no system was given. */
  void requireSystem() const;

  /**
   * Readies the frame for a new run: clears the step count, the flags the
   * steps raise (no transition, stop condition), the delay step's cached
   * proposals and the run-length guard. The state is the caller's to reset.
   */
  void resetRun() {
    noTransition = false;
    stopFlag = false;
    steps = 0;
    delay->resetDelayCache();
    guard.reset();
  }

  /**
   * Counts the step about to be taken against the run-length guard. When
   * the guard gives the run up, its report replaces the feedback, errorFlag
   * is raised and the answer is false.
   */
  bool guardStep(ConcreteState& state) {
    if (guard.allowStep([&] { return boundValue(state); })) {
      return true;
    }
    reportRunBound(feedback);
    errorFlag = true;
    return false;
  }

  /**
   * Whether the run goes on with another step from `state`: not once the
   * bound clock is past a time bound or the steps reached a step bound,
   * nor when guardStep (asked for time-bounded runs only) gives the run up.
   */
  bool withinRunBound(ConcreteState& state) {
    if (!runBound.bounded) {
      return !runBound.stepsExhausted(steps);
    }
    return !runBound.timeExceeded(boundValue(state)) && guardStep(state);
  }

  /** Where the run stands on its bound: the bound clock's value, or the steps taken. */
  double boundMeasure(ConcreteState& state) const {
    return runBound.bounded ? boundValue(state) : static_cast<double>(steps);
  }

  /** "(N runs) " into the feedback (when given), unless errorFlag is raised. */
  void reportRunsDone(int64_t runs);

  /**
   * Readies the frame for run `index` of the query: its stream becomes
   * that of (seed(), index), then resetRun().
   */
  void beginRun(int64_t index) {
    runRandom.reseedStream(runSeed, static_cast<uint64_t>(index));
    resetRun();
  }

  /** The frame's working state, made a copy of `initial` (allocates on the first call only). */
  ConcreteState& freshState(const ConcreteState& initial);

  /** The report of the run that just failed: the feedback text (empty without one). */
  std::string runReport() const { return feedback != nullptr ? *feedback : std::string(); }

  /**
   * The workers for a query of `planned` runs (below 0: open-ended): the
   * thread setting, at most one per planned run; 1 without a factory, with
   * coverage, or when `oneThread`.
   */
  int32_t workerCountFor(int64_t planned, bool oneThread = false) const;

  /**
   * The plan of the query's runs on `workers` workers; its progress calls
   * give the job the runs done and planned and, on several workers, count
   * one progress call (the workers make none).
   */
  smc::RunsPlan planFor(int64_t planned, int32_t workers);

  /**
   * Ends the query with a failed run's report: errorFlag is raised and the
   * feedback (when given) becomes `report`.
   */
  void takeFailure(const std::string& report);

  /**
   * The workers of one query: `count` checkers of class Checker made by
   * the factory and turned into workers of `owner`; none for a count of 1
   * (the owner makes the runs). Each is prepared by the first onThread call
   * for it, on its worker's thread, so that the buffers its steps write
   * lie in that thread's memory and not beside another worker's. Finished
   * when the set dies. Making them leaves the process-wide seed as it was.
   */
  template <class Checker>
  class WorkerSet {
   public:
    WorkerSet(StatisticalFrame& owner, int32_t count) : owner(owner) {
      if (count <= 1) {
        return;
      }
      const uint32_t kept = currentRandomSeed();
      try {
        for (int32_t w = 0; w < count; ++w) {
          std::unique_ptr<StatisticalFrame> made = owner.workerFactory();
          auto* checker = dynamic_cast<Checker*>(made.get());
          if (checker == nullptr) {
            owner.throwWrongWorker();
          }
          std::unique_ptr<Checker> owned(static_cast<Checker*>(made.release()));
          workers.push_back(std::move(owned));
          static_cast<StatisticalFrame&>(*checker).becomeWorkerOf(owner);
        }
        prepared.assign(workers.size(), 0);
      } catch (...) {
        setRandomSeed(kept);
        release();
        throw;
      }
      setRandomSeed(kept);
    }
    ~WorkerSet() { release(); }
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    /** The workers the runs are spread over: 1 when the owner makes them. */
    int32_t count() const { return workers.empty() ? 1 : static_cast<int32_t>(workers.size()); }

    /** The checker of worker w: the owner itself when there are no workers. */
    Checker& at(int32_t w) {
      return workers.empty() ? static_cast<Checker&>(owner) : *workers[static_cast<std::size_t>(w)];
    }

    /** The checker of worker w, prepared; called on worker w's thread only. */
    Checker& onThread(int32_t w) {
      Checker& checker = at(w);
      if (!workers.empty() && prepared[static_cast<std::size_t>(w)] == 0) {
        static_cast<StatisticalFrame&>(checker).prepareWorker();
        prepared[static_cast<std::size_t>(w)] = 1;
      }
      return checker;
    }

   private:
    void release() {
      for (std::unique_ptr<Checker>& worker : workers) {
        worker->finish();
      }
      workers.clear();
    }

    StatisticalFrame& owner;
    std::vector<std::unique_ptr<Checker>> workers;
    // One flag per worker, each written by its worker's thread alone.
    std::vector<uint8_t> prepared;
  };

  /** Puts `verdict` into the connected sink (if any) and answers it. */
  bool deliver(bool verdict);

  System* system = nullptr;
  AbstractJob* job = nullptr;
  std::string* feedback = nullptr;
  bool silent = true;
  bool stopRequested = false;
  bool coverage = false;
  int32_t threads = 1;
  // Without a job: bounded by time 0.
  RunBoundCheck runBound{true, 0};

  // Raised by a step's model-sanity report or by a run given up.
  bool errorFlag = false;
  // Raised by the discrete step when no transition is left.
  bool noTransition = false;
  // Written by the delay step when a stop condition cut the delay.
  bool stopFlag = false;
  // The discrete steps of the current run.
  int32_t steps = 0;

  pipeline::Sink<ConcreteState>* firstStage = nullptr;
  JobProgressFilter<ConcreteState>* progress = nullptr;
  ConcreteDelay* delay = nullptr;
  ConcreteTrans* trans = nullptr;
  // What follows the delay step; the discrete step unless the derived class
  // puts a stage between (that stage then leads to the discrete step).
  pipeline::Sink<ConcreteSuccessor>* afterDelay = nullptr;
  // What follows the discrete step; set by the derived class.
  pipeline::Sink<ConcreteState>* endStage = nullptr;
  RunLengthGuard guard;

 private:
  // Turns this checker, configured like `owner`, into one of its workers:
  // the owner's seed, silent, reporting into workerFeedback, and leaving
  // the system's time clock to the owner.
  void becomeWorkerOf(const StatisticalFrame& owner);
  // Prepares a worker on its own thread, its delay cache allocated there.
  void prepareWorker();
  [[noreturn]] void throwWrongWorker() const;

  // Taken before the stages are made, so that it is the seed a caller set.
  uint32_t runSeed;
  // The stream of the current run; the delay and discrete steps draw from it.
  RandomSource runRandom{0};
  WorkerFactory workerFactory;
  bool worker = false;
  std::string workerFeedback;
  std::unique_ptr<ConcreteState> working;
  const char* what;
  bool adoptsRunBound;
};
