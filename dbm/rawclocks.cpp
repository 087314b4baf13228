/*
 * Changes zones directly on their raw matrices: time passing, resets, copies and shifts of clocks,
 * dropped bounds, extrapolation, renumbering and point tests. Entry (i,j) at m[i * dim + j] bounds
 * x_i - x_j, and clock 0 is the constant zero, so column 0 holds upper bounds and row 0 negated
 * lower bounds. A raw word is twice the value, plus 1 when non-strict. The operations expect a
 * closed matrix; many write the closed result entry by entry, while the extrapolations and the
 * strict-bound functions close again after their changes.
 */
#include "dbm/rawclocks.h"

#include <cassert>
#include <utility>

#include "dbm/detail/check.h"
#include "dbm/detail/rawhelpers.h"
#include "dbm/detail/scratch.h"
#include "dbm/detail/tighten.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// The lower bound x_i > u (or x_i >= 0 for a negative or absent constant) that
// the extrapolations write into (0,i).
inline RawBound widenedLowerBound(int32_t u) { return u < 0 ? RAW_ZERO_WEAK : rawStrict(-u); }

}  // namespace

// Only the upper bounds go: all clocks advance together, so their differences keep their bounds.
// The result is still closed, because every path from a clock through clock 0 is now infinite.
void delayRaw(RawBound* m, uint32_t dim) {
  for (uint32_t i = 1; i < dim; ++i)
    m[i * dim] = RAW_INFINITY;
  checkClosedRaw(m, dim);
}

// Bit i of stopped marks a clock that does not advance. Such a clock keeps its upper bound and its
// differences to other stopped clocks.
void delayRawExcept(RawBound* m, uint32_t dim, const uint32_t* stopped) {
  for (uint32_t i = 1; i < dim; ++i) {
    if (!testBit(stopped, i)) {
      m[i * dim] = RAW_INFINITY;
      continue;
    }
    // Clock i stands still while each running j moves ahead of it, so x_j - x_i loses its bound.
    // The opposite difference x_i - x_j only shrinks and stays.
    for (uint32_t j = 1; j < dim; ++j) {
      if (j != i && !testBit(stopped, j))
        m[j * dim + i] = RAW_INFINITY;
    }
  }
  checkClosedRaw(m, dim);
}

// Lowers the lower bounds of the clocks from k upwards; those below k are left alone. An entry of
// RAW_ZERO_WEAK or more has no positive lower bound to give up.
void pastRaw(RawBound* m, uint32_t dim, uint32_t k) {
  for (uint32_t i = k; i < dim; ++i) {
    if (m[i] < RAW_ZERO_WEAK)
      m[i] = pastLowerBound(m, dim, i);
  }
  checkClosedRaw(m, dim);
}

void pastRawExcept(RawBound* m, uint32_t dim, const uint32_t* stopped) {
  for (uint32_t i = 1; i < dim; ++i) {
    if (testBit(stopped, i))
      continue;
    if (m[i] < RAW_ZERO_WEAK) {
      // Going back ends when some running clock reaches 0, so the differences to running clocks
      // limit the new bound. With x1>=5, x2>=3 and x2-x1<=-2, clock 1 gets down to 2, not to 0.
      // Stopped clocks do not move and set no limit.
      RawBound lowest = RAW_ZERO_WEAK;
      for (uint32_t j = 1; j < dim; ++j) {
        if (!testBit(stopped, j) && m[j * dim + i] < lowest)
          lowest = m[j * dim + i];
      }
      m[i] = lowest;
    }
    // Going back, running clock i falls behind every stopped clock k, also
    // when its lower bound is already 0: x_k - x_i keeps only the bound that
    // x_k's upper bound and x_i's lower bound give.
    for (uint32_t k = 1; k < dim; ++k) {
      // Needs the lowered m[i], so this loop has to follow the step above.
      if (testBit(stopped, k))
        m[k * dim + i] = rawSumOrInfinity(m[k * dim], m[i]);
    }
  }
  checkClosedRaw(m, dim);
}

// Sets x_c to exactly v. The two bounds against clock 0 are written first, because the loop
// derives all other entries of row and column c from them; nothing of the old clock survives. The
// diagonal comes out right by itself: v = 3 gives the words 7 and -5, whose sum is "<=0".
void resetClockRaw(RawBound* m, uint32_t dim, uint32_t c, int32_t v) {
  assert(c > 0 && c < dim);
  RawBound* rowC = m + c * dim;
  rowC[0] = rawNonStrict(v);
  m[c] = rawNonStrict(-v);
  for (uint32_t i = 1; i < dim; ++i) {
    rowC[i] = rawSumOrInfinity(rowC[0], m[i]);
    m[i * dim + c] = rawSumOrInfinity(m[i * dim], m[c]);
  }
  checkClosedRaw(m, dim);
}

