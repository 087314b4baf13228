/*
 * Carries out the zone handle's comparisons, hulls, intersections and constraints by passing block
 * matrices to the raw matrix functions. A change is made in place when the handle is the block's
 * sole holder; for a shared block the lazy operations first read the matrix, to find that nothing
 * changes or that the result is empty, and copy it only after that. becomeEmpty() gives up a block
 * that may have other holders, while dropPrivateEmpty() recycles one already made private. A
 * matrix pointer read before writableMatrix() may name the old shared block, so writes go through
 * the pointer it returns.
 */
#include "dbm/dbmref.h"

#include "base/hash.h"
#include "dbm/detail/memory.h"
#include "dbm/detail/tighten.h"
#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

inline std::size_t words(uint32_t dim) { return static_cast<std::size_t>(dim) * dim; }

// With every difference <= 0 in both directions, all clocks equal clock 0.
void fillOrigin(RawBound* m, uint32_t dim) { base::fillInts(m, words(dim), RAW_ZERO_WEAK); }

bool isOrigin(const RawBound* m, uint32_t dim) { return base::differsFrom(m, words(dim), RAW_ZERO_WEAK) == 0; }

}  // namespace

void dbmref_t::becomeEmpty() {
  // Read first, because the dimension lives in the block that release() may recycle.
  const uint32_t d = dim();
  release();
  word_ = emptyWord(d);
}

// Bypasses the holder count, so the block must already be unlinked from the zone table and held by
// this handle alone.
void dbmref_t::dropPrivateEmpty() {
  DBMBlock* b = block();
  const uint32_t d = b->dim();
  recycleDBMBlock(b);
  word_ = emptyWord(d);
}

RawBound* dbmref_t::takeNewBlock(uint32_t dim) {
  DBMBlock* b = newPrivateDBMBlock(dim);
  holdBlock(b);
  return b->matrix();
}

void dbmref_t::becomeDimensionOne() {
  DBMBlock* one = dimensionOneZone();
  // Counted before holdBlock() releases the current block, which may be this same one.
  ++one->refCount;
  holdBlock(one);
}

// No count is adjusted here: enterZoneTable() must return a block already counted for this handle.
void dbmref_t::shareInZoneTable() { word_ = reinterpret_cast<uintptr_t>(enterZoneTable(block())); }

RawBound* dbmref_t::writableMatrix() {
  DBMBlock* b = block();
  if (b->refCount == 1) {
    unlinkDBMBlock(b);
    return b->matrix();
  }
  const uint32_t d = b->dim();
  DBMBlock* copy = newPrivateDBMBlock(d);
  copyMatrixWords(copy->matrix(), b->matrix(), words(d));
  // The count was above 1, so it cannot reach 0 here and the old block needs no release.
  --b->refCount;
  word_ = reinterpret_cast<uintptr_t>(copy);
  return copy->matrix();
}

RawBound* dbmref_t::writableMatrix(uint32_t dim) {
  if (!isEmpty() && block()->dim() == dim)
    return writableMatrix();
  return takeNewBlock(dim);
}

void dbmref_t::assignRaw(const RawBound* m, uint32_t dim) {
  if (!isEmpty() && block()->dim() == dim) {
    // Comparing first keeps a shared block shared when the bounds are equal.
    if (base::equalInts(matrix(), m, words(dim)))
      return;
    copyMatrixWords(writableMatrix(), m, words(dim));
    return;
  }
  copyMatrixWords(takeNewBlock(dim), m, words(dim));
}

void dbmref_t::copyToRaw(RawBound* dst) const {
  if (isEmpty()) {
    // Raw -1 means <= -1, which cannot be confused with the first diagonal entry of a non-empty
    // closed matrix, 1.
    dst[0] = -1;
    return;
  }
  copyMatrixWords(dst, matrix(), words(dim()));
}

dbmref_t dbmref_t::makeLowerBoundZone(const int32_t* lower, uint32_t dim) {
  DBMBlock* b = newPrivateDBMBlock(dim);
  RawBound* m = b->matrix();
  m[0] = RAW_ZERO_WEAK;
  // Row 0 holds x_0 - x_i, so lower bounds appear negated: lower[i] = 5 gives raw -10, that is x_i
  // > 5.
  for (uint32_t i = 1; i < dim; ++i)
    m[i] = lower[i] == NO_BOUND ? RAW_ZERO_WEAK : rawStrict(-lower[i]);
  keepLowerBoundsOnlyRaw(m, dim);
  return adoptBlock(b);
}

