#include "verifier/ParallelCycleSearch.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/hash.h"
#include "dbm/bounds.h"
#include "pipeline/stage.h"
#include "runtime/Location.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/StateExchange.h"
#include "storage/Successor.h"
#include "verifier/LivenessChecker.h"
#include "verifier/ParallelReachability.h"

namespace {

/** The source of a root's successor: no node. */
constexpr uint64_t NO_SOURCE = ~uint64_t{0};
/** A node's identity: its worker above this bit, its index in the worker's nodes below. */
constexpr uint32_t WORKER_SHIFT = 40;
/** Encoded states per mailing (see WorkerRouter::BATCH). */
constexpr int32_t BATCH = 64;
/** Mail goes out after this many expansions at the latest, so that no owner starves. */
constexpr uint32_t FLUSH_INTERVAL = 32;

uint64_t nodeId(uint32_t worker, uint32_t index) { return (uint64_t{worker} << WORKER_SHIFT) | index; }

/** A hash of the state's discrete part: its locations' indices, then its variables. */
uint32_t discreteHash(const SymbolicState& state, std::vector<uint32_t>& scratch) {
  const auto processes = static_cast<std::size_t>(state.processCount);
  scratch.resize(processes);
  for (std::size_t p = 0; p < processes; ++p) {
    scratch[p] = static_cast<uint32_t>(state.locations[p]->index);
  }
  const uint32_t locations = base::hashWords(scratch.data(), processes, 0);
  return base::hashWords(state.variables.values, static_cast<std::size_t>(state.variables.length), locations);
}

/** The owner of a discrete hash among `workers`, mixed apart from the bucket the hash chooses. */
uint32_t ownerOf(uint32_t hash, uint32_t workers) {
  const uint32_t mixed = (hash ^ (hash >> 16)) * 0x45d9f3bU;
  return static_cast<uint32_t>((uint64_t{mixed ^ (mixed >> 16)} * workers) >> 32);
}

/**
 * One worker: its stored nodes, their edges, and the last stage of its
 * checker's successor chain (put), which stores or mails each successor.
 */
class Worker : public pipeline::Sink<Successor> {
 public:
  struct EdgeRecord {
    uint64_t source;
    uint32_t target;
  };

  Worker(ParallelSearch& search, uint32_t self, LivenessChecker& checker, System& system)
      : search(search), self(self), checker(checker), system(system), outboxes(search.workers) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() override { releaseNodes(); }

  /** Stores the successor when this worker owns it, else mails it to its owner. */
  bool put(Successor* item) override {
    if (item == nullptr) {
      return true;
    }
    SymbolicState* state = item->state;
    uint32_t hash = 0;
    try {
      hash = discreteHash(*state, scratch);
    } catch (...) {
      System::releaseState(state);
      throw;
    }
    const uint32_t owner = ownerOf(hash, search.workers);
    if (owner == self) {
      store(state, currentSource, hash);
      return true;
    }
    Outbox& out = outboxes[owner];
    try {
      out.words.push_back(static_cast<uint32_t>(currentSource));
      out.words.push_back(static_cast<uint32_t>(currentSource >> 32));
      storage::encodeState(*state, out.words);
    } catch (...) {
      System::releaseState(state);
      throw;
    }
    System::releaseState(state);
    if (++out.states == BATCH) {
      mail(owner);
    }
    return true;
  }

  /** The whole work of the worker until the search ends; failures go to the search. */
  void work(const std::vector<uint32_t>& rootWords, const std::vector<std::size_t>& rootStarts) {
    try {
      // The roots are shared out by index; each goes through the chain's
      // delay and extrapolation on the worker that enters it.
      for (std::size_t r = self; r < rootStarts.size() && !search.stopRequested(); r += search.workers) {
        SymbolicStateHandle root(system.newState());
        storage::decodeState(rootWords.data() + rootStarts[r], *root);
        Successor item(root.release(), Successor::emptyTransition());
        currentSource = NO_SOURCE;
        checker.enterRoot(&item);
      }
      flush();
      uint32_t sinceFlush = 0;
      while (!search.stopRequested()) {
        receive();
        if (explored < nodes.size()) {
          if (!explore(nodes[explored++])) {
            search.requestStop();
            break;
          }
          if (++sinceFlush == FLUSH_INTERVAL) {
            flush();
            sinceFlush = 0;
          }
          continue;
        }
        flush();
        sinceFlush = 0;
        if (!search.hasWork(self) && !search.waitForMail(self)) {
          break;
        }
      }
    } catch (...) {
      search.fail(std::current_exception());
    }
    // The node states go back to this thread's pool; the edges stay for the driver.
    releaseNodes();
    for (Outbox& out : outboxes) {
      out = Outbox();
    }
    search.clearMail(self);
  }

