#include "verifier/ReachabilityFilter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <typeinfo>

#include "base/Exceptions.h"
#include "base/hash.h"
#include "pipeline/keys.h"
#include "runtime/ClockConstraints.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/StateExchange.h"
#include "storage/StateOrder.h"
#include "verifier/DistanceFilter.h"
#include "verifier/ExtrapolationFilter.h"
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

void ReachabilitySup::merge(SupInfRecord* into, const SupInfRecord* from, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (from[i].seen && (!into[i].seen || from[i].low > into[i].low)) {
      into[i].low = from[i].low;
    }
    into[i].seen = into[i].seen || from[i].seen;
  }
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

void ReachabilityInf::merge(const AbstractJob& job, SupInfRecord* into, const SupInfRecord* from, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const Expression& formula = *job.getFormula(i + 1);
    if (from[i].seen && (!into[i].seen || infimumRank(formula, from[i].high) < infimumRank(formula, into[i].high))) {
      into[i].high = from[i].high;
    }
    into[i].seen = into[i].seen || from[i].seen;
  }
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
  makeStages(configuration);
  // Only an exact list without a sweep line is ever searched by several
  // workers (parallelWorkers); other lists, the sweep-line list among them,
  // cannot even be prepared without the state set a worker gets when a
  // parallel search starts.
  shareableList = passedWaiting != nullptr && typeid(*passedWaiting) == typeid(storage::CSSPassedWaitingList);
  workerLimit = shareableList ? std::max<int32_t>(verifier::searchThreadLimit(), 1) : 1;
  if (workerLimit > 1) {
    router = new WorkerRouter();
    members.add(router);
  }
}

ReachabilityFilter::ReachabilityFilter(FilterConfiguration& configuration, WorkerRole)
    : configuration(&configuration), isWorker(true) {
  makeStages(configuration);
  router = new WorkerRouter();
  members.add(router);
  connect(&sharedSink);
}

void ReachabilityFilter::makeStages(FilterConfiguration& configuration) {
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
  if (running != nullptr) {
    // From the driver's sink while workers run (under the sink's lock): the
    // found state stays with this checker, the workers only stop.
    if (key == verifier::STOP) {
      stop = true;
      running->requestStop();
      return;
    }
    if (key == verifier::REACHEDSTATE || key == verifier::MINCOST) {
      pipeline::take(key, value, verifier::REACHEDSTATE, reachedState);
      return;
    }
  }
  pipeline::take(key, value, verifier::STOP, stop);
  pipeline::take(key, value, verifier::EXPRESSION, expression);
  pipeline::take(key, value, verifier::SYSTEM, system);
  pipeline::take(key, value, verifier::CHECKTRACE, checkTrace);
  pipeline::take(key, value, verifier::TARGET_ORDER, targetOrder);
  pipeline::take(key, value, verifier::REUSE, reuse);
  pipeline::take(key, value, verifier::THREADS, threads);
  pipeline::take(key, value, verifier::SUP_FEEDBACK, feedback);
  if (!isWorker) {
    pipeline::take(key, value, verifier::SILENT, silent);
  }
  if (pipeline::take(key, value, verifier::REACHEDSTATE, reachedState) && reachedState != nullptr &&
      std::getenv("ZORVEL_DUMP_STATE") != nullptr) {
    std::cerr << "Reached:";
    reachedState->DiscreteState::print(std::cerr, nullptr);
    SystemClockAccessor clocks(system, reachedState);
    std::cerr << reachedState->zone.text(clocks, true) << '\n';
  }
  int32_t cost = 0;
  if (pipeline::take(key, value, verifier::MINCOST, cost) && value != nullptr) {
    costBounded = true;
    if (std::getenv("ZORVEL_DUMP_STATE") != nullptr) {
      std::cerr << "cost=" << cost << '\n';
    }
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
  if (key == verifier::STATISTICS && (workerLimit > 1 || mayGoAcrossProcesses())) {
    // The list's own entries would count its states alone.
    StatisticsCollector* target = nullptr;
    pipeline::take(key, value, verifier::STATISTICS, target);
    if (passedWaiting != nullptr) {
      passedWaiting->set(key, nullptr);
    }
    setCollector(target);
    if (target != nullptr) {
      target->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states", false, true, 1));
      target->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states", false, true, 1));
    }
  }
  if (key == verifier::COLOR_STATE_SET) {
    // Each worker stores the states it owns in a set of its own, made when
    // it first searches with this one (giveWorkersOwnSets). The sets made
    // from the last one are emptied now, while what they point to lives.
    ObjectRef<storage::CSS> given;
    pipeline::take(key, value, verifier::COLOR_STATE_SET, given);
    if (given.get() != colours.get()) {
      colours = std::move(given);
      setsCopied.assign(workers.size(), nullptr);
      sharedZones = nullptr;  // the sets made from the last one keep theirs
      for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
        worker->clearAllLists();
      }
    }
    return;
  }
  if (key != verifier::STATISTICS) {
    if (workerLimit > 1) {
      keepForNewWorkers(key, value);
    }
    for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
      worker->set(key, value);
    }
  }
}


