/*
 * Evaluates the deadlock predicate and its negation on a symbolic state by narrowing the state's
 * zone to the valuations where the predicate holds. A shared stage enumerates the state's
 * transitions, computes their successors and steps each one back to the part of the source that
 * can take it, now or after a delay. Those parts go one by one to a per-worker evaluation, which
 * subtracts them from the zone for deadlock or unites them for the negation. Both expressions need
 * a system, and each leaves its working federation empty for the next call.
 */
#include "verifier/DeadlockExpr.h"

#include <string>

#include "base/Exceptions.h"
#include "dbm/bounds.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"
#include "runtime/Edge.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/ExpressionVisitor.h"
#include "runtime/PublicState.h"
#include "runtime/SymbolicState.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/ParallelReachability.h"
#include "verifier/TransitionFilter.h"

namespace {

// A stage of the table that the deadlock stage cannot do without.
template <class T>
std::unique_ptr<T> requiredStage(FilterConfiguration& configuration, const char* name) {
  std::unique_ptr<T> stage = configuration.createAs<T>(name);
  if (stage == nullptr) {
    throw Bug(std::string("The deadlock predicate needs a \"") + name + "\" stage");
  }
  return stage;
}

// No edge of the tuple has a clock guard.
bool withoutClockGuards(Edge* const* tuple) {
  for (; *tuple != nullptr; ++tuple) {
    const ExpressionRef& guard = (*tuple)->clockGuard;
    // A trivial guard counts as none, so a tuple is unguarded even when its edges carry guard
    // expressions, provided each is trivial.
    if (guard != nullptr && !guard->trivial) {
      return false;
    }
  }
  return true;
}

// The deadlock stage of an expression, owned by `collection` together with
// `sink`, the expression's own adapter, which it feeds; given the system and
// prepared when there is a system.
DeadlockHelper* buildDeadlockStage(FilterConfiguration& configuration, System* system,
                                   pipeline::ConnectableCollection& collection, pipeline::Sink<dbm::fed_t>* sink) {
  collection.add(sink);
  auto* stage = new DeadlockHelper(configuration);
  collection.add(stage);
  stage->connect(sink);
  // Without a system the stage stays unprepared. Both evaluate() methods call symbolicStateOf()
  // first, which throws in that case, so the stage is not run.
  if (system != nullptr) {
    collection.broadcastSet(verifier::SYSTEM, static_cast<void*>(system));
    collection.broadcastPrepare();
  }
  return stage;
}

// The symbolic state an expression of the predicate is evaluated on.
SymbolicState& symbolicStateOf(PublicState* state, const System* system, const char* expression) {
  if (system == nullptr) {
    throw Bug(std::string(expression) + " is evaluated without a system");
  }
  SymbolicState* symbolic = state != nullptr ? state->asSymbolicState() : nullptr;
  if (symbolic == nullptr) {
    throw Bug(std::string(expression) + " is evaluated on a state without zones");
  }
  return *symbolic;
}

// One evaluation over the system, its sink the evaluation's own `feed`.
std::unique_ptr<DeadlockEvaluation> makeEvaluation(FilterConfiguration& configuration, System* system,
                                                   uint32_t dimension,
                                                   bool (DeadlockEvaluation::*feed)(dbm::fed_t*)) {
  // The adapter keeps the raw address of the evaluation, so the object lives on the heap: moving
  // the unique_ptr into its slot leaves that address unchanged.
  auto made = std::make_unique<DeadlockEvaluation>(dimension);
  made->stage =
      buildDeadlockStage(configuration, system, made->collection, pipeline::makeMemberSink<dbm::fed_t>(made.get(), feed));
  return made;
}

// The slots of an expression: one per worker thread a search may use.
std::size_t evaluationSlots() { return static_cast<std::size_t>(verifier::searchThreadLimit()); }

// The calling worker's evaluation, made on its first use.
DeadlockEvaluation& evaluationOf(std::vector<std::unique_ptr<DeadlockEvaluation>>& evaluations,
                                 FilterConfiguration& configuration, System* system, uint32_t dimension,
                                 bool (DeadlockEvaluation::*feed)(dbm::fed_t*)) {
  // The vector gets its size in the constructor and does not grow. Each worker fills and uses only
  // the slot of its own index.
  const auto slot = static_cast<std::size_t>(verifier::workerIndex());
  if (slot >= evaluations.size()) {
    throw Bug("A deadlock predicate evaluated by worker " + std::to_string(slot) + " of " +
              std::to_string(evaluations.size()));
  }
  if (evaluations[slot] == nullptr) {
    evaluations[slot] = makeEvaluation(configuration, system, dimension, feed);
  }
  return *evaluations[slot];
}

}  // namespace

// Returns false once nothing of the zone is left. The deadlock stage then skips the remaining
// transitions, since further subtraction cannot change an empty result.
bool DeadlockEvaluation::subtractEnabled(dbm::fed_t* enabled) {
  working.subtract(*enabled);
  return !working.isEmpty();
}

