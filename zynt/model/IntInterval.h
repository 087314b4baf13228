#pragma once

// A closed range of 32-bit integers, with hull and overlap.

#include <cstdint>

namespace ZYNT {

// A closed range of 32-bit integers. Any interval whose upper bound is below
// its lower bound is empty; the default one (lower INT32_MAX, upper
// INT32_MIN) is neutral for hull and absorbing for overlap.
struct IntInterval {
  int32_t lower;
  int32_t upper;

  constexpr IntInterval() : lower(INT32_MAX), upper(INT32_MIN) {}
  constexpr explicit IntInterval(int32_t v) : lower(v), upper(v) {}
  // Stored as given, unchecked.
  constexpr IntInterval(int32_t l, int32_t u) : lower(l), upper(u) {}

  // Both bounds equal; two empty intervals with other bounds differ.
  constexpr bool operator==(const IntInterval& o) const { return lower == o.lower && upper == o.upper; }
  constexpr bool operator!=(const IntInterval& o) const { return !(*this == o); }

  constexpr IntInterval hull(const IntInterval& o) const {
    return IntInterval(lower < o.lower ? lower : o.lower, upper > o.upper ? upper : o.upper);
  }
  constexpr IntInterval overlap(const IntInterval& o) const {
    return IntInterval(lower > o.lower ? lower : o.lower, upper < o.upper ? upper : o.upper);
  }
  constexpr bool includes(int32_t v) const { return lower <= v && v <= upper; }
  constexpr bool isVoid() const { return upper < lower; }
  // Number of values, computed in 64 bits so the full 32-bit range counts
  // 2^32.
  constexpr int64_t cardinality() const { return isVoid() ? 0 : int64_t(upper) - int64_t(lower) + 1; }
  // Compares the lower bounds only.
  constexpr bool lowerAtMost(const IntInterval& o) const { return lower <= o.lower; }
};

}  // namespace ZYNT
