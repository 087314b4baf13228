#include "verifier/RobustReachabilityChecker.h"

#include <algorithm>
#include <memory>

#include "base/Exceptions.h"
#include "base/hash.h"
#include "pipeline/keys.h"
#include "runtime/Edge.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/StepBackRecorder.h"
#include "runtime/SymbolicState.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorSideFilters.h"
#include "verifier/TransitionFilter.h"

namespace {
void setBit(uint32_t* bits, int i) { bits[i >> 5] |= 1u << (i & 31); }
bool testBit(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] >> (i & 31)) & 1u; }
}  // namespace

// ---- RWaitingStack -------------------------------------------------------------------------

bool RWaitingStack::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  if (item->hasTransition()) {
    // The transition stage's tuple lives only during its call.
    batch.emplace_back(item->state, EdgeTupleTable::global().intern(item->transition), nullptr, 1, batchBudget, false);
    return true;
  }
  const auto size = static_cast<int32_t>(batch.size());
  for (RSuccessor& element : batch) {
    element.siblings = size;
    element.sourceRevisited = batchRevisited;
    stack.push_back(std::move(element));
  }
  batch.clear();
  batchBudget = 1;
  batchRevisited = false;
  return true;
}

bool RWaitingStack::next(RSuccessor& out) {
  if (stack.empty()) {
    return false;
  }
  out = std::move(stack.back());
  stack.pop_back();
  return true;
}

void RWaitingStack::clear() {
  stack.clear();
  batch.clear();
  batchBudget = 1;
  batchRevisited = false;
}

// ---- Small stages --------------------------------------------------------------------------

bool StateDuplicator::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  Successor copy(item->state->clone(), item->transition, item->priorityGuard);
  return output->put(&copy);
}

bool StepRecorder::constrain(const dbm::Constraint* constraints, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const dbm::Constraint& c = constraints[k];
    if (c.j == 0 && c.i != 0 && dbm::isFinite(c.bound)) {
      setBit(boundedClocks, c.i);
    }
  }
  return true;
}

void StepRecorder::resetClock(int i, int32_t) { setBit(resetClocks, i); }

int32_t StepRecorder::evaluateDisjunction(Expression& left, Expression& right) {
  // A clock that only one disjunct bounds grows without bound on the other.
  // Both disjuncts start from the bits set before the disjunction, so their
  // intersection keeps those.
  const std::size_t words = dbm::bitWords(static_cast<uint32_t>(getSystem()->clockCount()));
  const std::vector<uint32_t> before(boundedClocks, boundedClocks + words);
  left.evaluate(this);
  const std::vector<uint32_t> leftBounded(boundedClocks, boundedClocks + words);
  std::copy(before.begin(), before.end(), boundedClocks);
  right.evaluate(this);
  for (std::size_t w = 0; w < words; ++w) {
    boundedClocks[w] &= leftBounded[w];
  }
  return 1;
}

// ---- RobustDFSStack ------------------------------------------------------------------------

RobustDFSStack::RobustDFSStack(FilterConfiguration& configuration) {
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  auto fetch = [&](const char* name) -> SuccessorStage* {
    std::unique_ptr<pipeline::Connectable> stage(configuration.create(name));
    auto* typed = dynamic_cast<SuccessorStage*>(stage.get());
    if (typed != nullptr) {
      members.add(stage.release());
    }
    return typed;
  };
  successor = fetch(stages::SUCCESSOR_FILTER);
  delay = fetch(stages::DELAY_FILTER);
  extrapolation = fetch(stages::EXTRAPOLATION_FILTER);
  dummy = new DummySink();
  members.add(dummy);
}

RobustDFSStack::~RobustDFSStack() = default;

void RobustDFSStack::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::SYSTEM, system);
  CompoundFilter::set(key, value);
}

void RobustDFSStack::attach(storage::PassedList* passedList, RWaitingStack* pendingStack, RWaitingStack* reexploreStack,
                            const RSuccessor* currentItem) {
  passed = passedList;
  pending = pendingStack;
  reexplore = reexploreStack;
  current = currentItem;
}

