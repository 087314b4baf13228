/*
 * Keeps one double reading per clock beside the discrete data of the base class and tests
 * difference constraints against those readings. Constraint arrays go through constrain, which
 * checks each term with holds. Copies duplicate the reading array, while assignment reuses it and
 * so needs equal clock counts.
 */
#include "runtime/ConcreteState.h"

#include <cassert>

#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace {
// A non-strict bound holds up to this much above its constant.
constexpr double TOLERANCE = 1e-14;

// Raw bound 7 means "<= 3": a difference of 3 + 5e-15 passes. Raw bound 6 means "< 3": exactly 3
// fails.
bool holds(double difference, dbm::RawBound bound) {
  const double c = dbm::rawValue(bound);
  return dbm::isStrict(bound) ? difference < c : difference <= c + TOLERANCE;
}
}  // namespace

ConcreteState::ConcreteState(System* system)
    : DiscreteState(system),
      clockValues_(new double[system->clockCount()]),
      clockCount_(static_cast<int>(system->clockCount())) {
  for (int k = 0; k < clockCount_; ++k) {
    clockValues_[k] = 0.0;
  }
}

// The length comes from the other state, not from the system, so a copy keeps its source's length
// even if the system's clock count has changed since.
ConcreteState::ConcreteState(const ConcreteState& other)
    : DiscreteState(other),
      clockValues_(new double[static_cast<std::size_t>(other.clockCount_)]),
      clockCount_(other.clockCount_) {
  for (int k = 0; k < clockCount_; ++k) {
    clockValues_[k] = other.clockValues_[k];
  }
}

ConcreteState& ConcreteState::operator=(const ConcreteState& other) {
  assert(clockCount_ == other.clockCount_);
  DiscreteState::operator=(other);
  for (int k = 0; k < clockCount_; ++k) {
    clockValues_[k] = other.clockValues_[k];
  }
  return *this;
}

ConcreteState::~ConcreteState() { delete[] clockValues_; }

void ConcreteState::copyToSymbolicState(SymbolicState& target) const {
  copyIntValues(target.variables.values, variables.values, variables.length);
  copyIntValues(target.metaVariables.values, metaVariables.values, metaVariables.length);
  for (int p = 0; p < processCount; ++p) {
    target.locations[p] = locations[p];
  }
  const auto dim = static_cast<uint32_t>(system->clockCount());
  // The zone must have the system's present dimension before it is made unconstrained; a zone that
  // already fits is reused, and its old contents are overwritten below.
  if (target.zone.getDimension() != dim) {
    target.zone.makeEmpty(dim);
  }
  target.zone.assignUnconstrained();
}

bool ConcreteState::constrain(const dbm::Constraint* constraints, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const dbm::Constraint& c = constraints[k];
    if (!holds(clockValues_[c.i] - clockValues_[c.j], c.bound)) {
      return false;
    }
  }
  return true;
}

bool ConcreteState::satisfies(int i, int j, dbm::RawBound bound) {
  const double c = dbm::rawValue(bound);
  return dbm::isStrict(bound) ? clockValues_[i] < clockValues_[j] + c
                              : clockValues_[i] <= (clockValues_[j] + c) + TOLERANCE;
}
