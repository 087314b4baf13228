#include "verifier/LivenessChecker.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

#include "base/Exceptions.h"
#include "base/hash.h"
#include "dbm/bounds.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Location.h"
#include "runtime/SymbolicState.h"
#include "storage/CSSPassedList.h"
#include "storage/WaitingStack.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LivenessDelayFilters.h"
#include "verifier/LivenessDetectors.h"
#include "verifier/ParallelCycleSearch.h"
#include "verifier/ParallelReachability.h"
#include "verifier/SuccessorSideFilters.h"
#include "verifier/TransitionFilter.h"

namespace {

/**
 * Turns the zone of a state reached after a delay back into the zone the
 * delay started from, over-approximated by its past: unchanged in an urgent
 * state (time did not pass), the clocks stopped in the state's locations
 * kept as they are.
 */
void undoDelay(SymbolicState& state, dbm::fed_t& zone) {
  if (!state.timeMayPass(nullptr)) {
    return;
  }
  System& system = *state.system;
  if (system.stoppedClocks) {
    uint32_t stopped[dbm::bitWords(dbm::MAX_DIMENSION)];
    if (system.checkClockRates(&state, stopped)) {
      zone.pastExcept(stopped);
      return;
    }
  }
  zone.past();
}

}  // namespace

// ---- DFSStack

DFSStack::DFSStack(storage::PassedList* passed) : passed(passed) {}

DFSStack::~DFSStack() {
  clear();
  while (freeEntries != nullptr) {
    delete std::exchange(freeEntries, freeEntries->below);
  }
}

void DFSStack::set(const char* key, void* value) {
  if (pipeline::take(key, value, verifier::SYSTEM, system) || pipeline::take(key, value, verifier::JOB, job)) {
    return;
  }
  pipeline::take(key, value, verifier::SILENT, silent);
}

uint32_t DFSStack::hashOf(const SymbolicState& state) {
  const auto processes = static_cast<std::size_t>(state.processCount);
  if (locationScratch.size() < processes) {
    locationScratch.resize(processes);
  }
  for (std::size_t p = 0; p < processes; ++p) {
    locationScratch[p] = static_cast<uint32_t>(state.locations[p]->index);
  }
  const uint32_t locations = base::hashWords(locationScratch.data(), processes, 0);
  return base::hashWords(state.variables.values, static_cast<std::size_t>(state.variables.length), locations);
}

