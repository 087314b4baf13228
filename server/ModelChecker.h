#pragma once
// The verification driver (ModelChecker) and the process-wide settings that
// describe its current compilation to code that has no driver at hand (the
// stage factories of the passed lists, the state cost functions).
//
// One query, as the query command runs it:
//   run(job) -> ensureCompilation -> prepareProperty (the query's clock
//   constants) -> checkJob -> prepareSystem (reuse, or recompile and
//   configure the stage table) -> prepareProperty (against the compilation
//   actually used) -> checkProperty (one setup per property kind) -> verdict.
//
// Where the members are defined:
//   server/ModelChecker.cpp     construction, prepareSystem, configure,
//                               reset, ensureCompilation,
//                               setStageProperties, the accessors, the cost
//                               functions and the process-wide settings;
//   server/CheckJob.cpp         run, checkJob (refusals and verdicts);
//   server/PropertySetups.cpp   checkProperty and its setups;
//   server/PrepareProperty.cpp  prepareProperty;
//   server/SupInfSearch.cpp     checkSupInfAtClockConstants.

#include <cstdint>
#include <memory>
#include <string>

#include "base/Object.h"
#include "base/statistics.h"
#include "compiler/Compiler.h"
#include "pipeline/stage.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "runtime/Variable.h"
#include "server/ServerOptions.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/Trace.h"
#include "verifier/TraceRegeneration.h"
#include "verifier/TraceStore.h"
#include "zynt/model/System.h"

class AbstractJob;
struct SupInfRecord;

namespace server {
struct CheckResult;
class PropertyBuilder;
class Job;

// ---- Process-wide settings of the current compilation. One driver is
// active at a time; prepareSystem refreshes them, reset clears what belongs
// to the compilation. (tauClockIndex, the index of the fastest-trace clock
// "#tau", lives with the state writers in runtime/StateText.h.)

/**
 * A copy of the active driver's options, refreshed by every successful
 * prepareSystem; the passed-list factories read `representation` and
 * `searchOrder` from it.
 */
extern ServerOptions stageOptions;
/** The current compiled model; null after ModelChecker::reset. */
extern ObjectRef<System> currentSystem;
/** The variables "#depth" and "#dist" of the current compiled model, or null. */
extern Variable* depthVariable;
extern Variable* distVariable;
/**
 * Whether ZORVEL_DISABLE_SWEEPLINE / ZORVEL_DISABLE_SYMMETRY are set (any
 * value, the empty one included), read once when the process starts.
 * Nothing but tests writes them afterwards.
 */
extern bool disableSweepline;
extern bool disableSymmetry;

// ---- State cost functions the driver installs for optimal traces.

/**
 * The smallest lower bound of the clock tauClockIndex over the zones of the
 * state's federation (the strictness of the bound dropped); 0x3fffffff for
 * an empty federation.
 */
int32_t earliestTimeCost(const SymbolicState& state);
/** The value of depthVariable on the state. */
int32_t depthCost(const SymbolicState& state);
/** The value of distVariable on the state. */
int32_t distanceCost(const SymbolicState& state);

/**
 * The verification driver of the current model. Counted: the session holds
 * it and releases it whenever the model or an option it copied changes.
 *
 * It owns one compilation of the document at a time (compiler, system) and
 * everything derived from it: the stage table, the trace store and the
 * reachability checker with the states it explored. A query reuses the
 * compilation only by the reuse rule of prepareSystem; every other query
 * recompiles from the document, so the auxiliary clock "#tau" and the
 * variables "#depth" and "#dist" never accumulate.
 *
 * The document is not owned and must outlive the driver. Only one driver is
 * in use at a time (the process-wide settings above describe it). Nothing but
 * the destructor is virtual: the driver is the only implementation.
 */
class ModelChecker : public base::Object {
 public:
  /**
   * Stores the document, copies the options, builds the default stage table
   * and prepares a compilation as prepareSystem does with no query
   * constants and lower/upper extrapolation allowed. Raises what
   * prepareSystem raises (compile errors, the option refusals); no driver
   * exists then.
   */
  ModelChecker(ZYNT::TimedAutomataSystem* document, const ServerOptions& options);
  /**
   * reset, then the trace store, the texts and the table are released. When
   * another driver has been prepared since (the process-wide settings name
   * its system), only this driver's own compilation is released.
   */
  ~ModelChecker() override;
  ModelChecker(const ModelChecker&) = delete;
  ModelChecker& operator=(const ModelChecker&) = delete;

