#pragma once
// The bound encoding shared by the whole checker: one signed 32-bit word per
// bound on a clock difference x_i - x_j, plus the constraint record, the
// relation codes of zone comparisons and the per-clock bit arrays.

#include <cstdint>

namespace dbm {

// value * 2 | s: s = 1 for a non-strict bound (x_i - x_j <= value), s = 0 for a
// strict one (x_i - x_j < value). Raw words compare as plain signed integers:
// the smaller word is the tighter bound.
using RawBound = int32_t;

// No bound at all (strict 0x3fffffff). Never added to anything.
inline constexpr RawBound RAW_INFINITY = 0x7ffffffe;
// <= 0: every diagonal entry of a non-empty closed matrix.
inline constexpr RawBound RAW_ZERO_WEAK = 1;
// < 0.
inline constexpr RawBound RAW_ZERO_STRICT = 0;
// The value of RAW_INFINITY, as readers see it after the shift.
inline constexpr int32_t BOUND_VALUE_INFINITY = 0x3fffffff;
// Marks a clock without constant in the per-clock bound arrays of the
// extrapolations and of the lower-bound zone (0xc0000001).
inline constexpr int32_t NO_BOUND = -0x3fffffff;

// Encodes a bound. Callers keep |value| below 2^29 (model constants are far
// smaller), so that raw sums of finite bounds never overflow.
constexpr RawBound rawBound(int32_t value, bool strict) {
  return static_cast<RawBound>(static_cast<uint32_t>(value) << 1) | (strict ? 0 : 1);
}
constexpr RawBound rawNonStrict(int32_t value) { return rawBound(value, false); }
constexpr RawBound rawStrict(int32_t value) { return rawBound(value, true); }
// The constant of a bound (arithmetic shift, rounding towards minus infinity).
constexpr int32_t rawValue(RawBound b) { return b >> 1; }
constexpr bool isStrict(RawBound b) { return (b & 1) == 0; }
constexpr bool isNonStrict(RawBound b) { return (b & 1) != 0; }
constexpr bool isFinite(RawBound b) { return b < RAW_INFINITY; }
// The same value made non-strict; RAW_INFINITY becomes 0x7fffffff, which is
// larger than every finite word and so never wins a minimum.
constexpr RawBound rawWeakened(RawBound b) { return b | 1; }

// Bound of the path through two finite bounds: non-strict only when both
// operands are. Neither operand may be RAW_INFINITY (callers test first).
constexpr RawBound rawSum(RawBound a, RawBound b) { return a + b - ((a | b) & 1); }

// The bound on x_j - x_i that leaves no point together with a on x_i - x_j is
// anything at or below 1 - a: the test of an incompatible pair.
constexpr bool rawIncompatible(RawBound a, RawBound opposite) { return 1 - a >= opposite; }

// The constraint x_i - x_j bound.
struct Constraint {
  int i;
  int j;
  RawBound bound;
};

// Answer of a comparison of zone (or federation) A with B. The codes combine:
// RELATION_SUPERSET | RELATION_SUBSET == RELATION_EQUAL.
enum Relation : int {
  RELATION_DIFFERENT = 0,  // neither contains the other
  RELATION_SUPERSET = 1,   // A contains B
  RELATION_SUBSET = 2,     // A is contained in B
  RELATION_EQUAL = 3,
};

// Clock bit arrays (touched clocks, stopped clocks): bit k of word k/32,
// least significant bit first; an array for dimension dim has bitWords(dim)
// words.
constexpr uint32_t bitWords(uint32_t dim) { return (dim + 31) / 32; }
inline bool testBit(const uint32_t* bits, uint32_t k) { return (bits[k >> 5] >> (k & 31)) & 1; }
inline void setBit(uint32_t* bits, uint32_t k) { bits[k >> 5] |= 1u << (k & 31); }

// Largest dimension a zone block can record (15 bits of its info word).
inline constexpr uint32_t MAX_DIMENSION = 0x7fff;

}  // namespace dbm