// Makes x_a equal to x_b by taking over row and column b. At i == b the diagonal entry of b is
// copied, which gives x_a - x_b <= 0 and the reverse. Entry (a,a) is skipped and keeps its value.
void copyClockRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b) {
  assert(a < dim && b < dim);
  if (a == b)
    return;
  RawBound* rowA = m + a * dim;
  const RawBound* rowB = m + b * dim;
  for (uint32_t i = 0; i < dim; ++i) {
    if (i == a)
      continue;
    rowA[i] = rowB[i];
    m[i * dim + a] = m[i * dim + b];
  }
  checkClosedRaw(m, dim);
}

void shiftClockRaw(RawBound* m, uint32_t dim, uint32_t c, int32_t v) {
  assert(c < dim);
  if (v == 0)
    return;
  RawBound* rowC = m + c * dim;
  // Twice v, so adding it moves the value and leaves the strictness bit alone: for v = -2, "<=5"
  // goes from 11 to 7, which is "<=3". The shift is done unsigned because v may be negative.
  const RawBound delta = static_cast<RawBound>(static_cast<uint32_t>(v) << 1);
  for (uint32_t i = 0; i < dim; ++i) {
    if (i == c)
      continue;
    // Infinity must not be shifted, or it would turn into an ordinary large bound.
    if (rowC[i] < RAW_INFINITY)
      rowC[i] += delta;
    if (m[i * dim + c] < RAW_INFINITY)
      m[i * dim + c] -= delta;
  }
  checkClosedRaw(m, dim);
}

// Sets x_a to x_b + v. The two special cases go to the simpler functions; the loop below needs a
// and b to differ, as it reads row b while writing row a.
void assignClockSumRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b, int32_t v) {
  assert(a < dim && b < dim);
  if (a == b) {
    shiftClockRaw(m, dim, a, v);
    return;
  }
  if (v == 0) {
    copyClockRaw(m, dim, a, b);
    return;
  }
  const RawBound delta = static_cast<RawBound>(static_cast<uint32_t>(v) << 1);
  RawBound* rowA = m + a * dim;
  const RawBound* rowB = m + b * dim;
  for (uint32_t i = 0; i < dim; ++i) {
    rowA[i] = rowB[i] < RAW_INFINITY ? rowB[i] + delta : RAW_INFINITY;
    const RawBound ib = m[i * dim + b];
    m[i * dim + a] = ib < RAW_INFINITY ? ib - delta : RAW_INFINITY;
  }
  // The loop also passes i == a, where its results mean nothing for the diagonal, so the entry is
  // restored here. At i == b it gave the wanted equality: v = 4 makes x_a-x_b<=4 and x_b-x_a<=-4.
  rowA[a] = RAW_ZERO_WEAK;
  checkClosedRaw(m, dim);
}

void unconstrainClockRaw(RawBound* m, uint32_t dim, uint32_t c) {
  assert(c < dim);
  RawBound* rowC = m + c * dim;
  for (uint32_t i = 0; i < dim; ++i) {
    if (i == c)
      continue;
    rowC[i] = RAW_INFINITY;
    // With x_c only known to be at least 0, x_i - x_c is limited by the upper bound of x_i alone.
    // Row 0 gives x_c >= 0 in the same way.
    m[i * dim + c] = m[i * dim];
  }
  checkClosedRaw(m, dim);
}

// Clears all of row c, differences included. A remaining bound on x_c - x_i would bring the upper
// bound back through the one of x_i.
void removeUpperBoundsRaw(RawBound* m, uint32_t dim, uint32_t c) {
  assert(c < dim);
  RawBound* rowC = m + c * dim;
  for (uint32_t i = 0; i < dim; ++i) {
    if (i != c)
      rowC[i] = RAW_INFINITY;
  }
  checkClosedRaw(m, dim);
}

// The lower bound of x_c falls to 0, and each x_i - x_c is loosened to the upper bound of x_i,
// which keeps the matrix closed.
void removeLowerBoundsRaw(RawBound* m, uint32_t dim, uint32_t c) {
  assert(c < dim);
  for (uint32_t i = 0; i < dim; ++i) {
    if (i != c)
      m[i * dim + c] = m[i * dim];
  }
  checkClosedRaw(m, dim);
}

