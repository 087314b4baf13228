/*
 * Explores states through nodes that change colour in a shared state set. put stores each new zone
 * as a waiting node and pushes a pointer to the key_t behind it into the order; next pops that
 * pointer into current, load reads the state through it, and done recolours or removes the node.
 * The calls must therefore come as next, load, done. Each order entry holds a reference to its
 * node, so a node removed while waiting remains readable until its entry is popped.
 */
#include "storage/CSSPassedWaitingList.h"

#include "base/Exceptions.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

#include <utility>

namespace storage {

CSSPassedWaitingList::Enum::Enum(CSS* css, const ColourSet& colours)
    : css(css), colours(colours), position(css->first(colours)) {}

bool CSSPassedWaitingList::Enum::next(SymbolicStateReference*& out) {
  if (position == nullptr) {
    return false;
  }
  // The position moves on before the state is handed out, so load reads current and not the node
  // after it.
  current = position;
  position = css->next(position, colours);
  out = this;
  return true;
}

void CSSPassedWaitingList::Enum::load(SymbolicState* state) {
  css->load(current, *state);
  const key_t* key = current->trailing<key_t>();
  state->traceIndex = key->traceIndex;
  state->keepInPassed = key->keep;
}

// clear drains the order and so needs one. Without an order there can be no entries, and removing
// the colours is enough.
CSSPassedWaitingList::~CSSPassedWaitingList() {
  if (css && order != nullptr) {
    clear();
  } else if (css) {
    css->removeSets(colours, 0);
  }
}

// Every setting ends in the broadcast to the members, so a new order also receives the key that
// created it. Replacing the store or the order of a working list runs clear, which also resets the
// cost bound: a MINCOST given earlier must be given again.
void CSSPassedWaitingList::set(const char* key, void* value) {
  if (key == verifier::COLOR_STATE_SET) {
    if (css && order != nullptr) {
      clear();
    }
    // The new store's colours are made before the list takes the store: a
    // failure on the way leaves the list with its old store and colours,
    // which its destructor can still clear.
    ObjectRef<CSS> store;
    pipeline::take(key, value, verifier::COLOR_STATE_SET, store);
    const int passed = store->newSet();
    const int waiting = store->newSet();
    css = std::move(store);
    passedColour = passed;
    waitingColour = waiting;
    colours = {passedColour, waitingColour};
  } else if (key == verifier::STATE_ORDER) {
    if (css && order != nullptr) {
      clear();
    }
    int32_t kind = -1;
    pipeline::take(key, value, verifier::STATE_ORDER, kind);
    StateOrder<key_t*>* made = newStateOrder<key_t*>(kind);
    members.add(made);  // deletes it when it cannot be kept
    order = made;
    orderKind = kind;
  } else if (pipeline::take(key, value, verifier::MINCOST, costBound)) {
    // Only a real bound arms the countdown; passing NO_COST_BOUND leaves a countdown that is
    // already running as it is.
    if (costBound <= NO_COST_BOUND - 1) {
      pruneCountdown = PRUNE_DELAY;
    }
  } else if (StatisticsCollector* target = nullptr; pipeline::take(key, value, verifier::STATISTICS, target)) {
    setCollector(target);
    if (target != nullptr) {
      target->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states", false, true, 1));
      target->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states", false, true, 1));
    }
  } else {
    pipeline::take(key, value, verifier::PRUNING, costFunction);
    pipeline::take(key, value, verifier::SYSTEM, system);
  }
  members.broadcastSet(key, value);
}

// The entry lives in the node's trailing memory, so its address is enough to get back to the node
// with ofTrailing. It is valid only as long as the node is held.
CSSPassedWaitingList::key_t* CSSPassedWaitingList::storeWaiting(const CSS::Key& key, const dbm::dbmref_t& zone,
                                                                const SymbolicState& state) {
  CSS::Node* node = css->storeNode(key, zone, waitingColour);
  key_t* entry = node->trailing<key_t>();
  entry->traceIndex = state.traceIndex;
  entry->keep = state.keepInPassed;
  return entry;
}

bool CSSPassedWaitingList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  if (costFunction != nullptr && costBound < NO_COST_BOUND && costFunction(*s) >= costBound) {
    return false;
  }
  const CSS::Key key = css->makeKey(*s);
  // Both colours are passed twice: passed and waiting nodes alike can cover the state, and both
  // kinds are removed when the state covers them. Zones that are covered leave s, so only new ones
  // are stored below.
  if (css->relateWithStored(key, s->zone, colours, colours)) {
    return false;
  }
  s->zone.unshare();
  if (s->zone.size() == 1) {
    // The state itself stands for its one zone in the order.
    pushWaiting(s, storeWaiting(key, s->zone.firstNode()->zone, *s));
  } else {
    // A state left with three zones becomes three nodes with three entries. Each entry is ranked
    // by a clone that carries just its own zone, while the search words are taken from s.
    for (const dbm::FedNode* z = s->zone.firstNode(); z != nullptr; z = z->next) {
      SymbolicStateHandle ranked(s->cloneDiscrete());
      ranked->zone.assignZone(z->zone);
      pushWaiting(ranked.get(), storeWaiting(key, z->zone, *s));
    }
  }
  // A state that arrived without zones stored nothing in the loop and must not reach the next
  // stage.
  if (s->zone.isEmpty()) {
    return false;
  }
  owned.release();
  output->put(item);
  return true;
}

