#pragma once
// The checker of E[] p and A<> q (LivenessChecker) and the stage that holds
// its search path (DFSStack, with its nodes DFSStackEntry and the steps of
// its cycle test, CycleStep).
//
// The checker searches the zone graph depth first for a path on which every
// state satisfies the property expression (verifier:EXPRESSION; for A<> q the
// driver gives not q) and which never ends: it closes a cycle, reaches a
// state in which time can pass for ever, or reaches a state whose run cannot
// go on inside the property (deadlock or time-lock). The first such path is
// reported as a pair of trace indices (earlier state, later state) and the
// result sink stops the search.
//
// One new successor goes through this chain (wired in prepare):
//
//   waiting (source, transition) -> clone of the source -> successor
//     -> [trace store] -> delay within the property -> [extrapolation]
//     -> fan-out: passed list (covered: dropped, the fan-out stops)
//                 -> DFS stack (pushed on the path, or reported as closing
//                    a cycle with a path state)
//                 -> deadlock detector -> unboundedness detector
//                 -> transitions of the state -> waiting stack
//
// Ownership: every state on the path belongs to its path entry; the waiting
// stack holds the same state pointers (and one reference on each record's
// priority guard); zones are shared copy-on-write, so only the source of the
// transition taken next is cloned. A successor that closes a cycle is not
// pushed; the DFS stack keeps it until the path is cleared, because the
// detectors and the transition stage behind it still read it.
//
// Calling order: construct (createLivenessChecker) -> connect the result sink
// -> settings (verifier:EXPRESSION among them) -> prepare -> put the initial
// successor (any number of times) -> finish -> destroy. The result sink must
// raise verifier:STOP on the checker when it receives a pair. The passed
// list keeps what earlier puts explored until finish, so one checker can run
// the inner searches of a leads-to check.
//
// Figures: every state pushed on the path is explored (its transitions are
// enumerated); unless verifier:SILENT is on, each one is reported to the job
// (verifier:JOB) as one progress call. With a statistics collector
// (verifier:STATISTICS) the checker registers entries 1 "Size" (the states
// in the passed list and on the path; after a search, as it ended) and 2
// "Load" (the states on the path) of group "Passed/Waiting set".
//
// Several workers: a checker whose settings allow it (verifier:THREADS
// above 1, every setting one the checker can give to a copy of itself, see
// set) searches depth first on the driver's thread as on one thread. When
// that search has pushed verifier::oneThreadStart() states without an
// answer, ParallelCycleSearch (ParallelCycleSearch.h) starts beside it on
// the other workers, from the same initial state, and the first to answer
// stops the other. The depth-first search's answer (a witness, or none) is
// given as on one thread, pair, trace and figures included; the workers'
// answer can only be that no witness exists, and its figures are then the
// states the workers explored. So a witness, and its trace, always comes
// from the depth-first search. Worker checkers (copies made from the same
// configuration) are made on the driver's thread at the first such search
// and kept; they run with worker indices from 1 (verifier::workerIndex), the
// driver's thread keeping 0.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "base/statistics.h"
#include "dbm/fed.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/While.h"
#include "pipeline/stage.h"
#include "runtime/ChainedHashTable.h"
#include "runtime/Expression.h"
#include "runtime/System.h"
#include "storage/PassedList.h"
#include "storage/Successor.h"
#include "verifier/ParallelCycleSearch.h"
#include "verifier/WorkerSettings.h"

class AbstractJob;
class ConvexDelayFilter;
class DeadlockDetector;
class Edge;
class FilterConfiguration;
class RestrictedDelayFilter;
class SymbolicState;
class UnboundednessDetector;

namespace storage {
class WaitingStack;
}

/** One state of the search path, a node of the path table keyed by the state's discrete part. */
struct DFSStackEntry : ChainedHashNode {
  /** Owned: given back to its System's pool when the entry is popped. */
  SymbolicState* state = nullptr;
  /** The interned transition that led into the state. */
  Edge* const* transition = nullptr;
  /** The transition's priority guard, one reference held; null for none. */
  ExpressionRef priorityGuard;
  /** The entry under this one on the path (in the free list: the next free entry). */
  DFSStackEntry* below = nullptr;
};

