#include "verifier/ParallelReachability.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "base/sysinfo.h"
#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/PassedWaitingList.h"

namespace verifier {
namespace {
std::atomic<int32_t> threadLimit{1};
}  // namespace

int32_t searchThreadLimit() { return threadLimit.load(std::memory_order_relaxed); }

void setSearchThreadLimit(int32_t threads) { threadLimit.store(threads < 1 ? 1 : threads, std::memory_order_relaxed); }

namespace {
thread_local int32_t currentWorker = 0;

int64_t startFromEnvironment() {
  const char* text = std::getenv("ZORVEL_ONE_THREAD_START");
  if (text == nullptr || *text == '\0') {
    return ONE_THREAD_START_STATES;
  }
  char* end = nullptr;
  const long long states = std::strtoll(text, &end, 10);
  return *end == '\0' && states >= 0 ? static_cast<int64_t>(states) : ONE_THREAD_START_STATES;
}

// -1 until the first call reads the environment.
std::atomic<int64_t> oneThreadStates{-1};
}  // namespace

int64_t oneThreadStart() {
  int64_t states = oneThreadStates.load(std::memory_order_relaxed);
  if (states < 0) {
    int64_t unread = -1;
    oneThreadStates.compare_exchange_strong(unread, startFromEnvironment(), std::memory_order_relaxed);
    states = oneThreadStates.load(std::memory_order_relaxed);
  }
  return states;
}

void setOneThreadStart(int64_t states) {
  oneThreadStates.store(std::max<int64_t>(states, 0), std::memory_order_relaxed);
}

int32_t workerIndex() { return currentWorker; }

void setWorkerIndex(int32_t index) { currentWorker = index; }
}  // namespace verifier

// ---- The shared state ------------------------------------------------------------------

namespace {
// Rounds an idle worker looks for work before it reads the clock.
constexpr uint32_t LOOKS_BEFORE_CLOCK = 64;
// How long an idle worker looks for work before it sleeps (when workers
// have processors of their own): the time between two levels of a small
// search, and the time mail takes to come, are mostly shorter.
constexpr std::chrono::microseconds LOOK_BEFORE_SLEEP{100};

void pauseAWhile() {
  for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
}

// A worker sleeps on its wake count with the futex directly: the standard
// library's wait yields the processor many times first, a system call each.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a wake count is a futex word");
}  // namespace

ParallelSearch::ParallelSearch(uint32_t workers, uint32_t storesPerWorker, storage::Ownership ownership, bool levels)
    : workers(workers),
      storesPerWorker(storesPerWorker),
      stores(workers * storesPerWorker),
      levels(levels),
      lookBeforeSleep(workers <= static_cast<uint32_t>(base::availableCpus()) ? LOOK_BEFORE_SLEEP
                                                                              : std::chrono::microseconds{0}),
      ownership(std::move(ownership)),
      storeLocks(new StoreLock[workers * storesPerWorker]),
      lists(new storage::PassedWaitingList*[workers * storesPerWorker]()),
      inboxes(new storage::Inbox[2 * workers * storesPerWorker]),
      handed(new storage::Inbox[workers]),
      counts(new Counts[workers]),
      outstanding(workers),
      running(workers) {
  for (uint32_t parity = 0; parity < 2; ++parity) {
    unexpanded[parity].store(static_cast<int32_t>(workers), std::memory_order_relaxed);
    levelStates[parity].store(0, std::memory_order_relaxed);
  }
  // Level 0 is the initial state, which worker 0 stores or mails to its owner.
  levelStates[0].store(1, std::memory_order_relaxed);
}

bool ParallelSearch::failed() {
  const std::lock_guard<std::mutex> lock(failureMutex);
  return firstFailure != nullptr;
}

