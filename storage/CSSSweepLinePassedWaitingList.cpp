#include "storage/CSSSweepLinePassedWaitingList.h"

#include "base/Exceptions.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage {

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList() { dropLayers(); }

void CSSSweepLinePassedWaitingList::set(const char* key, void* value) {
  if (prototype) {
    prototype->set(key, value);
  }
  for (Layer& layer : layers_) {
    layer.order->set(key, value);
  }
  if (System* system = nullptr; pipeline::take(key, value, verifier::SYSTEM, system)) {
    progressExpressions.clear();
    if (system != nullptr) {
      for (const ProgressMeasure& measure : system->progressMeasures) {
        progressExpressions.push_back(makeProgressExpression(measure));
      }
    }
    // Layer values must have one component per expression.
    if (!layers_.empty() && layers_.front().value.size() != progressExpressions.size()) {
      clear();
    }
  } else if (key == verifier::COLOR_STATE_SET) {
    // The layers' colours belong to the old set: their states leave it
    // before it is let go.
    const bool prepared = !layers_.empty();
    dropLayers();
    pipeline::take(key, value, verifier::COLOR_STATE_SET, css);
    if (prepared && css) {
      makeFirstLayer();
    }
  } else if (key == verifier::STATE_ORDER) {
    int32_t kind = -1;
    pipeline::take(key, value, verifier::STATE_ORDER, kind);
    prototype.reset(newStateOrder<key_t*>(kind));
  } else if (StatisticsCollector* target = nullptr; pipeline::take(key, value, verifier::STATISTICS, target)) {
    setCollector(target);
    if (target != nullptr) {
      target->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states", false, true, 1));
      target->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states", false, true, 1));
    }
  } else {
    pipeline::take(key, value, verifier::MINCOST, costBound);
    pipeline::take(key, value, verifier::PRUNING, costFunction);
  }
}

void CSSSweepLinePassedWaitingList::prepare() {
  clear();
  for (Layer& layer : layers_) {
    layer.order->prepare();
  }
}

void CSSSweepLinePassedWaitingList::finish() {
  dropLayers();
  if (css && prototype) {
    makeFirstLayer();
    costBound = NO_COST_BOUND;
  }
  for (Layer& layer : layers_) {
    layer.order->finish();
  }
}

bool CSSSweepLinePassedWaitingList::pruned(const SymbolicState& state) const {
  return costFunction != nullptr && costBound <= NO_COST_BOUND - 1 && costFunction(state) >= costBound;
}

bool CSSSweepLinePassedWaitingList::behindSweep(const Layer& layer) const {
  // Once the sweep has run out, the next get starts from the first layer.
  const Layer& sweepAt = currentLayer == layers_.end() ? layers_.front() : *currentLayer;
  return !layer.value.atLeast(sweepAt.value);
}

CSSSweepLinePassedWaitingList::Layer& CSSSweepLinePassedWaitingList::layerOf(SymbolicState& state) {
  scratchValue.assign(progressExpressions, state);
  const LayerList::iterator sweepAt = currentLayer == layers_.end() ? layers_.begin() : currentLayer;
  LayerList::iterator r = layers_.begin();
  LayerList::iterator rangeEnd = sweepAt;
  if (scratchValue.atLeast(sweepAt->value)) {
    r = sweepAt;
    rangeEnd = layers_.end();
  }
  while (r != rangeEnd && !r->value.atLeast(scratchValue)) {
    ++r;
  }
  if (r != layers_.end() && !r->value.differs(scratchValue)) {
    return *r;
  }
  Layer& made = *insertLayer(r, scratchValue);
  made.order->prepare();
  return made;
}

CSSSweepLinePassedWaitingList::LayerList::iterator CSSSweepLinePassedWaitingList::insertLayer(
    LayerList::iterator before, const ProgressValue& value) {
  // Made whole aside and spliced in, so that a failure to get memory
  // leaves no layer without its order.
  LayerList made(1);
  Layer& layer = made.front();
  layer.value = value;
  layer.persistentColour = css->newSet();
  layer.transientColour = css->newSet();
  layer.colours = {layer.persistentColour, layer.transientColour};
  layer.order.reset(prototype->newEmpty());
  const LayerList::iterator position = made.begin();
  layers_.splice(before, made);
  return position;
}

CSSSweepLinePassedWaitingList::key_t* CSSSweepLinePassedWaitingList::store(const CSS::Key& key,
                                                                           const dbm::dbmref_t& zone, int colour,
                                                                           const SymbolicState& state) {
  CSS::Node* node = css->storeNode(key, zone, colour);
  key_t* entry = node->trailing<key_t>();
  entry->traceIndex = state.traceIndex;
  entry->keep = state.keepInPassed;
  return entry;
}