void ReachabilityFilter::keepForNewWorkers(const char* key, void* value) {
  using namespace verifier;
  // Settings of one search, or that a worker gets otherwise, are not kept:
  // the stop and the reached state (each put starts without them), the
  // best cost (it keeps every later put on one thread), the statistics and
  // the colour state set (a worker gets an empty set of its own).
  if (key == STOP || key == REACHEDSTATE || key == MINCOST || key == STATISTICS || key == COLOR_STATE_SET) {
    return;
  }
  SettingGiver give;
  bool known = keepDatum(key, value, SILENT, give) || keepDatum(key, value, PASSEDSIZE, give) ||
               keepDatum(key, value, THREADS, give) || keepDatum(key, value, EXTRAPOLATE_LU, give) ||
               keepDatum(key, value, SPACEOPT, give) || keepDatum(key, value, STATE_ORDER, give) ||
               keepDatum(key, value, QUELM_DRIFT, give) || keepDatum(key, value, REUSE, give) ||
               keepDatum(key, value, REDUCE, give) || keepDatum(key, value, REUSE_KEYS, give) ||
               keepDatum(key, value, base::EXACT_RELATION, give) || keepCounted(key, value, SYSTEM, give) ||
               keepCounted(key, value, EXPRESSION, give) || keepCounted(key, value, TRACESTORE, give) ||
               keepExtrapolationInfo(key, value, give);
  if (!known && (key == JOB || key == SUP_FEEDBACK || key == PRUNING || key == INFCOST || key == SUPCOST ||
                 key == PRIORITYFUNCTION || key == RANDOMISE || key == CHECKTRACE || key == TARGET_ORDER ||
                 key == SCALARSET_INFO || key == ACTIVEPROC || key == RECORD_SOURCE)) {
    // Flags, functions, and objects that outlive the checker's use of them
    // (the job and the record array for the run, the scalar-set layout
    // with the compiled model): the value itself is given again.
    known = true;
    give = [key, value](pipeline::Connectable& stage) { stage.set(key, value); };
  }
  if (!known) {
    // A worker made from now on could not get this setting: the checker
    // keeps to the workers it has.
    newWorkersPossible = false;
    return;
  }
  keepLatest(keptSettings, key, std::move(give));
}

uint32_t ReachabilityFilter::makeWorkers(uint32_t count) noexcept {
  try {
    while (newWorkersPossible && workers.size() + 1 < count) {
      std::unique_ptr<ReachabilityFilter> worker(new ReachabilityFilter(*configuration, WorkerRole{}));
      for (const verifier::KeptSetting& kept : keptSettings) {
        kept.give(*worker);
      }
      // The worker must search as this checker does: a list of the same
      // kind and order (the list factory reads settings of the process,
      // which another compilation may have changed since).
      const auto* own = static_cast<const storage::CSSPassedWaitingList*>(passedWaiting);
      const auto* made = dynamic_cast<const storage::CSSPassedWaitingList*>(worker->passedWaiting);
      if (made == nullptr || typeid(*made) != typeid(*own) || made->firstInFirstOut() != own->firstInFirstOut()) {
        newWorkersPossible = false;
        break;
      }
      worker->prepare();
      workers.push_back(std::move(worker));
    }
  } catch (...) {
    // No memory for another worker, mostly: the search runs on those there are.
  }
  return static_cast<uint32_t>(std::min<std::size_t>(count, workers.size() + 1));
}

