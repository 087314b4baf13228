// Compile-time evaluation: code is emitted, run once with no state and rolled
// back, so that it leaves neither code, nor a change of the optimiser window,
// nor variables behind. Also the default initial values of declarations.

#include <vector>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/RuntimeErrors.h"

using ZYNT::expression_t;
using ZYNT::SourceSpan;
using ZYNT::type_t;

// Computes expressions during compilation by emitting them behind a mark in the program, executing
// from that mark and reading the result off the stack. When emitting or running fails,
// runAtCompileTime removes the code and the new variables itself; after success that is left to
// its callers, so that evaluateInitialiser can keep variables an address points into.
// evaluateRange applies this to both bounds of a type, and defaultInitialiser uses the bounds to
// choose a value, recursing through records and arrays.
template <class Emit>
int32_t Compiler::runAtCompileTime(int32_t mark, std::size_t variables, Emit emit) {
  try {
    emit();
    return program_->execute(nullptr, mark);
  } catch (...) {
    program_->rollback(mark);
    system_->truncateVariables(variables);
    // Rethrowing after the clean-up lets a single handler cover all exceptions:
    // CannotEvaluateExpression becomes a CompileError at the same position, and any other
    // exception leaves unchanged.
    try {
      throw;
    } catch (const CannotEvaluateExpression& failure) {
      throw CompileError(failure.what(), failure.position());
    }
  }
}

int32_t Compiler::evaluateConstant(const expression_t& expression) {
  if (expression.isNull()) {
    throw Bug("Compiler::evaluateConstant() without an expression");
  }
  // Both marks have to be taken before anything is emitted, because emitting the expression can
  // itself register variables.
  const int32_t mark = program_->save();
  const std::size_t variables = system_->variables().size();
  const int32_t top = runAtCompileTime(mark, variables, [&] {
    emitValue(expression);
    program_->emit(expression.sourceSpan(), OP_HALT);
  });
  program_->rollback(mark);
  // Result storage and temporaries of calls in the expression.
  system_->truncateVariables(variables);
  // The word is read after the rollback, so rollback() must leave the stack contents alone.
  return program_->stackWord(top);
}

bool Compiler::evaluateInitialiser(const expression_t& expression, std::vector<int32_t>& values, bool reference) {
  const int32_t mark = program_->save();
  const std::size_t variables = system_->variables().size();
  Symbol* designated = nullptr;
  const int32_t top = runAtCompileTime(mark, variables, [&] {
    designated = emitExpression(expression);
    // An lvalue is emitted as an address. Unless the caller wants that address, LOADN fetches the
    // designated->size words stored there.
    if (designated != nullptr && !reference) {
      program_->emit(expression.sourceSpan(), OP_LOADN, designated->size);
    }
    program_->emit(expression.sourceSpan(), OP_HALT);
  });
  program_->rollback(mark);
  // Words 1 to top are appended in stack order, so top == 3 adds three values. Earlier contents of
  // values stay in front.
  for (int32_t i = 1; i <= top; ++i) {
    values.push_back(program_->stackWord(i));
  }
  // True tells the caller that an address was stored and that the variables registered here still
  // exist.
  if (reference && designated != nullptr) {
    // The address may lie in storage the code registered (a call's result).
    return true;
  }
  system_->truncateVariables(variables);
  return false;
}

bool Compiler::evaluateRange(const type_t& type, int32_t& lower, int32_t& upper) {
  const auto bounds = type.bounds();
  // The outputs keep their old contents in this case, so a caller has to test the result before
  // using them.
  if (bounds.first.isNull() || bounds.second.isNull()) {
    return false;
  }
  lower = evaluateConstant(bounds.first);
  upper = evaluateConstant(bounds.second);
  return true;
}

expression_t Compiler::defaultInitialiser(Symbol* symbol) {
  const type_t& type = symbol->type;
  if (type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_SCALAR)) {
    int32_t lower = 0;
    int32_t upper = 0;
    int32_t value = 0;
    // Zero is preferred when the range contains it: [-1, 4] gives 0, while [3, 7] gives 3 and [-5,
    // -2] gives -5.
    if (evaluateRange(type, lower, upper) && (lower > 0 || upper < 0)) {
      value = lower;
    }
    return expression_t::makeInteger(value, SourceSpan());
  }
  if (type.hasKind(ZYNT::TYPE_STRUCT)) {
    std::vector<expression_t> fields;
    for (Symbol* field = symbol->firstChild(); field != nullptr; field = field->nextSibling()) {
      fields.push_back(defaultInitialiser(field));
    }
    return expression_t::makeVariadic(ZYNT::EXPRESSION_LIST, fields, SourceSpan(), type_t());
  }
  if (type.hasKind(ZYNT::ARRAY_INDEXING)) {
    std::vector<expression_t> elements;
    // Bounds 0 to 2 give three elements. An array with upper < lower gets an empty list, and its
    // element symbol is not visited.
    if (symbol->upper >= symbol->lower) {
      // One default serves every element: lists are never changed.
      elements.assign(static_cast<std::size_t>(int64_t(symbol->upper) - symbol->lower + 1),
                      defaultInitialiser(symbol->firstChild()));
    }
    return expression_t::makeVariadic(ZYNT::EXPRESSION_LIST, elements, SourceSpan(), type_t());
  }
  return expression_t::makeInteger(0, SourceSpan());
}
