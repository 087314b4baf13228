/*
 * Keeps waiting states in full but records an explored state only as one bit of a hashed table, so
 * states that share a bit index count as one and a search can skip some. put drops what waiting
 * nodes already cover, stores each remaining zone as its own node and pushes an entry for it into
 * the order. The consumer then calls next, load and done in turn, which share current, the entry
 * handed out. Both the store and the order must be set before the first put.
 */
#include "storage/CSSBitStateHashingPassedWaitingList.h"

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

#include <utility>

namespace storage {

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList() {
  // Without an order no entry was ever pushed, so there is nothing to drain and removing the
  // colour is enough.
  if (css && order != nullptr) {
    clear();
  } else if (css) {
    css->removeSets(colours, 0);
  }
}

void CSSBitStateHashingPassedWaitingList::set(const char* key, void* value) {
  members.broadcastSet(key, value);
  int32_t exponent = bits.exponent();
  if (key == verifier::COLOR_STATE_SET) {
    // The queued entries point at nodes of the old store, so they are drained while css still
    // names it.
    if (css && order != nullptr) {
      clear();
    }
    // The colour is made before the list takes the store: a failure leaves
    // the list with its old store and colour, which it can still clear.
    ObjectRef<CSS> store;
    pipeline::take(key, value, verifier::COLOR_STATE_SET, store);
    const int waiting = store->newSet();
    css = std::move(store);
    waitingColour = waiting;
    colours = {waitingColour};
  } else if (key == verifier::STATE_ORDER) {
    // Entries left in the replaced order would never be popped, and their nodes would stay
    // referenced.
    if (css && order != nullptr) {
      clear();
    }
    int32_t kind = -1;
    pipeline::take(key, value, verifier::STATE_ORDER, kind);
    StateOrder<Element>* made = newStateOrder<Element>(kind);
    members.add(made);  // deletes it when it cannot be kept
    order = made;
  } else if (pipeline::take(key, value, verifier::PASSEDSIZE, exponent)) {
    bits.setExponent(exponent);
  } else if (StatisticsCollector* target = nullptr; pipeline::take(key, value, verifier::STATISTICS, target)) {
    setCollector(target);
    if (target != nullptr) {
      target->add(StatisticsEntry(1, this, "Passed/Waiting set", "Load", "states", false, true, 1));
    }
  } else {
    pipeline::take(key, value, verifier::MINCOST, costBound);
    pipeline::take(key, value, verifier::PRUNING, costFunction);
  }
}

void CSSBitStateHashingPassedWaitingList::prepare() {
  CompoundPassedWaitingList::prepare();
  bits.allocate();
}

bool CSSBitStateHashingPassedWaitingList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  // A cost equal to the bound is pruned too: with bound 10, cost 9 goes on and cost 10 is dropped.
  if (costFunction != nullptr && costBound < NO_COST_BOUND && costFunction(*s) >= costBound) {
    return false;
  }
  const CSS::Key key = css->makeKey(*s);
  // Waiting nodes that the new state covers leave the table here, but their entries stay queued
  // with colour 0 until next frees them. The key stays valid while zones leave s, since its hashes
  // exclude the zone.
  if (css->relateWithStored(key, s->zone, colours, colours)) {
    return false;
  }
  s->zone.unshare();
  const uint32_t discrete = bits.discreteHash(*s);
  // Three uncovered zones give three nodes and three entries, each ranked by a one-zone clone; a
  // single zone is ranked by s itself.
  const bool single = s->zone.size() == 1;
  for (const dbm::FedNode* z = s->zone.firstNode(); z != nullptr; z = z->next) {
    SymbolicStateHandle ranked(single ? nullptr : s->cloneDiscrete());
    if (!single) {
      ranked->zone.assignZone(z->zone);
    }
    CSS::Node* node = css->storeNode(key, z->zone, waitingColour);
    const Element entry{bits.indexOf(discrete, z->zone), s->keepInPassed, s->traceIndex, node};
    try {
      order->push(single ? s : ranked.get(), entry);
    } catch (...) {
      // No entry holds the node: it would never be handed out nor freed.
      css->withdrawNode(node);
      throw;
    }
  }
  if (s->zone.isEmpty()) {
    return false;
  }
  owned.release();
  output->put(item);
  return true;
}

bool CSSBitStateHashingPassedWaitingList::next(SymbolicStateReference*& out) {
  while (order->pop(current)) {
    CSS::Node* node = current.node;
    // put never tests the bits, so a state with the same index may have been explored while this
    // one waited.
    if (node->colour() == waitingColour && !bits.test(current.bitIndex)) {
      out = static_cast<SymbolicStateReference*>(this);
      return true;
    }
    css->releaseReference(node);
    current.node = nullptr;
  }
  return false;
}

void CSSBitStateHashingPassedWaitingList::load(SymbolicState* state) {
  css->load(current.node, *state);
  state->keepInPassed = current.keep;
  state->traceIndex = current.traceIndex;
}

void CSSBitStateHashingPassedWaitingList::done(bool discard) {
  // Set only after exploration: a bit set in put would make next reject the state's own entry.
  if (!discard) {
    bits.set(current.bitIndex);
  }
  css->moveToSet(current.node, 0);
  css->freeNode(current.node);
  current.node = nullptr;
}

int32_t CSSBitStateHashingPassedWaitingList::size() { return css ? css->count(waitingColour) : 0; }

void CSSBitStateHashingPassedWaitingList::clear() {
  // A state handed out and never declared done (its load failed) still
  // holds its node.
  if (current.node != nullptr) {
    css->releaseReference(current.node);
    current.node = nullptr;
  }
  // Draining comes before removeSets, which can release the store whole only when no node is still
  // referenced.
  for (Element entry; order->pop(entry);) {
    css->releaseReference(entry.node);
  }
  css->removeSets(colours, 0);
  bits.clear();
  costBound = NO_COST_BOUND;
}

int32_t CSSBitStateHashingPassedWaitingList::getValue(int32_t id) {
  if (id != 1) {
    throw Bug("Unknown statistics ID");
  }
  return size();
}

PassedWaitingList* createCSSBitStateHashingPassedWaitingList() { return new CSSBitStateHashingPassedWaitingList(); }

}  // namespace storage
