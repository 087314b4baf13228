#include "verifier/LivenessDelayFilters.h"

#include "base/Exceptions.h"
#include "dbm/fed.h"
#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace {

// The steps both filters share: restrict to the property, let `delayWithin`
// delay the zone of a state that may delay (false when nothing is left),
// apply the invariants. True when the successor is kept; otherwise its state
// is back in the pool. A failure gives the state back before it passes.
template <class DelayWithin>
bool delayAndApplyInvariants(Expression* property, SymbolicState* state, DelayWithin delayWithin) {
  try {
    if (property == nullptr) {
      throw Bug("A liveness delay stage got a successor before its property");
    }
    if (property->evaluate(state) != 0 && (!state->timeMayPass(nullptr) || delayWithin()) &&
        state->system->checkInvariants(state)) {
      return true;
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  System::releaseState(state);
  return false;
}

}  // namespace

// ---- ConvexDelayFilter

void ConvexDelayFilter::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::EXPRESSION, property);
}

bool ConvexDelayFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  const bool kept = delayAndApplyInvariants(property.get(), state, [&] {
    state->delay();
    // The delayed zone holds the undelayed one, which satisfies the property,
    // so the restriction never empties it.
    property->evaluate(state);
    return true;
  });
  return kept && output->put(successor);
}

// ---- RestrictedDelayFilter

void RestrictedDelayFilter::set(const char* key, void* value) {
  if (pipeline::take(key, value, verifier::EXPRESSION, property)) {
    negation = property != nullptr ? property->negate() : nullptr;
  }
}

bool RestrictedDelayFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  const bool kept = delayAndApplyInvariants(property.get(), state, [&] {
    state->delay();
    const dbm::fed_t delayed = state->zone;
    dbm::fed_t reached(delayed.getDimension());
    // Each zone of the delayed federation is the future of one zone where the
    // property held; a point in it is reached without a failing point on the
    // way unless it lies in the future of a failing point of the same zone.
    for (const dbm::FedNode* node = delayed.firstNode(); node != dbm::fed_t::endMarker; node = node->next) {
      state->zone.assignZone(node->zone);
      if (property->evaluate(state) == 0) {
        continue;
      }
      dbm::fed_t holding = state->zone;
      state->zone.assignZone(node->zone);
      if (negation->evaluate(state) != 0) {
        // The same delay as above, so stopped clocks stay stopped.
        state->delay();
        holding.subtract(state->zone);
      }
      reached.unionWith(holding);
    }
    state->zone = reached;
    return !reached.isEmpty();
  });
  return kept && output->put(successor);
}
