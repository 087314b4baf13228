#pragma once
// The bit-state hashing passed/waiting list (representation 2): waiting
// states are kept exactly in the run's coloured state set under the list's
// one waiting colour, passed states only as bits of the bit table
// (storage/detail/BitTable.h).
//
// put: dropped when a cost bound is set and the cost function reaches it, or
// when waiting nodes cover the state (waiting nodes it covers go); otherwise
// every remaining zone becomes a waiting node with an Element (its bit index,
// the state's keepInPassed and traceIndex) in the order, and the successor
// goes on (true). The bit table is not consulted by put.
// get: skips entries whose node left the waiting part or whose bit was set
// meanwhile (such a node stays stored as waiting, without an entry, and keeps
// counting in the waiting size).
// load: the discrete part, the zone and both search words. done(false) sets
// the entry's bit; either way the node is removed and freed, so passed states
// live only as bits.
//
// Settings (each first forwarded to the order): COLOR_STATE_SET (counted;
// clears first when a set and an order are present; takes one colour),
// STATE_ORDER (0, 1, 2; clears first likewise), PASSEDSIZE (as for
// BitStatePassedList), STATISTICS (entry 1 "Load" of group "Passed/Waiting
// set"), MINCOST (the cost bound; there is no prune pass), PRUNING. The list
// cannot enumerate (enumerate gives null) and counts no passed states
// (stateCount 0). getValue of an id other than 1 raises Bug "Unknown
// statistics ID".

#include <cstdint>

#include "base/statistics.h"
#include "storage/CSS.h"
#include "storage/PassedWaitingList.h"
#include "storage/StateOrder.h"
#include "storage/detail/BitTable.h"

namespace storage {

class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractStatisticsProvider,
                                            public SymbolicStateReference {
 public:
  static constexpr int32_t NO_COST_BOUND = 0x3fffffff;

  /** The waiting entry, copied by value into the order. */
  struct Element {
    uint32_t bitIndex;
    int32_t keep;
    int32_t traceIndex;
    CSS::Node* node;
  };

  CSSBitStateHashingPassedWaitingList() = default;
  /** Empties the order and removes the waiting colour from the state set. */
  ~CSSBitStateHashingPassedWaitingList() override;

  void set(const char* key, void* value) override;
  void prepare() override;
  bool put(Successor* item) override;
  bool next(SymbolicStateReference*& out) override;
  int32_t size() override;
  pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
  void clear() override;
  int32_t getValue(int32_t id) override;

  void load(SymbolicState* state) override;
  void done(bool discard) override;

  /** The table exponent n (tests). */
  int32_t exponent() const { return bits.exponent(); }

 private:
  ObjectRef<CSS> css;
  detail::BitTable bits;
  StateOrder<Element>* order = nullptr;
  Element current{};
  int32_t costBound = NO_COST_BOUND;
  StateCostFunction* costFunction = nullptr;
  int waitingColour = 0;
  ColourSet colours;
};

/** A new bit-state hashing passed/waiting list, owned by the caller. */
PassedWaitingList* createCSSBitStateHashingPassedWaitingList();

}  // namespace storage
