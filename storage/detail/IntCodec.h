#pragma once
// The bit-packing routines of the compressed discrete storage: fixed-width
// fields packed into data words or into one handle word, unpacked, and
// compared in place; plus the one-pass statistics and the encoding choices of
// int, masked and pointer vectors.
//
// Fields have width w = 2^k bits (k = 0..5, widths 1 to 32). Because w
// divides 32 no field crosses a word boundary. In data words field j lies at
// bits (j * w) mod 32 .. + w - 1 of word (j * w) / 32; in a handle word the
// fields start at a given bit. Fields are produced and consumed by small
// function objects that are called once per field, in ascending field order,
// so a source may keep a running position (masked vectors, pointer deltas).
// Comparisons unpack field by field into a predicate and stop at the first
// difference, without a buffer.

#include <cstdint>

namespace storage::detail {

/** Mask of the low 2^k bits (k = 5 gives all 32). */
constexpr uint32_t fieldMask(uint32_t k) { return k >= 5 ? 0xffffffffu : (1u << (1u << k)) - 1; }

/** The w-bit field f as a signed value: (f & (2^(w-1) - 1)) - (f & 2^(w-1)). */
constexpr int32_t signExtend(uint32_t f, uint32_t k) {
  const uint32_t sign = 1u << ((1u << k) - 1);
  return static_cast<int32_t>((f & (sign - 1)) - (f & sign));
}

/** Data words that n fields of width 2^k fill. */
constexpr uint32_t dataWordCount(uint32_t n, uint32_t k) {
  return static_cast<uint32_t>(((static_cast<uint64_t>(n) << k) + 31) >> 5);
}

/** Writes n fields, field(j) each (masked to the width here), into data words from bit 0. */
template <class Field>
void packFields(uint32_t* data, uint32_t n, uint32_t k, Field field) {
  const uint32_t width = 1u << k;
  const uint32_t mask = fieldMask(k);
  uint32_t word = 0;
  uint32_t bit = 0;
  for (uint32_t j = 0; j < n; ++j) {
    word |= (static_cast<uint32_t>(field(j)) & mask) << bit;
    bit += width;
    if (bit == 32) {
      *data++ = word;
      word = 0;
      bit = 0;
    }
  }
  if (bit != 0) {
    *data = word;
  }
}

/**
 * Calls visit(j, raw field j) for the n fields of the data words in order
 * until it answers false; answers whether every call answered true.
 */
template <class Visit>
bool unpackFields(const uint32_t* data, uint32_t n, uint32_t k, Visit visit) {
  const uint32_t width = 1u << k;
  const uint32_t mask = fieldMask(k);
  uint32_t bit = 0;
  for (uint32_t j = 0; j < n; ++j) {
    if (!visit(j, (*data >> bit) & mask)) {
      return false;
    }
    bit += width;
    if (bit == 32) {
      ++data;
      bit = 0;
    }
  }
  return true;
}

/** The initial word or-ed with n fields of width 2^k from bit `start` (they must end by bit 31). */
template <class Field>
uint32_t packIntoWord(uint32_t initial, uint32_t start, uint32_t n, uint32_t k, Field field) {
  const uint32_t mask = fieldMask(k);
  for (uint32_t j = 0; j < n; ++j) {
    initial |= (static_cast<uint32_t>(field(j)) & mask) << (start + (j << k));
  }
  return initial;
}

/** unpackFields for n fields of width 2^k held in one word from bit `start`. */
template <class Visit>
bool unpackFromWord(uint32_t word, uint32_t start, uint32_t n, uint32_t k, Visit visit) {
  const uint32_t mask = fieldMask(k);
  for (uint32_t j = 0; j < n; ++j) {
    if (!visit(j, (word >> (start + (j << k))) & mask)) {
      return false;
    }
  }
  return true;
}

// --- The handle word ------------------------------------------------------

inline constexpr uint32_t TAG_MASK = 3;
inline constexpr uint32_t TAG_RECORD = 0;
inline constexpr uint32_t TAG_UNIFORM = 1;
inline constexpr uint32_t TAG_INLINE = 2;
inline constexpr uint32_t TAG_INLINE_DELTA = 3;
/** Uniform vectors: bit 31 says every value is -1; counts stay below 2^29. */
inline constexpr uint32_t UNIFORM_MINUS_ONE = 0x80000000u;
inline constexpr uint32_t UNIFORM_COUNT_LIMIT = 0x20000000u;
/** The low six bits of a single-value handle: tag 2, k = 3, count field 0. */
inline constexpr uint32_t SINGLE_VALUE = 0xe;

/** Inline handles: the initial word (count, k and tag) and the first field bit. */
constexpr uint32_t inlineInitial(uint32_t n, uint32_t k, uint32_t tag) { return (n << 4) | (k << 2) | tag; }
constexpr uint32_t inlineStart(uint32_t k) { return 9 - k; }
/** The inline count field (0 for a single value). */
constexpr uint32_t inlineCount(uint32_t word) {
  const uint32_t k = (word >> 2) & 3;
  return (word >> 4) & ((1u << (5 - k)) - 1);
}
constexpr uint32_t inlineWidthCode(uint32_t word) { return (word >> 2) & 3; }

// --- Record headers ---------------------------------------------------------

inline constexpr uint32_t HEADER_WIDTH_MASK = 7;   // bits 0-2: k
inline constexpr uint32_t HEADER_LONG = 8;         // bit 3: count in the count word
inline constexpr uint32_t HEADER_DELTA = 16;       // bit 4: pointer deltas
inline constexpr uint32_t HEADER_COUNT_SHIFT = 5;  // bits 5-15: short count
inline constexpr uint32_t HEADER_SHORT_LIMIT = 2048;
inline constexpr uint32_t HEADER_HASH_MASK = 0xffff0000u;

constexpr uint32_t recordHeader(uint32_t k, bool delta, uint32_t n, uint32_t hash) {
  return k | (delta ? HEADER_DELTA : 0) | (n < HEADER_SHORT_LIMIT ? n << HEADER_COUNT_SHIFT : HEADER_LONG) |
         (hash & HEADER_HASH_MASK);
}

// --- Choosing an encoding ----------------------------------------------------

/** One-pass statistics of int values: or, and, and the magnitude or M. */
struct IntStats {
  uint32_t orAll = 0;
  uint32_t andAll = 0xffffffffu;
  uint32_t magnitude = 0;  // or of (v xor (v >> 31)): v for v >= 0, -v - 1 below