  /** Whether a detector reported one of this worker's nodes. */
  bool candidate = false;
  /** Nodes stored and explored by this worker. */
  uint64_t storedCount = 0;
  std::size_t explored = 0;
  std::vector<EdgeRecord> edges;

 private:
  struct Outbox {
    std::vector<uint32_t> words;
    int32_t states = 0;
  };

  /** Judges the node and expands it; false when a detector reported it. */
  bool explore(SymbolicState* node) {
    search.explored(self);
    if (checker.endsWitness(node)) {
      candidate = true;
      return false;
    }
    currentSource = nodeId(self, static_cast<uint32_t>(explored - 1));
    checker.expand(node);
    return true;
  }

  /** Records the edge from `source` into the node equal to the state, which becomes a new node when none is. */
  void store(SymbolicState* state, uint64_t source, uint32_t hash) {
    uint32_t target = 0;
    try {
      std::vector<uint32_t>& bucket = index[hash];
      bool known = false;
      for (const uint32_t stored : bucket) {
        const SymbolicState& node = *nodes[stored];
        if (node.equalDiscrete(*state) && state->zone.zoneWiseRelation(node.zone) == dbm::RELATION_EQUAL) {
          target = stored;
          known = true;
          break;
        }
      }
      if (known) {
        System::releaseState(std::exchange(state, nullptr));
      } else {
        target = static_cast<uint32_t>(nodes.size());
        nodes.push_back(state);
        state = nullptr;
        ++storedCount;
        bucket.push_back(target);
      }
      if (source != NO_SOURCE) {
        edges.push_back(EdgeRecord{source, target});
      }
    } catch (...) {
      // A lost edge could hide a cycle: the failure ends the search.
      if (state != nullptr) {
        System::releaseState(state);
      }
      throw;
    }
  }

  void mail(uint32_t owner) {
    Outbox& out = outboxes[owner];
    search.mail(owner, 0, out.words, out.states);
    out.states = 0;
  }

  void flush() {
    for (uint32_t owner = 0; owner < search.workers; ++owner) {
      if (outboxes[owner].states > 0) {
        mail(owner);
      }
    }
  }

  /** Stores the mail that waits for this worker. */
  void receive() {
    storage::Inbox& inbox = search.inbox(self, 0);
    if (inbox.pending() == 0) {
      return;
    }
    delivery.clear();  // what a failed delivery left
    const int32_t states = inbox.take(delivery);
    for (const std::vector<uint32_t>& batch : delivery) {
      const uint32_t* at = batch.data();
      const uint32_t* const end = at + batch.size();
      while (at != end) {
        const uint64_t source = uint64_t{at[0]} | (uint64_t{at[1]} << 32);
        SymbolicStateHandle state(system.newState());
        at = storage::decodeState(at + 2, *state);
        const uint32_t hash = discreteHash(*state, scratch);
        store(state.release(), source, hash);
      }
    }
    inbox.recycle(delivery);
    search.received(states);
  }

  void releaseNodes() noexcept {
    for (SymbolicState* node : nodes) {
      System::releaseState(node);
    }
    nodes.clear();
    index.clear();
  }

  ParallelSearch& search;
  const uint32_t self;
  LivenessChecker& checker;
  System& system;
  std::vector<SymbolicState*> nodes;
  /** Per discrete hash, the indices of the nodes with that hash. */
  std::unordered_map<uint32_t, std::vector<uint32_t>> index;
  std::vector<Outbox> outboxes;
  storage::Inbox::Batches delivery;
  std::vector<uint32_t> scratch;
  /** The node whose successors the chain now hands on, or NO_SOURCE for a root. */
  uint64_t currentSource = NO_SOURCE;
};

/**
 * Whether the graph of the workers' edges has a cycle: removes the nodes
 * that no edge enters until none is left (no cycle) or every node left has
 * an entering edge (each of them then lies on a cycle or behind one).
 */
bool hasCycle(const std::vector<std::unique_ptr<Worker>>& workers) {
  std::vector<uint64_t> first(workers.size() + 1, 0);
  for (std::size_t w = 0; w < workers.size(); ++w) {
    first[w + 1] = first[w] + workers[w]->storedCount;
  }
  const uint64_t nodes = first.back();
  const auto global = [&first](uint64_t id) {
    return first[id >> WORKER_SHIFT] + (id & ((uint64_t{1} << WORKER_SHIFT) - 1));
  };
  // The edges by source (counting sort), and the entering edges of each node.
  std::vector<uint64_t> start(nodes + 1, 0);
  std::vector<uint32_t> entering(nodes, 0);
  for (std::size_t w = 0; w < workers.size(); ++w) {
    for (const Worker::EdgeRecord& edge : workers[w]->edges) {
      ++start[global(edge.source) + 1];
      ++entering[first[w] + edge.target];
    }
  }
  for (uint64_t n = 0; n < nodes; ++n) {
    start[n + 1] += start[n];
  }
  std::vector<uint64_t> targets(start.back());
  {
    std::vector<uint64_t> next(start.begin(), start.end() - 1);
    for (std::size_t w = 0; w < workers.size(); ++w) {
      for (const Worker::EdgeRecord& edge : workers[w]->edges) {
        targets[next[global(edge.source)]++] = first[w] + edge.target;
      }
    }
  }
  std::vector<uint64_t> free;
  for (uint64_t n = 0; n < nodes; ++n) {
    if (entering[n] == 0) {
      free.push_back(n);
    }
  }
  uint64_t removed = 0;
  while (!free.empty()) {
    const uint64_t n = free.back();
    free.pop_back();
    ++removed;
    for (uint64_t e = start[n]; e < start[n + 1]; ++e) {
      if (--entering[targets[e]] == 0) {
        free.push_back(targets[e]);
      }
    }
  }
  return removed < nodes;
}

}  // namespace