bool DFSStack::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  uint32_t hash = 0;
  const DFSStackEntry* closed = nullptr;
  try {
    hash = hashOf(*state);
    for (ChainedHashNode* node = table.chainOf(hash); node != nullptr; node = node->next) {
      auto* entry = static_cast<DFSStackEntry*>(node);
      if (entry->hash == hash && entry->state->equalDiscrete(*state) && entry->state->zone.overlaps(state->zone) &&
          closesCycle(*entry, *successor)) {
        keptAside.push_back(state);
        closed = entry;
        break;
      }
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  if (closed != nullptr) {
    // The state is set aside now and goes back with the others: a failing
    // output must not release it a second time.
    std::pair<int, int> result(closed->state->traceIndex, state->traceIndex);
    output->put(&result);
    return true;
  }

  // Into the table before onto the stack: when memory runs out on the way,
  // the stack and the table still hold the same entries.
  DFSStackEntry* entry = freeEntries;
  try {
    if (entry == nullptr) {
      entry = new DFSStackEntry();
    }
    entry->next = nullptr;
    entry->hash = hash;
    table.insert(entry);
  } catch (...) {
    if (entry != freeEntries) {
      delete entry;
    }
    System::releaseState(state);
    throw;
  }
  if (entry == freeEntries) {
    freeEntries = entry->below;
  }
  entry->state = state;
  entry->transition = successor->transition;
  entry->priorityGuard = successor->priorityGuard;
  entry->below = topEntry;
  topEntry = entry;
  ++pathDepth;
  ++pushes;
  if (!silent && !muted && job != nullptr) {
    job->progress();
  }
  return true;
}

void DFSStack::reportProgress(int64_t states) {
  if (silent || job == nullptr) {
    return;
  }
  for (int64_t i = 0; i < states; ++i) {
    job->progress();
  }
}

bool DFSStack::closesCycle(const DFSStackEntry& entry, const Successor& successor) {
  SymbolicState& target = *successor.state;
  if (entry.state->zone.isSubsetOf(target.zone)) {
    return true;
  }
  dbm::fed_t start = target.zone;
  start.intersectWith(entry.state->zone);
  if (start.isEmpty()) {
    return false;
  }

  // The steps run backwards along the path: step 0 is the successor, each
  // further step the path state from which the previous one was reached,
  // down to the state just above the entry. Each step's zone is the part of
  // its state's zone that leads into the previous step's zone.
  struct ClearSteps {
    std::vector<CycleStep>& steps;
    ~ClearSteps() { steps.clear(); }
  } clearSteps{steps};
  steps.push_back(CycleStep{successor.transition, successor.priorityGuard, &target, std::move(start)});
  for (const DFSStackEntry* current = topEntry; current != &entry; current = current->below) {
    const CycleStep& last = steps.back();
    dbm::fed_t zone = last.zone;
    undoDelay(*last.state, zone);
    target.system->stepBack(current->state, last.transition, zone, last.priorityGuard.get(), -1, nullptr);
    zone.intersectWith(current->state->zone);
    steps.push_back(CycleStep{current->transition, current->priorityGuard, current->state, std::move(zone)});
  }

  // Round trip: shrink each step's zone to the part that reaches the zone
  // of the step after it round the cycle (the last step is reached from the
  // successor, whose discrete part is the entry's). A step left unchanged
  // closes the fixpoint: every zone then leads into the next one for ever.
  const std::size_t lastStep = steps.size() - 1;
  std::size_t toIndex = lastStep;
  std::size_t fromIndex = 0;
  for (;;) {
    const CycleStep& to = steps[toIndex];
    CycleStep& from = steps[fromIndex];
    dbm::fed_t zone = to.zone;
    undoDelay(*to.state, zone);
    target.system->stepBack(from.state, to.transition, zone, to.priorityGuard.get(), -1, nullptr);
    if (from.zone.isSubsetOf(zone)) {
      return true;
    }
    from.zone.intersectWith(zone);
    if (from.zone.isEmpty()) {
      return false;
    }
    if (fromIndex == lastStep) {
      toIndex = lastStep;
      fromIndex = 0;
    } else {
      toIndex = fromIndex;
      ++fromIndex;
    }
  }
}

void DFSStack::removeTop(bool recordPassed) {
  DFSStackEntry* entry = topEntry;
  if (recordPassed && passed != nullptr) {
    // Before the entry leaves: when storing fails for want of memory, the
    // stack is still whole.
    passed->add(entry->state);
    ++popsRecorded;
  }
  topEntry = entry->below;
  --pathDepth;
  table.remove(entry);
  System::releaseState(std::exchange(entry->state, nullptr));
  entry->priorityGuard = nullptr;
  entry->below = freeEntries;
  freeEntries = entry;
}

void DFSStack::pop() { removeTop(true); }

void DFSStack::releaseKeptAside() {
  for (SymbolicState* state : keptAside) {
    System::releaseState(state);
  }
  keptAside.clear();
}

void DFSStack::drain() {
  while (topEntry != nullptr) {
    removeTop(true);
  }
  releaseKeptAside();
}

void DFSStack::clear() {
  while (topEntry != nullptr) {
    removeTop(false);
  }
  releaseKeptAside();
}

bool DFSStack::closedCycle(const SymbolicState* state) const {
  return std::find(keptAside.begin(), keptAside.end(), state) != keptAside.end();
}

// ---- LivenessChecker

LivenessChecker::LivenessChecker(FilterConfiguration& configuration) : configuration(configuration) {
  using namespace stages;
  passed = configuration.createMember<storage::PassedList>(PASSED_LIST, members);
  successors = configuration.createMember<pipeline::Filter<Successor, Successor>>(SUCCESSOR_FILTER_LIVENESS, members);
  traceStore = configuration.createMember<pipeline::Filter<Successor, Successor>>(TRACESTORE_FILTER, members);
  extrapolation = configuration.createMember<pipeline::Filter<Successor, Successor>>(EXTRAPOLATION_FILTER, members);
  transitions =
      configuration.createMember<pipeline::Filter<SymbolicState, Successor>>(TRANSITION_FILTER_LIVENESS, members);
  if (auto* plain = dynamic_cast<TransitionFilter*>(transitions)) {
    // The path owns the states the transition stage enumerates.
    plain->setCallerKeepsState(true);
  }

  pipeline::Connectable* converter = createSuccessorToSymbolicStateFilter(configuration, "");
  members.add(converter);
  stateOfSuccessor = dynamic_cast<pipeline::Filter<Successor, SymbolicState>*>(converter);
  waiting = new storage::WaitingStack();
  members.add(waiting);
  restrictedDelay = new RestrictedDelayFilter();
  members.add(restrictedDelay);
  convexDelay = new ConvexDelayFilter();
  members.add(convexDelay);
  path = new DFSStack(passed);
  members.add(path);
  deadlock = new DeadlockDetector(configuration);
  members.add(deadlock);
  unbounded = new UnboundednessDetector();
  members.add(unbounded);
  fanOut = new pipeline::While<Successor>();
  members.add(fanOut);
}

LivenessChecker::~LivenessChecker() {
  // The path gives its states back before the collection deletes the stages
  // in its own order.
  path->clear();
  waiting->clear();
}

void LivenessChecker::set(const char* key, void* value) {
  CompoundFilter::set(key, value);
  if (!isWorker) {
    keepForWorkers(key, value);
    for (const std::unique_ptr<LivenessChecker>& worker : workers) {
      if (key != verifier::STOP && key != verifier::STATISTICS && key != verifier::TRACESTORE &&
          key != verifier::COLOR_STATE_SET && key != verifier::SILENT) {
        worker->set(key, value);
      }
    }
  }
  if (pipeline::take(key, value, verifier::STOP, stop)) {
    return;
  }
  if (pipeline::take(key, value, verifier::THREADS, threads)) {
    return;
  }
  if (key == verifier::EXPRESSION) {
    const auto* property = static_cast<const Expression*>(value);
    delay = property == nullptr ? nullptr
            : property->convex  ? static_cast<pipeline::Filter<Successor, Successor>*>(convexDelay)
                                : static_cast<pipeline::Filter<Successor, Successor>*>(restrictedDelay);
    return;
  }
  if (key == verifier::TRACESTORE) {
    trace = value != nullptr;
    return;
  }
  if (StatisticsCollector* target = nullptr; pipeline::take(key, value, verifier::STATISTICS, target)) {
    setCollector(target);
    if (target != nullptr) {
      target->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states", false, true, 1));
      target->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states", false, true, 1));
    }
  }
}

int32_t LivenessChecker::storedNow() const {
  // The exact and convex-hull lists count their zones; a bit-state list
  // keeps no states to count, so every state recorded in it counts.
  const auto* zones = dynamic_cast<const storage::CSSPassedList*>(passed);
  const int64_t inPassed = zones != nullptr ? zones->recorded() : path->recordedPassed();
  return static_cast<int32_t>(std::min<int64_t>(inPassed + path->depth(), INT32_MAX));
}

int32_t LivenessChecker::getValue(int32_t id) {
  switch (id) {
    case 1:
      return searching ? storedNow() : storedAtEnd;
    case 2:
      return searching ? path->depth() : 0;
    default:
      throw Bug("Unknown statistics ID");
  }
}

void LivenessChecker::prepare() {
  wire();
  CompoundFilter::prepare();
}

void LivenessChecker::wire() {
  if (!complete()) {
    throw Bug("The liveness checker lacks a passed list, a successor stage or a transition stage");
  }
  if (output == nullptr) {
    throw Bug("The liveness checker has no result sink");
  }
  fanOut->disconnectAll();

  // successor -> [trace store] -> delay -> [extrapolation] -> fan-out; a
  // missing stage is skipped. Before the property is set there is no delay
  // stage, and put refuses to run.
  pipeline::Filter<Successor, Successor>* last = successors;
  const auto append = [&last](pipeline::Filter<Successor, Successor>* stage) {
    if (stage != nullptr) {
      last->connect(stage);
      last = stage;
    }
  };
  if (trace) {
    append(traceStore);
  }
  append(delay);
  append(extrapolation);
  last->connect(fanOut);

  fanOut->connect(passed);
  fanOut->connect(deadlock);
  fanOut->connect(unbounded);
  fanOut->connect(stateOfSuccessor);

  passed->connect(path);
  path->connect(output);
  deadlock->connect(output);
  unbounded->connect(output);
  stateOfSuccessor->connect(transitions);
  transitions->connect(waiting);
  wiredDelay = delay;
}

void LivenessChecker::readyFor(Successor* initial) {
  if (delay == nullptr) {
    System::releaseState(initial->state);
    throw Bug("The liveness checker got a state before its property");
  }
  if (delay != wiredDelay) {
    // The property changed its shape since prepare: route the chain through
    // the delay stage it needs now.
    try {
      wire();
    } catch (...) {
      System::releaseState(initial->state);
      throw;
    }
  }
}

bool LivenessChecker::put(Successor* initial) {
  readyFor(initial);
  workersAnswered = false;
  const uint32_t workerCount = parallelWorkers();
  if (workerCount <= 1) {
    depthFirst(initial, 0);
    return true;
  }
  searchBesideWorkers(initial, workerCount);
  return true;
}

namespace {
/** Tells the workers' graph search that the depth-first walk has ended, and waits for it, when it goes. */
struct GraphJoin {
  std::atomic<bool>& walkEnded;
  std::thread& graph;
  ~GraphJoin() {
    walkEnded.store(true, std::memory_order_release);
    if (graph.joinable()) {
      graph.join();
    }
  }
};
}  // namespace

void LivenessChecker::searchBesideWorkers(Successor* initial, uint32_t workerCount) {
  ParallelCycleSearch roots;
  try {
    roots.addRoot(*initial->state);
  } catch (...) {
    System::releaseState(initial->state);
    throw;
  }
  System& system = *initial->state->system;
  stop = false;
  struct Searching {
    LivenessChecker& checker;
    explicit Searching(LivenessChecker& checker) : checker(checker) {
      checker.searching = true;
      checker.path->mute(true);
    }
    ~Searching() {
      checker.searching = false;
      checker.path->mute(false);
    }
  } searchingNow(*this);
  // The depth-first search reports its states only once it has answered.
  const int64_t before = path->pushed();
  delay->put(initial);
  Walk walked = walkDepthFirst(path->pushed() + std::max<int64_t>(verifier::oneThreadStart(), 1), nullptr);

  ParallelCycleSearch::Outcome outcome;
  if (walked == Walk::PAUSED) {
    // The workers build the graph while this thread searches on; the one
    // that answers first stops the other.
    std::atomic<bool> walkEnded{false};
    std::atomic<bool> noWitness{false};
    std::thread graph = startGraph(system, roots, workerCount, walkEnded, noWitness, outcome);
    const GraphJoin joinGraph{walkEnded, graph};
    try {
      walked = walkDepthFirst(0, &noWitness);
    } catch (...) {
      path->clear();
      waiting->clear();
      throw;
    }
  }

  if (walked == Walk::ABANDONED) {
    // The workers found no witness: nothing can be found here either.
    path->clear();
    waiting->clear();
    storedAtEnd = static_cast<int32_t>(std::min<int64_t>(outcome.stored, INT32_MAX));
    workersAnswered = true;
    path->mute(false);
    path->reportProgress(outcome.explored);
    return;
  }
  storedAtEnd = storedNow();
  if (stop) {
    path->clear();
    waiting->clear();
  } else {
    path->drain();
  }
  path->mute(false);
  path->reportProgress(path->pushed() - before);
}

std::thread LivenessChecker::startGraph(System& system, const ParallelCycleSearch& roots, uint32_t workerCount,
                                        std::atomic<bool>& walkEnded, std::atomic<bool>& noWitness,
                                        ParallelCycleSearch::Outcome& outcome) {
  const uint32_t graphWorkers = makeWorkers(workerCount) - 1;
  if (graphWorkers == 0) {
    return std::thread();
  }
  std::vector<LivenessChecker*> checkers;
  for (uint32_t w = 0; w < graphWorkers; ++w) {
    checkers.push_back(workers[w].get());
  }
  try {
    return std::thread([&system, &roots, &walkEnded, &noWitness, &outcome, checkers] {
      try {
        outcome = roots.run(system, checkers, 1, &walkEnded);
        noWitness.store(!outcome.candidate, std::memory_order_release);
      } catch (...) {
        // Memory, mostly: the depth-first search answers alone.
      }
    });
  } catch (const std::exception&) {
    // No thread for the workers: the depth-first search answers alone.
    return std::thread();
  }
}

bool LivenessChecker::putWithin(Successor* initial, int64_t limit) {
  readyFor(initial);
  return depthFirst(initial, limit);
}

bool LivenessChecker::depthFirst(Successor* initial, int64_t limit) {
  stop = false;
  // Cleared on every way out, failures included.
  struct Searching {
    LivenessChecker& checker;
    explicit Searching(LivenessChecker& checker) : checker(checker) { checker.searching = true; }
    ~Searching() { checker.searching = false; }
  } searchingNow(*this);
  const int64_t lastPush = limit > 0 ? path->pushed() + limit : 0;
  delay->put(initial);
  const Walk walked = walkDepthFirst(lastPush, nullptr);

  // What the search stored, taken before the path lets its states go.
  storedAtEnd = storedNow();
  if (stop || walked != Walk::ENDED) {
    path->clear();
    waiting->clear();
  } else {
    path->drain();
  }
  return walked == Walk::ENDED;
}

LivenessChecker::Walk LivenessChecker::walkDepthFirst(int64_t lastPush, const std::atomic<bool>* abandon) {
  Successor next;
  for (;;) {
    if (stop) {
      return Walk::ENDED;
    }
    if (abandon != nullptr && abandon->load(std::memory_order_acquire)) {
      return Walk::ABANDONED;
    }
    if (lastPush > 0 && path->pushed() >= lastPush) {
      return Walk::PAUSED;
    }
    if (!waiting->get(next)) {
      return Walk::ENDED;
    }
    // The transitions of a successor that closed a cycle: the search has
    // its answer there, and the state is on no path.
    if (path->closedCycle(next.state)) {
      continue;
    }
    while (!path->empty() && path->top() != next.state) {
      path->pop();
    }
    if (path->empty()) {
      throw Bug("The source of a waiting transition is not on the search path");
    }
    next.state = next.state->clone();
    successors->put(&next);
  }
}

bool LivenessChecker::parallelCapable() const {
  // Only over the exact passed list: the workers store exact zones, and a
  // coarser list could answer otherwise than they do.
  return !isWorker && delay != nullptr && passed != nullptr && typeid(*passed) == typeid(storage::CSSPassedList) &&
         (newWorkersPossible || !workers.empty());
}

uint32_t LivenessChecker::parallelWorkers() const {
  if (threads <= 1 || !parallelCapable()) {
    return 1;
  }
  return static_cast<uint32_t>(std::max(1, std::min(threads, verifier::searchThreadLimit())));
}

bool LivenessChecker::noWitnessInParallel(System& system, ParallelCycleSearch& roots, uint32_t workerCount,
                                          int64_t& explored) {
  explored = 0;
  workersAnswered = false;
  const uint32_t count = makeWorkers(workerCount);
  if (count <= 1) {
    return false;
  }
  std::vector<LivenessChecker*> checkers{this};
  for (uint32_t w = 1; w < count; ++w) {
    checkers.push_back(workers[w - 1].get());
  }
  const ParallelCycleSearch::Outcome outcome = roots.run(system, checkers, 0, nullptr);
  if (outcome.candidate) {
    return false;
  }
  explored = outcome.explored;
  storedAtEnd = static_cast<int32_t>(std::min<int64_t>(outcome.stored, INT32_MAX));
  workersAnswered = true;
  return true;
}

void LivenessChecker::keepForWorkers(const char* key, void* value) {
  using namespace verifier;
  // Settings of one search, or that a worker does without, are not kept:
  // the stop, the statistics, the trace store (workers keep no trace), the
  // colour state set (workers store no state in their lists) and the
  // silence (workers are silent).
  if (key == STOP || key == STATISTICS || key == TRACESTORE || key == COLOR_STATE_SET || key == SILENT) {
    return;
  }
  SettingGiver give;
  bool known = keepDatum(key, value, PASSEDSIZE, give) || keepDatum(key, value, THREADS, give) ||
               keepDatum(key, value, EXTRAPOLATE_LU, give) || keepDatum(key, value, SPACEOPT, give) ||
               keepDatum(key, value, STATE_ORDER, give) || keepDatum(key, value, QUELM_DRIFT, give) ||
               keepDatum(key, value, REUSE, give) || keepDatum(key, value, REDUCE, give) ||
               keepDatum(key, value, REUSE_KEYS, give) || keepDatum(key, value, base::EXACT_RELATION, give) ||
               keepCounted(key, value, SYSTEM, give) || keepCounted(key, value, EXPRESSION, give) ||
               keepExtrapolationInfo(key, value, give);
  if (!known && (key == JOB || key == PRUNING || key == INFCOST || key == SUPCOST || key == SCALARSET_INFO ||
                 key == ACTIVEPROC)) {
    // Functions, and objects that outlive the checker's use of them (the
    // job for the run, the scalar-set layout with the compiled model).
    known = true;
    give = [key, value](pipeline::Connectable& stage) { stage.set(key, value); };
  }
  if (!known) {
    // A worker made from now on could not get this setting.
    newWorkersPossible = false;
    return;
  }
  keepLatest(keptSettings, key, std::move(give));
}

uint32_t LivenessChecker::makeWorkers(uint32_t count) noexcept {
  try {
    while (newWorkersPossible && workers.size() + 1 < count) {
      std::unique_ptr<LivenessChecker> worker(new LivenessChecker(configuration));
      worker->isWorker = true;
      bool silentWorker = true;
      worker->set(verifier::SILENT, &silentWorker);
      for (const verifier::KeptSetting& kept : keptSettings) {
        kept.give(*worker);
      }
      // The worker must search as this checker does: a list of the same kind.
      if (!worker->complete() || worker->delay == nullptr) {
        newWorkersPossible = false;
        break;
      }
      const storage::PassedList& madeList = *worker->passed;
      const storage::PassedList& ownList = *passed;
      if (typeid(madeList) != typeid(ownList)) {
        newWorkersPossible = false;
        break;
      }
      worker->connect(&worker->noResults);
      worker->prepare();
      workers.push_back(std::move(worker));
    }
  } catch (...) {
    // No memory for another worker, mostly: the search runs on those there are.
  }
  return static_cast<uint32_t>(std::min<std::size_t>(count, workers.size() + 1));
}

bool LivenessChecker::TransitionCollector::put(Successor* item) {
  if (item != nullptr && item->hasTransition()) {
    // The stage may hand each transition in a buffer of its own that the
    // next one overwrites: keep the interned copy.
    items.emplace_back(item->state, EdgeTupleTable::global().intern(item->transition), item->priorityGuard);
  }
  return true;
}

void LivenessChecker::beginExpansion(pipeline::Sink<Successor>* found) {
  if (delay == nullptr) {
    throw Bug("The liveness checker expands states before its property");
  }
  pipeline::Filter<Successor, Successor>* last = successors;
  last->connect(delay);
  last = delay;
  if (extrapolation != nullptr) {
    last->connect(extrapolation);
    last = extrapolation;
  }
  last->connect(found);
  transitions->connect(&collected);
  wiredDelay = nullptr;
}

void LivenessChecker::endExpansion() {
  collected.items.clear();
  if (delay != nullptr) {
    wire();
  }
}

void LivenessChecker::enterRoot(Successor* root) { delay->put(root); }

bool LivenessChecker::endsWitness(SymbolicState* state) {
  return deadlock->hasDeadlock(state) || UnboundednessDetector::delaysForever(*state);
}

void LivenessChecker::expand(SymbolicState* state) {
  struct ClearItems {
    std::vector<Successor>& items;
    ~ClearItems() { items.clear(); }
  } clearItems{collected.items};
  transitions->put(state);
  for (Successor& item : collected.items) {
    Successor next(state->clone(), item.transition, item.priorityGuard);
    successors->put(&next);
  }
}

void LivenessChecker::finish() {
  path->clear();
  waiting->clear();
  if (passed != nullptr) {
    passed->clear();
  }
}

LivenessChecker* createLivenessChecker(FilterConfiguration& configuration) {
  return new LivenessChecker(configuration);
}
