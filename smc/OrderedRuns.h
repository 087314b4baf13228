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
// Workers claim blocks of consecutive runs. A worker simulates a block only
// while it lies within `windowBlocks` blocks of the first block the
// coordinator has not taken, so a sequential test that stops early has at
// most that many blocks simulated past its stop; they are dropped.
//
// Threads and ownership:
//   coordinator  the calling thread: the fold (`take`, `failed`), the
//                progress calls, and every slot once it is published.
//   worker w     its own simulator (the `simulate` calls with index w: a
//                checker of its own with its chain, state and stream) and
//                the slot of the block it claimed until it publishes it.
//   shared       `nextBlock` (claims, atomic); the slots' `ready` flags,
//                `taken` and `stop`, guarded by `mutex`. A slot's outcomes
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
      outcome = Outcome();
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
    int32_t count = 0;       // outcomes written, the failed run's included
    bool failedLast = false;  // the last outcome's run failed
    std::string report;
    std::exception_ptr error;
    std::vector<Outcome> outcomes;
  };

  const int32_t workers = plan.workers;
  // Blocks: long enough that a claim and a publication are rare next to
  // the runs, short enough that the last blocks spread over the workers
  // and that an early stop wastes little.
  int64_t blockRuns = 2;
  if (!open) {
    blockRuns = std::clamp<int64_t>(plan.planned / (int64_t{workers} * 32), 1, 32);
  }
  const int64_t blocks = open ? INT64_MAX : (plan.planned + blockRuns - 1) / blockRuns;
  const int64_t windowBlocks = int64_t{workers} * 4;

  std::vector<Slot> slots(static_cast<std::size_t>(windowBlocks));
  std::atomic<int64_t> nextBlock{0};
  std::atomic<int64_t> runsDone{0};
  std::mutex mutex;
  std::condition_variable published;  // a slot became ready
  std::condition_variable freed;      // the coordinator took a block, or stopped
  int64_t takenBlocks = 0;            // guarded by mutex
  bool stop = false;                  // guarded by mutex

  auto work = [&](int32_t w) {
    for (;;) {
      const int64_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks) {
        return;
      }
      Slot& slot = slots[static_cast<std::size_t>(block % windowBlocks)];
      {
        std::unique_lock<std::mutex> lock(mutex);
        freed.wait(lock, [&] { return stop || block < takenBlocks + windowBlocks; });
        if (stop) {
          return;
        }
      }
      // The slot is this worker's until it is published.
      slot.block = block;
      slot.count = 0;
      slot.failedLast = false;
      slot.report.clear();
      slot.error = nullptr;
      slot.outcomes.resize(static_cast<std::size_t>(blockRuns));
      const int64_t first = block * blockRuns;
      const int64_t last = open ? first + blockRuns : std::min(first + blockRuns, plan.planned);
      for (int64_t i = first; i < last; ++i) {
        Outcome& outcome = slot.outcomes[static_cast<std::size_t>(slot.count)];
        outcome = Outcome();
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
        runsDone.fetch_add(1, std::memory_order_relaxed);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        slot.ready = true;
        if (stop) {
          return;
        }
      }
      published.notify_one();
      if (slot.failedLast) {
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

  try {
    threads.reserve(static_cast<std::size_t>(workers));
    for (int32_t w = 0; w < workers; ++w) {
      threads.emplace_back(work, w);
    }
    for (int64_t block = 0; block < blocks; ++block) {
      Slot& slot = slots[static_cast<std::size_t>(block % windowBlocks)];
      {
        std::unique_lock<std::mutex> lock(mutex);
        while (!(slot.ready && slot.block == block)) {
          if (published.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
            lock.unlock();
            report(runsDone.load(std::memory_order_relaxed));
            lock.lock();
          }
        }
      }
      const int64_t first = block * blockRuns;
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
          report(std::max(result.taken, runsDone.load(std::memory_order_relaxed)));
          finish();
          return result;
        }
      }
      report(std::max(result.taken, runsDone.load(std::memory_order_relaxed)));
      {
        std::lock_guard<std::mutex> lock(mutex);
        slot.ready = false;
        ++takenBlocks;
      }
      freed.notify_all();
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
