#pragma once
// What the workers of a parallel reachability search share, and the stages
// that connect each worker's pipeline to the others.
//
// The search (see ReachabilityFilter) runs one worker per thread. Each worker
// has a whole pipeline of its own (transition, successor, delay,
// extrapolation, ... stages, its own passed/waiting list over its own colour
// state set) on the one shared compiled system. Every discrete state has an
// owner (storage::Ownership); a worker's last stage before its list, the
// router, keeps the successors it owns and mails the others to their owners
// (storage/StateExchange.h). Each worker's list is touched by its worker
// alone.
//
// Owners: with lower and upper bounds apart (the driver's extrapolation for
// plain reachability) a discrete state keeps few zones and storing a
// successor is cheap next to mailing it, so the locations of a few
// processes decide the owner where the model allows, and many successors
// stay with the worker that found them. With maximal constants alone a
// discrete state keeps tens of zones: storing a successor compares it with
// all of them and is most of the work, which only the owner can do. Then
// the whole key decides (storage::Ownership::wholeKey): under the deciding
// processes every state of one location vector, whatever its variables,
// would be stored by one worker, and the others would wait for the busiest
// owner at the end of every level. The searcher chooses (runParallel).
//
// Sharing work: the owners' loads differ (see storage::Ownership), so a
// worker with a long waiting list hands some of its waiting states to a
// worker with less to do (shareWork), which expands them as if they were
// its own; the successors go to their owners as any other. Only the
// expansion moves: the states were taken out of the owner's list as
// explored, as the owner would have done before expanding them. A worker
// holds one handed batch at a time (Counts::handed), so donors cannot bury
// it under batches while its own states wait.
//
// Levels: a breadth-first search goes level by level. Each owner's list is
// first in, first out, but the owners would drift apart in depth: a worker
// ahead explores states that a worker behind would have covered first with
// larger zones, and the workers explored up to a fifth more states than one
// thread. So a worker takes from its list only the states that were waiting
// when it began the level (what it has left of them is Counts::current),
// and it stores every state it owns of the next level before it begins
// that one. A state is then explored only once every state of its discrete
// state found up to its level is stored, as on one thread, and the workers
// explore (almost) the states that one thread does.
//
// Each worker goes from level to level on its own. Level k is expanded
// when every worker has taken its states of level k (or handed them on),
// every handed batch of level k has been expanded, and all they led to has
// been mailed (`unexpanded` counts what is left); the level then closes. A
// worker begins level k + 1 once level k has closed and it has stored the
// mail found in level k; it need not wait for the other owners to store
// theirs. So an owner with more to store than the others (with the whole
// key deciding, one owner of eight stored a sixth more than the mean)
// stores its mail while the others already expand the next level. Levels
// of two workers never differ by more than one, and mail carries the
// level it was found in: each worker has an inbox for mail found in even
// levels and one for odd ones. Mail found in level k + 1 waits in its
// inbox until the worker has counted its states of level k + 1 and begun
// it. Work is handed only between workers in the same level.
//
// Termination level by level: each worker adds the states it counts as it
// begins a level to the level's count (`levelStates`; level 0 is the
// initial state). Every worker has begun a level before the level can
// close, so the worker that closes it knows the count: when the level had
// no states, no state is waiting and none is in flight, and the search is
// over (`finished`). Depth-first searches have no levels.
//
// Termination without levels: `outstanding` counts the workers that are
// busy plus the states mailed and not yet taken into their owner's list. A
// worker that has nothing left (an empty list and inbox, its mail sent)
// subtracts itself and waits; mail makes it add itself again before the
// mail's own count is subtracted, and a sender adds its states before they
// become visible (handed states count as mail until expanded). The count
// is therefore zero only when no worker is busy and nothing is in flight,
// and it cannot rise again from zero by itself: the worker that brings it
// to zero ends the search.
//
// Stores: with the whole key deciding, a worker's share of a level's
// stores can be far above the mean (a few discrete states of a level take
// thousands of successors each, and the hash may give several of them to
// one worker). Such a search splits each worker's list into several stores
// (storesPerWorker), each with its own set, inbox pair and lock, and the
// whole key chooses a store. Each discrete state still has one store, so
// zone inclusion works as on one thread. The sets of such a search (but the
// driver's own) keep their zones in one table that they share
// (storage/SharedZoneStorage.h), so a zone that discrete states of different
// stores reach is stored once, as on one thread. Store s belongs to worker
// s % workers: only that worker takes its waiting states and counts them
// at the start of a level. But any idle worker (a helper) may store a
// store's mail found in its owner's current level: it takes the store's
// lock, checks the owner's level again, stores one delivery into the
// store's list with its own verdict chain and gives the lock back. Mail of
// the owner's next level waits: the owner locks each of its stores before
// it counts the states of the next level, stores what the helpers left,
// publishes its new level and only then lets the locks go. Searches with
// one store per worker take none of these locks.
//
// Across processes: a breadth-first search may go across several
// processes (verifier/DistributedLevels.h), each running this search with
// one store per worker. The owners are then the workers of every process;
// the router posts a successor of another process's owner to the process's
// ProcessLevels instead of an inbox (its zones as minimal graphs, see
// storage::encodeStateMinimal), the other processes' mail comes into the
// local inboxes in rounds while the level goes on, and the worker that
// closes a level closes it across processes before the level counts as
// closed here, with all of the level's mail in the local inboxes. The level's count
// is then the sum over processes, and a stop or failure of any process
// stops this one. Work is shared only inside a process.
//
// Judging states: the query stage judges a worker's states as its list
// stores them, except for the deadlock predicate, which costs a good part
// of an expansion: then each state is judged as it is explored, by the
// worker that expands it, and the list's stored states go to a
// StoredStateSink (see ReachabilityFilter::runParallel).
//
// Threads and ownership:
//   ParallelSearch   shared; every member is atomic, guarded by the mutex
//                    named beside it, or written before the workers start
//                    and read after they have all ended. A worker's
//                    Counts::handed is taken from 0 by one donor's
//                    compare-exchange, set by that donor's hand and brought
//                    back to 0 by the worker once it expanded the batch.
//                    Counts::level is written by its worker alone.
//                    `unexpanded` and `levelStates` of a level are changed
//                    by read-modify-writes until the level closes; the
//                    worker that closes it alone resets them for the level
//                    after next, before `closed` moves on.
//                    Counts::sleeping is set by its worker alone; any
//                    thread that raises the worker's Counts::wakes reads it
//                    to know whether the worker needs a system call to wake,
//                    and the first such thread clears it, so that one call
//                    wakes the worker however many threads mail it.
//   StoreLock        per store: `held` is taken by compare-exchange
//                    (acquire) and given back by a store (release), so the
//                    next holder sees the store's list, set and inbox reads
//                    as the last holder left them; the sizes are written by
//                    the holder just before it gives the lock back. A
//                    store's list is touched only by the holder of its lock
//                    (with several stores per worker). `lists` is written
//                    before the workers start.
//   WorkerRouter     the stage of one worker; its outboxes are that worker's.
//   SharedSink       the stage of one worker; it forwards to the driver's
//                    sink under ParallelSearch::sinkMutex, so the driver's
//                    sink (and what it sets on the checker) sees one found
//                    state at a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Object.h"
#include "pipeline/stage.h"
#include "storage/CSS.h"
#include "storage/StateExchange.h"
#include "storage/Successor.h"
#include "verifier/DistributedLevels.h"

