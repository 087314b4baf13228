#pragma once
// The scenario translator: a model builder that adds to a parsed model an
// observer template and process following one live sequence chart. The
// observer's locations stand for the chart's cuts and its edges for the
// chart's messages, conditions and updates.
//
// The translator creates every template, location, edge, instance and
// process through its own builder callbacks, exactly as the document reader
// does, so problems of names (duplicates, names that do not resolve) land in
// the parsed model's error list at the builder's current span; the caller
// asks TimedAutomataSystem::anyErrors after a translation. Failures that end
// a translation are thrown (see each operation); the parsed model keeps what
// was added before the failure, so the caller discards that model.
//
// The translation, in the order it runs (translate):
//   prepareModel       source and destination variables, chart instance
//                      lines tied to compiled processes, process families
//                      replaced by explicit processes, process numbers, the
//                      chart's regions, private templates for processes that
//                      share one
//   beginTemplateCopy  the observer template opened with the chart's
//                      parameters, variables and functions
//   unfoldObserver     one location per reachable cut (depth first), one
//                      edge per cut and region enabled in it
//   completion         self-loops for foreign messages on chart channels,
//                      cold condition exits, prechart aborts, the invariant
//                      restart, the committed error location Err
//   instrumentation    the channel-copy suffix, split send edges, the
//                      observer moved onto the copies, the next-commit
//                      flag, source and destination updates
//   registration       the observer process appended to the process list

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "runtime/System.h"
#include "zynt/model/Expression.h"
#include "zynt/model/System.h"
#include "zynt/reader/SystemBuilder.h"

class Compiler;

namespace lsc {

// A cut met while the observer is unfolded, with the observer location that
// stands for it.
struct CutEntry {
  ZYNT::LscCut cut;
  int32_t locationNumber = 0;
};

// The text followed by the decimal digits of n ("-" first for a negative n):
// location names ("id3") and channel suffixes ("_o0").
std::string formatStringWithInt(const std::string& text, int32_t n);

class Translator : public ZYNT::SystemBuilder {
 public:
  // A translator over `model` (which receives the observer) for the chart
  // instance `scenarioInstance` (an LSC instance record of `model`; its
  // template is the chart). `compiler` evaluates argument expressions and
  // must have compiled `model` into `compiledSystem`, whose processes give
  // the process names and parameter values. Nothing is owned but one
  // reference to the compiled system.
  Translator(ZYNT::TimedAutomataSystem& model, Compiler* compiler, ZYNT::InstanceRecord* scenarioInstance,
             const ObjectRef<System>& compiledSystem);
  ~Translator() override;

  // ---- The observer.

  // The whole translation: buildObserver, the instrumentation passes, and
  // the observer process appended to the process list (at priority level
  // 0). Throws what buildObserver throws, and std::runtime_error with the
  // first problem the builder recorded in the model's error list (a name
  // that did not resolve, a duplicate), so that no half-built observer is
  // checked. The model keeps every change made before a failure.
  void translate();

  // prepareModel, a unique template name, beginTemplateCopy of the chart,
  // unfoldObserver, the completion passes, procEnd, a unique instance name stored in
  // TimedAutomataSystem::observerName and the observer instance
  // (observerInstance). The observer process is not added to the process
  // list here. Throws what prepareModel and unfoldObserver throw.
  void buildObserver();

  // ---- Model preparation.

