#pragma once
// The compressed discrete storage ("Compress integers"): short vectors of
// small values live in the handle word itself, others in bit-packed records
// of the table it inherits from CopyIntStorage. Only records enter the table
// and count toward its growth.
//
// The handle word, by its two low bits (the tag); the inline forms are 32-bit
// values held zero-extended in the pointer-sized handle:
//   0  record: the address of its header word; 0 is the empty vector.
//   1  uniform int vector: bits 2-30 the count n (below 2^29); bit 31 set
//      when every value is -1, clear when every value is 0.
//   2  inline, absolute fields: bits 2-3 k (width 2^k = 1, 2, 4, 8); from
//      bit 4 the count in 5 - k bits; from bit 9 - k the fields, least
//      significant first (at most 23, 12, 6, 3 of them). A count of 0 is a
//      single value in bits 6-31 (low six bits 001110): signed for int
//      vectors (arithmetic shift by 6), an unsigned index for pointers.
//   3  inline, delta fields (pointer vectors only): as tag 2, the fields
//      are steps whose running sums from 0 are the indices.
//
// A record: the bucket link, the header word, a count word in the long form,
// then ceil(n * 2^k / 32) data words of fields from bit 0. Header word:
// bits 0-2 k (0-5); bit 3 the long form (count >= 2048 in the count word,
// bits 5-15 zero); bit 4 delta fields (pointers only; at width 32 the data
// are the plain indices even then); bits 5-15 the count below 2048; bits
// 16-31 bits 16-31 of the store's hash. Int fields are two's complement,
// sign-extended on reading; int records never use width 1.
//
// Encoding choices, for int vectors with OR / AND of the values and M the or
// of (v xor v >> 31): all values 0 or all -1 give a uniform handle; up to 23
// values take a single-value handle (n = 1, M <= 0x1ffffff) or the smallest
// inline width whose capacity and range fit, else a record of k = 1 (M <= 1),
// 2 (M <= 7), 3 (M <= 127), 4 (M < 0x8000) or 5. Pointer vectors choose
// absolute fields over the or A of the indices, or delta fields over the or D
// of the steps when D < A. Masked vectors encode their selected entries like
// an int vector, with the statistics taken over every entry.

#include <cstdint>

#include "storage/CopyIntStorage.h"

namespace storage {

class CompressIntStorage : public CopyIntStorage {
 public:
  CompressIntStorage(base::DataAllocator* allocator, uint32_t growthShift,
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

  uint32_t storedCount(DiscreteHandle handle) const override;
};

}  // namespace storage
