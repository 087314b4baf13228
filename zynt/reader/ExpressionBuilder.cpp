/*
 * Turns reader callbacks into expression trees and types by working on stacks. Operands are pushed
 * first; an operator callback then takes its operands off the top and leaves one node in their
 * place. Types grow on a stack of their own and draw range bounds from the expression stack. Names
 * are looked up from the top of a frame stack that starts with the global frame, and a quantifier
 * adds a frame at its begin and removes it at its end. Where a name cannot be resolved, a
 * placeholder is pushed before the exception is thrown, so the stacks keep the depth that later
 * callbacks expect.
 */
#include "zynt/reader/ExpressionBuilder.h"

#include <algorithm>
#include <vector>

#include <boost/format.hpp>

#include "zynt/model/Exceptions.h"

namespace ZYNT {

namespace {

// Path code of a box path ("[]") in the statistical query callbacks.
constexpr int boxPath = 62;

// The variable record a symbol stands for, or null when it stands for
// something else (a parameter, a function, a template, a location ...).
// Symbols keep their record as untyped user data, so the declared type tells
// which kind of record it is.
const VariableRecord* variableRecordOf(const SymbolRef& symbol) {
  // Null user data ends the matter here; a quantifier variable, for example, is declared without a
  // record. The cast at the end is unchecked, so a kind of symbol that keeps another sort of
  // record has to be listed below.
  const void* data = symbol.userData();
  if (data == nullptr) {
    return nullptr;
  }
  const type_t type = symbol.declaredType();
  for (NodeKind kind : {TYPE_FUNCTION, TYPE_INSTANCE, TYPE_LSC_INSTANCE, TYPE_PROCESS, TYPE_PROCESS_COPY, TYPE_LOCATION,
                        TYPE_BRANCHPOINT, TYPE_INSTANCE_LINE, TYPE_DEF}) {
    if (type.hasKind(kind)) {
      return nullptr;
    }
  }
  return static_cast<const VariableRecord*>(data);
}

}  // namespace

// The global frame goes in first, so lookups have a scope before any other frame is entered.
// leaveScopeFrame refuses to remove it.
ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem& system) : arenaScope(system.nodeArena()), system(system) {
  frameStack.push(system.globals().frame);
}

ExpressionBuilder::~ExpressionBuilder() = default;

void ExpressionBuilder::popExpressions(std::size_t n) { expressionStack.drop(n, "popExpressions"); }

// Remembers the last lookup, failures included, so asking twice for the same name, as namesType
// and then typeName may do, searches the frames once. When the name is not found, the caller's
// symbol is left untouched.
bool ExpressionBuilder::findSymbol(std::string_view name, SymbolRef& symbol) const {
  // The scope stays on the frame stack for the whole call: no holder taken.
  const FrameRef& scope = frameStack.top(0, "currentScope");
  const uint64_t changes = FrameRef::changeCount();
  // The remembered answer holds only for the same scope, the same name and an unchanged change
  // count; a null scope means that nothing is remembered.
  if (lastLookup.changes != changes || lastLookup.scope.isNull() || lastLookup.scope != scope ||
      lastLookup.name != name) {
    lastLookup.scope = scope;
    lastLookup.changes = changes;
    lastLookup.name.assign(name);
    // Cleared first, so a failed lookup does not keep the symbol of the one before.
    lastLookup.symbol = SymbolRef();
    lastLookup.found = scope.lookup(name, lastLookup.symbol);
  }
  if (lastLookup.found) {
    symbol = lastLookup.symbol;
  }
  return lastLookup.found;
}

expression_t ExpressionBuilder::makeConstant(int32_t value) const {
  return expression_t::makeInteger(value, currentSpan);
}

// The node is an integer constant whose type is replaced by TYPE_BOOL. exprUnary relies on that
// type to tell true from the number 1.
expression_t ExpressionBuilder::makeBoolean(int32_t value) const {
  expression_t constant = expression_t::makeInteger(value, currentSpan);
  constant.setValueType(type_t::makeBasic(TYPE_BOOL));
  return constant;
}

// Wraps the type in the qualifiers that the prefix code asks for. Code 6 applies two, urgent
// inside and broadcast outside. A code without a case, such as 0 or 3, returns the type unchanged.
type_t ExpressionBuilder::applyPrefix(int32_t prefix, const type_t& type) const {
  switch (prefix) {
    case 1:
      return type_t::withQualifier(type, CONSTANT_VALUE, currentSpan);
    case 2:
      return type_t::withQualifier(type, PREFIX_URGENT, currentSpan);
    case 4:
      return type_t::withQualifier(type, PREFIX_BROADCAST, currentSpan);
    case 6:
      return type_t::withQualifier(type_t::withQualifier(type, PREFIX_URGENT, currentSpan), PREFIX_BROADCAST,
                                   currentSpan);
    case 8:
      return type_t::withQualifier(type, PREFIX_META, currentSpan);
    default:
      return type;
  }
}