bool ReachabilityFilter::giveWorkerOwnSet(uint32_t w,
                                          const std::shared_ptr<storage::SharedZoneTable>& zonesOfSets) noexcept {
  if (w == 0) {
    return true;
  }
  const storage::CSS* current = workers[w - 1]->colours.get();
  if (setsCopied[w - 1] == colours.get() && (current == nullptr || current->sharedZoneTable() == zonesOfSets.get())) {
    return true;
  }
  try {
    // A worker stores a share of the states: its tables start at an eighth
    // of the driver's and double as they fill. Zeroing full-size tables for
    // seven workers held up the start of every small search on eight threads.
    const ObjectRef<storage::CSS> own(colours != nullptr ? colours->emptyCopy(base::KEPT_HASH_BUCKETS / 8, zonesOfSets)
                                                         : nullptr);
    workers[w - 1]->set(verifier::COLOR_STATE_SET, own.get());
    setsCopied[w - 1] = colours.get();
  } catch (const std::exception&) {
    return false;  // no memory for it, mostly; the one-thread search needs none
  }
  return true;
}

bool ReachabilityFilter::makeExtraStores(uint32_t count, const storage::CSS& model,
                                         const std::shared_ptr<storage::SharedZoneTable>& sharedZones) noexcept {
  try {
    if (extraModel != &model) {
      // Sets copied from another driver's set (an earlier query) go.
      extraStores.clear();
      keySet = nullptr;
      extraModel = &model;
    }
    while (extraStores.size() < count) {
      ExtraStore store;
      // A share of a worker's share: small tables, which double as they fill.
      store.set =
          ObjectRef<storage::CSS>(model.emptyCopy(base::KEPT_HASH_BUCKETS / 8 / STORES_PER_WORKER, sharedZones));
      store.list.reset(storage::createCSSPassedWaitingList());
      int32_t order = 0;  // first in, first out: only searches level by level have several stores
      pipeline::give(*store.list, verifier::STATE_ORDER, &order);
      pipeline::give(*store.list, verifier::SYSTEM, system.get());
      store.list->set(verifier::COLOR_STATE_SET, store.set.get());
      store.list->prepare();
      extraStores.push_back(std::move(store));
    }
    if (keySet == nullptr) {
      keySet = ObjectRef<storage::CSS>(model.emptyCopy(1024));
    }
    leftInStore.assign(count + 1, 0);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void ReachabilityFilter::joinStores(ParallelSearch& search, uint32_t self) {
  router->set(verifier::COLOR_STATE_SET, keySet.get());
  for (uint32_t k = 0; k < search.storesPerWorker; ++k) {
    storage::PassedWaitingList* list = storeList(k);
    list->connect(listOutput());
    search.registerList(search.storeOf(self, k), list);
  }
  nextStore = 0;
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

  wireEntry(silent);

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
  chainEnd = last;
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
  for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
    worker->prepare();
  }
}

void ReachabilityFilter::finish() {
  CompoundFilter::finish();
  for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
    worker->finish();
  }
}

void ReachabilityFilter::wireEntry(bool quiet) {
  // The entry: [sorting observer] -> [progress] -> transition.
  pipeline::Sink<SymbolicState>* head = transition;
  if (!quiet && progress != nullptr) {
    progress->connect(head);
    head = progress;
  }
  if (sorting != nullptr) {
    sortingObserver->connect(head);
    head = sortingObserver;
  }
  entry = head;
}

