#pragma once
// ProgramExpression: a runtime expression whose value is computed by running
// byte code, from an entry address of a Program up to its halt. Made by
// Program::makeExpression, which answers the two commonest shapes without any
// code: "push k; halt" with the one shared Constant for k (kept in a
// process-wide cache that lives until the process ends), and "lid i; halt"
// with variable i of the program's variable table itself.
//
// The expression is clock-free (a TrivialExpression): its read and write sets
// are those the compiler computed for the code. Visitors see nothing of it.
// It keeps a count on its program.
//
// Memory: a model has a guard and an update expression per unrolled edge, so
// the expressions come from slots of one size carved from large blocks (no
// per-object heap header or size rounding); a released slot is reused by the
// next expression. The blocks stay with the process. Expressions are made
// and released by the thread that compiles or drops a model, never while
// searches run, so the slots are handed out without locking; evaluating
// runs the program on the calling thread's stack, so any number of threads
// evaluate one expression at once. Sanitizer
// builds take every expression from the heap, so that a use after release
// is reported.

#include <cstddef>
#include <cstdint>
#include <set>

#include "base/Object.h"
#include "compiler/vm/Program.h"
#include "runtime/Expression.h"

class ProgramExpression : public TrivialExpression {
 public:
  // The code of `program` from `entry` on; `reads` and `writes` are copied
  // (a copy of an IndexSet shares its array).
  ProgramExpression(ObjectRef<Program> program, int32_t entry, const IndexSet& reads, const IndexSet& writes);

  const ObjectRef<Program>& getProgram() const { return program; }
  int32_t getEntry() const { return entry; }

  // A slot of the expression size (the heap for any other size); bad_alloc
  // when no block can be had.
  static void* operator new(std::size_t size);
  static void operator delete(void* slot, std::size_t size) noexcept;

  // Visits nothing: the code is opaque to visitors.
  void accept(ExpressionVisitor&) const override {}
  // Runs the code on `state` (null: no state, see Program::execute) and
  // answers the value it left, or 0 when it left none (a double-valued
  // expression, whose value is then in state->realResult). Failures of the
  // code reach the caller as CannotEvaluateExpression; the expression stays
  // usable.
  int32_t evaluate(PublicState* state) override;

 private:
  ObjectRef<Program> program;
  int32_t entry;
};
