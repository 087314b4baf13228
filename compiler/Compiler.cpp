// The compiler object, its switches and the functions on parsed expressions
// that several code generators share.

#include "compiler/Compiler.h"

#include <cstdlib>

#include "base/Exceptions.h"

using ZYNT::expression_t;
using ZYNT::SourceSpan;
using ZYNT::SymbolRef;
using ZYNT::type_t;

namespace {

// Read once when the process starts: present with any value, even empty.
const bool debugVmOn = std::getenv("ZORVEL_DEBUG_VM") != nullptr;
// Also decides whether a new Compiler records the dump lines from the start, through the
// initialiser of dumpRecording_.
const bool compileOnlyOn = std::getenv("ZORVEL_COMPILE_ONLY") != nullptr;
const bool forceFullPriorityOrderOn = std::getenv("ZORVEL_FORCE_FULL_PRIORITY_ORDER") != nullptr;

bool isIntegral(const type_t& type) { return type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_BOOL); }

}  // namespace

bool Compiler::debugVm() { return debugVmOn; }
bool Compiler::compileOnly() { return compileOnlyOn; }
bool Compiler::forceFullPriorityOrder() { return forceFullPriorityOrderOn; }

Compiler::Compiler(ZYNT::TimedAutomataSystem& model)
    : scalarsets_(this), model_(&model), dumpRecording_(compileOnlyOn) {}

Compiler::~Compiler() {
  // The symbol tree first, the System last: nothing refers back to a later
  // one.
  root_ = nullptr;
  initialValues_.clear();
  program_ = nullptr;
  system_ = nullptr;
}

// Everything of the previous compilation is released before the new objects are built, and these
// are built in order of dependence: System, Program, analyser, root symbol.
void Compiler::beginCompilation() {
  root_ = nullptr;
  // A plain pointer into the tree just released, so it is cleared together with root_.
  scope_ = nullptr;
  initialValues_.clear();
  // The cursor indexes initialValues_, so the two are reset together.
  cursor_ = 0;
  currentLocation_ = nullptr;
  dumpExpressions_.clear();
  dumpLocations_.clear();
  dumpEdges_.clear();
  dumpInitial_.clear();
  // The tables hold expressions over the previous system's variables.
  edgeTexts_ = SharedTextPool();
  clockTerms_ = ClockExprPool();
  analyser_ = nullptr;
  program_ = nullptr;
  system_ = nullptr;
  // The records of a previous compilation name its variables.
  scalarsets_.init(this);
  system_ = new System();
  // The System has to exist by now, because the Program is given its variable list.
  program_ = new Program(nullptr, system_->variables());
  analyser_ = new ExpressionAnalyser(this);
  root_ = new Symbol();
  // Comes after the analyser is built: setScope passes the scope on only to an analyser that
  // exists.
  setScope(root_.get());
}

Variable* Compiler::variableAt(int32_t index) const {
  // The cast turns a negative index into a huge one, so at() refuses it like an index past the
  // end.
  return system_->variables().at(static_cast<std::size_t>(index)).get();
}

// Recurses through conjunctions only; any other node is kept or dropped whole. With clocks x and y
// and an int n, x < 5 && n == 2 && y > 1 gives x < 5 && y > 1.
expression_t Compiler::extractClockGuard(const expression_t& guard) {
  if (guard.isNull()) {
    return expression_t();
  }
  if (guard.nodeKind() == ZYNT::LOGICAL_AND) {
    const expression_t left = extractClockGuard(guard.operand(0));
    const expression_t right = extractClockGuard(guard.operand(1));
    if (left.isNull()) {
      return right;
    }
    if (right.isNull()) {
      return left;
    }
    const type_t a = left.valueType();
    const type_t b = right.valueType();
    // The conjunction is rebuilt because a conjunct may have been dropped below it, so its type is
    // derived again from what remains. One constraint operand is enough to make the whole a
    // constraint; guard is tried next.
    const ZYNT::NodeKind kind = a.fitsConstraint() || b.fitsConstraint() ? ZYNT::TYPE_CONSTRAINT
                                : a.fitsGuard() || b.fitsGuard()         ? ZYNT::TYPE_GUARD
                                                                         : ZYNT::TYPE_INVARIANT;
    return expression_t::makeBinary(ZYNT::LOGICAL_AND, left, right, guard.sourceSpan(), type_t::makeBasic(kind));
  }
  const type_t type = guard.valueType();
  // An int or bool conjunct is dropped even where its type fits a guard.
  return type.fitsGuard() && !isIntegral(type) ? guard : expression_t();
}

