#pragma once
// The successor stages of the symbolic search: SuccessorFilter turns a
// copied successor (a state that it owns and the edges of one enabled
// transition) into the state after the transition; BlockingSuccessorFilter
// is its variant that also honours the successor's priority guard (the
// liveness checks on models with priorities or guarded broadcast
// receivers); FilterSuccessorByTransition lets through only the successors
// of one expected transition (trace regeneration).
//
// All three follow the Successor conventions (storage/Successor.h): the
// item owns its state; a stage either passes the item on, and the state with
// it, or gives the state back with System::releaseState and answers false.
// An exception raised while guards or updates are evaluated (a range error
// of a variable, for example) gives the state back before it leaves the
// stage, so the caller never sees a state it still has to release.
//
// State-space reduction: every successor leaves with its keepInPassed word
// set by the reduction level (verifier:SPACEOPT). With entered = some
// process of the transition is now in a loop-entry location (also true for
// a transition without edges), committed = some process is now in a
// committed location:
//
//   level 0 (none)          keepInPassed = 1
//   level 1 (conservative)  keepInPassed = committed ? entered : 1
//   level 2 (aggressive)    keepInPassed = entered
//   level 3 (extreme)       keepInPassed = entered
//
// Level 3 keeps the loop-entry states as level 2 does: dropping every
// explored state would make a search on a state space with cycles run
// forever, and every cycle of the product passes through a state in which
// some process has just entered a loop-entry location.
//
// Any other level keeps every state (1), the choice that never loses a
// state.

#include <cstdint>

#include "pipeline/stage.h"
#include "storage/Successor.h"

class FilterConfiguration;
class SymbolicState;

class SuccessorFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * verifier:SPACEOPT (int datum) sets the reduction level;
   * verifier:RECORD_SOURCE sets the state that receives the source of each
   * successor (not owned, null for none; it must outlive the run). Other
   * keys are ignored.
   */
  void set(const char* key, void* value) override;

  /**
   * A null item (the copy stage's end of batch) answers true and is not
   * passed on. Otherwise the clock guard of every edge, in tuple order,
   * narrows the state's zone; at the first guard that leaves nothing the
   * state goes back to the pool and the answer is false. Then apply().
   */
  bool put(Successor* item) override;

  /**
   * The step after the guards, on an item that owns its state: with a
   * record source, that state receives the item's discrete part and shares
   * its (guard-restricted) zone; then every process of an edge moves to the
   * edge's target, the transition's updates run, keepInPassed is set by the
   * reduction table above, and the item goes on. Answers the output's
   * answer.
   */
  bool apply(Successor* item);

  int32_t reductionLevel() const { return reduction; }
  SymbolicState* recordSource() const { return source; }

 protected:
  /**
   * The clock guards of the item's edges in tuple order; false at the first
   * that leaves an empty zone. The caller gives the state back on false and
   * on an exception.
   */
  static bool applyClockGuards(const Successor& item);

 private:
  SymbolicState* source = nullptr;
  int32_t reduction = 1;
};

class BlockingSuccessorFilter : public SuccessorFilter {
 public:
  /**
   * A null item answers true. A successor whose priority guard evaluates to
   * 0 on its state is refused (state back to the pool, false) before any
   * clock guard is applied; otherwise SuccessorFilter::put's guards and
   * apply(). An exception of the priority guard also gives the state back.
   */
  bool put(Successor* item) override;
};

class FilterSuccessorByTransition : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * The transition to let through (interned, not owned); the owner sets it
   * before each use. The empty transition until then.
   */
  Edge* const* expected = Successor::emptyTransition();

  /**
   * A null item answers false. A successor whose transition equals
   * `expected` (edgeTupleEquals) goes on with the output's answer; any
   * other gives its state back and answers false.
   */
  bool put(Successor* item) override;
};

/** A new SuccessorFilter: no record source, reduction level 1. */
pipeline::Connectable* createSuccessorFilter(FilterConfiguration& configuration, const char* name);
/** A new BlockingSuccessorFilter with the same initial settings. */
pipeline::Connectable* createBlockingSuccessorFilter(FilterConfiguration& configuration, const char* name);
