#pragma once
// ProbaSimulator: the runs of a simulation query `simulate N [bound] {e1, e2,
// ...}`, recorded as one curve per run and observed expression (the value
// against time, a clock's value, or the step number), which the query reply
// draws as the trajectory plot.
//
// - SimulationRecord: the observed expressions and their curves, held by the
//   job (AbstractJob::simulationRecord).
// - recordPoint: keeps only the corner points of a piecewise-linear curve.
// - PostDelay: the recorder between the delay and the discrete step, which
//   records each state after its delay.
// - ProbaSimulator: the run loop, which records the initial state and each
//   state after a discrete step.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Expression.h"
#include "smc/CurvePool.h"
#include "smc/SampleStatistics.h"
#include "smc/StatisticalFrame.h"

class ConcreteState;
class FilterConfiguration;

/** One point of a recorded curve: x the time, clock value or step number, y the observed value. */
using CurvePoint = std::pair<double, double>;

/**
 * The observed expressions of a simulation query, in query order, and for
 * each the curve of every run made (Trajectory, as plotSimulations reads
 * it). `observed` and `curves` always have the same length.
 */
struct SimulationRecord {
  struct Observed {
    ExpressionRef expression;  // compiled value expression
    bool clock = false;        // the expression answers a clock's index: the clock's value is recorded
  };

  std::vector<Observed> observed;
  // The memory of the curves' points, one pool per thread that records runs
  // (restartPools); declared before `curves`, which must go first.
  std::vector<std::unique_ptr<CurvePool>> pools;
  std::vector<Trajectory> curves;

  // The trajectory plot as the simulator writes it while it takes the runs
  // (beginPlotText, addRunLines), coloured for a plot of `linedRuns` runs:
  // a header of `headerBytes`, then one region per expression holding the
  // lines of its runs (appendTrajectoryHead, appendTrajectoryPoints). A
  // region but the last keeps room up to the next one's start, zeros,
  // sized on the runs taken so far and widened when it runs out; the last
  // region ends the text. Taking the plot closes the gaps in place, so
  // that a reply of tens of megabytes is neither copied nor written on
  // fresh pages after the last run. Whoever changes the curves otherwise
  // releases the text.
  struct Region {
    std::size_t start = 0;
    std::size_t used = 0;
  };
  std::string plot;
  std::vector<Region> regions;
  std::size_t headerBytes = 0;
  std::size_t linedRuns = 0;

  /** Appends an expression with no run yet; `name` is its text. */
  void add(std::string name, bool clock, ExpressionRef expression) {
    observed.push_back(Observed{std::move(expression), clock});
    curves.push_back(Trajectory{std::move(name), {}});
  }

  /** Forgets every expression and every curve. */
  void clear() {
    observed.clear();
    curves.clear();
    releaseLines();
    pools.clear();
  }

  /**
   * Empties every curve's runs and gives the record `count` fresh pools
   * for the runs to come, the memory of the curves before them freed.
   * Precondition: no points taken from the old pools outlive the call but
   * those of the curves.
   */
  void restartPools(std::size_t count) {
    for (Trajectory& curve : curves) {
      curve.runs.clear();
    }
    pools.clear();
    for (std::size_t i = 0; i < count; ++i) {
      pools.push_back(std::make_unique<CurvePool>());
    }
  }

  /**
   * Starts the plot text of `runs` runs per curve: the header of such a
   * plot for runs bounded as `bound`, with an empty label for a clock bound
   * (taking the plot puts the right one), and an empty region per curve.
   */
  void beginPlotText(std::size_t runs, RunBound bound);

  /**
   * Appends the lines of the curves' last run, `texts[k]` the points of
   * curve k as appendTrajectoryPoints writes them. Precondition:
   * beginPlotText was called, one text per curve, and every curve has the
   * run.
   */
  void addRunLines(const std::vector<std::string>& texts);

  /** Whether the plot text is whole: one region per curve, and every curve has `linedRuns` runs. */
  bool linesReady() const;

  /**
   * The trajectory plot of the curves (simulationPlotText), copied from the
   * plot text when it is whole, else written from the points.
   */
  std::string plotText(RunBound bound, const std::string& boundText) const;