void RobustDFSStack::prepare() {
  if (successor == nullptr || system == nullptr) {
    throw Bug("The search path of the robust check needs a successor stage and a system");
  }
  pipeline::Generator<Successor>* last = successor;
  for (pipeline::Filter<Successor, Successor>* stage : {delay, extrapolation}) {
    if (stage != nullptr) {
      last->connect(stage);
      last = stage;
    }
  }
  last->connect(dummy);
  if (extrapolation != nullptr) {
    bool drift = true;
    pipeline::give(*extrapolation, verifier::QUELM_DRIFT, &drift);
  }

  clockWords = (system->clockCount() + 31) / 32;
  locationIndices.assign(system->processes().size(), 0);
  variableScratch.assign(static_cast<std::size_t>(system->stateSlots()), 0);
  metaScratch.assign(static_cast<std::size_t>(system->metaSlots()), 0);
  resetClocks.assign(clockWords, 0);
  boundedClocks.assign(clockWords, 0);
  CompoundFilter::prepare();
}

uint32_t RobustDFSStack::hashOf(const SymbolicState& state) {
  const int processes = state.processCount;
  for (int p = 0; p < processes; ++p) {
    locationIndices[static_cast<std::size_t>(p)] = state.locations[p]->index;
  }
  const uint32_t locations = base::hashWords(locationIndices.data(), static_cast<std::size_t>(processes), 0);
  return base::hashWords(state.getVariables(), static_cast<std::size_t>(state.variableCount()), locations);
}

void RobustDFSStack::pushEntry(uint32_t hash, const Successor& item) {
  if (freeEntries == nullptr) {
    entryStore.push_back(std::make_unique<Entry>());
    freeEntries = entryStore.back().get();
    freeEntries->below = nullptr;
  }
  // Into the table before off the free list: when the table cannot grow,
  // the entry stays free and nothing has changed.
  Entry* entry = freeEntries;
  entry->next = nullptr;
  entry->hash = hash;
  table.insert(entry);
  freeEntries = entry->below;
  entry->state = item.state;
  entry->transition = item.transition;
  entry->priorityGuard = item.priorityGuard;
  entry->below = top;
  entry->depth = top != nullptr ? top->depth + 1 : 1;
  entry->facts.stateKnown = false;
  entry->facts.stepKnown = false;
  entry->facts.backKnown = false;
  top = entry;
}

void RobustDFSStack::popEntry(bool record) {
  Entry* entry = top;
  top = entry->below;
  table.remove(entry);
  SymbolicState* state = entry->state;
  entry->state = nullptr;
  entry->priorityGuard = nullptr;
  entry->below = freeEntries;
  freeEntries = entry;
  if (record && passed != nullptr) {
    try {
      passed->add(state);
    } catch (...) {
      System::releaseState(state);
      throw;
    }
  }
  System::releaseState(state);
}

void RobustDFSStack::backOutTo(const SymbolicState* state) {
  while (top != nullptr && top->state != state) {
    popEntry(true);
  }
  if (top == nullptr) {
    throw Bug("A pending transition whose source is not on the search path");
  }
}

void RobustDFSStack::backOutAll(bool record) {
  // The last item's pass refers to states of the path.
  pass.clear();
  while (top != nullptr) {
    popEntry(record);
  }
}

