#pragma once

// ChainedHashTable: an intrusive hash table of caller-owned nodes, with a
// power-of-two number of buckets indexed by the top bits of a 32-bit hash.
// The edge-tuple table and several stores of the exploration keep their
// nodes in it.
//
// A node is any struct that starts with ChainedHashNode ({next, hash}) and
// carries the user's data after it (derive from ChainedHashNode, or put one
// first in a standard-layout struct). The table links and unlinks nodes; it
// never allocates, copies or frees them.
//
// Invariants: bucketCount() == 2^(32 - shift()); a node with hash h lives in
// bucket h >> shift(); limit() == 2 * bucketCount(), so chains hold at most
// two nodes per bucket on average. The table doubles (splitting every chain
// by one more hash bit) when an insertion takes the count above the limit,
// and never shrinks.

#include <cstddef>
#include <cstdint>
#include <iterator>

/** The header of every node of a ChainedHashTable. */
struct ChainedHashNode {
  ChainedHashNode* next;
  uint32_t hash;
};

class ChainedHashTable {
 public:
  /** 4096 buckets (shift 20), limit 8192, no node. */
  ChainedHashTable();

  /**
   * 2^bits buckets (shift 32 - bits), limit twice that, no node.
   * bits must lie in 0..31 (asserted in debug builds).
   */
  explicit ChainedHashTable(uint32_t bits);

  /** Frees the bucket array only: the nodes belong to the user. */
  ~ChainedHashTable();

  ChainedHashTable(const ChainedHashTable&) = delete;
  ChainedHashTable& operator=(const ChainedHashTable&) = delete;

  /** The bucket a node of hash h belongs to. */
  std::size_t bucketOf(uint32_t hash) const { return static_cast<std::size_t>(uint64_t{hash} >> shift_); }

  /** First node of bucket i (i < bucketCount()), or null. */
  ChainedHashNode* bucket(std::size_t i) const { return table_[i]; }

  /** First node of the bucket of hash h: the start of a lookup's chain walk. */
  ChainedHashNode* chainOf(uint32_t hash) const { return table_[bucketOf(hash)]; }

  /**
   * Links the node (its hash already set) at the front of its bucket and
   * counts it; when the count then exceeds the limit, the bucket array
   * doubles. The node must not be in a table. When the doubled array
   * cannot be had (std::bad_alloc), nothing has changed.
   */
  void insert(ChainedHashNode* node);

  /**
   * Unlinks the node from its bucket's chain, sets its next to null and
   * uncounts it. The node must be in this table (asserted in debug
   * builds). Allocates nothing.
   */
  void remove(ChainedHashNode* node) noexcept;
  /**
   * The same for a caller that walks a chain itself: link is the place that
   * points at the node (its bucket's head or the next field of the node
   * before it in the chain), so no walk is needed. Allocates nothing.
   */
  void removeAt(ChainedHashNode** link) noexcept;

  /**
   * Detaches the whole chain of bucket i (i < bucketCount()) and answers
   * its first node (null for an empty bucket); the chain stays linked
   * through its next fields, and the count drops by its length.
   */
  ChainedHashNode* takeBucket(std::size_t i) noexcept;

  /** Empties every bucket and sets the count to 0; the nodes are not touched. */
  void clearBuckets() noexcept;

  std::size_t bucketCount() const { return bucketCount_; }
  std::size_t limit() const { return limit_; }
  uint32_t shift() const { return shift_; }
  std::size_t count() const { return count_; }

  /**
   * Walks the buckets in index order and each chain in order. insert (which
   * may grow the table) invalidates iterators; so does removing the node an
   * iterator stands on.
   */
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ChainedHashNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = ChainedHashNode* const*;
    using reference = ChainedHashNode* const&;

    iterator() = default;
    reference operator*() const { return node; }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return node == other.node; }

   private:
    friend class ChainedHashTable;
    iterator(const ChainedHashTable* t, std::size_t b, ChainedHashNode* n) : table(t), index(b), node(n) {}
    void skipEmptyBuckets();

    const ChainedHashTable* table = nullptr;
    std::size_t index = 0;
    ChainedHashNode* node = nullptr;
  };

  iterator begin() const;
  iterator end() const { return iterator(this, bucketCount_, nullptr); }

 private:
  /** Moves every node into `larger`, the zeroed array of twice the buckets, and frees the old one. */
  void grow(ChainedHashNode** larger) noexcept;

  ChainedHashNode** table_;  // bucketCount_ chain heads
  std::size_t bucketCount_;
  std::size_t limit_;
  uint32_t shift_;
  std::size_t count_;
};
