// Statements of user functions and the calling convention.
//
// Functions have no frames for data: each parameter and local has static
// slots of its own, allocated once when the function is compiled, and the
// stack carries only operands and return addresses (no function is entered
// again while it runs: recursion is refused by the model builder). The frame
// of a function whose symbol starts at F:
//   F      a constant holding the entry address
//   F + 1  the "return" slot: every call stores there the index of its own
//          result storage, which the function's return statements assign
//   F + 2  the slots of the parameters, then of the locals of every block
// Every statement leaves the stack as it found it.

#include <climits>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/RuntimeErrors.h"
#include "zynt/model/Declarations.h"

using ZYNT::expression_t;
using ZYNT::SourceSpan;
using ZYNT::type_t;

namespace {

constexpr SourceSpan NO_SPAN;

bool isIntegral(const type_t& type) { return type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_BOOL); }

// Arithmetic that the code generator computes in doubles: its value takes
// two stack words (a lone real literal has no code at all).
bool leavesDouble(const expression_t& e) {
  switch (e.nodeKind()) {
    case ZYNT::ADD:
    case ZYNT::SUBTRACT:
    case ZYNT::MULTIPLY:
    case ZYNT::DIVIDE:
      return !(isIntegral(e.operand(0).valueType()) && isIntegral(e.operand(1).valueType()));
    case ZYNT::NEGATE:
      return !isIntegral(e.operand(0).valueType());
    case ZYNT::REAL_LITERAL:
      return true;
    default:
      return false;
  }
}

// Restores the compiler's scope when a function body has been compiled, or
// has failed to.
class ScopeGuard {
 public:
  ScopeGuard(Compiler& compiler, Symbol* inner) : compiler_(compiler), outer_(compiler.getScope()) {
    compiler.setScope(inner);
  }
  ~ScopeGuard() { compiler_.setScope(outer_); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  Compiler& compiler_;
  Symbol* outer_;
};

}  // namespace

void Compiler::compileFunction(Symbol* function, const std::string& name) {
  auto* record = static_cast<ZYNT::FunctionRecord*>(function->userData);
  system_->addConstantVariable(program_->label());
  function->returnSlot = static_cast<int32_t>(system_->variables().size());
  system_->addStaticVariable("return", INT32_MIN, INT32_MAX);
  Symbol* result = function->firstChild();
  // Return statements store a result of this shape.
  computeSymbolSize(result);
  // Parameters come first; the other children without a declaration record
  // are bound variables of iterations.
  const int32_t parameters = function->type.withoutQualifiers().childCount() - 1;
  int32_t position = 0;
  for (Symbol* child = result->nextSibling(); child != nullptr; child = child->nextSibling(), ++position) {
    if (child->userData == nullptr) {
      child->bound = true;
    }
    allocateStaticSlots(name + ".", child, child->userData == nullptr && position >= parameters);
  }
  if (record != nullptr && record->body != nullptr) {
    ScopeGuard inside(*this, function);
    record->body->acceptVisitor(*this);
  }
  if (result->type.hasKind(ZYNT::TYPE_VOID)) {
    program_->emit(NO_SPAN, OP_RETURN);
  }
}

int32_t Compiler::allocateStaticVariable(const std::string& prefix, Symbol* symbol) {
  return allocateStaticSlots(prefix, symbol, false);
}

int32_t Compiler::allocateStaticSlots(const std::string& prefix, Symbol* symbol, bool emptyAllowed) {
  const std::string name = prefix + symbol->name();
  const type_t& type = symbol->type;
  const auto first = static_cast<int32_t>(system_->variables().size());
  symbol->setOffset(first);
  if (symbol->reference) {
    system_->addStaticVariable(name, 0, INT32_MAX);
    if (Symbol* shape = symbol->firstChild()) {
      computeSymbolSize(shape);
    }
  } else if (type.hasKind(ZYNT::ARRAY_INDEXING)) {
    if (!evaluateRange(type.indexType(), symbol->lower, symbol->upper)) {
      throw Bug("Array without an index range");
    }
    for (int64_t i = symbol->lower; i <= symbol->upper; ++i) {
      allocateStaticSlots(name + "[" + std::to_string(i) + "]", symbol->firstChild(), false);
    }
  } else if (type.hasKind(ZYNT::TYPE_STRUCT)) {
    for (Symbol* field = symbol->firstChild(); field != nullptr; field = field->nextSibling()) {
      allocateStaticSlots(name + ".", field, false);
    }
  } else if (type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_SCALAR)) {
    int32_t lower = INT32_MIN;
    int32_t upper = INT32_MAX;
    if (type.hasKind(ZYNT::TYPE_RANGE)) {
      evaluateRange(type, lower, upper);
      if (lower > upper && !emptyAllowed) {
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.sourceSpan());
      }
    }
    system_->addStaticVariable(name, lower, upper);
  } else if (type.hasKind(ZYNT::TYPE_BOOL)) {
    system_->addStaticVariable(name, 0, 1);
  } else if (type.hasKind(ZYNT::TYPE_CLOCK)) {
    throw CompileError("$Clock_type_not_allowed,_please_use_a_reference", type.sourceSpan());
  } else if (type.hasKind(ZYNT::TYPE_CHANNEL)) {
    throw CompileError("$Channel_type_not_allowed,_please_use_a_reference", type.sourceSpan());
  } else {
    throw Bug("Cannot add variable");
  }
  symbol->size = static_cast<int32_t>(system_->variables().size()) - symbol->getOffset();
  return first;
}

