#include "verifier/LivenessDetectors.h"

#include <cstdint>

#include "dbm/bounds.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "verifier/DeadlockExpr.h"

// ---- UnboundednessDetector

void UnboundednessDetector::set(const char* key, void* value) { pipeline::take(key, value, verifier::SYSTEM, system); }

bool UnboundednessDetector::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  if (delaysForever(*state)) {
    std::pair<int, int> result(state->traceIndex, state->traceIndex);
    output->put(&result);
  }
  return true;
}

bool UnboundednessDetector::delaysForever(SymbolicState& state) {
  return state.timeMayPass(nullptr) && state.zone.hasUnboundedZone();
}

// ---- DeadlockDetector

DeadlockDetector::DeadlockDetector(FilterConfiguration& configuration) {
  auto* adapter = pipeline::makeMemberSink<dbm::fed_t>(this, &DeadlockDetector::removeEnabled);
  members.add(adapter);
  enabledParts = new DeadlockHelper(configuration);
  members.add(enabledParts);
  enabledParts->connect(adapter);
}

DeadlockDetector::~DeadlockDetector() = default;

bool DeadlockDetector::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  if (hasDeadlock(state)) {
    std::pair<int, int> result(state->traceIndex, state->traceIndex);
    output->put(&result);
  }
  return true;
}

bool DeadlockDetector::removeEnabled(dbm::fed_t* enabled) {
  remaining.subtract(*enabled);
  return !remaining.isEmpty();
}

bool DeadlockDetector::hasDeadlock(SymbolicState* state) {
  System& system = *state->system;
  const bool mayDelay = state->timeMayPass(nullptr);
  // The state after every delay the invariants allow; it shares the zone
  // until the delay.
  const SymbolicStateHandle delayed(state->clone());
  if (mayDelay) {
    delayed->delay();
    system.checkInvariants(delayed.get());
  }

  // What is left of the zone once every transition has had its enabled part
  // (with its past where time may pass) removed.
  struct Reset {
    dbm::fed_t& remaining;
    ~Reset() { remaining.makeEmpty(1); }
  } reset{remaining};
  remaining = state->zone;
  enabledParts->put(delayed.get());
  if (remaining.isEmpty()) {
    return false;
  }

  // Take away the valuations that can delay out of the zone: the past of
  // what delay adds beyond the zone.
  dbm::fed_t& beyond = delayed->zone;
  beyond.subtract(state->zone);
  if (mayDelay && !beyond.isEmpty()) {
    uint32_t stopped[dbm::bitWords(dbm::MAX_DIMENSION)];
    if (system.stoppedClocks && system.checkClockRates(delayed.get(), stopped)) {
      beyond.pastExcept(stopped);
    } else {
      beyond.past();
    }
    remaining.subtract(beyond);
  }
  return !remaining.isEmpty();
}