bool ReachabilityFilter::put(Successor* initial) {
  storedWhenReleased = -1;
  if (listsSplit) {
    // Each worker's list holds only the states it owns: no base for a search
    // that does not route to the owners.
    clearAllLists();
    listsSplit = false;
  }
  if (listsRefined) {
    // A failed trace check removed hulls from the list (keepExact): what is
    // left no longer covers every reachable state, so a search that starts
    // from it could miss states. Start from the initial state alone.
    clearAllLists();
    listsRefined = false;
  }
  storedAcross = -1;
  if (verifier::SearchExchange* exchange = exchangeForPut(); exchange != nullptr) {
    return putAcrossProcesses(initial, *exchange);
  }
  return searchHere(initial);
}

bool ReachabilityFilter::searchHere(Successor* initial) {
  uint32_t workerCount = parallelWorkers();
  exploredByWorker.clear();
  Successor again(nullptr, Successor::emptyTransition());
  if (workerCount > 1 && verifier::oneThreadStart() > 0) {
    // Starting the workers costs more than a small search: one thread
    // searches first, and a search it cannot end soon starts again on the
    // workers (the states found so far are not theirs to take over).
    SymbolicStateHandle first(initial->state);
    SymbolicStateHandle spare(first->clone());
    first.release();
    if (searchWithin(initial, verifier::oneThreadStart())) {
      lastWorkers = 1;
      return true;
    }
    clearAllLists();
    again.state = spare.release();
    initial = &again;
  }
  if (workerCount > 1) {
    workerCount = makeWorkers(workerCount);
  }
  lastWorkers = static_cast<int32_t>(workerCount);
  if (workerCount > 1 && runParallel(initial, workerCount)) {
    return true;
  }
  lastWorkers = 1;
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

bool ReachabilityFilter::searchWithin(Successor* initial, int64_t states) {
  stop = false;
  withdrewStop = false;
  // Without the progress stage: states that the workers explore again must
  // not be reported twice. Those explored here are reported when the search
  // ends here.
  wireEntry(true);
  struct Rewire {
    ReachabilityFilter& checker;
    ~Rewire() { checker.wireEntry(checker.silent); }
  } rewire{*this};
  initial->state->keepInPassed = 1;
  delay->put(initial);
  int64_t explored = 0;
  Reference* reference = nullptr;
  while (!stop && explored < states && passedWaiting->get(reference)) {
    // Ours until the entry stage takes it, also when the list cannot load it.
    SymbolicStateHandle state(system->newState());
    loadTaken(reference, *state);
    entry->put(state.release());
    ++explored;
  }
  if (!stop && passedWaiting->waitingSize() > 0) {
    return false;
  }
  if (!silent && job != nullptr) {
    for (int64_t i = 0; i < explored; ++i) {
      job->progress();
    }
  }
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
    loadTaken(reference, *state);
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
    listsRefined = true;
  }
  reachedState = nullptr;
  return resume;
}

// ---- The parallel search ----------------------------------------------------------------

bool ReachabilityFilter::searchesForOneState() const {
  const int32_t kind = job != nullptr ? job->propertyKind() : -1;
  return kind == AbstractJob::ALWAYS_GLOBALLY || kind == AbstractJob::EXISTS_EVENTUALLY ||
         kind == AbstractJob::SUPREMUM_QUERY || kind == AbstractJob::INFIMUM_QUERY;
}

bool ReachabilityFilter::settingsLetSearchSplit() const {
  // Only the searches whose sink wants one found state, or takes them in
  // any order: the checkers of liveness and leads-to otherwise take every
  // stored state, in the one-thread order.
  return (sinkTakesAnyOrder || searchesForOneState()) && !checkTrace && !costBounded && !reuse && !targetOrder &&
         passedWaiting != nullptr && typeid(*passedWaiting) == typeid(storage::CSSPassedWaitingList);
}

bool ReachabilityFilter::searchMaySplit() const { return settingsLetSearchSplit() && passedWaiting->stateCount() == 0; }

