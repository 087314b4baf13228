#include "verifier/ParallelCycleSearch.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <algorithm>
#include <utility>

#include "base/hash.h"
#include "base/sysinfo.h"
#include "pipeline/stage.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/PassedWaitingList.h"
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
 * The first words of an encoded state (storage/StateExchange.h) are the
 * search words (trace index, kept in passed), which equal states need not
 * share; then come the zone count, the discrete part (locations, variables,
 * meta variables) and the zones.
 */
constexpr std::size_t SEARCH_WORDS = 2;

/** The owner of a hash among `workers`, mixed apart from the slot the hash chooses. */
uint32_t ownerOf(uint32_t hash, uint32_t workers) {
  const uint32_t mixed = (hash ^ (hash >> 16)) * 0x45d9f3bU;
  return static_cast<uint32_t>((uint64_t{mixed ^ (mixed >> 16)} * workers) >> 32);
}

/**
 * Records of equal length or not, kept one after the other in one array
 * and found again by their words: open addressing over record numbers, the
 * table at most half full. Records are never removed.
 */
class RecordTable {
 public:
  /** The number of the record equal to words[0, length), entered when new; `hash` is its hash. */
  uint32_t intern(const uint32_t* record, std::size_t length, uint32_t hash) {
    if (2 * (hashes.size() + 1) > slots.size()) {
      grow();
    }
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots[slot] != NONE; slot = (slot + 1) & mask) {
      const uint32_t r = slots[slot];
      if (hashes[r] == hash && size(r) == length && std::equal(record, record + length, at(r))) {
        return r;
      }
    }
    const auto r = static_cast<uint32_t>(hashes.size());
    starts.push_back(words.size());
    words.insert(words.end(), record, record + length);
    hashes.push_back(hash);
    slots[slot] = r;
    return r;
  }
  const uint32_t* at(uint32_t r) const { return words.data() + starts[r]; }
  std::size_t size(uint32_t r) const { return (r + 1 < starts.size() ? starts[r + 1] : words.size()) - starts[r]; }
  uint32_t count() const { return static_cast<uint32_t>(hashes.size()); }
  void clear() { *this = RecordTable(); }

 private:
  static constexpr uint32_t NONE = ~uint32_t{0};
  void grow() {
    std::vector<uint32_t> grown(std::max<std::size_t>(1024, 2 * slots.size()), NONE);
    const std::size_t mask = grown.size() - 1;
    for (uint32_t r = 0; r < hashes.size(); ++r) {
      std::size_t slot = hashes[r] & mask;
      while (grown[slot] != NONE) {
        slot = (slot + 1) & mask;
      }
      grown[slot] = r;
    }
    slots.swap(grown);
  }
  std::vector<uint32_t> words;
  std::vector<std::size_t> starts;
  std::vector<uint32_t> hashes;
  std::vector<uint32_t> slots;
};

/** The roots of one run, shared by its workers. */
struct RootFeed {
  const std::vector<uint32_t>& words;
  const std::vector<std::size_t>& starts;
  const std::vector<storage::PassedWaitingList*>& lists;
  Expression* trigger;
  const std::function<void()>& entered;
  /** The workers still entering roots, and the next list a worker may take. */
  std::atomic<uint32_t> entering;
  std::atomic<std::size_t> nextList{0};
  /** Raised when a list cannot enumerate its states. */
  std::atomic<bool> unlisted{false};
  /**
   * Raised (and signalled) once every worker has entered its roots and the
   * lists are gone: no worker expands a node before, so that the graph
   * does not grow while the lists still hold their memory.
   */
  std::atomic<bool> allEntered{false};
  std::mutex mutex;
  std::condition_variable signal;
};

/**
 * Records of one fixed length (the discrete parts of the states), each kept
 * in as few bytes per word as every record so far needs (1, 2 or 4: the
 * locations and most variables of a model fit in one), and found again by
 * their words: open addressing over record numbers, the table at most half
 * full. When a record needs wider words, every record is written again
 * wider. Records are never removed.
 */
class PackedRecordTable {
 public:
  explicit PackedRecordTable(std::size_t length) : length(length) {}