// Must be paired with leaveScopeFrame. The remembered lookup needs no clearing here, because it is
// compared with the new scope before it is used.
void ExpressionBuilder::enterScopeFrame(const FrameRef& frame) { frameStack.push(frame); }

void ExpressionBuilder::leaveScopeFrame() {
  // The bottom frame is the global one, so a stack of size 1 means that there was no matching
  // enterScopeFrame.
  if (frameStack.size() <= 1) {
    throw Bug("builder scope frame stack: leaving a scope that was never entered (only the global frame is left)");
  }
  frameStack.pop("leaveScopeFrame");
  // The remembered lookup may still refer to the frame just left.
  forgetLookup();
}

FrameRef ExpressionBuilder::currentScope() const { return frameStack.top(0, "currentScope"); }

// ---------------------------------------------------------------------------
// Positions and diagnostics

void ExpressionBuilder::recordSourcePosition(int position, int offset, int line, const char* path) {
  system.notePosition(position, offset, line, path);
}

// Records the message and returns, unlike a thrown TypeException. A callback that reports this way
// therefore goes on and must still leave the stacks as its successors expect them.
void ExpressionBuilder::reportError(const char* message) {
  system.recordError(currentSpan.start, currentSpan.end, message);
}

void ExpressionBuilder::reportWarning(const char* message) {
  system.recordWarning(currentSpan.start, currentSpan.end, message);
}

// Applies the same test as typeName, so a name accepted here is accepted there while scope and
// declarations stay the same. An unknown name is simply not a type.
bool ExpressionBuilder::namesType(const char* name) {
  SymbolRef symbol;
  return findSymbol(name, symbol) && symbol.declaredType().nodeKind() == TYPE_DEF;
}

// ---------------------------------------------------------------------------
// Types

void ExpressionBuilder::typeDuplicate() { typeStack.push(typeStack.top(0, "typeDuplicate")); }

void ExpressionBuilder::typePop() { typeStack.pop("typePop"); }

void ExpressionBuilder::typeBool(int prefix) {
  typeStack.push(applyPrefix(prefix, type_t::makeBasic(TYPE_BOOL, currentSpan)));
}

void ExpressionBuilder::typeInt(int prefix) {
  if (prefix == 1) {
    // A constant integer takes the range of its value: it gets none here.
    typeStack.push(applyPrefix(1, type_t::makeBasic(TYPE_INT, currentSpan)));
    // Prefix 1 is the constant qualifier; the other prefixes go on to the default range.
    return;
  }
  // The range carries the keyword's position; its bounds are the same for
  // every plain `int` and are shared.
  if (implicitRange.isNull()) {
    // Made at the first plain `int` this builder meets and kept. The bounds have no source text of
    // their own, so they get no span.
    implicitRange = type_t::makeBounded(type_t::makeBasic(TYPE_INT), expression_t::makeInteger(-32767),
                                        expression_t::makeInteger(32767));
  }
  type_t bounded = type_t::makeBoundedLike(type_t::makeBasic(TYPE_INT), implicitRange, currentSpan);
  typeStack.push(applyPrefix(prefix, bounded));
}

// The bounds were pushed in reading order, so the upper one is on top: for int[0,5], 5 is at depth
// 0 and 0 at depth 1. They are used as expressions and not evaluated or compared here.
void ExpressionBuilder::typeBoundedInt(int prefix) {
  expression_t upper = expressionStack.top(0, "typeBoundedInt");
  expression_t lower = expressionStack.top(1, "typeBoundedInt");
  type_t bounded = type_t::makeBounded(type_t::makeBasic(TYPE_INT, currentSpan), lower, upper, currentSpan);
  expressionStack.drop(2, "typeBoundedInt");
  typeStack.push(applyPrefix(prefix, bounded));
}

void ExpressionBuilder::typeChannel(int prefix) {
  typeStack.push(applyPrefix(prefix, type_t::makeBasic(TYPE_CHANNEL, currentSpan)));
}

void ExpressionBuilder::typeClock() { typeStack.push(type_t::makeBasic(TYPE_CLOCK, currentSpan)); }

void ExpressionBuilder::typeVoid() { typeStack.push(type_t::makeBasic(TYPE_VOID, currentSpan)); }

