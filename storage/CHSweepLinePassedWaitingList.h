#pragma once
// The convex-hull sweep-line passed/waiting list (over-approximation): the
// sweep-line list of storage/CSSSweepLinePassedWaitingList.h storing, per
// discrete state and layer, the convex hull of the zones reached.
//
// put, for a successor whose state is s: dropped (s released, false) when
// the cost bound prunes it or its federation has no zone. Otherwise s's
// federation becomes its convex hull, and its layer and persistence are
// found as in the exact list. Each node of s's discrete part in the layer's
// colours either covers the hull (s is dropped) or goes: when the hull
// covers it, simply removed; otherwise the hull first grows by the node's
// zone. A persistent node that goes makes s persistent. The hull is stored
// as one node with its entry in the layer's order (ranked with s itself),
// and the successor goes on with it; put answers true.
//
// Everything else is the exact sweep-line list's.

#include "storage/CSSSweepLinePassedWaitingList.h"

namespace storage {

class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList {
 public:
  bool put(Successor* item) override;
};

/** A new convex-hull sweep-line passed/waiting list, owned by the caller. */
PassedWaitingList* createCHSweepLinePassedWaitingList();

}  // namespace storage