void Compiler::initialiseLocal(Symbol* local, const expression_t& initialiser) {
  const SourceSpan span = initialiser.sourceSpan();
  program_->emit(span, OP_PUSH, local->getOffset());
  if (local->reference) {
    // Like a reference parameter: the slot holds the index of the object
    // designated, or of a fresh cell holding a value.
    if (emitExpression(initialiser) == nullptr) {
      const int32_t cell = system_->addStaticVariable("", INT32_MIN, INT32_MAX)->index();
      program_->emit(span, OP_PUSH, cell);
      program_->emit(span, OP_SWAP);
      program_->emit(span, OP_STORE);
    }
    program_->emit(span, OP_STORE);
    program_->emit(span, OP_POP);
    return;
  }
  emitValue(initialiser);
  if (local->type.hasKind(ZYNT::TYPE_BOOL) && !initialiser.valueType().hasKind(ZYNT::TYPE_BOOL)) {
    program_->emit(span, OP_NOT);
    program_->emit(span, OP_NOT);
  }
  program_->emit(span, OP_STOREN, local->size);
  program_->emit(span, OP_POP);
}

int32_t Compiler::onEmptyStatement(ZYNT::EmptyStatement*) { return 0; }

int32_t Compiler::onExprStatement(ZYNT::ExprStatement* statement) {
  const expression_t& e = statement->expr;
  if (e.isNull()) {
    return 0;
  }
  if (leavesDouble(e)) {
    // No effect: the two words of the value are dropped, and a literal is
    // not even pushed.
    if (e.nodeKind() != ZYNT::REAL_LITERAL) {
      emitExpression(e);
      program_->emit(e.sourceSpan(), OP_POP);
      program_->emit(e.sourceSpan(), OP_POP);
    }
    return 0;
  }
  emitExpression(e);
  program_->emit(e.sourceSpan(), OP_POP);
  return 0;
}

int32_t Compiler::onAssertStatement(ZYNT::AssertStatement* statement) {
  emitValue(statement->expr);
  program_->emit(statement->expr.sourceSpan(), OP_ASSERT);
  return 0;
}

int32_t Compiler::onForStatement(ZYNT::ForStatement* statement) {
  // An omitted initialisation or step has no code; an omitted condition is
  // true.
  if (!statement->init.isNull()) {
    emitExpression(statement->init);
    program_->emit(statement->init.sourceSpan(), OP_POP);
  }
  const int32_t loop = program_->label();
  int32_t exit = -1;
  if (!statement->cond.isNull()) {
    emitValue(statement->cond);
    exit = emitForwardJump(statement->cond.sourceSpan(), OP_JMPZ);
  }
  statement->stat->acceptVisitor(*this);
  SourceSpan back = statement->cond.isNull() ? NO_SPAN : statement->cond.sourceSpan();
  if (!statement->step.isNull()) {
    back = statement->step.sourceSpan();
    emitExpression(statement->step);
    program_->emit(back, OP_POP);
  }
  program_->emit(back, OP_JMP, loop);
  if (exit >= 0) {
    patchJump(exit, program_->label());
  }
  return 0;
}

