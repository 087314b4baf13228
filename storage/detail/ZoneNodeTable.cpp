#include "storage/detail/ZoneNodeTable.h"

#include <algorithm>

#include "dbm/encoding.h"

namespace storage::detail {

ZoneNodeTable::ZoneNodeTable(base::DataAllocator* allocator, uint32_t growthShift, uint32_t initialBuckets)
    : allocator(allocator),
      mask(initialBuckets - 1),
      indexShift(base::initialIndexShift(initialBuckets)),
      growthShift(growthShift),
      buckets(new Node*[initialBuckets]()) {}

ZoneNodeTable::~ZoneNodeTable() { delete[] buckets; }

StoredZone ZoneNodeTable::linkNode(uint32_t* block, uint32_t hash) {
  if (growable && uint64_t{count} + 1 > (uint64_t{mask} + 1) >> (growthShift < 63 ? growthShift : 63)) {
    // The table doubles before the node goes in, so that a failure to get
    // the larger bucket array leaves the table as it was. The header keeps
    // hash bits 16-31 and the index starts at bit indexShift
    // (base::initialIndexShift), so the bit that splits a bucket is always
    // in the header.
    try {
      base::rehashDoublyLinked(&buckets, &mask, [this](Node* n) { return headerOf(n) >> indexShift; });
    } catch (...) {
      allocator->deallocate(block, RESERVED_WORDS + dbm::encodedSizeWords(block + RESERVED_WORDS));
      throw;
    }
    growable = mask < GROWTH_LIMIT_MASK;
  }
  Node* node = reinterpret_cast<Node*>(block);
  Node** bucket = &buckets[bucketIndex(hash)];
  setHeader(node, (hash & HASH_MASK) | 1);
  node->next = *bucket;
  node->back = bucket;
  if (node->next != nullptr) {
    node->next->back = &node->next;
  }
  *bucket = node;
  ++count;
  ++referenceSum;
  return encodedOf(node);
}

void ZoneNodeTable::addReference(Node* node) {
  const uint32_t header = headerOf(node);
  ++referenceSum;
  if ((header & COUNT_MASK) != PERMANENT) {
    setHeader(node, header + 1);  // reaching PERMANENT makes the node permanent
  }
}

bool ZoneNodeTable::dropReference(StoredZone stored) noexcept {
  Node* node = nodeOf(stored);
  const uint32_t header = headerOf(node);
  const uint32_t references = header & COUNT_MASK;
  if (references == PERMANENT) {
    // Still counted in the sum while in the table; clear() took the
    // others out (and cut their back links).
    if (node->back != nullptr) {
      --referenceSum;
    }
    return false;
  }
  setHeader(node, header - 1);
  --referenceSum;
  if (references > 1) {
    return false;
  }
  *node->back = node->next;
  if (node->next != nullptr) {
    node->next->back = node->back;
  }
  --count;
  allocator->deallocate(reinterpret_cast<uint32_t*>(node), RESERVED_WORDS + dbm::encodedSizeWords(stored));
  return true;
}

void ZoneNodeTable::clear() noexcept {
  for (uint32_t i = 0; i <= mask; ++i) {
    for (Node* node = buckets[i]; node != nullptr; node = node->next) {
      setHeader(node, headerOf(node) | PERMANENT);
      node->back = nullptr;
    }
    buckets[i] = nullptr;
  }
  count = 0;
  referenceSum = 0;
}

void ZoneNodeTable::forgetAll() noexcept {
  std::fill(buckets, buckets + mask + 1, nullptr);
  count = 0;
  referenceSum = 0;
}

}  // namespace storage::detail
