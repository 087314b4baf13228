/*
 * Filters successors against zones already recorded in a shared state set, with one exact and one
 * convex-hull variant. Asking and recording are separate: put only compares and passes on, so a
 * state blocks later successors only after add has been called with it. Both variants mark their
 * nodes with one colour, which is how clear finds them again.
 */
#include "storage/CSSPassedList.h"

#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

#include <utility>

namespace storage {

CSSPassedList::~CSSPassedList() { clear(); }

void CSSPassedList::set(const char* key, void* value) {
  if (key == verifier::COLOR_STATE_SET) {
    clear();
    // The colour is made before the list takes the store: a failure leaves
    // the list with its old store and colour, which it can still clear.
    ObjectRef<CSS> store;
    pipeline::take(key, value, verifier::COLOR_STATE_SET, store);
    const int made = store->newSet();
    css = std::move(store);
    colour = made;
    colours = {colour};
  }
}

// Store and colour stay in place, so the list can record again at once. Before a store is set
// there is nothing to remove.
void CSSPassedList::clear() {
  if (css) {
    css->removeSets(colours, 0);
  }
}

void CSSPassedList::record(const CSS::Key& key, const dbm::dbmref_t& zone) {
  // storeNode returns a held node. The hold is given up at once because no order entry exists to
  // release it later; the colour alone keeps the node stored.
  css->releaseReference(css->storeNode(key, zone, colour));
}

bool CSSPassedList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  // The empty third argument keeps recorded nodes from being removed here, whereas add passes its
  // own colours to replace the ones it covers.
  if (css->relateWithStored(css->makeKey(*s), s->zone, noColours, colours)) {
    return false;
  }
  owned.release();
  output->put(item);
  return true;
}

void CSSPassedList::add(SymbolicState* state) {
  const CSS::Key key = css->makeKey(*state);
  if (css->relateWithStored(key, state->zone, colours, colours)) {
    return;
  }
  for (const dbm::FedNode* z = state->zone.firstNode(); z != nullptr; z = z->next) {
    record(key, z->zone);
  }
}

bool CHPassedList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  if (CSS::Node* stored = css->find(css->makeKey(*s), colours)) {
    // Result 2 means the node covers the state and 0 that neither covers the other; otherwise the
    // state covers the node and goes on unwidened.
    switch (css->relateAndEliminate(s->zone, SymbolicState::costOf(*s), stored)) {
      case 2:
        return false;
      case 0:
        css->widenWithNode(s->zone, stored);
        break;
      default:
        break;
    }
  }
  owned.release();
  output->put(item);
  return true;
}

void CHPassedList::add(SymbolicState* state) {
  const CSS::Key key = css->makeKey(*state);
  CSS::Node* stored = css->find(key, colours);
  // The hull leaves at most one zone, so recording firstNode below records everything.
  state->zone.replaceByHull();
  if (stored != nullptr) {
    const int relation = css->relateAndEliminate(state->zone, SymbolicState::costOf(*state), stored);
    if (relation == 2) {
      return;
    }
    if (relation == 0) {
      css->widenWithNode(state->zone, stored);
    }
    // The old node goes only after widening has read it, which keeps one node per discrete state.
    // For one clock, a node [0,2] and a new zone [5,7] end as the single node [0,7].
    css->moveToSet(stored, 0);
  }
  if (!state->zone.isEmpty()) {
    record(key, state->zone.firstNode()->zone);
  }
}

PassedList* createCSSPassedList() { return new CSSPassedList(); }

PassedList* createCHPassedList() { return new CHPassedList(); }

}  // namespace storage
