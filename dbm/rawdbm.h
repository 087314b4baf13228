#pragma once
// Plain functions over a raw difference bound matrix: dim*dim raw bounds,
// row-major, entry (i,j) at i*dim + j bounding x_i - x_j. Clock 0 is the
// reference clock: (i,0) is the upper bound of clock i, (0,i) the negated lower
// bound. They work in place on the caller's array and know nothing of sharing
// or memory.
//
// Unless stated otherwise an input matrix must be closed (every entry the
// tightest implied bound) and non-empty, and the result is closed again.
// An operation that finds the zone empty returns false and, where stated,
// writes the empty mark -1 into entry (0,0); the rest of the matrix is then
// unspecified and callers discard it.
// Clock indices below dim and equal dimensions of operands are the caller's
// duty: debug builds assert them, release builds do not check. Debug builds
// also check every promised result (closed and non-empty, or the empty mark)
// and end the process with the operation's name when one is broken.

#include <cstdint>

#include "dbm/bounds.h"

namespace dbm {

// Every clock >= 0 and nothing else: first row and diagonal RAW_ZERO_WEAK,
// everything else RAW_INFINITY.
void setUnconstrainedRaw(RawBound* m, uint32_t dim);
bool isUnconstrainedRaw(const RawBound* m, uint32_t dim);
// True when no clock has a lower bound above 0 (every (0,i) above 0); dim < 2: true.
bool hasZeroLowerBoundsRaw(const RawBound* m, uint32_t dim);
// Convex hull in place: every entry at flat index 1..dim*dim-2 takes the larger
// of the two. dim < 2: nothing.
void hullRaw(RawBound* dst, const RawBound* src, uint32_t dim);
// The cheap intersection test of two closed zones, one-sided: false means
// they are disjoint (the bounds of one clock pair leave no common value);
// true means they may intersect. It is exact up to two clocks (dim <= 3);
// with more clocks two zones can be disjoint through three clocks at once
// (x1 >= 3 && x2 <= x3 against x1 <= x2 && x3 <= 2) and still answer true.
// It serves as the pre-filter of subtraction and intersection; where a
// common point must really exist, use zonesIntersectExactRaw.
bool zonesIntersectRaw(const RawBound* a, const RawBound* b, uint32_t dim);
// True exactly when the two closed, non-empty zones share a point: the cheap
// test, then, above two clocks, the closure of their intersection in a
// scratch copy (on the stack up to 64 clocks). Neither zone changes.
bool zonesIntersectExactRaw(const RawBound* a, const RawBound* b, uint32_t dim);

// Full O(dim^3) closure of any matrix; false and the empty mark if empty.
bool closeRaw(RawBound* m, uint32_t dim);
bool isClosedRaw(const RawBound* m, uint32_t dim);
// One closure pass through clock k; false and the empty mark when a diagonal
// entry drops below RAW_ZERO_WEAK.
bool closeThroughClockRaw(RawBound* m, uint32_t dim, uint32_t k);
// One pass per clock set in touched (bitWords(dim) words), ascending; false on
// a negative diagonal without writing the empty mark. dim <= 1: true.
bool closeThroughClocksRaw(RawBound* m, uint32_t dim, const uint32_t* touched);
// One pass per clock with lower[k] or upper[k] not NO_BOUND; no emptiness test.
void closeThroughBoundedClocksRaw(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper);
// Restores closure in O(dim^2) after entry (i,j) alone was lowered; the matrix
// was closed before and the new (i,j) is compatible with (j,i).
void closeAfterEntryRaw(RawBound* m, uint32_t dim, uint32_t i, uint32_t j);

// Adds x_i - x_j bound and restores closure; true if non-empty (empty mark
// otherwise).
bool constrainEntryRaw(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound bound);
// Tightens (i,j) and marks i and j in touched, without closure; false (no
// empty mark) when the bound is incompatible with (j,i). The caller closes
// through the touched clocks afterwards.
bool constrainEntryDeferredRaw(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound bound, uint32_t* touched);
// Adds n constraints, then closes (incrementally for one effective
// constraint, through the touched clocks for several); true if non-empty.
bool constrainManyRaw(RawBound* m, uint32_t dim, const Constraint* constraints, uint32_t n);
// The same with the clock indices of every constraint mapped through table.
bool constrainMappedRaw(RawBound* m, uint32_t dim, const uint32_t* table, const Constraint* constraints, uint32_t n);
// Intersects with x_c == v; true if non-empty (empty mark in (0,0) and (c,c)).
bool restrictClockToValueRaw(RawBound* m, uint32_t dim, uint32_t c, int32_t v);

// dst := dst intersected with src; true if non-empty.
bool intersectWithRaw(RawBound* dst, const RawBound* src, uint32_t dim);
// dst := the intersection of the closures (all bounds made non-strict) of a
// and b; true if non-empty. dst may not alias a or b.
bool intersectWeakenedRaw(RawBound* dst, const RawBound* a, const RawBound* b, uint32_t dim);

// Relation of a to b from the entries at flat indices 1..dim*dim-2.
Relation relationRaw(const RawBound* a, const RawBound* b, uint32_t dim);
bool isSubsetRaw(const RawBound* a, const RawBound* b, uint32_t dim);
// "Different", "Superset", "Subset", "Equal"; "Error" for any other code.
const char* relationName(int relation);

// True when every clock is unbounded above; dim < 2: true.
bool isDelayClosedRaw(const RawBound* m, uint32_t dim);
// True when some diagonal entry is below RAW_ZERO_WEAK (an empty matrix).
bool hasNegativeDiagonalRaw(const RawBound* m, uint32_t dim);
// True when every diagonal entry is at most RAW_ZERO_WEAK; dim 0: true.
bool hasTightDiagonalRaw(const RawBound* m, uint32_t dim);
// Closed, diagonal at least RAW_ZERO_WEAK, every clock non-negative.
bool isValidRaw(const RawBound* m, uint32_t dim);

}  // namespace dbm
