#pragma once
// State decorators: PublicStates wrapped around another state, the inner
// state. Runtime expressions and variables only see PublicState, so a
// decorator changes what an evaluation reads, writes or records without the
// expression knowing: updates can run into side buffers, writes can wait
// until every update of a transition has run, clock operations can be
// recorded or dropped, clock constraints collected instead of applied.
//
// - StateDecorator forwards everything, asSymbolicState and asConcreteState
//   included (an expression asking for the symbolic form reaches the inner
//   state itself). Base of the forwarding decorators of the exploration and
//   the concrete simulator.
// - ConstStateDecorator (a base only) hides the inner state's clocks: every
//   constraint holds, clock writes are ignored, the symbolic and concrete
//   forms are null. Its subclasses supply the variable arrays.
// - SimulatingStateDecorator serves the variables from two caller buffers
//   filled with the inner state's values at construction, so updates change
//   only the buffers. Base of ResetIndicator and StepBackRecorder and of the
//   exploration's recorders.
// - ResetIndicator also applies clock resets and copies to a caller's
//   reading array.
// - ConstraintRecorder appends the constraints given to constrain to a
//   caller's sink (those tested with satisfies are not recorded); variables
//   are the inner state's own arrays. A list holds only a conjunction, so a
//   disjunction of clock constraints is refused (Bug).
// - ModestState sends variable writes to a caller's snapshot and reads from
//   the inner state, so every update of a transition reads the values before
//   the transition; commit copies the snapshot back (the last write wins).
//   Bits of packed boolean arrays are read through the writable form and so
//   see the snapshot.
//
// Decorators are short-lived stack objects: the inner state and every buffer
// belong to the caller and must outlive the decorator; no decorator holds heap
// memory of its own. Buffer copies follow copyIntValues (runtime/IntArray.h).

#include <cstdint>
#include <vector>

#include "runtime/PublicState.h"

class DiscreteState;

class StateDecorator : public PublicState {
 public:
  explicit StateDecorator(PublicState* inner) : inner(inner) {}

  int32_t* getVariables() override { return inner->getVariables(); }
  const int32_t* getVariables() const override { return static_cast<const PublicState*>(inner)->getVariables(); }
  int32_t* getMetaVariables() override { return inner->getMetaVariables(); }
  bool constrain(const dbm::Constraint* constraints, uint32_t n) override { return inner->constrain(constraints, n); }
  bool satisfies(int i, int j, dbm::RawBound bound) override { return inner->satisfies(i, j, bound); }
  void resetClock(int i, int32_t value) override { inner->resetClock(i, value); }
  void copyClock(int i, int j) override { inner->copyClock(i, j); }
  const Location* getLocation(int process) const override { return inner->getLocation(process); }
  System* getSystem() const override { return inner->getSystem(); }
  void setClockValue(int i, double value) override { inner->setClockValue(i, value); }
  void getClockValue(int i, double& value) const override { inner->getClockValue(i, value); }
  SymbolicState* asSymbolicState() override { return inner->asSymbolicState(); }
  ConcreteState* asConcreteState() override { return inner->asConcreteState(); }

 protected:
  PublicState* inner;
};

class ConstStateDecorator : public PublicState {
 public:
  // Placeholders: every subclass supplies the three arrays.
  int32_t* getVariables() override { return nullptr; }
  const int32_t* getVariables() const override { return nullptr; }
  int32_t* getMetaVariables() override { return nullptr; }
  // Every constraint holds; nothing changes.
  bool constrain(const dbm::Constraint*, uint32_t) override { return true; }
  bool satisfies(int, int, dbm::RawBound) override { return true; }
  void resetClock(int, int32_t) override {}
  void copyClock(int, int) override {}
  const Location* getLocation(int process) const override { return inner->getLocation(process); }
  System* getSystem() const override { return inner->getSystem(); }
  void setClockValue(int, double) override {}
  void getClockValue(int i, double& value) const override { inner->getClockValue(i, value); }
  SymbolicState* asSymbolicState() override { return nullptr; }
  ConcreteState* asConcreteState() override { return nullptr; }

 protected:
  explicit ConstStateDecorator(PublicState* inner) : inner(inner) {}

  PublicState* inner;
};

class SimulatingStateDecorator : public ConstStateDecorator {
 public:
  // `variables` and `metaVariables` have room for the inner state's
  // variableCount() and metaVariableCount() values; they receive copies of
  // the inner state's values.
  SimulatingStateDecorator(DiscreteState* inner, int32_t* variables, int32_t* metaVariables);

  int32_t* getVariables() override { return variables; }
  const int32_t* getVariables() const override { return variables; }
  int32_t* getMetaVariables() override { return metaVariables; }

 protected:
  int32_t* variables;
  int32_t* metaVariables;
};

class ResetIndicator : public SimulatingStateDecorator {
 public:
  // `clockValues` is where the caller keeps its reading array
  // (ConcreteState::clockValuesLocation for a concrete state's own readings).
  ResetIndicator(DiscreteState* inner, int32_t* variables, int32_t* metaVariables, double* const* clockValues)
      : SimulatingStateDecorator(inner, variables, metaVariables), clockValues(clockValues) {}

  void resetClock(int i, int32_t value) override { (*clockValues)[i] = value; }
  void copyClock(int i, int j) override { (*clockValues)[i] = (*clockValues)[j]; }

 private:
  double* const* clockValues;
};

class ConstraintRecorder : public ConstStateDecorator {
 public:
  // Takes the inner state's variable and meta-variable arrays once.
  ConstraintRecorder(PublicState* inner, std::vector<dbm::Constraint>& sink)
      : ConstStateDecorator(inner),
        variables(inner->getVariables()),
        metaVariables(inner->getMetaVariables()),
        sink(sink) {}

  int32_t* getVariables() override { return variables; }
  const int32_t* getVariables() const override { return variables; }
  int32_t* getMetaVariables() override { return metaVariables; }
  // Appends the constraints in array order; true.
  bool constrain(const dbm::Constraint* constraints, uint32_t n) override {
    sink.insert(sink.end(), constraints, constraints + n);
    return true;
  }
  // Raises Bug: only the first disjunct would be recorded.
  int32_t evaluateDisjunction(Expression& left, Expression& right) override;

 private:
  int32_t* variables;
  int32_t* metaVariables;
  std::vector<dbm::Constraint>& sink;
};

class ModestState : public StateDecorator {
 public:
  // `snapshot` has room for `count` values (the system's stateSlots) and
  // receives the inner state's variables.
  ModestState(PublicState* inner, int32_t* snapshot, int count);

  // Writes (and packed bits) go to the snapshot, other reads to the inner
  // state.
  int32_t* getVariables() override { return snapshot; }
  const int32_t* getVariables() const override { return static_cast<const PublicState*>(inner)->getVariables(); }

  // Copies the snapshot into the inner state's variables.
  void commit();

 private:
  int count;
  int32_t* snapshot;
};