void ParallelSearch::goAcross(verifier::ProcessLevels& levels, bool holdsInitial) {
  across = &levels;
  // Mail from other processes arrives in rounds while the level goes on,
  // and wakes its owner as local mail does.
  levels.deliverTo([this](uint32_t store, uint64_t level, std::vector<uint32_t>& words, int32_t states) {
    mail(store, level, words, states);
  });
  // Level 0 is the initial state, which one process alone has.
  levelStates[0].store(holdsInitial ? 1 : 0, std::memory_order_relaxed);
}

void ParallelSearch::fail(std::exception_ptr failure) {
  {
    const std::lock_guard<std::mutex> lock(failureMutex);
    if (firstFailure == nullptr) {
      firstFailure = std::move(failure);
    }
  }
  requestStop();
}

bool ParallelSearch::waitForMail(uint32_t self) {
  if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The last busy worker, and nothing in flight.
    finished.store(true, std::memory_order_release);
    wakeAll();
    return false;
  }
  return waitUntil(self, [&] {
    if (!hasWork(self)) {
      return false;
    }
    outstanding.fetch_add(1, std::memory_order_acq_rel);
    return true;
  });
}

void ParallelSearch::beginLevel(uint32_t self, uint64_t level, int32_t states) {
  // Released: a helper that then takes one of the worker's stores sees the level (see helpableStore).
  counts[self].level.store(level, std::memory_order_release);
  levelStates[level & 1].fetch_add(states, std::memory_order_acq_rel);
}

void ParallelSearch::expandedLevel(uint64_t level) {
  const uint32_t parity = level & 1;
  if (unexpanded[parity].fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  // Every worker has begun the level (and counted its states) before it
  // could subtract itself, and every donor of the level counted its batch
  // while it still counted itself: the level is expanded, and its mail is
  // in the inboxes. Nobody touches its entries again until the level after
  // next, which begins only after the next one closes.
  const int64_t states = levelStates[parity].load(std::memory_order_acquire);
  levelStates[parity].store(0, std::memory_order_relaxed);
  unexpanded[parity].store(static_cast<int32_t>(workers), std::memory_order_relaxed);
  if (across != nullptr) {
    closeAcross(level, states);
    return;
  }
  if (states == 0) {
    // No worker had a state to take in the level: nothing waits, nothing was mailed.
    finished.store(true, std::memory_order_release);
  } else {
    closed.store(level + 1, std::memory_order_release);
  }
  wakeAll();
}

void ParallelSearch::closeAcross(uint64_t level, int64_t states) {
  // The other processes' mail of the level is in the inboxes before the
  // level counts as closed, so that no worker begins the next one without it.
  const verifier::SearchExchange::LevelEnd end = across->close(states, stopRequested(), failed());
  if (end.stopped >= 0 || end.failed >= 0) {
    requestStop();
    return;
  }
  if (end.states == 0) {
    finished.store(true, std::memory_order_release);
  } else {
    closed.store(level + 1, std::memory_order_release);
  }
  wakeAll();
}

bool ParallelSearch::waitInLevel(uint32_t self, uint64_t level) {
  return waitUntil(self, [&] { return levelClosed(level) || hasWork(self) || helpableStore(self) >= 0; });
}

template <class Ready>
bool ParallelSearch::waitUntil(uint32_t self, Ready ready) {
  // Look for a while (mail and the next level often follow soon), then
  // sleep until woken. Waking a sleeping thread costs the waker a system
  // call and the sleeper up to milliseconds on a busy virtual machine, and
  // the end of every level wakes every worker. The wake count is read
  // before the conditions, so an event after them ends the sleep at once.
  std::atomic<uint32_t>& wakes = counts[self].wakes;
  std::chrono::steady_clock::time_point lookUntil{};
  for (uint32_t round = 0;; ++round) {
    const uint32_t seen = wakes.load(std::memory_order_acquire);
    if (stopRequested() || finished.load(std::memory_order_acquire)) {
      return false;
    }
    if (ready()) {
      return true;
    }
    if (round < LOOKS_BEFORE_CLOCK) {
      continue;
    }
    if (lookBeforeSleep.count() > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (round == LOOKS_BEFORE_CLOCK) {
        lookUntil = now + lookBeforeSleep;
      }
      if (now < lookUntil) {
        pauseAWhile();
        continue;
      }
    }
    sleepUnlessWoken(self, seen);
  }
}

void ParallelSearch::sleepUnlessWoken(uint32_t self, uint32_t seen) {
  Counts& count = counts[self];
  count.sleeping.store(true, std::memory_order_seq_cst);
  if (count.wakes.load(std::memory_order_seq_cst) == seen) {
    // Returns at once when the count has moved on; a spurious return only
    // makes the caller look again.
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count.wakes), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    count.wakes.wait(seen, std::memory_order_seq_cst);
#endif
  }
  count.sleeping.store(false, std::memory_order_relaxed);
}

