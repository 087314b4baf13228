#include "server/ModelChecker.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/Exceptions.h"
#include "dbm/fed.h"
#include "lsc/Translator.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/StateText.h"
#include "server/Job.h"
#include "server/PassedListFactories.h"
#include "server/PropertyBuilder.h"
#include "storage/CSS.h"
#include "storage/Successor.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/ParallelReachability.h"
#include "verifier/SortingFilter.h"
#include "verifier/SpecialLivenessTransitionFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/SuccessorFilterBroadcast.h"
#include "verifier/SymmetryFilter.h"
#include "verifier/TransitionFilter.h"
#include "zynt/reader/ExpressionBuilder.h"

namespace server {
ServerOptions stageOptions;
ObjectRef<System> currentSystem;
Variable* depthVariable = nullptr;
Variable* distVariable = nullptr;
bool disableSweepline = std::getenv("ZORVEL_DISABLE_SWEEPLINE") != nullptr;
bool disableSymmetry = std::getenv("ZORVEL_DISABLE_SYMMETRY") != nullptr;

int32_t earliestTimeCost(const SymbolicState& state) {
  int32_t earliest = dbm::BOUND_VALUE_INFINITY;
  const auto clock = static_cast<uint32_t>(tauClockIndex);
  for (const dbm::FedNode* node = state.zone.firstNode(); node != dbm::fed_t::endMarker; node = node->next) {
    // Row 0 bounds 0 - tau, so its value is minus the lower bound of tau.
    earliest = std::min(earliest, -dbm::rawValue(node->zone(0, clock)));
  }
  return earliest;
}

int32_t depthCost(const SymbolicState& state) { return depthVariable->getValue(const_cast<SymbolicState*>(&state)); }

int32_t distanceCost(const SymbolicState& state) { return distVariable->getValue(const_cast<SymbolicState*>(&state)); }

namespace {
// Trace criteria of the options.
constexpr int32_t FASTEST = 1;
constexpr int32_t SLOWEST = 2;
constexpr int32_t SHORTEST = 3;

constexpr int32_t UNBOUNDED = 0x3fffffff;

bool isReachabilityKind(int32_t kind) { return kind == PROPERTY_ALWAYS_GLOBALLY || kind == PROPERTY_EXISTS_EVENTUALLY; }

pipeline::Connectable* createProgressFilter(FilterConfiguration&, const char*) {
  return new JobProgressFilter<SymbolicState>();
}

/** Whether a formula of the job reads one of the system's meta variables. */
bool readsMetaVariable(const AbstractJob& job, const System& system) {
  const std::vector<int>& meta = system.metaVariables();
  for (int32_t i = 0; i < job.formulaCount(); ++i) {
    const Expression* formula = job.getFormula(i);
    if (formula == nullptr) {
      continue;
    }
    for (int index : formula->reads) {
      if (std::find(meta.begin(), meta.end(), index) != meta.end()) {
        return true;
      }
    }
  }
  return false;
}
}  // namespace

ModelChecker::ModelChecker(ZYNT::TimedAutomataSystem* document, const ServerOptions& options)
    : document(document), options(options) {
  prepareSystem(ExtrapolationInfo(), true);
}

ModelChecker::~ModelChecker() {
  if (currentSystem == system) {
    reset();
    return;
  }
  // Another driver is active (it was made before this one was released):
  // the process-wide settings and tables describe its compilation now.
  supInfBounds.reset();
  livenessFigures.reset();
  reachabilityChecker.reset();
  compiler = nullptr;
  system = nullptr;
}

void ModelChecker::reset() {
  supInfBounds.reset();
  livenessFigures.reset();
  reachabilityChecker.reset();
  compiler = nullptr;
  system = nullptr;
  currentSystem = nullptr;
  depthVariable = nullptr;
  distVariable = nullptr;
  tauClockIndex = -1;
  ChannelTable::global().clear();
  EdgeTupleTable::global().clear();
  SymbolicState::setCostFunction(nullptr);
}

ObjectRef<PropertyBuilder> ModelChecker::createPropertyBuilder() {
  return ObjectRef<PropertyBuilder>(new PropertyBuilder(*document));
}

PathRef ModelChecker::generateTrace(const SymbolicState& start, const TraceRef& trace, const ExpressionRef& formula) {
  const TraceRef steps = trace;
  const ExpressionRef predicate = formula;
  return ::generateTrace(filterConfiguration, start, *steps, predicate.get());
}

void ModelChecker::ensureCompilation() {
  if (system == nullptr) {
    prepareSystem(ExtrapolationInfo(), true);
  }
}

void ModelChecker::prepareSystem(const ExtrapolationInfo& constants, bool luAllowed) {
  try {
    const int32_t kind = currentJob != nullptr ? currentJob->propertyKind() : -1;

    // Reuse: two reachability queries in a row over the same compilation keep
    // the compiled model and everything the checker explored, as long as the
    // second needs the same extrapolation and no cost.
    if (currentJob != nullptr && system != nullptr && isReachabilityKind(kind) && isReachabilityKind(compiledKind)) {
      ExtrapolationInfo own;
      system->accept(own);
      if (own.differenceCount() != 0 || constants.differenceCount() != 0) {
        hasDifferenceConstraints = true;
      }
      // Stored states have dropped their meta variables: a formula that reads
      // one cannot be answered from them.
      if (!hasDifferenceConstraints && constants == extrapolationInfo && infCost == nullptr && supCost == nullptr &&
          pruningCost == nullptr && stateCost == nullptr && options.representation != 2 && options.reuse &&
          luAllowed == this->luAllowed && !readsMetaVariable(*currentJob, *system)) {
        return;
      }
    }
    compiledKind = kind;
    if (kind == PROPERTY_SCENARIO) {
      buildLscObservers();
    }

    reset();
    compiler = new Compiler(*document);
    system = compiler->compile();
    if (kind == PROPERTY_SCENARIO) {
      prepareProperty(*currentJob);
    }

    switch (options.searchOrder) {
      case 0:
      case 1:
      case 2:
        if (options.traceKind != 2) {
          options.traceCriterion = 0;
        }
        break;
      case 3:
      case 4:
        if (options.traceCriterion == 0) {
          throw SystemException(
              std::string("$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion"));
        }
        break;
      case 5:
        system->addDistVariable();
        break;
      default:
        break;
    }
    if (options.traceCriterion == FASTEST) {
      tauClockIndex = static_cast<int>(system->clockCount());
      system->addClockVariable("#tau");
    } else if (options.traceCriterion == SHORTEST) {
      system->addDepthVariable();
    }

    system->setupProcesses();
    this->luAllowed = luAllowed;
    system->modest = options.modest;
    hasNonZeroClockUpdates = compiler->hasNonZeroClockUpdate();

    switch (options.traceCriterion) {
      case FASTEST:
        infCost = pruningCost = earliestTimeCost;
        supCost = stateCost = nullptr;
        break;
      case SHORTEST:
        infCost = supCost = pruningCost = stateCost = depthCost;
        break;
      default:
        infCost = supCost = pruningCost = stateCost = nullptr;
        break;
    }
    SymbolicState::setCostFunction(stateCost);

    extrapolationInfo = ExtrapolationInfo();
    extrapolationInfo.merge(constants);
    if (options.traceCriterion == FASTEST) {
      extrapolationInfo.raiseUpperBound(tauClockIndex, UNBOUNDED);
    }
    ExtrapolationInfo withModel(extrapolationInfo);
    system->accept(withModel);
    hasDifferenceConstraints = withModel.differenceCount() != 0;
    if (hasDifferenceConstraints && (options.traceCriterion == FASTEST || options.traceCriterion == SLOWEST)) {
      throw SystemException(
          std::string("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints"));
    }

    configure(chooseExtrapolation());

    depthVariable = system->findVariable("#depth");
    distVariable = system->findVariable("#dist");
    stageOptions = options;
    currentSystem = system;

    traceStore = nullptr;
    if (options.traceKind != 0 || traceForReplay) {
      traceStore = new MemoryTraceStore();
    }
    reachabilityChecker.reset(filterConfiguration.create(stages::REACHABILITY_FILTER));
    if (reachabilityChecker != nullptr) {
      setStageProperties(*reachabilityChecker);
    }
  } catch (...) {
    reset();
    throw;
  }
}

void ModelChecker::buildLscObservers() {
  auto* job = dynamic_cast<Job*>(currentJob);
  if (job == nullptr) {
    throw Bug("The driver was given a job without a parsed query");
  }
  ZYNT::SymbolRef chartSymbol = job->getFormulaExpression().referencedSymbol();
  if (chartSymbol.isNull() || !chartSymbol.declaredType().hasKind(ZYNT::TYPE_LSC_INSTANCE) ||
      chartSymbol.userData() == nullptr) {
    throw SystemException(std::string("$Not_a_scenario"));
  }
  auto* chartInstance = static_cast<ZYNT::InstanceRecord*>(chartSymbol.userData());
  if (compiler == nullptr || system == nullptr) {
    compiler = new Compiler(*document);
    system = compiler->compile();
  }
  {
    lsc::Composer composer(*document, compiler.get(), chartInstance, system);
    composer.translate();
  }
  ZYNT::ExpressionBuilder builder(*document);
  job->setFormulaExpression(builder.makeObserverProperty());
}

int32_t ModelChecker::chooseExtrapolation() const {
  if (options.extrapolation != AUTOMATIC_EXTRAPOLATION) {
    return options.extrapolation;
  }
  if (hasDifferenceConstraints) {
    return DIFFERENCE_EXTRAPOLATION;
  }
  if (luAllowed && !system->prioritiesDeclared && !system->broadcastClockGuards && !system->localExtrapolation) {
    return LU_EXTRAPOLATION;
  }
  return LOCAL_EXTRAPOLATION;
}

void ModelChecker::configure(int32_t mode) {
  using namespace stages;
  FilterConfiguration& table = filterConfiguration;
  table = FilterConfiguration();

  table.setFactory(PROGRESS_FILTER, createProgressFilter);

  if (options.searchOrder == 2) {
    table.setFactory(SORTING_FILTER, createRandomSortingFilter);
  } else if (options.searchOrder == 4) {
    table.setFactory(SORTING_FILTER, createCostSortingFilter);
  }

  // Symmetry reduction only where it cannot spoil a trace: a canonical
  // representative is a permuted state that no replay of the trace reaches.
  if (compiler != nullptr && compiler->hasScalarsets() && !disableSymmetry && options.traceKind == 0) {
    table.setFactory(SYMMETRY_FILTER, createSymmetryFilter);
  }

  const bool priorities = system != nullptr && system->prioritiesDeclared;
  const bool guardedBroadcast = system != nullptr && system->broadcastClockGuards;
  if (priorities) {
    table.alias(COPY_FILTER, PRIORITY_FILTER);
  }
  if (guardedBroadcast) {
    table.setFactory(SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
  }
  if (system != nullptr && system->syncStyle == 2) {
    table.setFactory(TRANSITION_FILTER, createCSPTransitionFilter);
    table.setFactory(TRANSITION_FILTER_LIVENESS, createCSPTransitionFilter);
  }

  const int32_t kind = currentJob != nullptr ? currentJob->propertyKind() : -1;
  // A scenario query is checked by the leads-to checker, whose liveness
  // search needs the same transition stage as a leads-to query.
  const bool liveness = kind == PROPERTY_EXISTS_GLOBALLY || kind == PROPERTY_ALWAYS_EVENTUALLY ||
                        kind == PROPERTY_LEADS_TO || kind == PROPERTY_SCENARIO;
  if (liveness && (priorities || guardedBroadcast)) {
    table.setFactory(SUCCESSOR_FILTER_LIVENESS, createBlockingSuccessorFilter);
    // The liveness searches compute successors themselves: their transition
    // stage lets through only what the priorities and the receivers' clock
    // guards allow, each transition with the condition it needs.
    if (priorities && guardedBroadcast) {
      table.setFactory(TRANSITION_FILTER_LIVENESS, createPriorityBroadcastLivenessTransitionFilter);
    } else if (priorities) {
      table.setFactory(TRANSITION_FILTER_LIVENESS, createPriorityLivenessTransitionFilter);
    } else {
      table.setFactory(TRANSITION_FILTER_LIVENESS, createSpecialLivenessTransitionFilter);
    }
  }

  switch (mode) {
    case AUTOMATIC_EXTRAPOLATION:
      throw Bug("Unreachable");
    case NO_EXTRAPOLATION:
      table.remove(EXTRAPOLATION_FILTER);
      break;
    case DIFFERENCE_EXTRAPOLATION:
      table.alias(EXTRAPOLATION_FILTER, DIFFERENCE_EXTRAPOLATION_FILTER);
      break;
    case LOCAL_EXTRAPOLATION:
      table.alias(EXTRAPOLATION_FILTER,
                  tauClockIndex >= 0 ? LU_LOCAL_EXTRAPOLATION_FILTER : LOCAL_EXTRAPOLATION_FILTER);
      break;
    case LU_EXTRAPOLATION:
      // The automatic choice gives a liveness query the lower/upper bounds
      // only for its coarse search, whose tests need zones that stay within
      // the invariants (see server/LivenessSearch.cpp).
      if (liveness && options.extrapolation == AUTOMATIC_EXTRAPOLATION) {
        table.setFactory(EXTRAPOLATION_FILTER, createLULocalExtrapolationWithinInvariantsFilter);
      } else {
        table.alias(EXTRAPOLATION_FILTER, LU_LOCAL_EXTRAPOLATION_FILTER);
      }
      break;
    default:
      break;
  }

  table.setFactory(PASSED_WAITING_LIST, createPassedWaitingList);
  table.setFactory(PASSED_LIST, createPassedList);
}

void ModelChecker::setProgressReports(bool on) {
  options.progressReports = on;
  if (reachabilityChecker != nullptr) {
    bool silent = !on;
    reachabilityChecker->set(verifier::SILENT, &silent);
  }
}

void ModelChecker::setStageProperties(pipeline::Connectable& stage) {
  const ObjectRef<storage::CSS> colours(new storage::CSS(system.get(), options.representation == 1));
  bool flag = options.representation == 1;
  stage.set(verifier::REDUCE, &flag);
  pipeline::give(stage, verifier::COLOR_STATE_SET, colours.get());
  stage.set(verifier::REUSE, &options.reuse);
  pipeline::give(stage, verifier::SYSTEM, system.get());
  pipeline::give(stage, verifier::TRACESTORE, traceStore.get());
  pipeline::give(stage, verifier::EXPRESSION_INFO, &extrapolationInfo);
  flag = !options.progressReports;
  stage.set(verifier::SILENT, &flag);
  flag = options.searchOrder == 0;
  stage.set(verifier::REUSE_KEYS, &flag);
  pipeline::give(stage, verifier::PRUNING, pruningCost);
  pipeline::give(stage, verifier::INFCOST, infCost);
  pipeline::give(stage, verifier::SUPCOST, supCost);
  int32_t passedSize = options.hashSize;
  stage.set(verifier::PASSEDSIZE, &passedSize);
  // Several workers search in breadth-first, depth-first and random
  // depth-first order over the exact representations, for traces that
  // need no optimisation, and without reuse (a split state space is kept
  // by no later query); the checker adds its own conditions.
  const bool parallelSearch = options.searchOrder <= 2 && options.representation <= 1 && options.traceKind <= 1 &&
                              !options.reuse;
  int32_t threads = parallelSearch ? verifier::searchThreadLimit() : 1;
  stage.set(verifier::THREADS, &threads);
  stage.set(verifier::SPACEOPT, &options.reduction);
  pipeline::give(stage, verifier::SCALARSET_INFO, compiler->getScalarsetInfo());
  // The fastest trace runs the lower/upper stage even where the automatic
  // choice is local extrapolation (it keeps the lower bounds of #tau); its
  // other clocks then get the local constants. Some transitions are taken
  // only where other clock guards fail: a broadcast is split by its
  // receivers' guards and by their negations, and a transition below a
  // higher priority one is taken only where that one is disabled. A negated
  // guard bounds its clock from the side the lower/upper bounds leave out,
  // so the abstraction would add valuations at which such a transition is
  // taken though no run takes it there: wrong verdicts, and traces that do
  // not replay. On such models every clock but #tau keeps the local
  // constants on both sides, whichever extrapolation was asked for.
  const bool negatedGuards = system->prioritiesDeclared || system->broadcastClockGuards;
  if (options.extrapolation == AUTOMATIC_EXTRAPOLATION) {
    flag = luAllowed && !negatedGuards;
  } else {
    flag = options.extrapolation == LU_EXTRAPOLATION && !negatedGuards;
  }
  stage.set(verifier::EXTRAPOLATE_LU, &flag);
  if (options.searchOrder == 3) {
    pipeline::give(stage, verifier::PRIORITYFUNCTION, pruningCost);
  } else if (options.searchOrder == 5) {
    pipeline::give(stage, verifier::TARGET_ORDER);
    pipeline::give(stage, verifier::PRIORITYFUNCTION, distanceCost);
  }
}
}  // namespace server
