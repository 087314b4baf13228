// Expression code: one parsed expression tree becomes instructions appended to
// the Program, node by node. A node leaves either its value on the stack (one
// word; two for a real; all cells for an initialiser list) or, when it
// designates storage (identifiers, elements, fields, assignments, calls of
// functions with a result), the index of the object's first cell together
// with the object's Symbol.
//
// Operands are compiled left to right. Jumps are taken with Program::label,
// so the peephole optimiser never merges code across a jump target; forward
// jumps are emitted with operand 0 and patched once the target is known.

#include <boost/format.hpp>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "compiler/vm/detail/arithmetic.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/Variable.h"

using ZYNT::expression_t;
using ZYNT::NodeKind;
using ZYNT::SourceSpan;
using ZYNT::SymbolRef;
using ZYNT::type_t;

namespace {

// The span of instructions that belong to no model text.
constexpr SourceSpan NO_SPAN;

// False for a clock or a real, which is what sends emitArithmetic and the NEGATE case down the
// double path.
bool isIntegral(const type_t& type) { return type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_BOOL); }

bool isComparison(NodeKind kind) {
  return kind == ZYNT::LESS || kind == ZYNT::LESS_EQUAL || kind == ZYNT::EQUAL || kind == ZYNT::NOT_EQUAL ||
         kind == ZYNT::GREATER_EQUAL || kind == ZYNT::GREATER;
}

// A comparison over clocks, to be compiled as difference constraints. Guard
// and invariant types mark them; a comparison the checker types as a general
// constraint (a clock disequality) is one too, and is refused there rather
// than compared as clock numbers.
bool isClockComparison(const expression_t& e) {
  const type_t type = e.valueType();
  // Tested first, so a comparison typed as int or bool is compiled as plain integer code and never
  // reaches the difference constraints.
  if (isIntegral(type)) {
    return false;
  }
  return type.hasKind(ZYNT::TYPE_GUARD) || type.hasKind(ZYNT::TYPE_INVARIANT) ||
         (type.hasKind(ZYNT::TYPE_CONSTRAINT) && isComparison(e.nodeKind()));
}

// An expression that designates a clock cell: its value is the clock's
// number, and assigning it copies that clock.
bool designatesClock(const expression_t& e) {
  const NodeKind kind = e.nodeKind();
  return e.valueType().hasKind(ZYNT::TYPE_CLOCK) &&
         (kind == ZYNT::SYMBOL_REFERENCE || kind == ZYNT::ARRAY_INDEXING || kind == ZYNT::FIELD_ACCESS);
}

// Expects a compound assignment other than += and -=, which emitAssignment handles with
// OP_INCREMENT. The default stands for ASSIGN_SHIFT_RIGHT, so a kind without a case of its own
// would silently become a right shift.
Opcode compoundOperator(NodeKind kind) {
  switch (kind) {
    case ZYNT::ASSIGN_DIVIDE:
      return OP_DIV;
    case ZYNT::ASSIGN_REMAINDER:
      return OP_MOD;
    case ZYNT::ASSIGN_MULTIPLY:
      return OP_MULT;
    case ZYNT::ASSIGN_BITWISE_AND:
      return OP_BAND;
    case ZYNT::ASSIGN_BITWISE_OR:
      return OP_BOR;
    case ZYNT::ASSIGN_BITWISE_XOR:
      return OP_BXOR;
    case ZYNT::ASSIGN_SHIFT_LEFT:
      return OP_BLSH;
    default:
      return OP_BRSH;
  }
}

// The default stands for MAXIMUM. emitExpression passes the eight kinds of one case group, and a
// kind added to that group needs a case here as well.
Opcode integerOperator(NodeKind kind) {
  switch (kind) {
    case ZYNT::REMAINDER:
      return OP_MOD;
    case ZYNT::BITWISE_AND:
      return OP_BAND;
    case ZYNT::BITWISE_OR:
      return OP_BOR;
    case ZYNT::BITWISE_XOR:
      return OP_BXOR;
    case ZYNT::SHIFT_LEFT:
      return OP_BLSH;
    case ZYNT::SHIFT_RIGHT:
      return OP_BRSH;
    case ZYNT::MINIMUM:
      return OP_MIN;
    default:
      return OP_MAX;
  }
}

[[noreturn]] void cannotBuild() { throw Bug("$Cannot_build_expression"); }

}  // namespace

// The label is taken before the jump is emitted, so the returned address is that of the jump's
// opcode. The caller must hand it to patchJump once the target is known, because until then the
// operand is 0.
int32_t Compiler::emitForwardJump(SourceSpan span, Opcode jump) {
  const int32_t address = program_->label();
  program_->emit(span, jump, 0);
  return address;
}

// The operand is the word after the opcode: a jump at address 40 has its target written to word
// 41.
void Compiler::patchJump(int32_t jump, int32_t target) { program_->patch(jump + 1, target); }

// Turns either outcome of emitExpression into a value. A returned Symbol means that an index is on
// the stack, and the load replaces it with the object's cells, as many as its size; with a null
// result the value is already there.
void Compiler::emitValue(const expression_t& e) {
  if (Symbol* designated = emitExpression(e)) {
    program_->emit(e.sourceSpan(), OP_LOADN, designated->size);
  }
}

