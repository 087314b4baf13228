#pragma once

// Edge tuples and their interning table.
//
// A transition of the network is an edge tuple: a null-terminated array of
// Edge pointers, one per participating process (the terminator counts in
// its size). Every enumerated transition is interned, so that each distinct
// tuple exists once and every stage refers to a transition by one stable
// pointer and compares transitions by pointer identity.
//
// The table is process-wide (EdgeTupleTable::global()): interned tuples stay
// valid until the driver clears the table when it drops its compiled model.
//
// Threads: concurrent searches intern their transitions in the process-wide
// table, and a tuple must be the same pointer on every thread. So every
// thread keeps its own cache of the tuples it interned (a set of the
// table's pointers, found by the tuples' entries); only a tuple new to the
// thread takes the table's lock. A model has few distinct transitions, so
// after the first states of a search every intern is answered from the
// thread's cache. clear() (one thread, while no search runs) makes every
// cache start over. A table other than the process-wide one is for one
// thread.
// Tuples are hashed over the bytes of their pointers, so the order in which
// the table lists them changes from run to run; nothing observable may
// depend on it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

#include "runtime/ChainedHashTable.h"

class Edge;

/** Number of slots of the tuple, the terminating null included. */
std::size_t edgeTupleSize(Edge* const* tuple);

/** True for the same array or equal entries up to the terminating null. */
bool edgeTupleEquals(Edge* const* a, Edge* const* b);

/** Copies the entries of the tuple and its terminator to destination (edgeTupleSize(tuple) slots). */
void copyEdgeTuple(Edge** destination, Edge* const* tuple);

class EdgeTupleTable {
 public:
  /** An empty table with the default 4096 buckets. */
  EdgeTupleTable() = default;
  /** Frees every interned tuple. */
  ~EdgeTupleTable();

  EdgeTupleTable(const EdgeTupleTable&) = delete;
  EdgeTupleTable& operator=(const EdgeTupleTable&) = delete;

  /** The process-wide table of the current model. */
  static EdgeTupleTable& global();

  /**
   * The one stored copy of the tuple (equal entries, same terminator),
   * stored first when the table has none. The answer stays valid and
   * unchanged until clear() or destruction; the argument is not kept.
   * Cost: one hash over the tuple's words and a walk of one chain that
   * compares stored hashes before entries; a new tuple allocates from
   * the table's arena.
   */
  Edge* const* intern(Edge* const* tuple);

  /** Frees every interned tuple; the bucket array keeps its size. */
  void clear();

  /** Number of interned tuples. */
  std::size_t size() const { return table_.count(); }

  /** The hash table that links the tuples (read-only; for diagnostics and tests). */
  const ChainedHashTable& hashTable() const { return table_; }

  /** Visits every interned tuple once, in an unspecified order. */
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Edge* const*;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    iterator() = default;
    value_type operator*() const;
    iterator& operator++() {
      ++at;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at;
      return before;
    }
    bool operator==(const iterator& other) const { return at == other.at; }

   private:
    friend class EdgeTupleTable;
    explicit iterator(ChainedHashTable::iterator i) : at(i) {}
    ChainedHashTable::iterator at;
  };

  iterator begin() const { return iterator(table_.begin()); }
  iterator end() const { return iterator(table_.end()); }

 private:
  struct Shared {};
  explicit EdgeTupleTable(Shared) : shared_(true) {}
  // intern without the thread caches and the lock.
  Edge* const* internHere(Edge* const* tuple);
  // intern for the process-wide table: the thread's cache, else the
  // table under its lock.
  Edge* const* internShared(Edge* const* tuple);
  // Interned nodes are carved from arena chunks and freed all at once.
  void* allocateNode(std::size_t bytes);
  void freeNodes();

  // The process-wide table: intern goes through the thread caches.
  const bool shared_ = false;
  // Guards the table of the process-wide table while threads intern.
  std::mutex lock_;
  // Raised by clear(): a thread cache of an older generation starts over.
  std::atomic<uint64_t> generation_{0};

  ChainedHashTable table_;
  std::vector<void*> chunks_;
  char* free_ = nullptr;  // unused part of the newest chunk
  std::size_t freeBytes_ = 0;
};