void ParallelSearch::wakeSleeper(std::atomic<uint32_t>& wakes) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakes), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#else
  wakes.notify_one();
#endif
}

void ParallelSearch::mail(uint32_t to, uint64_t level, std::vector<uint32_t>& words, int32_t states) {
  if (!levels) {
    outstanding.fetch_add(states, std::memory_order_acq_rel);
  }
  inbox(to, level).append(words, states);
  wake(workerOf(to));
}

void ParallelSearch::unlockStore(uint32_t store) {
  unlockStore(store, lists[store]->stateCount(), lists[store]->waitingSize());
}

void ParallelSearch::lockStore(uint32_t store) {
  while (!tryLockStore(store)) {
    pauseAWhile();
  }
}

int32_t ParallelSearch::helpableStore(uint32_t self) const {
  if (storesPerWorker < 2) {
    return -1;
  }
  for (uint32_t store = 0; store < stores; ++store) {
    const uint32_t owner = workerOf(store);
    if (owner != self && inboxes[2 * store + (levelOf(owner) & 1)].pending() > 0 &&
        !storeLocks[store].held.load(std::memory_order_relaxed)) {
      return static_cast<int32_t>(store);
    }
  }
  return -1;
}

namespace {
// Counts::handed of a worker claimed by a donor that has not handed yet.
constexpr int32_t CLAIMED = -1;
}  // namespace

int32_t ParallelSearch::claimHungry(uint32_t self, uint64_t level, int32_t most) {
  for (uint32_t step = 1; step < workers; ++step) {
    const uint32_t w = (self + step) % workers;
    Counts& other = counts[w];
    // Level by level, mail is for the next level: only what is left of
    // the current one counts. A worker still storing its mail of the level
    // before is busy; one in this level stays in it until the donor (which
    // is in it too) has expanded its states.
    // Without levels each worker has one store, whose number is the worker's.
    const int32_t load = other.current.load(std::memory_order_relaxed) + (levels ? 0 : inbox(w, 0).pending());
    if (other.handed.load(std::memory_order_relaxed) != 0 || load >= most ||
        (levels && other.level.load(std::memory_order_relaxed) != level)) {
      continue;
    }
    int32_t none = 0;
    if (other.handed.compare_exchange_strong(none, CLAIMED, std::memory_order_acq_rel)) {
      return static_cast<int32_t>(w);
    }
  }
  return -1;
}

void ParallelSearch::hand(uint32_t to, uint64_t level, std::vector<uint32_t>& words, int32_t states) {
  // Set before the batch is visible, so the worker's count never goes below 0.
  counts[to].handed.store(states, std::memory_order_release);
  if (states == 0) {
    return;
  }
  if (levels) {
    // The donor still counts as not done with the level, so the level
    // cannot close before the batch is counted.
    unexpanded[level & 1].fetch_add(1, std::memory_order_acq_rel);
  } else {
    outstanding.fetch_add(states, std::memory_order_acq_rel);
  }
  handed[to].append(words, states);
  wake(to);
}

int64_t ParallelSearch::exploredTotal() const {
  int64_t total = 0;
  for (uint32_t w = 0; w < workers; ++w) {
    total += counts[w].explored.load(std::memory_order_relaxed);
  }
  return total;
}