namespace storage {
class PassedWaitingList;
}

namespace verifier {
/**
 * The number of threads a reachability checker made from now on is ready
 * to search with (at least 1, the default). The server sets it once at
 * start, from its command line or environment; a query may use fewer
 * (verifier:THREADS).
 */
int32_t searchThreadLimit();
void setSearchThreadLimit(int32_t threads);

/**
 * How many states a search that may run on several workers first explores
 * on one thread (see ReachabilityFilter::put): a search that ends within
 * them answers as on one thread, without starting a worker; a longer one
 * starts again from the initial state on the workers. 0 starts every such
 * search on the workers at once. The default is ONE_THREAD_START_STATES,
 * or the value of the environment variable ZORVEL_ONE_THREAD_START (a
 * count of states) when it holds one at the first call.
 */
int64_t oneThreadStart();
void setOneThreadStart(int64_t states);
/**
 * The default of oneThreadStart: a few milliseconds of search on most
 * models, about what starting the workers and their stores costs, so that
 * a search that one thread ends in that time costs no more at any thread
 * count, and one that needs the workers loses little.
 */
inline constexpr int64_t ONE_THREAD_START_STATES = 2048;

/**
 * The worker the calling thread runs for in a parallel search (0 on every
 * other thread). Objects shared by all workers that need scratch of their
 * own per worker (the deadlock predicate) keep one per index below
 * searchThreadLimit().
 */
int32_t workerIndex();
void setWorkerIndex(int32_t index);
}  // namespace verifier