void ExpressionBuilder::typeScalar(int prefix) {
  // Through the callback table, so that a derived builder sees the upper
  // bound made as it would see a written "size - 1".
  expressionStack.top(0, "typeScalar");
  // For a size of 3 this pushes 1 and combines the two into 3 - 1, so the set ranges from 0 to 3 -
  // 1. The size itself is consumed by the subtraction.
  exprNar(1);
  exprBinary(SUBTRACT);
  expression_t upper = expressionStack.pop("typeScalar");
  expression_t lower = expression_t::makeInteger(0, currentSpan);

  type_t type = type_t::makeBounded(type_t::makeBasic(TYPE_SCALAR, currentSpan), lower, upper, currentSpan);
  type = applyPrefix(prefix, type);
  // The counter gives each scalar set made by this builder a label of its own, so two sets of the
  // same size remain different types.
  const int32_t number = scalarSetCount++;
  type = type_t::makeLabelled(type, "#scalarset" + std::to_string(number), currentSpan);
  if (currentTemplate != nullptr) {
    // Member access through a process renames this label per process, so
    // that each process gets its own scalar set.
    type = type_t::makeLabelled(type, currentTemplate->symbol.name() + "::", currentSpan);
    // Whatever the size reads, directly or through the initialisers of variables, is added to the
    // template's compile-time symbols.
    gatherExpressionDependencies(currentTemplate->compileTimeSymbols, upper);
  }
  typeStack.push(type);
}

// The name becomes a label around the type that the definition stands for, and the prefix is
// applied outside that label. An undeclared name and a name of something other than a type fail
// alike.
void ExpressionBuilder::typeName(int prefix, const char* name) {
  SymbolRef symbol;
  if (findSymbol(name, symbol)) {
    const type_t declared = symbol.declaredType();
    if (declared.nodeKind() == TYPE_DEF) {
      type_t named = type_t::makeLabelled(declared[0], symbol.name(), currentSpan);
      typeStack.push(applyPrefix(prefix, named));
      return;
    }
  }
  // The rest of the declaration still finds a type to consume.
  typeStack.push(type_t::makeBasic(TYPE_VOID));
  throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
}

// ---------------------------------------------------------------------------
// Leaves

void ExpressionBuilder::exprFalse() { expressionStack.push(makeBoolean(0)); }

void ExpressionBuilder::exprTrue() { expressionStack.push(makeBoolean(1)); }

void ExpressionBuilder::exprDouble(double value) {
  // A real literal gets a default span, not the current one, and its type is set explicitly to
  // REAL_LITERAL.
  expression_t real = expression_t::makeReal(value, SourceSpan());
  real.setValueType(type_t::makeBasic(REAL_LITERAL));
  expressionStack.push(real);
}

void ExpressionBuilder::exprId(const char* name) {
  SymbolRef symbol;
  if (findSymbol(name, symbol)) {
    expressionStack.push(expression_t::makeIdentifier(symbol, currentSpan));
    return;
  }
  // Stands in for the missing operand. If the reading goes on after the exception, the operator in
  // `x + 1` still finds two operands when x is unknown.
  exprFalse();
  throw TypeException(boost::format("$Unknown_identifier: %1%") % name);
}

// Also called by typeScalar to push the 1 it subtracts, so an override of this callback sees that
// constant too.
void ExpressionBuilder::exprNar(int value) { expressionStack.push(makeConstant(value)); }

void ExpressionBuilder::exprDeadlock() { expressionStack.push(expression_t::makeDeadlockPredicate(currentSpan)); }

// ---------------------------------------------------------------------------
// Operators

void ExpressionBuilder::replaceTopUnary(NodeKind kind, const type_t& type) {
  // Works in place through a reference: the old top becomes the child of the new node, and the
  // depth of the stack does not change.
  expression_t& top = expressionStack.top(0, "unary operator");
  top = expression_t::makeUnary(kind, top, currentSpan, type);
}

void ExpressionBuilder::exprUnary(NodeKind kind) {
  expression_t& top = expressionStack.top(0, "exprUnary");
  // Unary plus makes no node; the operand stays as it is, with its own span.
  if (kind == ADD) {
    return;
  }
  // A negated positive integer literal is the negative constant itself: one
  // node instead of two (initialiser lists are full of them), printed the
  // same. Zero and negative constants keep their negation, which prints
  // differently ("-0", "-(-1)"); boolean constants keep theirs, which the
  // checker rejects.
  if (kind == SUBTRACT && top.nodeKind() == CONSTANT_VALUE && top.valueType().nodeKind() == TYPE_INT &&
      top.intValue() > 0) {
    // Negating a positive 32-bit value cannot overflow: the largest, 2147483647, becomes
    // -2147483647.
    top = expression_t::makeInteger(-top.intValue(), currentSpan);
    return;
  }
  // Minus arrives under the binary kind SUBTRACT and is renamed here, so that the tree tells a
  // negation from a difference. Other kinds pass through unchanged.
  replaceTopUnary(kind == SUBTRACT ? NEGATE : kind, type_t());
}

void ExpressionBuilder::exprPostIncrement() { replaceTopUnary(INCREMENT_AFTER, type_t()); }

void ExpressionBuilder::exprPostDecrement() { replaceTopUnary(DECREMENT_AFTER, type_t()); }