ExpressionRef Compiler::constantExpression(int32_t value) {
  // Taken before anything is emitted, so that the entry is the address of the push.
  const int32_t entry = program_->label();
  program_->emit(SourceSpan(), OP_PUSH, value);
  program_->emit(SourceSpan(), OP_HALT);
  return ExpressionRef(program_->makeExpression(entry, {}, {}));
}

expression_t substituteSymbol(const expression_t& expression, const SymbolRef& symbol, int32_t value) {
  if (expression.isNull()) {
    return expression;
  }
  if (expression.nodeKind() == ZYNT::SYMBOL_REFERENCE) {
    return expression.symbol() == symbol ? expression_t::makeInteger(value, expression.sourceSpan()) : expression;
  }
  // Only the nodes on the way to an occurrence are copied: a subtree without
  // the symbol is shared (the compiler never changes a node it emits). An
  // unrolled quantifier substitutes its body once for every value.
  const int32_t operands = expression.operandCount();
  for (int32_t i = 0; i < operands; ++i) {
    expression_t operand = substituteSymbol(expression.operand(i), symbol, value);
    if (operand.isSameNode(expression.operand(i))) {
      continue;
    }
    // Operands before i came back unchanged and stay shared in the copy. Later ones are stored
    // without a test, since an unchanged operand comes back as the same node. Replacing i by 3 in
    // i < n copies the comparison, sets operand 0 to 3 and keeps n.
    expression_t copy = expression.shallowCopy();
    *copy.operandSlot(i) = std::move(operand);
    for (int32_t k = i + 1; k < operands; ++k) {
      *copy.operandSlot(k) = substituteSymbol(expression.operand(k), symbol, value);
    }
    return copy;
  }
  return expression;
}

// Both sides of a comparison can be collected in the same slots. For x - y + 3 < 5, the left side
// with the flag set gives positive x, negative y and remainder -3; the right side without it makes
// the remainder -3 + 5, hence x - y < 2.
void splitClockDifference(ClockDifference& slots, const expression_t& expression, bool negated) {
  // Tested before the node kind, so an integer sum is taken as one term and no integer lands in a
  // clock slot.
  if (expression.valueType().hasKind(ZYNT::TYPE_INT)) {
    const type_t intType = type_t::makeBasic(ZYNT::TYPE_INT);
    if (slots.remainder.isNull()) {
      slots.remainder = negated ? expression_t::makeUnary(ZYNT::NEGATE, expression, SourceSpan(), intType) : expression;
    } else {
      slots.remainder = expression_t::makeBinary(negated ? ZYNT::SUBTRACT : ZYNT::ADD, slots.remainder, expression,
                                                 SourceSpan(), intType);
    }
    return;
  }
  switch (expression.nodeKind()) {
    case ZYNT::ADD:
      splitClockDifference(slots, expression.operand(0), negated);
      splitClockDifference(slots, expression.operand(1), negated);
      return;
    case ZYNT::SUBTRACT:
      splitClockDifference(slots, expression.operand(0), negated);
      // The flag flips at each nested subtraction: x - (y - 2) entered with it set takes y without
      // it and 2 with it again, leaving remainder -2.
      splitClockDifference(slots, expression.operand(1), !negated);
      return;
    default:
      (negated ? slots.positive : slots.negative) = expression;
      return;
  }
}

bool isCompoundClockOrReal(const expression_t& expression) {
  const type_t type = expression.valueType();
  return (type.hasKind(ZYNT::TYPE_CLOCK) && expression.operandCount() >= 2 &&
          expression.nodeKind() != ZYNT::ARRAY_INDEXING) ||
         type.hasKind(ZYNT::TYPE_REAL);
}

// A clock array element has operands, so it is no leaf, and isCompoundClockOrReal rejects it too.
bool isClockLeaf(const expression_t& expression) {
  return expression.valueType().hasKind(ZYNT::TYPE_CLOCK) && expression.operandCount() == 0;
}