  /** The number of the record equal to words[0, length), entered when new. */
  uint32_t intern(const uint32_t* record) {
    while (widthOf(record) > width) {
      widen();
    }
    pack(record, packed);
    if (2 * (count() + 1) > slots.size()) {
      grow();
    }
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = hashOf(packed.data()) & mask;
    for (; slots[slot] != NONE; slot = (slot + 1) & mask) {
      const uint32_t r = slots[slot];
      if (std::equal(packed.begin(), packed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r * recordBytes()))) {
        return r;
      }
    }
    const uint32_t r = count();
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    slots[slot] = r;
    return r;
  }
  /** Appends the words of record `r` to `out`. */
  void appendTo(uint32_t r, std::vector<uint32_t>& out) const {
    const uint8_t* at = bytes.data() + r * recordBytes();
    for (std::size_t i = 0; i < length; ++i, at += width) {
      uint32_t word = 0;
      for (std::size_t b = 0; b < width; ++b) {
        word |= uint32_t{at[b]} << (8 * b);
      }
      out.push_back(word);
    }
  }
  uint32_t count() const { return length == 0 ? 0 : static_cast<uint32_t>(bytes.size() / recordBytes()); }
  void clear() { *this = PackedRecordTable(length); }

 private:
  static constexpr uint32_t NONE = ~uint32_t{0};
  std::size_t recordBytes() const { return length * width; }
  std::size_t widthOf(const uint32_t* record) const {
    uint32_t all = 0;
    for (std::size_t i = 0; i < length; ++i) {
      all |= record[i];
    }
    return all < 0x100U ? 1 : all < 0x10000U ? 2 : 4;
  }
  void pack(const uint32_t* record, std::vector<uint8_t>& out) const {
    out.resize(recordBytes());
    uint8_t* at = out.data();
    for (std::size_t i = 0; i < length; ++i) {
      for (std::size_t b = 0; b < width; ++b) {
        *at++ = static_cast<uint8_t>(record[i] >> (8 * b));
      }
    }
  }
  uint32_t hashOf(const uint8_t* record) const {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t b = 0; b < recordBytes(); ++b) {
      hash = (hash ^ record[b]) * 0x100000001b3ULL;
    }
    return static_cast<uint32_t>(hash ^ (hash >> 32));
  }
  void widen() {
    std::vector<uint32_t> words;
    words.reserve(length * count());
    for (uint32_t r = 0; r < count(); ++r) {
      appendTo(r, words);
    }
    width *= 2;
    bytes.clear();
    for (uint32_t r = 0; r * length < words.size(); ++r) {
      pack(words.data() + r * length, packed);
      bytes.insert(bytes.end(), packed.begin(), packed.end());
    }
    bytes.shrink_to_fit();
    slots.clear();
    grow();
  }
  void grow() {
    std::vector<uint32_t> grown(std::max<std::size_t>(1024, 2 * slots.size()), NONE);
    const std::size_t mask = grown.size() - 1;
    for (uint32_t r = 0; r < count(); ++r) {
      std::size_t slot = hashOf(bytes.data() + r * recordBytes()) & mask;
      while (grown[slot] != NONE) {
        slot = (slot + 1) & mask;
      }
      grown[slot] = r;
    }
    slots.swap(grown);
  }
  std::size_t length;
  std::size_t width = 1;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> slots;
  std::vector<uint8_t> packed;  // the record being entered, packed
};

/**
 * Node numbers, each for a pair (discrete record, zone record), found again
 * by the pair: open addressing over the numbers, the table at most three
 * quarters full (the nodes outnumber every other record of the graph but
 * the edges, so their slots are kept few). Nodes are never removed.
 */
