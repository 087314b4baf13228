#pragma once
// A model compiled from its text syntax the way the driver will compile an
// upload, for the tests and benchmarks of the exploration stages: read and
// type-checked with the real reader and checker, compiled, the processes
// set up. The process-wide channel table is cleared before the model is
// read and again when the fixture dies, so each model numbers its channels
// from 1.
//
// Lookups by name (processes, locations, edges, variables) fail loudly with
// std::invalid_argument, so a misspelt name in a test is not a silent null.

#include <memory>
#include <string>
#include <vector>

#include "base/Object.h"
#include "compiler/Compiler.h"
#include "runtime/Edge.h"
#include "runtime/Expression.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "zynt/model/System.h"

namespace modeltest {

struct CompileOptions {
  // Register the "#depth" counter before the set-up (as the driver does for
  // depth-bounded searches).
  bool depthVariable = false;
  // Register the "#dist" meta variable (the closest-to-target order).
  bool distVariable = false;
};

/** A model document in the upload format (XML), as opposed to the text syntax. */
struct XmlDocument {
  std::string text;
};

class CompiledModel {
 public:
  /**
   * Reads, checks and compiles `text` (the current syntax). A model the
   * reader or checker refuses raises std::runtime_error listing its errors;
   * a CompileError passes through.
   */
  explicit CompiledModel(const std::string& text, CompileOptions options = {});
  /**
   * The same for a model document in the upload format (current syntax):
   * std::runtime_error listing the errors when the reader or the checker
   * refuses it.
   */
  explicit CompiledModel(const XmlDocument& document, CompileOptions options = {});
  ~CompiledModel();
  CompiledModel(const CompiledModel&) = delete;
  CompiledModel& operator=(const CompiledModel&) = delete;

  System& system() const { return *system_; }
  ObjectRef<System> systemRef() const { return system_; }
  Compiler& compiler() const { return *compiler_; }
  ZYNT::TimedAutomataSystem& model() const { return *model_; }

  /**
   * A state formula over the model's global names, processes and locations
   * ("P.A && x > 3"), compiled as a query formula: clock constraints become
   * zone constraints. std::runtime_error when the text does not type-check.
   */
  ExpressionRef formula(const std::string& text) const;
  /**
   * The same read as the formula of a query, where `deadlock` is a word,
   * compiled with the given expression (counted) for it, as the driver
   * compiles its queries.
   */
  ExpressionRef formula(const std::string& text, const ExpressionRef& deadlock) const;

  /** A fresh initial state from the system's pool (the caller gives it back). */
  SymbolicState* initialState() const { return system_->initialState(); }

  Process& process(const std::string& name) const;
  Location& location(const std::string& process, const std::string& name) const;
  /**
   * The edge of `process` from `source` to `target`; with several such
   * edges, the `nth` of them in the process's edge order.
   */
  Edge* edge(const std::string& process, const std::string& source, const std::string& target, int nth = 0) const;
  Variable& variable(const std::string& name) const;

  /** The integer value of a state variable in the state. */
  int32_t value(SymbolicState& state, const std::string& name) const;
  /** The location names of the processes in the state, "P.A Q.B". */
  std::string locations(const SymbolicState& state) const;

 private:
  std::unique_ptr<ZYNT::TimedAutomataSystem> model_;
  ObjectRef<Compiler> compiler_;
  ObjectRef<System> system_;

  // Compiles the model read into model_ and sets the processes up.
  void compile(CompileOptions options);
};

}  // namespace modeltest
