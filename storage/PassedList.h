#pragma once
// Passed lists: the explored states of a checker that runs its own search
// (a depth-first stack), without a waiting part. As a filter stage, put drops
// a successor that recorded states cover (its state released, false) and
// otherwise passes it on, possibly with fewer zones (true); add records a
// state as explored, the state staying with the caller; clear forgets every
// recorded state. Items follow the Successor conventions
// (storage/Successor.h).
//
// Kinds: CSSPassedList (exact; zones as DBMs or compactly, after the state
// set), CHPassedList (convex hull: one node per discrete state), both in
// storage/CSSPassedList.h; BitStatePassedList (bit-state hashing,
// storage/BitStatePassedList.h).

#include "pipeline/stage.h"
#include "storage/Successor.h"

class SymbolicState;

namespace storage {

class PassedList : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** Forgets every recorded state. */
  virtual void clear() = 0;
  /** Records the state as explored; the state stays with the caller (its federation may lose zones). */
  virtual void add(SymbolicState* state) = 0;
};

}  // namespace storage
