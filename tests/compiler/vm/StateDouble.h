#pragma once
// Test doubles for the byte-code machine's tests: a PublicState over plain
// arrays that records what the clock instructions ask of it, a variable table
// of every kind the code addresses, and helpers that emit an instruction list
// and read the code back as one.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/vm/Program.h"
#include "runtime/PublicState.h"
#include "runtime/Variable.h"

namespace vmtest {

// One instruction as the tests write it.
struct Instr {
  Opcode opcode;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;

  bool operator==(const Instr&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Instr& instr) {
  out << '{' << static_cast<int>(instr.opcode);
  const int32_t operands = Program::operandCount(instr.opcode);
  const int32_t words[3] = {instr.a, instr.b, instr.c};
  for (int32_t k = 0; k < operands; ++k) {
    out << ' ' << words[k];
  }
  return out << '}';
}

inline Instr doublePush(double value) {
  const DoubleWords words = splitDouble(value);
  return {OP_DOUBLE_PUSH, words.low, words.high};
}

// The span the helpers give instruction k of a list: distinct per
// instruction, so a failure's span names the instruction that failed.
inline ZYNT::SourceSpan spanOf(std::size_t k) {
  return ZYNT::SourceSpan(static_cast<int32_t>(100 + 10 * k), static_cast<int32_t>(105 + 10 * k));
}

// Emits the list with spanOf(k) for instruction k and answers the address of
// the first instruction.
inline int32_t emitAll(Program& program, const std::vector<Instr>& code) {
  const int32_t start = program.codeSize();
  for (std::size_t k = 0; k < code.size(); ++k) {
    program.emit(spanOf(k), code[k].opcode, code[k].a, code[k].b, code[k].c);
  }
  return start;
}

// The code from `from` on, decoded instruction by instruction.
inline std::vector<Instr> decode(const Program& program, int32_t from = 0) {
  std::vector<Instr> result;
  for (int32_t address = from; address < program.codeSize();) {
    Instr instr{program.opcodeAt(address)};
    const int32_t operands = Program::operandCount(instr.opcode);
    int32_t* words[3] = {&instr.a, &instr.b, &instr.c};
    for (int32_t k = 0; k < operands; ++k) {
      *words[k] = program.word(address + 1 + k);
    }
    result.push_back(instr);
    address += 1 + operands;
  }
  return result;
}

// A state of four integer slots, four meta slots and three clocks (0 the
// reference clock). satisfies answers `satisfiable` and records its calls;
// constrain must never be called by the byte code.
class StateDouble : public PublicState {
 public:
  struct Call {
    int i;
    int j;
    int32_t value;
    bool operator==(const Call&) const = default;
  };

  std::vector<int32_t> variables{1, 9, 3, 8, 0};
  std::vector<int32_t> metas{0, 0, 0, 0};
  std::vector<double> clocks{0.0, 1.5, 2.5};
  std::vector<const Location*> locations{nullptr};
  bool satisfiable = true;
  std::vector<Call> satisfiesCalls;
  std::vector<Call> copyCalls;
  std::vector<Call> resetCalls;
  int constrainCalls = 0;

  int32_t* getVariables() override { return variables.data(); }
  const int32_t* getVariables() const override { return variables.data(); }
  int32_t* getMetaVariables() override { return metas.data(); }
  bool constrain(const dbm::Constraint*, uint32_t) override {
    ++constrainCalls;
    return true;
  }
  bool satisfies(int i, int j, dbm::RawBound bound) override {
    satisfiesCalls.push_back({i, j, bound});
    return satisfiable;
  }
  void resetClock(int i, int32_t value) override {
    resetCalls.push_back({i, 0, value});
    clocks.at(i) = value;
  }
  void copyClock(int i, int j) override {
    copyCalls.push_back({i, j, 0});
    clocks.at(i) = clocks.at(j);
  }
  const Location* getLocation(int process) const override { return locations.at(process); }
  System* getSystem() const override { return nullptr; }
  void setClockValue(int i, double value) override { clocks.at(i) = value; }
  void getClockValue(int i, double& value) const override { value = clocks.at(i); }
};

// Indices of the variable table that makeVariables builds.
enum VariableIndex : int32_t {
  CONSTANT_42 = 0,  // a constant holding 42
  A0 = 1,           // a[0..3]: state slots 0..3, range [0, 10]
  A1 = 2,
  A2 = 3,
  A3 = 4,
  B = 5,             // state slot 4, range [0, 5]
  CLOCK_X = 6,       // clock 1
  CLOCK_Y = 7,       // clock 2
  META = 8,          // meta slot 0, range [0, 100]
  STATIC_S = 9,      // static cell, range [0, 100]
  STATIC_T = 10,     // static cell, range [0, 100]
  IN_LOCATION = 11,  // process 0 is in the (null) location
  VARIABLE_COUNT = 12,
};

inline Program::VariableTable makeVariables() {
  Program::VariableTable table;
  table.emplace_back(new ConstantVariable(42));
  for (int k = 0; k < 4; ++k) {
    table.emplace_back(new StateVariable(0, 0, 10, "a[" + std::to_string(k) + "]", k));
  }
  table.emplace_back(new StateVariable(0, 0, 5, "b", 4));
  table.emplace_back(new ClockVariable("x", 1));
  table.emplace_back(new ClockVariable("y", 2));
  table.emplace_back(new MetaVariable(0, 0, 100, "m", 0));
  table.emplace_back(new StaticVariable(0, 100, "s"));
  table.emplace_back(new StaticVariable(0, 100, "t"));
  table.emplace_back(new LocationVariable("P.l", 0, nullptr, false, false));
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k]->setIndex(static_cast<int>(k));
  }
  return table;
}

}  // namespace vmtest
