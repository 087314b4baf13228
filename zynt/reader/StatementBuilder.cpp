/*
 * Turns the parser's callbacks into types, declarations and function bodies. Operands arrive on
 * the type and expression stacks; record fields, element names and parameters wait in lists of
 * their own until the callback that closes the construct takes them. Inside a function, statements
 * are appended to the innermost open block, and the callback ending a loop or a choice takes its
 * parts back from there and appends the finished statement instead. Callbacks must come in grammar
 * order: a breach throws Bug, while a mistake in the model is reported and reading goes on. Syntax
 * errors can skip ending callbacks, so the closing functions also discard what was left open above
 * their own construct.
 */
#include "zynt/reader/StatementBuilder.h"

#include <algorithm>
#include <boost/format.hpp>

#include "zynt/model/Exceptions.h"

namespace ZYNT {

// Parameters are read before the function's scope exists, so they gather in a separate root frame
// until declFuncBegin moves them.
StatementBuilder::StatementBuilder(TimedAutomataSystem& system)
    : ExpressionBuilder(system), pendingParameters(FrameRef::createRoot()) {}

StatementBuilder::~StatementBuilder() {
  // A reading that stopped inside a function body leaves the blocks above
  // the body unowned; the body itself belongs to its record (or to
  // detachedBody).
  for (std::size_t i = 1; i < blockStack.size(); ++i) {
    delete blockStack[i];
  }
}

// ---------------------------------------------------------------------------
// Array and record types

void StatementBuilder::typeArrayOfSize(int depth) {
  // The size is taken off so that 0 can go beneath it: the stack then holds 0, size, 1, and the
  // subtraction leaves 0 and size - 1. A size of 5 thus gives the range [0, 4].
  expression_t size = expressionStack.pop("typeArrayOfSize");
  // Through the callback table, so that a derived builder sees the index
  // range announced as it would see a written "[0, size - 1]".
  exprNar(0);
  expressionStack.push(size);
  exprNar(1);
  exprBinary(SUBTRACT);
  typeBoundedInt(0);
  // The index type now lies on top of the type stack, so the element type is one entry deeper than
  // the caller's depth.
  typeArrayOfType(depth + 1);
}

// `depth` is the element type's distance from the top of the type stack while the index type is
// still at 0. Popping the index brings the element to depth - 1, where the array type replaces it
// in place; with depth 2, the entry between the two is left untouched.
void StatementBuilder::typeArrayOfType(int depth) {
  const std::size_t below = announcedCount(depth, "typeArrayOfType");
  if (below == 0) {
    throw Bug("typeArrayOfType: depth 0 names the index type itself");
  }
  typeStack.top(below, "typeArrayOfType");  // the element entry must be there before anything is popped
  const type_t index = typeStack.pop("typeArrayOfType");
  type_t& element = typeStack.top(below - 1, "typeArrayOfType");
  element = type_t::makeArrayType(element, index, currentSpan);
  if (currentTemplate != nullptr) {
    gatherTypeDependencies(currentTemplate->compileTimeSymbols, index);
  }
  // Checked after the array type has been stored, so the type stack has the same shape for later
  // callbacks whether or not the index is valid.
  if (!index.hasKind(TYPE_RANGE) || !(index.hasKind(TYPE_INT) || index.hasKind(TYPE_SCALAR))) {
    reportError("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
  }
}

void StatementBuilder::structField(const char* name) {
  const type_t field = typeStack.pop("structField");
  if (field.hasKind(CONSTANT_VALUE)) {
    reportError("$Constant_fields_not_allowed_in_struct");
  }
  // A field with a forbidden type is kept as well: typeStruct counts fields, and a gap would make
  // it take one from an enclosing record.
  pendingFieldTypes.push_back(field);
  pendingFieldNames.push_back(name);
  const type_t base = field.elementType();
  if (!base.hasKind(TYPE_STRUCT) && !base.hasKind(TYPE_SCALAR) && !base.denotesInteger()) {
    reportError("$Invalid_type_in_structure");
  }
}

// Takes the last `fieldCount` pending fields and leaves earlier ones, which belong to a record
// still being read around this one. With 3 pending and 2 announced, `first` is 1 and the field at
// index 0 stays.
void StatementBuilder::typeStruct(int prefix, int fieldCount) {
  const std::size_t count = announcedCount(fieldCount, "typeStruct");
  if (count > pendingFieldTypes.size()) {
    throw Bug("typeStruct: " + std::to_string(count) + " fields announced but " +
              std::to_string(pendingFieldTypes.size()) + " pending");
  }
  const auto first = static_cast<std::ptrdiff_t>(pendingFieldTypes.size() - count);
  std::vector<type_t> types(pendingFieldTypes.begin() + first, pendingFieldTypes.end());
  std::vector<std::string> names(pendingFieldNames.begin() + first, pendingFieldNames.end());
  pendingFieldTypes.resize(static_cast<std::size_t>(first));
  pendingFieldNames.resize(static_cast<std::size_t>(first));
  typeStack.push(applyPrefix(prefix, type_t::makeStructType(types, names, currentSpan)));
}

// ---------------------------------------------------------------------------
// Declarations

void StatementBuilder::declTypeDef(const char* name) {
  FrameRef scope = currentScope();
  const bool taken = scope.indexOfName(name) != -1;
  const type_t alias = type_t::makeAlias(name, typeStack.top(0, "declTypeDef"), currentSpan);
  // The type leaves the stack before a duplicate name can throw, so the stack is balanced when
  // reading resumes.
  typeStack.pop("declTypeDef");
  if (taken) {
    throw TypeException(boost::format("$Duplicate_definition_of %1%") % name);
  }
  scope.declare(name, alias, nullptr);
}

// Both judgements walk with allPartsOf: a chain of type names, records or
// arrays is as deep as the model makes it, and must not cost one stack frame
// per level.
bool StatementBuilder::acceptsInitialiser(const type_t& type) {
  // Wrappers are peeled off, an array over a scalar set is refused outright, and a record passes
  // only if all its parts do. What remains must denote an integer.
  return allPartsOf(type, [](const type_t& part) {
    if (part.wrapsType()) {
      return PartVerdict::Descend;
    }
    switch (part.nodeKind()) {
      case ARRAY_INDEXING:
        return part.indexType().hasKind(TYPE_SCALAR) ? PartVerdict::Reject : PartVerdict::Descend;
      case TYPE_STRUCT:
        return PartVerdict::DescendAll;
      default:
        return part.denotesInteger() ? PartVerdict::Accept : PartVerdict::Reject;
    }
  });
}

// Reject marks a find here: a const part makes allPartsOf false and the answer true, so a record
// with a single const field needs an initialiser.
bool StatementBuilder::requiresInitialiser(const type_t& type) {
  // Some part is constant: not every part is free of the const prefix.
  return !allPartsOf(type, [](const type_t& part) {
    switch (part.nodeKind()) {
      case CONSTANT_VALUE:
        return PartVerdict::Reject;
      case TYPE_STRUCT:
        return PartVerdict::DescendAll;
      default:
        return PartVerdict::Descend;
    }
  });
}

// Both stacks are popped before anything is reported, and the variable is added even after an
// error, so later uses of its name still find it.
void StatementBuilder::declVar(const char* name, bool hasInitialiser) {
  expression_t initialiser;
  if (hasInitialiser) {
    initialiser = expressionStack.pop("declVar");
  }
  const type_t type = typeStack.pop("declVar");
  if (hasInitialiser) {
    if (!acceptsInitialiser(type)) {
      reportError("$Cannot_have_initialiser");
    }
  } else if (requiresInitialiser(type)) {
    reportError("$Constants_must_have_an_initialiser");
  }
  // The initialiser test doubles as the rule for local variables: a type that could not be
  // initialised cannot be declared in a function either.
  if (insideFunction() && !acceptsInitialiser(type)) {
    reportError("$Type_is_not_allowed_in_functions");
  }
  addVariable(type, name, initialiser);
}

void StatementBuilder::declFieldInit(const char* name) {
  // Called for its check alone: on an empty stack, the size() - 1 below would wrap round.
  expressionStack.top(0, "declFieldInit");
  const std::size_t depth = expressionStack.size() - 1;
  // Names at this depth or deeper are left over from elements no longer on the stack. Dropping
  // them keeps the recorded depths strictly increasing, which declInitialieserList relies on.
  while (!elementNames.empty() && elementNames.back().depth >= depth) {
    elementNames.pop_back();
  }
  elementNames.push_back({depth, name});
}

// In { 1, { 2, 3 } } read on an empty stack, 1 lies at depth 0 and 2 and 3 at depths 1 and 2. The
// inner list takes the latter two with their names, and its result lands at depth 1, where it is
// named as the outer list's second element.
void StatementBuilder::declInitialieserList(int count) {
  const std::size_t n = announcedCount(count, "declInitialieserList");
  std::vector<expression_t> elements = expressionStack.take(n, "declInitialieserList");
  // The elements lay at depths base .. base + n - 1, each named last.
  const std::size_t base = expressionStack.size();
  if (elementNames.size() < n) {
    throw Bug("declInitialieserList: an element was not named by declFieldInit");
  }
  const std::size_t first = elementNames.size() - n;
  std::vector<type_t> fieldTypes;
  std::vector<std::string> fieldNames;
  fieldTypes.reserve(n);
  fieldNames.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ElementName& named = elementNames[first + i];
    if (named.depth != base + i) {
      throw Bug("declInitialieserList: an element was not named by declFieldInit");
    }
    fieldTypes.push_back(elements[i].valueType());
    fieldNames.push_back(std::move(named.name));
  }
  elementNames.resize(first);
  const type_t record = type_t::makeStructType(fieldTypes, fieldNames, currentSpan);
  expressionStack.push(expression_t::makeVariadic(EXPRESSION_LIST, std::move(elements), currentSpan, record));
}

void StatementBuilder::declParameter(const char* name, bool byReference) {
  type_t type = typeStack.pop("declParameter");
  if (byReference) {
    type = type_t::withQualifier(type, TYPE_REF, SourceSpan());
  }
  pendingParameters.declare(name, type, nullptr);
}

// ---------------------------------------------------------------------------
// Functions

void StatementBuilder::declFuncBegin(const char* name) {
  const type_t result = typeStack.pop("declFuncBegin");
  std::vector<type_t> parameterTypes;
  std::vector<std::string> parameterNames;
  for (int32_t i = 0; i < pendingParameters.symbolCount(); ++i) {
    const SymbolRef parameter = pendingParameters.symbolAt(i);
    parameterTypes.push_back(parameter.declaredType());
    parameterNames.push_back(parameter.name());
  }
  const type_t type = type_t::makeFunctionType(result, parameterTypes, parameterNames, currentSpan);

  // Functions do not nest: one still open lost its end to a syntax error.
  if (insideFunction()) {
    closeFunction();
  }

  // Recorded after a leftover function is closed and before the new scope is entered, so that
  // closeFunction unwinds to just outside this function.
  functionScopeDepth = scopeDepth();
  FrameRef scope = FrameRef::createChild(currentScope());
  enterScopeFrame(scope);
  pendingParameters.moveSymbolsTo(scope);
  auto body = std::make_unique<BlockStatement>(scope);
  // This entry does not own the body; the function's record or detachedBody does. Blocks pushed
  // above it are owned by the stack until compoundEnd hands them over.
  blockStack.push_back(body.get());

  bool fresh;
  try {
    // The scope and the body block are already in place, so a throw here still leaves the
    // callbacks of the body something to work on.
    fresh = addFunction(type, name);
  } catch (...) {
    // The body is still read (its callbacks need their blocks) and dropped
    // at declFuncEnd.
    openFunction = nullptr;
    detachedBody = std::move(body);
    throw;
  }
  if (openFunction == nullptr) {
    detachedBody = std::move(body);
  } else {
    openFunction->body = body.release();
  }
  if (!fresh) {
    reportError((boost::format("$Duplicate_definition_of %1%") % name).str());
  }
}

void StatementBuilder::declFuncEnd() {
  if (!insideFunction()) {
    throw Bug("declFuncEnd: no function is open");
  }
  closeFunction();
}

// Ends the open function for declFuncEnd, or for declFuncBegin when the previous end was never
// reached. The return check must come before detachedBody is reset, since that may destroy the
// body.
void StatementBuilder::closeFunction() {
  if (blockStack.empty()) {
    throw Bug("closeFunction: no function is open");
  }
  // Blocks that an interrupted body left open are discarded.
  while (blockStack.size() > 1) {
    delete blockStack.back();
    blockStack.pop_back();
  }
  BlockStatement* body = blockStack.back();
  if (openFunction != nullptr) {
    // Entry 0 of a function type is its result type.
    const type_t result = openFunction->symbol.declaredType()[0];
    if (!result.hasKind(TYPE_VOID) && !body->guaranteesReturn()) {
      reportError("$Return_statement_expected");
    }
  }
  blockStack.pop_back();
  detachedBody.reset();
  frameStack.unwindTo(functionScopeDepth);
  forgetLookup();
  openFunction = nullptr;
}

// Catches a call that names the open function itself. A function whose body is detached has no
// record to compare with, so its calls are not checked.
void StatementBuilder::exprCallBegin() {
  ExpressionBuilder::exprCallBegin();
  if (openFunction != nullptr && expressionStack.top(0, "exprCallBegin").referencedSymbol() == openFunction->symbol) {
    reportError("$Recursion_is_not_allowed");
  }
}

// ---------------------------------------------------------------------------
// Statements

BlockStatement& StatementBuilder::currentBlock(const char* operation) {
  if (blockStack.empty()) {
    throw Bug(std::string(operation) + ": a statement outside a function body");
  }
  return *blockStack.back();
}

// Takes ownership at once, so the statement is freed if no block is open, and gives it up only
// after the block has accepted it.
void StatementBuilder::appendStatement(Statement* statement, const char* operation) {
  std::unique_ptr<Statement> owned(statement);
  currentBlock(operation).pushBack(owned.get());
  owned.release();
}

// A loop or branch body is first appended to the block like any other statement. For "while (c) x
// = 1;" the assignment is the last statement when whileEnd comes, which removes it here and
// appends the loop in its place.
std::unique_ptr<Statement> StatementBuilder::takeLastStatement(const char* operation) {
  BlockStatement& block = currentBlock(operation);
  if (block.stats.empty()) {
    throw Bug(std::string(operation) + ": the body statement is missing");
  }
  return std::unique_ptr<Statement>(block.popBack());
}

// Searches from the innermost scope outwards. With 4 frames, depth 4 looks at top(0) and depth 3
// at top(1); a match at depth 3 unwinds to 2 frames. The outermost frame is not examined and so
// cannot be left.
void StatementBuilder::leaveScopesThrough(const FrameRef& frame, const char* operation) {
  for (std::size_t depth = frameStack.size(); depth > 1; --depth) {
    if (frameStack.top(frameStack.size() - depth) == frame) {
      // Scopes above it were left open by an interrupted construct.
      frameStack.unwindTo(depth - 1);
      forgetLookup();
      return;
    }
  }
  throw Bug(std::string(operation) + ": its scope is not open");
}

void StatementBuilder::compoundBegin() {
  // Called for its check alone, before a scope is opened that nothing would close.
  currentBlock("compoundBegin");
  FrameRef scope = FrameRef::createChild(currentScope());
  enterScopeFrame(scope);
  blockStack.push_back(new BlockStatement(scope));
}

void StatementBuilder::compoundEnd() {
  // The bottom block is the function body, which closeFunction ends, so a nested block needs at
  // least two entries.
  if (blockStack.size() < 2) {
    throw Bug("compoundEnd: no block is open inside the function body");
  }
  std::unique_ptr<BlockStatement> block(blockStack.back());
  blockStack.pop_back();
  // The frame is copied while the block is still at hand, because the parent block owns it from
  // the next step on.
  const FrameRef scope = block->frame;
  blockStack.back()->pushBack(block.release());
  leaveScopesThrough(scope, "compoundEnd");
}

void StatementBuilder::emptyStatement() { appendStatement(new EmptyStatement(), "emptyStatement"); }

// The Begin callbacks of these constructs and ifElse need no work: the End callbacks find the
// conditions on the expression stack and the bodies at the end of the current block.
void StatementBuilder::forBegin() {}

void StatementBuilder::whileBegin() {}

void StatementBuilder::doWhileBegin() {}

void StatementBuilder::ifBegin() {}

void StatementBuilder::ifElse() {}

void StatementBuilder::forEnd() {
  // The clauses come back in the order in which they were pushed.
  std::vector<expression_t> clauses = expressionStack.take(3, "forEnd");
  std::unique_ptr<Statement> body = takeLastStatement("forEnd");
  // The body stays owned here until the loop exists, so a failed allocation does not leak it.
  auto loop = std::make_unique<ForStatement>(clauses[0], clauses[1], clauses[2], body.get());
  body.release();  // the loop owns it now
  appendStatement(loop.release(), "forEnd");
}

void StatementBuilder::whileEnd() {
  const expression_t condition = expressionStack.pop("whileEnd");
  std::unique_ptr<Statement> body = takeLastStatement("whileEnd");
  auto loop = std::make_unique<WhileStatement>(condition, body.get());
  body.release();
  appendStatement(loop.release(), "whileEnd");
}

void StatementBuilder::doWhileEnd() {
  const expression_t condition = expressionStack.pop("doWhileEnd");
  std::unique_ptr<Statement> body = takeLastStatement("doWhileEnd");
  auto loop = std::make_unique<DoWhileStatement>(body.get(), condition);
  body.release();
  appendStatement(loop.release(), "doWhileEnd");
}

void StatementBuilder::ifEnd(bool hasElse) {
  const expression_t condition = expressionStack.pop("ifEnd");
  std::unique_ptr<Statement> elseBranch;
  if (hasElse) {
    // The else branch was appended last and must come off first: after "if (c) a; else b;" the
    // block ends with a, b.
    elseBranch = takeLastStatement("ifEnd");
  }
  std::unique_ptr<Statement> thenBranch = takeLastStatement("ifEnd");
  auto choice = std::make_unique<IfStatement>(condition, thenBranch.get(), elseBranch.get());
  thenBranch.release();
  elseBranch.release();
  appendStatement(choice.release(), "ifEnd");
}

void StatementBuilder::iterationBegin(const char* name) {
  currentBlock("iterationBegin");
  type_t range = typeStack.pop("iterationBegin");
  // The loop variable is const inside the body; a range already written as const is not wrapped
  // twice.
  if (!range.hasKind(CONSTANT_VALUE)) {
    range = type_t::withQualifier(range, CONSTANT_VALUE, SourceSpan());
  }
  FrameRef scope = FrameRef::createChild(currentScope());
  enterScopeFrame(scope);
  SymbolRef bound;
  try {
    bound = addVariable(range, name, expression_t())->symbol;
  } catch (...) {
    // The loop statement is still there for iterationEnd to complete.
    appendStatement(new IterationStatement(scope, SymbolRef(), nullptr), "iterationBegin");
    throw;
  }
  // Appended before its body is read, with a null body that marks it as waiting for iterationEnd.
  // It also carries the scope that iterationEnd has to leave.
  appendStatement(new IterationStatement(scope, bound, nullptr), "iterationBegin");
}

void StatementBuilder::iterationEnd(const char*) {
  std::unique_ptr<Statement> body = takeLastStatement("iterationEnd");
  BlockStatement& block = currentBlock("iterationEnd");
  // The nearest loop still waiting for its body. Error recovery can leave
  // the statements of constructs it discarded (the body of a broken do or
  // if) between the loop and the statement read in place of its body: they
  // move before the loop, so that the loop is last again.
  const auto waiting = std::find_if(block.stats.rbegin(), block.stats.rend(), [](Statement* s) {
    auto* loop = dynamic_cast<IterationStatement*>(s);
    return loop != nullptr && loop->stat == nullptr;
  });
  if (waiting == block.stats.rend()) {
    throw Bug("iterationEnd: no ranged loop is waiting for its body");
  }
  // base() of a reverse iterator points one past its element, so std::prev gives the loop itself.
  // Rotating from there turns L, x, y into x, y, L.
  const auto at = std::prev(waiting.base());
  std::rotate(at, std::next(at), block.stats.end());
  auto* loop = static_cast<IterationStatement*>(block.back());
  loop->stat = body.release();
  leaveScopesThrough(loop->frame, "iterationEnd");
}

void StatementBuilder::exprStatement() {
  // Checks for an open block before the expression is popped.
  currentBlock("exprStatement");
  appendStatement(new ExprStatement(expressionStack.pop("exprStatement")), "exprStatement");
}

void StatementBuilder::assertStatement() {
  currentBlock("assertStatement");
  appendStatement(new AssertStatement(expressionStack.pop("assertStatement")), "assertStatement");
}

void StatementBuilder::returnStatement(bool hasValue) {
  expression_t value;
  if (hasValue) {
    // Popped before the check for an open function, so a misplaced return leaves no value behind
    // on the stack.
    value = expressionStack.pop("returnStatement");
  }
  if (!insideFunction()) {
    reportError("$Cannot_return_outside_of_function_declaration");
    return;
  }
  if (openFunction != nullptr) {
    const bool returnsVoid = openFunction->symbol.declaredType()[0].hasKind(TYPE_VOID);
    if (returnsVoid && hasValue) {
      reportError("$return_with_a_value_in_function_returning_void");
    } else if (!returnsVoid && !hasValue) {
      reportError("$return_with_no_value_in_function_returning_non-void");
    }
  }
  // Appended even after a mismatch was reported, so that closeFunction's return check still sees
  // the statement.
  appendStatement(hasValue ? new ReturnStatement(value) : new ReturnStatement(), "returnStatement");
}

}  // namespace ZYNT
