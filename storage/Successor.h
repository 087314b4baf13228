#pragma once
// Successor: the item that flows between the stages of the symbolic
// search, and the conventions every symbolic stage follows with it.
//
// It lives with the explored-state storage because the passed and waiting
// lists consume it and storage must not depend on the exploration stages
// built on top of it; it belongs to the global namespace with the other
// records of the search.
//
// Conventions of the symbolic stages:
// - Items are passed by pointer to a Successor that lives with the caller; a
//   stage copies what it keeps beyond the call.
// - The transition stage emits, for one source state, one item per enabled
//   transition, each borrowing the source state, and then one end-of-batch
//   item with the same state and the empty transition, which hands the
//   state over. The copy stage behind it turns the batch into items that own
//   their states and then puts a null item.
// - From the copy stage on every item owns its state: a stage passes it on
//   (ownership goes with it) or gives it back with System::releaseState. A
//   stage that rejects an item answers false, after giving its state back;
//   the stage in front of it does not use that state again.
// - put answers true to go on; a null item is forwarded by no stage behind
//   the successor stage, and sinks of the driver take it as a reset.
//
// The two search words of a SymbolicState (`keepInPassed`: 1 keep the state
// in the passed part once explored, 0 drop it; `traceIndex`: the state's
// record in the trace store, -1 for none) travel with the state into the
// lists and come back when a stored state is loaded.

#include <utility>

#include "base/Object.h"
#include "runtime/Expression.h"

class Edge;
class SymbolicState;

struct Successor {
  /** The state the item is about (see the ownership conventions above). */
  SymbolicState* state = nullptr;
  /**
   * The edges taken together, null-terminated, sender first: an interned
   * tuple (EdgeTupleTable::intern), so equal transitions have equal
   * pointers. The empty transition (emptyTransition()) marks the absence of
   * a transition and the end of a batch.
   */
  Edge* const* transition = emptyTransition();
  /** A condition the source state must satisfy for the transition, or null; counted per copy. */
  ExpressionRef priorityGuard;

  Successor() = default;
  Successor(SymbolicState* state, Edge* const* transition, ExpressionRef priorityGuard = nullptr)
      : state(state), transition(transition), priorityGuard(std::move(priorityGuard)) {}

  /** The one shared empty transition: a tuple whose first entry is null. */
  static Edge* const* emptyTransition() {
    static Edge* const empty[1] = {nullptr};
    return empty;
  }

  /** The item carries a transition (it is not the end of a batch or a stored state). */
  bool hasTransition() const { return transition[0] != nullptr; }
};

static_assert(sizeof(Successor) == 3 * sizeof(void*), "a successor is three words copied by value");
