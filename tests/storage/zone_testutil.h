#pragma once
// Helpers of the zone storage tests and benchmarks: zones from constraint
// lists, random closed zones, and the hash the state set gives a zone.

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

#include "base/hash.h"
#include "dbm/dbmref.h"
#include "dbm/rawdbm.h"
#include "tests/support/ZoneBuilders.h"

namespace zonetest {

using dbm::Constraint;
using dbm::dbmref_t;

using zonebuild::above;
using zonebuild::atLeast;
using zonebuild::below;
using zonebuild::le;
using zonebuild::lt;
using zonebuild::upTo;
using zonebuild::zone;

// A random non-empty closed zone of the dimension: every clock bounded from
// above and below by constants up to maxConstant, and a few differences.
inline dbmref_t randomZone(std::mt19937& rng, uint32_t dim, int maxConstant) {
  for (;;) {
    dbmref_t z(dim);
    z.assignUnconstrained();
    bool ok = true;
    for (uint32_t i = 1; i < dim && ok; ++i) {
      if (rng() % 4 != 0) {
        ok = z.constrainEntry(i, 0, dbm::rawBound(static_cast<int>(rng() % (maxConstant + 1)), rng() % 3 == 0));
      }
      if (ok && rng() % 2 != 0) {
        ok = z.constrainEntry(0, i, dbm::rawBound(-static_cast<int>(rng() % (maxConstant / 2 + 1)), rng() % 3 == 0));
      }
    }
    for (uint32_t n = 0; n < dim && ok; ++n) {
      const uint32_t i = 1 + rng() % (dim - 1);
      const uint32_t j = 1 + rng() % (dim - 1);
      if (i != j && rng() % 2 != 0) {
        ok = z.constrainEntry(
            i, j, dbm::rawBound(static_cast<int>(rng() % (maxConstant + 1)) - maxConstant / 2, rng() % 3 == 0));
      }
    }
    if (ok) {
      return z;
    }
  }
}

// The hash the state set gives a zone: lookup2 over its dim * dim bounds.
inline uint32_t hashOf(const dbmref_t& z) { return base::hashWords(z.matrix(), std::size_t{z.dim()} * z.dim(), 0); }

// The bounds as text, row by row, for failure messages.
inline std::string text(const dbm::RawBound* m, uint32_t dim) {
  std::string s;
  for (uint32_t i = 0; i < dim; ++i) {
    s += i == 0 ? "[" : " [";
    for (uint32_t j = 0; j < dim; ++j) {
      s += (j ? " " : "") + std::to_string(m[i * dim + j]);
    }
    s += "]";
  }
  return s;
}

}  // namespace zonetest
