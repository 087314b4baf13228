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
// - evaluate(state) is getValue(state); isConstant() answers the
//   constructor's `constant` (true for clocks and constants, which are
//   evaluated with a null state); accept calls no visitor operation; negate
//   wraps the variable in a NotExpression.
// - setValue refuses a value outside [min, max] by answering false and leaving
//   the state as it was; it never throws for a value. Kinds that cannot be
//   assigned (location, constant, the plain Variable) raise Bug
//   "Variable::setValue() should never be called.".
// - addValue(state, delta) is setValue(state, getValue(state) + delta); a sum
//   outside the 32-bit range is refused like any value out of range.
// - A new variable has index 0 and an empty read set; the system registers it
//   with setIndex, which makes the read set {index}. The index is kept only
//   there.
// - Packed boolean arrays hold 32 elements per integer: element k is bit
//   k % 32 of the integer allocated when k % 32 was 0 (the system allocates).
//
// Memory: a large model has a million variables, so a variable holds only
// what differs between variables of its kind. Its name is one character
// array; its index is the one member of its read set, which fits in the
// set's own word, and the write set is empty. The system carves its
// variables and their names from large blocks (VariableArena below) instead
// of one heap call each; a variable made with `new` or on the stack keeps
// its own copy of the name.

#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/Expression.h"

class Location;

class Variable : public TrivialExpression {
  // First, so that the integers after it, and those of the derived kinds,
  // fill the object without padding. NUL-terminated; owned by the variable
  // unless carved (then it lies in the variable's arena block); the empty
  // name is a shared literal.
  const char* name_;

 public:
  // The value in the initial state.
  int32_t initialValue;
  // The declared range.
  int32_t min;
  int32_t max;

  // A variable of no particular kind: its value is initialValue, it cannot be
  // assigned, and it prints as unknown.
  Variable(int32_t initialValue, int32_t min, int32_t max, std::string_view name, bool constant = false);
  ~Variable() override;
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

  // The name shown to users (an array element: the array's name and the
  // element's index in brackets); empty for constants.
  std::string_view name() const noexcept { return name_; }

  // Registers the variable at position `index` of the system's table: its
  // read set becomes {index}.
  void setIndex(int index);
  // Position in the system's variable table (0 until registered): the one
  // member of the read set.
  int index() const noexcept { return reads.empty() ? 0 : *reads.begin(); }

  int32_t getInitialValue() const { return initialValue; }

  virtual int32_t getValue(PublicState* state) const;
  // True when the value was stored; see the contracts above.
  virtual bool setValue(PublicState* state, int32_t value);
  bool addValue(PublicState* state, int32_t delta);
  std::string getName() const { return name_; }
  // The variable's line of the layout listing (no line end except for the
  // plain Variable).
  virtual std::ostream& print(std::ostream& out) const;

  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState* state) override { return getValue(state); }
  bool isConstant() const override { return (ownFlags & CONSTANT) != 0; }
  // Destroys the variable and frees its memory: its own, or its share of the
  // arena block it was carved from.
  void destroy() override;

 protected:
  // The range test of the kinds that hold a plain integer.
  bool inRange(int64_t value) const { return min <= value && value <= max; }

 private:
  friend class VariableArena;

  // Replaces the (empty) name by an owned copy of `name`.
  void adoptName(std::string_view name);

  // The flags, in Expression::ownFlags: the answer of isConstant(), and
  // whether a VariableArena made the variable (destroy() then hands the
  // memory back to the block).
  static constexpr uint8_t CONSTANT = 1;
  static constexpr uint8_t CARVED = 2;
  bool carved() const noexcept { return (ownFlags & CARVED) != 0; }
};

// Prints the variable through print().
std::ostream& operator<<(std::ostream& out, const Variable& variable);

// An integer or boolean variable stored at `offset` of the state's integer
// vector. Prints "index:var:min:max:initial:offset:name".
class StateVariable : public Variable {
 public:
  int offset;

  StateVariable(int32_t initialValue, int32_t min, int32_t max, std::string_view name, int offset);

