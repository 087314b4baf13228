// The SystemBuilder callbacks for scenario charts, priorities, IO
// declarations, Gantt charts, progress measures and before/after updates.
#include "zynt/reader/SystemBuilder.h"

#include <boost/format.hpp>

#include "zynt/model/Exceptions.h"

namespace ZYNT {

// Messages, conditions and updates refer to lines by the name that instanceName declared, so a
// line must be named before they can use it.
bool SystemBuilder::findInstanceLine(const char* name, SymbolRef& symbol) const {
  return findSymbol(name, symbol) && symbol.declaredType().hasKind(TYPE_INSTANCE_LINE);
}

// ---------------------------------------------------------------------------
// Instance lines

void SystemBuilder::procInstanceLine() {
  // The new line has no symbol until instanceName declares one. instanceName leaves the line open,
  // because instancNameEnd goes on to bind arguments to it.
  openInstanceLine = &system.appendInstanceLine(openTemplate("procInstanceLine"));
}

void SystemBuilder::instanceName(const char* name, bool hasArguments) {
  TemplateRecord& chart = openTemplate("instanceName");
  if (openInstanceLine == nullptr) {
    throw Bug("instanceName: no instance line is open");
  }
  const std::string fullName = name;
  SymbolRef instance;
  // With arguments the full name arrives, such as "T(1,x)", and only the part before the
  // parenthesis, "T", is looked up. Without arguments, an instance that still has open parameters
  // is an error.
  if (hasArguments) {
    const std::string base = fullName.substr(0, fullName.find('('));
    if (findInstance(base, false, instance) == nullptr) {
      reportError("$Not_a_template");
    }
  } else if (findInstance(fullName, false, instance) != nullptr && instance.declaredType().childCount() > 0) {
    reportError("$Wrong_number_of_arguments_in_instance_line_name");
  }
  // The line is declared even after an error above, so later elements can still find it by name.
  // The pointer is converted to InstanceRecord first, the type to which findInstance casts user
  // data back.
  InstanceRecord* line = openInstanceLine;
  openInstanceLine->symbol =
      chart.localDeclarations.frame.declare(fullName, type_t::makeBasic(TYPE_INSTANCE_LINE), line);
}

void SystemBuilder::instanceNameBegin(const char*) {
  leaveLostScope(instanceLineScope, "instanceNameBegin");
  instanceLineScope = openParameterScope();
}

void SystemBuilder::instancNameEnd(const char* name, int argumentCount) {
  const std::size_t count = announcedCount(argumentCount, "instancNameEnd");
  const FrameRef parameters = instanceLineScope;
  // The scope is left before the name is looked up, so a parameter called like the template cannot
  // hide it.
  leaveScopesThrough(parameters, "instancNameEnd");
  instanceLineScope = FrameRef();

  SymbolRef instanceSymbol;
  const InstanceRecord* instance = findInstance(name, false, instanceSymbol);
  if (instance == nullptr) {
    reportError("$Not_a_template");
    popExpressions(count);
    return;
  }
  std::vector<expression_t> arguments;
  if (!takeArguments(instanceSymbol, count, arguments)) {
    return;
  }
  if (openInstanceLine == nullptr) {
    throw Bug("instancNameEnd: no instance line is open");
  }
  // Builds the name from the arguments' text: T with the arguments 1 and x becomes "T(1,x)", and T
  // with none becomes "T()". Messages and other elements must use this full form to find the line.
  std::string fullName = std::string(name) + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    fullName += (i == 0 ? "" : ",") + arguments[i].text();
  }
  fullName += ")";
  // Naming repeats a lookup that has just succeeded, so it adds no second $Not_a_template error.
  instanceName(fullName.c_str(), true);

  system.bindInstanceArguments(*openInstanceLine, *instance, parameters, arguments);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // As in instantiationEnd, an argument for a parameter needed at compile time passes that need
    // on to the symbols it reads, here recorded on the line.
    if (instance->compileTimeSymbols.count(instance->parameterFrame.symbolAt(static_cast<int32_t>(i))) != 0) {
      gatherExpressionDependencies(openInstanceLine->compileTimeSymbols, arguments[i]);
    }
  }
}

// ---------------------------------------------------------------------------
// Messages, conditions and updates

