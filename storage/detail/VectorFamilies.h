#pragma once
// Access to the masked and pointer families of discrete vectors, shared by
// both storage kinds.
//
// Masks: bit i of the vector (bit i mod 32 of word i / 32) selects entry i.
// Selected entries are visited in ascending position order; positions at or
// beyond the vector's count are never selected, so a mask with stray high
// bits cannot make a store or a compare read past the vector.
//
// Pointers: a pointer into a table of equal-sized records is kept as its
// index (pointer - base) / record size.

#include <bit>
#include <cstdint>

#include "storage/DiscreteStorage.h"

namespace storage::detail {

/** Number of entries of a count-entry vector that the first maskWords words select. */
inline uint32_t selectedCount(const uint32_t* mask, uint32_t maskWords, uint32_t count) {
  uint32_t selected = 0;
  for (uint32_t w = 0; w < maskWords && uint64_t{w} * 32 < count; ++w) {
    uint32_t bits = mask[w];
    const uint64_t left = count - uint64_t{w} * 32;
    if (left < 32) {
      bits &= (1u << left) - 1;
    }
    selected += static_cast<uint32_t>(std::popcount(bits));
  }
  return selected;
}

/** Walks the selected positions of a count-entry vector in ascending order, one per next(). */
class SelectedPositions {
 public:
  SelectedPositions(const uint32_t* mask, uint32_t maskWords, uint32_t count)
      : mask(mask), maskWords(maskWords), count(count), bits(maskWords > 0 && count > 0 ? mask[0] : 0) {}

  /** The next selected position; the caller asks no more often than selectedCount says. */
  uint32_t next() {
    while (bits == 0) {
      ++word;
      bits = mask[word];
    }
    const uint32_t position = word * 32 + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
    return position;
  }

  /** Like next, but answers false when no selected position is left. */
  bool tryNext(uint32_t* position) {
    while (bits == 0) {
      if (word + 1 >= maskWords || uint64_t{word + 1} * 32 >= count) {
        return false;
      }
      ++word;
      bits = mask[word];
    }
    const uint32_t p = word * 32 + static_cast<uint32_t>(std::countr_zero(bits));
    if (p >= count) {
      bits = 0;
      return false;
    }
    bits &= bits - 1;
    *position = p;
    return true;
  }

 private:
  const uint32_t* mask;
  uint32_t maskWords;
  uint32_t count;
  uint32_t word = 0;
  uint32_t bits;
};

/**
 * Field source over the selected values of a masked vector: value j of a
 * pass that asks for j = 0, 1, 2, ... in order; every pass starts at 0, and
 * a pass asks for no more values than selectedCount gives.
 */
class SelectedValues {
 public:
  SelectedValues(const int32_t* values, const uint32_t* mask, uint32_t maskWords, uint32_t count)
      : values(values), mask(mask), maskWords(maskWords), count(count), positions(mask, maskWords, count) {}

  uint32_t operator()(uint32_t j) {
    if (j == 0) {
      positions = SelectedPositions(mask, maskWords, count);
    }
    return static_cast<uint32_t>(values[positions.next()]);
  }

 private:
  const int32_t* values;
  const uint32_t* mask;
  uint32_t maskWords;
  uint32_t count;
  SelectedPositions positions;
};

/** The index of a pointer into the table. */
inline uint32_t indexOf(const void* pointer, const PointerTable& table) {
  return static_cast<uint32_t>(
      static_cast<std::size_t>(static_cast<const char*>(pointer) - static_cast<const char*>(table.base)) /
      table.recordSize);
}

/** The pointer of an index into the table. */
inline const void* pointerAt(uint32_t index, const PointerTable& table) {
  return static_cast<const char*>(table.base) + std::size_t{index} * table.recordSize;
}

/** Field source of pointer indices: index j. */
struct PointerIndices {
  const void* const* pointers;
  PointerTable table;

  uint32_t operator()(uint32_t j) const { return indexOf(pointers[j], table); }
};

/**
 * Field source of pointer steps: index j minus index j - 1 (unsigned 32-bit;
 * the first from 0), for passes that ask for j = 0, 1, 2, ... in order.
 */
struct PointerSteps {
  const void* const* pointers;
  PointerTable table;
  uint32_t previous = 0;

  uint32_t operator()(uint32_t j) {
    const uint32_t index = indexOf(pointers[j], table);
    const uint32_t step = index - (j == 0 ? 0 : previous);
    previous = index;
    return step;
  }
};

}  // namespace storage::detail
