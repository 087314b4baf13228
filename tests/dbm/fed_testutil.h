#pragma once
// Helpers of the federation tests: zones from constraint lists, federations in
// a given list order, clock names, block words and invariant checks.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "dbm/ClockAccessor.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"
#include "tests/support/ZoneBuilders.h"

namespace fedtest {

using dbm::Constraint;
using dbm::dbmref_t;
using dbm::fed_t;

using zonebuild::above;
using zonebuild::atLeast;
using zonebuild::below;
using zonebuild::le;
using zonebuild::lt;
using zonebuild::upTo;
using zonebuild::zone;

// A zone holding a copy of a closed, non-empty matrix.
inline dbmref_t zoneFromMatrix(const std::vector<dbm::RawBound>& m) {
  uint32_t dim = 1;
  while (dim * dim < m.size()) {
    ++dim;
  }
  dbmref_t z(dim);
  z.assignRaw(m.data(), dim);
  return z;
}

// A federation listing the non-empty zones in the given order (they are
// pushed back to front, each new node going in front).
inline fed_t fedOf(uint32_t dim, std::initializer_list<dbmref_t> zones) {
  fed_t f(dim);
  std::vector<dbmref_t> v(zones);
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (it->isEmpty()) {
      continue;
    }
    dbm::FedNode* node = dbm::allocFedNode(nullptr);
    node->zone = *it;
    f.pushNode(node);
  }
  return f;
}

class Names : public dbm::ClockAccessor {
 public:
  std::string clockName(uint32_t clock) const override {
    static const char* const names[] = {"t(0)", "x", "y", "z", "u", "v", "w"};
    return clock < 7 ? names[clock] : "c" + std::to_string(clock);
  }
};

inline std::string text(const fed_t& f) {
  Names names;
  return f.text(names);
}

// The block words of the zones in list order: which blocks a list shares.
inline std::vector<uintptr_t> blockWords(const fed_t& f) {
  std::vector<uintptr_t> out;
  for (const dbm::FedNode* n = f.firstNode(); n != fed_t::endMarker; n = n->next) {
    out.push_back(n->zone.word());
  }
  return out;
}

inline std::vector<dbmref_t> zonesOf(const fed_t& f) {
  std::vector<dbmref_t> out;
  for (const dbm::FedNode* n = f.firstNode(); n != fed_t::endMarker; n = n->next) {
    out.push_back(n->zone);
  }
  return out;
}

// The record's size matches its list, and every zone is non-empty, closed and
// of the federation's dimension.
inline ::testing::AssertionResult wellFormed(const fed_t& f) {
  int32_t n = 0;
  const uint32_t dim = f.getDimension();
  for (const dbm::FedNode* node = f.firstNode(); node != nullptr; node = node->next, ++n) {
    if (node->zone.isEmpty()) {
      return ::testing::AssertionFailure() << "empty zone at position " << n;
    }
    if (node->zone.dim() != dim) {
      return ::testing::AssertionFailure() << "zone of dimension " << node->zone.dim() << " in a federation of " << dim;
    }
    if (!dbm::isClosedRaw(node->zone.matrix(), dim)) {
      return ::testing::AssertionFailure() << "zone at position " << n << " is not closed";
    }
  }
  if (n != f.size()) {
    return ::testing::AssertionFailure() << "size " << f.size() << " but " << n << " nodes";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fedtest
