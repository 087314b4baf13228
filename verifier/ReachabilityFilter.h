#pragma once
// The symbolic reachability checker: the stage "reachability-filter"
// (ReachabilityFilter), the query stages of supremum and infimum value
// queries (ReachabilitySup, ReachabilityInf) and the records through which
// they report the values (SupInfRecord).
//
// The checker assembles its expansion chain from the stage table by name and
// runs the whole search in its one put:
//
//   waiting state -> [sorting observer] -> [progress] -> transition -> copy
//     -> successor -> [distance] -> [sorting] -> [trace store] -> delay
//     -> [canonize] -> [symmetry] -> [extrapolation] -> passed/waiting list
//     -> query stage -> the driver's sink (output)
//
// Stored states of an earlier run (reuse) go through the expansion stage to
// the same query stage before the search starts. The search ends when the
// list has no waiting state left or when the driver's sink raises
// verifier:STOP on the checker.
//
// Calling order (the driver's): construct (createReachabilityFilter) ->
// connect the stop sink -> settings -> prepare -> put the initial successor
// {initial state, empty transition, no guard}, whose state the checker then
// owns -> finish -> destroy. A checker may be put again with a new initial
// successor: the passed/waiting list keeps what it has explored, and the
// reuse phase offers those states to the (new) query first. A list that a
// failed trace check made exact in places (resumeAfterTraceCheck) has lost
// states and is emptied instead: the next search starts afresh.
//
// States come from the system's pool and go back to it; stored states stay
// in the list's compact form until they are taken for expansion.
//
// Parallel search: a checker made while verifier::searchThreadLimit() is N
// > 1, whose list is an exact one without a sweep line (the only kind the
// workers search with), may search on up to N workers. It makes its worker
// checkers (from the same configuration) only when a put first runs on
// them, as many as that put uses (on the driver's thread, before any worker
// thread starts), and keeps them, prepared, until it dies: a checker whose
// queries stay on one thread holds no worker pipeline. Until then it keeps
// the latest value of every setting it gets (a copy of each datum and of
// the clock bounds, a counted reference of each counted object, the value
// itself of the other objects, functions and flags, which must then still
// be valid at that put, as the driver's job, record array and scalar-set
// layout are), gives them to each worker it makes in the
// order they last came, and hands every later setting to its workers as
// well; not kept or handed on are the settings of one search (stop,
// reached state, best cost), the statistics collector and the colour
// state set: each worker gets an empty set of its own, made from the
// driver's when a put first runs on that worker. A setting of another key
// (outside the exploration's vocabulary) keeps the checker to the workers
// it has. A put may run on verifier:THREADS workers (at most N) when the
// search allows it: a job of kind A[], E<>, sup or inf, or a sink that
// takes the found states in any order (setSinkTakesAnyOrder; otherwise the
// liveness and leads-to checkers take every stored state, in the
// one-thread order), an
// exact passed/waiting list (CSSPassedWaitingList, no sweep line), no trace
// check, no cost bound (verifier:MINCOST, the search for an optimal trace),
// no target order and no reuse of stored states.
// Such a put first searches on the driver's thread alone, for at most
// verifier::oneThreadStart() explored states: a search that ends (or
// stops) within them is answered there, as on one thread, and no worker
// starts. Otherwise the checker empties its list and the search starts
// again from (a copy of) the initial state on the workers; the states it
// explored on one thread are not reported to the job, and the supremum
// and infimum records keep the values it found (values of reachable
// states, which the workers meet again).
// The driver's thread then starts one thread per worker (this checker is
// worker 0), reports the progress of all of them, and waits;
// verifier/ParallelReachability.h says how the workers share states,
// stop and end. A query (or sup/inf formula) that uses the deadlock
// predicate judges each state as it is explored, on the thread that
// expands it, instead of as its owner stores it. The driver's sink sees
// the found states one at a time, under a lock, and at most one stops the
// search. Supremum and infimum records are kept per worker and merged into
// the driver's array at the end. Otherwise, and always with one thread,
// put runs the one-thread search described above.
//
// Across processes: while verifier::searchExchange() is set with more than
// one process, a put of a job of kind A[], E<>, sup or inf is one search
// made by every process of the exchange together (each process runs the
// same put on its own checker over the same model). When the settings,
// alike on every process, let it search level by level over an exact list
// (those of a parallel put above, breadth first, a trace store in memory
// or none; stored states of an earlier put are dropped first), each first
// runs the same one-thread start, which answers alike everywhere; a longer
// search then runs as a parallel search on T workers per process whose
// owners are the workers of every process (verifier/DistributedLevels.h).
// At its end every process learns the found state (the driver's sink of
// each process gets it, with its trace rebuilt into the driver's trace
// store, see verifier/ProcessTraceStore.h), the failure, the explored and
// stored counts summed over the processes, and the merged supremum and
// infimum records. Otherwise process
// 0 searches alone as without an exchange and the others return at once;
// such a put makes no call to the exchange. verifier::lastSearchPlace()
// says which of the two a put did.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/Object.h"
#include "base/statistics.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/ObservableFilter.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "runtime/System.h"
#include "storage/CSS.h"
#include "storage/PassedWaitingList.h"
#include "storage/Successor.h"
#include "verifier/DistributedLevels.h"
#include "verifier/ParallelReachability.h"
#include "verifier/ProcessTraceStore.h"
#include "verifier/SearchExchange.h"
#include "verifier/TraceStore.h"
#include "verifier/WorkerSettings.h"

