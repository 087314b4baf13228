#include "storage/detail/RecordTable.h"

#include "base/hash.h"

namespace storage::detail {

RecordTable::RecordTable(base::DataAllocator* allocator, uint32_t growthShift, uint32_t initialBuckets)
    : allocator(allocator),
      mask(initialBuckets - 1),
      indexShift(base::initialIndexShift(initialBuckets)),
      growthShift(growthShift),
      buckets(new Record*[initialBuckets]()) {}

RecordTable::~RecordTable() { delete[] buckets; }

void RecordTable::grow() {
  // The header keeps hash bits 16-31 and the index starts at bit
  // indexShift (base::initialIndexShift), so the bit that splits a bucket
  // is always in the header.
  base::rehashSinglyLinked(&buckets, &mask, [this](const Record* r) { return r->header >> indexShift; });
  growable = mask < GROWTH_LIMIT_MASK;
}

void RecordTable::clear() noexcept {
  for (uint32_t i = 0; i <= mask; ++i) {
    buckets[i] = nullptr;
  }
  count = 0;
}

}  // namespace storage::detail