/** The state of one parallel search (see the header comment). */
class ParallelSearch {
 public:
  /**
   * A search on `workers` workers with these owners, level by level or not
   * (see the header comment). Each worker has `storesPerWorker` stores (more
   * than one only level by level); the ownership maps discrete states to
   * stores, and store s belongs to worker s % workers.
   */
  ParallelSearch(uint32_t workers, uint32_t storesPerWorker, storage::Ownership ownership, bool levels);
  ParallelSearch(const ParallelSearch&) = delete;
  ParallelSearch& operator=(const ParallelSearch&) = delete;

  /** Ends the search as soon as every worker notices (between two states); wakes the idle ones. */
  void requestStop() {
    stopped.store(true, std::memory_order_relaxed);
    wakeAll();
  }
  bool stopRequested() const { return stopped.load(std::memory_order_relaxed); }

  /** Keeps the first failure of any worker and stops the search. */
  void fail(std::exception_ptr failure);
  /** The first failure, or null; read after every worker has ended. */
  std::exception_ptr failure() const { return firstFailure; }
  /** Whether a worker has failed (any thread, any time). */
  bool failed();

  /**
   * Makes the search one process's part of a search across processes (level
   * by level, one store per worker, owners numbered for every process), with
   * the initial state in this process when `holdsInitial`. Before the
   * workers start; `levels` must outlive the search.
   */
  void goAcross(verifier::ProcessLevels& levels, bool holdsInitial);
  /** The search across processes this one is part of, or null. */
  verifier::ProcessLevels* acrossProcesses() const { return across; }
  /** Owners in the whole search: the stores, or every process's workers across processes. */
  uint32_t owners() const { return across != nullptr ? across->owners() : stores; }
  /** This process's store of an owner (0 .. owners() - 1), or -1 when another process owns it. */
  int32_t localStore(uint32_t owner) const {
    if (across == nullptr) {
      return static_cast<int32_t>(owner);
    }
    const uint32_t local = owner - across->firstOwner();
    return local < workers ? static_cast<int32_t>(local) : -1;
  }
  /** States found in the current level for `owner` of another process (see ProcessLevels::post). */
  void mailAcross(uint32_t owner, std::vector<uint32_t>& words, int32_t states) {
    if (across->post(owner, words, states)) {
      requestStop();  // a round ended the search on every process
    }
  }

  /**
   * Without levels: the worker has nothing to do, stops counting as busy
   * and waits. True when mail has come (the worker counts as busy again),
   * false when the search is over or stopped.
   */
  bool waitForMail(uint32_t self);

  /**
   * Level by level: worker `self` begins level `level` with `states` of its
   * waiting states to take in it (all it has waiting, once its mail of the
   * level before is stored).
   */
  void beginLevel(uint32_t self, uint64_t level, int32_t states);
  /**
   * Level by level: the worker has taken its states of the level (or, once
   * per handed batch, expanded that batch) and mailed what they led to.
   * The last of these for a level closes it, or ends the search.
   */
  void expandedLevel(uint64_t level);
  /** Whether every state of the level has been expanded and its mail sent. */
  bool levelClosed(uint64_t level) const { return closed.load(std::memory_order_acquire) > level; }
  /**
   * Level by level: the worker, in `level`, has nothing to do and waits. True
   * when mail or handed states have come or the level has closed, false when
   * the search is over or stopped.
   */
  bool waitInLevel(uint32_t self, uint64_t level);

  /**
   * States that `self` found in `level` (0 without levels) go to their owner
   * `to`; without levels they are counted in flight before they are visible.
   */
  void mail(uint32_t to, uint64_t level, std::vector<uint32_t>& words, int32_t states);
  /**
   * A worker other than `self` (in `self`'s level, by levels) that holds no
   * handed batch and whose states left to take (see publishSizes) and,
   * without levels, mail, as last published, number fewer than `most`; it
   * is claimed for this donor until hand. -1 when there is none.
   */
  int32_t claimHungry(uint32_t self, uint64_t level, int32_t most);
  /**
   * Waiting states of `level` handed to `to` (claimed by claimHungry) to
   * expand: the level is not expanded, and the search not over, before they
   * are. With no states, the claim is given up.
   */
  void hand(uint32_t to, uint64_t level, std::vector<uint32_t>& words, int32_t states);
  /** The worker expanded (or, stopped, dropped) the batch handed to it in `level`, and mailed what it led to. */
  void expandedHanded(uint32_t self, uint64_t level, int32_t states) {
    counts[self].handed.fetch_sub(states, std::memory_order_acq_rel);
    if (levels) {
      expandedLevel(level);
    } else {
      received(states);
    }
  }
  /** The worker took `states` mailed states into its list. */
  void received(int32_t states) {
    if (!levels) {
      outstanding.fetch_sub(states, std::memory_order_acq_rel);
    }
  }