  // The steps listed at the top of this header, in order; sets the model's
  // observer flag. Throws std::runtime_error "$No_such_TA_process: <name>"
  // for a chart instance line that names no compiled process, "Error in
  // Translator::getMapping()." for a compiled process whose parameter
  // values do not read as integers, and ZYNT::TypeException
  // "$No_such_process: <name>" when an explicit process cannot be made.
  void prepareModel();
  // Makes `name` unique (appending "_o" while it resolves in the current
  // scope, changing it in place) and declares a global int[-32767,32767]
  // of that name without initialiser.
  void declareIdVariable(std::string& name);
  // Renames each chart instance line to the name of the compiled process it
  // denotes: a plain line keeps its name, a line written with arguments is
  // named instance(v1,v2) with the argument values evaluated (chart
  // parameters replaced by the chart instance's values). Throws
  // std::runtime_error "$No_such_TA_process: <name>" when no compiled
  // process has that name.
  void resolveInstanceLines();
  // Replaces every process family of the process list by one explicit
  // process per compiled member: P(1,2) becomes the instance P1_2 of the
  // family's template with the member's parameter values, appended to the
  // process list with the member's priority; a chart line naming the member
  // is renamed with it.
  void expandProcessFamilies();
  // One integer constant per parameter of `tmpl`, in parameter order, read
  // from the compiled process's (parameter name, value text) bindings.
  // Throws std::runtime_error "Error in Translator::getMapping()." when a
  // parameter has no binding or its text is not a decimal integer.
  std::vector<ZYNT::expression_t> getMapping(const ZYNT::TemplateRecord& tmpl,
                                             const std::vector<std::pair<std::string, std::string>>& bindings);
  // Instance `name` of template `templateName` with `arguments` (one per
  // template parameter, in order; copies are pushed) through the builder's
  // instantiation callbacks; stores freeParameterCount in the new record
  // and returns it. Null when the builder refused the instance (reported in
  // the error list).
  ZYNT::InstanceRecord* instantiate(const std::string& name, const std::string& templateName,
                                    const std::vector<ZYNT::expression_t>& arguments, int32_t freeParameterCount);
  // Opens a template `name` with the same parameter frame as `source`, its
  // variables (shared) and its functions (read again from their text, so the
  // copy has its own). The template stays open for the caller's procEnd.
  void beginTemplateCopy(ZYNT::TemplateRecord& source, const std::string& name);
  // A private copy of `source` named processName + "Template": locations
  // with their invariants and marks, branchpoints, edges with every select
  // binding and their labels bound by name into the copy. Returns it.
  ZYNT::TemplateRecord& copyTemplate(ZYNT::TemplateRecord& source, const std::string& processName);

  // ---- Locations and edges from cuts (inside the open observer template).

  // Declares the initial location, every cut reachable from the empty cut
  // (depth first, numbered in discovery order) with its edges, the edge
  // from lmax back to the initial location, and commits lmax. Throws
  // std::runtime_error naming the chart for a chart with no message,
  // condition or update ("$Scenario_chart_is_empty: <chart>"), one whose
  // elements all lie in the prechart ("$Scenario_chart_has_no_main_chart:
  // <chart>"), and one with an incomplete cut in which no region is enabled
  // ("$Scenario_chart_orders_contradict: <chart>"); each is also recorded as
  // an error of the model.
  void unfoldObserver();
  // The regions of `regions` not in the cut that may come next: the head of
  // some line's pending list that no line holds further down; prechart
  // regions before others, regions without a message before messages.
  std::vector<ZYNT::LscRegion> enabledRegions(const ZYNT::LscCut& cut);
  // Writes the region's condition (guard), update and message (guard
  // src == a && dst == b after the condition, the synchronisation, the
  // update followed by src = 0, dst = 0) into the open edge, every symbol
  // bound by name into the observer template.
  void setRegionLabels(const ZYNT::LscRegion& region);
  // src == a && dst == b for the process numbers of the message's lines (0
  // for a line without one).
  ZYNT::expression_t messageGuard(const ZYNT::LscMessageRecord& message);
  // "lmin", "lmax", "Err" or "id<n>"; 0 names the initial location.
  std::string locationName(int32_t number) const;
  // "lpmin" for a chart with a prechart, else "lmin".
  std::string initialLocationName() const;
  // A chart with a prechart that holds at least one element; a prechart
  // that holds none is treated as absent.
  bool chartHasPrechart() const;

  // ---- Completion of the observer (inside the open observer template).

