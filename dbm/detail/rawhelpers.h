#pragma once
// Small bound computations shared by the raw operations, the zone handle's
// lazy tests (so that a test of "would this change anything" computes exactly
// what the operation would write) and the merge reductions.

#include <cstdint>
#include <type_traits>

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

// Whether zones a and b are apart on the clock pair (r,k), given their
// entries (r,k) and (k,r): a's bound on x_r - x_k and b's on x_k - x_r (or the
// other way round) leave a gap, some difference value that neither zone
// reaches, so that their hull is never their union (the merge reductions'
// cheap rejection). Values add; the sum is strict only when both bounds are.
inline bool apartOnPair(RawBound ark, RawBound akr, RawBound brk, RawBound bkr) {
  auto touchingSum = [](RawBound x, RawBound y) { return x + y - (x & y & 1); };
  return (ark != RAW_INFINITY && bkr != RAW_INFINITY && touchingSum(ark, bkr) <= 0) ||
         (akr != RAW_INFINITY && brk != RAW_INFINITY && touchingSum(akr, brk) <= 0);
}

// The weakening of one column (the entries (i,line)) or, TRANSPOSED, of one
// row (the entries (line,i)): a finite strict entry becomes non-strict unless
// a path through a third clock keeps it as tight. Given a read-only matrix it
// only tests and answers whether some entry would change; given a writable
// one it writes the weakened entries and answers whether any changed.
template <bool TRANSPOSED, typename Bound>
bool weakenLine(Bound* m, uint32_t dim, uint32_t line) {
  auto at = [m, dim](uint32_t i, uint32_t j) -> Bound& { return TRANSPOSED ? m[j * dim + i] : m[i * dim + j]; };
  bool changed = false;
  for (uint32_t i = 0; i < dim; ++i) {
    const RawBound e = at(i, line);
    if (e >= RAW_INFINITY || isNonStrict(e))
      continue;
    RawBound result = rawWeakened(e);
    for (uint32_t j = 0; j < dim; ++j) {
      if (j == line || at(i, j) >= RAW_INFINITY || at(j, line) >= RAW_INFINITY)
        continue;
      const RawBound path = rawSum(at(i, j), rawWeakened(at(j, line)));
      if (path < result) {
        result = path;
        break;
      }
    }
    if (result == e)
      continue;
    if constexpr (std::is_const_v<Bound>) {
      return true;
    } else {
      at(i, line) = result;
      changed = true;
    }
  }
  return changed;
}

}  // namespace dbm
