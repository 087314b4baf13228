/*
 * Relays successors to the next stage while settling who owns each state. The two copying stages
 * hold one transition back and send it when the next item arrives, so they need the closing item
 * without edges to flush the last one. The remaining stages keep nothing between items: they run a
 * hook, test a query or strip the item down to its state.
 */
#include "verifier/SuccessorSideFilters.h"

#include <utility>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace {

// Reads the first entry unchecked, so an idle stage must hold the empty tuple, not a null pointer.
bool isEmpty(Edge* const* transition) { return transition[0] == nullptr; }

}  // namespace

// The pending transition is taken out of the field before anything is put,
// so that an exception from the output leaves the stage ready for the next
// batch instead of pairing a stale transition with the next source state.
bool LazyCopyFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  Edge* const* previous = std::exchange(pending, Successor::emptyTransition());
  if (item->hasTransition()) {
    if (!isEmpty(previous)) {
      Successor copy(item->state->clone(), previous);
      output->put(&copy);
    }
    // For edges A, B, C and the closing item, A and B leave on clones when B and C arrive, and C
    // takes the source state: two clones for three successors.
    pending = EdgeTupleTable::global().intern(item->transition);
    return true;
  }
  if (isEmpty(previous)) {
    System::releaseState(item->state);
    return true;
  }
  Successor last(item->state, previous);
  output->put(&last);
  output->put(nullptr);
  return true;
}

bool ReducingLazyCopyFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  Edge* const* previous = std::exchange(pending, Successor::emptyTransition());
  if (item->hasTransition()) {
    if (!isEmpty(previous)) {
      Successor copy(item->state->duplicate(), previous);
      output->put(&copy);
    }
    pending = EdgeTupleTable::global().intern(item->transition);
    // Sent even when nothing was pending: A, B and the closing item reach the output as null, A,
    // null, B, null.
    output->put(nullptr);
    return true;
  }
  if (isEmpty(previous)) {
    System::releaseState(item->state);
    return true;
  }
  // Runs after the last duplicate was taken, so no duplicate sees its effect.
  SymbolicState::emptyHook(item->state);
  Successor last(item->state, previous);
  output->put(&last);
  output->put(nullptr);
  return true;
}

bool CanonizeZoneFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState::emptyHook(item->state);
  return output->put(item);
}

void QueryFilter::set(const char* key, void* value) { pipeline::take(key, value, verifier::EXPRESSION, expression); }

bool QueryFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  bool holds;
  try {
    if (expression == nullptr) {
      throw Bug("QueryFilter: no query expression was set");
    }
    holds = expression->evaluate(item->state) != 0;
  } catch (...) {
    System::releaseState(item->state);
    throw;
  }
  if (!holds) {
    System::releaseState(item->state);
    return false;
  }
  // Outside the try block because the output now owns the state; releasing it here after a raise
  // would give it back twice.
  return output->put(item);
}

bool SuccessorToSymbolicStateFilter::put(Successor* item) {
  return output->put(item == nullptr ? nullptr : item->state);
}

pipeline::Connectable* createLazyCopyFilter(FilterConfiguration&, const char*) { return new LazyCopyFilter(); }

pipeline::Connectable* createReducingLazyCopyFilter(FilterConfiguration&, const char*) {
  return new ReducingLazyCopyFilter();
}

pipeline::Connectable* createCanonizeZoneFilter(FilterConfiguration&, const char*) { return new CanonizeZoneFilter(); }

pipeline::Connectable* createQueryFilter(FilterConfiguration&, const char*) { return new QueryFilter(); }

pipeline::Connectable* createSuccessorToSymbolicStateFilter(FilterConfiguration&, const char*) {
  return new SuccessorToSymbolicStateFilter();
}
