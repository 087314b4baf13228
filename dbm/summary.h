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

}  // namespace dbm
