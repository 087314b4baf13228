#pragma once

// The last layer of the builder chain: a whole TimedAutomataSystem built
// from what the readers announce.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zynt/model/System.h"
#include "zynt/reader/StatementBuilder.h"

namespace ZYNT {

// The last layer of the builder chain: fills one TimedAutomataSystem with
// global and template declarations, templates with their locations,
// branchpoints and edges, instantiations, the system line, scenario charts,
// priorities, IO declarations, Gantt charts, progress measures and the
// before and after updates. Variables and functions go into the open
// template's declarations, else into the global ones (a function's locals
// into the function).
//
// Reading protocol for a template: parameters (declParameter), procBegin,
// declarations, locations (procState with invariant and rate pushed before),
// marks and the initial location, then per edge procEdgeBegin, its labels,
// procEdgeEnd; procEnd. A scenario template has instance lines, messages,
// conditions and updates instead of locations and edges, each element
// created by one callback and labelled by its overload without arguments.
// Problems are reported in the model's error and warning lists at the
// current span; the system line and the duplicate checks of the model throw
// TypeException, which the readers report the same way.
class SystemBuilder : public StatementBuilder {
 public:
  explicit SystemBuilder(TimedAutomataSystem& system);
  ~SystemBuilder() override;

  // Templates.
  void procBegin(const char* name, bool isTimedAutomaton, const char* type, const char* mode) override;
  void procEnd() override;
  // Pops the rate (when flagged), then the invariant (when flagged).
  void procState(const char* name, bool hasInvariant, bool hasExponentialRate) override;
  void procStateCommit(const char* name) override;
  void procStateUrgent(const char* name) override;
  void procStateInit(const char* name) override;
  void procBranchpoint(const char* name) override;
  // Opens the edge and its select scope; an end that is neither a location
  // nor a branchpoint is reported, no edge is opened, and a placeholder
  // scope keeps procEdgeEnd balanced. The labels then only pop their operand.
  void procEdgeBegin(const char* source, const char* target, bool controllable, const char* action) override;
  void procEdgeEnd(const char* source, const char* target) override;
  void procSelect(const char* name) override;
  void procGuard() override;
  void procSync(int direction) override;
  void procUpdate() override;
  void procProb() override;

  // Instantiation "name(parameters) = template(arguments)": Begin opens the
  // scope of the pending parameters, End pops the arguments and the scope.
  void instantiationBegin(const char* name, int parameterCount, const char* templateName) override;
  void instantiationEnd(const char* name, int parameterCount, const char* templateName, int argumentCount) override;
  // The system line; throws "$No_such_process: <name>" or "$Not_a_template: <name>".
  void process(const char* name) override;

  // Scenario charts.
  void procInstanceLine() override;
  void instanceName(const char* name, bool hasArguments) override;
  void instanceNameBegin(const char* name) override;
  // Pops the arguments; names the line "<name>(<arg>,<arg>)" and binds it.
  void instancNameEnd(const char* name, int argumentCount) override;
  void procMessage(const char* source, const char* target, int location, bool inPrechart) override;
  void procMessage(int direction) override;
  void procCondition(const std::vector<std::string>& anchors, int location, bool inPrechart, bool hot) override;
  void procCondition() override;
  void procLscUpdate(const char* anchor, int location, bool inPrechart) override;
  void procLscUpdate() override;
  void hasPrechart(bool flag) override;

  // Priorities: channel groups (the channel expression is pushed before
  // each call; defaultChanPriority pushes the null expression) and process
  // levels (raised by incProcPriority, never lowered).
  void beginChanPriority() override;
  void addChanPriority(char separator) override;
  void defaultChanPriority() override;
  void incProcPriority() override;
  void procPriority(const char* name) override;

  // IO declaration "io name(parameters) { c!, d?, e }": exprSync pops each
  // channel into the open declaration; declIO completes it, takes the
  // pending parameters and pops nothing.
  void exprSync(int direction) override;
  void declIO(const char* instanceName, int parameterCount, int synchronisationCount) override;

  // Gantt charts, progress measures, before and after updates.
  void ganttDeclStart(const char* name) override;
  void ganttDeclSelect(const char* name) override;
  void ganttDeclEnd() override;
  void ganttStart() override;
  void ganttEntrySelect(const char* name) override;
  void ganttEntryEnd() override;
  void declProgress(bool hasGuard) override;
  void beforeUpdate() override;
  void afterUpdate() override;

  // Storage in the model (see StatementBuilder).
  VariableRecord* addVariable(const type_t& type, const std::string& name, const expression_t& initialiser) override;
  bool addFunction(const type_t& type, const std::string& name) override;

 protected:
  // The declarations that receive variables, functions, progress measures
  // and Gantt charts: the open template's, else the global ones.
  declarations_t& declarationsInScope();
  // Pops a type and declares `name` in `target` as a constant bound over
  // it: an int range or a scalar set (reported otherwise); warns when the
  // name shadows a visible one.
  void bindSelect(const char* name, FrameRef target);
  // Ends the reading of labels into an edge or a chart element.
  void closeLabelledRecords();

  // Level given to the processes of the system line named from now on.
  int32_t priorityLevel = 0;
  // The records whose labels are being read (owned by the model). At most
  // one is open: a label belongs to the element just begun, never to one
  // that closed before it.
  EdgeRecord* openEdge = nullptr;
  LscConditionRecord* openCondition = nullptr;
  LscUpdateRecord* openLscUpdate = nullptr;
  LscMessageRecord* openMessage = nullptr;
  InstanceLineRecord* openInstanceLine = nullptr;
  IODeclRecord* openIODecl = nullptr;
  // The Gantt chart being built; the model stores a copy at its end.
  std::unique_ptr<GanttChartRecord> openGanttChart;

 private:
  TemplateRecord& openTemplate(const char* operation);
  // Resolves a location or branchpoint of the open template.
  bool findLocationOrBranchpoint(const char* name, SymbolRef& symbol) const;
  // Resolves a scenario instance line.
  bool findInstanceLine(const char* name, SymbolRef& symbol) const;
  // Resolves a template or instance whose type is (own kind) TYPE_INSTANCE,
  // or also TYPE_LSC_INSTANCE when `scenarioToo`.
  const InstanceRecord* findInstance(const std::string& name, bool scenarioToo, SymbolRef& symbol) const;
  // Checks the argument count against the instance's open parameters;
  // reports and pops the arguments when it differs.
  bool takeArguments(const SymbolRef& instance, std::size_t count, std::vector<expression_t>& arguments);
  // Opens a child scope holding the pending parameters; returns it.
  FrameRef openParameterScope();
  // Leaves `scope` (and what lies above it) when a construct whose end a
  // syntax error swallowed left it open; then forgets it.
  void leaveLostScope(FrameRef& scope, const char* operation);
  // Marks a location committed or urgent, refusing the other mark.
  void markLocation(const char* name, NodeKind mark, NodeKind otherMark);

  FrameRef edgeScope;           // select scope of the last edge (or its placeholder)
  FrameRef instantiationScope;  // scope of the instantiation being read
  FrameRef instanceLineScope;   // scope of the instance line arguments being read
  FrameRef ganttScope;          // parameter scope of the open Gantt chart
};

}  // namespace ZYNT
