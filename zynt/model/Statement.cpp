/*
 * Implements how statement trees are destroyed, dispatched, checked for a sure return, printed
 * back as model text and walked by visitors. A walk begins with acceptVisitor, which picks the
 * visitor operation for the statement's class; that operation calls acceptVisitor on the
 * sub-statements, so visitor and tree call each other down to the leaves. Printing recurses the
 * same way through text, with the indent growing at nested bodies. A block's local variables are
 * not statements: both printing and the expression walk reach them through the block's frame,
 * whose symbols carry a pointer to the variable's record. Because that pointer is untyped, the two
 * places that cast it must agree on the record type.
 */
#include "zynt/model/Statement.h"

#include <typeinfo>

namespace ZYNT {

namespace {

// Nested bodies are indented four blanks further.
const std::string indentStep = "    ";

// Expressions in statement text are printed through this one helper, so they share the same
// argument to text().
std::string exprText(const expression_t& e) { return e.text(false); }

// The body of a loop or a branch, between braces that the caller prints. A
// block prints each statement on its own line; a single statement is given
// the same closing newline, so that the closing brace stands on its own line
// either way and a body reads back (as a block) to the same print.
std::string bodyText(const Statement* s, const std::string& indent) {
  // A body that is not set prints as nothing, leaving the caller's braces empty.
  if (s == nullptr) {
    return std::string();
  }
  // The test is for the exact class. A switch is also a BlockStatement by inheritance, but its
  // text ends in "}" without a newline, so it has to take the path below; a dynamic_cast here
  // would put two closing braces on one line.
  if (typeid(*s) == typeid(BlockStatement)) {
    return s->text(indent);
  }
  return s->text(indent) + "\n";
}

}  // namespace

// ------------------------------------------------------------- ownership

ForStatement::~ForStatement() { delete stat; }
// The body may still be null here if it was never set; deleting null does nothing.
IterationStatement::~IterationStatement() { delete stat; }
WhileStatement::~WhileStatement() { delete stat; }
DoWhileStatement::~DoWhileStatement() { delete stat; }

// The statements go last first; while one goes, the memory of the one after
// next is asked for, since statements lie apart from their block.
BlockStatement::~BlockStatement() {
  while (!stats.empty()) {
    // With five statements left, index 4 is deleted, index 3 is next and index 2 is prefetched.
    // The guard also keeps the unsigned size() - 3 from wrapping when fewer than three remain.
    if (stats.size() > 2) {
      __builtin_prefetch(stats[stats.size() - 3]);
    }
    delete stats.back();
    stats.pop_back();
  }
}

// The block must not be empty, since back() on an empty vector is undefined. The statement leaves
// the list undeleted, so the block's destructor no longer reaches it.
Statement* BlockStatement::popBack() {
  Statement* s = stats.back();
  stats.pop_back();
  return s;
}

IfStatement::~IfStatement() {
  delete trueCase;
  delete falseCase;
}

// -------------------------------------------------------------- dispatch

int32_t EmptyStatement::acceptVisitor(StatementVisitor& v) { return v.onEmptyStatement(this); }
int32_t ExprStatement::acceptVisitor(StatementVisitor& v) { return v.onExprStatement(this); }
int32_t AssertStatement::acceptVisitor(StatementVisitor& v) { return v.onAssertStatement(this); }
int32_t ForStatement::acceptVisitor(StatementVisitor& v) { return v.onForStatement(this); }
int32_t IterationStatement::acceptVisitor(StatementVisitor& v) { return v.onIterationStatement(this); }
int32_t WhileStatement::acceptVisitor(StatementVisitor& v) { return v.onWhileStatement(this); }
int32_t DoWhileStatement::acceptVisitor(StatementVisitor& v) { return v.onDoWhileStatement(this); }
int32_t BlockStatement::acceptVisitor(StatementVisitor& v) { return v.onBlockStatement(this); }
// Switch, case and default need their own overrides: without them they would inherit the one of
// BlockStatement and arrive at onBlockStatement directly, skipping their condition or label.
int32_t SwitchStatement::acceptVisitor(StatementVisitor& v) { return v.onSwitchStatement(this); }
int32_t CaseStatement::acceptVisitor(StatementVisitor& v) { return v.onCaseStatement(this); }
int32_t DefaultStatement::acceptVisitor(StatementVisitor& v) { return v.onDefaultStatement(this); }
int32_t IfStatement::acceptVisitor(StatementVisitor& v) { return v.onIfStatement(this); }
int32_t BreakStatement::acceptVisitor(StatementVisitor& v) { return v.onBreakStatement(this); }
int32_t ContinueStatement::acceptVisitor(StatementVisitor& v) { return v.onContinueStatement(this); }
int32_t ReturnStatement::acceptVisitor(StatementVisitor& v) { return v.onReturnStatement(this); }

// -------------------------------------------------------- return analysis

bool DoWhileStatement::guaranteesReturn() const { return stat != nullptr && stat->guaranteesReturn(); }

// Only the last statement is asked, so an empty block answers false, and so does a block ending in
// a switch, which answers false whatever its cases hold.
bool BlockStatement::guaranteesReturn() const { return !stats.empty() && stats.back()->guaranteesReturn(); }

// Without an else branch control can pass by the statement, so the answer is false even if the
// then branch returns.
bool IfStatement::guaranteesReturn() const {
  return falseCase != nullptr && trueCase != nullptr && trueCase->guaranteesReturn() && falseCase->guaranteesReturn();
}

// ------------------------------------------------------------------- text

// A lone ";": an empty line would read back as no statement at all.
std::string EmptyStatement::text(const std::string& indent) const { return indent + ";"; }

std::string ExprStatement::text(const std::string& indent) const { return indent + exprText(expr) + ";"; }

std::string AssertStatement::text(const std::string& indent) const {
  return indent + "assert(" + exprText(expr) + ");";
}

std::string ForStatement::text(const std::string& indent) const {
  return indent + "for (" + exprText(init) + "; " + exprText(cond) + "; " + exprText(step) + ")\n{\n" +
         bodyText(stat, indent + indentStep) + "}";
}

std::string IterationStatement::text(const std::string& indent) const {
  // The range as written: a type name, or the range type itself. The
  // builder makes the bound variable constant; that const is its own.
  std::string range;
  // A null symbol prints with both name and range left empty.
  if (!symbol.isNull()) {
    type_t t = symbol.declaredType();
    // Only the outermost constant wrapper is taken off; a const deeper inside the type still
    // prints.
    if (t.nodeKind() == CONSTANT_VALUE) {
      t = t[0];
    }
    range = t.declarationText();
  }
  return indent + "for (" + (symbol.isNull() ? std::string() : symbol.name()) + " : " + range + ")\n{\n" +
         bodyText(stat, indent + indentStep) + "}";
}

// With an empty indent, condition c and a lone break as body this gives "while(c)", "{", "
// break;" and "}" on four lines. No newline follows the last brace; whoever embeds the text adds
// it.
std::string WhileStatement::text(const std::string& indent) const {
  return indent + "while(" + exprText(cond) + ")\n" + indent + "{\n" + bodyText(stat, indent + indentStep) + indent +
         "}";
}

std::string DoWhileStatement::text(const std::string& indent) const {
  return indent + "do {\n" + bodyText(stat, indent + indentStep) + indent + "}" + "while(" + exprText(cond) + ");";
}

std::string BlockStatement::localsText(const std::string& indent) const {
  std::string result;
  // A block may have no frame, and then it declares nothing.
  if (frame.isNull()) {
    return result;
  }
  for (int32_t i = 0; i < frame.symbolCount(); ++i) {
    SymbolRef s = frame.symbolAt(i);
    type_t t = s.declaredType();
    // Type names are recognised by their type before user data is looked at, so they print without
    // needing a record. A symbol that is neither a type name nor has user data prints nothing.
    if (t.nodeKind() == TYPE_DEF) {
      result += indent + t.declarationText() + ";\n";
    } else if (s.userData() != nullptr) {
      // The cast is unchecked: non-null user data on such a symbol of a block's frame must point
      // to a VariableRecord.
      result += indent + variableDeclarationText(*static_cast<const VariableRecord*>(s.userData())) + ";\n";
    }
  }
  return result;
}

std::string BlockStatement::statementsText(const std::string& indent) const {
  std::string result;
  for (const Statement* s : stats) {
    // Again the exact class: a nested switch already prints its own braces, while a plain block's
    // text has none.
    if (typeid(*s) == typeid(BlockStatement)) {
      // A block directly inside a block keeps its braces, so that its
      // declarations stay in their own scope.
      result += indent + "{\n" + s->text(indent + indentStep) + indent + "}\n";
    } else {
      result += s->text(indent) + "\n";
    }
  }
  return result;
}

// Declarations come first, so names stand declared before the statements that use them.
std::string BlockStatement::text(const std::string& indent) const {
  return localsText(indent) + statementsText(indent);
}

// The qualified call runs the block's version without virtual dispatch; a plain text() call would
// come back to this method and recurse without end.
std::string SwitchStatement::text(const std::string& indent) const {
  return indent + "switch(" + exprText(cond) + ")\n" + indent + "{\n" + BlockStatement::text(indent + indentStep) +
         indent + "}";
}

// A case prints no braces around its body; only the deeper indent sets it off from the label.
std::string CaseStatement::text(const std::string& indent) const {
  return indent + "case " + exprText(cond) + ":\n" + BlockStatement::text(indent + indentStep);
}

std::string DefaultStatement::text(const std::string& indent) const {
  return indent + "default:\n" + BlockStatement::text(indent + indentStep);
}

std::string IfStatement::text(const std::string& indent) const {
  std::string result = indent + "if (" + exprText(cond) + ")\n" + indent + "{\n" +
                       bodyText(trueCase, indent + indentStep) + indent + "}";
  // The else starts on the line of the closing brace, giving "}else {".
  if (falseCase != nullptr) {
    result += "else {\n" + bodyText(falseCase, indent + indentStep) + indent + "}";
  }
  return result;
}

std::string BreakStatement::text(const std::string& indent) const { return indent + "break;"; }

std::string ContinueStatement::text(const std::string& indent) const { return indent + "continue;"; }

std::string ReturnStatement::text(const std::string& indent) const {
  return indent + "return " + exprText(value) + ";";
}

// --------------------------------------------------- defaulting visitor

int32_t AbstractStatementVisitor::onEmptyStatement(EmptyStatement* s) { return onOtherStatement(s); }
// Statements without sub-statements all end in onOtherStatement, so a subclass can treat them
// alike by overriding that one operation.
int32_t AbstractStatementVisitor::onExprStatement(ExprStatement* s) { return onOtherStatement(s); }
int32_t AbstractStatementVisitor::onAssertStatement(AssertStatement* s) { return onOtherStatement(s); }
int32_t AbstractStatementVisitor::onBreakStatement(BreakStatement* s) { return onOtherStatement(s); }
int32_t AbstractStatementVisitor::onContinueStatement(ContinueStatement* s) { return onOtherStatement(s); }
int32_t AbstractStatementVisitor::onReturnStatement(ReturnStatement* s) { return onOtherStatement(s); }

// The body is followed without a null check, so it must be set before the walk; the same holds for
// while, do-while and the then branch of an if.
int32_t AbstractStatementVisitor::onForStatement(ForStatement* s) { return s->stat->acceptVisitor(*this); }

int32_t AbstractStatementVisitor::onIterationStatement(IterationStatement* s) {
  // An iteration can exist before its body is set, and then counts like an empty block.
  return s->stat == nullptr ? 0 : s->stat->acceptVisitor(*this);
}

int32_t AbstractStatementVisitor::onWhileStatement(WhileStatement* s) { return s->stat->acceptVisitor(*this); }

int32_t AbstractStatementVisitor::onDoWhileStatement(DoWhileStatement* s) { return s->stat->acceptVisitor(*this); }

int32_t AbstractStatementVisitor::onBlockStatement(BlockStatement* s) {
  int32_t result = 0;
  for (Statement* child : s->stats) {
    // Later results overwrite earlier ones: children answering 3 and then 0 make the block answer
    // 0. A visitor that needs to combine results must override this or keep its own state.
    result = child->acceptVisitor(*this);
  }
  return result;
}

// The call is virtual, so a subclass that overrides onBlockStatement also changes how switch, case
// and default are walked.
int32_t AbstractStatementVisitor::onSwitchStatement(SwitchStatement* s) { return onBlockStatement(s); }
int32_t AbstractStatementVisitor::onCaseStatement(CaseStatement* s) { return onBlockStatement(s); }
int32_t AbstractStatementVisitor::onDefaultStatement(DefaultStatement* s) { return onBlockStatement(s); }

int32_t AbstractStatementVisitor::onIfStatement(IfStatement* s) {
  int32_t result = s->trueCase->acceptVisitor(*this);
  if (s->falseCase != nullptr) {
    // When there is an else branch its result replaces that of the then branch.
    result = s->falseCase->acceptVisitor(*this);
  }
  return result;
}

int32_t AbstractStatementVisitor::onOtherStatement(Statement*) { return 0; }

// ---------------------------------------------------- expression visitor

int32_t ExpressionVisitor::onExprStatement(ExprStatement* s) {
  onExpression(s->expr);
  return 0;
}

int32_t ExpressionVisitor::onAssertStatement(AssertStatement* s) {
  onExpression(s->expr);
  return 0;
}

int32_t ExpressionVisitor::onReturnStatement(ReturnStatement* s) {
  onExpression(s->value);
  return 0;
}

int32_t ExpressionVisitor::onForStatement(ForStatement* s) {
  onExpression(s->init);
  onExpression(s->cond);
  // The step is handed over before the body although it runs after it; the order here is not
  // execution order.
  onExpression(s->step);
  return s->stat->acceptVisitor(*this);
}

int32_t ExpressionVisitor::onWhileStatement(WhileStatement* s) {
  onExpression(s->cond);
  return s->stat->acceptVisitor(*this);
}

int32_t ExpressionVisitor::onDoWhileStatement(DoWhileStatement* s) {
  // The condition goes first here too, though the body runs before it.
  onExpression(s->cond);
  return s->stat->acceptVisitor(*this);
}

int32_t ExpressionVisitor::onIfStatement(IfStatement* s) {
  onExpression(s->cond);
  // Branch results are dropped, unlike in the base class; subclasses gather their findings in
  // onExpression.
  s->trueCase->acceptVisitor(*this);
  if (s->falseCase != nullptr) {
    s->falseCase->acceptVisitor(*this);
  }
  return 0;
}

int32_t ExpressionVisitor::onBlockStatement(BlockStatement* s) {
  if (!s->frame.isNull()) {
    for (int32_t i = 0; i < s->frame.symbolCount(); ++i) {
      SymbolRef symbol = s->frame.symbolAt(i);
      // Type names and other symbols without a record have no initialiser to hand over.
      if (symbol.userData() != nullptr) {
        // The initialiser is passed on unchecked, so onExpression has to cope with a null
        // expression.
        onExpression(static_cast<VariableRecord*>(symbol.userData())->initialiser);
      }
    }
  }
  for (Statement* child : s->stats) {
    child->acceptVisitor(*this);
  }
  return 0;
}

int32_t ExpressionVisitor::onSwitchStatement(SwitchStatement* s) {
  // The condition precedes the initialisers and statements that onBlockStatement hands over.
  onExpression(s->cond);
  return onBlockStatement(s);
}

int32_t ExpressionVisitor::onCaseStatement(CaseStatement* s) {
  onExpression(s->cond);
  return onBlockStatement(s);
}

int32_t ExpressionVisitor::onDefaultStatement(DefaultStatement* s) { return onBlockStatement(s); }

// The set is only added to and never cleared here, so one visitor sent over several bodies gathers
// their union. The pointer must be non-null and outlive the walk.
void CollectChangesVisitor::onExpression(expression_t e) { e.collectWrittenSymbols(*changes); }

void CollectDependenciesVisitor::onExpression(expression_t e) { e.collectReadSymbols(*dependencies); }

}  // namespace ZYNT
