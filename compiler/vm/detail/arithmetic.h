#pragma once
// The integer arithmetic of the byte-code machine, shared by the interpreter
// and the optimiser's constant folding so that both compute the same values:
// 32-bit two's complement with wrap-around, done in uint32_t so that no
// overflow is undefined.

#include <cstdint>

namespace vmdetail {

inline int32_t wrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrappingMultiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t wrappingNegate(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// a / b truncated toward zero, for b != 0. The one quotient that does not fit
// (INT32_MIN / -1) wraps to INT32_MIN instead of trapping.
inline int32_t wrappingDivide(int32_t a, int32_t b) { return b == -1 ? wrappingNegate(a) : a / b; }

// The remainder of a / b with the sign of a, for b != 0; 0 for b = -1
// (INT32_MIN % -1 would trap).
inline int32_t wrappingRemainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// a shifted by b mod 32 positions, for b >= 0; the right shift is arithmetic.
inline int32_t shiftLeft(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u));
}
inline int32_t shiftRight(int32_t a, int32_t b) { return a >> (static_cast<uint32_t>(b) & 31u); }

}  // namespace vmdetail
