#pragma once
// The checker of leads-to properties p --> q (LeadsToChecker), also the one
// of the observer properties of scenario queries, which the driver checks
// the same way.
//
// Two searches run in a chain. The driver's reachability checker (the
// "search" stage, given at construction) explores the state space from the
// initial state and hands on every reached state that satisfies the job's
// formula 0 (p), its zone narrowed to where p holds. Each such state starts
// one complete search of an inner liveness checker for a path on which the
// job's formula 1 holds for ever (the driver compiles it as not q, so such a
// path refutes the property):
//
//   initial -> search (reachability, query: formula 0)
//     -> gate (drops p-states once the check has its answer)
//     -> liveness checker (property: formula 1) -> output
//
// The liveness checker's passed list lives across its searches (only finish
// clears it): a p-state whose future an earlier search explored without a
// result is dropped at once. The first witness goes to the output as a pair
// of trace indices (earlier state, later state); the trace records continue
// those of the reachability search, so the trace to the witness is the path
// to the p-state followed by the liveness path.
//
// Ownership: the search stage is the caller's (not deleted here); the
// liveness checker is this checker's. States follow the Successor
// conventions: the initial successor's state goes to the search, each
// p-state to the liveness search, or back to its pool when the gate drops
// it.
//
// Several workers (verifier:THREADS above 1, a search stage of the
// reachability checker that may run on workers, and a liveness checker
// that can search on workers): during the search's one-thread start, the
// gate hands the p-states on as on one thread, as long as the liveness
// searches have pushed fewer than verifier::oneThreadStart() states (a
// witness found there answers the check); the p-state whose search passed
// that limit and those after it are collected. When the search ended
// within its one-thread start, a liveness search runs from each collected
// p-state in the order found, as on one thread. Once the search runs on
// its workers, the gate drops the p-states: the workers' stores keep every
// one, and when the search has ended, the cycle search of
// ParallelCycleSearch runs on every worker, this thread included, from the
// stored states where p holds (narrowed to p). The stores are emptied as
// soon as every root has entered its graph. A "no witness" from it answers
// the check. A candidate (a cycle or a detector's report, which may come
// from no run) makes the check run again on one thread from the start,
// whose depth-first searches judge it and give the witness with its trace;
// the states that second search explores are reported too. The inner
// liveness checker's own puts always search on one thread.
//
// Calling order: construct -> connect the result sink -> settings
// (verifier:JOB among them, which installs both formulas) -> prepare -> put
// the initial successor -> finish -> destroy. The result sink must raise
// verifier:STOP on this checker when it receives a pair: both searches end
// on it, and no further liveness search starts.

#include <utility>

#include "pipeline/CompoundFilter.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "storage/Successor.h"

class FilterConfiguration;
class LivenessChecker;
class ParallelCycleSearch;
class ReachabilityFilter;

class LeadsToChecker : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
 public:
  /**
   * `search` (not owned, may be null: prepare then refuses) is the
   * reachability stage; the liveness checker is made from `configuration`
   * (which must outlive this checker).
   */
  LeadsToChecker(pipeline::Filter<Successor, Successor>* search, FilterConfiguration& configuration);
  ~LeadsToChecker() override;

  /**
   * verifier:JOB (the running job, or null) first gives the search a null
   * verifier:SUP_FEEDBACK and the job's formula 0 as its verifier:EXPRESSION,
   * and the liveness checker the job's formula 1 as its own (a formula the
   * job lacks is the constant true). Then every pair, verifier:JOB included,
   * goes to the search and to the liveness checker; verifier:STOP also
   * closes the gate. A verifier:EXPRESSION given here reaches both stages
   * alike: the driver gives the formulas through the job only. The figures
   * of the check are the search's: verifier:STATISTICS reaches the search
   * only, and the liveness checker is always silent (it makes no progress
   * calls). verifier:THREADS goes to the search as it is and to the
   * liveness checker as 1.
   */
  void set(const char* key, void* value) override;

  /**
   * Wires search -> gate -> liveness checker -> output, then prepares the
   * search and the liveness checker. Bug without a search stage, without a
   * complete liveness checker or without an output.
   */
  void prepare() override;

  /**
   * Opens the gate and hands the successor to the search (which takes its
   * state over); answers what the search answers. Without a search stage
   * the state goes back to its pool and Bug is raised.
   */
  bool put(Successor* initial) override;

  /** Finishes the search, then the liveness checker (whose passed list is emptied). */
  void finish() override;

  /** The inner liveness checker (owned), null when the table gave none. */
  LivenessChecker* livenessChecker() const { return liveness; }

 private:
  /**
   * Hands p-states to the liveness checker until the check is stopped; then
   * gives them back to the pool. While `collecting` is set, each p-state of
   * the search's one-thread start is added there as a root (see the file
   * comment), and each one the workers find is given back (on whichever
   * thread the search hands it over, one at a time).
   */
  class Gate : public pipeline::AbstractFilter<Successor, Successor> {
   public:
    bool put(Successor* item) override;
    bool stopped = false;
    ParallelCycleSearch* collecting = nullptr;
    /** While collecting: the search, the liveness checker, and the states the liveness searches may still push. */
    ReachabilityFilter* reachability = nullptr;
    LivenessChecker* liveness = nullptr;
    int64_t pushesLeft = 0;
    /** Whether the roots are those the workers found (the one-thread start's were dropped). */
    bool collectedOnWorkers = false;
  };

  /** The check on several workers (see the file comment); the initial state is taken over. */
  bool putOnWorkers(Successor* initial, ReachabilityFilter& reachability, uint32_t workers);

  pipeline::Filter<Successor, Successor>* search;
  LivenessChecker* liveness = nullptr;
  Gate gate;
  /** The job's formula 0 (p), counted. */
  ExpressionRef trigger;
  /** Workers a check may use (verifier:THREADS); the liveness checker gets 1. */
  int32_t threads = 1;
};

/** A new leads-to checker over the reachability stage `search` and the table, owned by the caller. */
LeadsToChecker* createLeadsToChecker(pipeline::Filter<Successor, Successor>* search,
                                     FilterConfiguration& configuration);
