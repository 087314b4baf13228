/*
 * Merges a successor with the stored nodes of its discrete part in one layer, carrying the hull
 * and the persistence flag through a single pass, then stores and queues the result before
 * forwarding the successor.
 */
#include "storage/CHSweepLinePassedWaitingList.h"

#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage {

bool CHSweepLinePassedWaitingList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  if (pruned(*s)) {
    return false;
  }
  s->zone.replaceByHull();
  if (s->zone.isEmpty()) {
    return false;
  }
  Layer& layer = layerOf(*s);
  bool persistent = behindSweep(layer);
  const CSS::Key key = css->makeKey(*s);
  const int32_t cost = SymbolicState::costOf(*s);
  for (CSS::Node* node = css->find(key, layer.colours); node != nullptr;) {
    // Taken first, since removing the node unlinks it and may free it.
    CSS::Node* following = css->nextSameDiscrete(node, layer.colours);
    const int relation = css->relateAndEliminate(s->zone, cost, node);
    if (relation != 0 && relation != 1) {
      // Nodes removed on earlier turns are still represented: the hull contained or absorbed their
      // zones, and this node covers that hull.
      return false;
    }
    persistent = persistent || node->colour() == layer.persistentColour;
    if (relation == 0) {
      css->widenWithNode(s->zone, node);
    }
    css->moveToSet(node, 0);
    node = following;
  }
  const int colour = persistent ? layer.persistentColour : layer.transientColour;
  pushWaiting(layer, s, store(key, s->zone.firstNode()->zone, colour, *s));
  owned.release();
  output->put(item);
  return true;
}

PassedWaitingList* createCHSweepLinePassedWaitingList() { return new CHSweepLinePassedWaitingList(); }

}  // namespace storage