class FilterConfiguration;
class SortingFilter;

/**
 * One value expression of a supremum or infimum query, in the driver's
 * array (formula i + 1 of the job is record i). For a supremum `low` is the
 * best value so far and `high` the largest the expression can take; for an
 * infimum `high` is the best value so far and `low` the smallest. `seen`
 * becomes true when a state has set the best value. Values are what the
 * expressions return: plain integers, or encoded bounds for clocks (value
 * times two, plus one when attained).
 */
struct SupInfRecord {
  int32_t low;
  int32_t high;
  bool seen;
};

/**
 * Query stage of a supremum query. For each successor: the job's formula 0
 * (the condition) is evaluated on the state (clock constraints narrow its
 * zone); a state that fails it is released (false). With no value formula
 * (formulaCount() at most 1), or without a record array, a satisfying
 * successor passes on. Otherwise every record is raised to the value of its
 * formula on the state, and the successor passes on (to the stop sink) only
 * when every record has reached its limit (low == high), so no better value
 * can come; else the state is released (false). A formula whose evaluation
 * raises releases the state before the exception passes. A null item is
 * ignored (true).
 *
 * Settings: verifier:SUP_FEEDBACK (the driver's record array, not owned;
 * null for none) and verifier:JOB (not owned); other keys are ignored. Both
 * must outlive the run.
 */
class ReachabilitySup : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  void set(const char* key, void* value) override;
  bool put(Successor* item) override;

  /**
   * Merges the records of one worker of a parallel search into the
   * driver's: the larger low bound (the supremum so far) and `seen` if
   * either saw a value.
   */
  static void merge(SupInfRecord* into, const SupInfRecord* from, int32_t count);

 protected:
  /**
   * The walk both stages share: `update(formula, value, record)` takes the
   * value into the record when it is at least as good and answers whether
   * the record is closed (no better value can come).
   */
  template <class Update>
  bool check(Successor* item, Update update);

  SupInfRecord* feedback = nullptr;
  AbstractJob* job = nullptr;
};

/**
 * Query stage of an infimum query: as ReachabilitySup with the other bound.
 * A record is lowered to a value at most its `high`, and closed when `high`
 * equals `low`. For a formula that is the infimum of a clock (ClockInfExpr,
 * whose values are encoded bounds), an attained bound beats a strict one of
 * the same value: after states giving x > c and x >= c, in either order,
 * the record holds x >= c. Integer formulas compare plainly.
 */
class ReachabilityInf : public ReachabilitySup {
 public:
  bool put(Successor* item) override;

  /** As ReachabilitySup::merge with the better high bound by the infimum's order; formulas come from the job. */
  static void merge(const AbstractJob& job, SupInfRecord* into, const SupInfRecord* from, int32_t count);
};

