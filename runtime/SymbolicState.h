#pragma once
// SymbolicState: a discrete state plus a federation of zones over the
// system's clocks (the reference clock included); the state that symbolic
// exploration stores and expands. SymbolicStateHandle owns one.
//
// Pooling: symbolic states are taken from their system's pool
// (System::newState) and given back to it (System::releaseState or a
// SymbolicStateHandle), last in first out, and never deleted by their users.
// The pool keeps one list per thread: a state may be taken on one thread and
// given back on another (after the first handed it over).
// A state taken from the pool keeps whatever it held when it was released
// (locations, variables, zone, search words): every taker overwrites what it
// uses. The system deletes the pooled states when it dies.
//
// Sharing: the zone is a counted federation; clone, assignment and
// duplicate share it, and the zone library copies it only when one of the
// sharers changes it.
//
// The two search words `keepInPassed` and `traceIndex` belong to the
// explored-state storage, which writes them when it loads a stored state into
// the object; every copy operation copies them, and neither equality nor the
// relation looks at them.

#include <cstdint>
#include <ostream>
#include <utility>

#include "dbm/fed.h"
#include "runtime/DiscreteState.h"

class SymbolicState : public DiscreteState {
 public:
  // An integer function of a state: the cost that the relation prefers lower.
  using CostFunction = int32_t (*)(const SymbolicState& state);

  dbm::fed_t zone;
  // Search words of the explored-state storage: 0 and -1 when made.
  int32_t keepInPassed = 0;
  int32_t traceIndex = -1;

  // Locations unset, variables and meta variables 0, the empty federation
  // over the system's clocks. Callers use System::newState instead.
  explicit SymbolicState(System* system);
  // Shares the other's zone and copies locations, variables, meta variables
  // and the search words; same system (asserted in debug builds).
  SymbolicState& operator=(const SymbolicState& other);
  SymbolicState(const SymbolicState&) = delete;

  // A new state from the system's pool with the same locations, variables,
  // meta variables and search words, sharing this state's zone. duplicate
  // is the same operation under the name one caller uses.
  SymbolicState* clone() const;
  SymbolicState* duplicate() const { return clone(); }
  // The same without the zone: the new state's zone is unspecified (in
  // debug builds it is poisoned, and the state's own operations assert that
  // the caller assigned it before use).
  SymbolicState* cloneDiscrete() const;
  // Copies locations, variables, meta variables and search words into
  // `other`; its zone stays as it is.
  void copyDiscreteTo(SymbolicState& other) const;
  // Equal locations and variables (meta variables are not compared).
  bool equalDiscrete(const SymbolicState& other) const;

  // The relation code (dbm::Relation) of this state against `other` of the
  // same system: RELATION_DIFFERENT when locations or variables differ;
  // otherwise the zone-wise relation of the federations (RELATION_EQUAL for
  // the same federation and for two empty ones; an empty one is a subset of
  // a non-empty one), refined by the installed cost function when there is
  // one: a containing state must not cost more, a contained one not less, and
  // of two equal zones the cheaper state contains the other.
  dbm::Relation relation(const SymbolicState& other) const;

  // Lets time pass: every zone loses the upper bounds of its clocks. When
  // the system uses clock rates (stoppedClocks), the rates of the current
  // locations are checked first (System::checkClockRates; its
  // RuntimeException passes through), and clocks of rate 0 keep their
  // values; meeting such a clock sets the system's stoppedClockMet.
  void delay();

  // The process-wide state cost used by relation (null: none; the driver
  // installs none).
  static void setCostFunction(CostFunction function);
  // The installed function's value for the state, 0 without one.
  static int32_t costOf(const SymbolicState& state);
  // Hooks the exploration calls after a transition produced a state and after
  // the storage loaded one. They do nothing.
  static void emptyHook(SymbolicState*, Edge* const*) {}
  static void emptyHook(SymbolicState*) {}

  // ---- Text forms (runtime/StateText.cpp).

  // The protocol form the client parses (runtime/StateText.h). Only the first
  // zone is written: the federation must hold at least one zone (Bug
  // otherwise; the server splits a federation into one state per zone
  // first).
  void writeZone(std::ostream& out, bool minimal) const;
  // Diagnostic form: a line feed, the locations, a line feed, the zone text,
  // one blank, the variable values and a line feed.
  void print(std::ostream& out, const uint8_t* mask) const override;
  // The federation as text: "c1, c2" per zone, zones joined by " or " and
  // each enclosed in parentheses when there are several; nothing when empty.
  void printZone(std::ostream& out) const;

  // ---- PublicState: the clock half.

  // Intersects every zone with all constraints, dropping emptied zones; true
  // iff some zone is left.
  bool constrain(const dbm::Constraint* constraints, uint32_t n) override;
  // Some zone has a point with x_i - x_j within the bound; the zone does not
  // change.
  bool satisfies(int i, int j, dbm::RawBound bound) override;
  // x_i := value / x_i := x_j in every zone.
  void resetClock(int i, int32_t value) override;
  void copyClock(int i, int j) override;
  // Raise Bug "SymbolicState: clock <- double" / "SymbolicState: clock ->
  // double": a zone has no single reading.
  void setClockValue(int i, double value) override;
  void getClockValue(int i, double& value) const override;
  SymbolicState* asSymbolicState() override { return this; }

  // The dimension a poisoned zone has (debug builds).
  static constexpr uint32_t POISONED_DIMENSION = dbm::MAX_DIMENSION;

 private:
  friend class System;
  // The next state of the pool's free list while the state lies there.
  SymbolicState* nextFree = nullptr;
  // Debug builds: the caller of cloneDiscrete assigned the zone.
  void assertZoneAssigned() const;
  void copySearchWords(SymbolicState& other) const;
};

// Owns one pooled symbolic state: destroying the handle gives the state back
// to its system's pool; a null handle does nothing. Move-only.
class SymbolicStateHandle {
 public:
  SymbolicStateHandle() = default;
  explicit SymbolicStateHandle(SymbolicState* state) : state_(state) {}
  SymbolicStateHandle(SymbolicStateHandle&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  SymbolicStateHandle& operator=(SymbolicStateHandle&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.state_, nullptr));
    }
    return *this;
  }
  SymbolicStateHandle(const SymbolicStateHandle&) = delete;
  SymbolicStateHandle& operator=(const SymbolicStateHandle&) = delete;
  ~SymbolicStateHandle() { reset(); }

  SymbolicState* get() const { return state_; }
  SymbolicState* operator->() const { return state_; }
  SymbolicState& operator*() const { return *state_; }
  explicit operator bool() const { return state_ != nullptr; }

  // Gives up ownership without releasing the state.
  SymbolicState* release() { return std::exchange(state_, nullptr); }
  // Releases the held state (if any) to its pool and holds `state`.
  void reset(SymbolicState* state = nullptr) noexcept;

 private:
  SymbolicState* state_ = nullptr;
};
