/*
 * Writes a trace record for a successor before offering it to the next stage, and takes the record
 * back when that stage answers false.
 */
#include "verifier/TraceStoreFilter.h"

#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

void TraceStoreFilter::set(const char* key, void* value) { pipeline::take(key, value, verifier::TRACESTORE, store); }

bool TraceStoreFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  if (store == nullptr) {
    return output->put(successor);
  }
  SymbolicState* state = successor->state;
  int32_t index;
  try {
    index = store->store(successor->transition, state->traceIndex);
  } catch (...) {
    // The state is this stage's until it is passed on.
    System::releaseState(state);
    throw;
  }
  // Set before the state is passed on: whoever keeps it must already find its own record here, not
  // that of its source.
  state->traceIndex = index;
  if (output->put(successor)) {
    return true;
  }
  store->drop(index);
  return false;
}

pipeline::Connectable* createTraceStoreFilter(FilterConfiguration& configuration, const char* name) {
  (void)configuration;
  (void)name;
  return new TraceStoreFilter();
}
