// Functions and the statements of their bodies.

#include "zynt/checker/SymbolWalks.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/checker/TypeClasses.h"

#include <algorithm>
#include <iterator>

namespace ZYNT {

namespace {

// A loop or if condition: an integer or a boolean.
bool isCondition(const expression_t& e) { return hasIntegralType(e); }

// Gathers the symbols the expressions of a statement tree read or write
// (see appendReadSymbols and appendWrittenSymbols) into a flat list, with
// repeats.
class SymbolGatherer : public ExpressionVisitor {
 public:
  using Append = void (*)(const expression_t&, SymbolList&);
  explicit SymbolGatherer(Append append) : append(append) {}
  void onExpression(expression_t e) override { append(e, symbols); }

  SymbolList symbols;

 private:
  Append append;
};

// Adds to set every symbol of found that is not in excluded (sorted), and
// takes the excluded ones out of set too.
void addAllBut(SymbolSet& set, SymbolList& found, const SymbolList& excluded) {
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (const SymbolRef& symbol : excluded) {
    set.erase(symbol);
  }
  auto hint = set.begin();
  for (const SymbolRef& symbol : found) {
    if (!std::binary_search(excluded.begin(), excluded.end(), symbol)) {
      hint = std::next(set.insert(hint, symbol));
    }
  }
}

}  // namespace

void TypeChecker::onFunction(FunctionRecord& function) {
  const type_t type = function.symbol.declaredType();
  const type_t returnType = type.childCount() > 0 ? type[0] : type_t();
  verifyTypeDeclaration(returnType, false);
  if (!returnType.hasKind(TYPE_VOID) && !isValidReturnType(returnType)) {
    reportError(returnType.isNull() ? SourceSpan() : returnType.sourceSpan(), "$Invalid_return_type");
  }
  if (function.body == nullptr) {
    return;
  }
  currentFunction = &function;
  function.body->acceptVisitor(*this);
  currentFunction = nullptr;

  // What calls of the function read and write: everything its body does,
  // except its own locals and parameters (reference parameters included;
  // writes through them are accounted at each call).
  // The symbols are gathered in flat lists, sorted, and only those that
  // stay enter the record's sets.
  SymbolGatherer changes(appendWrittenSymbols);
  function.body->acceptVisitor(changes);
  // A recursive call adds the function's own sets, which hold nothing yet
  // that its body does not add anyway.
  SymbolGatherer dependencies(appendReadSymbols);
  function.body->acceptVisitor(dependencies);
  SymbolList own;
  for (const VariableRecord& local : function.locals) {
    own.push_back(local.symbol);
  }
  const int32_t parameters = type.childCount() - 1;
  const FrameRef& frame = function.body->frame;
  for (int32_t i = 0; !frame.isNull() && i < parameters && i < frame.symbolCount(); ++i) {
    own.push_back(frame.symbolAt(i));
  }
  std::sort(own.begin(), own.end());
  addAllBut(function.writes, changes.symbols, own);
  addAllBut(function.reads, dependencies.symbols, own);
}

int32_t TypeChecker::onEmptyStatement(EmptyStatement*) { return 0; }

int32_t TypeChecker::onExprStatement(ExprStatement* statement) {
  checkAssignmentExpression(statement->expr);
  return 0;
}

int32_t TypeChecker::onAssertStatement(AssertStatement* statement) {
  const expression_t& e = statement->expr;
  if (typeExpression(e) && !e.isNull() && writesSomeSymbol(e)) {
    reportError(e, "$Assertion_must_be_side-effect_free");
  }
  return 0;
}

int32_t TypeChecker::onForStatement(ForStatement* statement) {
  checkAssignmentExpression(statement->init);
  const expression_t& condition = statement->cond;
  if (typeExpression(condition) && !condition.isNull() && !isCondition(condition)) {
    reportError(condition, "$Boolean_expected");
  }
  checkAssignmentExpression(statement->step);
  return statement->stat != nullptr ? statement->stat->acceptVisitor(*this) : 0;
}

int32_t TypeChecker::onIterationStatement(IterationStatement* statement) {
  const type_t type = statement->symbol.declaredType();
  verifyTypeDeclaration(type, false);
  if (!type.hasKind(TYPE_SCALAR) && !type.hasKind(TYPE_INT)) {
    reportError(type.isNull() ? SourceSpan() : type.sourceSpan(), "$Scalar_set_or_integer_expected");
  } else if (!type.hasKind(TYPE_RANGE)) {
    reportError(type.sourceSpan(), "$Range_expected");
  }
  return statement->stat != nullptr ? statement->stat->acceptVisitor(*this) : 0;
}

int32_t TypeChecker::onWhileStatement(WhileStatement* statement) {
  const expression_t& condition = statement->cond;
  if (typeExpression(condition) && !condition.isNull() && !isCondition(condition)) {
    reportError(condition, "$Boolean_expected");
  }
  return statement->stat != nullptr ? statement->stat->acceptVisitor(*this) : 0;
}

int32_t TypeChecker::onDoWhileStatement(DoWhileStatement* statement) {
  const expression_t& condition = statement->cond;
  if (typeExpression(condition) && !condition.isNull() && !isCondition(condition)) {
    reportError(condition, "$Boolean_expected");
  }
  return statement->stat != nullptr ? statement->stat->acceptVisitor(*this) : 0;
}

int32_t TypeChecker::onBlockStatement(BlockStatement* statement) {
  // Parameters come first in a function body's frame, so their declared
  // types (references among them) are checked here too. Local initialisers
  // are computed when the function runs and need not be constant.
  const FrameRef& frame = statement->frame;
  for (int32_t i = 0; !frame.isNull() && i < frame.symbolCount(); ++i) {
    SymbolRef symbol = frame.symbolAt(i);
    const type_t type = symbol.declaredType();
    verifyTypeDeclaration(type, false);
    if (type.nodeKind() == TYPE_DEF || symbol.userData() == nullptr) {
      continue;
    }
    auto* variable = static_cast<VariableRecord*>(symbol.userData());
    expression_t initialiser = variable->initialiser;
    if (initialiser.isNull() || !typeExpression(initialiser)) {
      continue;
    }
    if (writesSomeSymbol(initialiser)) {
      reportError(initialiser, "$Initialiser_must_be_side-effect_free");
    } else {
      variable->initialiser = verifyInitialiser(type, initialiser);
    }
  }
  for (Statement* inner : *statement) {
    if (inner != nullptr) {
      inner->acceptVisitor(*this);
    }
  }
  return 0;
}

int32_t TypeChecker::onIfStatement(IfStatement* statement) {
  const expression_t& condition = statement->cond;
  if (typeExpression(condition) && !condition.isNull() && !isCondition(condition)) {
    reportError(condition, "$Boolean_expected");
  }
  if (statement->trueCase != nullptr) {
    statement->trueCase->acceptVisitor(*this);
  }
  if (statement->falseCase != nullptr) {
    statement->falseCase->acceptVisitor(*this);
  }
  return 0;
}

int32_t TypeChecker::onReturnStatement(ReturnStatement* statement) {
  const expression_t& value = statement->value;
  if (value.isNull()) {
    return 0;
  }
  typeExpression(value);
  if (currentFunction == nullptr) {
    return 0;
  }
  const type_t type = currentFunction->symbol.declaredType();
  const type_t returnType = type.childCount() > 0 ? type[0] : type_t();
  // A value returned from a void function fails this test as well.
  if (!isParameterCompatible(returnType, value)) {
    reportError(value, "$Incompatible_argument");
  }
  return 0;
}

bool TypeChecker::checkAssignmentExpression(expression_t e) {
  if (!typeExpression(e)) {
    return false;
  }
  if (e.isNull()) {
    return true;
  }
  if (!isValueType(e.valueType()) && !hasVoidType(e)) {
    reportError(e, "$Invalid_assignment_expression");
    return false;
  }
  // The literal 1 (or true) stands for "no update" on an edge.
  if (e.nodeKind() == CONSTANT_VALUE && e.intValue() == 1) {
    return true;
  }
  checkIgnoredValue(e);
  return true;
}

void TypeChecker::checkIgnoredValue(const expression_t& e) {
  if (e.isNull()) {
    return;
  }
  if (!writesSomeSymbol(e)) {
    reportWarning(e.sourceSpan(), "$Expression_does_not_have_any_effect");
  } else if (e.nodeKind() == SEQUENCE && !e.operand(1).isNull() && !writesSomeSymbol(e.operand(1))) {
    reportWarning(e.operand(1).sourceSpan(), "$Expression_does_not_have_any_effect");
  }
}

}  // namespace ZYNT
