#pragma once
// The sweep-line passed/waiting list: an exact list that forgets explored
// states it will never meet again. States are grouped into layers by their
// progress value (storage/ProgressValue.h: one component per progress
// measure of the system); waiting states are handed out layer by layer in
// the order of the layer list, and when the sweep leaves a layer whose
// waiting entries are exhausted, the layer's ordinary (transient) states are
// removed from the run's coloured state set. That deletion is the point of
// the list: the store holds roughly the layers between the sweep and the
// frontier plus the persistent states.
//
// Layers. Each layer has a value, its own state order (made with
// StateOrder::newEmpty from the prototype order of verifier:STATE_ORDER),
// and two colours of the state set, persistent then transient. The first
// layer (every component ProgressValue::LOWEST) is made by clear and never
// removed while the list lives. A new value v is placed relative to the
// layer the sweep stands at: when v is at least its value, the new layer
// goes before the first layer from there on whose value is at least v (at
// the end if none); otherwise before the first such layer between the first
// layer and the sweep's (before the sweep's layer if none). A layer with an
// equal value is reused.
//
// put, for a successor whose state is s: dropped (s released, false) when a
// cost bound is set (below 0x3fffffff) and the cost function reaches it on
// s, or when s has no zone. Otherwise s's layer L is found or made. The
// step is persistent when L's value is not at least the sweep's layer's (a
// step that does not lead forward: its layer will be passed again only by a
// later sweep). s is related with the nodes of its discrete part in L's
// colours (CSS::relateWithStored, through the part's zone index when it has
// one, as the plain list relates): a node that s covers goes (and if it was
// persistent, s becomes persistent), a node that covers s drops s (false),
// and zones of s that a node covers leave s. Each remaining zone is stored under L's persistent or
// transient colour with its own entry in L's order (key_t = s's traceIndex
// and keepInPassed); the successor goes on to the connected stage with
// those zones and put answers true.
//
// get (next) continues the sweep from its layer: it hands out the list
// itself as the reference to the next waiting entry whose node is still
// stored (entries of removed nodes are freed on the way). A layer whose
// order is empty loses its transient states; it is then removed with its
// colours unless it is the first layer or still holds persistent states.
// When the sweep reaches the end of the list it restarts once from the
// first layer; get answers false when that sweep finds nothing either. load
// restores the discrete part, the zone and both search words; done(true)
// removes a transient state, done(false) and done(true) on a persistent
// state leave it stored in its colour.
//
// A put after a get that answered false (the sweep has run out) places
// states relative to the first layer, where the next get starts.
//
// Settings, each first forwarded to the prototype order and to every
// layer's order: SYSTEM (the progress expressions, one per progress measure,
// makeProgressExpression), COLOR_STATE_SET (counted), STATE_ORDER (0 queue,
// 1 stack, 2 priority, other: no prototype; existing layers keep their
// orders), STATISTICS (entries 1 "Size", every stored state of the layers,
// and 2 "Load", the waiting entries, group "Passed/Waiting set"), MINCOST
// (cost bound), PRUNING (cost function). Given to a prepared list, a state
// set replaces the old one after the list's states are removed from it,
// and a system with another number of progress measures empties the list;
// both then start again from a fresh first layer.
//
// Calling order: construct -> STATE_ORDER -> connect -> settings -> prepare
// (needs the state set and the prototype order: Bug "Sweep-line list needs
// a state set and a state order" otherwise) -> put of the initial successor,
// then get/load/done and puts -> finish (which removes every stored state)
// -> destroy. getValue of an id other than 1 or 2 raises Bug "Unknown
// statistics ID". The list does not enumerate its states (enumerate gives
// null) and counts none through stateCount (0); use getValue(1).

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "base/statistics.h"
#include "pipeline/keys.h"
#include "runtime/Expression.h"
#include "storage/CSS.h"
#include "storage/PassedWaitingList.h"
#include "storage/ProgressValue.h"
#include "storage/StateOrder.h"

class System;