// The prefix forms give the node the type of their operand at once, while the postfix forms above
// leave the type empty.
void ExpressionBuilder::exprPreIncrement() {
  replaceTopUnary(INCREMENT_BEFORE, expressionStack.top(0, "exprPreIncrement").valueType());
}

void ExpressionBuilder::exprPreDecrement() {
  replaceTopUnary(DECREMENT_BEFORE, expressionStack.top(0, "exprPreDecrement").valueType());
}

void ExpressionBuilder::exprBinary(NodeKind kind) {
  // The right operand was pushed last and so comes off first. Swapping the two pops would turn a -
  // b into b - a.
  expression_t right = expressionStack.pop("exprBinary");
  expression_t left = expressionStack.pop("exprBinary");
  expressionStack.push(expression_t::makeBinary(kind, left, right, currentSpan, type_t()));
}

void ExpressionBuilder::exprAssignment(NodeKind kind) {
  expression_t right = expressionStack.pop("exprAssignment");
  expression_t left = expressionStack.pop("exprAssignment");
  // The assignment takes the type of its left side, so it can serve as an operand of that type in
  // a larger expression.
  expressionStack.push(expression_t::makeBinary(kind, left, right, currentSpan, left.valueType()));
}

void ExpressionBuilder::exprArray() {
  expression_t index = expressionStack.pop("exprArray");
  expression_t array = expressionStack.pop("exprArray");
  const type_t arrayType = array.valueType();
  // Stays empty when the operand is not an array. The node is made all the same and no error is
  // reported here.
  type_t element;
  if (arrayType.hasKind(ARRAY_INDEXING)) {
    element = arrayType.elementOf();
  }
  expressionStack.push(expression_t::makeBinary(ARRAY_INDEXING, array, index, currentSpan, element));
}

void ExpressionBuilder::exprComma() {
  expression_t second = expressionStack.pop("exprComma");
  expression_t first = expressionStack.pop("exprComma");
  // The value of a sequence is that of its second expression, and so is its type.
  expressionStack.push(expression_t::makeBinary(SEQUENCE, first, second, currentSpan, second.valueType()));
}

void ExpressionBuilder::exprInlineIf() {
  // The operands come back in the order they were pushed: c ? a : b gives c, a, b. The type is
  // taken from a alone; b is not compared with it here.
  std::vector<expression_t> operands = expressionStack.take(3, "exprInlineIf");
  expressionStack.push(expression_t::makeTernary(CONDITIONAL, operands[0], operands[1], operands[2], currentSpan,
                                                 operands[1].valueType()));
}

void ExpressionBuilder::exprTernary(NodeKind kind, bool firstIsTrue) {
  expression_t first;
  std::vector<expression_t> rest;
  // With firstIsTrue only two operands were pushed, and taking three would consume one that
  // belongs to an enclosing expression. The integer constant 1 fills the first place, so the node
  // has three children either way.
  if (firstIsTrue) {
    rest = expressionStack.take(2, "exprTernary");
    first = makeConstant(1);
  } else {
    std::vector<expression_t> all = expressionStack.take(3, "exprTernary");
    first = all[0];
    rest = {all[1], all[2]};
  }
  expressionStack.push(expression_t::makeTernary(kind, first, rest[0], rest[1], currentSpan, type_t()));
}

void ExpressionBuilder::exprNary(NodeKind kind, int count) {
  // Takes the last count operands and keeps their order, so the first one pushed becomes the first
  // child.
  std::vector<expression_t> operands = expressionStack.take(announcedCount(count, "exprNary"), "exprNary");
  expressionStack.push(expression_t::makeVariadic(kind, std::move(operands), currentSpan, type_t()));
}

// ---------------------------------------------------------------------------
// Calls and members

void ExpressionBuilder::exprCallBegin() {}

// Expects the callee below its arguments: f(a, b) arrives with a count of 2 and is taken as f, a,
// b. Each path leaves exactly one expression, also after a reported error.
void ExpressionBuilder::exprCallEnd(int argumentCount) {
  const std::size_t count = announcedCount(argumentCount, "exprCallEnd");
  std::vector<expression_t> call = expressionStack.take(count + 1, "exprCallEnd");
  const expression_t& callee = call[0];
  // Held by value because callee refers into the vector that is moved away when the function call
  // node is made.
  const type_t calleeType = callee.valueType();

  switch (calleeType.nodeKind()) {
    case TYPE_FUNCTION:
      // Child 0 of a function type is its return type, which makes up for the callee in the
      // vector. For f(a, b) both sides are 3. A mismatch is reported, but the node is still built.
      if (call.size() != static_cast<std::size_t>(calleeType.childCount())) {
        reportError("$Wrong_number_of_arguments");
      }
      expressionStack.push(expression_t::makeVariadic(FUNCTION_CALL, std::move(call), currentSpan, calleeType[0]));
      return;
    case TYPE_PROCESS_COPY: {
      // The type of a process family has one child per parameter and none for a result, hence the
      // 1 added for the callee: P(1, 2) has 3 entries against 2 children.
      if (call.size() != static_cast<std::size_t>(calleeType.childCount()) + 1) {
        reportError("$Wrong_number_of_arguments");
      }
      std::vector<expression_t> arguments(call.begin() + 1, call.end());
      expressionStack.push(indexProcessFamily(callee, arguments));
      return;
    }
    default:
      reportError("$Function_expected");
      // A constant 0 takes the place of the call, so the enclosing expression keeps its operand
      // count.
      expressionStack.push(makeConstant(0));
      return;
  }
}

