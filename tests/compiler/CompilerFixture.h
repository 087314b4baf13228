#pragma once
// Models compiled from text for the compiler's tests: the model is read and
// checked with the real reader and type checker, its global declarations are
// laid out through the compiler's phases (declare, size, initial values,
// allocate), and expressions over the globals are compiled and run on a
// state built from the compiled system's initial values.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "compiler/vm/Program.h"
#include "runtime/ChannelTable.h"
#include "runtime/PublicState.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/System.h"
#include "runtime/Variable.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/Statement.h"
#include "zynt/model/System.h"

namespace compilertest {

// A state over a compiled system: its integer and meta vectors start from the
// initial values, clocks read as given; clock tests answer `satisfiable` and
// are recorded as (i, j, raw bound).
class TestState : public PublicState {
 public:
  struct Test {
    int i;
    int j;
    int32_t bound;
    bool operator==(const Test&) const = default;
  };

  explicit TestState(const System& system)
      : variables(static_cast<std::size_t>(system.stateSlots()) + 1),
        metas(static_cast<std::size_t>(system.metaSlots()) + 1),
        clocks(system.clockCount()) {
    for (int index : system.initialisedVariables()) {
      Variable* v = system.variables()[static_cast<std::size_t>(index)].get();
      v->setValue(this, v->getInitialValue());
    }
  }

  std::vector<int32_t> variables;
  std::vector<int32_t> metas;
  std::vector<double> clocks;
  bool satisfiable = true;
  std::vector<Test> tests;
  std::vector<std::pair<int, int>> copies;
  std::vector<std::pair<int, int32_t>> resets;

  int32_t* getVariables() override { return variables.data(); }
  const int32_t* getVariables() const override { return variables.data(); }
  int32_t* getMetaVariables() override { return metas.data(); }
  bool constrain(const dbm::Constraint*, uint32_t) override { return satisfiable; }
  bool satisfies(int i, int j, dbm::RawBound bound) override {
    tests.push_back({i, j, bound});
    return satisfiable;
  }
  void resetClock(int i, int32_t value) override {
    resets.emplace_back(i, value);
    clocks.at(static_cast<std::size_t>(i)) = value;
  }
  void copyClock(int i, int j) override {
    copies.emplace_back(i, j);
    clocks.at(static_cast<std::size_t>(i)) = clocks.at(static_cast<std::size_t>(j));
  }
  const Location* getLocation(int) const override { return nullptr; }
  System* getSystem() const override { return nullptr; }
  void setClockValue(int i, double value) override { clocks.at(static_cast<std::size_t>(i)) = value; }
  void getClockValue(int i, double& value) const override { value = clocks.at(static_cast<std::size_t>(i)); }
};

// One instruction of a listing: opcode and operand words.
struct Instr {
  Opcode opcode;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  bool operator==(const Instr&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Instr& instr) {
  out << '{' << static_cast<int>(instr.opcode);
  const int32_t words[3] = {instr.a, instr.b, instr.c};
  for (int32_t k = 0; k < Program::operandCount(instr.opcode); ++k) {
    out << ' ' << words[k];
  }
  return out << '}';
}

// The code from `from` up to `to` (the end when negative), instruction by
// instruction.
inline std::vector<Instr> decode(const Program& program, int32_t from, int32_t to = -1) {
  std::vector<Instr> result;
  const int32_t end = to < 0 ? program.codeSize() : to;
  for (int32_t address = from; address < end;) {
    Instr instr{program.opcodeAt(address)};
    int32_t* words[3] = {&instr.a, &instr.b, &instr.c};
    const int32_t operands = Program::operandCount(instr.opcode);
    for (int32_t k = 0; k < operands; ++k) {
      *words[k] = program.word(address + 1 + k);
    }
    result.push_back(instr);
    address += 1 + operands;
  }
  return result;
}

class CompilerFixture : public ::testing::Test {
 protected:
  static constexpr const char* TRIVIAL_PROCESS = "process P() { state A; init A; } system P;";

  CompilerFixture() { ChannelTable::global().clear(); }
  ~CompilerFixture() override { ChannelTable::global().clear(); }

  // Reads and checks the model (the declarations followed by `processes`);
  // fails the test when the model has errors.
  void load(const std::string& declarations, const std::string& processes = TRIVIAL_PROCESS) {
    text = declarations + "\n" + processes;
    const bool accepted = ZYNT::loadTextModelBuffer(text.c_str(), model, true);
    std::string errors;
    for (const ZYNT::ErrorRecord& error : model.errorList()) {
      errors += "  " + error.text() + "\n";
    }
    ASSERT_TRUE(accepted) << text << "\n" << errors;
  }

