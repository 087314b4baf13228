#pragma once
// The tighten-mark-close loop shared by the raw operations that add several
// bounds to a closed matrix at once (constraint arrays, intersections, strict
// bounds, forcing clocks to zero): lower the entries one by one, stop at the
// first bound that leaves no point together with its opposite entry, then
// restore closure once.

#include <cstddef>
#include <cstdint>

#include "dbm/bounds.h"
#include "dbm/detail/ClockBits.h"
#include "dbm/detail/check.h"
#include "dbm/detail/source_location.h"
#include "dbm/rawdbm.h"

namespace dbm {

class EntryTightener {
 public:
  // m: a closed, non-empty matrix of dimension dim, written in place.
  EntryTightener(RawBound* m, uint32_t dim) : m_(m), dim_(dim), touched_(dim) {}

  // Lowers (i,j) to bound when that is tighter. False when the bound leaves no
  // point with the opposite entry (j,i): the zone is empty and the caller stops
  // (the entry has been written; the matrix is to be discarded).
  bool tighten(uint32_t i, uint32_t j, RawBound bound) {
    RawBound& e = m_[i * dim_ + j];
    if (bound >= e)
      return true;
    e = bound;
    if (rawIncompatible(bound, m_[j * dim_ + i]))
      return false;
    touched_.set(i);
    touched_.set(j);
    ++changes_;
    lastI_ = i;
    lastJ_ = j;
    return true;
  }

  // Restores closure after the tightenings: one changed entry incrementally,
  // several through the clocks they touched. False (without the empty mark)
  // when the zone turned out empty.
  bool close() {
    if (changes_ == 0)
      return true;
    if (changes_ == 1) {
      closeAfterEntryRaw(m_, dim(), static_cast<uint32_t>(lastI_), static_cast<uint32_t>(lastJ_));
      return true;
    }
    return closeThroughClocksRaw(m_, dim(), touched_.data());
  }

  // The endings of a raw operation that promises a closed result or the empty
  // mark (rawdbm.h): writes the mark and answers false, or closes and answers
  // whether the zone is non-empty. Debug builds check the promise.
  bool markEmpty(SourceLocation where = SourceLocation::current()) {
    m_[0] = -1;
    return checkedRaw(m_, dim(), false, where);
  }
  bool closeOrMarkEmpty(SourceLocation where = SourceLocation::current()) {
    if (!close())
      return markEmpty(where);
    return checkedRaw(m_, dim(), true, where);
  }

 private:
  uint32_t dim() const { return static_cast<uint32_t>(dim_); }

  // The dimension and counters are wider than a bound word, so that the
  // compiler need not reload them after every write into the matrix.
  RawBound* m_;
  std::size_t dim_;
  std::size_t changes_ = 0;
  std::size_t lastI_ = 0;
  std::size_t lastJ_ = 0;
  LocalClockBits touched_;
};

}  // namespace dbm