// For places that need an index and cannot use a value. The code of the operand has been emitted
// by the time the exception is thrown, so this is a compiler failure and not a way to probe an
// expression.
Symbol* Compiler::emitReference(const expression_t& e) {
  Symbol* designated = emitExpression(e);
  if (designated == nullptr) {
    throw Bug("Expression does not evaluate to a reference");
  }
  return designated;
}

// The result tells the caller what is on the stack: null for a value, a Symbol for an index to
// storage of that shape. Ignoring it is right only where one word is dropped or where the node is
// known to leave a value.
Symbol* Compiler::emitExpression(const expression_t& e) {
  if (e.isNull()) {
    throw Bug("Compiler::emitExpression() without an expression");
  }
  const NodeKind kind = e.nodeKind();
  const SourceSpan span = e.sourceSpan();

  // These kinds come before the clock test because isClockComparison accepts a node of guard or
  // invariant type whatever its kind, and emitComparisonOfClocks would throw for a conjunction or
  // a quantifier.
  switch (kind) {
    case ZYNT::LOGICAL_AND:
    case ZYNT::LOGICAL_OR:
      emitShortCircuit(e);
      return nullptr;
    case ZYNT::FOR_ALL:
    case ZYNT::EXISTS:
    case ZYNT::SUM_OVER:
      emitQuantifier(e);
      return nullptr;
    default:
      break;
  }
  if (isClockComparison(e)) {
    emitComparisonOfClocks(e);
    return nullptr;
  }

  switch (kind) {
    case ZYNT::CONSTANT_VALUE:
      program_->emit(span, OP_PUSH, e.intValue());
      return nullptr;
    case ZYNT::SYMBOL_REFERENCE:
      return emitIdentifier(e);
    case ZYNT::ARRAY_INDEXING:
      return emitArrayElement(e);
    case ZYNT::FIELD_ACCESS:
      return emitField(e);
    case ZYNT::ADD:
      emitArithmetic(e, OP_PLUS, OP_DOUBLE_PLUS);
      return nullptr;
    case ZYNT::SUBTRACT:
      // The integer opcode is OP_PLUS here too: emitArithmetic negates the right operand first, so
      // 7 - 3 becomes 7 + (-3). The double path has a subtraction of its own.
      emitArithmetic(e, OP_PLUS, OP_DOUBLE_MINUS);
      return nullptr;
    case ZYNT::MULTIPLY:
      emitArithmetic(e, OP_MULT, OP_DOUBLE_MUL);
      return nullptr;
    case ZYNT::DIVIDE:
      emitArithmetic(e, OP_DIV, OP_DOUBLE_DIV);
      return nullptr;
    case ZYNT::REMAINDER:
    case ZYNT::BITWISE_AND:
    case ZYNT::BITWISE_OR:
    case ZYNT::BITWISE_XOR:
    case ZYNT::SHIFT_LEFT:
    case ZYNT::SHIFT_RIGHT:
    case ZYNT::MINIMUM:
    case ZYNT::MAXIMUM:
      emitValue(e.operand(0));
      emitValue(e.operand(1));
      program_->emit(span, integerOperator(kind));
      return nullptr;
    case ZYNT::LESS:
    case ZYNT::LESS_EQUAL:
      emitValue(e.operand(0));
      emitValue(e.operand(1));
      program_->emit(span, kind == ZYNT::LESS ? OP_LT : OP_LE);
      return nullptr;
    case ZYNT::GREATER_EQUAL:
    case ZYNT::GREATER:
      emitValue(e.operand(0));
      emitValue(e.operand(1));
      // Greater is compiled as the negated opposite: a >= b is not (a < b), and a > b is not (a <=
      // b). For 5 >= 5, OP_LT gives 0 and OP_NOT makes it 1.
      program_->emit(span, kind == ZYNT::GREATER_EQUAL ? OP_LT : OP_LE);
      program_->emit(span, OP_NOT);
      return nullptr;
    case ZYNT::EQUAL:
    case ZYNT::NOT_EQUAL: {
      const type_t left = e.operand(0).valueType();
      // The left operand alone selects the form. Both operands of the other form must designate
      // storage, since emitReference throws for a bare value, and the left one's size sets how
      // many cells are compared.
      if (isIntegral(left) || left.hasKind(ZYNT::TYPE_SCALAR)) {
        emitValue(e.operand(0));
        emitValue(e.operand(1));
        program_->emit(span, OP_EQ);
      } else {
        // Records and arrays, cell by cell.
        Symbol* compared = emitReference(e.operand(0));
        emitReference(e.operand(1));
        program_->emit(span, OP_COMPAREN, compared->size);
      }
      if (kind == ZYNT::NOT_EQUAL) {
        program_->emit(span, OP_NOT);
      }
      return nullptr;
    }
    case ZYNT::LOGICAL_NOT:
      emitValue(e.operand(0));
      program_->emit(span, OP_NOT);
      return nullptr;
    case ZYNT::NEGATE:
      if (isIntegral(e.operand(0).valueType())) {
        emitValue(e.operand(0));
        program_->emit(span, OP_UMINUS);
      } else {
        markRealValued(e);
        // The empty second operand means that there is no partner to justify an integer
        // conversion. None is needed, as integral operands took the branch above.
        emitDouble(e.operand(0), expression_t());
        program_->emit(span, OP_DOUBLE_NEG);
      }
      return nullptr;
    case ZYNT::ASSIGN:
    case ZYNT::ASSIGN_ADD:
    case ZYNT::ASSIGN_SUBTRACT:
    case ZYNT::ASSIGN_DIVIDE:
    case ZYNT::ASSIGN_REMAINDER:
    case ZYNT::ASSIGN_MULTIPLY:
    case ZYNT::ASSIGN_BITWISE_AND:
    case ZYNT::ASSIGN_BITWISE_OR:
    case ZYNT::ASSIGN_BITWISE_XOR:
    case ZYNT::ASSIGN_SHIFT_LEFT:
    case ZYNT::ASSIGN_SHIFT_RIGHT:
      return emitAssignment(e);
    case ZYNT::INCREMENT_BEFORE:
    case ZYNT::DECREMENT_BEFORE:
    case ZYNT::INCREMENT_AFTER:
    case ZYNT::DECREMENT_AFTER:
      return emitIncrement(e);
    case ZYNT::CONDITIONAL:
      return emitConditional(e);
    case ZYNT::SEQUENCE:
      // The left side is run for its effect and its one word, an index or a value, is popped. The
      // sequence then designates whatever its right side does.
      emitExpression(e.operand(0));
      program_->emit(span, OP_POP);
      return emitExpression(e.operand(1));
    case ZYNT::EXPRESSION_LIST:
      emitList(e);
      return nullptr;
    case ZYNT::SYNCHRONISATION:
      emitValue(e.operand(0));
      // Direction 0 yields the negated channel value, the other directions the value itself.
      // compileEdge builds its set of ids with the same signs, so the two must change together.
      if (e.syncDirection() == 0) {
        program_->emit(span, OP_UMINUS);
      }
      return nullptr;
    case ZYNT::FUNCTION_CALL:
      return emitCall(e);
    default:
      cannotBuild();
  }
}