/**
 * The checker stage. Construction fetches the inner stages by name from the
 * configuration (which must outlive the checker); a name without a factory,
 * or a stage of another type than the checker expects, leaves that stage
 * out. The checker always adds its own supremum and infimum stages and the
 * observer stage that tells the sorting stage (if any) when a state's
 * expansion starts and ends. All stages are members: they get every
 * setting, prepare and finish (newest first) and die with the checker.
 */
class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor>, public AbstractStatisticsProvider {
 public:
  explicit ReachabilityFilter(FilterConfiguration& configuration);
  ~ReachabilityFilter() override;

  /**
   * Own keys: STOP (stop the search), EXPRESSION (the query predicate,
   * counted), REACHEDSTATE (the state last reached; dumped, see below),
   * MINCOST (dumped only), SILENT (no progress stage), SYSTEM (counted),
   * CHECKTRACE (confirm each stop by the trace check, see
   * resumeAfterTraceCheck), TRACESTORE (counted; the trace-store stage joins the chain
   * only with a store), TARGET_ORDER (the distance stage joins the chain),
   * JOB (property kind 39 selects the supremum stage, 40 the infimum
   * stage). Every key is then forwarded to all members.
   *
   * ZORVEL_DUMP_STATE (environment, read at each use, any value): the
   * reached state ("Reached:", its locations and variables, its zone) and
   * the cost ("cost=" value) are written to standard error.
   */
  void set(const char* key, void* value) override;

  /**
   * Wires the chain (see the header comment), then prepares every member.
   * Raises Bug when the output is not connected, or when the configuration
   * gave no transition stage, no delay stage or no passed/waiting list.
   * Without a progress stage the run is silent; without a query stage the
   * list feeds the output directly.
   */
  void prepare() override;
  /** Finishes every member and worker. */
  void finish() override;

  /**
   * Runs the whole search from the initial successor and answers true. The
   * checker owns the successor's state: it goes into the search, or back to
   * the pool when a stored state of an earlier run stopped the search
   * first. Exceptions of inner stages pass through; the state in hand goes
   * back to the pool on the way out.
   */
  bool put(Successor* initial) override;

  /**
   * Whether the last put withdrew a stop whose trace check failed (the
   * reached state came from the over-approximation and its trace could not
   * be replayed exactly). The refined search that follows is no full
   * search: the stored hulls still cover the exact successors of the
   * replay's frontier. So when it ends without another stop, the withdrawn
   * state may still be reachable, and the search has no definite answer.
   */
  bool withdrewUnconfirmedStop() const { return withdrewStop; }

  /**
   * Whether the driver's sink takes the found states in any order, from
   * any worker's thread (one at a time, under the sink lock): then a put
   * may run on workers whatever the job's kind (the leads-to checker sets
   * it while it only collects the states). Off by default.
   */
  void setSinkTakesAnyOrder(bool on) { sinkTakesAnyOrder = on; }
  /**
   * Whether a search on workers records its states in the trace store (on
   * by default). Off, the workers' states have no trace record (the
   * one-thread start keeps its records): for a sink that needs no trace of
   * what the workers find.
   */
  void setWorkersKeepTrace(bool on) { workersKeepTrace = on; }
  /**
   * Whether a search on workers hands the states it finds to the driver's
   * sink (on by default). Off, the workers judge none and hand none on:
   * for a sink that takes them from the stores once the search has ended
   * (storedLists). The one-thread start hands them on either way.
   */
  void setWorkersHandOn(bool on) { workersHandOn = on; }
  /** Whether the next put may run on several workers (before its one-thread start). */
  bool mayRunOnWorkers() const { return parallelWorkers() > 1; }
  /**
   * Whether the search runs on its workers now (false during its one-thread
   * start); set before the workers start, so any of them may ask.
   */
  bool searchingOnWorkers() const { return running != nullptr; }

