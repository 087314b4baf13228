#pragma once
// A test and benchmark harness that drives the reachability checker the way
// the verification driver will: from a compiled model it builds a stage
// table with the default stages, a "passed-waiting-list" factory for the
// chosen representation and search order (the sweep-line lists when the
// model has progress measures and the sweep line is on), a "sorting-filter"
// for random depth-first order and a "progress-filter"; it gives the checker
// every setting of a run (a fresh coloured state set per run, the trace
// store when asked), connects a stop sink, prepares, puts the initial
// successor and finishes.
//
// E<> p is "reached"; A[] p is checked as E<> not p.
//
// The list factory reads the options of the harness that last built a
// checker (factories receive only the table and the name, as the driver's
// read its process-wide options): one harness runs at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Object.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/SymbolicState.h"
#include "storage/CSS.h"
#include "storage/Successor.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/RobustReachabilityChecker.h"
#include "verifier/TraceStore.h"

namespace reachtest {

/**
 * Gives a checker stage what every search needs: the system, the
 * extrapolation bounds of its query, the reduction setting, the coloured
 * state set and the predicate. The objects must outlive the search.
 */
void giveSearchSettings(pipeline::Connectable& stage, System& system, ExtrapolationInfo& bounds, int32_t& reduction,
                        storage::CSS& css, Expression& predicate);

/** The client's options that shape a reachability search. */
struct SearchOptions {
  /** 0 breadth first, 1 depth first, 2 random depth first. */
  int32_t order = 0;
  /** State-space reduction level 0..3 (verifier:SPACEOPT). */
  int32_t reduction = 1;
  /** 0 DBM, 1 compact, 2 under-approximation (bit-state hashing), 3 over-approximation (convex hull). */
  int32_t representation = 0;
  /**
   * Extrapolate with lower and upper bounds per location, as the driver does
   * for plain reachability; else with the maximal constants (the table's
   * default).
   */
  bool lowerUpper = false;
  /** Sweep-line lists for models with progress measures (the driver's default). */
  bool sweepLine = true;
  /** A MemoryTraceStore, and the initial state's root record in it. */
  bool trace = false;
  /** verifier:CHECKTRACE: confirm a reached state by replaying its trace. */
  bool checkTrace = false;
  /** verifier:SILENT: no progress stage. */
  bool silent = false;
  /** Keep the checker (and its explored states) for the next run, as the driver's reuse does. */
  bool reuse = false;
  /** verifier:PASSEDSIZE, the bit table exponent of representation 2. */
  int32_t hashExponent = 20;
  /**
   * Worker threads: while the harness lives, checkers and deadlock
   * predicates are made for this many, and the checker is given it as
   * verifier:THREADS.
   */
  int32_t threads = 1;
};

/** The harness's job: the property kind and formulas of the run; counts progress calls. */
class HarnessJob : public AbstractJob {
 public:
  int32_t kind = 0;
  std::vector<ExpressionRef> formulas;
  int64_t progressCalls = 0;

  void progress() override { ++progressCalls; }
  int32_t propertyKind() const override { return kind; }
  int32_t formulaCount() const override { return static_cast<int32_t>(formulas.size()); }
  Expression* getFormula(int32_t index) const override {
    return index >= 0 && index < formulaCount() ? formulas[index].get() : nullptr;
  }
};

/**
 * The driver's stop sink: holds the state of the last successor it is given
 * (giving the one it held back to the pool) and raises verifier:STOP and
 * verifier:REACHEDSTATE on its target. A null item gives the held state back
 * and answers false (a reset).
 */
class StopSink : public pipeline::Sink<Successor> {
 public:
  explicit StopSink(pipeline::Connectable* target) : target(target) {}
  ~StopSink() override { reset(); }

  bool put(Successor* item) override;
  /** Gives the held state back. */
  void reset();

  SymbolicState* held = nullptr;
  int32_t accepted = 0;  // successors accepted since construction

 private:
  pipeline::Connectable* target;
};

/**
 * A robust reachability check set up as the driver sets it up: a checker
 * over `table`, connected to a stop sink, with a fresh state set of the
 * system, the search settings of `predicate` (reduction 0) and the trace
 * store (null: none), prepared. The system, table, bounds, predicate and
 * store must outlive it.
 */
struct RobustSearch {
  RobustSearch(FilterConfiguration& table, System& system, ExtrapolationInfo& bounds, Expression& predicate,
               TraceStore* store);

  std::unique_ptr<RobustReachabilityChecker> checker;
  StopSink sink;
  ObjectRef<storage::CSS> css;
  int32_t reduction = 0;
};

/** One query: formula 0 and, for value queries, the kind, the value formulas and the driver's records. */
struct Query {
  ExpressionRef predicate;
  int32_t kind = 0;
  std::vector<ExpressionRef> values;
  SupInfRecord* records = nullptr;
};

/** What a run found. */
struct Outcome {
  bool reached = false;     // the sink holds a state that satisfies the query
  int32_t traceIndex = -1;  // the held state's trace index
  int64_t explored = 0;     // states that passed the progress stage
  // Nodes of the run's coloured state set when the search ended: the
  // passed and waiting states of the exact and convex-hull lists, fewer for
  // the sweep-line lists (which delete passed layers), 0 under bit-state
  // hashing (which stores nothing there).
  int64_t stored = 0;
  int32_t workers = 1;  // the workers the search ran on
  std::vector<int64_t> exploredByWorker;  // states each worker expanded; empty on one thread
};

class ReachabilityHarness {
 public:
  /** The model must outlive the harness. */
  explicit ReachabilityHarness(const modeltest::CompiledModel& model, SearchOptions options = {});
  ~ReachabilityHarness();
  ReachabilityHarness(const ReachabilityHarness&) = delete;
  ReachabilityHarness& operator=(const ReachabilityHarness&) = delete;

  /** Runs one search for the query (see SearchOptions::reuse for the checker's lifetime). */
  Outcome run(const Query& query);
  Outcome run(ExpressionRef predicate) {
    Query query;
    query.predicate = std::move(predicate);
    return run(query);
  }
  /**
   * "E<> p" or "A[] p": whether the property holds. std::invalid_argument
   * for other texts. `deadlock` in p is the deadlock predicate.
   */
  bool holds(const std::string& query);
  /** A state formula of a query, compiled as the driver does: `deadlock` is the deadlock predicate over this table. */
  ExpressionRef formula(const std::string& text);

  /** The stage table, to register or replace stages before the first run. */
  FilterConfiguration& configuration() { return table; }
  /** The trace store (null without SearchOptions::trace). */
  TraceStore* traceStore() const { return store.get(); }
  /** The state the sink holds after the last run (owned by the sink), or null. */
  SymbolicState* reachedState() const { return sink ? sink->held : nullptr; }
  /** The checker of the current run (null between runs without reuse). */
  ReachabilityFilter* checker() const { return checker_.get(); }
  const HarnessJob& job() const { return job_; }

 private:
  void build(const Query& query);
  void giveQuery(const Query& query);
  void close();

  const modeltest::CompiledModel& model;
  SearchOptions options;
  FilterConfiguration table;
  ObjectRef<TraceStore> store;
  HarnessJob job_;
  ExtrapolationInfo queryBounds;
  std::unique_ptr<ReachabilityFilter> checker_;
  std::unique_ptr<StopSink> sink;
  ObjectRef<storage::CSS> css;  // the state set of the current run
  ExpressionRef deadlock;       // made on first use
  int32_t threadLimit;          // the limit before the harness set its own
};

}  // namespace reachtest