class NodeTable {
 public:
  /** The number of the node of the pair, entered when new. */
  uint32_t intern(uint32_t discrete, uint32_t zone) {
    if (4 * (keys.size() + 1) > 3 * slots.size()) {
      grow();
    }
    const uint64_t key = (uint64_t{discrete} << 32) | zone;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = hashOf(key) & mask;; slot = (slot + 1) & mask) {
      const uint32_t n = slots[slot];
      if (n == NONE) {
        slots[slot] = static_cast<uint32_t>(keys.size());
        keys.push_back(key);
        return slots[slot];
      }
      if (keys[n] == key) {
        return n;
      }
    }
  }
  uint32_t discreteOf(uint32_t n) const { return static_cast<uint32_t>(keys[n] >> 32); }
  uint32_t zoneOf(uint32_t n) const { return static_cast<uint32_t>(keys[n]); }
  uint32_t count() const { return static_cast<uint32_t>(keys.size()); }
  void clear() { *this = NodeTable(); }

 private:
  static constexpr uint32_t NONE = ~uint32_t{0};
  static std::size_t hashOf(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }
  void grow() {
    std::vector<uint32_t> grown(std::max<std::size_t>(1024, 2 * slots.size()), NONE);
    const std::size_t mask = grown.size() - 1;
    for (uint32_t n = 0; n < keys.size(); ++n) {
      std::size_t slot = hashOf(keys[n]) & mask;
      while (grown[slot] != NONE) {
        slot = (slot + 1) & mask;
      }
      grown[slot] = n;
    }
    slots.swap(grown);
  }
  std::vector<uint64_t> keys;
  std::vector<uint32_t> slots;
};

/**
 * The edges into one worker's nodes from the nodes of one worker, each
 * (source index << 32) | target index, in blocks, so that growing never
 * copies what is there and the cycle test can free them block by block.
 */
class EdgeBlocks {
 public:
  void push(uint32_t source, uint32_t target) {
    if (size % BLOCK == 0) {
      // Owned before the list grows: a list that cannot grow frees it.
      std::unique_ptr<uint64_t[]> block(new uint64_t[BLOCK]);
      blocks.push_back(std::move(block));
    }
    blocks.back()[size % BLOCK] = (uint64_t{source} << 32) | target;
    ++size;
  }
  std::size_t count() const { return size; }
  /** Calls visit(source, target) for each edge; with `release`, each block goes once visited. */
  template <class Visit>
  void forEach(Visit visit, bool release) {
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const std::size_t end = std::min(BLOCK, size - b * BLOCK);
      const uint64_t* block = blocks[b].get();
      for (std::size_t e = 0; e < end; ++e) {
        visit(static_cast<uint32_t>(block[e] >> 32), static_cast<uint32_t>(block[e]));
      }
      if (release) {
        blocks[b].reset();
      }
    }
    if (release) {
      *this = EdgeBlocks();
    }
  }

 private:
  static constexpr std::size_t BLOCK = 4096;
  std::vector<std::unique_ptr<uint64_t[]>> blocks;
  std::size_t size = 0;
};

/**
 * One worker: its stored nodes, their edges, and the last stage of its
 * checker's successor chain (put), which stores or mails each successor.
 * The owner of a state is chosen by its zones alone, so that the states
 * that share zones are stored by one worker, which keeps each zone once (a
 * zone record), each discrete part once (a discrete record) and each node
 * as the pair of their numbers. Two successors are the same node when their
 * encodings agree word for word (search words aside): the same discrete
 * part and the same zone matrices in the same order. Equal zones written
 * otherwise make two nodes, which costs time but loses no path.
 */
