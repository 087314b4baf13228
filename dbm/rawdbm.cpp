/*
 * Keeps difference bound matrices closed while bounds are added, and answers emptiness, inclusion
 * and intersection questions from the entries. Full and partial closures are runs of closePass,
 * which relaxes the matrix through one intermediate clock; closeAfterEntryRaw instead repairs a
 * single lowered entry in quadratic time. Operations that add several bounds lower entries through
 * an EntryTightener first and close at the end, so the matrix is not a usable zone in between.
 * Hull and comparisons go entry by entry, which is right only because their operands are closed.
 */
#include "dbm/rawdbm.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "dbm/detail/check.h"
#include "dbm/detail/scratch.h"
#include "dbm/detail/tighten.h"
#include "dbm/rawclocks.h"

namespace dbm {

namespace {

// Relaxes every row i != k with a finite (i,k) through clock k. With the test
// on, stops at the first row whose diagonal turns negative and answers false.
template <bool TEST_EMPTY>
inline bool closePass(RawBound* m, uint32_t dim, uint32_t k) {
  const RawBound* rowK = m + k * dim;
  for (uint32_t i = 0; i < dim; ++i) {
    // Row k stays unwritten during the pass, so the other rows can read it while they change.
    if (i == k)
      continue;
    RawBound* rowI = m + i * dim;
    const RawBound ik = rowI[k];
    // An infinite step cannot shorten a path, and the test keeps infinity out of rawSum. Steps x_i
    // - x_k <= 3 and x_k - x_j < 4 give x_i - x_j < 7.
    if (ik < RAW_INFINITY) {
      for (uint32_t j = 0; j < dim; ++j) {
        const RawBound kj = rowK[j];
        if (kj < RAW_INFINITY) {
          const RawBound path = rawSum(ik, kj);
          if (path < rowI[j])
            rowI[j] = path;
        }
      }
    }
    // A negative diagonal is a cycle demanding x_i - x_i < 0, which no point satisfies.
    if (TEST_EMPTY && rowI[i] < RAW_ZERO_WEAK)
      return false;
  }
  return true;
}

}  // namespace

void setUnconstrainedRaw(RawBound* m, uint32_t dim) {
  for (uint32_t j = 0; j < dim; ++j)
    m[j] = RAW_ZERO_WEAK;
  keepLowerBoundsOnlyRaw(m, dim);
}

bool isUnconstrainedRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t j = 0; j < dim; ++j) {
    if (m[j] != RAW_ZERO_WEAK)
      return false;
  }
  return dim == 0 || isLowerBoundsOnlyRaw(m, dim);
}

bool hasZeroLowerBoundsRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t i = 1; i < dim; ++i) {
    // Raw 0 encodes < 0, so x_i > 0 is already a lower bound above 0, while x_i >= 0 is raw 1 and
    // passes.
    if (m[i] <= 0)
      return false;
  }
  return true;
}

// The larger entries of two closed matrices form a closed matrix, since a path over the maxima is
// no shorter than the same path in either operand. The result may hold points of neither zone: x
// in [1,2] and x in [5,6] give [1,6].
void hullRaw(RawBound* dst, const RawBound* src, uint32_t dim) {
  if (dim < 2)
    return;
  const uint32_t last = dim * dim - 1;
  for (uint32_t k = 1; k < last; ++k) {
    if (src[k] > dst[k])
      dst[k] = src[k];
  }
  checkClosedRaw(dst, dim);
}

// A bound on x_i - x_j in one zone meets the bound on x_j - x_i in the other: <= 2 against <= -3
// sums below zero, so no point has both. Taking j below i and testing both ways round covers each
// ordered pair once.
bool zonesIntersectRaw(const RawBound* a, const RawBound* b, uint32_t dim) {
  for (uint32_t i = 1; i < dim; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      const RawBound aij = a[i * dim + j];
      const RawBound bij = b[i * dim + j];
      if (aij < RAW_INFINITY && rawIncompatible(aij, b[j * dim + i]))
        return false;
      if (bij < RAW_INFINITY && rawIncompatible(bij, a[j * dim + i]))
        return false;
    }
  }
  return true;
}

