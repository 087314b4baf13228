#pragma once
// The sinks at the end of the driver's check pipelines: they receive what
// a checker finds, keep it for the verdict and the trace, and tell the
// checker when to stop.
//
//   StopSink       the first state found (reachability): keeps it, stops
//   MinCostSink    the cheapest state found (optimal traces): keeps the
//                  best, lowers the cost bound, never stops
//   TraceStopSink  the trace-store indices of a counterexample (liveness,
//                  leads-to): keeps them, stops
//   SimpleStop     the one answer of a statistical checker

#include <cstdint>
#include <utility>

#include "pipeline/stage.h"
#include "runtime/SymbolicState.h"
#include "storage/Successor.h"

namespace server {
/**
 * Keeps the state of the last successor it received (owned: given back to
 * its System when replaced, on a null item and on destruction) and stops
 * the target checker. The target is not owned and must outlive every put.
 */
class StopSink : public pipeline::Sink<Successor> {
 public:
  /** Stops `target`; `costFunction` (may be null) prices the kept state. */
  StopSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction)
      : target(target), costFunction(costFunction) {}
  ~StopSink() override;
  StopSink(const StopSink&) = delete;
  StopSink& operator=(const StopSink&) = delete;

  /**
   * A null item gives the kept state back and answers false (a reset).
   * Otherwise the previously kept state is given back, the item's state
   * kept (and priced when there is a cost function), and the target gets
   * verifier::STOP and verifier::REACHEDSTATE (the kept state); true.
   */
  bool put(Successor* item) override;

  /** The kept state (owned by the sink), or null. */
  SymbolicState* getState() const noexcept { return state; }
  /** The price of the kept state. */
  int32_t getCost() const noexcept { return cost; }

 protected:
  /** Gives the kept state back to its System, if any. */
  void dropState();

  SymbolicState* state = nullptr;
  int32_t cost = 0;
  pipeline::Connectable* target;
  SymbolicState::CostFunction costFunction;
};

/**
 * Keeps the cheapest state found and lets the search go on: each cheaper
 * state lowers the cost bound of the target (verifier::MINCOST), whose
 * lists then prune what cannot beat it. Without a cost function every
 * state costs 0, so the first one found is kept.
 */
class MinCostSink : public StopSink {
 public:
  /** The cost bound starts at 0x3fffffff ("none") and is given to `target` at once. */
  MinCostSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction);

  /**
   * A null item is a reset as for StopSink. Otherwise, when the item's
   * state is cheaper than the kept one it replaces it (the old one is
   * given back) and the target gets the new bound; else the item's state
   * is given back. Always true.
   */
  bool put(Successor* item) override;

  /** The "no bound yet" cost. */
  static constexpr int32_t noCost = 0x3fffffff;
};

/** Keeps the trace-store indices of a counterexample and stops the target. */
class TraceStopSink : public pipeline::Sink<std::pair<int32_t, int32_t>> {
 public:
  explicit TraceStopSink(pipeline::Connectable* target) : target(target) {}

  /** Keeps the pair, marks done, gives the target verifier::STOP; true. */
  bool put(std::pair<int32_t, int32_t>* item) override;

  int32_t first = -1;
  int32_t second = -1;
  bool done = false;

 private:
  pipeline::Connectable* target;
};

/** Keeps the answer of a statistical checker and answers it back. */
class SimpleStop : public pipeline::Sink<bool> {
 public:
  bool put(bool* item) override {
    value = *item;
    return value;
  }

  bool value = false;
};
}  // namespace server
