#pragma once
// Clock operations on a raw matrix (time passing forwards and backwards, with
// or without stopped clocks; resets, copies and shifts; removal, weakening and
// strengthening of bounds; exchange and change of the clock set), the four
// extrapolations that keep the set of reachable zones finite, and point tests.
// Inputs are closed and non-empty (see rawdbm.h); results are closed unless
// stated. Clock indices below dim are the caller's duty (asserted in debug
// builds); debug builds also check that every result that is to be closed is.
//
// Stopped-clock arrays use the clock bit layout of bounds.h: a set bit means
// the clock does not advance while time passes; clock 0 is never tested.
// Per-clock constant arrays hold dim signed words with NO_BOUND for a clock
// without constant; entry 0 is read where column 0 is treated (callers pass 0).

#include <cstdint>

#include "dbm/bounds.h"

namespace dbm {

// Every upper bound (i,0), i >= 1, becomes RAW_INFINITY.
void delayRaw(RawBound* m, uint32_t dim);
// Running clocks lose their upper bounds; for a stopped clock i every (j,i)
// of a running clock j >= 1 becomes RAW_INFINITY.
void delayRawExcept(RawBound* m, uint32_t dim, const uint32_t* stopped);
// The past from clock k on: every lower bound (0,i), i >= k, below
// RAW_ZERO_WEAK becomes the smallest of RAW_ZERO_WEAK and the (j,i), j >= 1.
void pastRaw(RawBound* m, uint32_t dim, uint32_t k = 1);
// The past with stopped clocks keeping their values. The earlier points need
// not form a zone: the result holds every one of them and may hold more.
void pastRawExcept(RawBound* m, uint32_t dim, const uint32_t* stopped);
// x_c := v.
void resetClockRaw(RawBound* m, uint32_t dim, uint32_t c, int32_t v);
// x_a := x_b.
void copyClockRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b);
// x_c := x_c + v.
void shiftClockRaw(RawBound* m, uint32_t dim, uint32_t c, int32_t v);
// x_a := x_b + v.
void assignClockSumRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b, int32_t v);
// Clock c becomes free (>= 0, no other bound).
void unconstrainClockRaw(RawBound* m, uint32_t dim, uint32_t c);
// Row c except (c,c) becomes RAW_INFINITY.
void removeUpperBoundsRaw(RawBound* m, uint32_t dim, uint32_t c);
// Column c except (c,c) takes column 0.
void removeLowerBoundsRaw(RawBound* m, uint32_t dim, uint32_t c);
// Every (i,j), j >= 1, j != i, takes (i,0).
void removeAllLowerBoundsRaw(RawBound* m, uint32_t dim);
// The first (i,j) in row-major order with j >= 1, j != i and (i,j) != (i,0),
// as i | j << 16; 0 if none.
uint32_t firstLowerBoundPairRaw(const RawBound* m, uint32_t dim);
// Rows 1..dim-1 become RAW_INFINITY with RAW_ZERO_WEAK diagonal; the first row stays.
void keepLowerBoundsOnlyRaw(RawBound* m, uint32_t dim);
bool isLowerBoundsOnlyRaw(const RawBound* m, uint32_t dim);
// Every finite strict entry after (0,0) becomes non-strict; no closure.
void weakenAllRaw(RawBound* m, uint32_t dim);
// Weakens the strict entries of column c (row r) where no path through a
// third clock keeps them tighter.
void weakenColumnRaw(RawBound* m, uint32_t dim, uint32_t c);
void weakenRowRaw(RawBound* m, uint32_t dim, uint32_t r);
// Every non-strict lower (upper) bound becomes strict with the same value,
// then closure; false and the empty mark if empty.
bool makeLowerBoundsStrictRaw(RawBound* m, uint32_t dim);
bool makeUpperBoundsStrictRaw(RawBound* m, uint32_t dim);
// Swaps columns a and b, then rows a and b.
void exchangeClocksRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b);

// Change of clock set. buildClockMap walks the clock positions of two bit
// arrays of `words` words; for every clock k set in newBits: newIndex[k] := its
// new index n, oldOfNew[n] := its old index or -1 for a clock not in oldBits.
// Returns the number of new clocks.
uint32_t buildClockMap(const uint32_t* oldBits, const uint32_t* newBits, uint32_t words, uint32_t* newIndex,
                       int32_t* oldOfNew);
// Builds dst over the n new clocks from src (oldDim clocks): kept clocks keep
// their bounds among themselves, new clocks are free.
void remapClocksRaw(RawBound* dst, const RawBound* src, uint32_t n, uint32_t oldDim, const int32_t* oldOfNew);
// buildClockMap and remapClocksRaw in one; returns the new dimension.
uint32_t changeClockSetRaw(const RawBound* src, RawBound* dst, uint32_t oldDim, const uint32_t* oldBits,
                           const uint32_t* newBits, uint32_t words, uint32_t* newIndex);

// Extrapolations. The max forms take one constant per clock (M), the LU forms
// the lower-bound constants L and the upper-bound constants U.
void extrapolateMaxRaw(RawBound* m, uint32_t dim, const int32_t* max);
void extrapolateLURaw(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper);
void extrapolateLocalMaxRaw(RawBound* m, uint32_t dim, const int32_t* max);
void extrapolateLocalLURaw(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper);

// True when the integer point (entry 0 the reference clock) satisfies every
// finite entry; dim 0: true.
bool containsIntPointRaw(const int32_t* point, const RawBound* m, uint32_t dim);
// Real point test with tolerance 1e-14: strict bounds need the point that far
// inside, non-strict bounds accept it that far outside.
bool containsPointRaw(const double* point, const RawBound* m, uint32_t dim);

}  // namespace dbm
