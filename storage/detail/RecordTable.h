#pragma once
// The hash table of discrete-vector records shared by both discrete storage
// kinds: records interned by header word, count word and data, allocated from
// the word allocator and never freed one by one.
//
// A record, in order: the link to the next record of its bucket (a pointer);
// the header word, whose bits 16-31 are bits 16-31 of the store's hash (the
// kinds define bits 0-15); in the long form a count word; the data words.
// The record starts 8-byte aligned and the header word follows the link, so
// the header's address (the record handle) has its two low bits clear.

#include <cstddef>
#include <cstdint>

#include "base/DataAllocator.h"
#include "base/hash.h"

namespace storage::detail {

class RecordTable {
 public:
  /**
   * Buckets at construction unless asked for fewer; a record's header keeps
   * only bits 16-31 of its hash, so a smaller table takes its index from a
   * shifted hash (base::initialIndexShift).
   */
  static constexpr uint32_t INITIAL_BUCKETS = base::KEPT_HASH_BUCKETS;
  /** Beyond this mask (2^26 buckets) the table stops doubling and its chains lengthen. */
  static constexpr uint32_t GROWTH_LIMIT_MASK = 0x3ffffff;

  /**
   * An empty table whose records come from the allocator (not held here:
   * the owning storage holds the reference). The table doubles when its
   * record count exceeds its bucket count shifted right by growthShift
   * (0..255). It starts with initialBuckets, a power of two from
   * base::LEAST_KEPT_HASH_BUCKETS to INITIAL_BUCKETS.
   */
  RecordTable(base::DataAllocator* allocator, uint32_t growthShift, uint32_t initialBuckets = INITIAL_BUCKETS);
  ~RecordTable();

  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;

  /**
   * The header word of the record in the hash's bucket with this header
   * word, this count word (long form only) and data for which
   * matches(const uint32_t* data) holds; if there is none, a new record of
   * dataWords data words (at least one) whose data write(uint32_t* data)
   * fills is linked at the head of the bucket. hash & 0xffff0000 must be
   * the header's bits 16-31.
   */
  template <class Matches, class Write>
  const uint32_t* intern(uint32_t hash, uint32_t header, bool longForm, uint32_t countWord, uint32_t dataWords,
                         Matches matches, Write write);

  /** Every bucket emptied, count 0; the records stay in the allocator. */
  void clear() noexcept;

  uint32_t recordCount() const { return count; }
  uint32_t bucketCount() const { return mask + 1; }

 private:
  struct Record {
    Record* next;
    uint32_t header;
  };
  static constexpr std::size_t HEADER_INDEX = offsetof(Record, header) / sizeof(uint32_t);
  static_assert(offsetof(Record, header) % 4 == 0 && alignof(Record) % 4 == 0, "record handles keep two clear bits");

  static uint32_t* headerOf(Record* r) { return reinterpret_cast<uint32_t*>(r) + HEADER_INDEX; }

  void grow();

  uint32_t bucketIndex(uint32_t hash) const { return (hash >> indexShift) & mask; }

  base::DataAllocator* allocator;
  uint32_t count = 0;
  uint32_t mask;
  uint32_t indexShift;  // 16 - log2 of the buckets at construction
  uint32_t growthShift;
  bool growable = true;
  Record** buckets;
};

template <class Matches, class Write>
const uint32_t* RecordTable::intern(uint32_t hash, uint32_t header, bool longForm, uint32_t countWord,
                                    uint32_t dataWords, Matches matches, Write write) {
  Record** bucket = &buckets[bucketIndex(hash)];
  const std::size_t dataIndex = longForm ? 2 : 1;
  for (Record* r = *bucket; r != nullptr; r = r->next) {
    const uint32_t* h = headerOf(r);
    if (*h == header && (!longForm || h[1] == countWord) && matches(h + dataIndex)) {
      return h;
    }
  }
  const uint32_t words = static_cast<uint32_t>(HEADER_INDEX + dataIndex + dataWords);
  uint32_t* block = allocator->allocate(words, base::DataAllocator::Alignment::pointer);
  Record* r = reinterpret_cast<Record*>(block);
  r->next = *bucket;
  r->header = header;
  uint32_t* h = headerOf(r);
  if (longForm) {
    h[1] = countWord;
  }
  write(h + dataIndex);
  *bucket = r;
  ++count;
  if (growable && uint64_t{count} > (uint64_t{mask} + 1) >> (growthShift < 63 ? growthShift : 63)) {
    grow();
  }
  return h;
}

}  // namespace storage::detail
