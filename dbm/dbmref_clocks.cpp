// Clock operations and point computations of zone handles.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/hash.h"
#include "dbm/dbmref.h"
#include "dbm/detail/memory.h"
#include "dbm/detail/rawhelpers.h"
#include "dbm/detail/scratch.h"
#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// An infinite bound stays infinite; adding a negative delta to it would make it look like a finite
// bound.
inline RawBound shifted(RawBound b, RawBound delta) { return b < RAW_INFINITY ? b + delta : RAW_INFINITY; }

// A point of up to 64 clocks on the stack, larger ones on the heap.
using PointBuffer = ScratchArray<double, 64>;

}  // namespace

// Tests the shared view first and asks for a writable matrix only when the zone is not yet closed
// under delay. Below dimension 2 there is no clock to let run.
void dbmref_t::delay() {
  const uint32_t d = dim();
  if (d < 2 || isDelayClosedRaw(matrix(), d))
    return;
  delayRaw(writableMatrix(), d);
}

void dbmref_t::delayExcept(const uint32_t* stopped) { delayRawExcept(writableMatrix(), dim(), stopped); }

// Entry m[i] bounds 0 - x_i, so a value of at least <=0 means the lower bound is already zero and
// nothing can be relaxed for that clock.
void dbmref_t::past() {
  const uint32_t d = dim();
  const RawBound* m = matrix();
  for (uint32_t i = 1; i < d; ++i) {
    if (m[i] >= RAW_ZERO_WEAK)
      continue;
    // The lowest bound may equal the present one, because differences to other clocks can keep the
    // clock up. The search then moves on to the next clock.
    const RawBound lowest = pastLowerBound(m, d, i);
    if (lowest == m[i])
      continue;
    RawBound* w = writableMatrix();
    w[i] = lowest;
    // Clocks before i were found unchanged, and i has just been written, so the raw pass starts at
    // i + 1.
    pastRaw(w, d, i + 1);
    return;
  }
}

void dbmref_t::pastExcept(const uint32_t* stopped) { pastRawExcept(writableMatrix(), dim(), stopped); }

// A clock is already free when its row is infinite and its column equals column 0, that is, when
// x_i - x_c is bounded only by x_i itself with x_c at zero. For i = 0 this compares the lower
// bound of c with the diagonal. The matrix is written only if some entry differs.
void dbmref_t::unconstrainClock(uint32_t c) {
  const uint32_t d = dim();
  assert(c < d);
  const RawBound* m = matrix();
  bool changes = false;
  for (uint32_t i = 0; i < d && !changes; ++i) {
    if (i != c)
      changes = m[c * d + i] != RAW_INFINITY || m[i * d + c] != m[i * d];
  }
  if (changes)
    unconstrainClockRaw(writableMatrix(), d, c);
}

void dbmref_t::removeUpperBounds(uint32_t c) {
  const uint32_t d = dim();
  assert(c < d);
  const RawBound* m = matrix();
  for (uint32_t i = 0; i < d; ++i) {
    if (i != c && m[c * d + i] != RAW_INFINITY) {
      removeUpperBoundsRaw(writableMatrix(), d, c);
      return;
    }
  }
}

void dbmref_t::removeLowerBounds(uint32_t c) {
  const uint32_t d = dim();
  assert(c < d);
  const RawBound* m = matrix();
  for (uint32_t i = 0; i < d; ++i) {
    // Without a lower bound of its own, c can be zero, so x_i - x_c has the same bound as x_i. An
    // entry that differs from column 0 shows there is something to remove.
    if (i != c && m[i * d + c] != m[i * d]) {
      removeLowerBoundsRaw(writableMatrix(), d, c);
      return;
    }
  }
}

void dbmref_t::removeAllLowerBounds() {
  const uint32_t d = dim();
  // A result of 0 means no pair was found, and the matrix is then left alone.
  if (firstLowerBoundPairRaw(matrix(), d) != 0)
    removeAllLowerBoundsRaw(writableMatrix(), d);
}