// Returns true even when the union already covers the zone, so the negation goes through every
// transition.
bool DeadlockEvaluation::addEnabled(dbm::fed_t* enabled) {
  working.unionWith(*enabled);
  return true;
}

// ---- DeadlockHelper

DeadlockHelper::DeadlockHelper(FilterConfiguration& configuration) {
  auto transitions =
      requiredStage<pipeline::Filter<SymbolicState, Successor>>(configuration, stages::TRANSITION_FILTER);
  // put() goes on using the state after the enumeration, as the source of every successor, so the
  // enumeration must leave it with the caller.
  if (auto* enumeration = dynamic_cast<TransitionFilter*>(transitions.get())) {
    enumeration->setCallerKeepsState(true);
  }
  auto* collector = pipeline::makeMemberSink<Successor>(this, &DeadlockHelper::collectTransition);
  members.add(collector);
  transitions->connect(collector);
  transitionStage = transitions.get();
  members.add(transitions.release());

  auto* handler = pipeline::makeMemberSink<Successor>(this, &DeadlockHelper::handleSuccessor);
  members.add(handler);
  auto copies = requiredStage<pipeline::Filter<Successor, Successor>>(configuration, stages::COPY_FILTER);
  // The successor stage is optional; without it the copies go straight to the handler. Stages are
  // connected through plain pointers before release() passes their ownership to members.
  auto successors = configuration.createAs<pipeline::Filter<Successor, Successor>>(stages::SUCCESSOR_FILTER);
  if (successors != nullptr) {
    successors->connect(handler);
    copies->connect(successors.get());
    members.add(successors.release());
  } else {
    copies->connect(handler);
  }
  copyStage = copies.get();
  members.add(copies.release());
}

DeadlockHelper::~DeadlockHelper() = default;

void DeadlockHelper::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::SYSTEM, system);
  CompoundFilter::set(key, value);
}

void DeadlockHelper::prepare() {
  // The system has to be set before prepare(), as buildDeadlockStage() does, because the size of
  // the bit set depends on its clock count.
  if (system != nullptr) {
    stoppedClocks.assign(dbm::bitWords(static_cast<uint32_t>(system->clockCount())), 0);
  }
  CompoundFilter::prepare();
}

// Enumerates first and computes successors afterwards, so tuples can be reordered. If there is no
// transition, nothing reaches the sink: deadlock then keeps the whole zone and its negation gets
// an empty one.
bool DeadlockHelper::put(SymbolicState* state) {
  unguarded.clear();
  guarded.clear();
  transitionStage->put(state);
  stop = false;
  if (unguarded.empty() && guarded.empty()) {
    return true;
  }

  source = state;
  delayDecided = false;
  // Unguarded tuples go first, in reverse order of enumeration. One of them may cover the whole
  // zone, in which case the sink refuses more and the guarded tuples are skipped.
  for (auto tuple = unguarded.rbegin(); tuple != unguarded.rend() && !stop; ++tuple) {
    Successor successor(state, *tuple);
    copyStage->put(&successor);
  }
  for (auto tuple = guarded.begin(); tuple != guarded.end() && !stop; ++tuple) {
    Successor successor(state, *tuple);
    copyStage->put(&successor);
  }
  // The end of the batch hands the copy stage a state of its own for the
  // last pending transition; the source stays the caller's.
  Successor end(state->clone(), Successor::emptyTransition());
  copyStage->put(&end);
  source = nullptr;
  return !stop;
}

bool DeadlockHelper::collectTransition(Successor* successor) {
  if (successor->hasTransition()) {
    // The lists are read after the enumeration has moved on, so they hold the interned tuple, not
    // the pointer the stage passed in.
    Edge* const* tuple = EdgeTupleTable::global().intern(successor->transition);
    (withoutClockGuards(tuple) ? unguarded : guarded).push_back(tuple);
  }
  return true;
}

// Runs at most once per source, when the first successor passes its invariants. The bits in
// stoppedClocks belong to this source only if sourceHasStoppedClocks is true; otherwise they may
// be left from an earlier one.
void DeadlockHelper::decideDelay() {
  delayDecided = true;
  sourceMayDelay = source->timeMayPass(nullptr);
  sourceHasStoppedClocks =
      sourceMayDelay && system->stoppedClocks && system->checkClockRates(source, stoppedClocks.data());
}

