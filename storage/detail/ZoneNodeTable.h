#pragma once
// The hash table of zone nodes behind the zone storages: interned encoded
// zones with a reference count, allocated from a word allocator and given
// back to it when their last reference goes.
//
// A node, in order: the next node of its bucket, the back link (the address
// of the pointer that points at the node), the header word, the encoded zone.
// Header word: bits 0-15 the reference count, bits 16-31 bits 16-31 of the
// store's hash. On 64-bit hosts the two links are pointers, so a node costs
// 20 bytes (5 words) before its encoded zone, and starts 8-byte aligned. A
// node's reference count is 16 bits; once it reaches PERMANENT the node is
// never counted again and never freed.
//
// Threads: a table is used by one thread at a time. The header word is
// written and read through relaxed atomic accesses (plain moves on the
// hosts we build for), so that a thread holding a reference may read the
// hash bits of its node (storedHashBits) while the thread that holds the
// table counts another reference to it (see SharedZoneStorage.h).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/DataAllocator.h"
#include "base/hash.h"

namespace storage {

/** A stored zone: the address of its encoded words; null is the zone of dimension 1. */
using StoredZone = const uint32_t*;

namespace detail {

class ZoneNodeTable {
 public:
  /** The reference count that makes a node permanent. */
  static constexpr uint32_t PERMANENT = 0xffff;
  /** Buckets at construction unless asked for fewer. */
  static constexpr uint32_t INITIAL_BUCKETS = base::KEPT_HASH_BUCKETS;
  /** Beyond this mask (2^26 buckets) the table stops doubling and its chains lengthen. */
  static constexpr uint32_t GROWTH_LIMIT_MASK = 0x3ffffff;
  static constexpr uint32_t HASH_MASK = 0xffff0000u;
  static constexpr uint32_t COUNT_MASK = 0xffff;

  struct Node {
    Node* next;
    Node** back;
    uint32_t header;
  };
  /** Words from the start of a node to its encoded zone. */
  static constexpr uint32_t RESERVED_WORDS = (offsetof(Node, header) + sizeof(uint32_t)) / sizeof(uint32_t);

  /**
   * An empty table whose nodes come from the allocator (not held here: the
   * owner holds the reference). It doubles when the nodes outnumber the
   * buckets shifted right by growthShift (0..255), up to 2^26 buckets, and
   * starts with initialBuckets, a power of two from
   * base::LEAST_KEPT_HASH_BUCKETS to INITIAL_BUCKETS. A node's header keeps
   * only bits 16-31 of its hash, so a smaller table takes its index from a
   * shifted hash (base::initialIndexShift).
   */
  ZoneNodeTable(base::DataAllocator* allocator, uint32_t growthShift, uint32_t initialBuckets = INITIAL_BUCKETS);
  ~ZoneNodeTable();

  ZoneNodeTable(const ZoneNodeTable&) = delete;
  ZoneNodeTable& operator=(const ZoneNodeTable&) = delete;

  static Node* nodeOf(StoredZone stored) {
    return reinterpret_cast<Node*>(const_cast<uint32_t*>(stored) - RESERVED_WORDS);
  }
  static StoredZone encodedOf(const Node* node) { return reinterpret_cast<const uint32_t*>(node) + RESERVED_WORDS; }

  /** The first node of the hash's bucket with the hash's bits 16-31 whose encoded zone satisfies matches. */
  template <class Matches>
  Node* findNode(uint32_t hash, Matches matches) const {
    for (Node* node = buckets[bucketIndex(hash)]; node != nullptr; node = node->next) {
      if (((headerOf(node) ^ hash) & HASH_MASK) == 0 && matches(encodedOf(node))) {
        return node;
      }
    }
    return nullptr;
  }

  /**
   * Makes the block from the encoder (RESERVED_WORDS words, then the encoded
   * zone) a node with one reference, links it at the head of the hash's
   * bucket and returns its stored handle. The table doubles first when the
   * new node makes that due; when that fails (std::bad_alloc) nothing is
   * linked and the block goes back to the allocator.
   */
  StoredZone linkNode(uint32_t* block, uint32_t hash);
  /** One more reference to a node of this table (a permanent node's count stays). */
  void addReference(Node* node);
  /**
   * Drops one reference; the last one unlinks the node and gives its words
   * back to the allocator. Answers whether the node was freed. Allocates
   * nothing.
   */
  bool dropReference(StoredZone stored) noexcept;
  /** Empties the table, making every node permanent; no reference is counted any more. */
  void clear() noexcept;
  /**
   * Empties the table without reading a node: the nodes are forgotten, and
   * their words are the allocator holder's to give back, all at once
   * (base::DataAllocator::reset or its destruction). Only when no handle
   * to any node is used again.
   */
  void forgetAll() noexcept;

  /** Nodes in the table. */
  uint32_t nodeCount() const { return count; }
  /**
   * The references held on the nodes of the table: every reference taken
   * (linkNode, addReference) and not dropped since, a permanent node's
   * included, which its own 16-bit count no longer tells. References to
   * nodes that clear() took out are not counted.
   */
  uint64_t references() const { return referenceSum; }
  /** Buckets of the table. */
  uint32_t bucketCount() const { return mask + 1; }
  /** The reference count of a stored zone (PERMANENT once it got there); 0 for null. */
  static uint32_t referenceCount(StoredZone stored) {
    return stored == nullptr ? 0 : headerOf(nodeOf(stored)) & COUNT_MASK;
  }
  /** Bits 16-31 of the hash the stored zone (not null) was stored with, in bits 16-31. */
  static uint32_t storedHashBits(StoredZone stored) { return headerOf(nodeOf(stored)) & HASH_MASK; }

 private:
  static uint32_t headerOf(Node* node) {
    return std::atomic_ref<uint32_t>(node->header).load(std::memory_order_relaxed);
  }
  static void setHeader(Node* node, uint32_t header) {
    std::atomic_ref<uint32_t>(node->header).store(header, std::memory_order_relaxed);
  }
  uint32_t bucketIndex(uint32_t hash) const { return (hash >> indexShift) & mask; }

  base::DataAllocator* allocator;
  uint32_t count = 0;
  uint64_t referenceSum = 0;
  uint32_t mask;
  uint32_t indexShift;  // 16 - log2 of the buckets at construction
  uint32_t growthShift;
  bool growable = true;
  Node** buckets;
};

}  // namespace detail
}  // namespace storage