  /**
   * Forgets the compilation: the sup/inf table, the reachability checker
   * (and what it explored), the compiler, the system and currentSystem;
   * tauClockIndex = -1; the global channel and edge-tuple tables cleared;
   * no state cost function. Keeps the stage table, the options, the trace
   * store, extrapolationInfo and the feedback text.
   */
  void reset();

  /**
   * Rebuilds the stage table from its defaults and applies the changes the
   * options and the compiled model call for: progress, sorting, symmetry,
   * copy, successor, transition, liveness variants, the extrapolation of
   * `mode` (1 none, 2 difference, 3 local, 4 lower/upper, above 4 the
   * default; 0 raises Bug "Unreachable"), and the list factories. Without a
   * compilation (after reset) the model's features count as absent.
   */
  void configure(int32_t mode);

  /**
   * Makes the compilation for the current job (or for none): keeps the
   * present one when the reuse rule allows, otherwise recompiles the
   * document, adds the auxiliary clock and variables the search order and
   * the trace criterion need, installs the cost functions, chooses the
   * extrapolation, configures the table, refreshes the process-wide
   * settings and builds the trace store and the reachability checker.
   * `constants` are the clock constants of the query. On any exception the
   * driver is reset and the exception passed on (SystemException for the
   * refused combinations of options, CompileError for the model).
   */
  void prepareSystem(const ExtrapolationInfo& constants, bool luAllowed);

  /** Runs the check of the current job (one setup per property kind). */
  CheckResult checkProperty();

  /** A copy of the result text of the last check. */
  std::string getFeedback() const { return feedbackText; }

  /** A new query builder over the document. */
  ObjectRef<PropertyBuilder> createPropertyBuilder();

  /** Compiles the job's formulas against the current compilation. */
  void prepareProperty(AbstractJob& job);

  /**
   * Checks one job: ensureCompilation, prepareProperty, the query's clock
   * constants collected, checkJob. The caller reads the job's status and
   * traces and getFeedback afterwards.
   */
  void run(AbstractJob& job);

  /**
   * Makes sure a compilation exists before the job's formulas are compiled
   * against it: after a failed prepareSystem the driver holds none, and
   * then this prepares one as the constructor does (and raises what that
   * raises). Nothing happens while a compilation exists. run calls it first.
   */
  void ensureCompilation();

  /**
   * The job that prepareSystem and configure prepare for (its property kind
   * decides the reuse and the liveness variants); null for none. Not owned.
   * checkJob sets it; tests set it directly.
   */
  void setCurrentJob(AbstractJob* job) { currentJob = job; }

  /** Refusals, preparation, the check and the verdict of one job. */
  void checkJob(ExtrapolationInfo& constants, AbstractJob& job);

  /**
   * Switches the progress reports of the checks to come on or off, in the
   * driver's copy of the options and on the reachability checker it keeps:
   * getSystemInfo may switch them on after the driver was built.
   */
  void setProgressReports(bool on);

  /**
   * Gives `stage` the shared settings of the current compilation: a new
   * colour state set, the system, the trace store, the query constants,
   * the options that the stages read, the worker thread count
   * (verifier::searchThreadLimit() where the options allow several workers) and the search order's priority
   * function. Needs a compilation.
   */
  void setStageProperties(pipeline::Connectable& stage);

  /**
   * Whether `A[] not deadlock` and `E<> deadlock` may be searched under the
   * lower/upper abstraction, confirming what it finds (on by default; off,
   * they are searched with max-bound extrapolation alone, as the reference
   * the tests compare with). The verdicts are the same either way.
   */
  void setCoarseDeadlockSearch(bool on) { coarseDeadlockSearch = on; }

  /**
   * Whether `E[]`, `A<>` and `-->` may be searched under the lower/upper
   * abstraction, each witness it finds confirmed by an exact replay (on by
   * default; off, they are searched with max-bound extrapolation alone, as
   * the reference the tests compare with). The verdicts are the same
   * either way.
   */
  void setCoarseLivenessSearch(bool on) { coarseLivenessSearch = on; }