expression_t ExpressionBuilder::indexProcessFamily(expression_t callee, const std::vector<expression_t>& arguments) {
  const auto* instance = static_cast<const InstanceRecord*>(callee.referencedSymbol().userData());
  // Without an instance record there are no parameters to build dimensions from, so this ends like
  // a call of something that is not a function.
  if (instance == nullptr) {
    reportError("$Function_expected");
    return makeConstant(0);
  }
  // The family is an array of processes with one dimension per open
  // parameter, indexed by that parameter's type.
  const int32_t levels = instance->freeParameterCount;
  type_t family = type_t::makeProcessType(instance->templateRecord->localDeclarations.frame, SourceSpan());
  // Wraps from the last parameter to the first, so that the first becomes the outermost dimension.
  // With parameters a and b, i = 1 wraps by b and i = 0 by a, and the first argument then indexes
  // a.
  for (int32_t i = levels - 1; i >= 0; --i) {
    family = type_t::makeArrayType(family, instance->parameterFrame.symbolAt(i).declaredType(), SourceSpan());
  }
  callee.setValueType(family);

  // Surplus arguments (already reported) would index below the process
  // type, which has no further dimension.
  expression_t result = callee;
  // A negative level count is raised to 0 before the conversion, which would otherwise make it a
  // huge unsigned number. With 2 levels and 3 arguments, 2 are used.
  const std::size_t usable = std::min(arguments.size(), static_cast<std::size_t>(std::max(levels, 0)));
  for (std::size_t i = 0; i < usable; ++i) {
    // Each step removes one dimension from the type. With as many arguments as levels the result
    // is a process; with fewer it remains an array.
    const type_t element = result.valueType().elementOf();
    result = expression_t::makeBinary(ARRAY_INDEXING, result, arguments[i], currentSpan, element);
  }
  return result;
}

void ExpressionBuilder::exprDot(const char* name) {
  expression_t& top = expressionStack.top(0, "exprDot");
  // A copy, because top is a reference to the stack entry that is overwritten below while the
  // record becomes a child of the new node.
  const expression_t record = top;
  const type_t type = record.valueType();

  if (type.hasKind(TYPE_STRUCT)) {
    const int32_t index = type.fieldPosition(name);
    if (index < 0) {
      // On the error paths the record itself stays on the stack as the result, so the depth is the
      // same as after a successful access.
      errorf("%s $has_no_member_named %s", record.text(true).c_str(), name);
      return;
    }
    top = expression_t::makeFieldAccess(record, index, currentSpan, type.child(index));
    return;
  }
  if (type.hasKind(TYPE_PROCESS)) {
    const SymbolRef process = record.referencedSymbol();
    const auto* instance = static_cast<const InstanceRecord*>(process.userData());
    const int32_t index = type.fieldPosition(name);
    // A process without an instance record is reported like an unknown member, since the record is
    // needed below to adapt the member's type.
    if (index < 0 || instance == nullptr) {
      errorf("%s $has_no_member_named %s", record.text(true).c_str(), name);
      return;
    }
    const type_t member = type.child(index);
    if (member.hasKind(TYPE_LOCATION)) {
      // A location of a process used as a condition.
      top = expression_t::makeFieldAccess(record, index, currentSpan, type_t::makeBasic(TYPE_BOOL));
      return;
    }
    // Scalar sets declared in the template become distinct per process,
    // and the template's parameters are replaced by the process's arguments.
    type_t memberType = member.withName(instance->templateRecord->symbol.name() + "::", process.name() + "::");
    // The bindings are applied one after another, each to the result of the one before. With N
    // bound to 5, a member of type int[0,N] becomes int[0,5].
    for (const auto& [parameter, argument] : instance->argumentBindings) {
      memberType = memberType.substituted(parameter, argument);
    }
    top = expression_t::makeFieldAccess(record, index, currentSpan, memberType);
    return;
  }
  errorf("%s $is_not_a_structure", record.text(true).c_str());
}