bool RobustDFSStack::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState* state = item->state;
  int32_t budget = current->budget;
  bool seen = false;
  uint32_t hash = 0;
  // What the cycle analyses learn of this item serves all the cycles it closes.
  itemFacts.stateKnown = false;
  itemFacts.stepKnown = false;
  itemFacts.backKnown = false;
  pass.clear();
  gatheredTime.clear();
  gatheredResets.clear();
  gatheredBounded.clear();
  gatherNext = top;
  gatherLast = nullptr;
  try {
    hash = hashOf(*state);
    uint32_t count = 0;
    for (ChainedHashNode* node = table.chainOf(hash); node != nullptr; node = node->next) {
      auto* entry = static_cast<Entry*>(node);
      if (entry->hash != hash || !entry->state->equalDiscrete(*state) || !state->zone.isSubsetOf(entry->state->zone)) {
        continue;
      }
      bool enlarged = false;
      if (analyseCycle(*entry, *item, enlarged) && enlarged) {
        reexplore->push(RSuccessor(state, Successor::emptyTransition(), nullptr, 1, 1, false));
        return true;
      }
      if (item->transition == entry->transition) {
        ++count;
        if (count >= static_cast<uint32_t>(budget)) {
          // Unrolled as often as the budget allows: not explored again.
          ++stats.budgetDrops;
          System::releaseState(state);
          return false;
        }
      }
      seen = true;
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  if (!seen && !current->sourceRevisited) {
    budget += current->siblings - 1;
  }
  try {
    pushEntry(hash, *item);
  } catch (...) {
    // Not on the path: the state is still this stage's.
    System::releaseState(state);
    throw;
  }
  ++stats.pushed;
  stats.revisits += seen ? 1 : 0;
  stats.deepestPath = std::max(stats.deepestPath, static_cast<int64_t>(table.count()));
  pending->setBatchBudget(budget);
  pending->setBatchRevisited(seen);
  // The state now belongs to its entry: a refusal behind (the predicate
  // does not hold in it) does not take it off the path.
  output->put(item);
  return true;
}

// ---- Cycle analysis ------------------------------------------------------------------------

void RobustDFSStack::learnState(StepFacts& facts, SymbolicState& state) {
  if (facts.stateKnown) {
    return;
  }
  facts.timePasses = state.timeMayPass(nullptr);
  facts.stopped.resize(clockWords);
  // Stopped clocks matter only where time passes.
  facts.clocksStopped =
      facts.timePasses && system->stoppedClocks && system->checkClockRates(&state, facts.stopped.data());
  facts.stateKnown = true;
}

void RobustDFSStack::learnStep(StepFacts& facts, SymbolicState& state, Edge* const* transition, SymbolicState& source) {
  if (facts.stepKnown) {
    return;
  }
  facts.resets.assign(clockWords, 0u);
  facts.bounded.assign(clockWords, 0u);
  {
    StepRecorder recorder(&state, variableScratch.data(), metaScratch.data(), facts.resets.data(),
                          facts.bounded.data());
    system->checkInvariants(&recorder);
  }
  // Guards and updates read the variables before the transition.
  StepRecorder recorder(&source, variableScratch.data(), metaScratch.data(), facts.resets.data(), facts.bounded.data());
  for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
    (*edge)->satisfiesClockGuard(&recorder);
  }
  system->executeUpdates(&recorder, transition);
  facts.stepKnown = true;
}

void RobustDFSStack::learnBack(StepFacts& facts, Edge* const* transition, Expression* priorityGuard,
                               SymbolicState& source) {
  if (facts.backKnown) {
    return;
  }
  // The recording of System::stepBack over every process.
  StepBackRecorder recorder(&source, variableScratch.data(), metaScratch.data(), source.zone.getDimension());
  for (const ObjectRef<Process>& process : system->processes()) {
    const Location* location = source.getLocation(process->pid);
    if (location->invariant != nullptr) {
      location->invariant->evaluate(&recorder);
    }
  }
  if (priorityGuard != nullptr) {
    priorityGuard->evaluate(&recorder);
  }
  for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
    (*edge)->satisfiesClockGuard(&recorder);
  }
  system->executeUpdates(&recorder, transition);
  facts.backResets.swap(recorder.assignments);
  facts.backConstraints.swap(recorder.constraints);
  facts.backRegion = std::move(recorder.region);
  facts.backKnown = true;
}

void RobustDFSStack::stepBack(const StepFacts& facts, dbm::fed_t& zone) {
  if (facts.timePasses) {
    if (facts.clocksStopped) {
      zone.pastExcept(facts.stopped.data());
    } else {
      zone.past();
    }
  }
  StepBackRecorder::applyInverse(facts.backResets, facts.backConstraints,
                                 facts.backRegion.has_value() ? &*facts.backRegion : nullptr, zone);
}