void dbmref_t::keepLowerBoundsOnly() {
  const uint32_t d = dim();
  if (!isLowerBoundsOnlyRaw(matrix(), d))
    keepLowerBoundsOnlyRaw(writableMatrix(), d);
}

// Compares the zone with what x_c == v would give before writing. The row must hold v plus the
// lower-bound entry of x_i, the column the upper bound of x_i minus v. With v = 5 and x_i >= 2
// (entry <=-2), x_c - x_i must be <=3.
void dbmref_t::resetClock(uint32_t c, int32_t v) {
  const uint32_t d = dim();
  assert(c > 0 && c < d);
  const RawBound* m = matrix();
  const RawBound upper = rawNonStrict(v);
  const RawBound lower = rawNonStrict(-v);
  bool changes = m[c * d] != upper || m[c] != lower;
  // i == c needs no exception: once the two bounds checked above match, v and -v add up to the
  // diagonal's <=0.
  for (uint32_t i = 1; i < d && !changes; ++i) {
    changes = m[c * d + i] != rawSumOrInfinity(upper, m[i]) || m[i * d + c] != rawSumOrInfinity(m[i * d], lower);
  }
  if (changes)
    resetClockRaw(writableMatrix(), d, c, v);
}

void dbmref_t::copyClock(uint32_t a, uint32_t b) {
  const uint32_t d = dim();
  assert(a < d && b < d);
  if (a == b)
    return;
  const RawBound* m = matrix();
  for (uint32_t i = 0; i < d; ++i) {
    // At i == b this compares the differences between a and b with b's diagonal entry, so it also
    // tests that the two clocks are equal.
    if (i != a && (m[a * d + i] != m[b * d + i] || m[i * d + a] != m[i * d + b])) {
      copyClockRaw(writableMatrix(), d, a, b);
      return;
    }
  }
}

void dbmref_t::assignClockSum(uint32_t a, uint32_t b, int32_t v) {
  const uint32_t d = dim();
  assert(a < d && b < d && a != b && v != 0);
  const RawBound* m = matrix();
  // A bound keeps its value above the lowest bit, which holds the strictness, so adding v * 2
  // moves the value and leaves the strictness alone. For v = 3, <=2 becomes <=5. The shift is done
  // unsigned because v may be negative.
  const RawBound delta = static_cast<RawBound>(static_cast<uint32_t>(v) << 1);
  for (uint32_t i = 0; i < d; ++i) {
    if (i == a)
      continue;
    // x_a - x_i grows by v while x_i - x_a shrinks by v, hence the opposite signs.
    if (m[a * d + i] != shifted(m[b * d + i], delta) || m[i * d + a] != shifted(m[i * d + b], -delta)) {
      assignClockSumRaw(writableMatrix(), d, a, b, v);
      return;
    }
  }
}

// Sorts x_a := x_b + v into the cases the helpers accept: assignClockSum asserts two different
// clocks and a non-zero v. An empty zone returns before its matrix is read, and x_a := x_a + 0
// does nothing.
void dbmref_t::assignClock(uint32_t a, uint32_t b, int32_t v) {
  if (isEmpty())
    return;
  if (a != b) {
    if (v != 0) {
      assignClockSum(a, b, v);
    } else {
      copyClock(a, b);
    }
  } else if (v != 0) {
    shiftClockRaw(writableMatrix(), dim(), a, v);
  }
}

bool dbmref_t::makeLowerBoundsStrict() {
  // Tightening can leave no point in the zone. The raw call then returns false, and the handle has
  // to drop the matrix before the caller sees the result.
  if (!makeLowerBoundsStrictRaw(writableMatrix(), dim())) {
    dropPrivateEmpty();
    return false;
  }
  return true;
}

bool dbmref_t::makeUpperBoundsStrict() {
  if (!makeUpperBoundsStrictRaw(writableMatrix(), dim())) {
    dropPrivateEmpty();
    return false;
  }
  return true;
}

