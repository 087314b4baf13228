#include "verifier/ReachabilityFilter.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ClockConstraints.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SortingFilter.h"
#include "verifier/TraceRegeneration.h"

// ---- Supremum and infimum stages ---------------------------------------------------------

void ReachabilitySup::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::SUP_FEEDBACK, feedback);
  pipeline::take(key, value, verifier::JOB, job);
}

template <class Update>
bool ReachabilitySup::check(Successor* item, Update update) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState* state = item->state;
  bool goesOn = false;
  try {
    Expression* condition = job->getFormula(0);
    if (condition == nullptr || condition->evaluate(state) != 0) {
      goesOn = true;
      const int32_t count = job->formulaCount();
      for (int32_t i = 1; i < count && feedback != nullptr; ++i) {
        Expression* formula = job->getFormula(i);
        // Every record takes its value, also after one has been found open.
        goesOn = update(*formula, formula->evaluate(state), feedback[i - 1]) && goesOn;
      }
    }
  } catch (...) {
    // The state is this stage's until it is passed on.
    System::releaseState(state);
    throw;
  }
  if (!goesOn) {
    System::releaseState(state);
    return false;
  }
  return output->put(item);
}

bool ReachabilitySup::put(Successor* item) {
  return check(item, [](Expression&, int32_t value, SupInfRecord& record) {
    if (value >= record.low) {
      record.low = value;
      record.seen = true;
    }
    return record.low == record.high;
  });
}

namespace {
// The order of an infimum: lower is better. An encoded clock bound flips its
// strictness bit, so that x >= c (2c + 1) ranks below x > c (2c) and the
// attained bound wins at equal value; values of different c keep their order.
int32_t infimumRank(const Expression& formula, int32_t value) {
  return dynamic_cast<const ClockInfExpr*>(&formula) != nullptr ? value ^ 1 : value;
}
}  // namespace

bool ReachabilityInf::put(Successor* item) {
  return check(item, [](Expression& formula, int32_t value, SupInfRecord& record) {
    if (infimumRank(formula, value) <= infimumRank(formula, record.high)) {
      record.high = value;
      record.seen = true;
    }
    return record.high == record.low;
  });
}

// ---- The checker -------------------------------------------------------------------------

template <class T>
T* ReachabilityFilter::fetch(FilterConfiguration& table, const char* name) {
  std::unique_ptr<pipeline::Connectable> stage(table.create(name));
  T* typed = dynamic_cast<T*>(stage.get());
  if (typed == nullptr) {
    return nullptr;
  }
  members.add(stage.release());
  return typed;
}

ReachabilityFilter::ReachabilityFilter(FilterConfiguration& configuration) : configuration(&configuration) {
  using namespace stages;
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  canonize = fetch<SuccessorStage>(configuration, CANONIZE_FILTER);
  extrapolation = fetch<SuccessorStage>(configuration, EXTRAPOLATION_FILTER);
  expansion = fetch<pipeline::Filter<SymbolicState, Successor>>(configuration, EXPANSION_FILTER);
  delay = fetch<SuccessorStage>(configuration, DELAY_FILTER);
  query = fetch<SuccessorStage>(configuration, QUERY_FILTER);
  successor = fetch<SuccessorStage>(configuration, SUCCESSOR_FILTER);
  transition = fetch<pipeline::Filter<SymbolicState, Successor>>(configuration, TRANSITION_FILTER);
  progress = fetch<pipeline::Filter<SymbolicState, SymbolicState>>(configuration, PROGRESS_FILTER);
  traceStoreStage = fetch<SuccessorStage>(configuration, TRACESTORE_FILTER);
  sorting = fetch<SortingFilter>(configuration, SORTING_FILTER);
  copy = fetch<SuccessorStage>(configuration, COPY_FILTER);
  symmetry = fetch<SuccessorStage>(configuration, SYMMETRY_FILTER);
  passedWaiting = fetch<storage::PassedWaitingList>(configuration, PASSED_WAITING_LIST);
  distance = fetch<SuccessorStage>(configuration, DISTANCE_FILTER);

  supremum = new ReachabilitySup();
  members.add(supremum);
  infimum = new ReachabilityInf();
  members.add(infimum);
  sortingObserver = new pipeline::ObservableFilter<SymbolicState>(sorting);
  members.add(sortingObserver);
}

ReachabilityFilter::~ReachabilityFilter() = default;

void ReachabilityFilter::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::STOP, stop);
  pipeline::take(key, value, verifier::EXPRESSION, expression);
  pipeline::take(key, value, verifier::SYSTEM, system);
  pipeline::take(key, value, verifier::CHECKTRACE, checkTrace);
  pipeline::take(key, value, verifier::TARGET_ORDER, targetOrder);
  pipeline::take(key, value, verifier::SILENT, silent);
  if (pipeline::take(key, value, verifier::REACHEDSTATE, reachedState) && reachedState != nullptr &&
      std::getenv("ZORVEL_DUMP_STATE") != nullptr) {
    std::cerr << "Reached:";
    reachedState->DiscreteState::print(std::cerr, nullptr);
    SystemClockAccessor clocks(system, reachedState);
    std::cerr << reachedState->zone.text(clocks, true) << '\n';
  }
  int32_t cost = 0;
  if (pipeline::take(key, value, verifier::MINCOST, cost) && value != nullptr &&
      std::getenv("ZORVEL_DUMP_STATE") != nullptr) {
    std::cerr << "cost=" << cost << '\n';
  }
  if (pipeline::take(key, value, verifier::TRACESTORE, traceStore)) {
    hasTraceStore = traceStore != nullptr;
  }
  if (pipeline::take(key, value, verifier::JOB, job)) {
    const int32_t kind = job != nullptr ? job->propertyKind() : 0;
    supremumQuery = kind == AbstractJob::SUPREMUM_QUERY;
    infimumQuery = kind == AbstractJob::INFIMUM_QUERY;
  }
  CompoundFilter::set(key, value);
}