bool RobustDFSStack::analyseCycle(Entry& node, Successor& item, bool& enlarged) {
  enlarged = false;
  SymbolicState& reached = *item.state;
  ++stats.cycles;

  // Whether time passes on the cycle, and the clocks its steps reset and
  // bound: the item's step, then each entry's down to node. Each step's
  // facts are read once, the first time a cycle needs them, and gathered
  // along the path once for all the cycles the item closes.
  learnStep(itemFacts, reached, item.transition, *top->state);
  const std::size_t length = top->depth - node.depth + 1;
  gatherDownTo(length);
  const std::size_t at = (length - 1) * clockWords;
  const bool timePasses = gatheredTime[length - 1] != 0;
  std::copy_n(gatheredResets.begin() + static_cast<std::ptrdiff_t>(at), clockWords, resetClocks.begin());
  std::copy_n(gatheredBounded.begin() + static_cast<std::ptrdiff_t>(at), clockWords, boundedClocks.begin());
  if (!timePasses) {
    ++stats.cyclesWithoutDelay;
    return true;
  }
  for (std::size_t w = 0; w < clockWords; ++w) {
    if ((boundedClocks[w] & ~resetClocks[w]) != 0) {
      // A clock bounded on the cycle but never reset: the cycle cannot be
      // repeated for ever, whatever the drift.
      ++stats.cyclesBoundedNotReset;
      return true;
    }
  }
  stats.cycleSteps += static_cast<int64_t>(length);
  stats.singleStepCycles += length == 1 ? 1 : 0;

  // The repeatable part lies in the first step's zone, which starts as the
  // reached zone with every reset clock freed and only shrinks from there:
  // as soon as it lies in the reached zone, nothing can enlarge that zone.
  dbm::fed_t zone = reached.zone;
  const uint32_t dim = zone.getDimension();
  for (uint32_t c = 1; c < dim; ++c) {
    if (testBit(resetClocks.data(), c)) {
      zone.unconstrainClock(c);
    }
  }
  if (zone.isSubsetOf(reached.zone)) {
    ++stats.decidedWithin;
    return true;
  }

  // Backward pass: from the reached state back along the path to node.
  // Cycles of the same reset clocks start from the same zone and share it
  // up to their length; a cycle longer than the pass so far extends it.
  learnState(itemFacts, reached);
  learnBack(itemFacts, item.transition, item.priorityGuard.get(), *top->state);
  if (pass.empty() || passResets != resetClocks) {
    pass.clear();
    pass.push_back(CycleStep{item.transition, item.priorityGuard, &reached, zone, &itemFacts});
    passResets = resetClocks;
    passNext = top;
  }
  while (pass.size() < length) {
    Entry* e = passNext;
    dbm::fed_t back = pass.back().zone;
    stepBack(*pass.back().facts, back);
    // The step into e, which the next extension steps back through.
    learnBack(e->facts, e->transition, e->priorityGuard.get(), *e->below->state);
    pass.push_back(CycleStep{e->transition, e->priorityGuard, e->state, back, &e->facts});
    passNext = e->below;
  }

  // The step that closes the cycle leaves node's state; the reached state
  // equals it in everything a step reads unless the model has meta
  // variables, and is then recorded for itself.
  const CycleStep& last = pass[length - 1];
  const StepFacts* closing = last.facts;
  if (system->metaSlots() != 0) {
    closingFacts.timePasses = closing->timePasses;
    closingFacts.clocksStopped = closing->clocksStopped;
    closingFacts.stopped = closing->stopped;
    closingFacts.backKnown = false;
    learnBack(closingFacts, last.transition, last.priorityGuard.get(), reached);
    closing = &closingFacts;
  }

  // The first step of the first backward sweep, on the shared pass: it
  // often decides already, and the cycle's own copy of the steps is made
  // only when the fixed points go on.
  dbm::fed_t closed = last.zone;
  stepBack(*closing, closed);
  dbm::fed_t first = pass.front().zone;
  const bool firstShrank = !first.isSubsetOf(closed);
  first.intersectWith(closed);
  FixedPoint outcome = FixedPoint::Reached;
  if (first.isEmpty()) {
    outcome = FixedPoint::Empty;
  } else if (first.isSubsetOf(reached.zone)) {
    outcome = FixedPoint::Within;
  } else {
    steps.assign(pass.begin(), pass.begin() + static_cast<std::ptrdiff_t>(length));
    steps.front().zone = first;
    outcome = backwardFixedPoint(*closing, reached.zone, firstShrank);
  }
  if (outcome == FixedPoint::Empty) {
    ++stats.emptyBackward;
  } else if (outcome == FixedPoint::Reached) {
    outcome = forwardFixedPoint(reached.zone);
    stats.emptyForward += outcome == FixedPoint::Empty ? 1 : 0;
  }
  stats.decidedWithin += outcome == FixedPoint::Within ? 1 : 0;
  if (outcome != FixedPoint::Reached) {
    steps.clear();
    // Empty: not repeatable. Within: handled, the zone found stays.
    return outcome == FixedPoint::Within;
  }
  dbm::fed_t repeatablePart = steps.front().zone;
  steps.clear();
  if (repeatablePart.isSubsetOf(reached.zone)) {
    ++stats.repeatableInside;
    return true;
  }
  if (!repeatablePart.overlapsExactly(reached.zone)) {
    ++stats.repeatableDisjoint;
    return false;
  }
  reached.zone.unionWith(repeatablePart);
  ++stats.enlarged;
  enlarged = true;
  return true;
}