// Both paths must reach the final label with exactly one word on the stack. OP_JMPZ consumes the
// word it tests, which is why the operand is copied before the jump: on a skip the copy left
// behind is the answer.
void Compiler::emitShortCircuit(const expression_t& e) {
  const SourceSpan span = e.sourceSpan();
  emitValue(e.operand(0));
  if (e.nodeKind() == ZYNT::LOGICAL_AND) {
    program_->emit(span, OP_COPY);
    const int32_t skip = emitForwardJump(span, OP_JMPZ);
    emitValue(e.operand(1));
    program_->emit(span, OP_AND);
    patchJump(skip, program_->label());
  } else {
    // Or is compiled as not (not a and not b), so that a true left side becomes 0 and takes the
    // jump. With a = 0 and b = 1 the words are 1 and 0, the and gives 0, and the last OP_NOT
    // answers 1. With a = 3 the skip leaves 0, which also becomes 1.
    program_->emit(span, OP_NOT);
    program_->emit(span, OP_COPY);
    const int32_t skip = emitForwardJump(span, OP_JMPZ);
    emitValue(e.operand(1));
    program_->emit(span, OP_NOT);
    program_->emit(span, OP_AND);
    patchJump(skip, program_->label());
    program_->emit(span, OP_NOT);
  }
}

// The quantifier is unrolled at compile time: the body is compiled once for each value, with the
// value substituted for the bound symbol, which therefore needs no cell. The range must be
// computable here, and the code grows with its width.
void Compiler::emitQuantifier(const expression_t& e) {
  const SourceSpan span = e.sourceSpan();
  const SymbolRef bound = e.operand(0).symbol();
  int32_t lower = 0;
  int32_t upper = 0;
  if (bound.isNull() || !evaluateRange(bound.declaredType(), lower, upper)) {
    throw Bug("Quantifier without a bounded variable");
  }
  const expression_t& body = e.operand(1);

  if (e.nodeKind() == ZYNT::SUM_OVER) {
    program_->emit(span, OP_PUSH, 0);
    // The counter has 64 bits so that the loop also ends when upper is INT32_MAX. An empty range
    // leaves the initial 0; for 2..4 three instances are added to it.
    for (int64_t v = lower; v <= upper; ++v) {
      emitValue(substituteSymbol(body, bound, static_cast<int32_t>(v)));
      program_->emit(span, OP_PLUS);
    }
    return;
  }

  // forall stops at the first false instance, exists at the first true one;
  // otherwise the last instance decides. Both answer 0 or 1.
  const bool forall = e.nodeKind() == ZYNT::FOR_ALL;
  // An empty range makes forall true and exists false. It has to leave here, because the code
  // below compiles the instance for upper unconditionally.
  if (upper < lower) {
    program_->emit(span, OP_PUSH, forall ? 1 : 0);
    return;
  }
  std::vector<int32_t> decided;
  // Stops before upper, whose instance is compiled separately below, so the 32-bit counter cannot
  // overflow. For 0..2 the values 0 and 1 get a jump and 2 decides if neither jump is taken.
  for (int32_t v = lower; v < upper; ++v) {
    emitValue(substituteSymbol(body, bound, v));
    // The jump is taken on zero, so exists inverts the instance to leave at the first true one,
    // while forall leaves at the first false one as it stands.
    if (!forall) {
      program_->emit(span, OP_NOT);
    }
    decided.push_back(emitForwardJump(span, OP_JMPZ));
  }
  emitValue(substituteSymbol(body, bound, upper));
  // Two negations reduce a nonzero value to 1: 5 becomes 0 and then 1.
  program_->emit(span, OP_NOT);
  program_->emit(span, OP_NOT);
  const int32_t done = emitForwardJump(span, OP_JMP);
  // Taken after the OP_JMP, so the fall-through path steps over the constant pushed here. The
  // early jumps have consumed their tested word, and this push gives that path its single result
  // word.
  const int32_t decision = program_->label();
  for (int32_t jump : decided) {
    patchJump(jump, decision);
  }
  program_->emit(span, OP_PUSH, forall ? 0 : 1);
  patchJump(done, program_->label());
}

