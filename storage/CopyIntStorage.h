#pragma once
// The plain discrete storage ("Copy integers"): every non-empty vector is a
// record holding a copy of its 32-bit values.
//
// Record handle: the address of the header word (see DiscreteStorage.h for
// the handle word and detail/RecordTable.h for the record). Header word:
// bits 0-14 the count when it is below 32768, else 0 with bit 15 set and the
// count in the count word that follows the header; bits 16-31 bits 16-31 of
// the store's hash. Then one word per value: the values of int vectors, the
// indices of pointer vectors, the selected values of masked vectors. A
// vector of n values costs 4n + 12 bytes on 64-bit hosts (4 more in the long
// form), plus up to 4 bytes of alignment.

#include <cstdint>

#include "storage/DiscreteStorage.h"
#include "storage/detail/RecordTable.h"

namespace storage {

class CopyIntStorage : public DiscreteStorage {
 public:
  /** Counts from here on use the long form. */
  static constexpr uint32_t LONG_COUNT = 0x8000;

  /**
   * An empty table of initialBuckets (see detail::RecordTable) on the
   * allocator; growthShift as in createDiscreteStorage.
   */
  CopyIntStorage(base::DataAllocator* allocator, uint32_t growthShift,
                 uint32_t initialBuckets = detail::RecordTable::INITIAL_BUCKETS);

  void loadLinked(const LinkedEntry** out, const LinkedEntry* table, DiscreteHandle handle) const override;
  uint32_t loadPointers(const void** out, DiscreteHandle handle, PointerTable table) const override;
  DiscreteHandle storePointers(const void* const* pointers, uint32_t count, uint32_t hash, PointerTable table) override;
  bool equalPointers(const void* const* pointers, uint32_t count, PointerTable table,
                     DiscreteHandle handle) const override;

  uint32_t load(int32_t* out, DiscreteHandle handle) const override;
  DiscreteHandle store(const int32_t* values, uint32_t count, uint32_t hash) override;
  bool equal(const int32_t* values, uint32_t count, DiscreteHandle handle) const override;

  uint32_t loadMasked(int32_t* out, uint32_t count, DiscreteHandle handle, const uint32_t* mask) const override;
  DiscreteHandle storeMasked(const int32_t* values, uint32_t count, const uint32_t* mask, uint32_t maskWords,
                             uint32_t hash) override;
  bool equalMasked(const int32_t* values, uint32_t count, DiscreteHandle handle, const uint32_t* mask,
                   uint32_t maskWords) const override;

  void clear() noexcept override;
  void release(DiscreteHandle handle) noexcept override;
  uint32_t storedCount(DiscreteHandle handle) const override;

  /** Records in the table (tests and statistics). */
  uint32_t recordCount() const { return table.recordCount(); }
  /** Buckets of the table (tests and statistics). */
  uint32_t bucketCount() const { return table.bucketCount(); }

 protected:
  detail::RecordTable table;
};

}  // namespace storage
