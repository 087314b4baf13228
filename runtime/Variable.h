#pragma once
// Variables: every named storage cell of the compiled model, as a clock-free
// runtime expression whose value is read from a state. The same object is a
// leaf of compiled expressions, the unit of the read and write sets and the
// entry of the system's variable table (initial state, printing, the layout
// listing of the compiled program).
//
// Kinds: integer/boolean state variables, meta variables (per-step values that
// are not part of a stored state), single bits of packed boolean arrays in
// either vector, the static storage of user functions, clocks, the predicate
// "process p is in location l", and unnamed constants.
//
// Contracts shared by the family:
// - evaluate(state) is getValue(state); isConstant() is `constant` (true for
//   clocks and constants, which are evaluated with a null state); accept calls
//   no visitor operation; negate wraps the variable in a NotExpression.
// - setValue refuses a value outside [min, max] by answering false and leaving
//   the state as it was; it never throws for a value. Kinds that cannot be
//   assigned (location, constant, the plain Variable) raise Bug
//   "Variable::setValue() should never be called.".
// - addValue(state, delta) is setValue(state, getValue(state) + delta); a sum
//   outside the 32-bit range is refused like any value out of range.
// - A new variable has index 0 and an empty read set; the system registers it
//   with setIndex, which also puts the index into the read set.
// - Packed boolean arrays hold 32 elements per integer: element k is bit
//   k % 32 of the integer allocated when k % 32 was 0 (the system allocates).

#include <cstdint>
#include <ostream>
#include <string>

#include "runtime/Expression.h"

class Location;

class Variable : public TrivialExpression {
 public:
  // Position in the system's variable table (0 until registered).
  int index = 0;
  // The answer of isConstant().
  bool constant;
  // The value in the initial state.
  int32_t initialValue;
  // The declared range.
  int32_t min;
  int32_t max;
  // The name shown to users (an array element: the array's name and the
  // element's index in brackets).
  std::string name;

  // A variable of no particular kind: its value is initialValue, it cannot be
  // assigned, and it prints as unknown.
  Variable(int32_t initialValue, int32_t min, int32_t max, std::string name, bool constant = false);

  // Registers the variable at position `index` of the system's table: sets
  // the index and adds it to the variable's own read set.
  void setIndex(int index);

  int32_t getInitialValue() const { return initialValue; }

  virtual int32_t getValue(PublicState* state) const;
  // True when the value was stored; see the contracts above.
  virtual bool setValue(PublicState* state, int32_t value);
  bool addValue(PublicState* state, int32_t delta);
  virtual std::string getName() const { return name; }
  // The variable's line of the layout listing (no line end except for the
  // plain Variable).
  virtual std::ostream& print(std::ostream& out) const;

  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState* state) override { return getValue(state); }
  bool isConstant() const override { return constant; }

 protected:
  // The range test of the kinds that hold a plain integer.
  bool inRange(int64_t value) const { return min <= value && value <= max; }
};

// Prints the variable through print().
std::ostream& operator<<(std::ostream& out, const Variable& variable);

// An integer or boolean variable stored at `offset` of the state's integer
// vector. Prints "index:var:min:max:initial:offset:name".
class StateVariable : public Variable {
 public:
  int offset;

  StateVariable(int32_t initialValue, int32_t min, int32_t max, std::string name, int offset);

  int32_t getValue(PublicState* state) const override;
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// A meta variable stored at `offset` of the state's meta-variable vector.
// Prints "index:meta:min:max:initial:offset:name".
class MetaVariable : public Variable {
 public:
  int offset;

  MetaVariable(int32_t initialValue, int32_t min, int32_t max, std::string name, int offset);

  int32_t getValue(PublicState* state) const override;
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// One element of a packed boolean array in the state's integer vector: the
// `mask` bit of integer `word`. Range [0, 1]; any non-zero value sets the bit
// and setValue always succeeds. Prints "index:var:0:1:initial:word:name".
class StateBitVariable : public Variable {
 public:
  // The single bit (bit % 32).
  uint32_t mask;
  int word;

  // bit >= 0 is the element's number in its array; bitValue its initial value.
  StateBitVariable(std::string name, int bit, bool bitValue, int word);

  int32_t getValue(PublicState* state) const override;
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// One element of a packed boolean array in the state's meta-variable vector.
// Prints "index:meta:0:1:initial:word:name".
class MetaBitVariable : public Variable {
 public:
  uint32_t mask;
  int word;

  MetaBitVariable(std::string name, int bit, bool bitValue, int word);

  int32_t getValue(PublicState* state) const override;
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// Storage of a user function's parameter, local, temporary or result: one
// value kept in the object and shared by every state (evaluation runs on one
// thread). The state is not used and may be null. Starts at min.
// Prints "index:static:min:max:name".
class StaticVariable : public Variable {
 public:
  int32_t value;

  StaticVariable(int32_t min, int32_t max, std::string name);

  int32_t getValue(PublicState*) const override { return value; }
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// A clock. Its value is its zone index `clock`, not its reading: compiled
// expressions name clocks this way. Constant; range [0, 0x3fffffff].
// setValue(v) resets the clock to v; false, with nothing done, for v < 0 and
// for v above 0x3fffffff (no raw bound can hold it).
// Prints "index:clock:clock:name".
class ClockVariable : public Variable {
 public:
  int clock;

  ClockVariable(std::string name, int clock);

  int32_t getValue(PublicState*) const override { return clock; }
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// The predicate "process `process` is in `location`": 1 or 0. Cannot be
// assigned. The location's urgent and committed flags are given with it (the
// system passes the stored location's flags) for the layout listing:
// "index:location:urgent:name", "index:location:committed:name" or
// "index:location::name"; urgent wins when both are set.
class LocationVariable : public Variable {
 public:
  int process;
  const Location* location;
  bool urgent;
  bool committed;

  LocationVariable(std::string name, int process, const Location* location, bool urgent, bool committed);

  int32_t getValue(PublicState* state) const override;
  std::ostream& print(std::ostream& out) const override;
};

// An unnamed constant: its value is initialValue (= min = max). Cannot be
// assigned. Prints "index:const:value".
class ConstantVariable : public Variable {
 public:
  explicit ConstantVariable(int32_t value);

  std::ostream& print(std::ostream& out) const override;
};
