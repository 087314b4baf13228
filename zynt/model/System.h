#pragma once

// The parsed model of a network of timed automata: templates with their
// locations, branchpoints and edges, instances and processes, scenario
// charts, priorities and the error and warning lists, in the
// TimedAutomataSystem that holds them all.

#include "zynt/model/Declarations.h"
#include "zynt/model/Expression.h"
#include "zynt/model/NodeArena.h"
#include "zynt/model/PositionTable.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/Type.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ZYNT {

class SystemVisitor;
struct TemplateRecord;

// An instance of a template: the parameters still open and the arguments
// bound so far. Also the header of templates, processes and scenario
// instance lines. The symbol's user data points at this record (as an
// InstanceRecord*).
struct InstanceRecord {
  SymbolRef symbol;
  // The open parameters first, then every parameter of the instance it was
  // made from.
  FrameRef parameterFrame;
  std::map<SymbolRef, expression_t> argumentBindings;
  int32_t argumentCount = 0;
  int32_t freeParameterCount = 0;
  // The template instantiated; a template points at itself.
  TemplateRecord* templateRecord = nullptr;
  // Symbols on which array sizes and scalar-set sizes of the template
  // depend.
  SymbolSet compileTimeSymbols;
};

struct LocationRecord {
  SymbolRef symbol;  // type TYPE_LOCATION, user data this record
  expression_t invariantExpr;
  expression_t expRateExpr;
  expression_t costRateExpr;  // split off the invariant by the type checker
  int32_t index = 0;          // position within the template
};

struct BranchpointRecord {
  SymbolRef symbol;  // type TYPE_BRANCHPOINT, user data this record
  int32_t index = 0;
};

struct EdgeRecord {
  int32_t serial = 0;
  bool isControllable = false;
  std::string actionLabel;
  // Exactly one of each pair is set.
  LocationRecord* fromLocation = nullptr;
  BranchpointRecord* fromBranchpoint = nullptr;
  LocationRecord* toLocation = nullptr;
  BranchpointRecord* toBranchpoint = nullptr;
  FrameRef selectFrame;
  expression_t guardExpr;
  expression_t updateExpr;
  expression_t syncExpr;
  expression_t probabilityExpr;
};

// A vertical line of a scenario chart; compared by index, never by
// identity.
struct InstanceLineRecord : InstanceRecord {
  int32_t index = 0;
};

struct LscMessageRecord {
  int32_t serial = -1;
  int32_t chartLocation = 0;
  InstanceLineRecord* fromLine = nullptr;
  InstanceLineRecord* toLine = nullptr;
  expression_t labelExpr;
  bool inPrechart = false;
};

struct LscUpdateRecord {
  int32_t serial = -1;
  int32_t chartLocation = 0;
  InstanceLineRecord* anchorLine = nullptr;
  expression_t labelExpr;
  bool inPrechart = false;
};

struct LscConditionRecord {
  int32_t serial = -1;
  int32_t chartLocation = 0;
  std::vector<InstanceLineRecord*> anchorLines;
  expression_t labelExpr;
  bool inPrechart = false;
  bool isHot = false;
};

// A template: a timed automaton or a scenario chart. Every sequence keeps
// its elements in place for the life of the system.
struct TemplateRecord : InstanceRecord {
  declarations_t localDeclarations;  // frame: child of the global frame
  SymbolRef initialLocationSymbol;
  std::list<LocationRecord> locationRecords;
  std::list<BranchpointRecord> branchpointRecords;
  std::list<EdgeRecord> edgeRecords;
  bool isTimedAutomaton = true;
  std::list<InstanceLineRecord> instanceLineRecords;
  std::list<LscMessageRecord> messageRecords;
  std::list<LscUpdateRecord> updateRecords;
  std::list<LscConditionRecord> conditionRecords;
  std::string chartKind;
  std::string chartMode;
  bool prechartPresent = false;

