#include "storage/ZoneStorage.h"

#include "base/hash.h"
#include "dbm/encoding.h"
#include "storage/DBMStorage.h"

namespace storage {

void ZoneStorage::setProperty(const char*, const void*) {}

AbstractZoneStorage::AbstractZoneStorage(base::DataAllocator* allocator, uint32_t growthShift,
                                         uint32_t initialBuckets)
    : allocator(allocator != nullptr ? allocator : new base::DataAllocator()),
      mask(initialBuckets - 1),
      indexShift(base::initialIndexShift(initialBuckets)),
      growthShift(growthShift),
      buckets(new Node*[initialBuckets]()) {}

AbstractZoneStorage::~AbstractZoneStorage() { delete[] buckets; }

uint32_t AbstractZoneStorage::referenceCount(StoredZone stored) const {
  return stored == nullptr ? 0 : nodeOf(stored)->header & COUNT_MASK;
}

StoredZone AbstractZoneStorage::linkNode(uint32_t* block, uint32_t hash) {
  if (growable && uint64_t{count} + 1 > (uint64_t{mask} + 1) >> (growthShift < 63 ? growthShift : 63)) {
    // The table doubles before the node goes in, so that a failure to get
    // the larger bucket array leaves the table as it was. The header keeps
    // hash bits 16-31 and the index starts at bit indexShift
    // (base::initialIndexShift), so the bit that splits a bucket is always
    // in the header.
    base::rehashDoublyLinked(&buckets, &mask, [this](const Node* n) { return n->header >> indexShift; });
    growable = mask < GROWTH_LIMIT_MASK;
  }
  Node* node = reinterpret_cast<Node*>(block);
  Node** bucket = &buckets[bucketIndex(hash)];
  node->header = (hash & HASH_MASK) | 1;
  node->next = *bucket;
  node->back = bucket;
  if (node->next != nullptr) {
    node->next->back = &node->next;
  }
  *bucket = node;
  ++count;
  return encodedOf(node);
}

void AbstractZoneStorage::addReference(Node* node) {
  if ((node->header & COUNT_MASK) != PERMANENT) {
    ++node->header;  // reaching PERMANENT makes the node permanent
  }
}

bool AbstractZoneStorage::dropReference(StoredZone stored) noexcept {
  Node* node = nodeOf(stored);
  const uint32_t references = node->header & COUNT_MASK;
  if (references == PERMANENT) {
    return false;
  }
  --node->header;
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

void AbstractZoneStorage::clearTable() noexcept {
  for (uint32_t i = 0; i <= mask; ++i) {
    for (Node* node = buckets[i]; node != nullptr; node = node->next) {
      node->header |= PERMANENT;
      node->back = nullptr;
    }
    buckets[i] = nullptr;
  }
  count = 0;
}

ObjectRef<ZoneStorage> createZoneStorage(base::DataAllocator* allocator, int growthShift, int kind,
                                         uint32_t initialBuckets) {
  const uint32_t shift = static_cast<uint32_t>(growthShift) & 0xff;
  switch (kind) {
    case ZoneStorage::COPY:
      return ObjectRef<ZoneStorage>(new DBMStorage(allocator, shift, false, initialBuckets));
    case ZoneStorage::MINIMAL:
      return ObjectRef<ZoneStorage>(new MinDBMStorage(allocator, shift, false, initialBuckets));
    case ZoneStorage::MINIMAL_INT16:
      return ObjectRef<ZoneStorage>(new MinDBMStorage(allocator, shift, true, initialBuckets));
    default:
      return ObjectRef<ZoneStorage>(new DBMStorage(allocator, shift, true, initialBuckets));
  }
}

const char* zoneStorageName(int kind) {
  switch (kind) {
    case ZoneStorage::COPY:
      return "DBM copy without diagonal";
    case ZoneStorage::MINIMAL:
      return "DBM minimal graph reduction";
    case ZoneStorage::MINIMAL_INT16:
      return "DBM minimal graph reduction on int16";
    default:
      return "DBM copy on int16 without diagonal";
  }
}

}  // namespace storage