void CSSPassedWaitingList::pushWaiting(SymbolicState* ranked, key_t* entry) {
  try {
    order->push(ranked, entry);
  } catch (...) {
    // A waiting node that no order entry holds would never be handed out
    // nor freed: it goes again.
    css->withdrawNode(CSS::Node::ofTrailing(entry));
    throw;
  }
}

// Walks the nodes of all colours, as the empty colour set selects them all. One scratch state is
// reused for every load, and it comes from the store's owner when no system was set.
void CSSPassedWaitingList::prunePass() {
  System* owner = system != nullptr ? system : css->owner();
  SymbolicStateHandle scratch(owner->newState());
  const ColourSet every;
  for (CSS::Node* node = css->first(every); node != nullptr;) {
    // The following node is fetched first, since the current one may leave the set in this step.
    CSS::Node* following = css->next(node, every);
    css->load(node, *scratch);
    if (costFunction != nullptr && costBound <= NO_COST_BOUND - 1 && costFunction(*scratch) >= costBound) {
      css->moveToSet(node, 0);
    }
    node = following;
  }
}

bool CSSPassedWaitingList::next(SymbolicStateReference*& out) {
  // The countdown starts at 1000 and drops by one per call, so the 1001st call finds 0 and prunes.
  // It then stands at -1, which keeps the pass from running again until a new bound is set.
  if (pruneCountdown >= 0 && pruneCountdown-- == 0) {
    prunePass();
  }
  for (key_t* entry; order->pop(entry);) {
    CSS::Node* node = CSS::Node::ofTrailing(entry);
    // A covering put or the prune pass may have taken the node out of the waiting colour since it
    // was pushed. Releasing the entry's reference then lets go of it. For a node that is handed
    // out, the reference passes to current and is released by done.
    if (node->colour() == waitingColour) {
      current = entry;
      out = static_cast<SymbolicStateReference*>(this);
      return true;
    }
    css->releaseReference(node);
  }
  return false;
}

void CSSPassedWaitingList::load(SymbolicState* state) {
  css->load(CSS::Node::ofTrailing(current), *state);
  state->traceIndex = current->traceIndex;
  state->keepInPassed = current->keep;
}

// The colour changes before the reference is released, so the node is still held while it is
// moved. Resetting current keeps clear from releasing the same node twice.
void CSSPassedWaitingList::done(bool discard) {
  CSS::Node* node = CSS::Node::ofTrailing(current);
  if (discard) {
    css->moveToSet(node, 0);
  } else {
    css->dropMetaVariables(node);
    css->moveToSet(node, passedColour);
  }
  css->releaseReference(node);
  current = nullptr;
}

// Counts by colour and not by order entries, so a state that was handed out still counts as
// waiting until done recolours it.
int32_t CSSPassedWaitingList::size() { return css ? css->count(waitingColour) : 0; }

int32_t CSSPassedWaitingList::stateCount() { return css ? css->count(passedColour) + css->count(waitingColour) : 0; }

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::enumerate() { return new Enum(css.get(), colours); }

// Entries point into node memory, so the order is drained before the colours are removed. The
// colours themselves are kept for further use, while the bound and the countdown return to their
// initial values.
void CSSPassedWaitingList::clear() {
  // A state handed out and never declared done (its load failed) still
  // holds its node.
  if (current != nullptr) {
    css->releaseReference(CSS::Node::ofTrailing(current));
    current = nullptr;
  }
  for (key_t* entry; order->pop(entry);) {
    CSS::Node* node = CSS::Node::ofTrailing(entry);
    css->releaseReference(node);
  }
  css->removeSets(colours, 0);
  costBound = NO_COST_BOUND;
  pruneCountdown = -1;
}

int32_t CSSPassedWaitingList::getValue(int32_t id) {
  switch (id) {
    case 1:
      return stateCount();
    case 2:
      return size();
    default:
      throw Bug("Unknown statistics ID");
  }
}

PassedWaitingList* createCSSPassedWaitingList() { return new CSSPassedWaitingList(); }

}  // namespace storage