class Worker : public pipeline::Sink<Successor> {
 public:
  Worker(ParallelSearch& search, uint32_t self, LivenessChecker& checker, System& system,
         const std::atomic<bool>* cancel)
      : search(search),
        self(self),
        checker(checker),
        system(system),
        cancel(cancel),
        outboxes(search.workers) {
    edgesFrom.resize(search.workers);
    const SymbolicStateHandle probe(system.newState());
    zoneWordsAt = SEARCH_WORDS + 1 + static_cast<std::size_t>(probe->processCount) +
                  static_cast<std::size_t>(probe->variables.length) +
                  static_cast<std::size_t>(probe->metaVariables.length);
    discretes = PackedRecordTable(zoneWordsAt - SEARCH_WORDS - 1);
  }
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
    const uint32_t hash = zoneHash(encoded.data(), encoded.size());
    const uint32_t owner = ownerOf(hash, search.workers);
    if (owner == self) {
      store(encoded.data(), encoded.size(), hash, currentSource);
      return true;
    }
    // Mailed: the source node, the zones' hash, the length, the state.
    Outbox& out = outboxes[owner];
    out.words.push_back(static_cast<uint32_t>(currentSource));
    out.words.push_back(static_cast<uint32_t>(currentSource >> 32));
    out.words.push_back(hash);
    out.words.push_back(static_cast<uint32_t>(encoded.size()));
    out.words.insert(out.words.end(), encoded.begin(), encoded.end());
    if (++out.states == BATCH) {
      mail(owner);
    }
    return true;
  }

  /** The whole work of the worker until the search ends; failures go to the search. */
  void work(RootFeed& roots) {
    try {
      enterRoots(roots);
      flush();
      awaitRoots(roots);
      uint32_t sinceFlush = 0;
      while (!search.stopRequested()) {
        if (cancel != nullptr && cancel->load(std::memory_order_acquire)) {
          candidate = true;
          search.requestStop();
          break;
        }
        receive();
        if (explored < nodes.count()) {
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
    storedCount = nodes.count();
    nodes.clear();
    discretes.clear();
    zones.clear();
    for (Outbox& out : outboxes) {
      out = Outbox();
    }
    search.clearMail(self);
  }

  /**
   * Enters this worker's roots: the added ones by index, the lists as they
   * come free. Each goes through the chain's delay and extrapolation here.
   * The last worker to end this calls the feed's `entered`.
   */
  void enterRoots(RootFeed& roots) {
    struct Entered {
      RootFeed& roots;
      ~Entered() {
        if (roots.entering.fetch_sub(1, std::memory_order_acq_rel) != 1) {
          return;
        }
        if (roots.entered) {
          roots.entered();
          // What the lists held stays with the heaps of the threads that
          // freed it unless given back: the graph grows on top of it.
          base::releaseFreeHeapMemory();
        }
        {
          const std::lock_guard<std::mutex> lock(roots.mutex);
          roots.allEntered.store(true, std::memory_order_release);
        }
        roots.signal.notify_all();
      }
    } entered{roots};
    currentSource = NO_SOURCE;
    for (std::size_t r = self; r < roots.starts.size() && !search.stopRequested(); r += search.workers) {
      SymbolicStateHandle root(system.newState());
      storage::decodeState(roots.words.data() + roots.starts[r], *root);
      Successor item(root.release(), Successor::emptyTransition());
      checker.enterRoot(&item);
    }
    for (std::size_t l = roots.nextList.fetch_add(1, std::memory_order_relaxed);
         l < roots.lists.size() && !search.stopRequested(); l = roots.nextList.fetch_add(1, std::memory_order_relaxed)) {
      const std::unique_ptr<pipeline::Source<storage::SymbolicStateReference*>> stored(roots.lists[l]->enumerate());
      if (stored == nullptr) {
        roots.unlisted.store(true, std::memory_order_relaxed);
        search.requestStop();
        return;
      }
      storage::SymbolicStateReference* reference = nullptr;
      while (!search.stopRequested() && stored->next(reference)) {
        SymbolicStateHandle root(system.newState());
        reference->load(root.get());
        // The trigger narrows the zone to where it holds, as the query stage does.
        if (roots.trigger != nullptr && roots.trigger->evaluate(root.get()) == 0) {
          continue;
        }
        Successor item(root.release(), Successor::emptyTransition());
        checker.enterRoot(&item);
      }
    }
  }

  /**
   * Waits until every worker has entered its roots (or the search stops),
   * storing the mail that comes meanwhile without expanding anything.
   */
  void awaitRoots(RootFeed& roots) {
    while (!roots.allEntered.load(std::memory_order_acquire) && !search.stopRequested()) {
      receive();
      std::unique_lock<std::mutex> lock(roots.mutex);
      roots.signal.wait_for(lock, std::chrono::milliseconds(1),
                            [&roots] { return roots.allEntered.load(std::memory_order_acquire); });
    }
  }

  /** Whether a detector reported one of this worker's nodes. */
  bool candidate = false;
  /** Nodes stored (once the worker has ended) and explored by this worker. */
  uint64_t storedCount = 0;
  std::size_t explored = 0;
  /** The edges into this worker's nodes, by the worker of their source. */
  std::vector<EdgeBlocks> edgesFrom;

 private:
  struct Outbox {
    std::vector<uint32_t> words;
    int32_t states = 0;
  };

  uint32_t zoneHash(const uint32_t* state, std::size_t length) const {
    return base::hashWords(state + zoneWordsAt, length - zoneWordsAt, 0);
  }

  /** Judges node `n` and expands it; false when a detector reported it. */
  bool explore(uint32_t n) {
    search.explored(self);
    if (!expanded) {
      expanded.reset(system.newState());
    }
    // The search words (no trace record, kept in passed), the zone
    // record's count word, the discrete record and the zone record's
    // matrices make the encoded state again.
    const uint32_t* zone = zones.at(nodes.zoneOf(n));
    encoded.assign({static_cast<uint32_t>(-1), 1, zone[0]});
    discretes.appendTo(nodes.discreteOf(n), encoded);
    encoded.insert(encoded.end(), zone + 1, zone + zones.size(nodes.zoneOf(n)));
    storage::decodeState(encoded.data(), *expanded);
    if (checker.endsWitness(expanded.get())) {
      candidate = true;
      return false;
    }
    currentSource = nodeId(self, n);
    checker.expand(expanded.get());
    return true;
  }

  /**
   * Records the edge from `source` into the node of the encoded state
   * (`hash` the hash of its zones, zoneHash), which becomes a new node
   * when there is none. A failure here (a lost
   * node or edge could hide a cycle) ends the search.
   */
  void store(const uint32_t* state, std::size_t length, uint32_t hash, uint64_t source) {
    // The zone record: the word that counts the zones (and says how they
    // are written), then the matrices. The discrete record: the locations
    // and variables. The search words are no part of either.
    zoneRecord.assign(state + SEARCH_WORDS, state + SEARCH_WORDS + 1);
    zoneRecord.insert(zoneRecord.end(), state + zoneWordsAt, state + length);
    const uint32_t zone = zones.intern(zoneRecord.data(), zoneRecord.size(), hash);
    const uint32_t discrete = discretes.intern(state + SEARCH_WORDS + 1);
    const uint32_t target = nodes.intern(discrete, zone);
    if (source != NO_SOURCE) {
      edgesFrom[source >> WORKER_SHIFT].push(static_cast<uint32_t>(source), target);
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
        const uint32_t hash = at[2];
        const std::size_t length = at[3];
        at += 4;
        store(at, length, hash, source);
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
  const std::atomic<bool>* cancel;
  /** Where the zones begin in an encoded state of the system. */
  std::size_t zoneWordsAt = 0;
  RecordTable zones;
  PackedRecordTable discretes{0};
  NodeTable nodes;
  std::vector<Outbox> outboxes;
  storage::Inbox::Batches delivery;
  std::vector<uint32_t> encoded;
  std::vector<uint32_t> zoneRecord;
  /** The node being expanded, decoded (a state of this thread's pool). */
  SymbolicStateHandle expanded;
  /** The node whose successors the chain now hands on, or NO_SOURCE for a root. */
  uint64_t currentSource = NO_SOURCE;
};

/**
 * Whether the graph of the workers' edges has a cycle: removes the nodes
 * that no edge enters until none is left (no cycle) or every node left has
 * an entering edge (each of them then lies on a cycle or behind one). The
 * edges are moved into one array by source (a counting sort), their blocks
 * freed as they go.
 */
bool hasCycle(const std::vector<std::unique_ptr<Worker>>& workers) {
  std::vector<uint64_t> first(workers.size() + 1, 0);
  uint64_t edges = 0;
  for (std::size_t w = 0; w < workers.size(); ++w) {
    first[w + 1] = first[w] + workers[w]->storedCount;
    for (const EdgeBlocks& from : workers[w]->edgesFrom) {
      edges += from.count();
    }
  }
  const uint64_t nodes = first.back();
  if (nodes >= UINT32_MAX || edges >= UINT32_MAX) {
    return true;  // more than a 32-bit number counts: the one-thread search decides
  }
  // end[n]: first the out-degree of node n, then (summed) the end of its
  // edges in targets, then (while filling) their start.
  std::vector<uint32_t> end(nodes + 1, 0);
  std::vector<uint32_t> entering(nodes, 0);
  for (std::size_t t = 0; t < workers.size(); ++t) {
    for (std::size_t s = 0; s < workers.size(); ++s) {
      workers[t]->edgesFrom[s].forEach(
          [&](uint32_t source, uint32_t target) {
            ++end[first[s] + source];
            ++entering[first[t] + target];
          },
          false);
    }
  }
  for (uint64_t n = 1; n <= nodes; ++n) {
    end[n] += end[n - 1];
  }
  end[nodes] = static_cast<uint32_t>(edges);
  std::vector<uint32_t> targets(edges);
  for (std::size_t t = 0; t < workers.size(); ++t) {
    for (std::size_t s = 0; s < workers.size(); ++s) {
      workers[t]->edgesFrom[s].forEach(
          [&](uint32_t source, uint32_t target) {
            targets[--end[first[s] + source]] = static_cast<uint32_t>(first[t] + target);
          },
          true);
    }
  }
  std::vector<uint32_t> free;
  for (uint64_t n = 0; n < nodes; ++n) {
    if (entering[n] == 0) {
      free.push_back(static_cast<uint32_t>(n));
    }
  }
  uint64_t removed = 0;
  while (!free.empty()) {
    const uint32_t n = free.back();
    free.pop_back();
    ++removed;
    for (uint32_t e = end[n]; e < end[n + 1]; ++e) {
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
  rootLists.clear();
  trigger = nullptr;
  rootsEntered = nullptr;
}

void ParallelCycleSearch::takeRootsFrom(std::vector<storage::PassedWaitingList*> lists, Expression* condition,
                                        std::function<void()> entered) {
  rootLists = std::move(lists);
  trigger = ExpressionRef(condition);
  rootsEntered = std::move(entered);
}

ParallelCycleSearch::Outcome ParallelCycleSearch::run(System& system, const std::vector<LivenessChecker*>& checkers,
                                                      uint32_t firstIndex, const std::atomic<bool>* cancel) const {
  const auto count = static_cast<uint32_t>(checkers.size());
  ParallelSearch search(count, 1, storage::Ownership(system, count), false);
  std::vector<std::unique_ptr<Worker>> workers;
  workers.reserve(count);
  for (uint32_t w = 0; w < count; ++w) {
    workers.push_back(std::make_unique<Worker>(search, w, *checkers[w], system, cancel));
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
  RootFeed feed{rootWords, rootStarts, rootLists, trigger.get(), rootsEntered, {count}, {0}, {false}, {false}, {}, {}};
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
        verifier::setWorkerIndex(static_cast<int32_t>(firstIndex + w));
        workers[w]->work(feed);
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
  {
    const int32_t ownIndex = verifier::workerIndex();
    verifier::setWorkerIndex(static_cast<int32_t>(firstIndex));
    workers[0]->work(feed);
    verifier::setWorkerIndex(ownIndex);
  }
  search.workerEnded();
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (std::exception_ptr failure = search.failure(); failure != nullptr) {
    std::rethrow_exception(failure);
  }

  Outcome outcome;
  outcome.candidate = feed.unlisted.load(std::memory_order_relaxed);
  for (const std::unique_ptr<Worker>& worker : workers) {
    outcome.candidate = outcome.candidate || worker->candidate;
    outcome.explored += static_cast<int64_t>(worker->explored);
    outcome.stored += static_cast<int64_t>(worker->storedCount);
  }
  // The workers' node tables are gone, but their threads' heaps keep the
  // pages: given back, the cycle test's arrays do not add to them.
  base::releaseFreeHeapMemory();
  if (!outcome.candidate && !search.stopRequested()) {
    outcome.candidate = hasCycle(workers);
  }
  return outcome;
}
