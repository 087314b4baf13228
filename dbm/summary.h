#pragma once
// Zone summaries: 128 bits that sum up a closed matrix so that most pairs of
// zones of which neither includes the other are told apart without reading
// either matrix. The explored-state storage keeps one with every stored
// zone, beside the compact encoding that is costly to compare with.
//
// Each entry (i,j) with i >= 1 contributes three facts, each a bit that a
// tighter entry can only set: the entry is finite, it is at most <= 0
// (x_i <= x_j), it is below <= 0 (x_i < x_j). The entries are numbered
// p = 0, 1, ... in row-major order, leaving out column i of row i; with n
// such entries, "finite" is bit p of word 0, "at most <= 0" bit p of word 1,
// "below <= 0" bit (p + n) of the two words read as one 128-bit word (word 0
// first). The first row adds one fact per clock j: entry (0,j) is below
// <= 0 (x_j has a lower bound above 0), bit 63 - (j - 1) of word 1. Indices
// wrap modulo 64 and 128, so with more than eight clocks several facts share
// a bit, which then means "one of them"; up to eight clocks no two share.
//
// Contract: a zone A inside a zone B (both closed, non-empty, of one
// dimension) has every entry at most B's, so every bit of B's summary is
// also set in A's. A bit of B missing in A therefore rules out A inside B,
// and a bit of A missing in B rules out B inside A.

#include <cstdint>

#include "dbm/bounds.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dbm {

struct ZoneSummary {
  uint64_t words[2] = {0, 0};
};

// The summary of a closed, non-empty matrix; dimension 0 or 1: no bit set.
ZoneSummary summarizeRaw(const RawBound* m, uint32_t dim);

// The summary of a zone that lies inside every zone: every bit set.
inline ZoneSummary summaryOfEmptyZone() { return ZoneSummary{{~uint64_t{0}, ~uint64_t{0}}}; }

// Whether the summaries leave it possible that A lies inside B.
inline bool summaryAllowsSubset(const ZoneSummary& a, const ZoneSummary& b) {
  return ((b.words[0] & ~a.words[0]) | (b.words[1] & ~a.words[1])) == 0;
}

// RELATION_DIFFERENT when the summaries rule out both inclusions; otherwise
// RELATION_EQUAL, which means only "not ruled out".
inline Relation relationAllowedBySummaries(const ZoneSummary& a, const ZoneSummary& b) {
  return summaryAllowsSubset(a, b) || summaryAllowsSubset(b, a) ? RELATION_EQUAL : RELATION_DIFFERENT;
}

// Bound bytes: every entry of a closed matrix but the diagonal, row by row,
// as one signed byte that keeps the order of raw bounds: raw bounds -127 to
// 125 as they are (every bound from < -63 to <= 62, and <= -64), larger
// finite ones 126, infinity 127, smaller ones -128. The map never reverses
// two bounds, so a zone A inside a zone B has every byte at most B's, and a
// byte of A above B's rules A inside B out. When no entry of either zone was
// clamped, the bytes are the matrices: comparing them answers the relation
// exactly, at the cost of a few vector compares instead of reading a stored
// zone.
inline uint32_t boundByteCount(uint32_t dim) { return dim < 2 ? 0 : dim * (dim - 1); }

// Writes the bound bytes of a closed, non-empty matrix (boundByteCount(dim)
// bytes); true when no entry was clamped.
bool boundBytesRaw(const RawBound* m, uint32_t dim, int8_t* out);

// The bound bytes of the empty zone, which lies inside every zone: every
// byte the lowest. They are never exact.
void boundBytesOfEmptyZone(int8_t* out, uint32_t count);

// RELATION_SUPERSET when no byte of a is below b's, RELATION_SUBSET when no
// byte of a is above b's (both: RELATION_EQUAL), RELATION_DIFFERENT when
// neither. For exact bytes of two non-empty zones, the zones' relation;
// otherwise an inclusion it leaves out is ruled out.
inline Relation relationOfBoundBytes(const int8_t* a, const int8_t* b, uint32_t count) {
  bool above = false, below = false;  // some byte of a above (below) b's
  uint32_t k = 0;
#if defined(__SSE2__)
  if (count >= 16) {
    __m128i gt = _mm_setzero_si128(), lt = _mm_setzero_si128();
    for (; k + 16 <= count; k += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
      gt = _mm_or_si128(gt, _mm_cmpgt_epi8(va, vb));
      lt = _mm_or_si128(lt, _mm_cmplt_epi8(va, vb));
      // Most pairs of stored zones differ both ways within the first bytes.
      if (_mm_movemask_epi8(gt) != 0 && _mm_movemask_epi8(lt) != 0) {
        return RELATION_DIFFERENT;
      }
    }
    if (k < count) {
      // The last 16 bytes, overlapping bytes already compared.
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + count - 16));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + count - 16));
      gt = _mm_or_si128(gt, _mm_cmpgt_epi8(va, vb));
      lt = _mm_or_si128(lt, _mm_cmplt_epi8(va, vb));
      k = count;
    }
    above = _mm_movemask_epi8(gt) != 0;
    below = _mm_movemask_epi8(lt) != 0;
  }
#endif
  for (; k < count; ++k) {
    above |= a[k] > b[k];
    below |= a[k] < b[k];
  }
  return static_cast<Relation>((below ? 0 : RELATION_SUPERSET) | (above ? 0 : RELATION_SUBSET));
}

}  // namespace dbm