  // The synchronisations of every process edge, parameters replaced by
  // their values, one per distinct channel text; an array element indexed
  // by a ranged expression gives one entry per value of the range.
  std::deque<ZYNT::expression_t> collectSyncs();
  // Some entry's channel renders as the synchronisation's channel.
  bool isSyncListed(const std::deque<ZYNT::expression_t>& list, const ZYNT::expression_t& sync) const;
  // Some chart message uses the channel: the same text, or an element of
  // the same channel array.
  bool isChartChannel(const ZYNT::expression_t& channel) const;
  // No message of the group has the same source and destination process.
  bool isFreshPair(const ZYNT::LscMessageRecord& message, const std::vector<ZYNT::LscMessageRecord*>& group);
  // The same label (structurally) between the same source and destination
  // processes: the observer cannot tell the two messages apart.
  bool isSameEvent(const ZYNT::LscMessageRecord& a, const ZYNT::LscMessageRecord& b);
  // `message` is in `list` or the same event as a message of it.
  bool isSameEventAsAny(const ZYNT::LscMessageRecord& message, const std::vector<const ZYNT::LscMessageRecord*>& list);
  // The messages of the regions of `enabled`, in order.
  static std::vector<const ZYNT::LscMessageRecord*> enabledMessages(const std::vector<ZYNT::LscRegion>& enabled);
  // An edge of the open template from `from` to `to`; with a synchronisation,
  // one structurally equal to it whose guard is the constant 1.
  bool hasEdge(const std::string& from, const std::string& to, const ZYNT::expression_t& sync) const;
  // Erases the open template's edges from `from` to `to` with a
  // synchronisation structurally equal to `sync` and a guard other than 1.
  void removeGuardedEdges(const std::string& from, const std::string& to, const ZYNT::expression_t& sync);
  // The disjuncts of !condition: a conjunction gives those of its negated
  // operands, a disjunction the conjunctions of every pair of disjuncts of
  // its negated operands (x && y, typed as the condition), a comparison the
  // opposite comparison over the same operands, anything else !(condition).
  // With addToList they are appended to negatedDisjuncts. Returns the one
  // disjunct, or null when there are several.
  ZYNT::expression_t negateCondition(const ZYNT::expression_t& condition, bool addToList);
  void addMessageSelfLoops();
  void addColdConditionExits();
  void addPrechartAborts();
  void addInvariantRestart();
  // Declares the committed location Err and the edges into it.
  void addErrorLocation();

  // ---- Instrumentation (after the observer is closed).

  // "_o", else the first of _o0, _o1, ... that no global channel (array)
  // name ends with.
  void chooseChannelSuffix();
  bool suffixInUse() const;
  // Every process edge that sends on a chart channel becomes two: the send
  // (guarded by the may-fire flag, clearing it) into a new committed
  // location o_id<k>, and from there the same send on the observer's copy
  // of the channel (setting the flag again). Select bindings the channel
  // expression reads reach the second half through bindingHolder globals.
  void instrumentSendEdges();
  // The symbols of `selectFrame` (an edge's select bindings) that `e`
  // reads, each once, in the order met.
  static std::vector<ZYNT::SymbolRef> selectBindingsIn(const ZYNT::expression_t& e, const ZYNT::FrameRef& selectFrame);
  // The global int that carries a select binding of this name from the
  // first half of a split send edge to the second ("o_" and the binding's
  // name, made unique); declared on first use.
  std::string bindingHolder(const ZYNT::SymbolRef& binding);
  // Every synchronisation of the observer moves onto the copy of its channel.
  void renameObserverSyncs();
  // The next-commit flag: set on the observer's edges into committed
  // locations, cleared on those out of them, and tested false by committed
  // process edges that send on a chart channel.
  void addNextCommitFlags();
  // Senders on chart channels record their process number in the source
  // variable, receivers theirs in the destination variable.
  void setSourceAndDestination();
  // Makes `name` unique (appending "_o") and declares a global bool of that
  // name initialised to `value`.
  void declareFlag(std::string& name, bool value);
  // The global `name` when it resolves; otherwise declares it as a plain
  // channel, or, for a synchronisation on an element of a channel array, as
  // an array of plain channels with every dimension of that array.
  ZYNT::SymbolRef declareObserverChannel(const ZYNT::expression_t& sync, const std::string& name);

  // ---- Expression helpers; names resolve in the builder's current scope.

