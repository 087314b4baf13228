#pragma once
// PublicState: the one interface through which runtime expressions and
// variables read and write a state, whatever its kind (discrete, concrete,
// symbolic) or decorator.
//
// - Integer variables: reads go through the read-only `getVariables() const`,
//   writes through the writable `getVariables()`; the bits of packed boolean
//   arrays are read through the writable form as well. Decorators rely on this
//   split and may answer the two forms from different arrays, so callers must
//   not read through the writable form (packed bits excepted).
// - Meta variables are read and written through `getMetaVariables()`.
// - Clock numbers are zone clock indices: 0 is the reference clock, the model's
//   clocks are 1 to n-1 in the order the system registered them.
// - Clock constraints: `constrain` (an array) is the one operation that
//   narrows a symbolic state's zone; `satisfies` (one constraint) only tests
//   and never changes the state, so it is safe on a source state shared by
//   several successors.

#include <cstdint>

#include "dbm/bounds.h"

class ConcreteState;
class Expression;
class Location;
class System;
class SymbolicState;

class PublicState {
 public:
  // A real-valued runtime expression evaluated on this state leaves its value
  // here and returns 0; the caller reads it right after the evaluation. It
  // belongs to the object: copies start with 0 and assignment keeps it.
  double realResult = 0.0;

  PublicState() = default;
  PublicState(const PublicState&) noexcept {}
  PublicState& operator=(const PublicState&) noexcept { return *this; }
  virtual ~PublicState() = default;

  // The integer-variable values, for writing (and for reading packed bits).
  virtual int32_t* getVariables() = 0;
  // The integer-variable values, for reading.
  virtual const int32_t* getVariables() const = 0;
  // The meta-variable values, read and written through the same pointer.
  virtual int32_t* getMetaVariables() = 0;

  // Restricts the state by all n constraints x_i - x_j bound at once: a
  // symbolic state intersects every zone of its federation and drops the
  // zones that become empty; a concrete state tests its clock values. True
  // when the state still satisfies them (something is left).
  virtual bool constrain(const dbm::Constraint* constraints, uint32_t n) = 0;
  // Whether the state has a point with x_i - x_j within the bound; never
  // narrows the state.
  virtual bool satisfies(int i, int j, dbm::RawBound bound) = 0;
  // Clock i := value.
  virtual void resetClock(int i, int32_t value) = 0;
  // Clock i := clock j.
  virtual void copyClock(int i, int j) = 0;

  // The location process `process` is in.
  virtual const Location* getLocation(int process) const = 0;
  // The system the state belongs to.
  virtual System* getSystem() const = 0;

  // The reading of clock i on a concrete state; a symbolic state raises Bug.
  virtual void setClockValue(int i, double value) = 0;
  virtual void getClockValue(int i, double& value) const = 0;

  // This state as a symbolic or concrete state, or null (the default).
  virtual SymbolicState* asSymbolicState() { return nullptr; }
  virtual ConcreteState* asConcreteState() { return nullptr; }

  // A disjunction of two operands that both restrict clocks (OrExpr),
  // evaluated on a state that is not symbolic (a symbolic state splits its
  // federation itself). The default tests left, then right when left fails:
  // exact where constrain tests a point or ignores the clocks. A state that
  // gathers constraints instead of applying them must keep both disjuncts,
  // or refuse, since only the first one would reach it. 1 when the
  // disjunction holds, else 0.
  virtual int32_t evaluateDisjunction(Expression& left, Expression& right);
};