  /** The current compiled model; null while there is none. */
  ObjectRef<System> getSystem() const { return system; }
  FilterConfiguration& getFilterConfiguration() { return filterConfiguration; }
  ZYNT::TimedAutomataSystem* getDocument() const { return document; }

  /**
   * The exact symbolic path of `trace` from `start`, rebuilt through the
   * driver's stage table by replaying its transitions (the trace is
   * rewound first); `formula` (may be null) must hold in the last state.
   * Null when the trace cannot be replayed. The driver holds its own
   * references to the trace and the formula during the replay; `start` is
   * only cloned. Needs a compilation.
   */
  PathRef generateTrace(const SymbolicState& start, const TraceRef& trace, const ExpressionRef& formula);

  // ---- Read access for the query command and tests.

  const ServerOptions& getOptions() const { return options; }
  /** The property kind of the current compilation; -1 for none or a deadlock query. */
  int32_t getCompiledKind() const { return compiledKind; }
  bool getHasDifferenceConstraints() const { return hasDifferenceConstraints; }
  const ExtrapolationInfo& getExtrapolationInfo() const { return extrapolationInfo; }
  /** The reachability checker of the current configuration; null without one. */
  pipeline::Connectable* getReachabilityChecker() const { return reachabilityChecker.get(); }
  /** The trace store; null when no trace is asked for. */
  TraceStore* getTraceStore() const { return traceStore.get(); }
  /** The compiler of the current compilation; null after reset. */
  Compiler* getCompiler() const { return compiler.get(); }

 protected:
  /**
   * A driver with no document and no compilation, for stand-ins that
   * occupy the session's slot in tests; nothing but destruction may be
   * asked of it.
   */
  ModelChecker() : document(nullptr) {}

 private:
  // ---- Property setups (server/PropertySetups.cpp).
  CheckResult checkReachability(bool supinf);
  CheckResult checkLiveness();
  CheckResult checkLeadsTo();
  CheckResult checkRobustReachability();
  CheckResult checkProbability();
  CheckResult checkMitl();
  CheckResult simulate();
  CheckResult checkProbabilityComparison();
  CheckResult checkExpectation();

  /**
   * For a scenario query (the current job's formula names a chart
   * instance): translates the chart into an observer process added to the
   * document, with the compilation in force (made first when there is
   * none), and replaces the job's formula by the observer property (lmin
   * leads to lmax of the observer). The document keeps everything the
   * translation added, also after a failure, so the caller replaces it by
   * a fresh reading afterwards. Throws SystemException for a formula that
   * names no chart instance, and what the translation throws.
   */
  void buildLscObservers();

  /**
   * The search of a sup/inf query over clocks with every clock of a value
   * formula extrapolated at its largest constant on both sides instead of
   * not at all, so that the search ends also where such a clock grows
   * without bound, and, with automatic extrapolation on models that allow
   * it, the other clocks under the lower/upper abstraction (see
   * server/SupInfSearch.cpp for when the bounds it finds are the exact ones,
   * which models keep max-bound constants for every clock, and how an
   * unbounded supremum is proven). `luAllowed` is what the caller would
   * prepare the system with. Prepares the system and the property itself.
   * True with `result` when every bound is settled: the records then hold
   * the answer. False when the query is not of that kind, the settings do
   * not allow it, or some bound is left open; the caller then prepares and
   * runs the exact search as for any query.
   */
  bool checkSupInfAtClockConstants(bool luAllowed, bool deadlock, CheckResult& result);

  /** The extrapolation mode the option asks for, automatic resolved. */
  int32_t chooseExtrapolation() const;

  // ---- Deadlock queries searched coarse first (server/DeadlockSearch.cpp).

  /**
   * Whether `job` (its formulas compiled) may be searched under the
   * lower/upper abstraction with confirmation: the switch is on, the
   * extrapolation is automatic, the query is `A[] not deadlock` or
   * `E<> deadlock` (the plain predicate), zones are stored exactly, there
   * is no optimal trace or cost order, and the current compilation's model
   * has no clock rates, priorities or clock-guarded broadcast receivers.
   */
  bool deadlockSearchMayBeCoarse(const AbstractJob& job) const;

