#pragma once

// A model built through the model API, and a small prefix-notation reader
// that turns "(< x 5)" into expression nodes over the model's symbols, so
// that typing cases read as tables. Every node gets its own span, so a
// diagnostic can be traced back to the text of the node it blames.

#include "zynt/checker/TypeChecker.h"
#include "zynt/model/Declarations.h"
#include "zynt/model/Expression.h"
#include "zynt/model/System.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZYNT::test {

class CheckerFixture : public ::testing::Test {
 protected:
  CheckerFixture();

  // ---- Types.
  static type_t basic(NodeKind kind) { return type_t::makeBasic(kind); }
  static type_t range(int32_t lower, int32_t upper, NodeKind base = TYPE_INT);
  static type_t constant(const type_t& t) { return type_t::withQualifier(t, CONSTANT_VALUE); }
  static type_t prefixed(const type_t& t, NodeKind prefix) { return type_t::withQualifier(t, prefix); }
  static type_t reference(const type_t& t) { return type_t::withQualifier(t, TYPE_REF); }
  // An array of n elements indexed 0..n-1.
  static type_t arrayOf(const type_t& element, int32_t n);
  static type_t arrayOver(const type_t& element, const type_t& size) { return type_t::makeArrayType(element, size); }

  // ---- Declarations in the global scope (or a given frame).
  SymbolRef declare(const std::string& name, const type_t& type, const expression_t& init = expression_t());
  SymbolRef declareIn(FrameRef frame, const std::string& name, const type_t& type);
  SymbolRef lookup(const std::string& name) const;

  // ---- Expressions, from prefix notation: atoms are integers, reals
  // (with a dot), true, false, deadlock and names of symbols; a list is
  // (operator operand...), see CheckerFixture.cpp for the operators.
  expression_t parse(const std::string& text);
  // The frame in which names are looked up (the global frame by default).
  FrameRef scope;

  // A function of the global scope with an empty body whose frame holds
  // the parameters; its locals are declared with declareLocal.
  FunctionRecord& defineFunction(const std::string& name, const type_t& returnType,
                                 const std::vector<std::pair<std::string, type_t>>& parameters);
  VariableRecord& declareLocal(FunctionRecord& function, const std::string& name, const type_t& type,
                               const expression_t& init = expression_t());
  // A timed-automaton template whose parameters are declared in a new frame.
  TemplateRecord& defineTemplate(const std::string& name,
                                 const std::vector<std::pair<std::string, type_t>>& parameters);

  // ---- Checking.
  // Walks the whole model with the checker.
  void check() { system.walk(checker()); }
  TypeChecker& checker();
  // A fresh checker (after declarations that change what is computable).
  void resetChecker() { current.reset(); }

  // Diagnostics as "key @ text of the blamed node" ("@ -" without span).
  std::vector<std::string> errors() const;
  std::vector<std::string> warnings() const;
  std::string blamed(int32_t start) const;
  // Errors as "key @ start position" (for diagnostics on type nodes).
  std::vector<std::string> errorPositions() const;

  // The kind of the type attached to e, "untyped" when there is none.
  static std::string typeName(const expression_t& e);

  TimedAutomataSystem system;

 private:
  expression_t parseAt(const std::vector<std::string>& tokens, size_t& at);
  expression_t node(NodeKind kind, const std::vector<expression_t>& operands, const type_t& type = type_t());
  SourceSpan freshSpan();

  std::unique_ptr<TypeChecker> current;
  std::map<int32_t, expression_t> nodesBySpan;
  int32_t nextSpan = 100;
};

}  // namespace ZYNT::test