  int32_t getValue(PublicState* state) const override;
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// A meta variable stored at `offset` of the state's meta-variable vector.
// Prints "index:meta:min:max:initial:offset:name".
class MetaVariable : public Variable {
 public:
  int offset;

  MetaVariable(int32_t initialValue, int32_t min, int32_t max, std::string_view name, int offset);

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
  StateBitVariable(std::string_view name, int bit, bool bitValue, int word);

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

  MetaBitVariable(std::string_view name, int bit, bool bitValue, int word);

  int32_t getValue(PublicState* state) const override;
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;
};

// Storage of a user function's parameter, local, temporary or result: one
// value shared by every state, but not by threads. Concurrent searches run
// the same functions at once, so every thread keeps its own value of every
// static variable: the variable holds a slot number (unique among the
// static variables alive), and each thread an array of values by slot,
// grown on first write and freed when the thread ends. The state is not
// used and may be null. Starts at min on the thread that makes it; another
// thread reads 0 until it writes (compiled code writes parameters, locals
// and results before it reads them).
// Prints "index:static:min:max:name".
class StaticVariable : public Variable {
 public:
  StaticVariable(int32_t min, int32_t max, std::string_view name);
  ~StaticVariable() override;

  int32_t getValue(PublicState*) const override;
  bool setValue(PublicState* state, int32_t value) override;
  std::ostream& print(std::ostream& out) const override;

 private:
  uint32_t slot_;
};

// A clock. Its value is its zone index `clock`, not its reading: compiled
// expressions name clocks this way. Constant; range [0, 0x3fffffff].
// setValue(v) resets the clock to v; false, with nothing done, for v < 0 and
// for v above 0x3fffffff (no raw bound can hold it).
// Prints "index:clock:clock:name".
class ClockVariable : public Variable {
 public:
  int clock;

  ClockVariable(std::string_view name, int clock);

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

  LocationVariable(std::string_view name, int process, const Location* location, bool urgent, bool committed);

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

// The kinds a large model has a million of stay within one cache line.
static_assert(sizeof(StateVariable) <= 56 && sizeof(StaticVariable) <= 56 && sizeof(ConstantVariable) <= 56);

// Carves variables of the system's table, and their names, from blocks of
// BLOCK_BYTES: objects from the front of a block, names from its back. A
// block counts the live objects in it plus one while the arena carves from
// it, and is freed when the count drops to 0, so a carved variable may
// outlive the arena and its system like any counted object. Memory of a
// destroyed variable is not reused before its whole block is freed (the
// system drops few variables).
class VariableArena {
 public:
  static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 16;
  // Every object starts at a multiple of this.
  static constexpr std::size_t OBJECT_ALIGNMENT = alignof(void*);

  VariableArena() noexcept = default;
  // Gives up the block being carved; its variables keep it alive.
  ~VariableArena();
  VariableArena(const VariableArena&) = delete;
  VariableArena& operator=(const VariableArena&) = delete;

  // A new T built from `args` (whose name argument the caller leaves empty)
  // named `name`, with count 0. A variable too large for a block is made with
  // `new` instead and owns its name.
  template <class T, class... Args>
  T* make(std::string_view name, Args&&... args) {
    static_assert(alignof(T) <= OBJECT_ALIGNMENT);
    const char* carvedName = nullptr;
    void* memory = carve(sizeof(T), name, carvedName);
    if (memory == nullptr) {
      T* object = new T(std::forward<Args>(args)...);
      try {
        object->adoptName(name);
      } catch (...) {
        delete object;
        throw;
      }
      return object;
    }
    T* object = new (memory) T(std::forward<Args>(args)...);
    object->name_ = carvedName;
    object->ownFlags |= Variable::CARVED;
    return object;
  }

 private:
  friend class Variable;
  struct Block;

  // Room for an object of `bytes` (aligned for any variable) and a copy of
  // `name` in the current block or a new one, counted in the block; null
  // when they do not fit in an empty block. `carvedName` receives the copy.
  void* carve(std::size_t bytes, std::string_view name, const char*& carvedName);
  // Removes one count from the block of a carved variable.
  static void releaseBlockOf(const void* object) noexcept;

  Block* current_ = nullptr;
};