/** One step of the cycle test: the zone of a path state that can still go round the cycle. */
struct CycleStep {
  Edge* const* transition;
  ExpressionRef priorityGuard;
  /** Not owned (a path state, or the successor under test). */
  SymbolicState* state;
  dbm::fed_t zone;
};

/**
 * The search path of the liveness checker. put takes a new successor: when
 * a path state with the same discrete part closes a cycle with it, the pair
 * (path state's trace index, successor's trace index) goes to the output and
 * the successor is kept aside (not pushed); otherwise the successor becomes
 * the new top of the path. put always answers true.
 *
 * Entries are recycled through a free list, so pushing allocates only while
 * the path is longer than it has ever been.
 */
class DFSStack : public pipeline::AbstractFilter<Successor, std::pair<int, int>> {
 public:
  /** `passed` (not owned, may be null) receives the states popped off the path. */
  explicit DFSStack(storage::PassedList* passed);
  /** Clears the path, then frees the entries. */
  ~DFSStack() override;

  /**
   * verifier:SYSTEM: keeps a counted reference. verifier:JOB (not counted)
   * and verifier:SILENT: unless silent, each push is one progress call of
   * the job. Every other key is ignored.
   */
  void set(const char* key, void* value) override;

  /**
   * Pushes the successor's state (taking it over) or reports the cycle it
   * closes (keeping the state aside until clear or drain). A null item is
   * ignored. An evaluation failure of the cycle test gives the state back
   * before it passes. Always true.
   */
  bool put(Successor* successor) override;

  bool empty() const { return topEntry == nullptr; }
  /** The number of states on the path. */
  int32_t depth() const { return pathDepth; }
  /** The number of states popped into the passed list since construction. */
  int64_t recordedPassed() const { return popsRecorded; }
  /** The number of states pushed since construction. */
  int64_t pushed() const { return pushes; }
  /** While muted, pushes make no progress calls whatever verifier:SILENT says. */
  void mute(bool on) { muted = on; }
  /** The state of the top entry; the path must not be empty. */
  SymbolicState* top() const { return topEntry->state; }
  /**
   * Records the top state in the passed list, gives it back to its pool and
   * removes the entry. The path must not be empty.
   */
  void pop();
  /**
   * Pops every entry into the passed list (the search exhausted the path's
   * futures), then gives back the successors kept aside.
   */
  void drain();
  /** Gives every path state and every successor kept aside back, without recording any as passed. */
  void clear();
  /** Makes `states` progress calls of the job, unless silent (states explored elsewhere). */
  void reportProgress(int64_t states);

  /** Whether `state` is a successor kept aside after closing a cycle. */
  bool closedCycle(const SymbolicState* state) const;

  /**
   * Whether the path state of `entry` and the successor close a cycle: the
   * entry's zone lies in the successor's, or a non-empty part of the
   * successor's zone can go round the path from the entry back to the
   * successor for ever. The entry must be on the path and the successor's
   * state must have the entry's discrete part.
   */
  bool closesCycle(const DFSStackEntry& entry, const Successor& successor);

 private:
  /** The path table key: the locations' store indices, then the variable values. */
  uint32_t hashOf(const SymbolicState& state);
  void removeTop(bool recordPassed);
  void releaseKeptAside();

  ChainedHashTable table;
  DFSStackEntry* topEntry = nullptr;
  ObjectRef<System> system;
  storage::PassedList* passed;
  AbstractJob* job = nullptr;
  bool silent = true;
  bool muted = false;
  int32_t pathDepth = 0;
  int64_t popsRecorded = 0;
  int64_t pushes = 0;
  DFSStackEntry* freeEntries = nullptr;
  /** Successors that closed a cycle: owned, given back by clear and drain. */
  std::vector<SymbolicState*> keptAside;
  /** Per-call scratch kept for its capacity: the location indices, the cycle steps. */
  std::vector<uint32_t> locationScratch;
  std::vector<CycleStep> steps;
};

/**
 * The checker stage of E[] p and A<> q (see the file comment). Inner stages
 * from the table: "passed-list", "successor-filter-liveness",
 * "tracestore-filter" (optional), "extrapolation-filter" (optional) and
 * "transition-filter-liveness"; a name without a stage of the needed type
 * leaves its field null, and complete() answers false when one of the
 * required three is missing.
 */