int32_t Compiler::onIterationStatement(ZYNT::IterationStatement* statement) {
  int32_t lower = 0;
  int32_t upper = 0;
  if (!evaluateRange(statement->symbol.declaredType(), lower, upper)) {
    throw Bug("Iteration without a bounded variable");
  }
  if (upper < lower) {
    return 0;
  }
  Symbol* bound = scope_->find(statement->symbol);
  if (bound == nullptr) {
    throw Bug("Unknown identifier " + statement->symbol.name());
  }
  const int32_t cell = bound->getOffset();
  // The bound variable's index stays on the stack below the body.
  program_->emit(NO_SPAN, OP_PUSH, cell);
  program_->emit(NO_SPAN, OP_PUSH, lower);
  program_->emit(NO_SPAN, OP_STORE);
  const int32_t loop = program_->label();
  statement->stat->acceptVisitor(*this);
  program_->emit(NO_SPAN, OP_LOAD);
  program_->emit(NO_SPAN, OP_PUSH, static_cast<int32_t>(0u - static_cast<uint32_t>(upper)));
  program_->emit(NO_SPAN, OP_PLUS);
  const int32_t exit = emitForwardJump(NO_SPAN, OP_JMPZ);
  program_->emit(NO_SPAN, OP_PUSH, cell);
  program_->emit(NO_SPAN, OP_PUSH, 1);
  program_->emit(NO_SPAN, OP_INCREMENT);
  program_->emit(NO_SPAN, OP_JMP, loop);
  patchJump(exit, program_->label());
  return 0;
}

int32_t Compiler::onWhileStatement(ZYNT::WhileStatement* statement) {
  const SourceSpan span = statement->cond.sourceSpan();
  const int32_t loop = program_->label();
  emitValue(statement->cond);
  const int32_t exit = emitForwardJump(span, OP_JMPZ);
  statement->stat->acceptVisitor(*this);
  program_->emit(span, OP_JMP, loop);
  patchJump(exit, program_->label());
  return 0;
}

int32_t Compiler::onDoWhileStatement(ZYNT::DoWhileStatement* statement) {
  const SourceSpan span = statement->cond.sourceSpan();
  const int32_t loop = program_->label();
  statement->stat->acceptVisitor(*this);
  emitValue(statement->cond);
  program_->emit(span, OP_NOT);
  program_->emit(span, OP_JMPZ, loop);
  return 0;
}

int32_t Compiler::onBlockStatement(ZYNT::BlockStatement* statement) {
  // Locals get their initial values each time control enters the block.
  const ZYNT::FrameRef& frame = statement->frame;
  for (int32_t i = 0; i < frame.symbolCount(); ++i) {
    Symbol* local = scope_->find(frame.symbolAt(i));
    if (local == nullptr) {
      continue;
    }
    if (local->parameter) {
      initialiseLocal(local, local->value.isNull() ? defaultInitialiser(local) : local->value);
    } else if (local->reference && local->userData != nullptr) {
      // A reference to storage that holds no integers (a clock, a channel).
      const expression_t& target = static_cast<ZYNT::VariableRecord*>(local->userData)->initialiser;
      if (!target.isNull()) {
        initialiseLocal(local, target);
      }
    }
  }
  for (ZYNT::Statement* s : *statement) {
    s->acceptVisitor(*this);
  }
  return 0;
}

int32_t Compiler::onSwitchStatement(ZYNT::SwitchStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::onCaseStatement(ZYNT::CaseStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::onDefaultStatement(ZYNT::DefaultStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::onBreakStatement(ZYNT::BreakStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::onContinueStatement(ZYNT::ContinueStatement*) { throw Bug("Not implemented"); }

int32_t Compiler::onIfStatement(ZYNT::IfStatement* statement) {
  const SourceSpan span = statement->cond.sourceSpan();
  emitValue(statement->cond);
  const int32_t toElse = emitForwardJump(span, OP_JMPZ);
  statement->trueCase->acceptVisitor(*this);
  if (statement->falseCase == nullptr) {
    patchJump(toElse, program_->label());
    return 0;
  }
  const int32_t toEnd = emitForwardJump(span, OP_JMP);
  patchJump(toElse, program_->label());
  statement->falseCase->acceptVisitor(*this);
  patchJump(toEnd, program_->label());
  return 0;
}

int32_t Compiler::onReturnStatement(ZYNT::ReturnStatement* statement) {
  const expression_t& e = statement->value;
  if (!e.isNull()) {
    const SourceSpan span = e.sourceSpan();
    Symbol* result = scope_->firstChild();
    program_->emit(span, OP_LID, scope_->returnSlot);
    if (result->type.hasKind(ZYNT::TYPE_BOOL) && !e.valueType().hasKind(ZYNT::TYPE_BOOL)) {
      // A boolean result is 0 or 1, whatever integer is returned.
      emitValue(e);
      program_->emit(span, OP_NOT);
      program_->emit(span, OP_NOT);
      program_->emit(span, OP_STORE);
    } else if (Symbol* returned = emitExpression(e)) {
      program_->emit(span, OP_ASSIGNN, returned->size);
    } else if (result->size > 1) {
      program_->emit(span, OP_STOREN, result->size);
    } else {
      program_->emit(span, OP_STORE);
    }
  }
  program_->emit(NO_SPAN, OP_RETURN);
  return 0;
}