void RobustDFSStack::gatherDownTo(std::size_t length) {
  while (gatheredTime.size() < length) {
    Entry* e = gatherNext;
    const std::size_t k = gatheredTime.size();
    learnState(e->facts, *e->state);
    gatheredTime.push_back((e->facts.timePasses || (k > 0 && gatheredTime[k - 1] != 0)) ? 1 : 0);
    // A cycle down to e has the item's step and the steps into the entries
    // above e.
    const std::vector<uint32_t>* resets = &itemFacts.resets;
    const std::vector<uint32_t>* bounded = &itemFacts.bounded;
    if (k > 0) {
      Entry* above = gatherLast;
      learnStep(above->facts, *above->state, above->transition, *e->state);
      resets = &above->facts.resets;
      bounded = &above->facts.bounded;
    }
    for (std::size_t w = 0; w < clockWords; ++w) {
      const uint32_t r = (*resets)[w];
      const uint32_t b = (*bounded)[w];
      gatheredResets.push_back(k > 0 ? gatheredResets[(k - 1) * clockWords + w] | r : r);
      gatheredBounded.push_back(k > 0 ? gatheredBounded[(k - 1) * clockWords + w] | b : b);
    }
    gatherLast = e;
    gatherNext = e->below;
  }
}

RobustDFSStack::FixedPoint RobustDFSStack::backwardFixedPoint(const StepFacts& closing, const dbm::fed_t& found,
                                                              bool firstShrank) {
  const std::size_t n = steps.size();
  // The first sweep resumes after its first step, which the caller took.
  bool everyStepShrank = firstShrank;
  for (std::size_t from = 1;; from = 0) {
    for (std::size_t i = from; i < n; ++i) {
      CycleStep& s = steps[i];
      const CycleStep& p = steps[i == 0 ? n - 1 : i - 1];
      dbm::fed_t z = p.zone;
      stepBack(i == 0 ? closing : *p.facts, z);
      if (everyStepShrank && s.zone.isSubsetOf(z)) {
        everyStepShrank = false;
      }
      s.zone.intersectWith(z);
      if (s.zone.isEmpty()) {
        return FixedPoint::Empty;
      }
      if (i == 0 && s.zone.isSubsetOf(found)) {
        return FixedPoint::Within;
      }
    }
    if (!everyStepShrank) {
      return FixedPoint::Reached;
    }
    everyStepShrank = true;
  }
}

bool RobustDFSStack::image(const CycleStep& source, CycleStep& target, bool& shrunk) {
  SymbolicState* state = source.state->cloneDiscrete();
  state->zone = source.zone;
  Successor item(state, target.transition, target.priorityGuard);
  if (!successor->put(&item)) {
    return false;
  }
  // The end of the image pipeline keeps nothing: the state is ours again,
  // also when the zone operations below cannot get memory.
  const SymbolicStateHandle imaged(state);
  shrunk = !target.zone.isSubsetOf(imaged->zone);
  target.zone.intersectWith(imaged->zone);
  return !target.zone.isEmpty();
}

RobustDFSStack::FixedPoint RobustDFSStack::forwardFixedPoint(const dbm::fed_t& found) {
  const std::size_t n = steps.size();
  // The first sweep goes all the way round and is followed by a second;
  // a later sweep ends at the first target that did not shrink.
  for (bool firstSweep = true;; firstSweep = false) {
    bool everyTargetShrank = true;
    for (std::size_t t = n; t-- > 0;) {
      bool shrunk = false;
      if (!image(steps[(t + 1) % n], steps[t], shrunk)) {
        return FixedPoint::Empty;
      }
      if (t == 0 && steps[0].zone.isSubsetOf(found)) {
        return FixedPoint::Within;
      }
      if (!shrunk) {
        everyTargetShrank = false;
        if (!firstSweep) {
          break;
        }
      }
    }
    if (!firstSweep && !everyTargetShrank) {
      return FixedPoint::Reached;
    }
  }
}

// ---- RobustReachabilityChecker -------------------------------------------------------------

template <class T>
T* RobustReachabilityChecker::fetch(FilterConfiguration& configuration, const char* name) {
  std::unique_ptr<pipeline::Connectable> stage(configuration.create(name));
  T* typed = dynamic_cast<T*>(stage.get());
  if (typed == nullptr) {
    return nullptr;
  }
  members.add(stage.release());
  return typed;
}