void ParallelCycleSearch::addRoot(const SymbolicState& state) {
  rootStarts.push_back(rootWords.size());
  try {
    storage::encodeState(state, rootWords);
  } catch (...) {
    rootWords.resize(rootStarts.back());
    rootStarts.pop_back();
    throw;
  }
}

void ParallelCycleSearch::loadRoot(int64_t r, SymbolicState& state) const {
  storage::decodeState(rootWords.data() + rootStarts[static_cast<std::size_t>(r)], state);
}

void ParallelCycleSearch::clearRoots() {
  rootWords = std::vector<uint32_t>();
  rootStarts = std::vector<std::size_t>();
}

ParallelCycleSearch::Outcome ParallelCycleSearch::run(System& system, const std::vector<LivenessChecker*>& checkers) {
  const auto count = static_cast<uint32_t>(checkers.size());
  ParallelSearch search(count, 1, storage::Ownership(system, count), false);
  std::vector<std::unique_ptr<Worker>> workers;
  workers.reserve(count);
  for (uint32_t w = 0; w < count; ++w) {
    workers.push_back(std::make_unique<Worker>(search, w, *checkers[w], system));
  }
  // However this is left: every checker back to its own chain.
  struct Rewire {
    const std::vector<LivenessChecker*>& checkers;
    ~Rewire() {
      for (LivenessChecker* checker : checkers) {
        checker->endExpansion();
      }
    }
  } rewire{checkers};
  for (uint32_t w = 0; w < count; ++w) {
    checkers[w]->beginExpansion(workers[w].get());
  }

  // The threads wait at a gate until all have been made; when one cannot
  // be, they all leave without work and the search answers "candidate",
  // so that the caller searches on one thread.
  std::mutex gateMutex;
  std::condition_variable gateSignal;
  int gate = 0;  // guarded by gateMutex: 0 wait, 1 work, -1 leave
  const auto openGate = [&](int how) {
    {
      const std::lock_guard<std::mutex> lock(gateMutex);
      gate = how;
    }
    gateSignal.notify_all();
  };
  std::vector<std::thread> threads;
  threads.reserve(count);
  bool started = true;
  try {
    for (uint32_t w = 1; w < count; ++w) {
      threads.emplace_back([&, w] {
        {
          std::unique_lock<std::mutex> lock(gateMutex);
          gateSignal.wait(lock, [&] { return gate != 0; });
          if (gate < 0) {
            return;
          }
        }
        verifier::setWorkerIndex(static_cast<int32_t>(w));
        workers[w]->work(rootWords, rootStarts);
        search.workerEnded();
      });
    }
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) {
    openGate(-1);
    for (std::thread& thread : threads) {
      thread.join();
    }
    Outcome none;
    none.candidate = true;
    return none;
  }
  openGate(1);
  workers[0]->work(rootWords, rootStarts);
  search.workerEnded();
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (std::exception_ptr failure = search.failure(); failure != nullptr) {
    std::rethrow_exception(failure);
  }

  Outcome outcome;
  for (const std::unique_ptr<Worker>& worker : workers) {
    outcome.candidate = outcome.candidate || worker->candidate;
    outcome.explored += static_cast<int64_t>(worker->explored);
    outcome.stored += static_cast<int64_t>(worker->storedCount);
  }
  if (!outcome.candidate && !search.stopRequested()) {
    outcome.candidate = hasCycle(workers);
  }
  return outcome;
}