uint32_t ReachabilityFilter::parallelWorkers() const {
  if (workerLimit <= 1 || threads <= 1 || !searchMaySplit()) {
    return 1;
  }
  return static_cast<uint32_t>(std::min(threads, workerLimit));
}

int32_t ReachabilityFilter::waitingInLists() const {
  int32_t waiting = passedWaiting != nullptr ? passedWaiting->waitingSize() : 0;
  for (const ExtraStore& store : extraStores) {
    waiting += store.list->waitingSize();
  }
  return waiting;
}

int64_t ReachabilityFilter::storedStates() const {
  if (storedAcross >= 0) {
    return storedAcross;
  }
  int64_t total = passedWaiting != nullptr ? passedWaiting->stateCount() : 0;
  for (const ExtraStore& store : extraStores) {
    total += store.list->stateCount();
  }
  for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
    total += worker->storedStates();
  }
  return total;
}

std::vector<storage::PassedWaitingList*> ReachabilityFilter::storedLists() const {
  std::vector<storage::PassedWaitingList*> lists;
  if (passedWaiting != nullptr) {
    lists.push_back(passedWaiting);
  }
  for (const ExtraStore& store : extraStores) {
    lists.push_back(store.list.get());
  }
  for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
    const std::vector<storage::PassedWaitingList*> own = worker->storedLists();
    lists.insert(lists.end(), own.begin(), own.end());
  }
  return lists;
}

void ReachabilityFilter::releaseStoredStates() {
  if (storedWhenReleased < 0) {
    storedWhenReleased = storedStates();
  }
  clearAllLists();
  // An emptied set keeps the memory it grew into: each worker's own set
  // goes, for a small empty one (the next search on workers gives it a set
  // of its size again).
  for (std::size_t w = 0; w < workers.size() && w < setsCopied.size(); ++w) {
    if (colours == nullptr || setsCopied[w] == nullptr) {
      continue;
    }
    try {
      const ObjectRef<storage::CSS> small(colours->emptyCopy(1024, nullptr));
      workers[w]->set(verifier::COLOR_STATE_SET, small.get());
      setsCopied[w] = nullptr;
    } catch (const std::exception&) {
      // No memory for a small set: the worker keeps its emptied one.
    }
  }
}

int32_t ReachabilityFilter::getValue(int32_t id) {
  int64_t value = 0;
  switch (id) {
    case 1:
      value = running != nullptr        ? running->storedTotal()
              : storedWhenReleased >= 0 ? storedWhenReleased
                                        : storedStates();
      break;
    case 2:
      if (running != nullptr) {
        value = running->waitingTotal();
      } else {
        value = waitingInLists();
        for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
          value += worker->waitingInLists();
        }
      }
      break;
    default:
      throw Bug("Unknown statistics ID");
  }
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

void ReachabilityFilter::clearAllLists() {
  if (passedWaiting != nullptr && passedWaiting->stateCount() > 0) {
    passedWaiting->clear();
  }
  for (const ExtraStore& store : extraStores) {
    if (store.list->stateCount() > 0) {
      store.list->clear();
    }
  }
  for (const std::unique_ptr<ReachabilityFilter>& worker : workers) {
    worker->clearAllLists();
  }
}

void ReachabilityFilter::attach(ParallelSearch* search, uint32_t self, pipeline::Sink<Successor>* driverSink) {
  running = search;
  storesInUse = search != nullptr ? search->storesPerWorker : 1;
  wireEntry(search != nullptr || silent);
  router->attach(search, self, storesInUse > 1 ? &ownStores : nullptr);
  if (search != nullptr) {
    router->connect(passedWaiting);
    chainEnd->connect(router);
    sharedSink.attach(search, driverSink);
  } else {
    chainEnd->connect(passedWaiting);
  }
  // Worker 0's verdicts reach the driver's sink through the shared sink too
  // (a worker's output is its shared sink).
  pipeline::Filter<Successor, Successor>* stage = queryStage();
  if (stage != nullptr) {
    stage->connect(search != nullptr ? static_cast<pipeline::Sink<Successor>*>(&sharedSink) : output);
  }
  if (search != nullptr && queryWhenExplored) {
    passedWaiting->connect(&storedSink);  // the query takes the states as they are explored (explore)
  } else {
    passedWaiting->connect(verdictEntry());
  }
}

