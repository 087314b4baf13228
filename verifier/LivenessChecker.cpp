#include "verifier/LivenessChecker.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/Exceptions.h"
#include "base/hash.h"
#include "dbm/bounds.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/Location.h"
#include "runtime/SymbolicState.h"
#include "storage/CSSPassedList.h"
#include "storage/WaitingStack.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LivenessDelayFilters.h"
#include "verifier/LivenessDetectors.h"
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
  if (!silent && job != nullptr) {
    job->progress();
  }
  return true;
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

LivenessChecker::LivenessChecker(FilterConfiguration& configuration) {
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
  if (pipeline::take(key, value, verifier::STOP, stop)) {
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

bool LivenessChecker::put(Successor* initial) {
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
  stop = false;
  // Cleared on every way out, failures included.
  struct Searching {
    LivenessChecker& checker;
    explicit Searching(LivenessChecker& checker) : checker(checker) { checker.searching = true; }
    ~Searching() { checker.searching = false; }
  } searchingNow(*this);
  delay->put(initial);

  Successor next;
  while (!stop && waiting->get(next)) {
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
  next.priorityGuard = nullptr;

  // What the search stored, taken before the path lets its states go.
  storedAtEnd = storedNow();
  if (stop) {
    path->clear();
    waiting->clear();
  } else {
    path->drain();
  }
  return true;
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
