/*
 * Keeps each non-empty vector as a record of plain 32-bit words and uses the record's address as
 * its handle. The storing methods present their input as a sequence of words (ints as they are,
 * pointers as table indices, masked vectors as their selected entries) and intern it in the shared
 * table. The reading methods start from stored(), which finds the count and the words behind a
 * handle. The three kinds of record look alike in memory, so a handle must be read by the methods
 * that match the one that made it.
 */
#include "storage/CopyIntStorage.h"

#include "base/hash.h"
#include "storage/detail/VectorFamilies.h"

namespace storage {
namespace {

using detail::pointerAt;
using detail::SelectedPositions;

constexpr uint32_t COUNT_MASK = CopyIntStorage::LONG_COUNT - 1;

// Three values with hash 0x12345678 give 0x12340003. With 40000 values the result is 0x12348000,
// and the count goes into the word after the header.
uint32_t copyHeader(uint32_t count, uint32_t hash) {
  return (count < CopyIntStorage::LONG_COUNT ? count : CopyIntStorage::LONG_COUNT) | (hash & 0xffff0000u);
}

// The count and the values of a record.
struct Stored {
  uint32_t count;
  const uint32_t* values;
};

Stored stored(DiscreteHandle handle) {
  if (handle == 0) {
    // The empty vector has no record. Its values are null, so callers must let the count keep them
    // from reading.
    return {0, nullptr};
  }
  const uint32_t* h = reinterpret_cast<const uint32_t*>(handle);
  if ((h[0] & CopyIntStorage::LONG_COUNT) != 0) {
    return {h[1], h + 2};
  }
  return {h[0] & COUNT_MASK, h + 1};
}

// The record of count values whose value j is word(j), interned.
// Every pass over the words asks for word(0), word(1), ... in order.
template <class Word>
DiscreteHandle internWords(detail::RecordTable& table, uint32_t count, uint32_t hash, Word word) {
  // A failed comparison stops partway, so word has to be able to start again at 0 for the next
  // pass.
  const auto matches = [count, &word](const uint32_t* data) {
    for (uint32_t j = 0; j < count; ++j) {
      if (data[j] != word(j)) {
        return false;
      }
    }
    return true;
  };
  const auto write = [count, &word](uint32_t* data) {
    for (uint32_t j = 0; j < count; ++j) {
      data[j] = word(j);
    }
  };
  // The count is passed twice, as the number of values and as the number of data words, which are
  // the same without packing. The long-form test must agree with copyHeader(), since stored()
  // finds the count word by the header bit.
  return reinterpret_cast<DiscreteHandle>(
      table.intern(hash, copyHeader(count, hash), count >= CopyIntStorage::LONG_COUNT, count, count, matches, write));
}

}  // namespace

// The table works on the allocator the base class holds; this-> is needed because the parameter
// hides the member of that name.
CopyIntStorage::CopyIntStorage(base::DataAllocator* allocator, uint32_t growthShift, uint32_t initialBuckets)
    : DiscreteStorage(allocator), table(this->allocator.get(), growthShift, initialBuckets) {}

DiscreteHandle CopyIntStorage::store(const int32_t* values, uint32_t count, uint32_t hash) {
  if (count == 0) {
    return 0;
  }
  // Ints already lie in memory as the record wants them, so whole blocks are compared and copied
  // instead of going through internWords() word by word.
  const uint32_t* words = reinterpret_cast<const uint32_t*>(values);
  const auto matches = [count, words](const uint32_t* data) { return base::equalInts(data, words, count); };
  const auto write = [count, words](uint32_t* data) { base::copyInts(data, words, count); };
  return reinterpret_cast<DiscreteHandle>(
      table.intern(hash, copyHeader(count, hash), count >= LONG_COUNT, count, count, matches, write));
}

uint32_t CopyIntStorage::load(int32_t* out, DiscreteHandle handle) const {
  const Stored s = stored(handle);
  // Skips the copy for the empty vector, whose values pointer is null.
  if (s.count != 0) {
    base::copyInts(reinterpret_cast<uint32_t*>(out), s.values, s.count);
  }
  return s.count;
}

bool CopyIntStorage::equal(const int32_t* values, uint32_t count, DiscreteHandle handle) const {
  const Stored s = stored(handle);
  return s.count == count &&
         (count == 0 || base::equalInts(s.values, reinterpret_cast<const uint32_t*>(values), count));
}

DiscreteHandle CopyIntStorage::storePointers(const void* const* pointers, uint32_t count, uint32_t hash,
                                             PointerTable pointerTable) {
  if (count == 0) {
    return 0;
  }
  return internWords(table, count, hash, detail::PointerIndices{pointers, pointerTable});
}

uint32_t CopyIntStorage::loadPointers(const void** out, DiscreteHandle handle, PointerTable pointerTable) const {
  const Stored s = stored(handle);
  for (uint32_t j = 0; j < s.count; ++j) {
    out[j] = pointerAt(s.values[j], pointerTable);
  }
  return s.count;
}

bool CopyIntStorage::equalPointers(const void* const* pointers, uint32_t count, PointerTable pointerTable,
                                   DiscreteHandle handle) const {
  const Stored s = stored(handle);
  if (s.count != count) {
    return false;
  }
  for (uint32_t j = 0; j < count; ++j) {
    // Compares pointers rather than indices, so the answer depends on the table passed in.
    if (pointerAt(s.values[j], pointerTable) != pointers[j]) {
      return false;
    }
  }
  return true;
}

void CopyIntStorage::loadLinked(const LinkedEntry** out, const LinkedEntry* entries, DiscreteHandle handle) const {
  const Stored s = stored(handle);
  for (uint32_t j = 0; j < s.count; ++j) {
    // One index stands for a whole chain: the entry there and those its links lead to, each placed
    // at its own position. Slots that no chain reaches are not written.
    for (const LinkedEntry* e = &entries[s.values[j]]; e != nullptr; e = e->link) {
      out[e->position] = e;
    }
  }
}

DiscreteHandle CopyIntStorage::storeMasked(const int32_t* values, uint32_t count, const uint32_t* mask,
                                           uint32_t maskWords, uint32_t hash) {
  const uint32_t selected = detail::selectedCount(mask, maskWords, count);
  // Nothing selected means the empty vector, however long the array is.
  if (selected == 0) {
    return 0;
  }
  return internWords(table, selected, hash, detail::SelectedValues(values, mask, maskWords, count));
}

uint32_t CopyIntStorage::loadMasked(int32_t* out, uint32_t count, DiscreteHandle handle, const uint32_t* mask) const {
  base::fillInts(out, count, 0);
  const Stored s = stored(handle);
  // No number of mask words is passed, so it is derived from the entries, rounding up: 33 entries
  // need (33 + 31) / 32 = 2 words.
  SelectedPositions positions(mask, (count + 31) / 32, count);
  uint32_t position;
  // Ends with whichever runs out first, the stored values or the mask positions.
  for (uint32_t j = 0; j < s.count && positions.tryNext(&position); ++j) {
    out[position] = static_cast<int32_t>(s.values[j]);
  }
  return s.count;
}

bool CopyIntStorage::equalMasked(const int32_t* values, uint32_t count, DiscreteHandle handle, const uint32_t* mask,
                                 uint32_t maskWords) const {
  const Stored s = stored(handle);
  // Once the counts agree, the loop below takes exactly as many positions as the mask offers, so
  // next() needs no check.
  if (detail::selectedCount(mask, maskWords, count) != s.count) {
    return false;
  }
  SelectedPositions positions(mask, maskWords, count);
  for (uint32_t j = 0; j < s.count; ++j) {
    if (static_cast<uint32_t>(values[positions.next()]) != s.values[j]) {
      return false;
    }
  }
  return true;
}

void CopyIntStorage::clear() noexcept { table.clear(); }

// Does nothing: a record has no count of its holders, and equal vectors share one record, so a
// single release cannot tell whether it is still in use.
void CopyIntStorage::release(DiscreteHandle) noexcept {}

uint32_t CopyIntStorage::storedCount(DiscreteHandle handle) const { return stored(handle).count; }

}  // namespace storage