void removeAllLowerBoundsRaw(RawBound* m, uint32_t dim) {
  for (uint32_t i = 0; i < dim; ++i) {
    RawBound* row = m + i * dim;
    for (uint32_t j = 1; j < dim; ++j) {
      if (j != i)
        row[j] = row[0];
    }
  }
  checkClosedRaw(m, dim);
}

// Finds the first entry that removeAllLowerBoundsRaw would change, row in the low 16 bits and
// column above them: (2,3) gives 0x30002. The column is at least 1, so 0 can only mean that there
// is none.
uint32_t firstLowerBoundPairRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t i = 0; i < dim; ++i) {
    const RawBound* row = m + i * dim;
    for (uint32_t j = 1; j < dim; ++j) {
      if (j != i && row[j] != row[0])
        return i | j << 16;
    }
  }
  return 0;
}

// Row 0 is untouched, so the lower bounds survive while all upper bounds and differences between
// clocks go.
void keepLowerBoundsOnlyRaw(RawBound* m, uint32_t dim) {
  for (uint32_t i = 1; i < dim; ++i) {
    RawBound* row = m + i * dim;
    for (uint32_t j = 0; j < dim; ++j)
      row[j] = RAW_INFINITY;
    row[i] = RAW_ZERO_WEAK;
  }
  checkClosedRaw(m, dim);
}

// Compares exact words for the shape that keepLowerBoundsOnlyRaw leaves. The lower bounds in row 0
// may be anything and are not looked at.
bool isLowerBoundsOnlyRaw(const RawBound* m, uint32_t dim) {
  if (m[0] != RAW_ZERO_WEAK)
    return false;
  for (uint32_t i = 1; i < dim; ++i) {
    const RawBound* row = m + i * dim;
    for (uint32_t j = 0; j < dim; ++j) {
      if (row[j] != (i == j ? RAW_ZERO_WEAK : RAW_INFINITY))
        return false;
    }
  }
  return true;
}

void weakenAllRaw(RawBound* m, uint32_t dim) {
  const uint32_t n = dim * dim;
  for (uint32_t k = 1; k < n; ++k) {
    // Setting the bit on infinity would give a word different from RAW_INFINITY. The values do not
    // change, so a closed matrix stays closed.
    if (m[k] < RAW_INFINITY)
      m[k] |= 1;
  }
}

void weakenColumnRaw(RawBound* m, uint32_t dim, uint32_t c) {
  assert(c < dim);
  weakenLine<false>(m, dim, c);
  checkClosedRaw(m, dim);
}

void weakenRowRaw(RawBound* m, uint32_t dim, uint32_t r) {
  assert(r < dim);
  weakenLine<true>(m, dim, r);
  checkClosedRaw(m, dim);
}

namespace {

// Makes the non-strict finite bounds (0,j) (lower) or (j,0) (upper) strict.
template <bool LOWER>
bool makeBoundsStrict(RawBound* m, uint32_t dim) {
  if (dim < 2)
    return true;
  EntryTightener tightener(m, dim);
  for (uint32_t j = 1; j < dim; ++j) {
    const uint32_t row = LOWER ? 0 : j;
    const uint32_t col = LOWER ? j : 0;
    const RawBound entry = m[row * dim + col];
    if (entry >= RAW_INFINITY || isStrict(entry))
      continue;
    // Clearing the low bit turns "<=" into "<", as from 11 to 10. This can empty the zone: a clock
    // fixed to 5 has no value left once x < 5 is required. A false result ends the work at once.
    if (!tightener.tighten(row, col, entry & ~1))
      return tightener.markEmpty();
  }
  return tightener.closeOrMarkEmpty();
}

}  // namespace

bool makeLowerBoundsStrictRaw(RawBound* m, uint32_t dim) { return makeBoundsStrict<true>(m, dim); }
bool makeUpperBoundsStrictRaw(RawBound* m, uint32_t dim) { return makeBoundsStrict<false>(m, dim); }

void exchangeClocksRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b) {
  assert(a < dim && b < dim);
  if (a == b)
    return;
  // Whole columns and then whole rows are swapped, diagonal included; the two passes together also
  // put the four entries where a and b cross in their right places.
  for (uint32_t i = 0; i < dim; ++i)
    std::swap(m[i * dim + a], m[i * dim + b]);
  for (uint32_t j = 0; j < dim; ++j)
    std::swap(m[a * dim + j], m[b * dim + j]);
  checkClosedRaw(m, dim);
}

