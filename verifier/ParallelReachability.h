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
// when the level began (Counts::current is what it has left of them); their
// successors are mailed and stored, and wait for the next level. The level
// ends when every worker has taken its states (or handed them on) and no
// state is in flight; then all begin the next level together. Every state
// of a level is then stored before any state of the next one is explored,
// as on one thread, and the workers explore (almost) the states that one
// thread does. Depth-first searches have no levels.
//
// Termination: `outstanding` counts the workers that are busy plus the
// states mailed and not yet taken into their owner's list. A worker that
// has nothing left (no state of the level, an empty inbox, its mail sent)
// subtracts itself and waits; mail makes it add itself again before the
// mail's own count is subtracted, and a sender adds its states before they
// become visible (handed states count as mail until expanded). The count
// is therefore zero only when no worker is busy and nothing is in flight,
// and it cannot rise again from zero by itself. The worker that brings it
// to zero decides: when no list holds a waiting state (as every worker
// published before it subtracted itself), or without levels, the search is
// over (`finished`); otherwise it begins the next level for all, counting
// every worker busy again on their behalf (Counts::countedByCloser) before
// `levelNumber` moves on.
//
// Threads and ownership:
//   ParallelSearch   shared; every member is atomic, guarded by the mutex
//                    named beside it, or written before the workers start
//                    and read after they have all ended. A worker's
//                    Counts::handed is taken from 0 by one donor's
//                    compare-exchange, set by that donor's hand and brought
//                    back to 0 by the worker once it expanded the batch.
//                    Counts::countedByCloser is set by the worker that ends
//                    a level and cleared by the worker it names.
//                    Counts::sleeping is set by its worker alone; any
//                    thread that raises the worker's Counts::wakes reads it
//                    to know whether the worker needs a system call to wake,
//                    and the first such thread clears it, so that one call
//                    wakes the worker however many threads mail it.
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
  /** A search on `workers` workers with these owners, level by level or not (see the header comment). */
  ParallelSearch(uint32_t workers, storage::Ownership ownership, bool levels);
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

  /**
   * The worker has nothing to do: it stops counting as busy and waits.
   * True when mail has come or the next level has begun (the worker counts
   * as busy again), false when the search is over or stopped.
   */
  bool waitForMail(uint32_t self);
  /** The number of the current level (read by the workers; 0 until the first one begins). */
  uint64_t level() const { return levelNumber.load(std::memory_order_acquire); }

  /** States that `self` mailed go in flight: counted before they are visible. */
  void mail(uint32_t to, std::vector<uint32_t>& words, int32_t states);
  /**
   * A worker other than `self` that holds no handed batch and whose states
   * left to take (see publishSizes) and, without levels, mail, as last
   * published, number fewer than `most`; it is claimed for this donor until
   * hand. -1 when there is none.
   */
  int32_t claimHungry(uint32_t self, int32_t most);
  /**
   * Waiting states handed to `to` (claimed by claimHungry) to expand; in
   * flight like mail. With no states, the claim is given up.
   */
  void hand(uint32_t to, std::vector<uint32_t>& words, int32_t states);
  /** The worker expanded (or, stopped, dropped) the batch handed to it. */
  void expandedHanded(uint32_t self, int32_t states) {
    counts[self].handed.fetch_sub(states, std::memory_order_acq_rel);
    received(states);
  }
  /** The worker took `states` mailed states into its list. */
  void received(int32_t states) { outstanding.fetch_sub(states, std::memory_order_acq_rel); }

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
  storage::Inbox& inbox(uint32_t worker) { return inboxes[worker]; }
  /** The states handed to the worker to expand (see hand). */
  storage::Inbox& tasks(uint32_t worker) { return handed[worker]; }
  /** Whether the worker has mail or handed states waiting (hints read without locks). */
  bool hasWork(uint32_t worker) const { return inboxes[worker].pending() > 0 || handed[worker].pending() > 0; }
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
    // Set for a waiting worker by the one that began the next level, which
    // counted it busy: the worker must not add itself again.
    std::atomic<bool> countedByCloser{false};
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
  /** Sleeps until the worker's wake count is no longer `seen` (at once if it is not). */
  void sleepUnlessWoken(uint32_t self, uint32_t seen);
  static void wakeSleeper(std::atomic<uint32_t>& wakes);
  void wakeAll() {
    for (uint32_t w = 0; w < workers; ++w) {
      wake(w);
    }
  }

  std::unique_ptr<storage::Inbox[]> inboxes;
  std::unique_ptr<storage::Inbox[]> handed;
  std::unique_ptr<Counts[]> counts;
  // Every mail and every delivery changes the count: it has a cache line of
  // its own, so that the workers' reads of the members above (at every
  // state) and of `stopped` do not miss each time.
  alignas(64) std::atomic<int64_t> outstanding;
  alignas(64) std::atomic<bool> stopped{false};
  std::atomic<bool> finished{false};
  std::atomic<uint64_t> levelNumber{0};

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
  /** States per mailing: enough to make the inbox lock rare, few enough to keep other workers fed. */
  static constexpr int32_t BATCH = 64;

  void set(const char* key, void* value) override;
  bool put(Successor* item) override;

  /** Joins the search as worker `self`; null leaves it (and drops what the outboxes hold). */
  void attach(ParallelSearch* search, uint32_t self);
  /** Mails every outbox that holds states. */
  void flush();

 private:
  struct Outbox {
    std::vector<uint32_t> words;
    int32_t states = 0;
  };

  ObjectRef<storage::CSS> css;
  ParallelSearch* search = nullptr;
  uint32_t self = 0;
  std::vector<Outbox> outboxes;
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
