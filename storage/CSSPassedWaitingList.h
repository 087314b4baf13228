#pragma once
// The exact passed/waiting list: every stored zone is a node of the run's
// coloured state set under the list's passed or waiting colour; waiting
// nodes are held by the list's state order through the key_t stored right
// after each node.
//
// put, for a successor whose state is s: dropped (s released, false) when a
// cost bound is set and the cost function reaches it on s, or when stored
// nodes of the list cover s; otherwise stored nodes that s covers go, each
// remaining zone of s becomes a waiting node with its own order entry (key_t
// = s's traceIndex and keepInPassed), the successor goes on with those zones
// to the connected stage, and put answers true. Lookups are per discrete
// state, storage per zone.
//
// get hands out the list itself as the reference to the next waiting state,
// skipping (and freeing) entries whose node left the waiting part while it
// waited. load restores the discrete part, the zone and both search words;
// done(false) drops the node's meta variables and moves it to the passed
// colour, done(true) removes it.
//
// Costs: verifier:MINCOST sets the cost bound (0x3fffffff: none); a real
// bound also starts the prune countdown, so that the 1001st get after it
// removes every node of the state set, of any colour, whose cost reaches the
// bound.
//
// Settings (each also forwarded to the order): COLOR_STATE_SET (counted;
// clears first when a set and an order are present; takes a passed and then
// a waiting colour), STATE_ORDER (0 queue, 1 stack, 2 priority, other: no
// order; clears first when a set and an order are present), MINCOST,
// PRUNING, SYSTEM, STATISTICS (entries 1 "Size" and 2 "Load" of group
// "Passed/Waiting set"). getValue of another id raises Bug "Unknown
// statistics ID".

#include <cstdint>

#include "base/statistics.h"
#include "pipeline/keys.h"
#include "storage/CSS.h"
#include "storage/PassedWaitingList.h"
#include "storage/StateOrder.h"

namespace storage {

class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractStatisticsProvider,
                             public SymbolicStateReference {
 public:
  /** No cost bound, "no bound" value of verifier:MINCOST. */
  static constexpr int32_t NO_COST_BOUND = 0x3fffffff;
  static constexpr int32_t PRUNE_DELAY = 1000;

  /** The waiting entry of a node, stored directly after it. */
  struct key_t {
    int32_t traceIndex;
    int32_t keep;
  };

  /** Enumeration of the stored states of one list; it is its own reference, and its done does nothing. */
  class Enum : public pipeline::Source<SymbolicStateReference*>, public SymbolicStateReference {
   public:
    Enum(CSS* css, const ColourSet& colours);
    bool next(SymbolicStateReference*& out) override;
    void load(SymbolicState* state) override;
    void done(bool) override {}

   private:
    ObjectRef<CSS> css;
    ColourSet colours;
    CSS::Node* position;
    CSS::Node* current = nullptr;
  };

  CSSPassedWaitingList() = default;
  /** Empties the order, removes both colours from the state set and withdraws the statistics. */
  ~CSSPassedWaitingList() override;

  void set(const char* key, void* value) override;
  bool put(Successor* item) override;
  bool next(SymbolicStateReference*& out) override;
  int32_t size() override;
  pipeline::Source<SymbolicStateReference*>* enumerate() override;
  void clear() override;
  int32_t stateCount() override;
  int32_t getValue(int32_t id) override;

  void load(SymbolicState* state) override;
  void done(bool discard) override;

  /** Whether the list hands out its waiting states first in, first out (STATE_ORDER 0). */
  bool firstInFirstOut() const { return orderKind == 0; }

 protected:
  /** A new waiting node of the zone with its key_t, not yet in the order; on failure nothing is stored. */
  key_t* storeWaiting(const CSS::Key& key, const dbm::dbmref_t& zone, const SymbolicState& state);
  /** Puts the entry into the order, ranked by the state; on failure the entry's node is removed. */
  void pushWaiting(SymbolicState* ranked, key_t* entry);
  /** Removes every node whose cost reaches the bound. */
  void prunePass();

  ObjectRef<CSS> css;
  StateOrder<key_t*>* order = nullptr;
  int32_t orderKind = -1;  // the STATE_ORDER kind of `order`
  key_t* current = nullptr;
  ColourSet colours;
  int passedColour = 0;
  int waitingColour = 0;
  System* system = nullptr;
  StateCostFunction* costFunction = nullptr;
  int32_t pruneCountdown = -1;
  int32_t costBound = NO_COST_BOUND;
};

/** A new exact passed/waiting list, owned by the caller. */
PassedWaitingList* createCSSPassedWaitingList();

}  // namespace storage