bool zonesIntersectExactRaw(const RawBound* a, const RawBound* b, uint32_t dim) {
  if (!zonesIntersectRaw(a, b, dim))
    return false;
  // Up to two clocks a negative cycle of the two zones' bounds runs through at
  // most three clocks, so two of its steps come from one zone, whose closure
  // already shortened them into one: the pairwise test has seen the cycle.
  if (dim <= 3)
    return true;
  // Widened before multiplying, so the size is not computed in 32 bits. The copy is needed because
  // intersectWithRaw writes into its first operand.
  const std::size_t n = static_cast<std::size_t>(dim) * dim;
  ScratchArray<RawBound, 64 * 64> copy(n);
  std::memcpy(copy.data(), a, n * sizeof(RawBound));
  return intersectWithRaw(copy.data(), b, dim);
}

// Floyd-Warshall: after the pass for k the entries account for paths through clocks 0..k, so one
// pass per clock is enough.
bool closeRaw(RawBound* m, uint32_t dim) {
  for (uint32_t k = 0; k < dim; ++k) {
    if (!closePass<true>(m, dim, k)) {
      m[0] = -1;
      return checkedRaw(m, dim, false);
    }
  }
  return checkedRaw(m, dim, true);
}

bool isClosedRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t k = 0; k < dim; ++k) {
    const RawBound* rowK = m + k * dim;
    for (uint32_t i = 0; i < dim; ++i) {
      const RawBound ik = m[i * dim + k];
      if (ik >= RAW_INFINITY)
        continue;
      for (uint32_t j = 0; j < dim; ++j) {
        if (rowK[j] < RAW_INFINITY && rawSum(ik, rowK[j]) < m[i * dim + j])
          return false;
      }
    }
  }
  return true;
}

bool closeThroughClockRaw(RawBound* m, uint32_t dim, uint32_t k) {
  assert(k < dim);
  if (!closePass<true>(m, dim, k)) {
    m[0] = -1;
    return false;
  }
  return true;
}

// A path through an unmarked clock joins two entries that were not lowered, and the earlier
// closure already holds a direct entry as tight. Passes through the marked clocks therefore
// suffice, provided the matrix was closed before the changes and both ends of each lowered entry
// are marked.
bool closeThroughClocksRaw(RawBound* m, uint32_t dim, const uint32_t* touched) {
  if (dim <= 1)
    return true;
  const uint32_t words = bitWords(dim);
  for (uint32_t w = 0; w < words; ++w) {
    uint32_t bits = touched[w];
    while (bits != 0) {
      const uint32_t k = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      bits &= bits - 1;
      if (!closePass<true>(m, dim, k))
        return false;
    }
  }
  return true;
}

void closeThroughBoundedClocksRaw(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper) {
  for (uint32_t k = 0; k < dim; ++k) {
    if (lower[k] != NO_BOUND || upper[k] != NO_BOUND)
      closePass<false>(m, dim, k);
  }
}

void closeAfterEntryRaw(RawBound* m, uint32_t dim, uint32_t i, uint32_t j) {
  assert(i < dim && j < dim);
  if (dim <= 2)
    return;
  RawBound* rowI = m + i * dim;
  const RawBound* rowJ = m + j * dim;
  const RawBound c = rowI[j];
  for (uint32_t k = 0; k < dim; ++k) {
    if (rowJ[k] < RAW_INFINITY) {
      const RawBound path = rawSum(c, rowJ[k]);
      if (path < rowI[k])
        rowI[k] = path;
    }
  }
  for (uint32_t r = 0; r < dim; ++r) {
    RawBound* rowR = m + r * dim;
    const RawBound ri = rowR[i];
    if (ri >= RAW_INFINITY)
      continue;
    const RawBound d = rawSum(ri, c);
    // When the way over the new entry does not beat (r,j), row r gains nothing, as the old closure
    // covers its paths through j. Row j is skipped here too, because (i,j) is compatible with
    // (j,i), so rowJ stays fixed while it is read.
    if (d >= rowR[j])
      continue;
    // Example with j = 0: the new x_i <= 5 and x_r - x_i <= 3 turn x_r <= 13 into x_r <= 8, which
    // is then combined with row 0.
    rowR[j] = d;
    for (uint32_t k = 0; k < dim; ++k) {
      if (rowJ[k] < RAW_INFINITY) {
        const RawBound path = rawSum(d, rowJ[k]);
        if (path < rowR[k])
          rowR[k] = path;
      }
    }
  }
  checkClosedRaw(m, dim);
}

