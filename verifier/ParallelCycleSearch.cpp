#include "verifier/ParallelCycleSearch.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/hash.h"
#include "pipeline/stage.h"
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

/**
 * Words of an encoded state (storage/StateExchange.h) that say which state
 * it is: all but the first two, the search words (trace index, kept in
 * passed), which equal states need not share.
 */
constexpr std::size_t SEARCH_WORDS = 2;

uint32_t keyHash(const uint32_t* words, std::size_t length) {
  return base::hashWords(words + SEARCH_WORDS, length - SEARCH_WORDS, 0);
}

/** The owner of a key hash among `workers`, mixed apart from the bucket the hash chooses. */
uint32_t ownerOf(uint32_t hash, uint32_t workers) {
  const uint32_t mixed = (hash ^ (hash >> 16)) * 0x45d9f3bU;
  return static_cast<uint32_t>((uint64_t{mixed ^ (mixed >> 16)} * workers) >> 32);
}

/**
 * One worker: its stored nodes (encoded, one after the other in one
 * array), their edges, and the last stage of its checker's successor chain
 * (put), which stores or mails each successor. Two successors are the same
 * node when their encodings agree word for word (search words aside): the
 * same discrete part and the same zone matrices in the same order. Equal
 * zones written otherwise make two nodes, which costs time but loses no
 * path.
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
  ~Worker() override { expanded.reset(); }

  /** Stores the successor when this worker owns it, else mails it to its owner; its state goes back to the pool. */
  bool put(Successor* item) override {
    if (item == nullptr) {
      return true;
    }
    SymbolicStateHandle state(item->state);
    encoded.clear();
    storage::encodeState(*state, encoded);
    state.reset();
    const uint32_t hash = keyHash(encoded.data(), encoded.size());
    const uint32_t owner = ownerOf(hash, search.workers);
    if (owner == self) {
      store(encoded.data(), encoded.size(), hash, currentSource);
      return true;
    }
    Outbox& out = outboxes[owner];
    out.words.push_back(static_cast<uint32_t>(currentSource));
    out.words.push_back(static_cast<uint32_t>(currentSource >> 32));
    out.words.push_back(static_cast<uint32_t>(encoded.size()));
    out.words.insert(out.words.end(), encoded.begin(), encoded.end());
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
        if (explored < nodeStart.size()) {
          if (!explore(static_cast<uint32_t>(explored++))) {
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
    // The state of this thread's pool goes back to it; the edges stay for the driver.
    expanded.reset();
    words = std::vector<uint32_t>();
    nodeStart = std::vector<std::size_t>();
    sameHash = std::vector<uint32_t>();
    firstOfHash = std::unordered_map<uint32_t, uint32_t>();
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
  static constexpr uint32_t NO_NODE = ~uint32_t{0};

  /** Judges node `n` and expands it; false when a detector reported it. */
  bool explore(uint32_t n) {
    search.explored(self);
    if (!expanded) {
      expanded.reset(system.newState());
    }
    storage::decodeState(words.data() + nodeStart[n], *expanded);
    if (checker.endsWitness(expanded.get())) {
      candidate = true;
      return false;
    }
    currentSource = nodeId(self, n);
    checker.expand(expanded.get());
    return true;
  }

  /** Records the edge from `source` into the node of the encoded state, which becomes a new node when there is none. */
  void store(const uint32_t* state, std::size_t length, uint32_t hash, uint64_t source) {
    uint32_t target = NO_NODE;
    const auto found = firstOfHash.find(hash);
    for (uint32_t n = found != firstOfHash.end() ? found->second : NO_NODE; n != NO_NODE; n = sameHash[n]) {
      const std::size_t at = nodeStart[n];
      const std::size_t end = n + 1 < nodeStart.size() ? nodeStart[n + 1] : words.size();
      if (end - at == length &&
          std::equal(state + SEARCH_WORDS, state + length, words.begin() + static_cast<std::ptrdiff_t>(at + SEARCH_WORDS))) {
        target = n;
        break;
      }
    }
    if (target == NO_NODE) {
      // A lost node or edge could hide a cycle: a failure here ends the search.
      target = static_cast<uint32_t>(nodeStart.size());
      nodeStart.push_back(words.size());
      words.insert(words.end(), state, state + length);
      sameHash.push_back(found != firstOfHash.end() ? found->second : NO_NODE);
      firstOfHash[hash] = target;
      ++storedCount;
    }
    if (source != NO_SOURCE) {
      edges.push_back(EdgeRecord{source, target});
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
        const std::size_t length = at[2];
        at += 3;
        store(at, length, keyHash(at, length), source);
        at += length;
      }
    }
    inbox.recycle(delivery);
    search.received(states);
  }

  ParallelSearch& search;
  const uint32_t self;
  LivenessChecker& checker;
  System& system;
  /** The encoded nodes one after the other; node n starts at nodeStart[n]. */
  std::vector<uint32_t> words;
  std::vector<std::size_t> nodeStart;
  /** Per key hash its latest node, and per node the one stored before it with the same hash. */
  std::unordered_map<uint32_t, uint32_t> firstOfHash;
  std::vector<uint32_t> sameHash;
  std::vector<Outbox> outboxes;
  storage::Inbox::Batches delivery;
  std::vector<uint32_t> encoded;
  /** The node being expanded, decoded (a state of this thread's pool). */
  SymbolicStateHandle expanded;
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
