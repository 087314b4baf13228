/*
 * Keeps one growing hull per discrete state by replacing the stored node rather than adding
 * another beside it; the refinement hooks remove that hull or swap it for separate zones.
 */
#include "storage/CHPassedWaitingList.h"

#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage {

bool CHPassedWaitingList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  const CSS::Key key = css->makeKey(*s);
  CSS::Node* stored = css->find(key, colours);
  s->zone.replaceByHull();
  if (s->zone.isEmpty()) {
    return false;
  }
  if (stored != nullptr) {
    const int relation = css->relateAndEliminate(s->zone, SymbolicState::costOf(*s), stored);
    if (relation == 2) {
      return false;
    }
    // For example, a hull with x in 0..2 and a stored zone with x in 5..7 merge to x in 0..7.
    // Relation 1 needs no widening, as the hull already contains the node's zone.
    if (relation == 0) {
      css->widenWithNode(s->zone, stored);
    }
    css->moveToSet(stored, 0);
  }
  pushWaiting(s, storeWaiting(key, s->zone.firstNode()->zone, *s));
  owned.release();
  output->put(item);
  return true;
}

void CHPassedWaitingList::keepExact(SymbolicState* state) {
  if (CSS::Node* stored = css->find(css->makeKey(*state), colours)) {
    css->moveToSet(stored, 0);
  }
}

void CHPassedWaitingList::reopenExact(SymbolicState* state) {
  const CSS::Key key = css->makeKey(*state);
  CSS::Node* stored = css->find(key, colours);
  if (stored == nullptr) {
    return;
  }
  // Read before the removal, which clears the node's colour and may free it.
  const int colour = stored->colour();
  css->moveToSet(stored, 0);
  key_t* last = nullptr;
  for (const dbm::FedNode* z = state->zone.firstNode(); z != nullptr; z = z->next) {
    if (last != nullptr) {
      // storeNode returns a referenced node; only the last one enters the order, so each earlier
      // one gives up its reference here.
      css->releaseReference(CSS::Node::ofTrailing(last));
    }
    CSS::Node* node = css->storeNode(key, z->zone, colour);
    last = node->trailing<key_t>();
    last->traceIndex = state->traceIndex;
    last->keep = 1;
  }
  if (last != nullptr) {
    pushWaiting(state, last);
  }
}

PassedWaitingList* createCHPassedWaitingList() { return new CHPassedWaitingList(); }

}  // namespace storage