void dbmref_t::weakenColumn(uint32_t c) {
  const uint32_t d = dim();
  assert(c < d);
  if (weakenLine<false>(matrix(), d, c))
    weakenColumnRaw(writableMatrix(), d, c);
}

void dbmref_t::weakenRow(uint32_t r) {
  const uint32_t d = dim();
  assert(r < d);
  if (weakenLine<true>(matrix(), d, r))
    weakenRowRaw(writableMatrix(), d, r);
}

void dbmref_t::weakenAll() {
  const uint32_t d = dim();
  if (d < 2)
    return;
  const RawBound* m = matrix();
  const uint32_t last = d * d - 1;
  // The scan leaves out the first and last entries, both on the diagonal. Infinite entries are
  // passed over, so only a finite strict bound leads to a write.
  for (uint32_t k = 1; k < last; ++k) {
    if (m[k] < RAW_INFINITY && isStrict(m[k])) {
      weakenAllRaw(writableMatrix(), d);
      return;
    }
  }
}

void dbmref_t::exchangeClocks(uint32_t a, uint32_t b) {
  const uint32_t d = dim();
  assert(a < d && b < d);
  const RawBound* m = matrix();
  // Both differences at <=0 mean the clocks are equal throughout the zone, so swapping them
  // changes nothing. This also covers a == b, where both entries are the diagonal.
  if (m[a * d + b] == RAW_ZERO_WEAK && m[b * d + a] == RAW_ZERO_WEAK)
    return;
  exchangeClocksRaw(writableMatrix(), d, a, b);
}

// Equal bit sets return at once and leave newIndex unwritten. Otherwise the number of bits in
// newBits is the new dimension.
void dbmref_t::changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t words, uint32_t* newIndex) {
  if (base::equalInts(oldBits, newBits, words))
    return;
  uint32_t n = 0;
  for (uint32_t w = 0; w < words; ++w)
    n += static_cast<uint32_t>(__builtin_popcount(newBits[w]));
  // An empty zone has no bounds to carry over: only the index table is filled and the handle's
  // word replaced by the empty one of dimension n.
  if (isEmpty()) {
    base::indexSetBits(newBits, words, newIndex);
    word_ = emptyWord(n);
    return;
  }
  if (n < 2) {
    becomeDimensionOne();
    newIndex[0] = 0;
    return;
  }
  DBMBlock* fresh = newPrivateDBMBlock(n);
  changeClockSetRaw(matrix(), fresh->matrix(), dim(), oldBits, newBits, words, newIndex);
  // The new block is held last, because matrix() and dim() must still describe the old zone while
  // the bounds are carried over.
  holdBlock(fresh);
}

void dbmref_t::remapClocks(const int32_t* oldOfNew, uint32_t n) {
  if (isEmpty()) {
    word_ = emptyWord(n);
    return;
  }
  if (n < 2) {
    becomeDimensionOne();
    return;
  }
  // As in changeClockSet, the old matrix is the source until the new one is filled, so holdBlock
  // must come last.
  DBMBlock* fresh = newPrivateDBMBlock(n);
  remapClocksRaw(fresh->matrix(), matrix(), n, dim(), oldOfNew);
  holdBlock(fresh);
}

bool dbmref_t::containsIntPoint(const int32_t* point) const {
  return !isEmpty() && containsIntPointRaw(point, matrix(), dim());
}

bool dbmref_t::containsPoint(const double* point) const {
  return !isEmpty() && containsPointRaw(point, matrix(), dim());
}