  /** Counts one explored state of worker `self` (written by that worker alone). */
  void explored(uint32_t self) {
    std::atomic<int64_t>& count = counts[self].explored;
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  /** Explored states of all workers so far (read by the driver's thread). */
  int64_t exploredTotal() const;
  /** Explored states of one worker so far. */
  int64_t exploredBy(uint32_t worker) const { return counts[worker].explored.load(std::memory_order_relaxed); }
  /**
   * The sizes of worker `self`'s list (written by that worker alone, now and
   * then; always just before it waits): its stored states, its waiting
   * states, and those of them it may still take in the current level (all
   * of them without levels).
   */
  void publishSizes(uint32_t self, int32_t stored, int32_t waiting, int32_t current) {
    counts[self].stored.store(stored, std::memory_order_relaxed);
    counts[self].waiting.store(waiting, std::memory_order_relaxed);
    counts[self].current.store(current, std::memory_order_relaxed);
  }
  /** The sizes last published by all workers: stored (passed and waiting) states, or waiting states alone. */
  int64_t storedTotal() const;
  int64_t waitingTotal() const;

  /** The worker has ended (after its last state); wakes the driver's thread when it is the last. */
  void workerEnded();
  /**
   * Waits on the driver's thread until every worker has ended or `millis`
   * have passed; true when every worker has ended.
   */
  bool waitForWorkers(int32_t millis);

  const uint32_t workers;
  /** Stores per worker, and stores in all (see the constructor). */
  const uint32_t storesPerWorker;
  const uint32_t stores;
  /** Whether the search goes level by level (breadth first). */
  const bool levels;
  /**
   * How long an idle worker keeps looking for work before it sleeps, when
   * every worker has a processor of its own (none otherwise: a looking
   * worker would take the processor of a busy one).
   */
  const std::chrono::microseconds lookBeforeSleep;
  /** Which worker owns which discrete state. */
  const storage::Ownership ownership;
  /** The store's mail found in `level`: one inbox for even levels and one for odd ones (0 without levels). */
  storage::Inbox& inbox(uint32_t store, uint64_t level) { return inboxes[2 * store + (level & 1)]; }
  /** The worker a store belongs to. */
  uint32_t workerOf(uint32_t store) const { return store % workers; }
  /** The k-th store of a worker (k below storesPerWorker). */
  uint32_t storeOf(uint32_t worker, uint32_t k) const { return worker + k * workers; }
  /** Takes the store's lock when it is free (see StoreLock); true when taken. */
  bool tryLockStore(uint32_t store) {
    bool free = false;
    return storeLocks[store].held.compare_exchange_strong(free, true, std::memory_order_acquire,
                                                          std::memory_order_relaxed);
  }
  /** Takes the store's lock, waiting for a helper that holds it (it holds it for one delivery). */
  void lockStore(uint32_t store);
  /** Gives the store's lock back, with the sizes of its registered list (see registerList). */
  void unlockStore(uint32_t store);
  /** Holds a store's lock taken by its holder until the end of a scope. */
  class HeldStore {
   public:
    HeldStore(ParallelSearch& search, uint32_t store) : search(search), store(store) {}
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;
    ~HeldStore() { search.unlockStore(store); }

   private:
    ParallelSearch& search;
    uint32_t store;
  };
  /** Gives the store's lock back, with the sizes of its list as its holder leaves them. */
  void unlockStore(uint32_t store, int32_t stored, int32_t waiting) {
    storeLocks[store].stored.store(stored, std::memory_order_relaxed);
    storeLocks[store].waiting.store(waiting, std::memory_order_relaxed);
    storeLocks[store].held.store(false, std::memory_order_release);
  }
  /** The list of a store, registered by its worker before the workers start. */
  storage::PassedWaitingList* storeList(uint32_t store) const { return lists[store]; }
  void registerList(uint32_t store, storage::PassedWaitingList* list) { lists[store] = list; }
  /** The sizes of a store's list as its last lock holder left them. */
  int32_t storeStored(uint32_t store) const { return storeLocks[store].stored.load(std::memory_order_relaxed); }
  int32_t storeWaiting(uint32_t store) const { return storeLocks[store].waiting.load(std::memory_order_relaxed); }
  /** The level a worker is in, as it last published it (by levels). */
  uint64_t levelOf(uint32_t worker) const { return counts[worker].level.load(std::memory_order_acquire); }
  /**
   * A store of another worker whose mail found in that worker's current
   * level waits, or -1: the mail a helper may store for it (see helpStore
   * in ReachabilityFilter). A hint; the helper checks again under the lock.
   */
  int32_t helpableStore(uint32_t self) const;
  /** The states handed to the worker to expand (see hand). */
  storage::Inbox& tasks(uint32_t worker) { return handed[worker]; }
  /** Whether the worker has mail (of any level, for any of its stores) or handed states waiting (hints, no locks). */
  bool hasWork(uint32_t worker) const {
    for (uint32_t store = worker; store < stores; store += workers) {
      if (inboxes[2 * store].pending() > 0 || inboxes[2 * store + 1].pending() > 0) {
        return true;
      }
    }
    return handed[worker].pending() > 0;
  }
  /** Drops what the inboxes of the worker's stores hold (the search is over). */
  void clearMail(uint32_t worker) {
    for (uint32_t store = worker; store < stores; store += workers) {
      inbox(store, 0).clear();
      inbox(store, 1).clear();
    }
  }
  /** Guards the driver's sink (see SharedSink). */
  std::mutex sinkMutex;

 private:
  struct alignas(64) Counts {
    std::atomic<int64_t> explored{0};
    std::atomic<int32_t> stored{0};
    std::atomic<int32_t> waiting{0};
    std::atomic<int32_t> current{0};
    // Raised (and the worker woken) at every event an idle worker waits
    // for: mail for it, a stop, the end of the search.
    std::atomic<uint32_t> wakes{0};
    // Set by the worker while it sleeps (or is about to) on `wakes`: only
    // then does a raise of `wakes` need a system call to wake it. The waker
    // that clears it makes that call; later wakers need none.
    std::atomic<bool> sleeping{false};
    // States handed to the worker and not yet expanded; CLAIMED while a
    // donor prepares a batch for it.
    std::atomic<int32_t> handed{0};
    // The level the worker is in (by levels).
    std::atomic<uint64_t> level{0};
  };

  // Raises the worker's wake count, and wakes it when it sleeps. Both
  // sides use sequentially consistent order (see sleepUnlessWoken): either
  // the worker sees the raise before it sleeps, or the waker sees it
  // sleeping. Of the wakers that see it sleeping, the one that clears the
  // flag makes the system call: a woken thread can take long to run on a
  // busy virtual machine, and every sender would otherwise call again.
  void wake(uint32_t worker) {
    Counts& count = counts[worker];
    count.wakes.fetch_add(1, std::memory_order_seq_cst);
    if (count.sleeping.load(std::memory_order_seq_cst) && count.sleeping.exchange(false, std::memory_order_seq_cst)) {
      wakeSleeper(count.wakes);
    }
  }
  /** Closes `level`, which had `states` here, across processes (see DistributedLevels.h). */
  void closeAcross(uint64_t level, int64_t states);
  /** Waits (looks, then sleeps) until ready() holds; false when the search is over or stopped first. */
  template <class Ready>
  bool waitUntil(uint32_t self, Ready ready);
  /** Sleeps until the worker's wake count is no longer `seen` (at once if it is not). */
  void sleepUnlessWoken(uint32_t self, uint32_t seen);
  static void wakeSleeper(std::atomic<uint32_t>& wakes);
  void wakeAll() {
    for (uint32_t w = 0; w < workers; ++w) {
      wake(w);
    }
  }

  // A store's lock: held by its worker while it stores into, takes from or
  // counts the store's list, or by a helper while it stores one delivery of
  // the store's mail. Taken with acquire and given back with release, so
  // the next holder sees the list as the last one left it. The sizes are
  // the list's, written by the holder as it gives the lock back.
  struct alignas(64) StoreLock {
    std::atomic<bool> held{false};
    std::atomic<int32_t> stored{0};
    std::atomic<int32_t> waiting{0};
  };
  std::unique_ptr<StoreLock[]> storeLocks;
  // Per store its list: written before the workers start, read after.
  std::unique_ptr<storage::PassedWaitingList*[]> lists;
  std::unique_ptr<storage::Inbox[]> inboxes;
  std::unique_ptr<storage::Inbox[]> handed;
  std::unique_ptr<Counts[]> counts;
  // Without levels, every mail and every delivery changes the count: it
  // has a cache line of its own, so that the workers' reads of the members
  // above (at every state) and of `stopped` do not miss each time.
  alignas(64) std::atomic<int64_t> outstanding;
  // By levels, for level k at k % 2 (levels of two workers differ by one at
  // most, and a level's entries are reset for the level after next when it
  // closes): the workers that have not expanded their states of the level
  // plus the handed batches of the level not yet expanded, and the states
  // counted by the workers that began it.
  alignas(64) std::atomic<int32_t> unexpanded[2];
  std::atomic<int64_t> levelStates[2];
  // The levels closed: level k is closed when closed > k.
  std::atomic<uint64_t> closed{0};
  alignas(64) std::atomic<bool> stopped{false};
  std::atomic<bool> finished{false};
  // Written before the workers start (goAcross).
  verifier::ProcessLevels* across = nullptr;

  std::mutex failureMutex;
  std::exception_ptr firstFailure;  // guarded by failureMutex

  std::mutex endMutex;
  std::condition_variable allEnded;
  uint32_t running;  // guarded by endMutex
};

/**
 * The last stage of a worker's successor chain in a parallel search: a
 * successor whose discrete state the worker owns goes on to the worker's
 * list (its answer is the list's); any other is encoded into the outbox of
 * its owner, its state given back to the pool, and the answer is true (the
 * owner decides later whether it is new). An outbox is mailed when it holds
 * BATCH states, and by flush.
 *
 * Settings: COLOR_STATE_SET (counted): the worker's own set, whose keys the
 * router computes. Others are ignored.
 */
class WorkerRouter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** The worker's stores beyond its first (see ParallelSearch::storesPerWorker). */
  class LocalStores {
   public:
    /**
     * Puts the successor into the worker's store when its lock is free:
     * true with the list's answer in `answer`; false, the item untouched,
     * when a helper holds the store.
     */
    virtual bool tryPut(uint32_t store, Successor* item, bool& answer) = 0;