bool CSSSweepLinePassedWaitingList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  // A state without a zone does not exist: nothing would be stored, and
  // passing it on would let the query stage report it.
  if (pruned(*s) || s->zone.isEmpty()) {
    return false;
  }
  Layer& layer = layerOf(*s);
  bool persistent = behindSweep(layer);
  const CSS::Key key = css->makeKey(*s);
  // Related as the plain list relates, through the zone index of the
  // discrete part where it has one: a part holds hundreds of zones under
  // max-bound extrapolation.
  CSS::Watch replacedPersistent{layer.persistentColour};
  if (css->relateWithStored(key, s->zone, layer.colours, layer.colours, &replacedPersistent)) {
    return false;
  }
  // s replaces the nodes it covers, and keeps them alive past the sweep if one was meant to be.
  persistent = persistent || replacedPersistent.removed;
  const int colour = persistent ? layer.persistentColour : layer.transientColour;
  s->zone.unshare();
  if (s->zone.size() == 1) {
    // The state itself stands for its one zone in the order.
    pushWaiting(layer, s, store(key, s->zone.firstNode()->zone, colour, *s));
  } else {
    for (const dbm::FedNode* z = s->zone.firstNode(); z != nullptr; z = z->next) {
      SymbolicStateHandle ranked(s->cloneDiscrete());
      ranked->zone.assignZone(z->zone);
      pushWaiting(layer, ranked.get(), store(key, z->zone, colour, *s));
    }
  }
  owned.release();
  output->put(item);
  return true;
}

void CSSSweepLinePassedWaitingList::pushWaiting(Layer& layer, SymbolicState* ranked, key_t* entry) {
  try {
    layer.order->push(ranked, entry);
  } catch (...) {
    // A node that no order entry holds would never be handed out nor freed.
    css->withdrawNode(CSS::Node::ofTrailing(entry));
    throw;
  }
}

bool CSSSweepLinePassedWaitingList::sweep() {
  while (currentLayer != layers_.end()) {
    Layer& layer = *currentLayer;
    for (key_t* entry; layer.order->pop(entry);) {
      CSS::Node* node = CSS::Node::ofTrailing(entry);
      if (node->colour() != 0) {
        current = entry;
        return true;
      }
      // Removed by a covering put while it waited.
      css->freeNode(node);
    }
    removeColour(layer.transientColour);
    if (currentLayer == layers_.begin() || css->count(layer.persistentColour) != 0) {
      ++currentLayer;
    } else {
      dropStates(layer);
      currentLayer = layers_.erase(currentLayer);
    }
  }
  return false;
}

bool CSSSweepLinePassedWaitingList::next(SymbolicStateReference*& out) {
  if (!sweep()) {
    currentLayer = layers_.begin();
    if (!sweep()) {
      return false;
    }
  }
  out = static_cast<SymbolicStateReference*>(this);
  return true;
}

void CSSSweepLinePassedWaitingList::load(SymbolicState* state) {
  css->load(CSS::Node::ofTrailing(current), *state);
  state->traceIndex = current->traceIndex;
  state->keepInPassed = current->keep;
}

void CSSSweepLinePassedWaitingList::done(bool discard) {
  if (current == nullptr) {
    return;
  }
  CSS::Node* node = CSS::Node::ofTrailing(current);
  // Layers do not separate passed from waiting states: a kept state stays
  // where it is, and a persistent one is kept even when discarded.
  if (discard && node->colour() == currentLayer->transientColour) {
    css->moveToSet(node, 0);
  }
  css->releaseReference(node);
  current = nullptr;
}

int32_t CSSSweepLinePassedWaitingList::size() {
  int32_t waiting = 0;
  for (const Layer& layer : layers_) {
    waiting += layer.order->size();
  }
  return waiting;
}

int32_t CSSSweepLinePassedWaitingList::storedStates() const {
  int32_t stored = 0;
  for (const Layer& layer : layers_) {
    stored += css->count(layer.transientColour) + css->count(layer.persistentColour);
  }
  return stored;
}

void CSSSweepLinePassedWaitingList::removeColour(int colour) {
  if (css->count(colour) != 0) {
    css->removeSets(ColourSet{colour}, 0);
  }
}

void CSSSweepLinePassedWaitingList::dropStates(Layer& layer) {
  for (key_t* entry; layer.order->pop(entry);) {
    css->releaseReference(CSS::Node::ofTrailing(entry));
  }
  if (css->count(layer.transientColour) + css->count(layer.persistentColour) != 0) {
    css->removeSets(layer.colours, 0);
  }
}

void CSSSweepLinePassedWaitingList::dropLayers() {
  if (current != nullptr) {
    css->releaseReference(CSS::Node::ofTrailing(current));
    current = nullptr;
  }
  for (Layer& layer : layers_) {
    dropStates(layer);
  }
  layers_.clear();
  currentLayer = layers_.end();
}

void CSSSweepLinePassedWaitingList::makeFirstLayer() {
  if (!css || !prototype) {
    throw Bug("Sweep-line list needs a state set and a state order");
  }
  insertLayer(layers_.end(), ProgressValue::lowest(progressExpressions.size()));
  currentLayer = layers_.begin();
}

void CSSSweepLinePassedWaitingList::clear() {
  dropLayers();
  makeFirstLayer();
  costBound = NO_COST_BOUND;
}

int32_t CSSSweepLinePassedWaitingList::getValue(int32_t id) {
  switch (id) {
    case 1:
      return storedStates();
    case 2:
      return size();
    default:
      throw Bug("Unknown statistics ID");
  }
}

PassedWaitingList* createCSSSweepLinePassedWaitingList() { return new CSSSweepLinePassedWaitingList(); }

}  // namespace storage
