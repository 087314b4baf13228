/*
 * Turns a successor that owns a copy of the source state into the state after its transition, or
 * refuses it. put() applies the guards and apply() then moves locations, runs updates and sets
 * keepInPassed; the blocking variant tests a priority guard before the same steps. Each path
 * either hands the item on or releases its state once.
 */
#include "verifier/SuccessorFilter.h"

#include "pipeline/keys.h"
#include "runtime/Edge.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace {

int32_t keepInPassedAt(int32_t level, const SymbolicState& state, Edge* const* transition) {
  switch (level) {
    case 0:
      return 1;
    case 1:
      // With no committed process the state is kept whatever the edges entered; otherwise level 1
      // decides as level 2 does.
      if (!state.anyCommittedInGroup(-1)) {
        return 1;
      }
      return state.noneInMarkedLocation(transition) ? 0 : 1;
    case 2:
    case 3:
      return state.noneInMarkedLocation(transition) ? 0 : 1;
    default:
      return 1;
  }
}

bool refuse(Successor* item) {
  System::releaseState(item->state);
  return false;
}

}  // namespace

void SuccessorFilter::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::SPACEOPT, reduction);
  pipeline::take(key, value, verifier::RECORD_SOURCE, source);
}

bool SuccessorFilter::applyClockGuards(const Successor& item) {
  // The edge tuple ends with a null pointer, so an empty transition passes with the zone
  // untouched.
  for (Edge* const* edge = item.transition; *edge != nullptr; ++edge) {
    if (!(*edge)->satisfiesClockGuard(item.state)) {
      return false;
    }
  }
  return true;
}

bool SuccessorFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  bool enabled;
  try {
    enabled = applyClockGuards(*item);
  } catch (...) {
    System::releaseState(item->state);
    throw;
  }
  if (!enabled) {
    return refuse(item);
  }
  // Outside the try because apply() releases the state itself on failure; a handler here would
  // release it twice.
  return apply(item);
}

bool SuccessorFilter::apply(Successor* item) {
  SymbolicState* state = item->state;
  try {
    // The source must be recorded before the locations and variables below are overwritten.
    if (source != nullptr) {
      state->copyDiscreteTo(*source);
      source->zone = state->zone;
    }
    for (Edge* const* edge = item->transition; *edge != nullptr; ++edge) {
      state->setLocation((*edge)->process->pid, (*edge)->target);
    }
    state->system->executeUpdates(state, item->transition);
    // Computed after the moves, so it judges the target locations, not the source ones.
    state->keepInPassed = keepInPassedAt(reduction, *state, item->transition);
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  // Outside the try: from here the state belongs to the next stage, even if that stage raises.
  return output->put(item);
}

bool BlockingSuccessorFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  if (item->priorityGuard != nullptr) {
    bool allowed;
    try {
      allowed = item->priorityGuard->evaluate(item->state) != 0;
    } catch (...) {
      System::releaseState(item->state);
      throw;
    }
    if (!allowed) {
      return refuse(item);
    }
  }
  return SuccessorFilter::put(item);
}

bool FilterSuccessorByTransition::put(Successor* item) {
  // Unlike the other stages here, a null item answers false, so true can only come from the
  // output.
  if (item == nullptr) {
    return false;
  }
  if (!edgeTupleEquals(item->transition, expected)) {
    return refuse(item);
  }
  return output->put(item);
}

pipeline::Connectable* createSuccessorFilter(FilterConfiguration&, const char*) { return new SuccessorFilter(); }

pipeline::Connectable* createBlockingSuccessorFilter(FilterConfiguration&, const char*) {
  return new BlockingSuccessorFilter();
}
