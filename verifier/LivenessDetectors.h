#pragma once
// The detectors of the liveness search: they decide whether a new state on
// the searched path already ends a witness, a path that never ends and on
// which the property always holds, without closing a cycle.
//
// The states they judge have been delayed and restricted to the property by
// the liveness delay stages (LivenessDelayFilters.h), so leaving the state's
// zone by a delay means that the property fails. DeadlockDetector reports a
// state with a part of its zone from which the run can neither take a
// transition nor leave the zone by letting time pass (a deadlock or a
// time-lock inside the property); UnboundednessDetector reports a state in
// which time can pass for ever. A report is the pair (i, i), i being the
// state's trace index (-1 without a trace store). Both always answer true,
// so the successor goes on to the later sinks of the search's fan-out, and
// neither owns, changes or gives back the successor's state.
//
// A state counts as urgent when a process is in an urgent or committed
// location or an urgent synchronisation is enabled; time does not pass in an
// urgent state, so neither detector lets it delay and the unboundedness
// detector never reports it.

#include <utility>

#include "base/Object.h"
#include "dbm/fed.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/stage.h"
#include "runtime/System.h"
#include "storage/Successor.h"

class DeadlockHelper;
class FilterConfiguration;
class SymbolicState;

/** Reports states in which time can pass for ever. */
class UnboundednessDetector : public pipeline::AbstractFilter<Successor, std::pair<int, int>> {
 public:
  /** verifier:SYSTEM: keeps a counted reference. Every other key is ignored. */
  void set(const char* key, void* value) override;

  /**
   * Sends (i, i) when the state is not urgent and some zone of it has no
   * upper bound on any clock. Always true; a null item is ignored.
   */
  bool put(Successor* successor) override;

  /** Whether the state is not urgent and some zone of it has no upper bound on any clock. */
  static bool delaysForever(SymbolicState& state);

 private:
  ObjectRef<System> system;
};

/**
 * Reports states with a part of the zone that can neither take a transition
 * nor leave the zone. Its inner stage (DeadlockHelper, built from the stage
 * table's "transition-filter", "copy-filter" and "successor-filter") hands
 * it the enabled part of the state's zone transition by transition and stops
 * as soon as nothing of the zone is left, so a state whose whole zone can
 * take its first transition costs one successor.
 *
 * Life cycle: constructed over the stage table, connected, given the
 * pipeline's settings (every key goes to the inner stages; verifier:SYSTEM is
 * required), prepared, then any number of puts. prepare and finish go to the
 * inner stages.
 */
class DeadlockDetector : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
 public:
  /** Builds the inner stage over the table (not kept); Bug as DeadlockHelper's constructor. */
  explicit DeadlockDetector(FilterConfiguration& configuration);
  ~DeadlockDetector() override;

  /**
   * Sends (i, i) when hasDeadlock(the successor's state). Always true; a
   * null item is ignored. A failure of hasDeadlock passes through.
   */
  bool put(Successor* successor) override;

  /**
   * Whether some valuation of the state's zone can neither take a
   * transition (at once or after a delay) nor delay out of the zone. The
   * state is not changed (a clone sharing its zone does the delays and goes
   * back to the pool on every path). A CannotEvaluateExpression of the
   * model's expressions and a clock-rate RuntimeException pass through.
   */
  bool hasDeadlock(SymbolicState* state);

  /**
   * Sink of the inner stage: removes an enabled part from what remains of
   * the zone; answers whether anything remains.
   */
  bool removeEnabled(dbm::fed_t* enabled);

 private:
  DeadlockHelper* enabledParts = nullptr;
  // The judged zone minus the enabled parts seen so far; empty between puts.
  dbm::fed_t remaining;
};