  /**
   * The check of the current job after prepareSystem (`constants`, true)
   * and prepareProperty: the search under the lower/upper abstraction
   * answers when it finds no deadlock, or when it finds one whose trace
   * replays exactly to a deadlocked state; otherwise (also when the
   * compilation chose another extrapolation) the job is prepared again
   * with max-bound extrapolation and that search answers. The argument for
   * the first answer is in the source file.
   */
  CheckResult checkDeadlockCoarseFirst(const ExtrapolationInfo& constants);

  // ---- Liveness queries searched coarse first (server/LivenessSearch.cpp).

  /**
   * Whether `job` (its formulas compiled; `deadlock`: whether they hold the
   * deadlock predicate) may be searched under the lower/upper abstraction
   * with its witness replayed: the switch is on, the extrapolation is
   * automatic, the query is `E[]`, `A<>` or `-->` without the deadlock
   * predicate and with a convex property to keep along the run (the
   * formula of E[] and A<>, the right side of -->), zones are stored
   * exactly, the order is plain and no trace is optimal, no symmetry
   * reduction applies, and the current compilation's model has no clock
   * copies, clock rates, priorities or clock-guarded broadcast receivers.
   */
  bool livenessSearchMayBeCoarse(const AbstractJob& job, bool deadlock) const;

  /**
   * The query constants the coarse liveness search is prepared with: the
   * formulas' clocks at their larger constant on both sides.
   */
  static ExtrapolationInfo coarseLivenessConstants(const ExtrapolationInfo& constants);

  /**
   * The check of the current job after prepareSystem
   * (coarseLivenessConstants(`constants`), true, with a trace kept) and
   * prepareProperty: the search under the lower/upper abstraction answers
   * when it finds no witness, or when its witness replays exactly (the
   * reply carries its trace only when a trace was asked for); otherwise
   * (also when the compilation chose another extrapolation) the job is
   * prepared again with max-bound extrapolation and that search answers.
   * The argument for the first answer is in the source file.
   */
  CheckResult checkLivenessCoarseFirst(const ExtrapolationInfo& constants);

  // Fields, in the order of their meaning: the document and its
  // compilation, what the query made of it, the table and the derived
  // stages, the job, the options and the trace store.
  ZYNT::TimedAutomataSystem* document;
  ObjectRef<Compiler> compiler;
  ObjectRef<System> system;
  bool hasNonZeroClockUpdates = false;
  bool hasDifferenceConstraints = false;
  bool luAllowed = true;
  SymbolicState::CostFunction infCost = nullptr;
  SymbolicState::CostFunction supCost = nullptr;
  SymbolicState::CostFunction pruningCost = nullptr;
  SymbolicState::CostFunction stateCost = nullptr;
  FilterConfiguration filterConfiguration;
  /**
   * One record per value expression of a sup/inf query (formula i + 1 of the
   * job is record i); null when none. Shared only so that its deleter is
   * fixed where the array is made and the driver can free it without the
   * record's definition.
   */
  std::shared_ptr<SupInfRecord[]> supInfBounds;
  std::string feedbackText;
  std::unique_ptr<pipeline::Connectable> reachabilityChecker;
  /**
   * The figures of the last E[] or A<> check, registered with its job in
   * place of its checker's (which goes with its stores once the check
   * ends), so that they stay readable after the check; kept until the next
   * such check or reset.
   */
  std::unique_ptr<StatisticsProvider> livenessFigures;
  /** The job being checked; not owned; null outside a check. */
  AbstractJob* currentJob = nullptr;
  int32_t compiledKind = -1;
  ExtrapolationInfo extrapolationInfo;
  ServerOptions options;
  ObjectRef<TraceStore> traceStore;
  /** Whether deadlock queries may be searched coarse first (deadlockSearchMayBeCoarse). */
  bool coarseDeadlockSearch = true;
  /** Whether liveness queries may be searched coarse first (livenessSearchMayBeCoarse). */
  bool coarseLivenessSearch = true;
  /**
   * Whether prepareSystem makes a trace store even when no trace is asked
   * for: the coarse liveness search replays its witness from it.
   */
  bool traceForReplay = false;
};

/**
 * checker.run(job) with the driver's progress reports switched to
 * `progressReports` (the session's setting when the query starts); with
 * progressReports the job's figures are read and its progress line printed
 * before the run and again after it, as the query command reports.
 */
void runReportingProgress(ModelChecker& checker, Job& job, bool progressReports);

}  // namespace server