  // a && b, or b alone when a is null or the constant 1.
  static ZYNT::expression_t conjoinGuard(const ZYNT::expression_t& a, const ZYNT::expression_t& b);
  // a, b; b alone when a is null or a constant.
  ZYNT::expression_t appendToUpdate(const ZYNT::expression_t& a, const ZYNT::expression_t& b) const;
  ZYNT::expression_t makeEquals(const std::string& name, int32_t n) const;
  ZYNT::expression_t makeIntAssign(const std::string& name, int32_t n) const;
  // name = 1 or name = 0, the constant typed bool.
  ZYNT::expression_t makeBoolAssign(const std::string& name, bool value) const;
  // name, or !name.
  ZYNT::expression_t makeFlagTest(const std::string& name, bool value) const;
  ZYNT::expression_t appendIntAssign(const ZYNT::expression_t& update, const std::string& name, int32_t n) const;
  ZYNT::expression_t appendBoolAssign(const ZYNT::expression_t& update, const std::string& name, bool value) const;
  // src = 0, dst = 0.
  ZYNT::expression_t resetIdsUpdate() const;
  // A deep copy of e in which every leaf naming a parameter bound in the
  // instance's argument map is replaced by the argument's value.
  ZYNT::expression_t substitutedCopy(const ZYNT::expression_t& e, const ZYNT::InstanceRecord& instance) const;

  // ---- State, readable by the later passes and by tests.
  ZYNT::TemplateRecord& chart() const { return *scenarioInstance->templateRecord; }
  ZYNT::InstanceRecord* observer() const { return observerInstance; }
  const std::map<int32_t, CutEntry>& cuts() const { return cutTable; }
  const std::map<std::string, int32_t>& processNumberTable() const { return processNumbers; }
  const std::vector<ZYNT::LscRegion>& chartRegions() const { return regions; }
  const std::string& templateName() const { return observerTemplateName; }
  const std::string& sourceName() const { return sourceVariableName; }
  const std::string& destinationName() const { return destinationVariableName; }
  const std::string& suffix() const { return channelSuffix; }

 protected:
  // The cut being explored: one object for the whole recursion.
  struct WorkingCut {
    int32_t key = 0;
    ZYNT::LscCut cut;
  };
  void exploreCut(WorkingCut& working);
  // The name of a new location for a cut, its number (the observer's
  // location count) through `number`; records lmin and lmax.
  std::string newLocationName(bool prechartEnd, bool complete, int32_t& number);
  // Refuses the chart: recorded as an error of the model and thrown.
  [[noreturn]] void refuseChart(const std::string& key);
  // Builder callbacks that may throw a duplicate name report it instead, as
  // the readers do.
  void declareLocation(const std::string& name);
  // An observer edge with the given labels (null ones keep the builder's
  // defaults), every symbol bound by name into the observer template.
  void addObserverEdge(const std::string& from, const std::string& to, const ZYNT::expression_t& guard,
                       const ZYNT::expression_t& sync, const ZYNT::expression_t& update);
  // One edge from `from` to `to` per disjunct of the region's negated
  // condition, with the region's message when it has one (and src = 0,
  // dst = 0 unless `to` is Err).
  void addConditionExits(const std::string& from, const std::string& to, const ZYNT::LscRegion& region);
  // The process number of a line's name, 0 for none.
  int32_t lineNumber(const ZYNT::InstanceLineRecord* line);
  ZYNT::TemplateRecord& observerTemplate() const;
  // Throws std::runtime_error with the first error the builder recorded,
  // or when no observer instance was made.
  void failOnRecordedError() const;
  // A synchronisation on a chart channel (parameters substituted) that is
  // not on an observer copy.
  bool isWatchedSync(const ZYNT::EdgeRecord& edge, const ZYNT::InstanceRecord& process) const;

  std::map<int32_t, CutEntry> cutTable;
  Compiler* compiler;
  ZYNT::InstanceRecord* scenarioInstance;
  ZYNT::InstanceRecord* observerInstance = nullptr;
  // The model as compiled before translation (named apart from the
  // builder's parsed model).
  ObjectRef<System> compiledSystem;
  std::map<std::string, int32_t> processNumbers;
  std::string observerTemplateName = "obsTATemplate";
  std::string sourceVariableName = "src";
  std::string destinationVariableName = "dst";
  std::string nextCommitName = "nxtCmt";
  std::string mayFireName = "mayFire";
  std::string channelSuffix = "_o";
  int32_t lminNumber = -1;
  int32_t lmaxNumber = -1;
  int32_t errNumber = -1;
  std::vector<ZYNT::LscRegion> regions;
  std::vector<ZYNT::expression_t> negatedDisjuncts;
  // Select binding name -> the global that holds it between the halves of
  // a split send edge.
  std::map<std::string, std::string> bindingHolders;
};

// The translator the verification driver creates.
class Composer : public Translator {
 public:
  using Translator::Translator;
  ~Composer() override;
};

}  // namespace lsc