void ExpressionBuilder::exprScenario(const char* name) {
  SymbolRef chart;
  // An unknown name is handled as in exprId, with false as the placeholder. What kind of symbol a
  // known name stands for is not checked here.
  if (!findSymbol(name, chart)) {
    exprFalse();
    throw TypeException(boost::format("$Unknown_identifier: %1%") % name);
  }
  expressionStack.push(expression_t::makeUnary(SCENARIO_CHECK, expression_t::makeIdentifier(chart, SourceSpan()),
                                               currentSpan, type_t()));
}

// ---------------------------------------------------------------------------
// Quantifiers

void ExpressionBuilder::openQuantifier(const char* name) {
  // The range is the type pushed last. It is consumed here, and the bound variable becomes the
  // first symbol of a new scope, where closeQuantifier looks for it.
  type_t range = typeStack.pop("quantifier");
  // The bound variable is made constant, unless its type already is, so the body sees it as a
  // value that cannot be assigned.
  if (!range.hasKind(CONSTANT_VALUE)) {
    range = type_t::withQualifier(range, CONSTANT_VALUE, SourceSpan());
  }
  FrameRef scope = FrameRef::createChild(currentScope());
  enterScopeFrame(scope);
  scope.declare(name, range, nullptr);
  // Reported only after the scope is open and the variable declared, so the body can still use the
  // name and the end callback still finds its scope.
  if (!range.hasKind(TYPE_INT) && !range.hasKind(TYPE_SCALAR)) {
    reportError("$Quantifier_must_range_over_integer_or_scalar_set");
  }
}

// Replaces the body on top of the stack by a node holding the bound variable and the body, then
// leaves the scope. The begin and end callbacks must therefore nest properly.
void ExpressionBuilder::closeQuantifier(NodeKind kind) {
  const FrameRef scope = currentScope();
  // Only the global frame, or a frame without a symbol, means that no openQuantifier came before.
  if (frameStack.size() <= 1 || scope.symbolCount() == 0) {
    throw Bug("builder: a quantifier ends without its scope");
  }
  expression_t& body = expressionStack.top(0, "quantifier end");
  expression_t bound = expression_t::makeIdentifier(scope.symbolAt(0), currentSpan);
  body = expression_t::makeBinary(kind, bound, body, currentSpan, type_t());
  leaveScopeFrame();
}

void ExpressionBuilder::exprForAllBegin(const char* name) { openQuantifier(name); }

// Goes through the virtual exprForAllBegin, so a derived builder that overrides that one callback
// also affects the begin of exists and sum. The end callbacks are separate, since each has its own
// node kind.
void ExpressionBuilder::exprExistsBegin(const char* name) { exprForAllBegin(name); }

void ExpressionBuilder::exprSumBegin(const char* name) { exprForAllBegin(name); }

void ExpressionBuilder::exprForAllEnd(const char*) { closeQuantifier(FOR_ALL); }

void ExpressionBuilder::exprExistsEnd(const char*) { closeQuantifier(EXISTS); }

void ExpressionBuilder::exprSumEnd(const char*) { closeQuantifier(SUM_OVER); }

// ---------------------------------------------------------------------------
// Statistical queries

namespace {

// Cursor over operands taken from the stack in announcement order.
class OperandReader {
 public:
  explicit OperandReader(std::vector<expression_t> operands) : operands_(std::move(operands)) {}
  // Reads front to back. Reading past the last operand throws std::out_of_range, so a wrong entry
  // count does not pass unnoticed.
  expression_t next() { return operands_.at(position_++); }

 private:
  std::vector<expression_t> operands_;
  std::size_t position_ = 0;
};

// Stack entries a run bound occupies: the clock of a kind-2 bound.
std::size_t runBoundEntries(int boundKind) { return boundKind >= 2 ? 1 : 0; }

// The run bound operand: the constant kind (0 steps, 1 time), or the clock
// or cost expression the reader pushed for a kind-2 bound.
expression_t readRunBound(OperandReader& operands, int boundKind) {
  // The condition must match runBoundEntries. If only one of them changed, the operands after the
  // run bound would be read one place off.
  if (boundKind >= 2) {
    return operands.next();
  }
  return expression_t::makeInteger(boundKind, SourceSpan());
}

}  // namespace

void ExpressionBuilder::exprProbaQualitative(int boundKind, int pathCode, NodeKind comparison, double probability) {
  // Order on the stack: the run bound if there is one, then the bound, then the formula. A kind-2
  // query takes 3 entries, the others 2.
  OperandReader operands(expressionStack.take(runBoundEntries(boundKind) + 2, "exprProbaQualitative"));
  expression_t run = readRunBound(operands, boundKind);
  expression_t bound = operands.next();
  expression_t formula = operands.next();

  NodeKind kind;
  expression_t threshold;
  if (comparison == LESS_EQUAL) {
    // P(box f) <= p is checked as P(diamond not f) >= 1 - p, and the
    // other way round.
    formula = expression_t::makeUnary(LOGICAL_NOT, formula, currentSpan, type_t());
    // A box formula f with at most 0.25 becomes diamond not f with at least 0.75. Both the formula
    // and the kind must change together with the threshold.
    threshold = expression_t::makeReal(1.0 - probability, currentSpan);
    kind = pathCode == boxPath ? PROBABILITY_DIAMOND_THRESHOLD : PROBABILITY_BOX_THRESHOLD;
  } else {
    threshold = expression_t::makeReal(probability, currentSpan);
    kind = pathCode == boxPath ? PROBABILITY_BOX_THRESHOLD : PROBABILITY_DIAMOND_THRESHOLD;
  }
  expressionStack.push(expression_t::makeVariadic(kind, {run, bound, formula, threshold}, currentSpan, type_t()));
}