  /**
   * The same text as plotText, made out of the plot text itself when it is
   * whole (the gaps between the regions closed, the header put right),
   * which is then gone; the curves stay.
   */
  std::string takePlotText(RunBound bound, const std::string& boundText);

  /** Frees the plot text once the plot is made: it takes as much memory as the plot. */
  void releaseLines() {
    std::string().swap(plot);
    regions.clear();
    headerBytes = 0;
    linedRuns = 0;
  }

 private:
  // The line head of the run being added (appendTrajectoryHead).
  std::string head;
};

/**
 * The point last offered to one curve within a run: written into the curve
 * only once the next point bends the curve, or when the run ends.
 */
struct PendingPoint {
  bool flushed = true;  // true: nothing is pending
  double x = 0;
  double y = 0;
};

/**
 * Offers the point (x, y) to the curve `points`, whose pending point is
 * `slot`, and answers the new value of the slot's flushed flag (the caller
 * then stores (x, y) as the slot's point):
 * - with fewer than two points, (x, y) is appended (after the pending
 *   point, if any);
 * - otherwise, with P1, P2 the last two points, (x, y) is aligned with them
 *   when the cross product of P2 - P1 and (x, y) - P1 is within 1e-9 of 0,
 *   or when both P2 - P1 and (x, y) - P1 span at most `gap` in x. Aligned
 *   and no farther from P1 than P2 in the same direction: nothing is stored
 *   (false, the point is pending). Aligned and farther: P2 moves to (x, y).
 *   Aligned but turning back, with the last three points and (x, y) within
 *   `gap` of each other in x: P1 := P2, P2 := (x, y). Otherwise the pending
 *   point (if any) and (x, y) are appended.
 * Raises CannotEvaluateExpression "Overflow on observed variable" (the span
 * of the whole text) when y is infinite or not a number; the curve is then
 * unchanged.
 */
bool recordPoint(std::vector<CurvePoint>& points, const PendingPoint& slot, double x, double y, double gap);

/**
 * The recorder of the states after each delay (a filter from
 * ConcreteSuccessor to ConcreteSuccessor): offers, for every observed
 * expression, (x, value) to that expression's curve in `curves`, where x is the
 * bound clock's value for runs bounded by time or a clock, else the step
 * count; then passes the record on and answers what the next stage answers.
 * A delay that passes the bound of a run bounded by time or a clock is
 * recorded as the state at the moment the bound clock reached the bound,
 * at x = bound, and one that started on the bound is not recorded: a curve
 * ends at its bound.
 *
 * Settings: only verifier:JOB (the job's simulation record, the bound kind
 * and bound and, for a clock bound, the bound expression); nothing is
 * passed on. The owner sets `steps` and `start`, and `slots`, `gap` and
 * `curves` before each run; `slots` and `curves` have one entry per
 * observed expression; for a run bounded by time or a clock, `start` holds the clock
 * values before each step. A job without a simulation record records
 * nothing.
 */
class PostDelay : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteSuccessor>, public BoundClock {
 public:
  SimulationRecord* record = nullptr;  // the job's, read only; not owned
  std::vector<CurvePoint>* curves = nullptr;  // the owner's curves of the current run
  const int32_t* steps = nullptr;  // the owner's step counter
  bool bounded = false;
  int32_t bound = 0;               // the time or clock bound, when `bounded`
  DelayStart* start = nullptr;     // the owner's
  PendingPoint* slots = nullptr;  // the owner's, one per observed expression
  double gap = 0;

  void set(const char* key, void* value) override;
  /** Raises what recordPoint and the evaluation of the expressions raise. */
  bool put(ConcreteSuccessor* successor) override;
};

/**
 * The simulation query (property kind 13).
 *
 * Settings (read, then broadcast to every inner stage): verifier:SYSTEM,
 * verifier:SILENT (true: no progress calls), verifier:JOB (the run bound
 * and the simulation record; the job must outlive the put),
 * verifier:FEEDBACK, verifier:SMCRESOLUTION (the curves' resolution, 256 by
 * default); verifier:STATISTICS is accepted and ignored. The driver also
 * gives verifier:EXPRESSION and verifier:SMCSTOPCONDITION (a false constant)
 * and verifier:DELTATIME, which reach the delay step.
 *
 * Lifecycle: set, prepare (adds the time clock to the system, gives the
 * delay step the time bound), one put, finish (removes the time clock).
 */