// Numbers the clocks of both bit sets in increasing order and links them. Old bits 1011 and new
// bits 1101 (lowest bit last) give oldOfNew = {0, -1, 2} and return 3; -1 marks a clock that is
// new. Entries of newIndex for clocks outside the new set are not written.
uint32_t buildClockMap(const uint32_t* oldBits, const uint32_t* newBits, uint32_t words, uint32_t* newIndex,
                       int32_t* oldOfNew) {
  uint32_t n = 0;
  int32_t old = 0;
  for (uint32_t w = 0; w < words; ++w) {
    uint32_t o = oldBits[w];
    uint32_t nb = newBits[w];
    for (uint32_t k = w * 32; (o | nb) != 0; ++k, o >>= 1, nb >>= 1) {
      if (nb & 1) {
        newIndex[k] = n;
        oldOfNew[n] = (o & 1) ? old : -1;
        ++n;
      }
      if (o & 1)
        ++old;
    }
  }
  return n;
}

// Clock 0 must be in both sets, as index 0 is taken to be the reference clock on both sides. src
// is read while dst is written, so the two must not overlap.
void remapClocksRaw(RawBound* dst, const RawBound* src, uint32_t n, uint32_t oldDim, const int32_t* oldOfNew) {
  dst[0] = RAW_ZERO_WEAK;
  if (n < 2)
    return;
  for (uint32_t i = 1; i < n; ++i)
    dst[i] = oldOfNew[i] >= 0 ? src[oldOfNew[i]] : RAW_ZERO_WEAK;
  for (uint32_t j = 1; j < n; ++j) {
    RawBound* row = dst + j * n;
    const int32_t o = oldOfNew[j];
    if (o >= 0) {
      const RawBound* oldRow = src + static_cast<uint32_t>(o) * oldDim;
      row[0] = oldRow[0];
      // A new clock is only known to be at least 0, so the difference to it is limited by the kept
      // clock's own upper bound. The new clock's own row is infinite.
      for (uint32_t k = 1; k < n; ++k)
        row[k] = oldOfNew[k] >= 0 ? oldRow[oldOfNew[k]] : oldRow[0];
    } else {
      for (uint32_t k = 0; k < n; ++k)
        row[k] = RAW_INFINITY;
    }
    row[j] = RAW_ZERO_WEAK;
  }
  checkClosedRaw(dst, n);
}

// Returns the new dimension. oldDim has to match the number of bits set in oldBits, because the
// positions counted there index the rows of src.
uint32_t changeClockSetRaw(const RawBound* src, RawBound* dst, uint32_t oldDim, const uint32_t* oldBits,
                           const uint32_t* newBits, uint32_t words, uint32_t* newIndex) {
  // The clock map of up to 128 clocks lives on the stack.
  ScratchArray<int32_t, 32 * 4 + 4> oldOfNew(32 * static_cast<size_t>(words) + 4);
  const uint32_t n = buildClockMap(oldBits, newBits, words, newIndex, oldOfNew.data());
  remapClocksRaw(dst, src, n, oldDim, oldOfNew.data());
  return n;
}

void extrapolateLURaw(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper) {
  if (dim < 2)
    return;
  bool changed = false;
  for (uint32_t i = 1; i < dim; ++i) {
    // A lower bound beyond the clock's constant is cut back to it: x_i >= 9 with upper[i] = 5
    // becomes x_i > 5.
    if (-upper[i] > rawValue(m[i])) {
      m[i] = widenedLowerBound(upper[i]);
      if (upper[i] != NO_BOUND)
        changed = true;
    }
  }
  for (uint32_t i = 1; i < dim; ++i) {
    RawBound* row = m + i * dim;
    for (uint32_t j = 0; j < dim; ++j) {
      if (j == i)
        continue;
      // Without a constant for j, its lower bound is gone and only the upper bound of x_i limits
      // the difference. Column 0 is handled first, so row[0] is already the widened value. This
      // entry needs no closing, hence no change is flagged.
      if (upper[j] == NO_BOUND) {
        row[j] = row[0];
      } else if (row[j] < RAW_INFINITY && lower[i] < rawValue(row[j])) {
        // A bound above the row clock's constant is dropped: x_i - x_j <= 7 goes when lower[i] is
        // 4.
        row[j] = RAW_INFINITY;
        if (lower[i] != NO_BOUND)
          changed = true;
      } else if (-upper[j] > rawValue(row[j])) {
        // A difference below the negated constant is raised to it: x_i - x_j <= -9 with upper[j] =
        // 5 becomes < -5.
        row[j] = rawStrict(-upper[j]);
        changed = true;
      }
    }
  }
  // The extrapolations only widen bounds, so the zone cannot become empty.
  if (changed)
    closeThroughBoundedClocksRaw(m, dim, lower, upper);
  checkClosedRaw(m, dim);
}

