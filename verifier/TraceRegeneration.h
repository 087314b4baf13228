#pragma once
// Trace regeneration: the exact symbolic states along a stored trace.
//
// The trace store (verifier/TraceStore.h) keeps only the transitions taken.
// To show a diagnostic trace, generateTrace replays them from the initial
// state through a short pipeline of the ordinary stages (transition, copy,
// successor, delay), with no extrapolation stage, so every state it shows is
// exact. One transition may lead from one symbolic state to several (a
// successor zone may be a union of zones, and several source states may
// survive a step), so the replay keeps a frontier of candidate paths, one per
// convex zone, and extends all of them in lock step, dropping a candidate
// whose final state another one contains. The result is one path, a chain
// of Path nodes linked from its last node backwards.
//
// Modes. On a system that declares channel or process priorities, or whose
// broadcast receivers have clock guards (the systems on which the driver
// installs the priority stage as "copy-filter" or the broadcast successor
// stage as "successor-filter"), a step cannot be applied on its own: the
// replay enumerates every transition of the state through "transition-filter"
// -> "copy-filter" -> "successor-filter" and keeps the successors of the
// stored step (FilterSuccessorByTransition), so that priorities and
// broadcast rules decide as they did in the search. On any other system the
// step goes straight into "successor-filter". Either way "delay-filter"
// follows, and the start state goes through it alone.
//
// Relaxed retry (for the reachability checker, which passes both optional
// lists): when no candidate can take a step, the step is tried once more
// from every candidate of the frontier where it failed, each with its zone
// replaced by the unconstrained one (every clock >= 0, nothing else), and
// the replay goes on from the results. The lists then tell the caller where
// the exact replay failed and where the relaxed one led.

#include <list>

#include "base/Object.h"
#include "runtime/Expression.h"
#include "verifier/Trace.h"

class Edge;
class FilterConfiguration;
class SymbolicState;

/**
 * One node of a regenerated trace: the state reached and the transition that
 * led into it from the node's predecessor. Nodes are counted and each holds
 * its predecessor, so the last node of a path keeps the whole path alive;
 * `next` is a plain pointer (no cycle of counts), null until linkBackwards
 * sets it, and cleared again when the node it names dies.
 */
class Path : public base::Object {
 public:
  /** The node of the source state; null in the first node. */
  ObjectRef<Path> prev;
  /** The following node once the path is linked forward, else null. Not counted. */
  Path* next = nullptr;
  /** The interned edge tuple into this node's state; the empty transition in a first node. */
  Edge* const* transition;
  /** The node's pooled state, owned, holding exactly one zone. */
  SymbolicState* state;

  /** Takes over `state` (pooled, one zone); `transition` is interned. */
  Path(ObjectRef<Path> prev, Edge* const* transition, SymbolicState* state);
  /**
   * Gives the state back to its system's pool, then releases the
   * predecessor. A chain of predecessors held by nothing else is taken
   * apart in a loop, so a long path does not need a deep stack to die.
   */
  ~Path() override;

  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  /**
   * Walks from `last` through the prev links, setting each predecessor's
   * next to the node it was reached from, and answers the first node (the
   * one without prev). On a first node it answers that node and changes
   * nothing. `last` is non-null.
   */
  static Path* linkBackwards(Path* last);
};

using PathRef = ObjectRef<Path>;

/** A list of candidate paths, each named by its last node. */
using PathList = std::list<PathRef>;

/**
 * Replays `trace` from `start` and answers the last node of one path whose
 * states are the exact symbolic states along the trace, or null.
 *
 * - configuration: the stage table the replay stages are made from:
 *   "delay-filter" and "successor-filter" always, "transition-filter" and
 *   "copy-filter" as well on a system that needs the enumerating mode (see
 *   above). A missing one, or one of the wrong stage type, raises Bug before
 *   anything is replayed.
 * - start: the initial state (only cloned; the caller keeps and releases it).
 * - trace: the steps to replay; it is rewound first and its cursor moves.
 * - predicate: null, or a state formula the final state must satisfy. It is
 *   evaluated on a clone of each final candidate (so a predicate that
 *   narrows the zone, such as the deadlock predicate, leaves the path as it
 *   is); the first candidate in list order that satisfies it is chosen.
 * - lastFrontier, relaxedPaths: null for the driver. With both given, the
 *   relaxed retry above is made when a step fails: lastFrontier is cleared
 *   at each step until the first failure and collects the frontier of that
 *   step, so it ends holding the frontier where the exact replay failed;
 *   relaxedPaths is cleared at the start and, when a retried replay reaches
 *   the end of the trace, receives its final candidates at its front (the
 *   answer is null then: the path is not exact). A second step that fails
 *   ends the replay with both the answer and relaxedPaths empty. With only
 *   lastFrontier given, it is filled as described and no retry is made;
 *   with only relaxedPaths, that list is cleared and left empty.
 *
 * Null when a step cannot be taken from any candidate (nothing is written
 * anywhere: the caller reports it), when no final candidate satisfies the
 * predicate, or after a relaxed retry. The candidates not chosen are
 * released with their states before the call returns; the pipeline is
 * destroyed on every return. Failures of the model's expressions and of the
 * stages pass through with every state back in its pool.
 */
PathRef generateTrace(FilterConfiguration& configuration, const SymbolicState& start, Trace& trace,
                      Expression* predicate, PathList* lastFrontier = nullptr, PathList* relaxedPaths = nullptr);
