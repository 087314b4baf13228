#pragma once
// SpecialLivenessTransitionFilter: the transition stage of the liveness and
// leads-to searches ("transition-filter-liveness") on models with
// priorities, with broadcast receivers that have clock guards, or both.
//
// Those searches take the transitions of a source state and compute the
// successors themselves, so the transitions they see must already be the
// ones the priorities and the receivers' clock guards allow. This stage runs
// the ordinary transition stage ("transition-filter" of the configuration)
// and the priority stage, the broadcast successor stage or both on a clone
// of the source state, and hands on, for each transition that comes through,
// a Successor that carries the source state itself, the transition and the
// condition the source must meet for it (its third word), then one closing
// Successor with the source state and the empty transition.
//
// Inner chain by flags (priorities, guarded broadcast receivers):
//   (1, 0)  copy source -> transitions -> priorities -> restore source
//   (0, 1)  copy source -> transitions -> copy -> broadcast successors
//           -> restore source
//   (1, 1)  copy source -> transitions -> priorities -> broadcast
//           successors -> restore source
// With both flags no copy stage is needed: the priority stage already gives
// every surviving transition a state of its own and ends the batch with a
// null item, which the broadcast successor stage takes as its end of batch.
// The copy stage exists in every variant but is wired only in (0, 1).
//
// What the checker behind receives for one source state s:
// - one item per surviving transition: {s, interned transition, condition};
//   the condition is the priority stage's guard, conjoined by the broadcast
//   stage with the negated clock guards of the receivers left out of the
//   transition (null when there is nothing to meet); s's zone is unchanged;
// - then the closing item {s, empty transition, null};
// - never a null item, never the clone or a successor computed inside.
// The stage behind must neither change nor release s: s stays with the
// caller of put() on every path, exceptions included. Every state the inner
// chain takes from the pool goes back to it exactly once, also when an inner
// stage or the stage behind raises; the exception passes through unchanged.
//
// Settings reach every inner stage (verifier::SYSTEM is needed by the
// transition, priority and broadcast stages). prepare() wires the inner
// chain to the output given by connect() and prepares the inner stages.
//
// One thread; not re-entrant (the copy source holds the current state).

#include "pipeline/CompoundFilter.h"
#include "pipeline/stage.h"
#include "storage/Successor.h"

class FilterConfiguration;
class SymbolicState;

/** The front of the inner chain: remembers the source state and hands a clone on. */
class CopySource : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
 public:
  /**
   * Remembers `state` (not owned) and puts a clone of it (a new state from
   * the pool, same discrete part, shared zone) to the output, which takes
   * the clone over; answers the output's answer.
   */
  bool put(SymbolicState* state) override;

  /** The state of the current (or last) put; null before the first. */
  SymbolicState* source() const { return current; }

 private:
  SymbolicState* current = nullptr;
};

/** The end of the inner chain: swaps each computed state for the source state. */
class RestoreSource : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** `source` gives the state to put back (not owned; it outlives this stage). */
  explicit RestoreSource(const CopySource& source) : from(source) {}

  /**
   * Gives the item's state back to the pool, replaces it with the copy
   * source's state, hands the item on (transition and condition unchanged)
   * and answers the output's answer. A null item (the end of a batch of the
   * priority stage) answers true and is not handed on.
   */
  bool put(Successor* item) override;

 private:
  const CopySource& from;
};

class SpecialLivenessTransitionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
 public:
  /**
   * Makes the inner stages: the copy source, the configuration's
   * "transition-filter" (left out when the configuration has no stage of
   * that kind), the copy stage, the priority stage when `priorities` is
   * set, the broadcast successor stage when `guardedBroadcast` is set, and
   * the restore source. The compound owns them.
   */
  SpecialLivenessTransitionFilter(bool priorities, bool guardedBroadcast, FilterConfiguration& configuration);

  /**
   * Wires the inner chain of the variant to the compound's output, then
   * prepares every inner stage. Bug when there is no transition stage or no
   * output.
   */
  void prepare() override;

  /**
   * Runs the inner chain on a clone of `state`, then hands on the closing
   * item and answers the output's answer to it. The state stays the
   * caller's.
   */
  bool put(SymbolicState* state) override;

  bool hasPriorities() const { return priorities != nullptr; }
  bool hasGuardedBroadcast() const { return broadcastSuccessors != nullptr; }

 private:
  CopySource* copySource;
  pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
  pipeline::Filter<Successor, Successor>* copier;
  pipeline::Filter<Successor, Successor>* priorities = nullptr;
  pipeline::Filter<Successor, Successor>* broadcastSuccessors = nullptr;
  RestoreSource* restoreSource;
};

/** Factories, owned by the caller: guarded broadcast receivers only (0, 1). */
pipeline::Connectable* createSpecialLivenessTransitionFilter(FilterConfiguration& configuration, const char* name);
/** Priorities only (1, 0). */
pipeline::Connectable* createPriorityLivenessTransitionFilter(FilterConfiguration& configuration, const char* name);
/** Priorities and guarded broadcast receivers (1, 1). */
pipeline::Connectable* createPriorityBroadcastLivenessTransitionFilter(FilterConfiguration& configuration,
                                                                       const char* name);
