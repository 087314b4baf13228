#pragma once
// OrderedRuns: the independent runs of one statistical query spread over
// worker threads, their outcomes taken in run order.
//
// Run i is simulated by whichever worker claims it, from the random stream
// of (the query's seed, i), so its outcome does not depend on the worker.
// The calling thread, the coordinator, takes the outcomes strictly in run
// order and asks its fold after each whether the query is decided; the
// verdict, the run count and every figure are therefore those of one
// thread. A failed run (a report, or an exception) ends the query when the
// coordinator reaches it, as on one thread; a stop before it drops it.
//
// Workers claim blocks of consecutive runs, of sizes that depend on the
// block's index alone. A worker simulates a block only while it lies
// within a window of blocks (16 per worker) from the first block the
// coordinator has not taken, so a sequential test that stops early has at
// most that many blocks simulated past its stop; they are dropped.
//
// A block's outcomes come from a pool of outcome sets shared by the
// slots: a worker takes a set when it claims a block and the coordinator
// gives it back once it has taken the block. Only the sets of the blocks in
// flight at once are ever made, and an outcome that keeps buffers from run
// to run (reuse()) keeps them in the set: runs reuse warm memory instead of
// each slot of the window touching buffers of its own.
//
// Threads and ownership:
//   coordinator  the calling thread: the fold (`take`, `failed`), the
//                progress calls, and every slot once it is published.
//   worker w     its own simulator (the `simulate` calls with index w: a
//                checker of its own with its chain, state and stream) and
//                the slot of the block it claimed until it publishes it.
//   shared       `nextBlock` (claims) and `runsDone` (progress), atomic;
//                the pool of outcome sets (`spare`),
//                the slots' `ready` flags, `takenBlocks`, `stop`, who
//                waits and for which block, guarded by `mutex`. A slot's outcomes
//                are written by its worker before it sets `ready` under the
//                mutex, and read by the coordinator after it saw `ready`
//                under the mutex; the coordinator frees the slot the same
//                way. No lock is taken per run.
//
// With one worker no thread is started: the runs are simulated and taken
// one by one on the calling thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace smc {

/** How the runs of a query ended. */
enum class RunsEnd {
  Decided,    // `take` answered true: the query is decided
  Exhausted,  // every planned run was taken
  Failed,     // a run failed with a report (in RunsOutcome::report)
};

struct RunsOutcome {
  RunsEnd end = RunsEnd::Exhausted;
  int64_t taken = 0;   // runs taken, the failed one excluded
  std::string report;  // the failed run's report
};

/** How many workers and how the runs are cut into blocks. */
struct RunsPlan {
  int32_t workers = 1;
  // Runs to make; below 0: until `take` decides.
  int64_t planned = -1;
  // Called on the coordinator now and then: the runs done by all workers
  // and the planned count (0 when open).
  std::function<void(int64_t, int64_t)> progress;
};

/**
 * Readies `outcome` for the next run: its reuse() when it has one (an
 * outcome that keeps its buffers from run to run), else a fresh value.
 */
template <class Outcome>
void freshOutcome(Outcome& outcome) {
  if constexpr (requires { outcome.reuse(); }) {
    outcome.reuse();
  } else {
    outcome = Outcome();
  }
}

/**
 * Runs the query: `simulate(w, i, outcome, report)` simulates run i on
 * worker w into `outcome` and answers false when the run failed with a
 * report (written into `report`); its exceptions are caught on the worker
 * and rethrown on the coordinator at run i. `take(i, outcome)` folds run i
 * and answers true when the query is decided. `failed(i, outcome)` receives
 * the partial outcome of the failed run i (report or exception) before the
 * query ends. With one worker every call is made on the calling thread.
 */