pipeline::Filter<Successor, Successor>* ReachabilityFilter::queryStage() const {
  if (supremumQuery) {
    return supremum;
  }
  if (infimumQuery) {
    return infimum;
  }
  return query;
}

void ReachabilityFilter::prepare() {
  if (output == nullptr) {
    throw Bug("Reachability checker without an output");
  }
  if (transition == nullptr || delay == nullptr || passedWaiting == nullptr) {
    throw Bug("Reachability checker needs a transition stage, a delay stage and a passed/waiting list");
  }

  // The entry: [sorting observer] -> [progress] -> transition.
  pipeline::Sink<SymbolicState>* head = transition;
  if (!silent && progress != nullptr) {
    progress->connect(head);
    head = progress;
  }
  if (sorting != nullptr) {
    sortingObserver->connect(head);
    head = sortingObserver;
  }
  entry = head;

  // From the transition stage to the passed/waiting list, through the stages present.
  pipeline::Generator<Successor>* last = transition;
  auto chain = [&last](pipeline::Filter<Successor, Successor>* stage) {
    if (stage != nullptr) {
      last->connect(stage);
      last = stage;
    }
  };
  chain(copy);
  chain(successor);
  if (targetOrder) {
    chain(distance);
  }
  chain(sorting);
  if (hasTraceStore) {
    chain(traceStoreStage);
  }
  chain(delay);
  chain(canonize);
  chain(symmetry);
  chain(extrapolation);
  last->connect(passedWaiting);

  // Stored states, new and reused, go to the query stage and on to the driver's sink.
  pipeline::Sink<Successor>* verdict = output;
  if (pipeline::Filter<Successor, Successor>* stage = queryStage(); stage != nullptr) {
    stage->connect(output);
    verdict = stage;
  }
  passedWaiting->connect(verdict);
  if (expansion != nullptr) {
    expansion->connect(verdict);
  }

  CompoundFilter::prepare();
}

bool ReachabilityFilter::put(Successor* initial) {
  SymbolicStateHandle initialState(initial->state);
  stop = false;
  withdrewStop = false;
  const std::unique_ptr<pipeline::Source<Reference*>> stored(passedWaiting->enumerate());
  if (stored != nullptr && !reuseStoredStates(*stored)) {
    return true;  // a stored state answered the query; the initial state was never used
  }
  initialState->keepInPassed = 1;
  initialState.release();  // the chain owns it from here on
  delay->put(initial);
  do {
    exploreWaiting();
  } while (stop && resumeAfterTraceCheck());
  return true;
}

bool ReachabilityFilter::reuseStoredStates(pipeline::Source<Reference*>& stored) {
  for (;;) {
    Reference* reference = nullptr;
    while (!stop && stored.next(reference)) {
      // Ours until a stage takes it, also when the list cannot load it.
      SymbolicStateHandle state(system->newState());
      reference->load(state.get());
      reference->done(false);
      if (expansion != nullptr) {
        expansion->put(state.release());
      } else {
        // What the expansion stage does without reduction: the stored state alone goes to the query.
        Successor item(state.release(), Successor::emptyTransition());
        pipeline::Filter<Successor, Successor>* stage = queryStage();
        (stage != nullptr ? static_cast<pipeline::Sink<Successor>*>(stage) : output)->put(&item);
      }
    }
    if (!stop) {
      return true;
    }
    if (!resumeAfterTraceCheck()) {
      return false;
    }
  }
}

void ReachabilityFilter::exploreWaiting() {
  Reference* reference = nullptr;
  while (!stop && passedWaiting->get(reference)) {
    // Ours until the entry stage takes it, also when the list cannot load it.
    SymbolicStateHandle state(system->newState());
    reference->load(state.get());
    reference->done(state->keepInPassed == 0);
    entry->put(state.release());
  }
}

bool ReachabilityFilter::resumeAfterTraceCheck() {
  if (!checkTrace || reachedState == nullptr || traceStore == nullptr) {
    return false;
  }
  SymbolicStateHandle start(system->initialState());
  const TraceRef trace = traceStore->getTrace(reachedState->traceIndex);
  PathList lastFrontier;
  PathList relaxedPaths;
  const PathRef path = generateTrace(*configuration, *start, *trace, expression, &lastFrontier, &relaxedPaths);
  bool resume = false;
  if (path == nullptr && !lastFrontier.empty()) {
    // The reached state came from the approximation only: make the list exact
    // where the replay failed and search on. The sink still holds the
    // reached state here; the null item then resets it.
    passedWaiting->keepExact(reachedState);
    for (const PathRef& candidate : lastFrontier) {
      passedWaiting->reopenExact(candidate->state);
    }
    for (const PathRef& candidate : relaxedPaths) {
      passedWaiting->keepExact(candidate->state);
    }
    stop = false;
    output->put(nullptr);
    resume = true;
    withdrewStop = true;
  }
  reachedState = nullptr;
  return resume;
}

pipeline::Connectable* createReachabilityFilter(FilterConfiguration& configuration, const char*) {
  return new ReachabilityFilter(configuration);
}