  void add(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    orAll |= u;
    andAll &= u;
    magnitude |= static_cast<uint32_t>(v ^ (v >> 31));
  }
};

enum class Form { uniform, single, inlined, record };

/** An encoding decision: the form and, for inline and record forms, k and the delta flag. */
struct Choice {
  Form form;
  uint32_t k;
  bool delta;
};

/**
 * The encoding of n >= 1 int values with the given statistics (masked
 * vectors pass the selected count as n and statistics over every entry).
 */
inline Choice chooseIntEncoding(uint32_t n, const IntStats& s) {
  const uint32_t m = s.magnitude;
  if (s.andAll == s.orAll && m == 0 && n < UNIFORM_COUNT_LIMIT) {
    return {Form::uniform, 0, false};
  }
  if (n <= 23) {
    if (m <= 0x1ffffff && n == 1) {
      return {Form::single, 3, false};
    }
    if (m <= 127) {
      if (m == 0) {
        return {Form::inlined, 0, false};
      }
      if (n <= 12 && m <= 1) {
        return {Form::inlined, 1, false};
      }
      if (n <= 6 && m <= 7) {
        return {Form::inlined, 2, false};
      }
      if (n <= 3) {
        return {Form::inlined, 3, false};
      }
    }
  }
  // Records of int vectors never use width 1.
  const uint32_t k = m <= 1 ? 1 : m <= 7 ? 2 : m <= 127 ? 3 : m < 0x8000 ? 4 : 5;
  return {Form::record, k, false};
}

/**
 * The encoding of n >= 1 pointer indices with a = or of the indices and
 * d = or of the steps (unsigned 32-bit, the first step counted from 0).
 * Ties go to absolute fields.
 */
inline Choice choosePointerEncoding(uint32_t n, uint32_t a, uint32_t d) {
  const bool delta = d < a;
  const uint32_t e = delta ? d : a;
  if (n <= 23) {
    if (!delta && a <= 0x3fffff && n == 1) {
      return {Form::single, 3, false};
    }
    if (e <= 255) {
      if (e <= 1) {
        return {Form::inlined, 0, delta};
      }
      if (n <= 12 && e <= 3) {
        return {Form::inlined, 1, delta};
      }
      if (n <= 6 && e <= 15) {
        return {Form::inlined, 2, delta};
      }
      if (n <= 3) {
        return {Form::inlined, 3, delta};
      }
    }
  }
  const uint32_t k = e <= 1 ? 0 : e <= 3 ? 1 : e <= 15 ? 2 : e <= 255 ? 3 : e <= 0xffff ? 4 : 5;
  return {Form::record, k, delta};
}

}  // namespace storage::detail