// Looks for the smallest delay that brings the point into the zone, trying the delay at which each
// clock reaches its lower bound. The optional results are written only if distance and strict are
// both given: distance is the delay to the bound itself, and strict says that this delay alone is
// not enough. Returns false with an infinite delay if no candidate works.
bool dbmref_t::delayToEnter(const double* point, uint32_t dim, double* delay, double* distance, bool* strict,
                            const uint32_t* stopped) const {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const bool report = distance != nullptr && strict != nullptr;
  *delay = infinity;
  if (isEmpty()) {
    if (report) {
      *distance = infinity;
      *strict = true;
    }
    return false;
  }
  assert(dim == this->dim());
  const RawBound* m = matrix();
  if (containsPointRaw(point, m, dim)) {
    *delay = 0;
    if (report) {
      *distance = 0;
      *strict = false;
    }
    return true;
  }
  PointBuffer candidate(dim);
  auto running = [stopped](uint32_t j) { return stopped == nullptr || j == 0 || !testBit(stopped, j); };
  auto moveBy = [&](double e) {
    for (uint32_t j = 0; j < dim; ++j)
      candidate[j] = (j != 0 && running(j)) ? point[j] + e : point[j];
  };
  for (uint32_t i = 1; i < dim; ++i) {
    // This is the lower bound minus the clock's present value. With the clock at 2 and the bound x
    // > 3, m[i] is <-3, so b = 0 - 2 + 3 = 1, and the delay must be a little above 1. A negative b
    // means the bound is already passed.
    const double b = (point[0] - point[i]) - rawValue(m[i]);
    if (b < 0)
      continue;
    const bool strictBound = isStrict(m[i]);
    double d = strictBound ? base::nextDoubleAbove(b, 2e-6) : b;
    // *delay doubles as the best delay so far, so a later clock counts only if it improves on it.
    if (!(d < *delay))
      continue;
    // Tries a point very close to the bound first, and drops the clock if even that lies outside
    // the zone because of other constraints.
    moveBy(strictBound ? base::nextDoubleAbove(b, 2e-12) : b);
    if (!containsPointRaw(candidate.data(), m, dim))
      continue;
    double step = 2e-6;
    for (int attempt = 0; attempt < 7; ++attempt) {
      moveBy(d);
      if (containsPointRaw(candidate.data(), m, dim)) {
        *delay = d;
        if (report) {
          *distance = b;
          *strict = strictBound;
        }
        break;
      }
      if (strictBound)
        break;
      step *= 0.1;
      d = base::nextDoubleAbove(d, step);
    }
  }
  return *delay <= std::numeric_limits<double>::max();
}

// Finds how long the point can wait before a running clock meets its upper bound. Only upper
// bounds are looked at, not whether the point is in the zone. Clocks that are stopped or unbounded
// set no limit, so the delay can stay infinite with a true result.
bool dbmref_t::delayWithinUpperBounds(const double* point, uint32_t dim, double* delay, double* distance, bool* strict,
                                      const uint32_t* stopped) const {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const bool report = distance != nullptr && strict != nullptr;
  *delay = infinity;
  if (report) {
    *distance = infinity;
    *strict = true;
  }
  if (isEmpty())
    return false;
  assert(dim == this->dim());
  const RawBound* m = matrix();
  for (uint32_t i = 1; i < dim; ++i) {
    const RawBound upper = m[i * dim];
    if (upper >= RAW_INFINITY || (stopped != nullptr && testBit(stopped, i)))
      continue;
    // With the clock at 2 and x <= 5, e is 3. A strict bound gives a delay slightly below e, while
    // distance keeps e itself.
    const double e = rawValue(upper) - (point[i] - point[0]);
    if (e < 0)
      return false;
    const double f = isStrict(upper) ? base::nextDoubleBelow(e, 2e-6) : e;
    if (f < *delay) {
      *delay = f;
      if (report) {
        *distance = e;
        *strict = isStrict(upper);
      }
    }
  }
  return true;
}

