#pragma once
// ConcreteState: a discrete state plus one real reading per clock (the
// reference clock 0 included, always 0). Concrete simulation and the
// statistical engines run on it. Concrete states are ordinary objects owned by
// their creators (no pool).
//
// Clock constraints only test the readings, never change them: a non-strict
// bound x_i - x_j <= c holds up to c + 1e-14, so that sums of real delays
// that land a hair above an integer still meet it; a strict bound has no
// tolerance.

#include <cstdint>

#include "runtime/DiscreteState.h"

class SymbolicState;

class ConcreteState : public DiscreteState {
 public:
  // Locations unset; every variable, meta variable and reading 0; one reading
  // per clock the system has now.
  explicit ConcreteState(System* system);
  ConcreteState(const ConcreteState& other);
  // Copies locations, variables, meta variables and readings into the
  // existing arrays; both states belong to the same system (equal lengths,
  // asserted in debug builds).
  ConcreteState& operator=(const ConcreteState& other);
  ~ConcreteState() override;

  // The readings, read and written in place by the simulators; the last one
  // is the time clock while the system has one.
  double* clockValues() { return clockValues_; }
  const double* clockValues() const { return clockValues_; }
  // Where the state keeps its reading array (for ResetIndicator).
  double* const* clockValuesLocation() const { return &clockValues_; }
  int clockCount() const { return clockCount_; }

  // Copies locations, variables and meta variables into the symbolic state
  // and makes its zone the single unconstrained zone over the system's
  // clocks (every clock >= 0). The readings are not transferred.
  void copyToSymbolicState(SymbolicState& target) const;

  // True iff every constraint holds for the readings (checked in array order,
  // stopping at the first failure); the readings do not change. n = 0: true.
  bool constrain(const dbm::Constraint* constraints, uint32_t n) override;
  // The same rule for one constraint.
  bool satisfies(int i, int j, dbm::RawBound bound) override;
  // Reading i := value / := reading j.
  void resetClock(int i, int32_t value) override { clockValues_[i] = value; }
  void copyClock(int i, int j) override { clockValues_[i] = clockValues_[j]; }
  void setClockValue(int i, double value) override { clockValues_[i] = value; }
  void getClockValue(int i, double& value) const override { value = clockValues_[i]; }
  ConcreteState* asConcreteState() override { return this; }

 private:
  double* clockValues_;
  int clockCount_;
};