   protected:
    ~LocalStores() = default;
  };

  /**
   * States per mailing: enough to make the inbox lock rare, few enough to
   * keep other workers fed. With several stores per worker, a mailing holds
   * BATCH / storesPerWorker states, so that the outboxes (one per store) and
   * the read batches kept for them take the room of one store per worker.
   */
  static constexpr int32_t BATCH = 64;

  void set(const char* key, void* value) override;
  bool put(Successor* item) override;

  /**
   * Joins the search as worker `self`; null leaves it (and drops what the
   * outboxes hold). With several stores per worker, `local` stores the
   * successors of the worker's own stores.
   */
  void attach(ParallelSearch* search, uint32_t self, LocalStores* local = nullptr);
  /** Mails every outbox that holds states. */
  void flush();
  /** The level the worker's successors are found in from now on (by levels); the outboxes must be flushed. */
  void enterLevel(uint64_t level) { currentLevel = level; }

 private:
  struct Outbox {
    std::vector<uint32_t> words;
    int32_t states = 0;
  };

  /** Mails the outbox of `owner` (holding states) to its store, or to the owner's process. */
  void send(uint32_t owner, Outbox& box);

  ObjectRef<storage::CSS> css;
  ParallelSearch* search = nullptr;
  LocalStores* local = nullptr;
  uint32_t self = 0;
  uint64_t currentLevel = 0;
  int32_t batch = BATCH;         // states per mailing in this search
  std::vector<Outbox> outboxes;  // one per owner
};

/**
 * The end of a worker's list in a parallel search: each newly stored state
 * goes back to its pool. The query sees the states as they are explored
 * instead, by whichever worker expands them (see ReachabilityFilter).
 */
class StoredStateSink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor* item) override;
};

/**
 * The end of a worker's verdict chain in a parallel search: forwards each
 * item to the driver's sink under the search's sink mutex, unless the
 * search has been stopped, in which case the item's state goes back to its
 * pool and the answer is false.
 */
class SharedSink : public pipeline::Sink<Successor> {
 public:
  void attach(ParallelSearch* search, pipeline::Sink<Successor>* target);
  bool put(Successor* item) override;

 private:
  ParallelSearch* search = nullptr;
  pipeline::Sink<Successor>* target = nullptr;
};
