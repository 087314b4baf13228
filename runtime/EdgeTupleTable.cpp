#include "runtime/EdgeTupleTable.h"

#include <algorithm>
#include <new>

#include "base/ThreadExit.h"
#include "base/hash.h"

namespace {

// An interned tuple: the hash-table header, then the tuple's slots.
static_assert(sizeof(ChainedHashNode) % alignof(Edge*) == 0);
constexpr std::size_t NODE_HEADER = sizeof(ChainedHashNode);

// Arena chunk size; a tuple too long for a chunk gets a chunk of its own.
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

Edge** tupleOf(ChainedHashNode* node) { return reinterpret_cast<Edge**>(reinterpret_cast<char*>(node) + NODE_HEADER); }

// The tuple's pointers read as 32-bit words, so the hash stays 32-bit on
// every platform.
uint32_t hashTuple(Edge* const* tuple, std::size_t slots) {
  static_assert(sizeof(Edge*) % sizeof(uint32_t) == 0);
  return base::hashWords(reinterpret_cast<const uint32_t*>(tuple), slots * (sizeof(Edge*) / sizeof(uint32_t)), 0);
}

}  // namespace

std::size_t edgeTupleSize(Edge* const* tuple) {
  std::size_t n = 0;
  while (tuple[n] != nullptr) {
    ++n;
  }
  return n + 1;
}

bool edgeTupleEquals(Edge* const* a, Edge* const* b) {
  if (a == b) {
    return true;
  }
  for (;; ++a, ++b) {
    if (*a != *b) {
      return false;
    }
    if (*a == nullptr) {
      return true;
    }
  }
}

void copyEdgeTuple(Edge** destination, Edge* const* tuple) {
  do {
    *destination++ = *tuple;
  } while (*tuple++ != nullptr);
}

EdgeTupleTable::~EdgeTupleTable() { freeNodes(); }

EdgeTupleTable& EdgeTupleTable::global() {
  static EdgeTupleTable table{Shared{}};
  return table;
}

namespace {

// A thread's cache of the process-wide table: the tuples it interned there
// with their hashes, in an open-addressed array (linear probing, at most
// half full), so that a hit costs what a lookup in the table costs.
struct TupleCache {
  struct Entry {
    Edge* const* tuple;  // null: free
    uint32_t hash;
  };
  static constexpr std::size_t FIRST_SIZE = 1024;

  const EdgeTupleTable* table = nullptr;
  uint64_t generation = 0;
  std::vector<Entry> entries = std::vector<Entry>(FIRST_SIZE);
  std::size_t count = 0;

  // The stored tuple equal to `tuple`, or null.
  Edge* const* find(Edge* const* tuple, uint32_t hash) const {
    const std::size_t mask = entries.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Entry& entry = entries[i];
      if (entry.tuple == nullptr) {
        return nullptr;
      }
      if (entry.hash == hash && edgeTupleEquals(entry.tuple, tuple)) {
        return entry.tuple;
      }
    }
  }

  // Adds a tuple that find does not know.
  void add(Edge* const* tuple, uint32_t hash) {
    if (2 * (count + 1) > entries.size()) {
      std::vector<Entry> old(2 * entries.size());
      old.swap(entries);
      count = 0;
      for (const Entry& entry : old) {
        if (entry.tuple != nullptr) {
          place(entry);
        }
      }
    }
    place({tuple, hash});
  }

  void clear() {
    std::fill(entries.begin(), entries.end(), Entry{nullptr, 0});
    count = 0;
  }

 private:
  void place(const Entry& entry) {
    const std::size_t mask = entries.size() - 1;
    std::size_t i = entry.hash & mask;
    while (entries[i].tuple != nullptr) {
      i = (i + 1) & mask;
    }
    entries[i] = entry;
    ++count;
  }
};

// The calling thread's cache, made on its first intern and deleted when the
// thread ends. A plain pointer, so that reaching it costs no initialisation
// test.
constinit thread_local TupleCache* threadCache = nullptr;

void deleteThreadCache() {
  delete threadCache;
  threadCache = nullptr;
}

TupleCache& makeThreadCache() {
  static base::ThreadExit exit(deleteThreadCache);
  threadCache = new TupleCache();
  exit.arm();
  return *threadCache;
}

}  // namespace

Edge* const* EdgeTupleTable::intern(Edge* const* tuple) { return shared_ ? internShared(tuple) : internHere(tuple); }

Edge* const* EdgeTupleTable::internShared(Edge* const* tuple) {
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  TupleCache& cache = threadCache != nullptr ? *threadCache : makeThreadCache();
  const uint32_t hash = hashTuple(tuple, edgeTupleSize(tuple));
  if (cache.table == this && cache.generation == generation) {
    if (Edge* const* cached = cache.find(tuple, hash)) {
      return cached;
    }
  } else {
    cache.clear();
    cache.table = this;
    cache.generation = generation;
  }
  Edge* const* interned = nullptr;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    interned = internHere(tuple);
  }
  cache.add(interned, hash);
  return interned;
}

Edge* const* EdgeTupleTable::internHere(Edge* const* tuple) {
  const std::size_t slots = edgeTupleSize(tuple);
  const uint32_t hash = hashTuple(tuple, slots);
  for (ChainedHashNode* node = table_.chainOf(hash); node != nullptr; node = node->next) {
    if (node->hash == hash && edgeTupleEquals(tupleOf(node), tuple)) {
      return tupleOf(node);
    }
  }
  auto* node = static_cast<ChainedHashNode*>(allocateNode(NODE_HEADER + slots * sizeof(Edge*)));
  node->next = nullptr;
  node->hash = hash;
  copyEdgeTuple(tupleOf(node), tuple);
  table_.insert(node);
  return tupleOf(node);
}

void EdgeTupleTable::clear() {
  const std::lock_guard<std::mutex> guard(lock_);
  table_.clearBuckets();
  freeNodes();
  generation_.fetch_add(1, std::memory_order_release);
}

void* EdgeTupleTable::allocateNode(std::size_t bytes) {
  if (bytes > freeBytes_) {
    const std::size_t size = bytes > CHUNK_BYTES ? bytes : CHUNK_BYTES;
    chunks_.reserve(chunks_.size() + 1);
    void* chunk = ::operator new(size);
    chunks_.push_back(chunk);
    free_ = static_cast<char*>(chunk);
    freeBytes_ = size;
  }
  void* node = free_;
  free_ += bytes;
  freeBytes_ -= bytes;
  return node;
}

void EdgeTupleTable::freeNodes() {
  for (void* chunk : chunks_) {
    ::operator delete(chunk);
  }
  chunks_.clear();
  free_ = nullptr;
  freeBytes_ = 0;
}

Edge* const* EdgeTupleTable::iterator::operator*() const { return tupleOf(*at); }