void ExpressionBuilder::exprProbaQuantitative(int boundKind, int pathCode, bool withCondition) {
  const std::size_t entries = runBoundEntries(boundKind) + 2 + (withCondition ? 1 : 0);
  OperandReader operands(expressionStack.take(entries, "exprProbaQuantitative"));
  expression_t run = readRunBound(operands, boundKind);
  expression_t bound = operands.next();
  // The condition lies between the bound and the goal on the stack. Without one, the constant true
  // takes its place, so the node has four children in either case.
  expression_t condition = withCondition ? operands.next() : makeBoolean(1);
  expression_t goal = operands.next();
  const NodeKind kind = pathCode == boxPath ? PROBABILITY_BOX_ESTIMATE : PROBABILITY_DIAMOND_ESTIMATE;
  // The node does not keep the stack order: the condition goes before the bound.
  expressionStack.push(expression_t::makeVariadic(kind, {run, condition, bound, goal}, currentSpan, type_t()));
}

void ExpressionBuilder::exprProbaCompare(int boundKind1, int pathCode1, int boundKind2, int pathCode2) {
  // Two bounds and two formulas make the 4, plus an entry for each kind-2 run bound. Kinds 1 and 2
  // together take 5.
  const std::size_t entries = runBoundEntries(boundKind1) + runBoundEntries(boundKind2) + 4;
  OperandReader operands(expressionStack.take(entries, "exprProbaCompare"));
  expression_t run1 = readRunBound(operands, boundKind1);
  expression_t bound1 = operands.next();
  expression_t formula1 = operands.next();
  expression_t run2 = readRunBound(operands, boundKind2);
  expression_t bound2 = operands.next();
  expression_t formula2 = operands.next();
  // Both path codes are kept as integer children, because a single node kind covers the box and
  // diamond forms of either side. The first query fills children 0 to 3, the second 4 to 7.
  expressionStack.push(
      expression_t::makeVariadic(PROBABILITY_COMPARISON,
                                 {run1, bound1, expression_t::makeInteger(pathCode1, SourceSpan()), formula1, run2,
                                  bound2, expression_t::makeInteger(pathCode2, SourceSpan()), formula2},
                                 currentSpan, type_t()));
}

void ExpressionBuilder::exprProbaExpected(int boundKind, const char* aggregate) {
  int32_t which;
  // Settled before anything is taken from the stack, so an aggregate other than min or max throws
  // with the operands still in place. The node records min as 0 and max as 1 in its last child.
  if (std::string(aggregate) == "min") {
    which = 0;
  } else if (std::string(aggregate) == "max") {
    which = 1;
  } else {
    throw TypeException("min or max expected");
  }
  OperandReader operands(expressionStack.take(runBoundEntries(boundKind) + 3, "exprProbaExpected"));
  expression_t run = readRunBound(operands, boundKind);
  expression_t bound = operands.next();
  expression_t runs = operands.next();
  expression_t value = operands.next();
  expressionStack.push(expression_t::makeVariadic(
      EXPECTED_VALUE, {run, bound, runs, value, expression_t::makeInteger(which, SourceSpan())}, currentSpan,
      type_t()));
}

void ExpressionBuilder::exprSimulate(int runs, int boundKind, int count) {
  const std::size_t observed = announcedCount(count, "exprSimulate");
  // Takes the optional run bound, one bound and the observed expressions. For kind 1 with two
  // observed expressions that is 3 entries, and the node gets 5 children: runs, kind, bound and
  // the two expressions.
  OperandReader operands(expressionStack.take(runBoundEntries(boundKind) + 1 + observed, "exprSimulate"));
  std::vector<expression_t> list;
  list.push_back(expression_t::makeInteger(runs, SourceSpan()));
  list.push_back(readRunBound(operands, boundKind));
  list.push_back(operands.next());
  for (std::size_t i = 0; i < observed; ++i) {
    list.push_back(operands.next());
  }
  expressionStack.push(expression_t::makeVariadic(SIMULATION_RUNS, list, currentSpan, type_t()));
}

// ---------------------------------------------------------------------------
// MITL formulas

void ExpressionBuilder::exprMitlAtom() { replaceTopUnary(MITL_ATOM, type_t()); }