void dbmref_t::assignWholeZone(void (*fill)(RawBound*, uint32_t), bool (*test)(const RawBound*, uint32_t)) {
  const uint32_t d = dim();
  // Only a shared block is tested, since keeping it saves a new block. A solely held one is simply
  // refilled in place.
  if (isEmpty() || block()->refCount > 1) {
    if (!isEmpty() && test(matrix(), d))
      return;
    if (d == 1) {
      becomeDimensionOne();
      return;
    }
    fill(takeNewBlock(d), d);
    return;
  }
  unlinkDBMBlock(block());
  fill(block()->matrix(), d);
}

void dbmref_t::assignOrigin() { assignWholeZone(fillOrigin, isOrigin); }

void dbmref_t::assignUnconstrained() { assignWholeZone(setUnconstrainedRaw, isUnconstrainedRaw); }

bool dbmref_t::hasZeroLowerBounds() const { return !isEmpty() && hasZeroLowerBoundsRaw(matrix(), dim()); }

bool dbmref_t::equals(const dbmref_t& other) const {
  if (word_ == other.word_)
    return true;
  // Two empty zones of one dimension have the same word and were answered above, so an empty
  // operand here means the zones differ.
  if (isEmpty() || other.isEmpty() || dim() != other.dim())
    return false;
  return base::equalInts(matrix(), other.matrix(), words(dim()));
}

bool dbmref_t::equalsRaw(const RawBound* m) const { return !isEmpty() && base::equalInts(matrix(), m, words(dim())); }

bool dbmref_t::isSubsetOf(const dbmref_t& other) const {
  if (word_ == other.word_)
    return true;
  if (dim() != other.dim())
    return false;
  if (isEmpty())
    return true;
  if (other.isEmpty())
    return false;
  return isSubsetRaw(matrix(), other.matrix(), dim());
}

bool dbmref_t::isStrictSubsetOfRaw(const RawBound* m) const {
  return isEmpty() || relationRaw(matrix(), m, dim()) == RELATION_SUBSET;
}

bool dbmref_t::isStrictSupersetOfRaw(const RawBound* m) const {
  return !isEmpty() && relationRaw(matrix(), m, dim()) == RELATION_SUPERSET;
}

Relation dbmref_t::relation(const dbmref_t& other) const {
  if (word_ == other.word_)
    return RELATION_EQUAL;
  if (dim() != other.dim())
    return RELATION_DIFFERENT;
  if (isEmpty())
    return RELATION_SUBSET;
  if (other.isEmpty())
    return RELATION_SUPERSET;
  return relationRaw(matrix(), other.matrix(), dim());
}

Relation dbmref_t::relationWithRaw(const RawBound* m, uint32_t dim) const {
  if (this->dim() != dim)
    return RELATION_DIFFERENT;
  if (isEmpty())
    return RELATION_SUBSET;
  return relationRaw(matrix(), m, dim);
}

bool dbmref_t::intersects(const dbmref_t& other) const {
  if (isEmpty() || other.isEmpty())
    return false;
  assert(dim() == other.dim());
  return zonesIntersectRaw(matrix(), other.matrix(), dim());
}

bool dbmref_t::intersectsRaw(const RawBound* m, uint32_t dim) const {
  if (isEmpty())
    return false;
  assert(this->dim() == dim);
  return zonesIntersectRaw(matrix(), m, dim);
}

bool dbmref_t::intersectsExactly(const dbmref_t& other) const {
  if (isEmpty() || other.isEmpty())
    return false;
  assert(dim() == other.dim());
  return zonesIntersectExactRaw(matrix(), other.matrix(), dim());
}

bool dbmref_t::exceedsBound(uint32_t i, uint32_t j, RawBound bound) const {
  if (isEmpty())
    return false;
  assert(i < dim() && j < dim());
  return bound < matrix()[i * dim() + j];
}

// Takes the larger of each pair of entries. The entrywise maximum of two closed matrices is
// closed, so no closure follows.
void dbmref_t::hullWithRaw(const RawBound* m) {
  if (isEmpty()) {
    assignRaw(m, dim());
    return;
  }
  const uint32_t d = dim();
  // For d = 1, last would be 0 and k, starting at 1, would never equal it, so a shared block would
  // be copied for nothing.
  if (d < 2)
    return;
  const RawBound* own = matrix();
  const uint32_t last = d * d - 1;
  // Entries 0 and last are diagonal and are skipped. This scan only reads; the writing loop
  // resumes at the first entry that grows.
  uint32_t k = 1;
  while (k < last && m[k] <= own[k])
    ++k;
  if (k == last)
    return;
  RawBound* w = writableMatrix();
  for (; k < last; ++k) {
    if (m[k] > w[k])
      w[k] = m[k];
  }
}

