#pragma once
// Small bound computations that the raw clock operations and the zone
// handle's lazy tests share, so that a test of "would this change anything"
// computes exactly what the operation would write.

#include <cstdint>

#include "dbm/bounds.h"

namespace dbm {

// The path bound through two bounds, RAW_INFINITY when either is.
inline RawBound rawSumOrInfinity(RawBound a, RawBound b) {
  return (a >= RAW_INFINITY || b >= RAW_INFINITY) ? RAW_INFINITY : rawSum(a, b);
}

// The lower-bound entry (0,i) of clock i after going back in time: the
// tightest of RAW_ZERO_WEAK and the (j,i), j >= 1.
inline RawBound pastLowerBound(const RawBound* m, uint32_t dim, uint32_t i) {
  RawBound lowest = RAW_ZERO_WEAK;
  for (uint32_t j = 1; j < dim; ++j) {
    if (m[j * dim + i] < lowest)
      lowest = m[j * dim + i];
  }
  return lowest;
}

}  // namespace dbm
