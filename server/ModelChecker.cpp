#include "server/ModelChecker.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/Exceptions.h"
#include "dbm/fed.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/StateText.h"
#include "server/PassedListFactories.h"
#include "storage/CSS.h"
#include "storage/Successor.h"
#include "verifier/SortingFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/TransitionFilter.h"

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
// Property kinds the driver itself tells apart.
constexpr int32_t ALWAYS_GLOBALLY = 0;
constexpr int32_t EXISTS_EVENTUALLY = 1;
constexpr int32_t EXISTS_GLOBALLY = 2;
constexpr int32_t ALWAYS_EVENTUALLY = 3;
constexpr int32_t LEADS_TO = 4;
constexpr int32_t SCENARIO = 42;

// Trace criteria of the options.
constexpr int32_t FASTEST = 1;
constexpr int32_t SLOWEST = 2;
constexpr int32_t SHORTEST = 3;

// Extrapolation modes.
constexpr int32_t AUTOMATIC_EXTRAPOLATION = 0;
constexpr int32_t NO_EXTRAPOLATION = 1;
constexpr int32_t DIFFERENCE_EXTRAPOLATION = 2;
constexpr int32_t LOCAL_EXTRAPOLATION = 3;
constexpr int32_t LU_EXTRAPOLATION = 4;

constexpr int32_t UNBOUNDED = 0x3fffffff;

bool isReachabilityKind(int32_t kind) { return kind == ALWAYS_GLOBALLY || kind == EXISTS_EVENTUALLY; }

pipeline::Connectable* createProgressFilter(FilterConfiguration&, const char*) {
  return new JobProgressFilter<SymbolicState>();
}

/**
 * The stand-in for a successor-chain stage the model needs and this server
 * does not have yet (the priority stage, the successor stage of guarded
 * broadcast receivers). A checker can be built with it, so the model still
 * uploads and simulates up to the point where the stage is needed; preparing
 * a pipeline that contains it refuses with a plain message instead of
 * exploring with a stage that would give wrong answers.
 */
class MissingStage : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  explicit MissingStage(const char* message) : message(message) {}
  void prepare() override { throw SystemException(std::string(message)); }
  bool put(Successor* item) override {
    if (item != nullptr) {
      System::releaseState(item->state);
    }
    throw SystemException(std::string(message));
  }

 private:
  const char* message;
};

pipeline::Connectable* createMissingPriorityStage(FilterConfiguration&, const char*) {
  return new MissingStage("Models with priorities cannot be checked yet");
}

pipeline::Connectable* createMissingBroadcastSuccessorStage(FilterConfiguration&, const char*) {
  return new MissingStage("Broadcast receivers with clock guards cannot be checked yet");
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

ModelChecker::~ModelChecker() { reset(); }

void ModelChecker::reset() {
  supInfBounds.reset();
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
    if (kind == SCENARIO) {
      throw SystemException(std::string("Scenario queries cannot be checked yet"));
    }

    reset();
    compiler = new Compiler(*document);
    system = compiler->compile();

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
    if (options.traceKind != 0) {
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

  // Symmetry reduction over scalar sets would go here (compiler->hasScalarsets,
  // no trace asked for, not disabled); without a symmetry stage the search
  // explores every permutation, which is exact, only larger.

  const bool priorities = system != nullptr && system->prioritiesDeclared;
  const bool guardedBroadcast = system != nullptr && system->broadcastClockGuards;
  if (priorities) {
    if (std::unique_ptr<pipeline::Connectable> probe(table.create(PRIORITY_FILTER)); probe != nullptr) {
      table.alias(COPY_FILTER, PRIORITY_FILTER);
    } else {
      table.setFactory(COPY_FILTER, createMissingPriorityStage);
    }
  }
  if (guardedBroadcast) {
    table.setFactory(SUCCESSOR_FILTER, createMissingBroadcastSuccessorStage);
  }
  if (system != nullptr && system->syncStyle == 2) {
    table.setFactory(TRANSITION_FILTER, createCSPTransitionFilter);
    table.setFactory(TRANSITION_FILTER_LIVENESS, createCSPTransitionFilter);
  }

  const int32_t kind = currentJob != nullptr ? currentJob->propertyKind() : -1;
  const bool liveness = kind == EXISTS_GLOBALLY || kind == ALWAYS_EVENTUALLY || kind == LEADS_TO;
  if (liveness && (priorities || guardedBroadcast)) {
    table.setFactory(SUCCESSOR_FILTER_LIVENESS, createBlockingSuccessorFilter);
    // The transition stage that honours priorities and guarded broadcast
    // receivers in liveness searches is not part of this server yet: no
    // entry, so no liveness checker runs with the plain one.
    table.remove(TRANSITION_FILTER_LIVENESS);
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
      table.alias(EXTRAPOLATION_FILTER, LU_LOCAL_EXTRAPOLATION_FILTER);
      break;
    default:
      break;
  }

  table.setFactory(PASSED_WAITING_LIST, createPassedWaitingList);
  table.setFactory(PASSED_LIST, createPassedList);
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
  stage.set(verifier::SPACEOPT, &options.reduction);
  pipeline::give(stage, verifier::SCALARSET_INFO, compiler->getScalarsetInfo());
  flag = options.extrapolation == AUTOMATIC_EXTRAPOLATION ? luAllowed : options.extrapolation == LU_EXTRAPOLATION;
  stage.set(verifier::EXTRAPOLATE_LU, &flag);
  if (options.searchOrder == 3) {
    pipeline::give(stage, verifier::PRIORITYFUNCTION, pruningCost);
  } else if (options.searchOrder == 5) {
    pipeline::give(stage, verifier::TARGET_ORDER);
    pipeline::give(stage, verifier::PRIORITYFUNCTION, distanceCost);
  }
}
}  // namespace server
