#pragma once
// WaitingStack: the waiting list of the depth-first liveness search, a
// last-in, first-out stack of (source state, transition) pairs.
//
// The liveness search keeps every state of its current path in the path
// itself; what waits is only the pairing of such a state with one of its
// enabled transitions, and the search clones the source when it takes the
// pair. So the stack stores Successor records as they come, with no
// inclusion test and no compaction, and never copies, owns or releases a
// state: the pointers it hands out are the ones put in. It holds one
// reference on each record's priority guard (the condition the source must
// satisfy for the transition), which the successor stage of a model with
// priorities evaluates on the source.
//
// Records live in one array that keeps its capacity when emptied, so after
// the first searches a put allocates nothing; only a transition the
// process-wide edge-tuple table has not seen yet is copied there once.

#include <cstdint>
#include <vector>

#include "pipeline/Buffer.h"
#include "storage/Successor.h"

namespace storage {

class WaitingStack : public pipeline::Buffer<Successor, Successor> {
 public:
  WaitingStack() = default;
  /** Releases the records' priority guards (not their states). */
  ~WaitingStack() override;

  /**
   * Pushes {state, interned transition, priority guard (one more
   * reference)}. An item without a transition (the end of a batch, or a
   * state reached by no transition such as the initial one) and a null
   * item are not stored. Always true.
   */
  bool put(Successor* successor) override;

  /** The number of stored records. */
  int32_t size() override { return static_cast<int32_t>(records.size()); }

  /**
   * Moves the newest record into `out` (whose previous priority guard is
   * released) and removes it; false, `out` untouched, when the stack is
   * empty.
   */
  bool next(Successor& out) override;
  /** The same operation under the name the search loop uses. */
  bool get(Successor& out) { return next(out); }

  /** Releases every record's priority guard and removes every record; the states are not touched. */
  void clear();

 private:
  std::vector<Successor> records;
};

}  // namespace storage