void dbmref_t::hullWith(const dbmref_t& other) {
  if (other.isEmpty())
    return;
  if (isEmpty()) {
    *this = other;
    return;
  }
  assert(dim() == other.dim());
  hullWithRaw(other.matrix());
}

// Returns true only for a shared block whose zone strictly contains m. The result is then m
// itself, and the caller decides whether to share a block or copy the matrix. A solely held block
// is intersected in place, without a comparison first.
bool dbmref_t::intersectCore(const RawBound* m) {
  DBMBlock* b = block();
  const uint32_t d = b->dim();
  if (b->refCount == 1) {
    unlinkDBMBlock(b);
    // The dbm:: prefix is needed because the member of the same name hides the raw function.
    if (!dbm::intersectWithRaw(b->matrix(), m, d))
      dropPrivateEmpty();
    return false;
  }
  switch (relationRaw(b->matrix(), m, d)) {
    case RELATION_SUPERSET:
      return true;
    case RELATION_SUBSET:
    case RELATION_EQUAL:
      return false;
    case RELATION_DIFFERENT:
      break;
  }
  // The cheap test spares the copy of a shared block for most disjoint
  // operands; the closure below finds the others.
  if (!zonesIntersectRaw(b->matrix(), m, d)) {
    becomeEmpty();
    return false;
  }
  if (!dbm::intersectWithRaw(writableMatrix(), m, d))
    dropPrivateEmpty();
  return false;
}

void dbmref_t::intersectWithRaw(const RawBound* m) {
  if (isEmpty())
    return;
  if (intersectCore(m)) {
    const uint32_t d = dim();
    copyMatrixWords(takeNewBlock(d), m, words(d));
  }
}

void dbmref_t::intersectWith(const dbmref_t& other) {
  if (isEmpty())
    return;
  if (other.isEmpty()) {
    becomeEmpty();
    return;
  }
  assert(dim() == other.dim());
  if (intersectCore(other.matrix()))
    *this = other;
}

bool dbmref_t::constrainEntry(uint32_t i, uint32_t j, RawBound bound) {
  const uint32_t d = dim();
  assert(i < d && j < d);
  const RawBound* m = matrix();
  if (bound >= m[i * d + j])
    return true;
  // In a closed matrix this one pair decides emptiness, so the closure below cannot end empty.
  // With x_1 >= 3 stored as raw -5, adding x_1 < 3 (raw 6) gives 1 - 6 = -5 >= -5, which is empty;
  // x_1 <= 3 (raw 7) gives -6 and passes.
  if (rawIncompatible(bound, m[j * d + i])) {
    becomeEmpty();
    return false;
  }
  RawBound* w = writableMatrix();
  w[i * d + j] = bound;
  closeAfterEntryRaw(w, d, i, j);
  return true;
}

bool dbmref_t::restrictClockToValue(uint32_t c, int32_t v) {
  const uint32_t d = dim();
  assert(c < d);
  const RawBound* m = matrix();
  // x_c == v becomes two bounds: v = 4 gives x_c - x_0 <= 4 (raw 9) and x_0 - x_c <= -4 (raw -7).
  // Column 0 holds the first, row 0 the second.
  const RawBound upper = rawNonStrict(v);
  const RawBound lower = rawNonStrict(-v);
  if (m[c * d] <= upper && m[c] <= lower)
    return true;
  if (rawIncompatible(upper, m[c]) || rawIncompatible(lower, m[c * d])) {
    becomeEmpty();
    return false;
  }
  if (!restrictClockToValueRaw(writableMatrix(), d, c, v)) {
    dropPrivateEmpty();
    return false;
  }
  return true;
}

bool dbmref_t::constrainMany(const Constraint* constraints, uint32_t n) {
  return constrainMapped(nullptr, constraints, n);
}

