/*
 * Takes what a checker finds and signals the target through pipeline keys. A sink owns the state
 * it keeps until dropState gives it back, so a state passed to put is either stored or released.
 */
#include "server/ResultSinks.h"

#include "pipeline/keys.h"
#include "runtime/System.h"

namespace server {
StopSink::~StopSink() { dropState(); }

void StopSink::dropState() {
  if (state != nullptr) {
    System::releaseState(state);
    // Cleared so that a later reset or the destructor cannot release it twice.
    state = nullptr;
  }
}

bool StopSink::put(Successor* item) {
  if (item == nullptr) {
    dropState();
    return false;
  }
  dropState();
  state = item->state;
  if (costFunction != nullptr) {
    cost = costFunction(*state);
  }
  pipeline::give(*target, verifier::STOP);
  pipeline::give(*target, verifier::REACHEDSTATE, state);
  return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction)
    : StopSink(target, costFunction) {
  // The base leaves cost at 0, which no non-negative price could undercut.
  cost = noCost;
  pipeline::give(*target, verifier::MINCOST, &cost);
}

bool MinCostSink::put(Successor* item) {
  if (item == nullptr) {
    return StopSink::put(item);
  }
  const int32_t itemCost = costFunction != nullptr ? costFunction(*item->state) : 0;
  // Strict, so ties keep the earlier state: prices 7, 9, 7, 5 keep the first 7, then 5.
  if (itemCost < cost) {
    cost = itemCost;
    pipeline::give(*target, verifier::MINCOST, &cost);
    dropState();
    state = item->state;
  } else {
    System::releaseState(item->state);
  }
  return true;
}

bool TraceStopSink::put(std::pair<int32_t, int32_t>* item) {
  first = item->first;
  second = item->second;
  done = true;
  pipeline::give(*target, verifier::STOP);
  return true;
}
}  // namespace server