  /** Number of workers the last put ran on (1 for the one-thread search). */
  int32_t lastWorkerCount() const { return lastWorkers; }
  /** The states each worker expanded in the last put, by worker; empty after a one-thread put. */
  const std::vector<int64_t>& lastExploredByWorker() const { return exploredByWorker; }
  /** Worker checkers made so far (each a whole pipeline): none until a put first runs on several workers. */
  int32_t workerPipelines() const { return static_cast<int32_t>(workers.size()); }
  /** States stored (passed and waiting) in this checker's list and every worker's. */
  int64_t storedStates() const;
  /**
   * Every list that holds states of the last put: this checker's list, its
   * extra stores' and every worker's. Together they hold each stored state
   * once. Valid until the next put or releaseStoredStates; a caller that
   * reads them from several threads must keep the checker idle meanwhile.
   */
  std::vector<storage::PassedWaitingList*> storedLists() const;
  /**
   * Empties every list now, to give its memory back; the stored states'
   * figure (statistics entry 1) stays what it was until the next put.
   */
  void releaseStoredStates();

  /**
   * With workers, the checker registers the list's statistics itself
   * (entries 1 "Size" and 2 "Load" of group "Passed/Waiting set", summed
   * over every worker's list; while workers run, as they last published
   * them) in place of its list's. Bug "Unknown statistics ID" for others.
   */
  int32_t getValue(int32_t id) override;

 private:
  using Reference = storage::SymbolicStateReference;

  struct WorkerRole {};
  /** A worker checker of a parallel search: silent, no workers of its own, its verdicts go to its shared sink. */
  ReachabilityFilter(FilterConfiguration& configuration, WorkerRole);
  /** The stages every checker makes (the constructors' common part). */
  void makeStages(FilterConfiguration& configuration);

  /** How many workers this put may run on (1: the one-thread search). */
  uint32_t parallelWorkers() const;
  /** Whether the job is one whose search wants one found state (A[], E<>, sup, inf). */
  bool searchesForOneState() const;
  /** Whether the settings let a put run as a parallel search, on whatever number of workers. */
  bool settingsLetSearchSplit() const;
  /** Whether this put may run as a parallel search: the settings let it, and the list holds no state. */
  bool searchMaySplit() const;
  /** The search of put without an exchange (or on process 0 alone): on one thread, or on workers. */
  bool searchHere(Successor* initial);