bool DeadlockHelper::handleSuccessor(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  const SymbolicStateHandle target(successor->state);
  // A transition whose target violates the invariants cannot be taken, so it contributes no
  // enabled part.
  if (!system->checkInvariants(target.get())) {
    return true;
  }
  dbm::fed_t& zone = target->zone;
  system->stepBack(source, successor->transition, zone, successor->priorityGuard.get(), -1, nullptr);
  if (!delayDecided) {
    decideDelay();
  }
  // The delay is undone after the transition. If stepping back gives 3 <= x <= 5, a source that
  // may delay also counts x < 3, because waiting enables the edge. From a zone 0 <= x <= 10,
  // deadlock then keeps only 5 < x <= 10.
  if (sourceHasStoppedClocks) {
    zone.pastExcept(stoppedClocks.data());
  } else if (sourceMayDelay) {
    zone.past();
  }
  // The refusal is recorded in stop, not returned, and put() checks it before the next tuple.
  if (!output->put(&zone)) {
    stop = true;
  }
  return true;
}

// ---- DeadlockExpr

DeadlockExpr::DeadlockExpr(FilterConfiguration& configuration, System* system)
    : configuration_(&configuration), system_(system), evaluations(evaluationSlots()) {
  // Dimension 1 is only a placeholder: evaluate() assigns the state's zone to the working
  // federation before anything is subtracted.
  evaluations[0] = makeEvaluation(configuration, system, 1, &DeadlockEvaluation::subtractEnabled);
}

DeadlockEvaluation& DeadlockExpr::evaluation() {
  return evaluationOf(evaluations, *configuration_, system_.get(), 1, &DeadlockEvaluation::subtractEnabled);
}

DeadlockExpr::~DeadlockExpr() = default;

void DeadlockExpr::accept(ExpressionVisitor& visitor) const { visitor.visitDeadlockExpr(*this); }

ExpressionRef DeadlockExpr::negate() { return new NotDeadlockExpr(*configuration_, system_.get()); }

int32_t DeadlockExpr::evaluate(PublicState* state) {
  SymbolicState& symbolic = symbolicStateOf(state, system_.get(), "DeadlockExpr");
  const uint32_t dimension = symbolic.zone.getDimension();
  DeadlockEvaluation& own = evaluation();
  dbm::fed_t& working = own.working;
  // The subtraction works on a copy because the stage still reads the state's full zone as the
  // source of each transition.
  working = symbolic.zone;
  try {
    own.stage->put(&symbolic);
  } catch (...) {
    // On failure the state's zone has not been assigned yet; only the working copy is dropped.
    working.makeEmpty(dimension);
    throw;
  }
  symbolic.zone = working;
  working.makeEmpty(dimension);
  // The result is 1 if some valuation remains, and the caller's state now holds just those
  // valuations.
  return symbolic.zone.isEmpty() ? 0 : 1;
}

void DeadlockExpr::normalise() const { throw Bug("DeadlockExpr::normalise() is not implemented"); }

// ---- NotDeadlockExpr

namespace {
uint32_t clockDimension(const System* system) {
  return system != nullptr ? static_cast<uint32_t>(system->clockCount()) : 1;
}
}  // namespace

NotDeadlockExpr::NotDeadlockExpr(FilterConfiguration& configuration, System* system)
    : configuration_(&configuration), system_(system), evaluations(evaluationSlots()) {
  // Unlike in DeadlockExpr the dimension matters here: the working federation starts empty, parts
  // of the system's dimension are united into it, and evaluate() reads the dimension back from it.
  evaluations[0] = makeEvaluation(configuration, system, clockDimension(system), &DeadlockEvaluation::addEnabled);
}

DeadlockEvaluation& NotDeadlockExpr::evaluation() {
  return evaluationOf(evaluations, *configuration_, system_.get(), clockDimension(system_.get()),
                      &DeadlockEvaluation::addEnabled);
}

NotDeadlockExpr::~NotDeadlockExpr() = default;

void NotDeadlockExpr::accept(ExpressionVisitor& visitor) const { visitor.visitNotDeadlockExpr(*this); }

ExpressionRef NotDeadlockExpr::negate() { return new DeadlockExpr(*configuration_, system_.get()); }

// The enabled parts are stepped back from the successors, which forgets
// how a reset clock related to the others before the transition; the
// intersection with the zone the state had keeps valuations the state does
// not hold out of the result.
int32_t NotDeadlockExpr::evaluate(PublicState* state) {
  SymbolicState& symbolic = symbolicStateOf(state, system_.get(), "NotDeadlockExpr");
  DeadlockEvaluation& own = evaluation();
  dbm::fed_t& working = own.working;
  const uint32_t dimension = working.getDimension();
  const dbm::fed_t original = symbolic.zone;
  try {
    own.stage->put(&symbolic);
  } catch (...) {
    // Parts left behind here would be united into the next evaluation's result, so the federation
    // is emptied before the exception goes on.
    working.makeEmpty(dimension);
    throw;
  }
  if (!working.isEmpty()) {
    working.intersectWith(original);
  }
  symbolic.zone = working;
  working.makeEmpty(dimension);
  return symbolic.zone.isEmpty() ? 0 : 1;
}

void NotDeadlockExpr::normalise() const { throw Bug("NotDeadlockExpr::normalise() is not implemented"); }