void ExpressionBuilder::exprMitlNext() { replaceTopUnary(MITL_NEXT, type_t()); }

void ExpressionBuilder::exprMitlRoot() { replaceTopUnary(MITL_FORMULA, type_t()); }

// Uses the helper below and not the virtual exprBinary, so an override of exprBinary does not see
// the MITL connectives.
void ExpressionBuilder::exprMitlConj() { exprBinaryNode(MITL_CONJUNCTION); }

void ExpressionBuilder::exprMitlDisj() { exprBinaryNode(MITL_DISJUNCTION); }

void ExpressionBuilder::exprMitlUntil(int lower, int upper) { exprBoundedMitl(MITL_UNTIL, lower, upper); }

void ExpressionBuilder::exprMitlRelease(int lower, int upper) { exprBoundedMitl(MITL_RELEASE, lower, upper); }

void ExpressionBuilder::exprBinaryNode(NodeKind kind) {
  expression_t right = expressionStack.pop("MITL operator");
  expression_t left = expressionStack.pop("MITL operator");
  expressionStack.push(expression_t::makeBinary(kind, left, right, currentSpan, type_t()));
}

// The interval limits are not on the stack; they come as plain numbers and are placed between the
// operands. A until B with limits 2 and 5 becomes a node with the children A, 2, 5, B.
void ExpressionBuilder::exprBoundedMitl(NodeKind kind, int lower, int upper) {
  expression_t right = expressionStack.pop("MITL operator");
  expression_t left = expressionStack.pop("MITL operator");
  expressionStack.push(expression_t::makeVariadic(
      kind,
      {left, expression_t::makeInteger(lower, SourceSpan()), expression_t::makeInteger(upper, SourceSpan()), right},
      currentSpan, type_t()));
}

// ---------------------------------------------------------------------------
// Observer property and dependencies

bool ExpressionBuilder::isPropertyBuilder() { return false; }

// Builds the check from two locations of the observer process. The process must be visible from
// the current scope; a missing process or location is raised as a Bug, not as an error in the
// user's input.
expression_t ExpressionBuilder::makeObserverProperty() {
  SymbolRef observer;
  if (!findSymbol(system.observerName, observer)) {
    throw Bug("observer property: no process named \"" + system.observerName + "\"");
  }
  // Makes the access to a named location with type bool, the same form that exprDot gives to a
  // location of a process.
  auto locationTest = [&](const char* location) {
    expression_t process = expression_t::makeIdentifier(observer, SourceSpan());
    const int32_t index = process.valueType().fieldPosition(location);
    if (index < 0) {
      throw Bug("observer property: process \"" + system.observerName + "\" has no location " + location);
    }
    return expression_t::makeFieldAccess(process, index, currentSpan, type_t::makeBasic(TYPE_BOOL));
  };
  expression_t lower = locationTest("lmin");
  expression_t upper = locationTest("lmax");
  return expression_t::makeBinary(OBSERVER_BOUNDS_CHECK, lower, upper, currentSpan, type_t());
}

// Adds the symbols an expression reads, then those read by the initialisers of the variables among
// them, until nothing new turns up. With N initialised to M + 1, an expression reading N adds both
// N and M.
void ExpressionBuilder::gatherExpressionDependencies(std::set<SymbolRef>& symbols, const expression_t& expression) {
  std::set<SymbolRef> work;
  expression.collectReadSymbols(work);
  while (!work.empty()) {
    // Copied before the erase, which destroys the element in the set.
    const SymbolRef symbol = *work.begin();
    work.erase(work.begin());
    // The result set also marks what has been followed, so a symbol that the caller had already
    // put there is not followed again.
    if (!symbols.insert(symbol).second) {
      continue;  // already followed: cycles end here
    }
    // Symbols that are not variables are kept in the result, but there is no initialiser to follow
    // from them.
    if (const VariableRecord* variable = variableRecordOf(symbol)) {
      if (!variable->initialiser.isNull()) {
        variable->initialiser.collectReadSymbols(work);
      }
    }
  }
}

// Collects over the whole type into one set, so the ranges nested in a larger type contribute
// together. For int[0,N] this adds N and whatever the initialiser of N reads.
void ExpressionBuilder::gatherTypeDependencies(std::set<SymbolRef>& symbols, const type_t& type) {
  // Every part of the type is looked at; the bounds of a range are its
  // expressions (its children 1 and 2 only hold them).
  allPartsOf(type, [&](const type_t& part) {
    if (part.nodeKind() == TYPE_RANGE) {
      const auto [lower, upper] = part.bounds();
      gatherExpressionDependencies(symbols, lower);
      gatherExpressionDependencies(symbols, upper);
      return PartVerdict::Descend;
    }
    return PartVerdict::DescendAll;
  });
}

}  // namespace ZYNT