  // Across processes (ReachabilityAcrossProcesses.cpp).
  /** Whether a search of this checker may go across the processes of the exchange set now. */
  bool mayGoAcrossProcesses() const;
  /** The exchange this put searches over, or null (no exchange, or a job of another kind). */
  verifier::SearchExchange* exchangeForPut() const;
  /** put over an exchange of several processes (see the header comment). */
  bool putAcrossProcesses(Successor* initial, verifier::SearchExchange& exchange);
  /** Process 0 searches alone, as without an exchange; another process gives the state back and returns. */
  bool putOnProcessZero(Successor* initial, verifier::SearchExchange& exchange);
  /**
   * Collective: the failure of the lowest process that passes one (its own
   * on that process, alike on the others; see endAcross), or null when none
   * does; `added` becomes the sum of every process's.
   */
  static std::exception_ptr failureOfAny(verifier::SearchExchange& exchange, std::exception_ptr failure,
                                         int64_t& added);
  /** Collective: whether every process is `ready` (its workers could start). */
  static bool everyProcessReady(verifier::ProcessLevels& levels, bool ready);
  /**
   * After the workers of a search across processes have ended: owes the last
   * close of a level if one is owed, then gives every process the search's
   * failure (the answer: this process's own, another's alike, or null),
   * else the found state (to the driver's sink of those that found none),
   * the summed counts (`reported`: the explored states reported to the job
   * so far) and the records merged over the processes. With `traces` (the
   * workers' records), the found state's trace is rebuilt into the driver's
   * trace store on every process, and the found state there names it.
   */
  std::exception_ptr endAcross(ParallelSearch& search, verifier::ProcessLevels& levels, std::exception_ptr failure,
                               int32_t recordCount, int64_t reported, verifier::ProcessTraceStore* traces);
  /**
   * Collective: the trace to the record `index` of `traces`, walked back
   * across processes, stored into the driver's trace store from a new
   * root; answers the index of its last record.
   */
  int32_t rebuildTrace(verifier::ProcessTraceStore& traces, verifier::SearchExchange& exchange, int32_t index);
  /** Merges records of one worker or process into the driver's array, by the query's order. */
  void mergeRecords(const SupInfRecord* from, int32_t count);
  /** Keeps a setting for the workers made later (see the header comment). */
  void keepForNewWorkers(const char* key, void* value);
  /**
   * Makes, gives the kept settings to and prepares workers until there are
   * `count` - 1 (on the driver's thread, while no worker runs); answers the
   * workers the search may run on, this checker included (1 when none
   * could be made: no memory, a setting that was not kept, or a list of
   * another kind or order than this checker's).
   */
  uint32_t makeWorkers(uint32_t count) noexcept;
  /**
   * Gives worker `w` (0 is this checker, which keeps the driver's set) an
   * empty colour state set of its own, made from the driver's set, where it
   * does not have one yet. Called on that worker's thread, so that the
   * workers build their sets (tables that must be zeroed) at the same time.
   * The set keeps its zones in `zonesOfSets` when that is given, else in a
   * table of its own; a set on another table (or none) is replaced. False when it
   * cannot be made, for want of memory mostly (the search then runs on one
   * thread).
   */
  bool giveWorkerOwnSet(uint32_t w, const std::shared_ptr<storage::SharedZoneTable>& zonesOfSets) noexcept;
  /**
   * The parallel search from the initial successor, whose state it then
   * owns. False, with nothing done and the state still the caller's, when
   * the worker threads could not be made: the caller searches on one thread.
   * With `across`, this process's part of a search across processes (level
   * by level, one store per worker, the initial state on process 0 alone):
   * false on every process when any could not make its threads.
   */
  bool runParallel(Successor* initial, uint32_t workerCount, verifier::ProcessLevels* across = nullptr);
  /** The work of one worker (this checker) until the search ends; failures go to the search. */
  void work(ParallelSearch& search, uint32_t self, Successor* initial);
  /**
   * Takes the next waiting state of this worker's stores in a parallel
   * search into `state`, which then counts as explored (kept in passed
   * unless the list says otherwise): level by level, only while states of
   * the current level are left.
   */
  bool takeWaiting(ParallelSearch& search, uint32_t self, SymbolicState& state);
  /**
   * Makes `count` stores of this worker beyond its own list, each with an
   * empty set copied from `model` that stores its zones into `sharedZones`,
   * where it does not have them yet; false when they cannot be made (the
   * search then runs on one thread).
   */
  bool makeExtraStores(uint32_t count, const storage::CSS& model,
                       const std::shared_ptr<storage::SharedZoneTable>& sharedZones) noexcept;
  /** The k-th store's list of this worker (0 is its own list). */
  storage::PassedWaitingList* storeList(uint32_t k) const {
    return k == 0 ? passedWaiting : extraStores[k - 1].list.get();
  }
  /** Where a store's list sends what it stores on this worker's thread. */
  pipeline::Sink<Successor>* listOutput();
  /** Waiting states in this checker's own lists (its list and its extra stores'), not its workers'. */
  int32_t waitingInLists() const;
  /** The list of a store whose lock this worker holds, connected to this worker's listOutput. */
  storage::PassedWaitingList& heldList(ParallelSearch& search, uint32_t store);
  /**
   * Stores one delivery of another worker's store, when one waits (see
   * ParallelSearch::helpableStore); true when it did.
   */
  bool helpStore(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail);
  /**
   * Registers this worker's stores with the search and points them at its
   * verdict chain (on its thread, before the gate).
   */
  void joinStores(ParallelSearch& search, uint32_t self);
  /** Begins the next level: stores what is left of the level's mail and counts the states of the next level. */
  void beginNextLevel(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail);
  /** The waiting states this worker may still take (in the current level, by levels). */
  int32_t currentWaiting(const ParallelSearch& search);
  /** Publishes this worker's sizes to the search. */
  void publishSizes(ParallelSearch& search, uint32_t self);
  /** Loads a state the list handed out, which then counts as explored (kept in passed unless it says otherwise). */
  void loadTaken(Reference* reference, SymbolicState& state);
  /** Stores a delivery of mail into the list `into`; answers the states taken out of the inbox. */
  int32_t storeDelivery(storage::Inbox& inbox, storage::Inbox::Batches& mail, storage::PassedWaitingList& into);
  /**
   * Explores a state taken from the list or handed to this worker (it owns
   * it): counts it and expands it. With queryWhenExplored, a copy goes to
   * the query first, and a state that stops the search is not expanded.
   */
  void explore(ParallelSearch& search, uint32_t self, SymbolicState* state);
  /** Takes the worker's mail into its list. */
  void receive(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail);
  /** Expands the states handed to the worker (until the search is stopped). */
  void expandHanded(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail);
  /** Hands part of a long waiting list to a worker with little to do, if there is one. */
  void shareWork(ParallelSearch& search, uint32_t self, std::vector<uint32_t>& words);
  /** Joins (search non-null) or leaves a parallel search: rewires the chain's end and the verdict chain. */
  void attach(ParallelSearch* search, uint32_t self, pipeline::Sink<Successor>* driverSink);
  /** Empties this checker's list and every worker's. */
  void clearAllLists();
  /** Connects the entry stages: the progress stage only when not quiet. */
  void wireEntry(bool quiet);