// Both sides are gathered into one difference, positive - negative compared with remainder. Upper
// bounds use it directly and lower bounds are turned round: x - y > 3 becomes y - x < -3. The
// operands are split again on every call, and kinds other than the six comparisons throw.
void Compiler::emitComparisonOfClocks(const expression_t& e) {
  const type_t operands = e.operand(0).valueType();
  if (e.nodeKind() == ZYNT::EQUAL && (operands.denotesArray() || operands.denotesStruct())) {
    // Whole arrays or records of clocks are equal when every element is.
    emitValue(elementwiseEquality(e.operand(0), e.operand(1), e.sourceSpan()));
    return;
  }
  if (e.nodeKind() == ZYNT::NOT_EQUAL) {
    // a > b || a < b, as not (not (a > b) and not (a < b)).
    ClockDifference d;
    splitClockDifference(d, e.operand(0), true);
    splitClockDifference(d, e.operand(1), false);
    // When neither strict constraint holds, the two negations give 1 and 1, the and gives 1, and
    // the final negation answers 0: the sides are equal.
    emitClockConstraint(d.negative, d.positive, true, d.remainder, true);
    program_->emit(e.sourceSpan(), OP_NOT);
    emitClockConstraint(d.positive, d.negative, false, d.remainder, true);
    program_->emit(e.sourceSpan(), OP_NOT);
    program_->emit(e.sourceSpan(), OP_AND);
    program_->emit(e.sourceSpan(), OP_NOT);
    return;
  }
  ClockDifference d;
  splitClockDifference(d, e.operand(0), true);
  splitClockDifference(d, e.operand(1), false);
  switch (e.nodeKind()) {
    case ZYNT::LESS:
      emitClockConstraint(d.positive, d.negative, false, d.remainder, true);
      break;
    case ZYNT::LESS_EQUAL:
      emitClockConstraint(d.positive, d.negative, false, d.remainder, false);
      break;
    case ZYNT::GREATER:
      emitClockConstraint(d.negative, d.positive, true, d.remainder, true);
      break;
    case ZYNT::GREATER_EQUAL:
      emitClockConstraint(d.negative, d.positive, true, d.remainder, false);
      break;
    case ZYNT::EQUAL:
      // Equality is the conjunction of two non-strict bounds: x == 5 becomes x <= 5 and -x <= -5.
      // Both are compiled in full, without a jump between them.
      emitClockConstraint(d.positive, d.negative, false, d.remainder, false);
      emitClockConstraint(d.negative, d.positive, true, d.remainder, false);
      program_->emit(e.sourceSpan(), OP_AND);
      break;
    default:
      throw Bug(boost::format("Cannot normalise %1%") % e.text());
  }
}

// The stack order is fixed: clock i, clock j, then the bound, which OP_CEXPR takes together with
// its strictness operand. A null clock stands for the reference clock and a null bound for 0, so x
// < 5 needs no second clock from the caller.
void Compiler::emitClockConstraint(const expression_t& i, const expression_t& j, bool negate, const expression_t& bound,
                                   bool strict) {
  for (const expression_t* clock : {&i, &j}) {
    if (clock->isNull()) {
      program_->emit(NO_SPAN, OP_PUSH, 0);  // the reference clock
    } else {
      emitValue(*clock);
    }
  }
  if (bound.isNull()) {
    program_->emit(NO_SPAN, OP_PUSH, 0);
  } else {
    emitValue(bound);
    // The sign is changed at run time, since the bound may be an expression and not just a
    // constant.
    if (negate) {
      program_->emit(NO_SPAN, OP_UMINUS);
    }
  }
  program_->emit(NO_SPAN, OP_CEXPR, strict ? 1 : 0);
}

// Keeps the position and text of the first real-valued expression and ignores later ones. The flag
// goes from true to false here and is not set back.
void Compiler::markRealValued(const expression_t& e) {
  if (system_->symbolicCheckable) {
    system_->symbolicCheckable = false;
    system_->realValuedSpan = e.sourceSpan();
    system_->realValuedText = e.text();
  }
}

// Chooses integer or double code from the types of both operands; one operand that is not integral
// is enough for the double path.
void Compiler::emitArithmetic(const expression_t& e, Opcode integer, Opcode real) {
  const expression_t& a = e.operand(0);
  const expression_t& b = e.operand(1);
  if (isIntegral(a.valueType()) && isIntegral(b.valueType())) {
    emitValue(a);
    emitValue(b);
    if (e.nodeKind() == ZYNT::SUBTRACT) {
      program_->emit(e.sourceSpan(), OP_UMINUS);
    }
    program_->emit(e.sourceSpan(), integer);
    return;
  }
  markRealValued(e);
  // Each operand is passed along with its partner, because an integer is widened only beside a
  // clock or a real. In x + 2 with x a clock, the 2 is converted because of x.
  emitDouble(a, b);
  emitDouble(b, a);
  program_->emit(e.sourceSpan(), real);
}

