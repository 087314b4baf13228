#pragma once
// The convex-hull passed/waiting list (over-approximation): one stored node
// per discrete state, holding the convex hull of every zone reached with it.
//
// put, for a successor whose state is s: s's federation becomes its convex
// hull (no zone: dropped). With a stored node n of the same discrete state:
// if n covers the hull, s is dropped; otherwise n goes (passed or waiting)
// and, unless the hull covers n, the hull grows by n's zone. The hull is
// stored as a waiting node, pushed into the order with s, and the successor
// goes on with it; put answers true. Every growth of the hull thus puts the
// discrete state back into the waiting part. Costs play no part in put.
//
// The trace refinement hooks: keepExact removes the stored node of the
// state's discrete part; reopenExact replaces it by the state's own zones
// under the same colour, the last of them waiting in the order (keep flag 1).
//
// Everything else is the exact list's (storage/CSSPassedWaitingList.h).

#include "storage/CSSPassedWaitingList.h"

namespace storage {

class CHPassedWaitingList : public CSSPassedWaitingList {
 public:
  bool put(Successor* item) override;
  void reopenExact(SymbolicState* state) override;
  void keepExact(SymbolicState* state) override;
};

/** A new convex-hull passed/waiting list, owned by the caller. */
PassedWaitingList* createCHPassedWaitingList();

}  // namespace storage