template <class Outcome, class Simulate, class Take, class Failed>
RunsOutcome runInOrder(const RunsPlan& plan, Simulate&& simulate, Take&& take, Failed&& failed) {
  RunsOutcome result;
  const bool open = plan.planned < 0;
  auto report = [&](int64_t done) {
    if (plan.progress) {
      plan.progress(done, open ? 0 : plan.planned);
    }
  };

  if (plan.workers <= 1) {
    Outcome outcome;
    for (int64_t i = 0; open || i < plan.planned; ++i) {
      freshOutcome(outcome);
      bool completed = false;
      try {
        completed = simulate(0, i, outcome, result.report);
      } catch (...) {
        failed(i, outcome);
        throw;
      }
      if (!completed) {
        failed(i, outcome);
        result.end = RunsEnd::Failed;
        return result;
      }
      ++result.taken;
      report(result.taken);
      if (take(i, outcome)) {
        result.end = RunsEnd::Decided;
        return result;
      }
    }
    result.end = RunsEnd::Exhausted;
    return result;
  }

  struct Slot {
    int64_t block = -1;
    bool ready = false;
    int32_t count = 0;        // outcomes written, the failed run's included
    bool failedLast = false;  // the last outcome's run failed
    std::string report;
    std::exception_ptr error;
    // From the pool while the block is in flight; at least `count` long,
    // the outcomes past `count` unused.
    std::vector<Outcome> outcomes;
  };

  const int32_t workers = plan.workers;
  const int64_t windowBlocks = int64_t{workers} * 16;
  // Block sizes grow from 1 run to 32, doubling after every window of
  // blocks: a test that stops after a few runs has few simulated past its
  // stop, and a long query claims and publishes rarely next to its runs.
  // A block's runs depend on its index alone.
  auto firstRun = [windowBlocks](int64_t block) {
    const int64_t phase = std::min<int64_t>(5, block / windowBlocks);
    return windowBlocks * ((int64_t{1} << phase) - 1) + (block - phase * windowBlocks) * (int64_t{1} << phase);
  };
  auto exhausted = [&](int64_t block) { return !open && firstRun(block) >= plan.planned; };

  std::vector<Slot> slots(static_cast<std::size_t>(windowBlocks));
  std::atomic<int64_t> nextBlock{0};
  std::atomic<int64_t> runsDone{0};
  std::mutex mutex;
  std::condition_variable published;  // a slot became ready (the coordinator waits)
  std::condition_variable freed;      // the coordinator took a block, or stopped (workers wait)
  int64_t takenBlocks = 0;            // guarded by mutex
  bool stop = false;                  // guarded by mutex
  bool coordinatorWaits = false;      // guarded by mutex
  int64_t awaitedBlock = -1;          // guarded by mutex: the block the coordinator waits for
  int32_t workersWaiting = 0;         // guarded by mutex
  // Outcome sets of the blocks taken, for the next blocks claimed; guarded by
  // mutex. The last given back is taken first: its memory is the warmest.
  // Never more sets than slots, so the pool never grows under the lock.
  std::vector<std::vector<Outcome>> spare;
  spare.reserve(static_cast<std::size_t>(windowBlocks));

  auto work = [&](int32_t w) {
    for (;;) {
      const int64_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (exhausted(block)) {
        return;
      }
      Slot& slot = slots[static_cast<std::size_t>(block % windowBlocks)];
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (!stop && block >= takenBlocks + windowBlocks) {
          ++workersWaiting;
          freed.wait(lock, [&] { return stop || block < takenBlocks + windowBlocks; });
          --workersWaiting;
        }
        if (stop) {
          return;
        }
        if (!spare.empty()) {
          slot.outcomes = std::move(spare.back());
          spare.pop_back();
        }
      }
      // The slot is this worker's until it is published.
      const int64_t first = firstRun(block);
      const int64_t end = open ? firstRun(block + 1) : std::min(firstRun(block + 1), plan.planned);
      slot.block = block;
      slot.count = 0;
      slot.failedLast = false;
      slot.report.clear();
      slot.error = nullptr;
      // A set never shrinks: its outcomes past this block's runs keep
      // their buffers for a longer block.
      if (slot.outcomes.size() < static_cast<std::size_t>(end - first)) {
        slot.outcomes.resize(static_cast<std::size_t>(end - first));
      }
      for (int64_t i = first; i < end; ++i) {
        Outcome& outcome = slot.outcomes[static_cast<std::size_t>(slot.count)];
        freshOutcome(outcome);
        ++slot.count;
        bool completed = false;
        try {
          completed = simulate(w, i, outcome, slot.report);
        } catch (...) {
          slot.error = std::current_exception();
        }
        if (!completed) {
          slot.failedLast = true;
          break;
        }
      }
      // Counted once a block: a shared counter written after every run
      // would bounce between the cores.
      runsDone.fetch_add(slot.count - (slot.failedLast ? 1 : 0), std::memory_order_relaxed);
      // Once published, the slot is the coordinator's, and then another
      // worker's: nothing of it is read after.
      const bool failedHere = slot.failedLast;
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        slot.ready = true;
        if (stop) {
          return;
        }
        // Only the block it waits for wakes the coordinator: a wake-up for
        // any other would put it to sleep again at the cost of two
        // switches, once per block.
        wake = coordinatorWaits && awaitedBlock == block;
      }
      if (wake) {
        published.notify_one();
      }
      if (failedHere) {
        return;  // the runs after a failure are never taken
      }
    }
  };

  std::vector<std::thread> threads;
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    freed.notify_all();
    for (std::thread& thread : threads) {
      thread.join();
    }
    threads.clear();
  };
  auto done = [&] { return std::max(result.taken, runsDone.load(std::memory_order_relaxed)); };

  try {
    threads.reserve(static_cast<std::size_t>(workers));
    for (int32_t w = 0; w < workers; ++w) {
      threads.emplace_back(work, w);
    }
    for (int64_t block = 0; !exhausted(block); ++block) {
      Slot& slot = slots[static_cast<std::size_t>(block % windowBlocks)];
      {
        std::unique_lock<std::mutex> lock(mutex);
        while (!(slot.ready && slot.block == block)) {
          coordinatorWaits = true;
          awaitedBlock = block;
          const std::cv_status waited = published.wait_for(lock, std::chrono::milliseconds(100));
          coordinatorWaits = false;
          if (waited == std::cv_status::timeout) {
            lock.unlock();
            report(done());
            lock.lock();
          }
        }
      }
      const int64_t first = firstRun(block);
      for (int32_t k = 0; k < slot.count; ++k) {
        const int64_t i = first + k;
        Outcome& outcome = slot.outcomes[static_cast<std::size_t>(k)];
        if (slot.failedLast && k == slot.count - 1) {
          failed(i, outcome);
          if (slot.error != nullptr) {
            std::rethrow_exception(slot.error);
          }
          result.report = slot.report;
          result.end = RunsEnd::Failed;
          finish();
          return result;
        }
        ++result.taken;
        if (take(i, outcome)) {
          result.end = RunsEnd::Decided;
          report(done());
          finish();
          return result;
        }
      }
      report(done());
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        slot.ready = false;
        spare.push_back(std::move(slot.outcomes));
        slot.outcomes.clear();
        ++takenBlocks;
        wake = workersWaiting > 0;
      }
      if (wake) {
        freed.notify_all();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  result.end = RunsEnd::Exhausted;
  return result;
}

}  // namespace smc