// Leaves two words for x. The order of the tests matters: a literal is split at compile time, a
// plain clock is loaded through its number, a compound already produces two words, and an integer
// is converted if its partner calls for it. Anything else is refused.
void Compiler::emitDouble(const expression_t& x, const expression_t& other) {
  const type_t type = x.valueType();
  if (type.hasKind(ZYNT::REAL_LITERAL) && x.nodeKind() == ZYNT::REAL_LITERAL) {
    const DoubleWords words = splitDouble(x.realValue());
    program_->emit(x.sourceSpan(), OP_DOUBLE_PUSH, words.low, words.high);
  } else if (isClockLeaf(x)) {
    // The value of a clock cell is the clock's number, and OP_DOUBLE_LOAD replaces that number
    // with the clock's reading.
    emitValue(x);
    program_->emit(x.sourceSpan(), OP_DOUBLE_LOAD);
  } else if (isCompoundClockOrReal(x)) {
    emitExpression(x);
  } else if (isIntegral(type) && !other.isNull() &&
             (other.valueType().hasKind(ZYNT::REAL_LITERAL) || other.valueType().hasKind(ZYNT::TYPE_CLOCK) ||
              other.valueType().hasKind(ZYNT::TYPE_REAL))) {
    emitValue(x);
    program_->emit(x.sourceSpan(), OP_INT2DOUBLE);
  } else {
    cannotBuild();
  }
}

// The name is resolved in the current scope, so setScope must have been called for the code being
// compiled. getOffset is pushed as it stands, whereas emitField adds a field's offset to the index
// of its record.
Symbol* Compiler::emitIdentifier(const expression_t& e) {
  Symbol* symbol = scope_->find(e.symbol());
  if (symbol == nullptr) {
    throw Bug("Unknown identifier " + e.symbol().name());
  }
  program_->emit(e.sourceSpan(), OP_PUSH, symbol->getOffset());
  // The cell of a reference holds the index of another object. One load follows it, and the first
  // child, which describes that object, is returned in place of the reference itself.
  if (symbol->reference) {
    program_->emit(e.sourceSpan(), OP_LOAD);
    return symbol->firstChild();
  }
  return symbol;
}

// Replaces the array's index and the subscript with the index of the element. For an array over
// 2..5 with elements of 3 cells, subscript 4 becomes 4 + (-2) = 2, OP_ARRAY receives count 4 and
// size 3, and the element starts 6 cells after the array.
Symbol* Compiler::emitArrayElement(const expression_t& e) {
  const SourceSpan span = e.sourceSpan();
  Symbol* array = emitReference(e.operand(0));
  Symbol* element = array->firstChild();
  emitValue(e.operand(1));
  // A lower bound of INT32_MIN has no positive counterpart in 32 bits, and a plain minus would be
  // undefined behaviour for it.
  program_->emit(span, OP_PUSH, vmdetail::wrappingNegate(array->lower));
  program_->emit(span, OP_PLUS);
  // The difference is formed in 64 bits, because bounds far apart would overflow 32. An empty
  // range gives count 0.
  const int64_t count = array->upper < array->lower ? 0 : int64_t(array->upper) - array->lower + 1;
  program_->emit(span, OP_ARRAY, static_cast<int32_t>(count), element->size);
  return element;
}

Symbol* Compiler::emitField(const expression_t& e) {
  Symbol* record = emitReference(e.operand(0));
  Symbol* field = record->findById(e.fieldIndex());
  if (field == nullptr) {
    throw Bug("Unknown field of " + record->name());
  }
  program_->emit(e.sourceSpan(), OP_PUSH, field->offset);
  program_->emit(e.sourceSpan(), OP_PLUS);
  // A reference field is followed in the same way as a reference identifier, with one load and the
  // first child as the shape.
  if (field->reference) {
    program_->emit(e.sourceSpan(), OP_LOAD);
    return field->firstChild();
  }
  return field;
}

