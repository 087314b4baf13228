/*
 * Condenses a closed matrix into summary bits or ordered bytes, so that zones can be compared
 * without their matrices. Both forms preserve inclusion: tighter entries only add bits and never
 * raise a byte.
 */
#include "dbm/summary.h"

#include <algorithm>
#include <cstring>

namespace dbm {

ZoneSummary summarizeRaw(const RawBound* m, uint32_t dim) {
  ZoneSummary summary;
  if (dim < 2)
    return summary;
  const uint32_t n = (dim - 1) * (dim - 1);
  uint64_t* words = summary.words;
  uint32_t p = 0;
  for (uint32_t i = 1; i < dim; ++i) {
    const RawBound* row = m + i * dim;
    for (uint32_t j = 0; j < dim; ++j) {
      if (j == i)
        continue;
      const RawBound e = row[j];
      const uint64_t bit = uint64_t{1} << (p & 63);
      words[0] |= e < RAW_INFINITY ? bit : 0;
      words[1] |= e <= RAW_ZERO_WEAK ? bit : 0;
      if (e < RAW_ZERO_WEAK) {
        // With dim 3, n is 4 and entry (2,1) has p = 3: x_2 < x_1 sets bit 3 of both words and bit
        // 7 of word 0.
        const uint32_t q = (p + n) & 127;
        words[q >> 6] |= uint64_t{1} << (q & 63);
      }
      ++p;
    }
  }
  // Lower bounds above 0, from the top bit of word 1 down.
  for (uint32_t j = 1; j < dim; ++j) {
    if (m[j] < RAW_ZERO_WEAK)
      words[1] |= uint64_t{1} << (63 - ((j - 1) & 63));
  }
  return summary;
}

bool boundBytesRaw(const RawBound* m, uint32_t dim, int8_t* out) {
  constexpr RawBound HIGHEST_KEPT = 125, LOWEST_KEPT = -127;
  bool exact = true;
  for (uint32_t i = 0; i < dim; ++i) {
    const RawBound* row = m + i * dim;
    for (uint32_t j = 0; j < dim; ++j) {
      if (j == i)
        continue;
      const RawBound e = row[j];
      const bool infinite = e == RAW_INFINITY;
      // Raw 141 (<= 70) becomes 126 and clears exact; the loop still goes on, as callers get all
      // bytes.
      exact &= infinite || (e >= LOWEST_KEPT && e <= HIGHEST_KEPT);
      *out++ = static_cast<int8_t>(infinite ? 127 : std::clamp(e, LOWEST_KEPT - 1, HIGHEST_KEPT + 1));
    }
  }
  return exact;
}

// Byte 0x80 reads as -128 in int8_t.
void boundBytesOfEmptyZone(int8_t* out, uint32_t count) { std::memset(out, 0x80, count); }

}  // namespace dbm
