#pragma once
// The errors of the runtime model: a limit of the compiled system exceeded, an
// empty initial state, an expression that failed at run time and a construct
// the compiler cannot translate. Internal errors use `Bug` (base/Exceptions.h),
// the one class for them in the whole program.
//
// Every class stores its message unchanged and returns it from what(); none
// adds a prefix, a newline or a code. The two classes that carry a span keep
// the parsed model's span as they were given it (never checked, never
// narrowed) and hold no pointer into the model, so they stay valid after the
// model that raised them is gone. Thrown by value, caught by reference.
//
// Who catches what: the verification driver turns CompileError and
// CannotEvaluateExpression into ordinary model errors at their span; the
// upload turns InitialStateUndefinedException into a message key; RuntimeError
// (like Bug) is caught by type nowhere and ends the process through the
// command loop.

#include <stdexcept>
#include <string>

#include "zynt/model/SourceSpan.h"

// A limit of the runtime model was exceeded (for example the number of
// locations the location store can hold).
class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(const std::string& message) : std::runtime_error(message) {}
};

// The initial state of the model is empty: the invariants of the initial
// locations do not hold for the initial valuation.
class InitialStateUndefinedException : public std::runtime_error {
 public:
  // The message is "The initial state is undefined".
  InitialStateUndefinedException();
};

// Evaluating an expression failed at run time (division by zero, an index out
// of range, ...). `position()` is the span of the expression in the model text.
// The only failure the operations that evaluate runtime expressions report.
class CannotEvaluateExpression : public std::runtime_error {
 public:
  CannotEvaluateExpression(const std::string& message, ZYNT::SourceSpan span)
      : std::runtime_error(message), span(span) {}

  // The span given to the constructor, as it was given.
  ZYNT::SourceSpan position() const noexcept { return span; }

 private:
  ZYNT::SourceSpan span;
};

// The compiler cannot translate a construct of a checked model.
// `position()` is the span of the construct in the model text.
class CompileError : public std::runtime_error {
 public:
  CompileError(const std::string& message, ZYNT::SourceSpan span) : std::runtime_error(message), span(span) {}

  // The span given to the constructor, as it was given.
  ZYNT::SourceSpan position() const noexcept { return span; }

 private:
  ZYNT::SourceSpan span;
};