  // A chart whose mode is "invariant"; never a timed automaton.
  bool isInvariantMode() const;
  // The first condition (update) at chartLocation anchored on a line with
  // the index of line; false when there is none.
  bool findConditionOnLine(const InstanceLineRecord& line, int32_t chartLocation, LscConditionRecord*& out);
  bool findUpdateOnLine(const InstanceLineRecord& line, int32_t chartLocation, LscUpdateRecord*& out);
  // Tries the lines in order.
  bool findUpdateOnLines(const std::vector<InstanceLineRecord*>& lines, int32_t chartLocation, LscUpdateRecord*& out);
};

// One message, condition and update of a chart that belong together. An
// absent part points at a shared empty record whose serial is -1.
struct LscRegion {
  int32_t regionNumber = 0;
  LscMessageRecord* message;
  LscConditionRecord* condition;
  LscUpdateRecord* update;

  LscRegion();
  static LscMessageRecord* noMessage();
  static LscConditionRecord* noCondition();
  static LscUpdateRecord* noUpdate();

  bool hasMessage() const { return message != nullptr && message->serial != -1; }
  bool hasCondition() const { return condition != nullptr && condition->serial != -1; }
  bool hasUpdate() const { return update != nullptr && update->serial != -1; }

  // chartLocation of the first present part (message, condition,
  // update), else -1.
  int32_t location() const;
  // inPrechart of the first present part, else false.
  bool isInPrechart() const;
  // "s(m:a c: HOT b u:x)".
  std::string text() const;
  // Sets the part to the first record with that serial; unchanged when
  // there is none.
  void attachMessage(std::list<LscMessageRecord>& messages, int32_t serial);
  void attachCondition(std::list<LscConditionRecord>& conditions, int32_t serial);
  void attachUpdate(std::list<LscUpdateRecord>& updates, int32_t serial);
};

// A set of regions identified by their numbers, in insertion order.
struct LscCut {
  std::vector<LscRegion> regions;

  // Removes the first region with that number.
  void erase(int32_t regionNumber);
  bool contains(int32_t regionNumber) const;
  // Every region in the prechart (true when empty).
  bool isInPrechart() const;
  bool staysInPrechart(const LscRegion& region) const;
  // Same size and the numbers match one to one, order ignored.
  bool equals(const LscCut& other) const;
};

struct ChanPriorityEntry {
  char separator;        // ',' or '<'
  expression_t channel;  // null for the default priority
};

struct ChanPriorityRecord {
  expression_t headChannel;  // null for a group opened by "default"
  std::list<ChanPriorityEntry> entries;
};

// An error or warning at a range of document positions.
struct ErrorRecord {
  PositionEntry startPosition;
  PositionEntry endPosition;
  int32_t startOffset;
  int32_t endOffset;
  std::string message;

  // "message in path at line L column C to line L column C"; columns
  // count from 0 here.
  std::string text() const;
};

// The parsed model: declarations, templates, instances, processes,
// priorities, feature flags, diagnostics and document positions. Records
// never move once appended.
class TimedAutomataSystem {
 public:
  TimedAutomataSystem();
  // Copying a model is not supported: throws TypeException.
  TimedAutomataSystem(const TimedAutomataSystem&);
  TimedAutomataSystem& operator=(const TimedAutomataSystem&) = delete;
  virtual ~TimedAutomataSystem();