bool constrainEntryRaw(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound bound) {
  assert(i < dim && j < dim);
  if (bound >= m[i * dim + j])
    return true;
  // In a closed matrix (j,i) is the shortest way back from j to i, so this one test decides
  // emptiness before anything is closed.
  if (rawIncompatible(bound, m[j * dim + i])) {
    m[0] = -1;
    return checkedRaw(m, dim, false);
  }
  m[i * dim + j] = bound;
  closeAfterEntryRaw(m, dim, i, j);
  return true;
}

bool constrainEntryDeferredRaw(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound bound, uint32_t* touched) {
  assert(i < dim && j < dim);
  if (bound >= m[i * dim + j])
    return true;
  // Catches only a direct contradiction. After earlier deferred changes (j,i) may not be tightest,
  // so other contradictions surface as a negative diagonal during the later closure.
  if (rawIncompatible(bound, m[j * dim + i]))
    return false;
  m[i * dim + j] = bound;
  setBit(touched, i);
  setBit(touched, j);
  return true;
}

namespace {

// Adds the constraints through the tightener; map gives the clock index of a
// constraint's i or j.
template <typename MapIndex>
bool constrainLoop(RawBound* m, uint32_t dim, const Constraint* constraints, uint32_t n, MapIndex map) {
  if (n == 0)
    return true;
  EntryTightener tightener(m, dim);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = map(constraints[k].i);
    const uint32_t j = map(constraints[k].j);
    assert(i < dim && j < dim);
    if (!tightener.tighten(i, j, constraints[k].bound))
      return tightener.markEmpty();
  }
  return tightener.closeOrMarkEmpty();
}

}  // namespace

bool constrainManyRaw(RawBound* m, uint32_t dim, const Constraint* constraints, uint32_t n) {
  return constrainLoop(m, dim, constraints, n, [](int k) { return static_cast<uint32_t>(k); });
}

bool constrainMappedRaw(RawBound* m, uint32_t dim, const uint32_t* table, const Constraint* constraints, uint32_t n) {
  // Clock 0 goes through the table as well, so table[0] must give the reference clock when
  // constraints use it.
  return constrainLoop(m, dim, constraints, n, [table](int k) { return table[k]; });
}

bool restrictClockToValueRaw(RawBound* m, uint32_t dim, uint32_t c, int32_t v) {
  assert(c < dim);
  const RawBound upper = rawNonStrict(v);
  const RawBound lower = rawNonStrict(-v);
  RawBound& c0 = m[c * dim];
  RawBound& zc = m[c];
  bool mustClose = false;
  if (c0 > upper) {
    c0 = upper;
    // For v = 5, upper is raw 11 and 1 - upper is -10, the bound < -5, meaning x_c > 5. A lower
    // bound at least that tight excludes v.
    if (zc <= 1 - upper)
      goto empty;
    if (lower < zc) {
      zc = lower;
      if (c0 <= 1 - lower)
        goto empty;
    }
    mustClose = true;
  } else {
    // The upper bound is at most v here; a lower bound of at least v in a non-empty zone means the
    // clock already equals v.
    if (zc <= lower)
      return true;
    zc = lower;
    if (c0 <= 1 - lower)
      goto empty;
    mustClose = true;
  }
  if (mustClose) {
    // Only (c,0) and (0,c) were lowered, so passes through their ends 0 and c restore closure.
    if (!closeThroughClockRaw(m, dim, 0))
      goto empty;
    if (!closeThroughClockRaw(m, dim, c))
      goto empty;
  }
  return checkedRaw(m, dim, true);
empty:
  m[0] = -1;
  m[c * dim + c] = -1;
  return checkedRaw(m, dim, false);
}

