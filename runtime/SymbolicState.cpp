/*
 * Pairs a discrete state with a federation of zones and passes the clock operations on to the zone
 * library. Copies draw a state from the system's pool, fill its discrete half through
 * copyDiscreteTo and then either share the zone or leave it to the caller. Comparison looks at the
 * discrete half first, then at the zones, and last at the optional cost. Operations that read or
 * change the zone first assert that it was assigned.
 */
#include "runtime/SymbolicState.h"

#include <cassert>

#include "base/Exceptions.h"
#include "runtime/System.h"
#include "runtime/detail/StackBuffer.h"

namespace {
// A plain pointer read without a lock, so it has to be installed before several threads compare
// states.
SymbolicState::CostFunction installedCost = nullptr;
}  // namespace

SymbolicState::SymbolicState(System* system)
    : DiscreteState(system), zone(static_cast<uint32_t>(system->clockCount())) {}

SymbolicState& SymbolicState::operator=(const SymbolicState& other) {
  if (this != &other) {
    DiscreteState::operator=(other);
    zone = other.zone;
    other.copySearchWords(*this);
  }
  return *this;
}

void SymbolicState::copySearchWords(SymbolicState& other) const {
  other.keepInPassed = keepInPassed;
  other.traceIndex = traceIndex;
}

void SymbolicState::copyDiscreteTo(SymbolicState& other) const {
  assert(system == other.system && processCount == other.processCount);
  for (int p = 0; p < processCount; ++p) {
    other.locations[p] = locations[p];
  }
  other.variables = variables;
  other.metaVariables = metaVariables;
  copySearchWords(other);
}

SymbolicState* SymbolicState::clone() const {
  SymbolicState* copy = system->newState();
  copyDiscreteTo(*copy);
  copy->zone = zone;
  return copy;
}

SymbolicState* SymbolicState::cloneDiscrete() const {
  SymbolicState* copy = system->newState();
  copyDiscreteTo(*copy);
#ifndef NDEBUG
  // The pooled state may still hold a plausible zone from its last use. The marker dimension makes
  // assertZoneAssigned fail until the caller assigns a real one.
  copy->zone.makeEmpty(POISONED_DIMENSION);
#endif
  return copy;
}

void SymbolicState::assertZoneAssigned() const {
  assert(zone.getDimension() != POISONED_DIMENSION && "the zone of a cloneDiscrete result was used before assigned");
}

// Both states must belong to the same system, since only this state's process count bounds the
// loop.
bool SymbolicState::equalDiscrete(const SymbolicState& other) const {
  for (int p = 0; p < processCount; ++p) {
    if (locations[p] != other.locations[p]) {
      return false;
    }
  }
  return variables == other.variables;
}

dbm::Relation SymbolicState::relation(const SymbolicState& other) const {
  if (!equalDiscrete(other)) {
    return dbm::RELATION_DIFFERENT;
  }
  assertZoneAssigned();
  other.assertZoneAssigned();
  const dbm::Relation zones = zone.zoneWiseRelation(other.zone);
  // The test relies on RELATION_DIFFERENT being the lowest code and RELATION_EQUAL the highest.
  if (zones < dbm::RELATION_DIFFERENT || zones > dbm::RELATION_EQUAL) {
    throw Bug("Strange result from relation");
  }
  // A cost can only weaken or orient a relation between the zones; it never makes incomparable
  // zones comparable.
  if (installedCost == nullptr || zones == dbm::RELATION_DIFFERENT) {
    return zones;
  }
  const int32_t mine = installedCost(*this);
  const int32_t theirs = installedCost(other);
  switch (zones) {
    case dbm::RELATION_SUPERSET:
      // With costs 5 here and 3 there, the larger zone does not cover the other state, as dropping
      // that one would lose the cheaper way.
      return mine <= theirs ? dbm::RELATION_SUPERSET : dbm::RELATION_DIFFERENT;
    case dbm::RELATION_SUBSET:
      return mine >= theirs ? dbm::RELATION_SUBSET : dbm::RELATION_DIFFERENT;
    default:
      // Equal zones with costs 3 here and 5 there give RELATION_SUPERSET, so this state covers the
      // other.
      return mine > theirs ? dbm::RELATION_SUBSET : mine < theirs ? dbm::RELATION_SUPERSET : dbm::RELATION_EQUAL;
  }
}

void SymbolicState::delay() {
  assertZoneAssigned();
  if (system->stoppedClocks) {
    runtime::detail::StackBuffer<uint32_t, 8> stopped(dbm::bitWords(static_cast<uint32_t>(system->clockCount())));
    // The buffer is read only after a true answer: without a rate record in the current locations
    // it is never written.
    if (system->checkClockRates(this, stopped.data())) {
      // Tested first: concurrent searches would otherwise keep writing the
      // flag's cache line.
      if (!system->stoppedClockMet.load(std::memory_order_relaxed)) {
        system->stoppedClockMet.store(true, std::memory_order_relaxed);
      }
      zone.delayExcept(stopped.data());
      return;
    }
  }
  zone.delay();
}

void SymbolicState::setCostFunction(CostFunction function) { installedCost = function; }

int32_t SymbolicState::costOf(const SymbolicState& state) {
  return installedCost == nullptr ? 0 : installedCost(state);
}

bool SymbolicState::constrain(const dbm::Constraint* constraints, uint32_t n) {
  assertZoneAssigned();
  return zone.addConstraints(constraints, n);
}

bool SymbolicState::satisfies(int i, int j, dbm::RawBound bound) {
  assertZoneAssigned();
  return zone.canSatisfy(static_cast<uint32_t>(i), static_cast<uint32_t>(j), bound);
}

void SymbolicState::resetClock(int i, int32_t value) {
  assertZoneAssigned();
  zone.resetClock(static_cast<uint32_t>(i), value);
}

void SymbolicState::copyClock(int i, int j) {
  assertZoneAssigned();
  zone.copyClock(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
}

void SymbolicState::setClockValue(int, double) { throw Bug("SymbolicState: clock <- double"); }

void SymbolicState::getClockValue(int, double&) const { throw Bug("SymbolicState: clock -> double"); }

void SymbolicStateHandle::reset(SymbolicState* state) noexcept {
  // The handle already holds the new state when the old one goes back to the pool. Passing the
  // state already held would release it while the handle still points to it.
  SymbolicState* old = std::exchange(state_, state);
  if (old != nullptr) {
    System::releaseState(old);
  }
}