  // ---- Templates, instances, processes.
  TemplateRecord& appendTemplate(const std::string& name, const FrameRef& parameters, bool isTimedAutomaton,
                                 const std::string& chartKind = std::string(),
                                 const std::string& chartMode = std::string());
  // Throws TypeException "$Duplicate_definition_of %1%" after appending
  // when the name is already declared in the template's scope.
  LocationRecord& appendLocation(TemplateRecord& tmpl, const std::string& name, const expression_t& invariant,
                                 const expression_t& expRate);
  BranchpointRecord& appendBranchpoint(TemplateRecord& tmpl, const std::string& name);
  // source and target carry a LocationRecord* or BranchpointRecord*.
  EdgeRecord& appendEdge(TemplateRecord& tmpl, const SymbolRef& source, const SymbolRef& target, bool controllable,
                         const std::string& actionLabel);
  InstanceRecord& appendInstance(const std::string& name, const InstanceRecord& source, const FrameRef& parameters,
                                 const std::vector<expression_t>& arguments);
  InstanceRecord& appendLscInstance(const std::string& name, const InstanceRecord& source, const FrameRef& parameters,
                                    const std::vector<expression_t>& arguments);
  void bindInstanceArguments(InstanceRecord& target, const InstanceRecord& source, const FrameRef& parameters,
                             const std::vector<expression_t>& arguments);
  // Appends a copy of the instance and declares the process in the global
  // frame.
  void appendProcess(const InstanceRecord& instance);
  // Takes the process out of the global frame and the process list.
  void dropProcess(const SymbolRef& process);

  std::list<InstanceRecord>& processList() { return processRecords; }
  std::list<TemplateRecord>& templateList() { return templateRecords; }
  declarations_t& globals() { return globalDeclarations; }

  // ---- Declarations. The variable forms throw TypeException
  // "$Duplicate_definition_of %1%" after declaring a name already in the
  // frame.
  VariableRecord& declareVariable(declarations_t& declarations, const type_t& type, const std::string& name,
                                  const expression_t& initialiser);
  // A local of function declared in frame (the block's scope).
  VariableRecord& declareVariableIn(FunctionRecord& function, FrameRef& frame, const type_t& type,
                                    const std::string& name, const expression_t& initialiser);
  // False when the name was already declared in the frame; the function
  // is added either way and out designates it.
  bool declareFunction(declarations_t& declarations, const type_t& type, const std::string& name, FunctionRecord*& out);
  void appendProgressMeasure(declarations_t& declarations, const expression_t& guard, const expression_t& measure);
  IODeclRecord& appendIODeclaration();
  void appendGanttChart(declarations_t& declarations, const GanttChartRecord& chart);
  // Shares every variable of source's scope with destination.
  void copyVariables(TemplateRecord& source, TemplateRecord& destination);

  // ---- Diagnostics. With an empty position table a record gets empty
  // positions instead of failing.
  void recordError(int32_t start, int32_t end, const std::string& message);
  void recordWarning(int32_t start, int32_t end, const std::string& message);
  std::vector<ErrorRecord>& errorList() { return errorRecords; }
  std::vector<ErrorRecord>& warningList() { return warningRecords; }
  bool anyErrors() const { return !errorRecords.empty(); }
  bool anyWarnings() const { return !warningRecords.empty(); }
  void dropErrors() { errorRecords.clear(); }
  void dropWarnings() { warningRecords.clear(); }
  void notePosition(int32_t position, int32_t offset, int32_t line, std::string_view path);
  // Throws std::logic_error "No positions have been added" when empty.
  PositionEntry findPosition(int32_t offset) const;

  // ---- Priorities.
  void openChannelPriorityGroup(const expression_t& head);
  // Requires an open group.
  void appendChannelPriority(char separator, const expression_t& channel);
  std::list<ChanPriorityRecord>& channelPriorities() { return channelPriorityGroups; }
  void assignProcessPriority(const std::string& process, int32_t priority);
  int32_t processPriority(const std::string& process) const;
  bool declaresPriorities() const { return priorityDeclared; }