  // Starts a compilation and declares the global frame under the root.
  void declareGlobals() {
    compiler->beginCompilation();
    compiler->getRoot()->declareFrame(model.globals().frame);
  }

  // Sizes, prepares and allocates one symbol under `process` with `prefix`.
  bool layOut(Symbol* symbol, Process* process = nullptr, const std::string& prefix = "") {
    compiler->computeSymbolSize(symbol);
    compiler->prepareInitialValues(symbol);
    return compiler->allocateVariable(process, prefix, symbol);
  }

  // Declares and lays out every global; answers the global-state flag.
  bool layOutGlobals() {
    declareGlobals();
    bool globalState = false;
    for (Symbol* s = compiler->getRoot()->firstChild(); s != nullptr; s = s->nextSibling()) {
      globalState |= layOut(s);
    }
    return globalState;
  }

  // load + layOutGlobals.
  void compileGlobals(const std::string& declarations, const std::string& processes = TRIVIAL_PROCESS) {
    load(declarations, processes);
    if (!HasFatalFailure()) {
      layOutGlobals();
    }
  }

  // The declarations (locations excepted) of the process `name`, which has
  // no unbound parameters, laid out under its symbol as the process's own.
  void layOutProcess(const std::string& name) {
    Symbol* symbol = symbolNamed(compiler->getRoot(), name);
    ASSERT_NE(symbol, nullptr) << name;
    symbol->setOffset(static_cast<int32_t>(system().variables().size()));
    process = new Process(1, name);
    system().addProcess(process);
    compiler->setScope(symbol);
    for (Symbol* s = symbol->firstChild(); s != nullptr; s = s->nextSibling()) {
      if (!s->type.hasKind(ZYNT::TYPE_LOCATION)) {
        layOut(s, process, name + ".");
      }
    }
    compiler->setScope(compiler->getRoot());
  }

  static Symbol* symbolNamed(Symbol* scope, const std::string& name) {
    for (Symbol* s = scope->firstChild(); s != nullptr; s = s->nextSibling()) {
      if (s->name() == name) {
        return s;
      }
    }
    return nullptr;
  }
  Symbol* global(const std::string& name) const { return symbolNamed(compiler->getRoot(), name); }

  System& system() const { return *compiler->getSystem(); }
  Program& program() const { return *compiler->getProgram(); }

  // The variable print lines, one per entry.
  std::vector<std::string> variableLines() const {
    std::ostringstream out;
    system().printVariables(out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // The first variable with that name, or null.
  Variable* variable(const std::string& name) const { return system().findVariable(name); }

  // An expression over the global names, read and typed.
  ZYNT::expression_t expression(const std::string& source) {
    ZYNT::expression_t e = ZYNT::checkExpressionText(source.c_str(), model, true);
    std::string errors;
    for (const ZYNT::ErrorRecord& error : model.errorList()) {
      errors += "  " + error.text() + "\n";
    }
    EXPECT_FALSE(e.isNull() || model.anyErrors()) << source << "\n" << errors;
    return e;
  }

  // Compiles the expression's value at a new label, with a halt: answers
  // the entry address.
  int32_t emitEntry(const ZYNT::expression_t& e) {
    const int32_t entry = program().label();
    compiler->emitValue(e);
    program().emit(e.sourceSpan(), OP_HALT);
    return entry;
  }

  // A state of the compiled system (made on first use).
  TestState& state() {
    if (state_ == nullptr) {
      state_ = std::make_unique<TestState>(system());
    }
    return *state_;
  }

  // The value of the expression's code, run on state().
  int32_t run(const std::string& source) {
    const int32_t entry = emitEntry(expression(source));
    const int32_t top = program().execute(&state(), entry);
    return program().stackWord(top);
  }

  // The value of the variable in state() (or with no state for constants
  // and statics).
  int32_t valueOf(const std::string& name) {
    Variable* v = variable(name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? 0 : v->getValue(&state());
  }

  // The failure of running the expression (text and span), or "" when it
  // runs.
  std::string failureOf(const std::function<void()>& work, ZYNT::SourceSpan* span = nullptr) {
    try {
      work();
    } catch (const CannotEvaluateExpression& e) {
      if (span != nullptr) {
        *span = e.position();
      }
      return e.what();
    } catch (const CompileError& e) {
      if (span != nullptr) {
        *span = e.position();
      }
      return e.what();
    }
    return "";
  }

  std::string text;
  ZYNT::TimedAutomataSystem model;
  ObjectRef<Compiler> compiler = new Compiler(model);
  ObjectRef<Process> process;

 private:
  std::unique_ptr<TestState> state_;
};

}  // namespace compilertest