// The index of the target is pushed first and stays below the new value. The store takes the value
// and leaves the index, so the assignment itself designates its target and a = b = 1 can be
// chained.
Symbol* Compiler::emitAssignment(const expression_t& e) {
  const SourceSpan span = e.sourceSpan();
  const NodeKind kind = e.nodeKind();
  const expression_t& right = e.operand(1);
  const type_t left = e.operand(0).valueType();
  Symbol* target = emitReference(e.operand(0));

  if (kind == ZYNT::ASSIGN) {
    if (left.hasKind(ZYNT::TYPE_INT) || left.hasKind(ZYNT::TYPE_SCALAR) || left.hasKind(ZYNT::TYPE_CLOCK)) {
      // The right side picks the store: real values occupy two words and need the double store, a
      // plain clock is copied as a clock, and the rest is stored as one integer word.
      if (right.nodeKind() == ZYNT::REAL_LITERAL) {
        markRealValued(e);
        const DoubleWords words = splitDouble(right.realValue());
        program_->emit(span, OP_DOUBLE_PUSH, words.low, words.high);
        program_->emit(span, OP_DOUBLE_STORE);
      } else if (isCompoundClockOrReal(right)) {
        markRealValued(e);
        emitValue(right);
        program_->emit(span, OP_DOUBLE_STORE);
      } else if (designatesClock(right)) {
        emitValue(right);
        system_->copiesClocks = true;
        // The copy is noted while the scope is still that of the assignment, since the indices in
        // both sides are resolved through it. compileEdge later drops the notes that its backward
        // flow can follow.
        recordClockCopy(e.operand(0), right);
        program_->emit(span, OP_CLOCKCOPY);
      } else {
        emitValue(right);
        program_->emit(span, OP_STORE);
      }
    } else if (left.hasKind(ZYNT::TYPE_BOOL)) {
      emitValue(right);
      if (e.valueType().hasKind(ZYNT::TYPE_BOOL)) {
        program_->emit(span, OP_NOT);
        program_->emit(span, OP_NOT);
      }
      program_->emit(span, OP_STORE);
    } else if (left.hasKind(ZYNT::TYPE_STRUCT) || left.hasKind(ZYNT::ARRAY_INDEXING)) {
      // emitExpression is used instead of emitValue so that storage on the right stays a single
      // index and is copied from there. An initialiser list leaves all its cells on the stack and
      // needs OP_STOREN.
      const bool cellwise = emitExpression(right) != nullptr;
      if (cellwise && left.elementType().hasKind(ZYNT::TYPE_CLOCK)) {
        // An array of clocks assigned from another copies clock by clock:
        // a cell-wise store would reset each clock to the other's number.
        system_->copiesClocks = true;
        recordClockArrayCopy(e.operand(0), right, target->size);
        program_->emit(span, OP_CLOCKCOPYN, target->size);
      } else {
        program_->emit(span, cellwise ? OP_ASSIGNN : OP_STOREN, target->size);
      }
    } else {
      throw Bug("Not supported");
    }
  } else if (kind == ZYNT::ASSIGN_ADD || kind == ZYNT::ASSIGN_SUBTRACT) {
    // OP_INCREMENT adds the word to the cell in place, so a subtraction only has to negate it:
    // with x = 10, x -= 3 adds -3 and leaves 7.
    emitValue(right);
    if (kind == ZYNT::ASSIGN_SUBTRACT) {
      program_->emit(span, OP_UMINUS);
    }
    program_->emit(span, OP_INCREMENT);
  } else {
    // The index is copied because the load consumes one and the store needs the other. The old
    // value is read before the right side runs, so effects of the right side on the target do not
    // change the left operand. With x = 12, x /= 5 computes 12 / 5 and stores 2.
    program_->emit(span, OP_COPY);
    program_->emit(span, OP_LOAD);
    emitValue(right);
    program_->emit(span, compoundOperator(kind));
    // A bitwise or shift result can be greater than 1, so a boolean target gets 0 or 1.
    if (left.hasKind(ZYNT::TYPE_BOOL)) {
      program_->emit(span, OP_NOT);
      program_->emit(span, OP_NOT);
    }
    program_->emit(span, OP_STORE);
  }
  return target;
}

// True when each symbol in the expression resolves to fixed storage; one unknown symbol, even
// inside an index, makes the whole expression unknown. Constants and the null expression name no
// symbol and pass.
bool Compiler::namesKnownStorage(const expression_t& e) const {
  if (e.isNull()) {
    return true;
  }
  if (e.nodeKind() == ZYNT::SYMBOL_REFERENCE) {
    Symbol* symbol = scope_ == nullptr ? nullptr : scope_->find(e.symbol());
    if (symbol == nullptr) {
      return false;
    }
    // A reference parameter stands for whatever a call passes it.
    if (symbol->reference) {
      // A bound reference is judged by the expression it is bound to, which may itself contain
      // references.
      return !symbol->value.isNull() && namesKnownStorage(symbol->value);
    }
    return true;
  }
  for (int32_t k = 0; k < e.operandCount(); ++k) {
    if (!namesKnownStorage(e.operand(k))) {
      return false;
    }
  }
  return true;
}

// Errs on the side of caution: a side whose clocks cannot be told, or for which none are found,
// sets its any flag and leaves its list empty. The record goes to the end of the list, which
// keepUntracedCopies relies on.
void Compiler::recordClockCopy(const expression_t& into, const expression_t& from) {
  // The clocks a side may name, false when they cannot be told.
  auto clocksOf = [&](const expression_t& side, std::vector<int>& clocks) {
    if (!namesKnownStorage(side)) {
      return false;
    }
    LocationSet locations;
    try {
      analyser_->collectPossibleIndex(side, locations);
    } catch (const UndefinedRangeException&) {
      return false;
    }
    CellSet cells;
    ExpressionAnalyser::addCells(locations, cells);
    const std::set<int> found = clocksRead(cells);
    clocks.assign(found.begin(), found.end());
    return !clocks.empty();
  };
  System::ClockCopy copy;
  copy.anyInto = !clocksOf(into, copy.into);
  copy.anyFrom = !clocksOf(from, copy.from);
  system_->untracedClockCopies.push_back(std::move(copy));
}