  /** A new member of the expected type from the table, or null (a stage of another type is deleted). */
  template <class T>
  T* fetch(FilterConfiguration& configuration, const char* name);
  /** Offers the stored states to the query; false when the search stopped. */
  bool reuseStoredStates(pipeline::Source<Reference*>& stored);
  /**
   * The one-thread search from the initial successor (whose state it then
   * owns, see put) for at most `states` explored states: true when the
   * search ended in them (stopped, or no state waits), with the explored
   * states reported to the job; false when states still wait (the list
   * holds what was found). The progress stage sees none of these states.
   */
  bool searchWithin(Successor* initial, int64_t states);
  /** Explores waiting states until none is left or the search stops. */
  void exploreWaiting();
  /**
   * After a stop, with CHECKTRACE: replays the reached state's trace from a
   * new initial state without extrapolation (generateTrace). A replay that
   * ends in a state satisfying the query confirms the stop. One that fails
   * at some step (possible only under the convex-hull list) makes the list
   * exact where it failed (keepExact on the reached state and on the relaxed
   * paths, reopenExact on the frontier of the failed step), resets the sink
   * with a null item and answers true: the search goes on. Without a reached
   * state or a trace store the stop is final.
   */
  bool resumeAfterTraceCheck();
  /** The query stage of this run, or null. */
  pipeline::Filter<Successor, Successor>* queryStage() const;
  /** Where the states to judge go: the query stage, else the output (the shared sink while workers run). */
  pipeline::Sink<Successor>* verdictEntry();
  /** Whether the query (or a sup/inf formula) uses the deadlock predicate. */
  bool asksForDeadlock() const;

  storage::PassedWaitingList* passedWaiting = nullptr;
  ObjectRef<System> system;
  bool silent = true;
  bool supremumQuery = false;
  bool infimumQuery = false;
  pipeline::Sink<SymbolicState>* entry = nullptr;
  bool stop = false;

  pipeline::Filter<SymbolicState, SymbolicState>* progress = nullptr;
  pipeline::Filter<Successor, Successor>* successor = nullptr;
  pipeline::Filter<Successor, Successor>* traceStoreStage = nullptr;
  pipeline::Filter<Successor, Successor>* delay = nullptr;
  pipeline::Filter<Successor, Successor>* query = nullptr;
  pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
  pipeline::Filter<Successor, Successor>* copy = nullptr;
  pipeline::Filter<Successor, Successor>* canonize = nullptr;
  ReachabilitySup* supremum = nullptr;
  ReachabilityInf* infimum = nullptr;
  pipeline::Filter<SymbolicState, Successor>* expansion = nullptr;
  pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
  pipeline::ObservableFilter<SymbolicState>* sortingObserver = nullptr;
  pipeline::Filter<Successor, Successor>* symmetry = nullptr;
  pipeline::Filter<Successor, Successor>* distance = nullptr;

  bool hasTraceStore = false;
  bool targetOrder = false;
  AbstractJob* job = nullptr;
  SortingFilter* sorting = nullptr;
  bool checkTrace = false;
  bool withdrewStop = false;
  bool listsRefined = false;  // a failed trace check made the list exact in places: it is no base for another search
  SymbolicState* reachedState = nullptr;
  ObjectRef<TraceStore> traceStore;
  FilterConfiguration* configuration;
  ExpressionRef expression;