// Finds how far the point can go back in time and still be in the zone, capped at limit. Returns
// false when that is zero. Without clocks, only limit applies.
bool dbmref_t::pastToLeave(const double* point, uint32_t dim, double* delay, double limit) const {
  if (isEmpty()) {
    *delay = std::numeric_limits<double>::infinity();
    return false;
  }
  assert(dim == this->dim());
  if (dim == 1) {
    *delay = limit;
    return true;
  }
  const RawBound* m = matrix();
  double best = 0;
  PointBuffer moved(dim);
  for (uint32_t i = 1; i < dim; ++i) {
    // The slack above the lower bound: with the clock at 5 and x >= 3, m[i] is <=-3 and d = 2.
    double d = (rawValue(m[i]) - point[0]) + point[i];
    if (d < 0)
      continue;
    if (isStrict(m[i]))
      d = base::nextDoubleBelow(d, 2e-6);
    if (!(d > best))
      continue;
    // Raising the reference by d lowers every clock by d relative to it, so the other entries can
    // stay as they are. A slack too large for another clock fails the containment test.
    moved[0] = point[0] + d;
    for (uint32_t j = 1; j < dim; ++j)
      moved[j] = point[j];
    if (containsPointRaw(moved.data(), m, dim))
      best = d;
  }
  *delay = std::min(limit, best);
  return *delay > 0;
}

// Fixes the chosen clocks one after another, in index order, each within the interval left by its
// own bounds and the clocks already fixed. Clocks whose mask entry is zero keep the caller's
// values and act as constraints. An empty zone throws.
double* dbmref_t::pickValuation(double* point, const uint8_t* mask) const {
  if (isEmpty())
    throw std::out_of_range("No clock valuation for empty DBMs");
  const uint32_t d = dim();
  const RawBound* m = matrix();
  auto chosen = [mask](uint32_t i) { return mask == nullptr || mask[i] != 0; };
  point[0] = 0;
  for (uint32_t i = 1; i < d; ++i) {
    if (chosen(i))
      point[i] = 0;
  }
  for (uint32_t i = 1; i < d; ++i) {
    if (!chosen(i))
      continue;
    double lo = -rawValue(m[i]);
    bool loStrict = isStrict(m[i]);
    const bool bounded = m[i * d] < RAW_INFINITY;
    double hi = bounded ? rawValue(m[i * d]) : std::numeric_limits<double>::infinity();
    bool hiStrict = bounded && isStrict(m[i * d]);
    for (uint32_t j = 1; j < d; ++j) {
      // Clocks fixed before i: those not to choose, and the chosen ones below i.
      if (j == i || (chosen(j) && j > i))
        continue;
      const RawBound ji = m[j * d + i];
      if (ji < RAW_INFINITY) {
        const double candidate = point[j] - rawValue(ji);
        // On equal values the strict bound wins, as it is the tighter one; the upper side does the
        // same.
        if (candidate > lo || (candidate == lo && !loStrict)) {
          lo = candidate;
          loStrict = isStrict(ji);
        }
      }
      const RawBound ij = m[i * d + j];
      if (ij < RAW_INFINITY) {
        const double candidate = rawValue(ij) + point[j];
        if (candidate < hi || (candidate == hi && !hiStrict)) {
          hi = candidate;
          hiStrict = isStrict(ij);
        }
      }
    }
    double value;
    // Prefers whole numbers: the lower end if it is allowed and whole, else the next integer above
    // it. For 2 < x < 5 that is 3. For 2 < x < 3 no integer fits and the middle, 2.5, is taken.
    // For 2.5 < x <= 2.8 it is the upper end.
    if (!loStrict && lo == std::floor(lo)) {
      value = lo;
    } else if (std::floor(lo + 1) < hi || (std::floor(lo + 1) == hi && !hiStrict)) {
      value = std::floor(lo + 1);
    } else if (hiStrict) {
      value = (lo + hi) / 2;
    } else {
      value = hi;
    }
    point[i] = value;
  }
  // Values kept from the caller may not fit the zone at all, so the finished point is tested as a
  // whole.
  if (!containsPointRaw(point, m, d))
    throw std::out_of_range("Clock valuation");
  return point;
}

}  // namespace dbm
