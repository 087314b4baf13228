/*
 * Builds and edits the parsed model, and prints parts of it as text. A typical append puts an
 * empty record at the end of its list, declares a symbol whose user data is that record's address,
 * then fills in the fields, so a record's address must stay fixed for as long as its symbol is in
 * use. Names meet in scope frames: the global frame holds templates, instances and processes, and
 * each template's local frame is its child. Locations, branchpoints and variables refuse a
 * repeated name by throwing once the record and symbol are already in place, while functions
 * report it by a return value. The text functions at the end only read records.
 */
#include "zynt/model/System.h"

#include "zynt/model/Exceptions.h"
#include "zynt/model/Statement.h"

#include <boost/format.hpp>

namespace ZYNT {

namespace {

[[noreturn]] void throwDuplicate(const std::string& name) {
  throw TypeException(boost::format("$Duplicate_definition_of %1%") % name);
}

// A TemplateRecord passed here becomes a reference to its InstanceRecord base before the address
// turns into void*. Readers cast the user data back to InstanceRecord*, so the pointer must have
// been that type when it was stored.
void* recordAddress(InstanceRecord& record) { return static_cast<void*>(&record); }

}  // namespace

// The arena has to be installed before the first declaration, so the scope object opens ahead of
// the root frame and the built-in clock.
TimedAutomataSystem::TimedAutomataSystem() : arena(NodeArena::create()) {
  try {
    NodeArenaScope scope(arena);
    globalDeclarations.frame = FrameRef::createRoot();
    // The built-in clock is the first global symbol and variable.
    declareVariable(globalDeclarations, type_t::makeBasic(TYPE_CLOCK, SourceSpan()), "t(0)", expression_t());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the hold on the arena
    // is given up here. The scope object has already been destroyed by then.
    arena->drop();
    throw;
  }
}

TimedAutomataSystem::TimedAutomataSystem(const TimedAutomataSystem&) {
  throw TypeException("Copying a parsed model is not supported");
}

// The model's hold on its arena goes first; the arena itself goes when the
// fields below have released their nodes.
TimedAutomataSystem::~TimedAutomataSystem() {
  if (arena != nullptr) {
    arena->drop();
  }
}

// ------------------------------------------------------ templates, instances

TemplateRecord& TimedAutomataSystem::appendTemplate(const std::string& name, const FrameRef& parameters,
                                                    bool isTimedAutomaton, const std::string& chartKind,
                                                    const std::string& chartMode) {
  type_t type = isTimedAutomaton ? type_t::makeInstanceType(parameters) : type_t::makeLscInstanceType(parameters);
  TemplateRecord& t = templateRecords.emplace_back();
  t.parameterFrame = parameters;
  // As a child of the global frame, the local frame resolves names it does not know among the
  // globals. The parameters are then added to it as shared symbols that keep their owner.
  t.localDeclarations.frame = FrameRef::createChild(globalDeclarations.frame);
  t.localDeclarations.frame.appendAll(parameters);
  // bindInstanceArguments copies this pointer from its source, so the self-reference is what lets
  // an instance, or an instance of an instance, arrive at the template.
  t.templateRecord = &t;
  t.symbol = globalDeclarations.frame.declare(name, type, recordAddress(t));
  t.argumentCount = 0;
  t.freeParameterCount = parameters.symbolCount();
  t.isTimedAutomaton = isTimedAutomaton;
  t.chartKind = chartKind;
  t.chartMode = chartMode;
  return t;
}

LocationRecord& TimedAutomataSystem::appendLocation(TemplateRecord& tmpl, const std::string& name,
                                                    const expression_t& invariant, const expression_t& expRate) {
  FrameRef& frame = tmpl.localDeclarations.frame;
  // This must be asked before declare, which enters the new name in the frame and would make every
  // name look taken.
  bool duplicate = frame.indexOfName(name) != -1;
  LocationRecord& l = tmpl.locationRecords.emplace_back();
  l.symbol = frame.declare(name, type_t::makeBasic(TYPE_LOCATION), &l);
  // Counted after the append, so the first location gets 0 and the third gets 2.
  l.index = static_cast<int32_t>(tmpl.locationRecords.size()) - 1;
  l.invariantExpr = invariant;
  l.expRateExpr = expRate;
  // Thrown last, so a caller that catches the exception still has a complete location in the list
  // and in the frame.
  if (duplicate) {
    throwDuplicate(name);
  }
  return l;
}

BranchpointRecord& TimedAutomataSystem::appendBranchpoint(TemplateRecord& tmpl, const std::string& name) {
  FrameRef& frame = tmpl.localDeclarations.frame;
  bool duplicate = frame.indexOfName(name) != -1;
  BranchpointRecord& b = tmpl.branchpointRecords.emplace_back();
  b.symbol = frame.declare(name, type_t::makeBasic(TYPE_BRANCHPOINT), &b);
  b.index = static_cast<int32_t>(tmpl.branchpointRecords.size()) - 1;
  if (duplicate) {
    throwDuplicate(name);
  }
  return b;
}

EdgeRecord& TimedAutomataSystem::appendEdge(TemplateRecord& tmpl, const SymbolRef& source, const SymbolRef& target,
                                            bool controllable, const std::string& actionLabel) {
  // Read before the append, since back() would then be the new edge. Numbering goes on from the
  // last edge and not from the list's size: after serial 4 comes 5, even if fewer than five edges
  // remain.
  int32_t serial = tmpl.edgeRecords.empty() ? 0 : tmpl.edgeRecords.back().serial + 1;
  EdgeRecord& e = tmpl.edgeRecords.emplace_back();
  // Whatever is not a location is taken to be a branchpoint, so the caller must pass no other kind
  // of symbol. The const_cast only selects the userData overload that returns a mutable pointer;
  // the handle itself is not changed.
  if (source.declaredType().hasKind(TYPE_LOCATION)) {
    e.fromLocation = static_cast<LocationRecord*>(const_cast<SymbolRef&>(source).userData());
  } else {
    e.fromBranchpoint = static_cast<BranchpointRecord*>(const_cast<SymbolRef&>(source).userData());
  }
  if (target.declaredType().hasKind(TYPE_LOCATION)) {
    e.toLocation = static_cast<LocationRecord*>(const_cast<SymbolRef&>(target).userData());
  } else {
    e.toBranchpoint = static_cast<BranchpointRecord*>(const_cast<SymbolRef&>(target).userData());
  }
  e.isControllable = controllable;
  e.actionLabel = actionLabel;
  e.serial = serial;
  return e;
}

// Makes target an instance of source with the given arguments. With open parameters {x}, a source
// over {a, b} and arguments {1, x}, target gets the frame {x, a, b}, a free count of 1, and the
// bindings a = 1 and b = x on top of those source already had.
void TimedAutomataSystem::bindInstanceArguments(InstanceRecord& target, const InstanceRecord& source,
                                                const FrameRef& parameters,
                                                const std::vector<expression_t>& arguments) {
  // Counted before appendAll: target.parameterFrame is a handle to the same frame as parameters,
  // so the append makes that frame longer for the caller too.
  target.freeParameterCount = parameters.symbolCount();
  target.parameterFrame = parameters;
  target.parameterFrame.appendAll(source.parameterFrame);
  if (&target != &source) {
    target.argumentBindings = source.argumentBindings;
  }
  target.templateRecord = source.templateRecord;
  target.argumentCount = static_cast<int32_t>(arguments.size());
  // Arguments pair with source's parameters by position, and the open ones stand first in its
  // frame. There must be no more arguments than source has parameters, because symbolAt leaves the
  // range to its caller. An earlier binding of the same parameter is replaced.
  for (size_t i = 0; i < arguments.size(); ++i) {
    target.argumentBindings[source.parameterFrame.symbolAt(static_cast<int32_t>(i))] = arguments[i];
  }
}

InstanceRecord& TimedAutomataSystem::appendInstance(const std::string& name, const InstanceRecord& source,
                                                    const FrameRef& parameters,
                                                    const std::vector<expression_t>& arguments) {
  type_t type = type_t::makeInstanceType(parameters);
  InstanceRecord& r = instanceRecords.emplace_back();
  r.symbol = globalDeclarations.frame.declare(name, type, recordAddress(r));
  bindInstanceArguments(r, source, parameters, arguments);
  return r;
}

InstanceRecord& TimedAutomataSystem::appendLscInstance(const std::string& name, const InstanceRecord& source,
                                                       const FrameRef& parameters,
                                                       const std::vector<expression_t>& arguments) {
  type_t type = type_t::makeLscInstanceType(parameters);
  InstanceRecord& r = lscInstanceRecords.emplace_back();
  r.symbol = globalDeclarations.frame.declare(name, type, recordAddress(r));
  bindInstanceArguments(r, source, parameters, arguments);
  return r;
}

void TimedAutomataSystem::appendProcess(const InstanceRecord& instance) {
  // The copy takes over the bindings and the template pointer and shares the parameter frame. At
  // first it also carries the instance's own symbol, which is replaced below by one whose user
  // data is the copy.
  InstanceRecord& p = processRecords.emplace_back(instance);
  // A process with open parameters gets a type derived from the instance's type. One with none
  // left gets a type over the template's local frame, which needs templateRecord to be set.
  type_t type = p.freeParameterCount != 0 ? type_t::makeProcessCopy(instance.symbol.declaredType())
                                          : type_t::makeProcessType(p.templateRecord->localDeclarations.frame);
  // The process is declared under the instance's name, so a later lookup of that name in the
  // global frame finds the process and not the instance.
  p.symbol = globalDeclarations.frame.declare(instance.symbol.name(), type, recordAddress(p));
}

void TimedAutomataSystem::dropProcess(const SymbolRef& process) {
  globalDeclarations.frame.remove(process);
  for (auto it = processRecords.begin(); it != processRecords.end(); ++it) {
    if (it->symbol == process) {
      // Whoever still holds the symbol must not reach the record.
      it->symbol.setUserData(nullptr);
      // Nothing may touch the iterator or the argument after this: erase invalidates the iterator,
      // and process may itself refer to the symbol inside the erased record.
      processRecords.erase(it);
      return;
    }
  }
}

// ------------------------------------------------------------ declarations

VariableRecord& TimedAutomataSystem::declareVariable(declarations_t& declarations, const type_t& type,
                                                     const std::string& name, const expression_t& initialiser) {
  FrameRef& frame = declarations.frame;
  bool duplicate = frame.indexOfName(name) != -1;
  VariableRecord& v = declarations.variables.emplace_back();
  v.symbol = frame.declare(name, type, &v);
  // Thrown before the initialiser is stored, so a repeated variable stays in the list and the
  // frame with a default initialiser.
  if (duplicate) {
    throwDuplicate(name);
  }
  v.initialiser = initialiser;
  return v;
}

VariableRecord& TimedAutomataSystem::declareVariableIn(FunctionRecord& function, FrameRef& frame, const type_t& type,
                                                       const std::string& name, const expression_t& initialiser) {
  // Only the block's own frame is asked, so an inner block may reuse a name of an outer one; a
  // second x in the same block is a duplicate.
  bool duplicate = frame.indexOfName(name) != -1;
  VariableRecord& v = function.locals.emplace_back();
  v.symbol = frame.declare(name, type, &v);
  if (duplicate) {
    throwDuplicate(name);
  }
  v.initialiser = initialiser;
  return v;
}

bool TimedAutomataSystem::declareFunction(declarations_t& declarations, const type_t& type, const std::string& name,
                                          FunctionRecord*& out) {
  bool fresh = declarations.frame.indexOfName(name) == -1;
  FunctionRecord& f = declarations.functions.emplace_back();
  out = &f;
  f.symbol = declarations.frame.declare(name, type, &f);
  return fresh;
}

void TimedAutomataSystem::appendProgressMeasure(declarations_t& declarations, const expression_t& guard,
                                                const expression_t& measure) {
  declarations.progress.push_back({guard, measure});
}

IODeclRecord& TimedAutomataSystem::appendIODeclaration() { return globalDeclarations.ioDeclarations.emplace_back(); }

void TimedAutomataSystem::appendGanttChart(declarations_t& declarations, const GanttChartRecord& chart) {
  declarations.ganttCharts.push_back(chart);
}

// The records are copied but the symbols are shared: a symbol found through destination still has
// source's frame as its owner and source's VariableRecord as its user data. The two templates must
// differ, because the loop walks one list while it appends to the other.
void TimedAutomataSystem::copyVariables(TemplateRecord& source, TemplateRecord& destination) {
  for (const VariableRecord& v : source.localDeclarations.variables) {
    destination.localDeclarations.variables.push_back({v.symbol, v.initialiser});
    destination.localDeclarations.frame.append(v.symbol);
  }
}

// ------------------------------------------------------------- diagnostics

ErrorRecord TimedAutomataSystem::makeErrorRecord(int32_t start, int32_t end, const std::string& message) const {
  ErrorRecord r{};
  // find throws on an empty table, so the table is tested first and a diagnostic can be recorded
  // before any position is known.
  if (!positionTable.empty()) {
    r.endPosition = positionTable.find(static_cast<uint32_t>(end));
    r.startPosition = positionTable.find(static_cast<uint32_t>(start));
  } else {
    // Without positions the record still counts, with an empty path.
    r.startPosition = {0, 0, 0, std::string()};
    r.endPosition = {0, 0, 0, std::string()};
  }
  r.startOffset = start;
  r.endOffset = end;
  r.message = message;
  return r;
}

void TimedAutomataSystem::recordError(int32_t start, int32_t end, const std::string& message) {
  errorRecords.push_back(makeErrorRecord(start, end, message));
}

void TimedAutomataSystem::recordWarning(int32_t start, int32_t end, const std::string& message) {
  warningRecords.push_back(makeErrorRecord(start, end, message));
}

void TimedAutomataSystem::notePosition(int32_t position, int32_t offset, int32_t line, std::string_view path) {
  positionTable.add(static_cast<uint32_t>(position), offset, line, path);
}

PositionEntry TimedAutomataSystem::findPosition(int32_t offset) const {
  return positionTable.find(static_cast<uint32_t>(offset));
}

std::string ErrorRecord::text() const {
  std::string result = message;
  if (!startPosition.path.empty()) {
    result += " in " + startPosition.path;
  }
  // Columns are distances from the position entry: offset 25 with an entry at position 20 gives
  // column 5. Without positions the entry is 0, so the column is the plain offset. The 64-bit
  // subtraction keeps a negative result from wrapping.
  int64_t startColumn = int64_t(startOffset) - int64_t(startPosition.position);
  int64_t endColumn = int64_t(endOffset) - int64_t(endPosition.position);
  result += " at line " + std::to_string(startPosition.line) + " column " + std::to_string(startColumn) + " to line " +
            std::to_string(endPosition.line) + " column " + std::to_string(endColumn);
  return result;
}

// -------------------------------------------------------------- priorities

void TimedAutomataSystem::openChannelPriorityGroup(const expression_t& head) {
  priorityDeclared = true;
  channelPriorityGroups.push_back({head, {}});
}

void TimedAutomataSystem::appendChannelPriority(char separator, const expression_t& channel) {
  channelPriorityGroups.back().entries.push_back({separator, channel});
}

void TimedAutomataSystem::assignProcessPriority(const std::string& process, int32_t priority) {
  // Priority 0 is what processPriority answers for a process with no entry, so assigning it is
  // stored but does not mark the model as using priorities. It does not clear a mark set earlier
  // either.
  if (priority != 0) {
    priorityDeclared = true;
  }
  processPriorityTable[process] = priority;
}

int32_t TimedAutomataSystem::processPriority(const std::string& process) const {
  auto it = processPriorityTable.find(process);
  return it == processPriorityTable.end() ? 0 : it->second;
}

// -------------------------------------------------------------- model text

std::string locationText(const LocationRecord& location) {
  return "LOCATION (" + location.symbol.name() + ", " + location.invariantExpr.text(false) + ")";
}

static std::string endText(const LocationRecord* location, const BranchpointRecord* branchpoint) {
  if (location != nullptr) {
    return locationText(*location);
  }
  if (branchpoint != nullptr) {
    return "BRANCHPOINT (" + branchpoint->symbol.name() + ")";
  }
  return std::string();
}

// The synchronisation is printed between guard and update, unlike the order of the fields in the
// record. An end with neither a location nor a branchpoint prints as nothing.
std::string edgeText(const EdgeRecord& edge) {
  return "EDGE (" + endText(edge.fromLocation, edge.fromBranchpoint) + " " +
         endText(edge.toLocation, edge.toBranchpoint) + ")\n" + "\t" + edge.guardExpr.text(false) + ", " +
         edge.syncExpr.text(false) + ", " + edge.updateExpr.text(false);
}

std::string instanceParametersText(const InstanceRecord& instance) {
  std::string result;
  const FrameRef& frame = instance.parameterFrame;
  // The null test stands in the loop condition so that symbolCount is not called on a null frame;
  // the result is then empty.
  for (int32_t i = 0; !frame.isNull() && i < frame.symbolCount(); ++i) {
    SymbolRef s = frame.symbolAt(i);
    result += s.declaredType().declaratorText(s.name()) + ", ";
  }
  // Cuts the last ", ". The test matters because size() - 2 would wrap round to a huge length for
  // an empty string.
  if (!result.empty()) {
    result.resize(result.size() - 2);
  }
  return result;
}

// Goes through the frame and not the map, so arguments come out in parameter order. Parameters
// without a binding are skipped: the frame {x, a, b} with a = 1 and b = x gives "1, x".
std::string instanceArgumentsText(const InstanceRecord& instance) {
  std::string result;
  const FrameRef& frame = instance.parameterFrame;
  for (int32_t i = 0; !frame.isNull() && i < frame.symbolCount(); ++i) {
    auto it = instance.argumentBindings.find(frame.symbolAt(i));
    if (it != instance.argumentBindings.end()) {
      result += it->second.text(false) + ", ";
    }
  }
  if (!result.empty()) {
    result.resize(result.size() - 2);
  }
  return result;
}

std::string instanceMappingText(const InstanceRecord& instance) {
  std::string result;
  // The map is ordered by the identity of the symbols, that is by address, so the order of these
  // lines can differ from run to run.
  for (const auto& [parameter, argument] : instance.argumentBindings) {
    result += parameter.name() + " = " + argument.text(false) + "\n";
  }
  return result;
}

std::string channelPriorityText(const ChanPriorityRecord& group) {
  std::string result = "chan priority ";
  std::string head = group.headChannel.text(false);
  result += head.empty() ? "default" : head;
  for (const ChanPriorityEntry& e : group.entries) {
    // '<' gets a blank before it and any other separator joins the preceding channel directly.
    // Head a with the entries (',', b) and ('<', empty) becomes "chan priority a, b < default".
    if (e.separator == '<') {
      result += " <";
    } else {
      result += e.separator;
    }
    std::string channel = e.channel.text(false);
    result += " " + (channel.empty() ? std::string("default") : channel);
  }
  return result;
}

}  // namespace ZYNT