bool dbmref_t::constrainMapped(const uint32_t* table, const Constraint* constraints, uint32_t n) {
  DBMBlock* b = block();
  const uint32_t d = b->dim();
  auto index = [table](int k) { return table != nullptr ? table[k] : static_cast<uint32_t>(k); };
  if (b->refCount == 1) {
    unlinkDBMBlock(b);
    const bool nonEmpty = table != nullptr ? constrainMappedRaw(b->matrix(), d, table, constraints, n)
                                           : constrainManyRaw(b->matrix(), d, constraints, n);
    if (!nonEmpty)
      dropPrivateEmpty();
    return nonEmpty;
  }
  const RawBound* m = b->matrix();
  // Trial pass over a shared block: it counts the constraints that would tighten an entry and
  // stops at the first that contradicts the zone by itself. Nothing is written, so the block stays
  // shared if none is tighter.
  uint32_t tighter = 0, lastK = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = index(constraints[k].i), j = index(constraints[k].j);
    assert(i < d && j < d);
    if (constraints[k].bound >= m[i * d + j])
      continue;
    if (rawIncompatible(constraints[k].bound, m[j * d + i])) {
      becomeEmpty();
      return false;
    }
    ++tighter;
    lastK = k;
  }
  if (tighter == 0)
    return true;
  RawBound* w = writableMatrix();
  // The other constraints already hold, and this one passed the pair test, so the cheaper closure
  // for one entry is enough and cannot end empty.
  if (tighter == 1) {
    const uint32_t i = index(constraints[lastK].i), j = index(constraints[lastK].j);
    w[i * d + j] = constraints[lastK].bound;
    closeAfterEntryRaw(w, d, i, j);
    return true;
  }
  // Every constraint alone was found compatible above, so the copy takes the
  // tighter ones without the raw functions' tests; closure finds an empty
  // result of several together.
  LocalClockBits touched(d);
  // Compares with w, which changes during the loop, so repeated constraints on one entry leave the
  // tightest: raw 11 then 7 ends at 7, as does 7 then 11. Any path shortened by the new entries
  // can be split at their end clocks, so closing through the touched clocks is sufficient.
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = index(constraints[k].i), j = index(constraints[k].j);
    if (constraints[k].bound < w[i * d + j]) {
      w[i * d + j] = constraints[k].bound;
      touched.set(i);
      touched.set(j);
    }
  }
  if (!closeThroughClocksRaw(w, d, touched.data())) {
    dropPrivateEmpty();
    return false;
  }
  return true;
}

// This intersects and does not reset: with d = 3 and k = 2 it tightens (0,1) and (1,0) to <= 0, so
// a zone with x_1 >= 1 ends empty. Bounds involving clock k change only through the closure. A
// shared block is copied even if nothing changes.
bool dbmref_t::zeroAllClocksExcept(uint32_t k) {
  const uint32_t d = dim();
  assert(k < d);
  EntryTightener tightener(writableMatrix(), d);
  for (uint32_t j = 0; j < d; ++j) {
    if (j == k)
      continue;
    for (uint32_t l = 0; l < d; ++l) {
      if (l != j && l != k && !tightener.tighten(j, l, RAW_ZERO_WEAK)) {
        dropPrivateEmpty();
        return false;
      }
    }
  }
  if (!tightener.close()) {
    dropPrivateEmpty();
    return false;
  }
  return true;
}

void dbmref_t::strictWidenBounds() {
  const uint32_t d = dim();
  RawBound* w = writableMatrix();
  // Must come before the raising loop, which then skips these strict entries: raw -5 (x_i >= 3)
  // becomes -6 (x_i > 3). In the other order it would become -4 (x_i > 2).
  for (uint32_t i = 1; i < d; ++i)
    w[i] &= ~1;
  for (uint32_t i = 0; i < d; ++i) {
    for (uint32_t j = 0; j < d; ++j) {
      // Raw 7 (<= 3) becomes 8 (< 4). RAW_INFINITY is even, so neither loop alters it.
      if (i != j && isNonStrict(w[i * d + j]))
        ++w[i * d + j];
    }
  }
}

int32_t dbmref_t::maxUpperBoundEstimate(uint32_t k) const {
  if (isEmpty())
    return NO_BOUND;
  const uint32_t d = dim();
  assert(k < d);
  const RawBound* m = matrix();
  int64_t best = 0;
  bool any = false;
  for (uint32_t i = 1; i < d; ++i) {
    if (m[i * d] >= RAW_INFINITY)
      continue;
    // An upper bound of 10 on clock i with x_i - x_k <= 4 gives 6; for i = k the diagonal gives
    // the clock's own upper bound.
    const int64_t estimate = static_cast<int64_t>(rawValue(m[i * d])) - rawValue(m[i * d + k]);
    // The any flag lets a negative first estimate replace the initial 0.
    if (!any || estimate > best)
      best = estimate;
    any = true;
  }
  return any ? static_cast<int32_t>(best) : BOUND_VALUE_INFINITY;
}

}  // namespace dbm
