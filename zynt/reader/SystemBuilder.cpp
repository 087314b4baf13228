/*
 * Turns the readers' callbacks for templates, locations, edges, instantiations and the system line
 * into records of the model. Operands arrive on the expression and type stacks, and a callback
 * takes its own off even when it has no record to put them in, so the stacks stay level after a
 * reported error. The open template decides where declarations go and the open edge where labels
 * go; the model owns both records. Begin callbacks enter scopes and End callbacks leave them,
 * while frames remembered in members let a later Begin clean up after an End lost to a syntax
 * error.
 */
#include "zynt/reader/SystemBuilder.h"

#include <algorithm>

#include <boost/format.hpp>

#include "zynt/model/Exceptions.h"

namespace ZYNT {

// currentTemplate is inherited, so it cannot stand in the initialiser list and is set in the body.
SystemBuilder::SystemBuilder(TimedAutomataSystem& system) : StatementBuilder(system) { currentTemplate = nullptr; }

SystemBuilder::~SystemBuilder() = default;

// A missing template means that the callbacks came in the wrong order, so this raises Bug instead
// of adding to the model's error list.
TemplateRecord& SystemBuilder::openTemplate(const char* operation) {
  if (currentTemplate == nullptr) {
    throw Bug(std::string(operation) + ": no template is open");
  }
  return *currentTemplate;
}

declarations_t& SystemBuilder::declarationsInScope() {
  return currentTemplate != nullptr ? currentTemplate->localDeclarations : system.globals();
}

// The stack is searched first because leaveScopesThrough raises Bug for a frame that is not open,
// and the remembered one may be gone already: procEnd, for instance, drops a lost edge scope along
// with the template's frame but leaves edgeScope set.
void SystemBuilder::leaveLostScope(FrameRef& scope, const char* operation) {
  if (scope.isNull()) {
    return;
  }
  for (std::size_t depth = 0; depth < frameStack.size(); ++depth) {
    if (frameStack.top(depth) == scope) {
      leaveScopesThrough(scope, operation);
      break;
    }
  }
  scope = FrameRef();
}

// Once the pending parameters are in the new scope they are replaced by a fresh root frame, so the
// next construct does not inherit them.
FrameRef SystemBuilder::openParameterScope() {
  FrameRef scope = FrameRef::createChild(currentScope());
  scope.appendAll(pendingParameters);
  enterScopeFrame(scope);
  pendingParameters = FrameRef::createRoot();
  return scope;
}

// The user data is cast only after the symbol's own kind has been checked, since a symbol of
// another kind may carry a different record.
const InstanceRecord* SystemBuilder::findInstance(const std::string& name, bool scenarioToo, SymbolRef& symbol) const {
  if (!findSymbol(name, symbol)) {
    return nullptr;
  }
  const NodeKind kind = symbol.declaredType().nodeKind();
  if (kind != TYPE_INSTANCE && !(scenarioToo && kind == TYPE_LSC_INSTANCE)) {
    return nullptr;
  }
  return static_cast<const InstanceRecord*>(symbol.userData());
}

// An instance's type has one child for each parameter still open. With two open parameters, three
// arguments give $Too_many_arguments and one gives $Too_few_arguments; in both cases exactly count
// expressions leave the stack and the callers create or bind nothing.
bool SystemBuilder::takeArguments(const SymbolRef& instance, std::size_t count, std::vector<expression_t>& arguments) {
  const auto open = static_cast<std::size_t>(instance.declaredType().childCount());
  if (count != open) {
    reportError(count < open ? "$Too_few_arguments" : "$Too_many_arguments");
    popExpressions(count);
    return false;
  }
  arguments = expressionStack.take(count, "arguments");
  return true;
}

// ---------------------------------------------------------------------------
// Templates

void SystemBuilder::procBegin(const char* name, bool isTimedAutomaton, const char* type, const char* mode) {
  // Templates do not nest: one still open lost its end to a syntax error.
  if (currentTemplate != nullptr) {
    // The qualified call runs this class's procEnd even if a subclass overrides it. Closing comes
    // before the duplicate check so that currentScope() is the enclosing scope, not the inside of
    // the lost template.
    SystemBuilder::procEnd();
  }
  // A duplicate is reported but the template is still created, because the callbacks for its body
  // need an open one.
  if (currentScope().indexOfName(name) != -1) {
    reportError((boost::format("$Duplicate_definition_of %1%") % name).str());
  }
  // A name listed in lscTemplateNames makes a scenario chart even when isTimedAutomaton is true.
  // Type and mode are passed on for charts; an automaton gets empty strings.
  const bool chart =
      !isTimedAutomaton || std::find(lscTemplateNames.begin(), lscTemplateNames.end(), name) != lscTemplateNames.end();
  if (chart) {
    currentTemplate = &system.appendTemplate(name, pendingParameters, false, type, mode);
  } else {
    currentTemplate = &system.appendTemplate(name, pendingParameters, true, std::string(), std::string());
  }
  enterScopeFrame(currentTemplate->localDeclarations.frame);
  pendingParameters = FrameRef::createRoot();
}

// Leaving the template's frame comes last and also drops scopes still open above it, such as that
// of an edge without its end.
void SystemBuilder::procEnd() {
  TemplateRecord& closing = openTemplate("procEnd");
  // A function of the template whose end a syntax error swallowed.
  if (insideFunction()) {
    closeFunction();
  }
  currentTemplate = nullptr;
  closeLabelledRecords();
  leaveScopesThrough(closing.localDeclarations.frame, "procEnd");
}

void SystemBuilder::closeLabelledRecords() {
  openEdge = nullptr;
  openMessage = nullptr;
  openCondition = nullptr;
  openLscUpdate = nullptr;
}

// ---------------------------------------------------------------------------
// Locations and branchpoints

void SystemBuilder::procState(const char* name, bool hasInvariant, bool hasExponentialRate) {
  TemplateRecord& owner = openTemplate("procState");
  expression_t rate;
  expression_t invariant;
  // The rate lies on top, so swapping the two pops would exchange the operands when both flags are
  // set. An operand without its flag stays the null expression.
  if (hasExponentialRate) {
    rate = expressionStack.pop("procState");
  }
  if (hasInvariant) {
    invariant = expressionStack.pop("procState");
  }
  system.appendLocation(owner, name, invariant, rate);
}

// The mark is a prefix wrapped around the location's type and written back to the symbol. A
// location that is already urgent therefore stays as it is when procStateCommit names it, and only
// an error is added.
void SystemBuilder::markLocation(const char* name, NodeKind mark, NodeKind otherMark) {
  SymbolRef location;
  if (!findSymbol(name, location) || !location.declaredType().hasKind(TYPE_LOCATION)) {
    reportError("$Location_expected");
    return;
  }
  const type_t type = location.declaredType();
  if (type.hasKind(otherMark)) {
    reportError("$States_cannot_be_committed_and_urgent_at_the_same_time");
    return;
  }
  location.assignType(type_t::withQualifier(type, mark, currentSpan));
}

void SystemBuilder::procStateCommit(const char* name) { markLocation(name, PREFIX_COMMITTED, PREFIX_URGENT); }

void SystemBuilder::procStateUrgent(const char* name) { markLocation(name, PREFIX_URGENT, PREFIX_COMMITTED); }

void SystemBuilder::procStateInit(const char* name) {
  TemplateRecord& owner = openTemplate("procStateInit");
  SymbolRef location;
  if (!findSymbol(name, location) || !location.declaredType().hasKind(TYPE_LOCATION)) {
    reportError("$Location_expected");
    return;
  }
  owner.initialLocationSymbol = location;
}

void SystemBuilder::procBranchpoint(const char* name) {
  system.appendBranchpoint(openTemplate("procBranchpoint"), name);
}

// ---------------------------------------------------------------------------
// Edges

bool SystemBuilder::findLocationOrBranchpoint(const char* name, SymbolRef& symbol) const {
  if (!findSymbol(name, symbol)) {
    return false;
  }
  const type_t type = symbol.declaredType();
  return type.hasKind(TYPE_LOCATION) || type.hasKind(TYPE_BRANCHPOINT);
}

void SystemBuilder::procEdgeBegin(const char* source, const char* target, bool controllable, const char* action) {
  TemplateRecord& owner = openTemplate("procEdgeBegin");
  // Edges do not nest: the scope of one whose end was lost is left first.
  leaveLostScope(edgeScope, "procEdgeBegin");
  // Closing here also leaves openEdge null when the new edge is refused, so its labels cannot
  // overwrite those of the edge before it.
  closeLabelledRecords();
  SymbolRef from;
  SymbolRef to;
  const bool sourceFound = findLocationOrBranchpoint(source, from);
  // The target is looked up only after the source was found, so an edge with two unknown ends
  // yields one error, about the source.
  const bool targetFound = sourceFound && findLocationOrBranchpoint(target, to);
  if (!sourceFound || !targetFound) {
    reportError(sourceFound ? "$No_such_location_or_branchpoint_(destination)"
                            : "$No_such_location_or_branchpoint_(source)");
    openEdge = nullptr;
    edgeScope = FrameRef::createChild(currentScope());
    enterScopeFrame(edgeScope);
    return;
  }
  openEdge = &system.appendEdge(owner, from, to, controllable, action);
  // These constants stand until procGuard, procUpdate or procProb replaces them, so an edge
  // without labels has 1 for all three.
  openEdge->guardExpr = makeConstant(1);
  openEdge->updateExpr = makeConstant(1);
  openEdge->probabilityExpr = makeConstant(1);
  edgeScope = FrameRef::createChild(currentScope());
  // The edge and the scope stack share this frame, so a name that procSelect declares through
  // selectFrame is visible to the labels read after it.
  openEdge->selectFrame = edgeScope;
  enterScopeFrame(edgeScope);
}

void SystemBuilder::procEdgeEnd(const char*, const char*) {
  leaveScopesThrough(edgeScope, "procEdgeEnd");
  edgeScope = FrameRef();
  closeLabelledRecords();
}

void SystemBuilder::procSelect(const char* name) {
  if (openEdge == nullptr) {
    typeStack.pop("procSelect");
    return;
  }
  bindSelect(name, openEdge->selectFrame);
}

void SystemBuilder::procGuard() {
  const expression_t guard = expressionStack.pop("procGuard");
  if (openEdge != nullptr) {
    openEdge->guardExpr = guard;
  }
}

void SystemBuilder::procSync(int direction) {
  const expression_t channel = expressionStack.pop("procSync");
  if (openEdge != nullptr) {
    openEdge->syncExpr = expression_t::makeSynchronisation(channel, direction, currentSpan);
  }
}

void SystemBuilder::procUpdate() {
  const expression_t update = expressionStack.pop("procUpdate");
  if (openEdge != nullptr) {
    openEdge->updateExpr = update;
  }
}

void SystemBuilder::procProb() {
  const expression_t weight = expressionStack.pop("procProb");
  if (openEdge != nullptr) {
    openEdge->probabilityExpr = weight;
  }
}

// The type is popped before the checks, so a refused binding leaves the stack level and declares
// nothing. An int type without a range is refused too. Shadowing only warns, and the name is still
// declared.
void SystemBuilder::bindSelect(const char* name, FrameRef target) {
  type_t type = typeStack.pop("select binding");
  if (!type.hasKind(CONSTANT_VALUE)) {
    type = type_t::withQualifier(type, CONSTANT_VALUE, SourceSpan());
  }
  if (!type.hasKind(TYPE_SCALAR) && !type.hasKind(TYPE_INT)) {
    reportError("$Scalar_set_or_integer_expected");
    return;
  }
  if (!type.hasKind(TYPE_RANGE)) {
    reportError("$Range_expected");
    return;
  }
  SymbolRef shadowed;
  if (findSymbol(name, shadowed)) {
    reportWarning((boost::format("%1% $shadows_a_variable") % name).str());
  }
  target.declare(name, type, nullptr);
}

// ---------------------------------------------------------------------------
// Instantiation and the system line

void SystemBuilder::instantiationBegin(const char* name, int, const char* templateName) {
  leaveLostScope(instantiationScope, "instantiationBegin");
  if (currentScope().indexOfName(name) != -1) {
    reportError((boost::format("$Duplicate_definition_of %1%") % name).str());
  }
  SymbolRef source;
  // The template is looked up before the parameter scope opens, and instantiationEnd looks again
  // after leaving it, so a parameter of the same name cannot hide the template. The scope is
  // opened even after an error, because instantiationEnd has to leave it.
  if (findInstance(templateName, true, source) == nullptr) {
    reportError("$Not_a_template");
  }
  instantiationScope = openParameterScope();
}

void SystemBuilder::instantiationEnd(const char* name, int, const char* templateName, int argumentCount) {
  const std::size_t count = announcedCount(argumentCount, "instantiationEnd");
  const FrameRef parameters = instantiationScope;
  leaveScopesThrough(parameters, "instantiationEnd");
  instantiationScope = FrameRef();

  SymbolRef sourceSymbol;
  const InstanceRecord* source = findInstance(templateName, true, sourceSymbol);
  if (source == nullptr) {
    popExpressions(count);  // reported by instantiationBegin
    return;
  }
  std::vector<expression_t> arguments;
  if (!takeArguments(sourceSymbol, count, arguments)) {
    return;
  }
  InstanceRecord& instance = sourceSymbol.declaredType().nodeKind() == TYPE_INSTANCE
                                 ? system.appendInstance(name, *source, parameters, arguments)
                                 : system.appendLscInstance(name, *source, parameters, arguments);
  // Arguments bound to parameters that size arrays or scalar sets must be
  // known before the model runs, and so must what they read.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Argument i belongs to open parameter i. If the second parameter sizes an array and is given
    // N + 1, then i is 1 and the symbols that N + 1 reads are gathered for the new instance.
    if (source->compileTimeSymbols.count(source->parameterFrame.symbolAt(static_cast<int32_t>(i))) != 0) {
      gatherExpressionDependencies(instance.compileTimeSymbols, arguments[i]);
    }
  }
}