bool intersectWithRaw(RawBound* dst, const RawBound* src, uint32_t dim) {
  if (dim < 2)
    return true;
  EntryTightener tightener(dst, dim);
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      if (!tightener.tighten(i, j, src[i * dim + j]))
        return tightener.markEmpty();
    }
  }
  return tightener.closeOrMarkEmpty();
}

// Zones that merely touch can meet here: x < 3 and x > 3 are disjoint, but weakened they share x =
// 3.
bool intersectWeakenedRaw(RawBound* dst, const RawBound* a, const RawBound* b, uint32_t dim) {
  if (dim == 0)
    return true;
  // The closure of a with every bound made non-strict is a's weakened copy,
  // which stays closed; b's weakened bounds are added to it.
  const uint32_t n = dim * dim;
  // Infinity is left out of the weakening so it stays exactly RAW_INFINITY, the value that tests
  // such as isDelayClosedRaw compare with.
  for (uint32_t k = 0; k < n; ++k)
    dst[k] = a[k] == RAW_INFINITY ? RAW_INFINITY : rawWeakened(a[k]);
  EntryTightener tightener(dst, dim);
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      if (!tightener.tighten(i, j, rawWeakened(b[i * dim + j])))
        return tightener.markEmpty();
    }
  }
  return tightener.closeOrMarkEmpty();
}

Relation relationRaw(const RawBound* a, const RawBound* b, uint32_t dim) {
  if (dim < 2 || a == b)
    return RELATION_EQUAL;
  const uint32_t last = dim * dim - 1;
  for (uint32_t k = 1; k < last; ++k) {
    if (a[k] == b[k])
      continue;
    // The first difference fixes the only inclusion still possible; the rest is searched just for
    // a difference the other way. [2,5] against [1,7] is a subset, against [1,4] different.
    if (a[k] > b[k]) {
      for (++k; k < last; ++k) {
        if (a[k] < b[k])
          return RELATION_DIFFERENT;
      }
      return RELATION_SUPERSET;
    }
    for (++k; k < last; ++k) {
      if (a[k] > b[k])
        return RELATION_DIFFERENT;
    }
    return RELATION_SUBSET;
  }
  return RELATION_EQUAL;
}

bool isSubsetRaw(const RawBound* a, const RawBound* b, uint32_t dim) {
  if (dim < 2 || a == b)
    return true;
  const uint32_t last = dim * dim - 1;
  for (uint32_t k = 1; k < last; ++k) {
    // Bounds of a closed matrix are tight, so a looser entry means a has points beyond b's bound.
    if (a[k] > b[k])
      return false;
  }
  return true;
}

const char* relationName(int relation) {
  switch (relation) {
    case RELATION_DIFFERENT:
      return "Different";
    case RELATION_SUPERSET:
      return "Superset";
    case RELATION_SUBSET:
      return "Subset";
    case RELATION_EQUAL:
      return "Equal";
    default:
      return "Error";
  }
}

bool isDelayClosedRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t i = 1; i < dim; ++i) {
    if (m[i * dim] != RAW_INFINITY)
      return false;
  }
  return true;
}

bool hasNegativeDiagonalRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t i = 0; i < dim; ++i) {
    if (m[i * dim + i] < RAW_ZERO_WEAK)
      return true;
  }
  return false;
}

bool hasTightDiagonalRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t i = 0; i < dim; ++i) {
    if (m[i * dim + i] > RAW_ZERO_WEAK)
      return false;
  }
  return true;
}

bool isValidRaw(const RawBound* m, uint32_t dim) {
  for (uint32_t i = 0; i < dim; ++i) {
    if (m[i * dim + i] < RAW_ZERO_WEAK)
      return false;
  }
  // Includes (0,0), which together with the diagonal test is pinned to RAW_ZERO_WEAK. The cubic
  // closure check comes last, after these cheap tests.
  for (uint32_t j = 0; j < dim; ++j) {
    if (m[j] > RAW_ZERO_WEAK)
      return false;
  }
  return isClosedRaw(m, dim);
}

}  // namespace dbm