// Where both arrays are known exactly, one record is written per element. keepUntracedCopies can
// drop only records with a single target, so one record for the whole array would stay. Otherwise
// the single cautious record is written.
void Compiler::recordClockArrayCopy(const expression_t& into, const expression_t& from, int32_t size) {
  // The clocks of a side in cell order, empty unless the side names one
  // known array of `size` clocks.
  auto elementsOf = [&](const expression_t& side) {
    std::vector<int> clocks;
    if (!namesKnownStorage(side)) {
      return clocks;
    }
    LocationSet locations;
    try {
      analyser_->collectPossibleIndex(side, locations);
    } catch (const UndefinedRangeException&) {
      return clocks;
    }
    CellSet cells;
    ExpressionAnalyser::addCells(locations, cells);
    const std::vector<int> sorted(cells.begin(), cells.end());
    // The cells must be as many as the array has and lie without a gap. With size 3, cells 10, 11,
    // 12 pass because 12 - 10 + 1 = 3, while 10, 11, 13 span 4 and are refused. An unknown
    // subscript that could select several arrays fails on the count.
    if (sorted.empty() || sorted.size() != static_cast<std::size_t>(size) ||
        sorted.back() - sorted.front() + 1 != size) {
      return clocks;
    }
    for (const int cell : sorted) {
      if (cell < 0 || static_cast<std::size_t>(cell) >= system_->variables().size()) {
        return std::vector<int>{};
      }
      const auto* clock = dynamic_cast<const ClockVariable*>(variableAt(cell));
      if (clock == nullptr) {
        return std::vector<int>{};
      }
      clocks.push_back(clock->getValue(nullptr));
    }
    return clocks;
  };
  const std::vector<int> to = elementsOf(into);
  const std::vector<int> source = elementsOf(from);
  if (to.empty() || to.size() != source.size()) {
    recordClockCopy(into, from);
    return;
  }
  // Position decides the pairing: element k of the source goes to element k of the target.
  for (std::size_t k = 0; k < to.size(); ++k) {
    System::ClockCopy copy;
    copy.into.push_back(to[k]);
    copy.from.push_back(source[k]);
    system_->untracedClockCopies.push_back(std::move(copy));
  }
}

// The prefix forms leave the index and designate the variable; the postfix forms leave the old
// value and designate nothing.
Symbol* Compiler::emitIncrement(const expression_t& e) {
  const SourceSpan span = e.sourceSpan();
  const NodeKind kind = e.nodeKind();
  const int32_t step = kind == ZYNT::INCREMENT_BEFORE || kind == ZYNT::INCREMENT_AFTER ? 1 : -1;
  Symbol* target = emitReference(e.operand(0));
  program_->emit(span, OP_COPY);
  program_->emit(span, OP_LOAD);
  if (kind == ZYNT::INCREMENT_BEFORE || kind == ZYNT::DECREMENT_BEFORE) {
    program_->emit(span, OP_PUSH, step);
    program_->emit(span, OP_PLUS);
    program_->emit(span, OP_STORE);
    return target;
  }
  // The old value stays below the reference, which the store leaves and the
  // pop drops.
  program_->emit(span, OP_SWAP);
  // For x = 7 and x++ the stack holds 7 and the index here. The load and addition put 8 on top,
  // the store writes it, and the pop removes the index, so 7 remains.
  program_->emit(span, OP_COPY);
  program_->emit(span, OP_LOAD);
  program_->emit(span, OP_PUSH, step);
  program_->emit(span, OP_PLUS);
  program_->emit(span, OP_STORE);
  program_->emit(span, OP_POP);
  return nullptr;
}

// Both branches must leave the same kind of result. If both designate storage the index is kept;
// if only one does, that branch gets a load. Whether the then branch needs one is known only after
// the else branch is compiled, hence the reserved words.
Symbol* Compiler::emitConditional(const expression_t& e) {
  const SourceSpan span = e.sourceSpan();
  emitValue(e.operand(0));
  const int32_t toElse = emitForwardJump(span, OP_JMPZ);
  Symbol* first = emitExpression(e.operand(1));
  // Three words for the end of the then branch: a load (when only the then
  // branch designates storage) and the jump past the else branch.
  const int32_t reserved = program_->reserve(span, 3);
  patchJump(toElse, program_->label());
  Symbol* second = emitExpression(e.operand(2));
  // This load lies before the end label, so the then branch, which already has a value, jumps past
  // it.
  if (first == nullptr && second != nullptr) {
    program_->emit(span, OP_LOAD);
  }
  const int32_t end = program_->label();
  if (first != nullptr && second == nullptr) {
    program_->setOpcode(reserved, OP_LOAD);
    program_->setOpcode(reserved + 1, OP_JMP);
    program_->patch(reserved + 2, end);
    return nullptr;
  }
  // Without a load the jump takes two of the three words. The third is filled with OP_NOP, which
  // the jump passes over.
  program_->setOpcode(reserved, OP_JMP);
  program_->patch(reserved + 1, end);
  program_->setOpcode(reserved + 2, OP_NOP);
  return first != nullptr && second != nullptr ? first : nullptr;
}