pipeline::Sink<Successor>* ReachabilityFilter::verdictEntry() {
  if (running != nullptr && !workersHandOn) {
    return &dropFound;
  }
  if (pipeline::Filter<Successor, Successor>* stage = queryStage(); stage != nullptr) {
    return stage;
  }
  return running != nullptr ? &sharedSink : output;
}

bool ReachabilityFilter::asksForDeadlock() const {
  DeadlockScanner scanner;
  if (supremumQuery || infimumQuery) {
    for (int32_t i = 0; i < job->formulaCount(); ++i) {
      if (const Expression* formula = job->getFormula(i); formula != nullptr) {
        formula->accept(scanner);
      }
    }
  } else if (expression != nullptr) {
    expression->accept(scanner);
  }
  return scanner.found();
}

bool ReachabilityFilter::runParallel(Successor* initial, uint32_t workerCount, verifier::ProcessLevels* across) {
  SymbolicStateHandle initialState(initial->state);
  stop = false;
  withdrewStop = false;
  // Breadth first, the workers go level by level; with maximal constants
  // alone the whole key decides the owners (see ParallelReachability.h).
  const auto* boundsStage = dynamic_cast<const LULocalExtrapolationFilter*>(extrapolation);
  const bool fewZones = boundsStage != nullptr && boundsStage->lowerUpper();
  const bool levels = static_cast<const storage::CSSPassedWaitingList*>(passedWaiting)->firstInFirstOut();
  // With the whole key deciding, storing is most of the work, and one
  // worker's share of a level's stores can be far above the mean (a few
  // discrete states take thousands of successors each). Split into more
  // stores than workers, the heavy states of a level fall into different
  // stores, which any idle worker may store into (see ParallelSearch).
  // Across processes, every worker has one store, and the owners are the workers of every process.
  const uint32_t storesPerWorker =
      !fewZones && levels && colours != nullptr && across == nullptr ? STORES_PER_WORKER : 1;
  const uint32_t owners = across != nullptr ? across->owners() : workerCount * storesPerWorker;
  ParallelSearch search(workerCount, storesPerWorker,
                        fewZones ? storage::Ownership(*system, owners) : storage::Ownership::wholeKey(*system, owners),
                        levels);
  // Across processes, the initial state starts on process 0 alone.
  const bool holdsInitial = across == nullptr || across->process == 0;
  if (across != nullptr) {
    search.goAcross(*across, holdsInitial);
  }
  auto worker = [this](uint32_t w) { return w == 0 ? this : workers[w - 1].get(); };
  // The deadlock predicate costs a good part of an expansion. Judged as
  // states are stored, it would fall on their owners, and an owner with
  // more than its share of the stores sets the pace; judged as they are
  // explored, it is spread like the expansions. A state is explored only
  // after it is stored, so a search finds a deadlock a level later than on
  // one thread, and with the same verdict: each stored zone is explored or
  // covered by a larger one, which holds whatever the smaller one holds.
  // Other predicates cost little and are judged as states are stored.
  const bool whenExplored = asksForDeadlock();
  for (uint32_t w = 0; w < workerCount; ++w) {
    worker(w)->queryWhenExplored = whenExplored;
    worker(w)->workersHandOn = workersHandOn;
  }

  // Each worker raises records of its own; they are merged at the end.
  const bool records = (supremumQuery || infimumQuery) && feedback != nullptr && job != nullptr;
  const int32_t recordCount = records ? std::max(job->formulaCount() - 1, 0) : 0;
  std::vector<std::vector<SupInfRecord>> ownRecords(workerCount);
  auto giveRecords = [](ReachabilityFilter& checker, SupInfRecord* array) {
    pipeline::give(*checker.supremum, verifier::SUP_FEEDBACK, array);
    pipeline::give(*checker.infimum, verifier::SUP_FEEDBACK, array);
  };
  if (records) {
    for (uint32_t w = 0; w < workerCount; ++w) {
      ownRecords[w].assign(feedback, feedback + recordCount);
      giveRecords(*worker(w), ownRecords[w].data());
    }
  }
  auto* traceMemory = dynamic_cast<MemoryTraceStore*>(traceStore.get());
  // Across processes, the workers record into a store whose indices name
  // their process (made below); the driver's store gets the found trace.
  ObjectRef<verifier::ProcessTraceStore> acrossTraces;
  if (across != nullptr) {
    traceMemory = nullptr;
  }
  if (hasTraceStore && traceMemory != nullptr) {
    traceMemory->setConcurrent(true);
  }
  // A sink that needs no trace of the workers' states: their trace stages hand them on unrecorded.
  const bool untraced = hasTraceStore && !workersKeepTrace;
  auto giveTraceStore = [&](TraceStore* store) noexcept {
    for (uint32_t w = 0; w < workerCount; ++w) {
      if (worker(w)->traceStoreStage != nullptr) {
        pipeline::give(*worker(w)->traceStoreStage, verifier::TRACESTORE, store);
      }
    }
  };
  if (untraced) {
    giveTraceStore(nullptr);
  }
  // Worker 0 draws from the process's random stream (no other thread does
  // while the workers run), every other worker from a stream of its own,
  // seeded before any worker starts.
  std::vector<long> seeds(workerCount, 0);
  for (uint32_t w = 1; w < workerCount; ++w) {
    seeds[w] = storage::randomNumber();
  }
  std::vector<std::thread> threadsStarted;
  threadsStarted.reserve(workerCount);

  // However this function is left: back to the one-thread wiring, the
  // driver's records and a one-thread trace store. Allocates nothing.
  auto detachAll = [&]() noexcept {
    for (uint32_t w = 0; w < workerCount; ++w) {
      worker(w)->attach(nullptr, 0, nullptr);
      search.clearMail(w);
    }
    if (hasTraceStore && traceMemory != nullptr) {
      traceMemory->setConcurrent(false);
    }
    if (untraced) {
      giveTraceStore(traceStore.get());
    }
    if (acrossTraces != nullptr) {
      for (uint32_t w = 0; w < workerCount; ++w) {
        worker(w)->traceStoreStage->set(verifier::TRACESTORE, worker(w)->traceStore.get());
      }
    }
    if (records) {
      for (uint32_t w = 0; w < workerCount; ++w) {
        giveRecords(*worker(w), feedback);
      }
    }
  };
  struct Detach {
    decltype(detachAll)& run;
    ~Detach() { run(); }
  } detach{detachAll};
  for (uint32_t w = 0; w < workerCount; ++w) {
    worker(w)->attach(&search, w, output);
  }

  initialState->keepInPassed = 1;
  // Every thread first makes its worker's set (in parallel: zeroing the
  // tables takes most of the start of a small search), then waits at the
  // gate until all threads have been made and are ready: when a thread or a
  // set cannot be had (no memory or address space), the others leave without
  // work and the one-thread search runs instead.
  std::mutex gateMutex;
  std::condition_variable gateSignal;
  int gate = 0;             // guarded by gateMutex: 0 wait, 1 work, -1 leave
  uint32_t ready = 0;       // guarded by gateMutex: threads that have made their set
  bool setMissing = false;  // guarded by gateMutex
  auto openGate = [&](int how) {
    {
      const std::lock_guard<std::mutex> lock(gateMutex);
      gate = how;
    }
    gateSignal.notify_all();
  };
  // Sends every thread made home; the state is still the caller's, and the one-thread search takes it.
  const int32_t rootRecord = initialState->traceIndex;
  auto abandon = [&]() {
    openGate(-1);
    for (std::thread& thread : threadsStarted) {
      thread.join();
    }
    initialState->traceIndex = rootRecord;  // back to the driver's store (see acrossTraces)
    initialState.release();
    return false;
  };
  // The sets of a search with several stores per worker share one zone
  // table: its stores split the discrete states finely, and each set of its
  // own would store again the zones its states share with the others'. With
  // one store per worker, the workers' own tables keep the nodes each worker
  // touches in its own memory, and the search runs a fifteenth faster in a
  // little more memory. (Outside the try: the threads read it.)
  std::shared_ptr<storage::SharedZoneTable> zonesOfSets;
  try {
    if (across != nullptr && hasTraceStore && traceStoreStage != nullptr) {
      acrossTraces = new verifier::ProcessTraceStore(across->process, across->processes);
      if (holdsInitial) {
        initialState->traceIndex = acrossTraces->store(nullptr, -1);
      }
      for (uint32_t w = 0; w < workerCount; ++w) {
        worker(w)->traceStoreStage->set(verifier::TRACESTORE, acrossTraces.get());
      }
    }
    setsCopied.resize(workers.size(), nullptr);
    if (storesPerWorker > 1) {
      if (sharedZones == nullptr) {
        sharedZones = std::make_shared<storage::SharedZoneTable>();
      }
      zonesOfSets = sharedZones;
    }
    for (uint32_t w = 0; w < workerCount; ++w) {
      Successor* first = w == 0 && holdsInitial ? initial : nullptr;
      const long seed = seeds[w];
      threadsStarted.emplace_back([&, first, w, seed, checker = worker(w)] {
        bool own = giveWorkerOwnSet(w, zonesOfSets);
        if (own && storesPerWorker > 1) {
          own = checker->makeExtraStores(storesPerWorker - 1, *colours, zonesOfSets);
          if (own) {
            checker->joinStores(search, w);
          }
        }
        {
          std::unique_lock<std::mutex> lock(gateMutex);
          ++ready;
          setMissing = setMissing || !own;
          gateSignal.notify_all();
          gateSignal.wait(lock, [&] { return gate != 0; });
          if (gate < 0) {
            return;
          }
        }
        verifier::setWorkerIndex(static_cast<int32_t>(w));
        if (w != 0) {
          storage::useOwnRandomStream(seed);
        }
        checker->work(search, w, first);
        search.workerEnded();
      });
    }
  } catch (const std::exception&) {
    if (across != nullptr) {
      everyProcessReady(*across, false);
    }
    return abandon();
  }
  bool allSets = false;
  {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateSignal.wait(lock, [&] { return ready == workerCount; });
    allSets = !setMissing;
  }
  if (across != nullptr) {
    allSets = everyProcessReady(*across, allSets);
  }
  if (!allSets) {
    return abandon();
  }
  if (holdsInitial) {
    initialState.release();  // worker 0 owns it from here on
  } else {
    initialState.reset();  // another process starts from its own
  }
  listsSplit = true;
  openGate(1);

  // The driver's thread reports the progress of all workers, about every tenth of a second.
  int64_t reported = 0;
  auto report = [&]() {
    if (silent || job == nullptr) {
      return;
    }
    for (const int64_t total = search.exploredTotal(); reported < total; ++reported) {
      job->progress();
    }
  };
  while (!search.waitForWorkers(100)) {
    report();
  }
  for (std::thread& thread : threadsStarted) {
    thread.join();
  }
  report();
  for (uint32_t w = 0; w < workerCount; ++w) {
    exploredByWorker.push_back(search.exploredBy(w));
  }

  if (records) {
    for (uint32_t w = 0; w < workerCount; ++w) {
      mergeRecords(ownRecords[w].data(), recordCount);
    }
  }
  std::exception_ptr failure = search.failure();
  if (across != nullptr) {
    failure = endAcross(search, *across, failure, records ? recordCount : 0, reported, acrossTraces.get());
  }
  if (failure != nullptr) {
    std::rethrow_exception(failure);
  }
  return true;
}

pipeline::Connectable* createReachabilityFilter(FilterConfiguration& configuration, const char*) {
  return new ReachabilityFilter(configuration);
}