RobustReachabilityChecker::RobustReachabilityChecker(FilterConfiguration& configuration) {
  using namespace stages;
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  passed = fetch<storage::PassedList>(configuration, PASSED_LIST);
  transition = fetch<TransitionFilter>(configuration, TRANSITION_FILTER);
  successor = fetch<SuccessorStage>(configuration, SUCCESSOR_FILTER);
  extrapolation = fetch<SuccessorStage>(configuration, EXTRAPOLATION_FILTER);
  traceStoreStage = fetch<SuccessorStage>(configuration, TRACESTORE_FILTER);
  delay = fetch<SuccessorStage>(configuration, DELAY_FILTER);
  query = fetch<SuccessorStage>(configuration, QUERY_FILTER);

  std::unique_ptr<pipeline::Connectable> toStateStage(createSuccessorToSymbolicStateFilter(configuration, nullptr));
  toState = dynamic_cast<pipeline::Filter<Successor, SymbolicState>*>(toStateStage.get());
  members.add(toStateStage.release());
  pending = new RWaitingStack();
  members.add(pending);
  reexplore = new RWaitingStack();
  members.add(reexplore);
  dfs = new RobustDFSStack(configuration);
  members.add(dfs);
  duplicator = new StateDuplicator();
  members.add(duplicator);
  fanOut = new pipeline::While<Successor>();
  members.add(fanOut);
}

RobustReachabilityChecker::~RobustReachabilityChecker() {
  // A run that was not finished still holds states of the pool.
  dfs->backOutAll(false);
  dropReexploration();
}

void RobustReachabilityChecker::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::STOP, stop);
  if (key == verifier::TRACESTORE) {
    traceFlag = value != nullptr;
  }
  CompoundFilter::set(key, value);
}

void RobustReachabilityChecker::prepare() {
  if (output == nullptr) {
    throw Bug("Robust reachability checker without an output");
  }
  if (transition == nullptr || successor == nullptr || passed == nullptr) {
    throw Bug("Robust reachability checker needs a transition stage, a successor stage and a passed list");
  }
  pipeline::Generator<Successor>* last = successor;
  auto chain = [&last](pipeline::Filter<Successor, Successor>* stage) {
    if (stage != nullptr) {
      last->connect(stage);
      last = stage;
    }
  };
  if (traceFlag) {
    chain(traceStoreStage);
  }
  chain(delay);
  chain(extrapolation);
  chain(passed);
  chain(dfs);
  last->connect(fanOut);

  fanOut->disconnectAll();
  fanOut->connect(toState);
  toState->connect(transition);
  transition->connect(pending);
  // The path's entries own the states the transition stage enumerates.
  transition->setCallerKeepsState(true);
  fanOut->connect(duplicator);
  if (query != nullptr) {
    duplicator->connect(query);
    query->connect(output);
  } else {
    duplicator->connect(output);
  }

  dfs->attach(passed, pending, reexplore, &cur);
  if (extrapolation != nullptr) {
    bool drift = true;
    pipeline::give(*extrapolation, verifier::QUELM_DRIFT, &drift);
  }
  CompoundFilter::prepare();
}

bool RobustReachabilityChecker::put(Successor* initial) {
  cur = RSuccessor(initial->state, initial->transition, nullptr, 1, 1, false);
  stop = false;
  pipeline::Sink<Successor>* stage = delay != nullptr ? delay : extrapolation != nullptr ? extrapolation : passed;
  for (;;) {
    Successor item(cur.state, cur.transition, cur.priorityGuard);
    stage->put(&item);
    if (!stop && pending->next(cur)) {
      // Back out to the pair's source, and compute its successor on a clone.
      dfs->backOutTo(cur.state);
      cur.state = cur.state->clone();
      stage = successor;
      continue;
    }
    dfs->backOutAll(true);
    if (!stop && reexplore->next(cur)) {
      stage = passed;
      continue;
    }
    break;
  }
  pending->clear();
  dropReexploration();
  cur.priorityGuard = nullptr;
  return true;
}

void RobustReachabilityChecker::dropReexploration() {
  RSuccessor element;
  while (reexplore->next(element)) {
    System::releaseState(element.state);
  }
  reexplore->clear();
}

void RobustReachabilityChecker::finish() {
  dfs->backOutAll(false);
  pending->clear();
  dropReexploration();
  cur.priorityGuard = nullptr;
  if (passed != nullptr) {
    passed->clear();
  }
  CompoundFilter::finish();
}

pipeline::Connectable* createRobustReachabilityChecker(FilterConfiguration& configuration, const char*) {
  return new RobustReachabilityChecker(configuration);
}