void Compiler::emitList(const expression_t& e) {
  const int32_t count = e.operandCount();
  const type_t type = e.valueType();
  if (type.hasKind(ZYNT::ARRAY_INDEXING)) {
    int32_t lower = 0;
    int32_t upper = 0;
    if (!evaluateRange(type.indexType(), lower, upper)) {
      throw Bug("Array without an index range");
    }
    // The count is checked against the index range for arrays only. A list of 2 elements for the
    // range 1..3 gives 3 against 2 and is reported as an error in the model.
    const int64_t elements = upper < lower ? 0 : int64_t(upper) - lower + 1;
    if (elements != count) {
      throw CompileError("$Wrong_number_of_elements_in_array_initialiser", e.sourceSpan());
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    // Nested lists are laid out flat and in order, so {{1, 2}, {3, 4}} leaves 1, 2, 3, 4 with the
    // first cell deepest.
    emitValue(e.operand(i));
  }
}

// The function's index F is pushed first and stays at the bottom until OP_CALL. Its Symbol has the
// result as first child and the parameters as the siblings after it. Above F, each argument adds
// the index of its parameter's slot and then its value or index.
Symbol* Compiler::emitCall(const expression_t& e) {
  const SourceSpan span = e.sourceSpan();
  const expression_t& callee = e.operand(0);
  const int32_t arguments = e.operandCount() - 1;

  Symbol* function = emitReference(callee);
  Symbol* result = function->firstChild();
  const bool withResult = result != nullptr && !result->type.hasKind(ZYNT::TYPE_VOID);
  std::vector<Symbol*> parameters;
  for (Symbol* p = result != nullptr ? result->nextSibling() : nullptr;
       p != nullptr && static_cast<int32_t>(parameters.size()) < arguments; p = p->nextSibling()) {
    parameters.push_back(p);
  }
  if (static_cast<int32_t>(parameters.size()) != arguments) {
    throw Bug("Call with more arguments than the function has parameters");
  }

  // The return slot (F + 1) receives the index of this call's result
  // storage, again after each argument: a call of the same function inside
  // an argument points it at its own storage.
  int32_t storage = 0;
  // Consumes one copy of F and leaves nothing else behind. That is why the first use copies F and
  // the later ones push the callee anew.
  auto setReturnSlot = [&] {
    program_->emit(span, OP_PUSH, 1);
    program_->emit(span, OP_PLUS);
    program_->emit(span, OP_PUSH, storage);
    program_->emit(span, OP_STORE);
    program_->emit(span, OP_POP);
  };
  if (withResult) {
    // The storage is allocated for each call compiled, so in f(1) + f(2) the second call does not
    // overwrite the result of the first.
    storage = allocateStaticVariable("return ", result);
    program_->emit(span, OP_COPY);
    setReturnSlot();
  }

  // Every argument is evaluated, above the reference of its parameter's
  // slot, before any parameter is written.
  std::vector<bool> designates(static_cast<std::size_t>(arguments));
  for (int32_t k = 0; k < arguments; ++k) {
    Symbol* parameter = parameters[static_cast<std::size_t>(k)];
    const expression_t& argument = e.operand(k + 1);
    emitReference(callee);
    program_->emit(span, OP_PUSH, parameter->offset);
    program_->emit(span, OP_PLUS);
    const bool normalise = !parameter->reference && parameter->type.hasKind(ZYNT::TYPE_BOOL) &&
                           !argument.valueType().hasKind(ZYNT::TYPE_BOOL);
    if (normalise) {
      // A boolean parameter receives 0 or 1, from a value or from storage.
      emitValue(argument);
    } else {
      designates[static_cast<std::size_t>(k)] = emitExpression(argument) != nullptr;
    }
    if (withResult) {
      emitReference(callee);
      setReturnSlot();
    }
    if (normalise) {
      program_->emit(span, OP_NOT);
      program_->emit(span, OP_NOT);
    }
  }
  // Runs backwards because the last argument is on top of the stack. Each round removes one
  // argument and its slot index, until only F is left for the call.
  for (int32_t k = arguments - 1; k >= 0; --k) {
    Symbol* parameter = parameters[static_cast<std::size_t>(k)];
    const bool designated = designates[static_cast<std::size_t>(k)];
    if (parameter->reference && designated) {
      program_->emit(span, OP_STORE);
    } else if (parameter->reference) {
      // A value for a reference parameter lives in a fresh cell of this
      // call site.
      const int32_t cell = system_->addStaticVariable("", INT32_MIN, INT32_MAX)->index();
      // The stack goes from slot, value to slot, cell, value. The first store fills the cell and
      // leaves its index, and the second store writes that index into the slot.
      program_->emit(span, OP_PUSH, cell);
      program_->emit(span, OP_SWAP);
      program_->emit(span, OP_STORE);
      program_->emit(span, OP_STORE);
    } else if (designated) {
      program_->emit(span, OP_ASSIGNN, parameter->size);
    } else if (parameter->size == 1) {
      program_->emit(span, OP_STORE);
    } else {
      program_->emit(span, OP_STOREN, parameter->size);
    }
    program_->emit(span, OP_POP);
  }
  program_->emit(span, OP_CALL);
  if (!withResult) {
    // A call without a result still leaves one word, so that the pop after it in a sequence has
    // something to drop.
    program_->emit(span, OP_PUSH, 0);
    return nullptr;
  }
  program_->emit(span, OP_PUSH, storage);
  return result;
}