  // ---- Feature flags.
  void noteStrictInvariant() { strictInvariantSeen = true; }
  bool usesStrictInvariants() const { return strictInvariantSeen; }
  void noteStoppedClock() { clockRateSeen = true; }
  bool usesStoppedClocks() const { return clockRateSeen; }
  void noteStrictControllableGuard() { strictControllableGuardSeen = true; }
  bool usesStrictControllableGuards() const { return strictControllableGuardSeen; }
  void storeBeforeUpdate(const expression_t& e) { beforeUpdateExpr = e; }
  expression_t beforeUpdateExpression() const { return beforeUpdateExpr; }
  void storeAfterUpdate(const expression_t& e) { afterUpdateExpr = e; }
  expression_t afterUpdateExpression() const { return afterUpdateExpr; }
  bool hasObserver() const { return observerPresent; }
  void setHasObserver(bool present) { observerPresent = present; }

  // ---- Scenario charts.
  InstanceLineRecord& appendInstanceLine(TemplateRecord& chart);
  LscMessageRecord& appendLscMessage(TemplateRecord& chart, const SymbolRef& from, const SymbolRef& to,
                                     int32_t chartLocation, bool inPrechart);
  LscUpdateRecord& appendLscUpdate(TemplateRecord& chart, const SymbolRef& line, int32_t chartLocation,
                                   bool inPrechart);
  LscConditionRecord& appendLscCondition(TemplateRecord& chart, const std::vector<SymbolRef>& lines,
                                         int32_t chartLocation, bool inPrechart, bool hot);
  // Groups the chart's messages with their conditions and updates; region
  // numbers count from 0 in order of creation (not sorted).
  std::vector<LscRegion> computeLscRegions(TemplateRecord& chart);
  // The regions that involve the line, by ascending location.
  std::vector<LscRegion> regionsOfInstance(const InstanceLineRecord& line, const std::vector<LscRegion>& regions);

  // ---- Walk: visits the whole model in its fixed order.
  void walk(SystemVisitor& visitor);

  // The arena that holds this model's nodes: builders and the checker
  // install it (NodeArenaScope) while they add to the model. It outlives
  // the model as long as any of its nodes is still held.
  NodeArena* nodeArena() const { return arena; }

  // Fields, in this order.
  std::string observerName;
  bool clockGuardOnUrgentEdge = false;
  // The synchronisation of the first edge that set clockGuardOnUrgentEdge,
  // so that a refusal can name the edge.
  SourceSpan clockGuardOnUrgentEdgeSync;
  bool priorityDeclared = false;
  bool strictInvariantSeen = false;
  bool clockRateSeen = false;
  bool strictControllableGuardSeen = false;
  bool clockGuardOnBroadcastReceive = false;
  std::list<ChanPriorityRecord> channelPriorityGroups;
  std::map<std::string, int32_t> processPriorityTable;
  // 0 undecided, 1 IO, 2 CSP, -1 both.
  int32_t syncStyle = 0;
  std::list<TemplateRecord> templateRecords;
  std::list<InstanceRecord> instanceRecords;
  std::list<InstanceRecord> lscInstanceRecords;
  bool observerPresent = false;
  std::list<InstanceRecord> processRecords;
  declarations_t globalDeclarations;
  expression_t beforeUpdateExpr;
  expression_t afterUpdateExpr;
  std::vector<ErrorRecord> errorRecords;
  std::vector<ErrorRecord> warningRecords;
  PositionTable positionTable;

 private:
  ErrorRecord makeErrorRecord(int32_t start, int32_t end, const std::string& message) const;
  NodeArena* arena = nullptr;
};

// ---- Model text of system records.
// "LOCATION (name, invariant)".
std::string locationText(const LocationRecord& location);
// "EDGE (from to)\n\tguard, sync, update"; an end at a branchpoint prints
// "BRANCHPOINT (name)".
std::string edgeText(const EdgeRecord& edge);
std::string instanceParametersText(const InstanceRecord& instance);
std::string instanceArgumentsText(const InstanceRecord& instance);
std::string instanceMappingText(const InstanceRecord& instance);
// "chan priority a, b < default".
std::string channelPriorityText(const ChanPriorityRecord& group);

}  // namespace ZYNT