namespace storage {

class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractStatisticsProvider,
                                      public SymbolicStateReference {
 public:
  /** No cost bound, "no bound" value of verifier:MINCOST. */
  static constexpr int32_t NO_COST_BOUND = 0x3fffffff;

  /** The waiting entry of a node, stored directly after it: the state's two search words. */
  struct key_t {
    int32_t traceIndex;
    int32_t keep;
  };

  /** A layer: every state of its two colours has its value as progress value. */
  struct Layer {
    ProgressValue value;
    /** The layer's waiting entries; entries only for nodes stored under its colours. */
    std::unique_ptr<StateOrder<key_t*>> order;
    int transientColour = 0;
    int persistentColour = 0;
    /** Both colours. */
    ColourSet colours;
  };
  using LayerList = std::list<Layer>;

  CSSSweepLinePassedWaitingList() = default;
  /** Removes every state of the layers from the state set and withdraws the statistics. */
  ~CSSSweepLinePassedWaitingList() override;

  void set(const char* key, void* value) override;
  /** clear, then prepares the orders. */
  void prepare() override;
  /** clear (every stored state goes), then finishes the orders. */
  void finish() override;
  bool put(Successor* item) override;
  bool next(SymbolicStateReference*& out) override;
  /** Waiting entries over all layers. */
  int32_t size() override;
  pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
  /**
   * Removes every layer with its states, then makes the first layer (two
   * new colours) and puts the sweep there; the cost bound is reset. Needs
   * the state set and the prototype order.
   */
  void clear() override;
  int32_t getValue(int32_t id) override;

  void load(SymbolicState* state) override;
  void done(bool discard) override;

  /** The layers in sweep order (tests and diagnostics). */
  const LayerList& layers() const { return layers_; }
  /** The layer the sweep stands at, or null when it has run out. */
  const Layer* sweepLayer() const { return currentLayer == layers_.end() ? nullptr : &*currentLayer; }
  /** Stored states of every layer, both colours (statistic 1). */
  int32_t storedStates() const;

 protected:
  /** A cost bound is set and the cost function reaches it on the state. */
  bool pruned(const SymbolicState& state) const;
  /** The layer of the state's progress value, made and inserted when there is none. */
  Layer& layerOf(SymbolicState& state);
  /** The layer's value is not at least the value of the sweep's layer: a state put there is persistent. */
  bool behindSweep(const Layer& layer) const;
  /** A new node of the zone under the colour with its key_t, not yet in an order; on failure nothing is stored. */
  key_t* store(const CSS::Key& key, const dbm::dbmref_t& zone, int colour, const SymbolicState& state);
  /** Puts the entry into the layer's order, ranked by the state; on failure the entry's node is removed. */
  void pushWaiting(Layer& layer, SymbolicState* ranked, key_t* entry);

  ObjectRef<CSS> css;

 private:
  /** Continues the sweep from its layer; true with current set when a waiting entry is found. */
  bool sweep();
  /** Drains the layer's order and removes both its colours from the state set. */
  void dropStates(Layer& layer);
  /** Removes every layer and its states (and lets go of the current entry). */
  void dropLayers();
  /** Appends the first layer (lowest value) and puts the sweep there. */
  void makeFirstLayer();
  /** A new layer of the value with fresh colours and an empty order, before the position; whole or not at all. */
  LayerList::iterator insertLayer(LayerList::iterator before, const ProgressValue& value);
  /** Removes every node of the colour unless it has none (saves a walk over the table). */
  void removeColour(int colour);

  key_t* current = nullptr;
  std::unique_ptr<StateOrder<key_t*>> prototype;
  std::vector<ExpressionRef> progressExpressions;
  LayerList layers_;
  LayerList::iterator currentLayer = layers_.end();
  int32_t costBound = NO_COST_BOUND;
  StateCostFunction* costFunction = nullptr;
  /** The progress value of the state being put (its storage is reused). */
  ProgressValue scratchValue;
};

/** A new exact sweep-line passed/waiting list, owned by the caller. */
PassedWaitingList* createCSSSweepLinePassedWaitingList();

}  // namespace storage
