#pragma once
// Zones written as constraint lists, for the tests of the zone library and
// of everything that stores zones: x_i - x_j bounds, one-clock bounds, and
// the zone of the non-negative valuations that satisfy a list.

#include <cstdint>
#include <initializer_list>

#include "dbm/dbmref.h"
#include "dbm/rawdbm.h"

namespace zonebuild {

using dbm::Constraint;
using dbm::dbmref_t;

// x_i - x_j <= c and x_i - x_j < c.
inline Constraint le(int i, int j, int c) { return {i, j, dbm::rawNonStrict(c)}; }
inline Constraint lt(int i, int j, int c) { return {i, j, dbm::rawStrict(c)}; }
// Bounds of one clock: x_i <= c, x_i < c, x_i >= c, x_i > c.
inline Constraint upTo(int i, int c) { return le(i, 0, c); }
inline Constraint below(int i, int c) { return lt(i, 0, c); }
inline Constraint atLeast(int i, int c) { return le(0, i, -c); }
inline Constraint above(int i, int c) { return lt(0, i, -c); }

// The zone of the non-negative valuations that satisfy the constraints (the
// empty handle when they contradict each other).
inline dbmref_t zone(uint32_t dim, std::initializer_list<Constraint> cs) {
  dbmref_t z(dim);
  z.assignUnconstrained();
  for (const Constraint& c : cs) {
    if (!z.constrainEntry(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound)) {
      return dbmref_t(dim);
    }
  }
  return z;
}

}  // namespace zonebuild
