/*
 * Lets time pass on a successor's zone and then cuts it with the invariants, releasing the state
 * here unless it reaches the next stage.
 */
#include "verifier/DelayFilter.h"

#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

void DelayFilter::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::ACTIVEPROC, activeProcesses);
}

bool DelayFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  try {
    if (state->timeMayPass(activeProcesses)) {
      state->delay();
    }
    // Has to follow the delay: bounds applied only beforehand would not limit the valuations that
    // delay() adds.
    if (!state->system->checkInvariants(state, activeProcesses)) {
      System::releaseState(state);
      return false;
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  return output->put(successor);
}

pipeline::Connectable* createDelayFilter(FilterConfiguration&, const char*) { return new DelayFilter(); }