// Both checks throw before anything is appended. The process then takes the current priorityLevel:
// starting from 0, naming A and B, calling incProcPriority and naming C gives levels 0, 0 and 1.
void SystemBuilder::process(const char* name) {
  SymbolRef symbol;
  if (!findSymbol(name, symbol)) {
    throw TypeException(boost::format("$No_such_process: %1%") % name);
  }
  if (symbol.declaredType().nodeKind() != TYPE_INSTANCE || symbol.userData() == nullptr) {
    throw TypeException(boost::format("$Not_a_template: %1%") % symbol.name());
  }
  system.appendProcess(*static_cast<const InstanceRecord*>(symbol.userData()));
  procPriority(name);
}

// ---------------------------------------------------------------------------
// Storage

VariableRecord* SystemBuilder::addVariable(const type_t& type, const std::string& name,
                                           const expression_t& initialiser) {
  // An open function takes precedence over the open template: its locals are declared in the
  // current scope, which may be that of a nested block.
  if (openFunction != nullptr) {
    FrameRef scope = currentScope();
    return &system.declareVariableIn(*openFunction, scope, type, name, initialiser);
  }
  return &system.declareVariable(declarationsInScope(), type, name, initialiser);
}

// openFunction is handed over to be pointed at the new record; while it is set, addVariable stores
// into that function.
bool SystemBuilder::addFunction(const type_t& type, const std::string& name) {
  return system.declareFunction(declarationsInScope(), type, name, openFunction);
}

}  // namespace ZYNT