class LivenessChecker : public pipeline::CompoundFilter<Successor, std::pair<int, int>>,
                        public AbstractStatisticsProvider {
 public:
  /** Asks the table for the inner stages and builds the checker's own. */
  explicit LivenessChecker(FilterConfiguration& configuration);
  ~LivenessChecker() override;

  /**
   * Every pair goes to the inner stages first; then verifier:STOP raises the
   * stop flag, verifier:EXPRESSION chooses the delay stage by the property's
   * convexity (a property set after prepare takes effect at the next put),
   * verifier:TRACESTORE (non-null) asks for the trace store stage in the
   * chain, verifier:THREADS sets the workers a search may use, and
   * verifier:STATISTICS registers the entries of the file comment with the
   * collector (null: none). The latest value of each setting is kept for
   * the worker checkers (and handed to those made), but the stop, the
   * statistics, the trace store and the colour state set, which workers do
   * not use; a key the checker cannot keep keeps it to the workers it has.
   */
  void set(const char* key, void* value) override;

  /**
   * Wires the chain of the file comment, then prepares the inner stages.
   * Bug when a required stage is missing (complete() is false).
   */
  void prepare() override;

  /**
   * Runs one whole search from the successor, whose state the checker takes
   * over (its trace record already made when a trace is wanted). The path and
   * the waiting stack are empty again when it returns; the passed list keeps
   * what was explored. Always true. Bug when no property has been set.
   * Failures of the inner stages pass through; finish or the destructor then
   * gives back what the path held.
   */
  bool put(Successor* initial) override;

  /** Empties the path, the waiting stack and the passed list; the inner stages are not finished. */
  void finish() override;

  /**
   * As put, always on one thread, but gives up after `limit` (above 0)
   * states pushed: false, with the path and the waiting stack emptied and
   * the passed list holding only states whose futures were explored.
   */
  bool putWithin(Successor* initial, int64_t limit);
  /** States pushed on the path since construction. */
  int64_t pushedStates() const { return path->pushed(); }
  /** Whether the workers answered the last search (no witness), with no one-thread search after them. */
  bool answeredOnWorkers() const { return workersAnswered; }

  /** How many workers a put may search on now (1: the one-thread search only). */
  uint32_t parallelWorkers() const;
  /**
   * Whether a search on workers can be had for this checker's settings,
   * whatever verifier:THREADS says: the property is set, the passed list
   * is the exact one, and workers exist or can be made.
   */
  bool parallelCapable() const;
  /**
   * Searches from the roots (states of `system`) on up to `workers` workers (this checker is
   * worker 0; see ParallelCycleSearch::run): true when no witness can
   * exist, false when the one-thread search must decide (also when no
   * worker could be made). Failures pass through. `explored` receives the
   * states the workers explored.
   */
  bool noWitnessInParallel(System& system, ParallelCycleSearch& roots, uint32_t workers, int64_t& explored);

  // ---- For the workers of ParallelCycleSearch (on the worker's thread).
  /** Wires successor -> delay -> [extrapolation] -> `found` (no trace store); the property must be set. */
  void beginExpansion(pipeline::Sink<Successor>* found);
  /** Wires the chain of the file comment again. */
  void endExpansion();
  /** A root (its state handed over) through delay and extrapolation to the sink of beginExpansion. */
  void enterRoot(Successor* root);
  /** Whether a detector reports the state (a deadlock, time-lock or unbounded delay inside the property). */
  bool endsWitness(SymbolicState* state);
  /** Every successor of the state (which stays the caller's) to the sink of beginExpansion. */
  void expand(SymbolicState* state);

  /** Whether the table gave the passed list, the successor stage and the transition stage. */
  bool complete() const { return passed != nullptr && successors != nullptr && transitions != nullptr; }

  /** Entry 1: the states stored (see the file comment); entry 2: the path's length. Bug for other ids. */
  int32_t getValue(int32_t id) override;

 private:
  /** Connects the inner stages into the chain of the file comment, through the current delay stage. */
  void wire();
  /**
   * The start of every put: Bug without a property; the chain rewired when
   * the property needs another delay stage. On either failure the
   * successor's state goes back to its pool before the error passes.
   */
  void readyFor(Successor* initial);
  /**
   * The depth-first search from the successor (its state taken over); with
   * a limit above 0 it gives up after that many pushes: false, with the
   * path and the waiting stack emptied (the passed list keeps its states).
   */
  bool depthFirst(Successor* initial, int64_t limit);
  /** How a walk of the depth-first search ended. */
  enum class Walk { ENDED, PAUSED, ABANDONED };
  /**
   * Takes waiting transitions until none is left or the search is stopped
   * (ENDED), the path has had `lastPush` pushes (PAUSED; 0: no such bound)
   * or `abandon` (null: none) is raised (ABANDONED). A paused walk goes on
   * where it stopped when called again.
   */
  Walk walkDepthFirst(int64_t lastPush, const std::atomic<bool>* abandon);
  /**
   * A put on several workers (see the file comment): the depth-first search
   * from the successor, and beside it, once the one-thread start is used
   * up, the cycle search of the workers from the same state.
   */
  void searchBesideWorkers(Successor* initial, uint32_t workerCount);
  /**
   * Starts the cycle search of the worker checkers (up to `workerCount` - 1)
   * from `roots` on a thread of its own: it stops when `walkEnded` is
   * raised, and raises `noWitness` when it finds none. The thread is not
   * started (the returned one is not joinable) when no worker or thread can
   * be had.
   */
  std::thread startGraph(System& system, const ParallelCycleSearch& roots, uint32_t workerCount,
                         std::atomic<bool>& walkEnded, std::atomic<bool>& noWitness,
                         ParallelCycleSearch::Outcome& outcome);
  /** Keeps a setting for the worker checkers (see set). */
  void keepForWorkers(const char* key, void* value);
  /** Makes worker checkers until there are `count` - 1; answers the workers a search may use (at least 1). */
  uint32_t makeWorkers(uint32_t count) noexcept;
  /** Collects the transitions of one expansion (worker side). */
  class TransitionCollector : public pipeline::Sink<Successor> {
   public:
    bool put(Successor* item) override;
    std::vector<Successor> items;
  };
  /** The result sink of a worker checker: a worker reports nothing through it. */
  class NoResults : public pipeline::Sink<std::pair<int, int>> {
   public:
    bool put(std::pair<int, int>*) override { return true; }
  };
  /** The states in the passed list and on the path now. */
  int32_t storedNow() const;

  bool stop = false;
  /** Whether a search runs (getValue then reads the stores), and what the last one left stored. */
  bool searching = false;
  int32_t storedAtEnd = 0;
  bool trace = false;
  storage::WaitingStack* waiting = nullptr;
  DFSStack* path = nullptr;
  storage::PassedList* passed = nullptr;
  pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
  pipeline::Filter<Successor, SymbolicState>* stateOfSuccessor = nullptr;
  pipeline::Filter<Successor, Successor>* successors = nullptr;
  pipeline::Filter<Successor, Successor>* traceStore = nullptr;
  pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
  DeadlockDetector* deadlock = nullptr;
  UnboundednessDetector* unbounded = nullptr;
  pipeline::While<Successor>* fanOut = nullptr;
  pipeline::Filter<Successor, Successor>* delay = nullptr;
  RestrictedDelayFilter* restrictedDelay = nullptr;
  ConvexDelayFilter* convexDelay = nullptr;
  /** The delay stage the chain runs through since the last wiring. */
  pipeline::Filter<Successor, Successor>* wiredDelay = nullptr;

  // Several workers (see the file comment).
  FilterConfiguration& configuration;
  int32_t threads = 1;
  bool isWorker = false;
  bool workersAnswered = false;
  bool newWorkersPossible = true;
  std::vector<verifier::KeptSetting> keptSettings;
  std::vector<std::unique_ptr<LivenessChecker>> workers;
  TransitionCollector collected;
  NoResults noResults;
};

/** A new liveness checker over the table, owned by the caller. */
LivenessChecker* createLivenessChecker(FilterConfiguration& configuration);