void extrapolateMaxRaw(RawBound* m, uint32_t dim, const int32_t* max) { extrapolateLURaw(m, dim, max, max); }

void extrapolateLocalMaxRaw(RawBound* m, uint32_t dim, const int32_t* max) {
  if (dim < 2)
    return;
  bool changed = false;
  for (uint32_t i = 1; i < dim; ++i) {
    RawBound* row = m + i * dim;
    // Even the smallest value of x_i lies above its constant, so the clock loses its upper bound
    // and all its differences and keeps only x_i > max[i]. The test reads row 0, where each pass
    // rewrites only its own entry.
    if (-max[i] > rawValue(m[i])) {
      row[0] = RAW_INFINITY;
      m[i] = widenedLowerBound(max[i]);
      for (uint32_t j = 1; j < dim; ++j) {
        if (j == i)
          continue;
        row[j] = RAW_INFINITY;
        // Dropping a finite x_j - x_i calls for closing, since the upper bound of x_j and the new
        // lower bound of x_i may still imply one.
        if (m[j * dim + i] < RAW_INFINITY)
          changed = true;
        m[j * dim + i] = RAW_INFINITY;
      }
    } else {
      for (uint32_t j = 0; j < dim; ++j) {
        if (j != i && row[j] < RAW_INFINITY && max[i] < rawValue(row[j])) {
          row[j] = RAW_INFINITY;
          changed = true;
        }
      }
    }
  }
  if (changed)
    closeThroughBoundedClocksRaw(m, dim, max, max);
  checkClosedRaw(m, dim);
}

void extrapolateLocalLURaw(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper) {
  if (dim < 2)
    return;
  bool changed = false;
  for (uint32_t i = 1; i < dim; ++i) {
    RawBound* row = m + i * dim;
    if (-lower[i] > rawValue(m[i])) {
      // A wholly infinite row takes part in no finite path, so dropping it alone needs no closing.
      for (uint32_t k = 0; k < dim; ++k) {
        if (k != i)
          row[k] = RAW_INFINITY;
      }
    } else {
      for (uint32_t k = 0; k < dim; ++k) {
        if (k == i)
          continue;
        // The bound goes if it exceeds the constant of the row clock, or if clock k already lies
        // above its own constant.
        if (lower[i] < rawValue(row[k]) || -upper[k] > rawValue(m[k])) {
          if (row[k] < RAW_INFINITY)
            changed = true;
          row[k] = RAW_INFINITY;
        }
      }
    }
  }
  // Row 0 is widened last because the tests above need the original lower bounds. With upper[k] =
  // 5 and x_k >= 9, -5 > -9 holds; after widening it would compare -5 with -5 and miss the clock.
  for (uint32_t j = 1; j < dim; ++j) {
    if (-upper[j] > rawValue(m[j]))
      m[j] = widenedLowerBound(upper[j]);
  }
  // The extrapolations only widen bounds, so the zone cannot become empty.
  if (changed)
    closeThroughBoundedClocksRaw(m, dim, lower, upper);
  checkClosedRaw(m, dim);
}

bool containsIntPointRaw(const int32_t* point, const RawBound* m, uint32_t dim) {
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      const RawBound b = m[i * dim + j];
      if (b >= RAW_INFINITY)
        continue;
      // The smallest raw word that admits this difference: for 5 it is 11, so "<=5" passes and
      // "<5", which is 10, fails. 64 bits keep the doubling from overflowing. A negative diagonal
      // entry fails for every point.
      const int64_t needed = 2 * (static_cast<int64_t>(point[i]) - point[j]) + 1;
      if (b < needed)
        return false;
    }
  }
  return true;
}

bool containsPointRaw(const double* point, const RawBound* m, uint32_t dim) {
  constexpr double eps = 1e-14;
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      const RawBound b = m[i * dim + j];
      if (b >= RAW_INFINITY)
        continue;
      const double v = rawValue(b);
      const double limit = point[j] + v;
      // Rounding is allowed for in opposite directions: a strict bound wants the point more than
      // eps below the limit, a non-strict one accepts it less than eps above.
      if (isStrict(b)) {
        if (limit - point[i] <= eps)
          return false;
      } else {
        if (point[i] - limit >= eps)
          return false;
      }
    }
  }
  return true;
}

}  // namespace dbm