int64_t ParallelSearch::storedTotal() const {
  int64_t total = 0;
  for (uint32_t w = 0; w < workers; ++w) {
    total += counts[w].stored.load(std::memory_order_relaxed);
  }
  return total;
}

int64_t ParallelSearch::waitingTotal() const {
  int64_t total = 0;
  for (uint32_t w = 0; w < workers; ++w) {
    total += counts[w].waiting.load(std::memory_order_relaxed);
  }
  return total;
}

void ParallelSearch::workerEnded() {
  const std::lock_guard<std::mutex> lock(endMutex);
  if (--running == 0) {
    allEnded.notify_all();
  }
}

bool ParallelSearch::waitForWorkers(int32_t millis) {
  std::unique_lock<std::mutex> lock(endMutex);
  return allEnded.wait_for(lock, std::chrono::milliseconds(millis), [this] { return running == 0; });
}

// ---- The router ------------------------------------------------------------------------

void WorkerRouter::set(const char* key, void* value) { pipeline::take(key, value, verifier::COLOR_STATE_SET, css); }

void WorkerRouter::attach(ParallelSearch* joined, uint32_t worker, LocalStores* stores) {
  search = joined;
  local = stores;
  self = worker;
  currentLevel = 0;
  batch = joined != nullptr ? std::max<int32_t>(BATCH / static_cast<int32_t>(joined->storesPerWorker), 1) : BATCH;
  outboxes.assign(joined != nullptr ? joined->owners() : 0, Outbox{});
}

bool WorkerRouter::put(Successor* item) {
  SymbolicState* state = item->state;
  // The state is this stage's until the list takes it: when the key (its
  // scratch grows on first use) or the encoding cannot be had, it goes back
  // to the pool before the failure goes on.
  uint32_t owner = self;
  try {
    owner = search->ownership.ownerOf(*state, [&] { return css->makeKey(*state); });
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  const int32_t store = search->localStore(owner);
  if (local == nullptr) {
    if (store == static_cast<int32_t>(self)) {
      return output->put(item);
    }
  } else if (store >= 0 && search->workerOf(static_cast<uint32_t>(store)) == self) {
    // One of this worker's stores: stored at once unless a helper holds it.
    bool answer = false;
    if (local->tryPut(static_cast<uint32_t>(store), item, answer)) {
      return answer;
    }
  }
  try {
    // Mail that leaves the process takes its zones' minimal graphs.
    if (store >= 0) {
      storage::encodeState(*state, outboxes[owner].words);
    } else {
      storage::encodeStateMinimal(*state, outboxes[owner].words);
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  Outbox& box = outboxes[owner];
  System::releaseState(state);
  if (++box.states >= batch) {
    send(owner, box);
  }
  return true;
}

void WorkerRouter::send(uint32_t owner, Outbox& box) {
  const int32_t store = search->localStore(owner);
  if (store >= 0) {
    search->mail(static_cast<uint32_t>(store), currentLevel, box.words, box.states);
  } else {
    search->mailAcross(owner, box.words, box.states);
  }
  box.states = 0;
}

void WorkerRouter::flush() {
  for (uint32_t to = 0; to < outboxes.size(); ++to) {
    Outbox& box = outboxes[to];
    if (box.states > 0) {
      send(to, box);
    }
  }
}

// ---- The end of the list ---------------------------------------------------------------

bool StoredStateSink::put(Successor* item) {
  if (item != nullptr) {
    System::releaseState(item->state);
  }
  return true;
}

// ---- The shared sink -------------------------------------------------------------------

void SharedSink::attach(ParallelSearch* joined, pipeline::Sink<Successor>* driverSink) {
  search = joined;
  target = driverSink;
}

bool SharedSink::put(Successor* item) {
  const std::lock_guard<std::mutex> lock(search->sinkMutex);
  if (search->stopRequested()) {
    if (item != nullptr) {
      System::releaseState(item->state);
    }
    return false;
  }
  return target->put(item);
}