  // Parallel search (see the header comment).
  bool isWorker = false;
  int32_t workerLimit = 1;  // the workers a search may run on, this checker included
  std::vector<verifier::KeptSetting> keptSettings;  // for the workers made later, in the order the keys last came
  bool newWorkersPossible = true;  // false once a setting could not be kept or a worker was made unlike this checker
  bool reuse = false;
  bool costBounded = false;
  bool sinkTakesAnyOrder = false;
  bool workersKeepTrace = true;
  bool workersHandOn = true;
  /** Where the found states go on workers that hand none on: back to the pool. */
  class DropFound : public pipeline::Sink<Successor> {
   public:
    bool put(Successor* item) override {
      if (item != nullptr) {
        System::releaseState(item->state);
      }
      return true;
    }
  };
  DropFound dropFound;
  int32_t threads = 1;
  int32_t lastWorkers = 1;
  std::vector<int64_t> exploredByWorker;
  int64_t storedWhenReleased = -1;  // the stored states' figure after releaseStoredStates, -1 before
  bool shareableList = false;       // the list is an exact one without a sweep line
  int64_t storedAcross = -1;        // after a put across processes: the states stored by every process
  bool listsSplit = false;  // the lists hold a parallel search's states, spread over the workers
  SupInfRecord* feedback = nullptr;
  pipeline::Generator<Successor>* chainEnd = nullptr;  // the stage that feeds the list
  ParallelSearch* running = nullptr;                   // the search while workers run
  WorkerRouter* router = nullptr;
  SharedSink sharedSink;
  StoredStateSink storedSink;
  // Set for each parallel search: the query judges the states as they are
  // explored, not as their owner stores them (see runParallel).
  bool queryWhenExplored = false;
  std::vector<std::unique_ptr<ReachabilityFilter>> workers;
  ObjectRef<storage::CSS> colours;  // the driver's colour state set, which the workers' sets copy
  // Per worker: the driver's set its own set was made from (not counted).
  // Sized by the driver; element w - 1 is written by worker w's thread
  // before the gate of runParallel opens.
  std::vector<const storage::CSS*> setsCopied;
  // The zone table that the workers' sets made from `colours` share in the
  // searches with several stores per worker (the driver's own set keeps its
  // zones). Made by the driver before the workers start; each set holds it
  // as long as it lives.
  std::shared_ptr<storage::SharedZoneTable> sharedZones;
  // In a search level by level: the level this worker is in (0 without
  // levels), and the states waiting in its list when it began the level
  // that it has not taken yet.
  uint64_t level = 0;
  int32_t leftInLevel = 0;

  // With several stores per worker (ParallelSearch::storesPerWorker): the
  // stores beyond the worker's own list, each list with a set of its own
  // (members of this checker); the set the router makes its keys with, so
  // that it never touches a set that a helper may hold; and per store the
  // states of the current level not yet taken (their sum is leftInLevel).
  /** Stores per worker where the whole key decides the owners (see runParallel). */
  static constexpr uint32_t STORES_PER_WORKER = 4;
  struct ExtraStore {
    ObjectRef<storage::CSS> set;
    std::unique_ptr<storage::PassedWaitingList> list;
  };
  std::vector<ExtraStore> extraStores;
  ObjectRef<storage::CSS> keySet;
  std::vector<int32_t> leftInStore;
  const storage::CSS* extraModel = nullptr;  // the set the extra stores' sets were copied from (not counted)
  uint32_t storesInUse = 1;                  // stores of this worker in the running search
  uint32_t nextStore = 0;                    // the store takeWaiting looks at first
  class OwnStores : public WorkerRouter::LocalStores {
   public:
    explicit OwnStores(ReachabilityFilter& checker) : checker(checker) {}
    bool tryPut(uint32_t store, Successor* item, bool& answer) override;

   private:
    ReachabilityFilter& checker;
  };
  OwnStores ownStores{*this};
};

/** The factory of "reachability-filter": a new checker on the configuration (the name is not used). */
pipeline::Connectable* createReachabilityFilter(FilterConfiguration& configuration, const char* name);