void SystemBuilder::procMessage(const char* source, const char* target, int location, bool inPrechart) {
  TemplateRecord& chart = openTemplate("procMessage");
  // Closing first means that a refused message leaves openMessage null; its label is then popped
  // and dropped instead of landing on the previous message.
  closeLabelledRecords();
  SymbolRef from;
  SymbolRef to;
  if (!findInstanceLine(source, from)) {
    reportError("$No_such_instance_line_(source)");
    return;
  }
  if (!findInstanceLine(target, to)) {
    reportError("$No_such_instance_line_(destination)");
    return;
  }
  openMessage = &system.appendLscMessage(chart, from, to, location, inPrechart);
}

// The channel is popped whether or not a message is open, which keeps the expression stack level
// after a refused message.
void SystemBuilder::procMessage(int direction) {
  const expression_t channel = expressionStack.pop("procMessage");
  if (openMessage != nullptr) {
    openMessage->labelExpr = expression_t::makeSynchronisation(channel, direction, currentSpan);
  }
}

void SystemBuilder::procCondition(const std::vector<std::string>& anchors, int location, bool inPrechart, bool hot) {
  TemplateRecord& chart = openTemplate("procCondition");
  closeLabelledRecords();
  std::vector<SymbolRef> lines;
  bool failed = false;
  // The loop goes on after an unknown anchor so that each one is reported. For the anchors A, X, B
  // and Y with X and Y unknown, there are two errors, only A is collected and no condition is
  // created.
  for (const std::string& anchor : anchors) {
    SymbolRef line;
    if (!findInstanceLine(anchor.c_str(), line)) {
      reportError("$No_such_instance_line_(anchor)");
      failed = true;
    } else if (!failed) {
      lines.push_back(line);
    }
  }
  // A condition in the prechart is stored as cold whatever was asked for. The warning is given
  // even when an anchor was unknown, since this comes before the return.
  if (inPrechart) {
    if (hot) {
      reportWarning("$In_the_prechart_all_conditions_are_cold");
    }
    hot = false;
  }
  if (failed) {
    return;
  }
  openCondition = &system.appendLscCondition(chart, lines, location, inPrechart, hot);
  // The constant 1 stands as the label until the overload without arguments replaces it, so an
  // unlabelled condition still has an expression.
  openCondition->labelExpr = makeConstant(1);
}

void SystemBuilder::procCondition() {
  const expression_t label = expressionStack.pop("procCondition");
  if (openCondition != nullptr) {
    openCondition->labelExpr = label;
  }
}

void SystemBuilder::procLscUpdate(const char* anchor, int location, bool inPrechart) {
  TemplateRecord& chart = openTemplate("procLscUpdate");
  // An update with an unknown anchor leaves openLscUpdate null, so its label is popped without
  // effect.
  closeLabelledRecords();
  SymbolRef line;
  if (!findInstanceLine(anchor, line)) {
    reportError("$No_such_instance_line_(anchor)");
    return;
  }
  openLscUpdate = &system.appendLscUpdate(chart, line, location, inPrechart);
  openLscUpdate->labelExpr = makeConstant(1);
}

void SystemBuilder::procLscUpdate() {
  const expression_t label = expressionStack.pop("procLscUpdate");
  if (openLscUpdate != nullptr) {
    openLscUpdate->labelExpr = label;
  }
}

void SystemBuilder::hasPrechart(bool flag) { openTemplate("hasPrechart").prechartPresent = flag; }

// ---------------------------------------------------------------------------
// Priorities

void SystemBuilder::beginChanPriority() { system.openChannelPriorityGroup(expressionStack.pop("beginChanPriority")); }

// beginChanPriority must have opened a group first; without one there is nothing to append to,
// which is a wrong order of calls and raises Bug.
void SystemBuilder::addChanPriority(char separator) {
  const expression_t channel = expressionStack.pop("addChanPriority");
  if (system.channelPriorities().empty()) {
    throw Bug("addChanPriority: no channel priority group is open");
  }
  system.appendChannelPriority(separator, channel);
}

// The null expression is left for the next beginChanPriority or addChanPriority to pop like any
// other channel.
void SystemBuilder::defaultChanPriority() { expressionStack.push(expression_t()); }

void SystemBuilder::incProcPriority() { ++priorityLevel; }

// An unknown name is reported here without throwing. When process makes the call, it has already
// resolved the name.
void SystemBuilder::procPriority(const char* name) {
  SymbolRef process;
  if (!findSymbol(name, process)) {
    reportError((boost::format("$No_such_process: %1%") % name).str());
    return;
  }
  system.assignProcessPriority(name, priorityLevel);
}

// ---------------------------------------------------------------------------
// IO declarations