class ProbaSimulator : public StatisticalFrame, public PlannedRuns {
 public:
  ProbaSimulator();

  void set(const char* key, void* value) override;
  void prepare() override;

  /**
   * Makes the job's simulation run count of runs from `initial` (a state of
   * the prepared system, which stays the caller's) and records the curves
   * into the job's simulation record: every curve's runs are emptied first,
   * and each run adds one curve per observed expression when it starts
   * (none at all for a count below 1). A run records its initial state, each
   * state after a delay and each state after a discrete step, until the
   * bound clock passes the bound (the delay that passes it is recorded up
   * to the bound, the discrete step after it is not), the step bound is
   * reached (the last state is recorded), or no transition is left; the
   * pending points are then written, except one that repeats the last
   * point of its curve.
   *
   * The runs are spread over the workers (see StatisticalFrame.h); run i
   * is curve i of every expression, as on one thread. The worker that
   * makes a run also writes its points as plot text, which the calling
   * thread adds to the record's plot text as it takes the run
   * (addRunLines), so that the reply's plot is ready when the last run is
   * taken. Each thread keeps its runs' curves in a pool of the record.
   *
   * Answers true (also into the connected sink of bool) when every run was
   * made. A model-sanity report of a step, or a run given up by the
   * run-length guard, ends the query with false: the curves recorded so far
   * stay (the interrupted run's pending points written), the report is in
   * the feedback and error() answers true. No feedback text otherwise.
   * "Overflow on observed variable" and evaluation errors pass through.
   */
  bool put(ConcreteState* initial) override;

 private:
  // The curves of one run, one per observed expression, each exactly as
  // long as its points and taken from the making thread's pool, and their
  // plot texts (appendTrajectoryPoints; none when the run was cut by an
  // exception).
  struct RunCurves {
    std::vector<TrajectoryPoints> curves;
    std::vector<std::string> texts;
    bool withTexts = false;

    // The curves go to the record; the texts' buffers stay for the next
    // run made into this outcome, which then allocates none of them.
    void reuse() {
      curves.clear();
      withTexts = false;
    }
  };

  // Run `index` from a copy of `initial`, its curves into `outcome` (those
  // of an interrupted run up to where it ended); false with the report in
  // `report` when a report or the run-length guard ended it.
  bool simulateRun(int64_t index, const ConcreteState& initial, RunCurves& outcome, std::string& report);
  // Copies the current run's curves out of `scratch` into `outcome`, each
  // exactly as long as its points and in `pool`, with their plot texts when
  // `withTexts`.
  void takeCurves(RunCurves& outcome, bool withTexts);
  // One run from `state`, which it changes; false when a report or the
  // run-length guard ended it.
  bool run(ConcreteState& state);
  // Offers the state to every curve of the current run, at abscissa x.
  void recordState(ConcreteState& state, double x);
  // Writes the pending points of the current run.
  void flushPending();

  PostDelay* recorder = nullptr;
  SMCDummySink* sink = nullptr;

  int32_t resolution = 256;

  SimulationRecord* record = nullptr;  // the job's; only the calling thread writes it
  std::vector<PendingPoint> slots;     // one per observed expression, for the current run
  std::vector<CurvePoint>* curves = nullptr;  // the current run's, one per observed expression
  // The curves a run records into, kept from run to run so that they grow
  // only to the longest run's length, not point by point in every run.
  std::vector<std::vector<CurvePoint>> scratch;
  // Where the kept curves of this simulator's runs go: a pool of the
  // record, set by the calling thread before the runs.
  CurvePool* pool = nullptr;
  DelayStart start;                    // the clock values before the current step
};

/** A new ProbaSimulator; the stage table is not used. */
ProbaSimulator* createProbaSimulator(FilterConfiguration& configuration);