void SystemBuilder::exprSync(int direction) {
  const expression_t channel = expressionStack.pop("exprSync");
  // The first channel creates the record, and later ones join it until declIO closes it.
  if (openIODecl == nullptr) {
    openIODecl = &system.appendIODeclaration();
  }
  // The direction picks the list: channels read with 1, 0 and 2 go to sendChannels,
  // receiveChannels and undirectedChannels in that order.
  switch (direction) {
    case 0:
      openIODecl->receiveChannels.push_back(channel);
      break;
    case 1:
      openIODecl->sendChannels.push_back(channel);
      break;
    case 2:
      openIODecl->undirectedChannels.push_back(channel);
      break;
    default:
      break;  // not a synchronisation kind: dropped
  }
}

void SystemBuilder::declIO(const char* instanceName, int, int) {
  // A declaration without channels never passed through exprSync, so its record is created here.
  if (openIODecl == nullptr) {
    openIODecl = &system.appendIODeclaration();
  }
  openIODecl->instanceName = instanceName;
  // The parameters written after the instance name were declared as
  // pending parameters, not pushed as argument expressions: they belong to
  // this declaration alone and go with it.
  pendingParameters = FrameRef::createRoot();
  // Closing the record makes the next exprSync start a new declaration instead of adding to this
  // one.
  openIODecl = nullptr;
}

// ---------------------------------------------------------------------------
// Gantt charts

void SystemBuilder::ganttDeclStart(const char* name) {
  // A chart whose end a syntax error swallowed is dropped.
  leaveLostScope(ganttScope, "ganttDeclStart");
  // Replacing the pointer destroys an unfinished chart. The model has not seen it, since charts
  // are handed over only in ganttDeclEnd.
  openGanttChart = std::make_unique<GanttChartRecord>();
  openGanttChart->name = name;
  ganttScope = FrameRef::createChild(currentScope());
  enterScopeFrame(ganttScope);
}

// The current scope is the chart's parameter scope until ganttStart, and the entry's own scope
// after it. That is how the same call serves both kinds of select.
void SystemBuilder::ganttDeclSelect(const char* name) { bindSelect(name, currentScope()); }

void SystemBuilder::ganttEntrySelect(const char* name) { bindSelect(name, currentScope()); }

void SystemBuilder::ganttStart() {
  if (openGanttChart == nullptr) {
    throw Bug("ganttStart: no Gantt chart is open");
  }
  // Each entry gets a child scope, so its select names end with it while the chart's parameters
  // stay visible.
  enterScopeFrame(FrameRef::createChild(currentScope()));
}

void SystemBuilder::ganttEntryEnd() {
  std::vector<expression_t> entry = expressionStack.take(2, "ganttEntryEnd");
  // Standing in ganttScope itself means that ganttStart opened no entry; leaving a scope now would
  // close the chart's own.
  if (openGanttChart == nullptr || currentScope() == ganttScope) {
    throw Bug("ganttEntryEnd: no Gantt chart entry is open");
  }
  // The frame is kept before it leaves the stack, because the mapping record stores it beside the
  // two expressions read inside it.
  const FrameRef scope = currentScope();
  leaveScopeFrame();
  openGanttChart->mapping.push_back(GanttMapRecord{scope, entry[0], entry[1]});
}

void SystemBuilder::ganttDeclEnd() {
  if (openGanttChart == nullptr) {
    throw Bug("ganttDeclEnd: no Gantt chart is open");
  }
  openGanttChart->parameters = ganttScope;
  // This also drops the scope of an entry whose end was lost. The chart is then stored in the
  // declarations of the open template, or in the global ones.
  leaveScopesThrough(ganttScope, "ganttDeclEnd");
  system.appendGanttChart(declarationsInScope(), *openGanttChart);
  openGanttChart.reset();
  ganttScope = FrameRef();
}

// ---------------------------------------------------------------------------
// Progress measures and updates

void SystemBuilder::declProgress(bool hasGuard) {
  // The measure lies above the guard, so a reader must push the guard first. Without a guard the
  // null expression is passed on.
  const expression_t measure = expressionStack.pop("declProgress");
  expression_t guard;
  if (hasGuard) {
    guard = expressionStack.pop("declProgress");
  }
  system.appendProgressMeasure(declarationsInScope(), guard, measure);
}

void SystemBuilder::beforeUpdate() { system.storeBeforeUpdate(expressionStack.pop("beforeUpdate")); }

void SystemBuilder::afterUpdate() { system.storeAfterUpdate(expressionStack.pop("afterUpdate")); }

}  // namespace ZYNT
