#pragma once
// The passed/waiting list interface: the stage that holds the explored state
// space of a symbolic reachability search. Successors go in through put and
// are either found covered by stored states (and dropped) or stored as
// waiting and passed on to the connected stage; the checker's loop takes
// waiting states out with get as SymbolicStateReferences, loads each, and
// declares it done, which moves it to the passed part or drops it.
//
// Calling order: construct (a factory) -> verifier:STATE_ORDER -> connect ->
// the run's settings -> prepare -> put/get/load/done -> finish -> destroy. A
// list needs its state set, its order and a connected stage before the first
// put. Items follow the Successor conventions (storage/Successor.h): put
// owns the successor's state; it either passes the successor on (true) or
// gives the state back to its System (false).
//
// Kinds: CSSPassedWaitingList (exact, storage/CSSPassedWaitingList.h),
// CHPassedWaitingList (convex hull, storage/CHPassedWaitingList.h),
// CSSBitStateHashingPassedWaitingList (bit-state hashing,
// storage/CSSBitStateHashingPassedWaitingList.h).

#include <cstdint>

#include "base/Object.h"
#include "pipeline/Buffer.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/stage.h"
#include "storage/Successor.h"

class SymbolicState;

namespace storage {

/**
 * A stored state as handed out by a list. A reference stays valid until the
 * next call that takes a state out of the same list; the caller loads it and
 * declares it done before anything else is put into or taken from the list.
 */
class SymbolicStateReference : public base::Object {
 public:
  /** Writes the stored state (discrete part, zone, search words as the kind keeps them) into the state. */
  virtual void load(SymbolicState* state) = 0;
  /** The waiting state has been explored: with discard it is dropped, without it is passed. */
  virtual void done(bool discard) = 0;
};

class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference*> {
 public:
  /** The stage that receives every stored successor (not owned). */
  void connect(pipeline::Sink<Successor>* next) override { output = next; }

  /**
   * A new source over every stored state, passed and waiting, owned by the
   * caller; null when the kind cannot enumerate its states. The source and
   * the references it hands out are valid while nothing is put into or
   * taken from the list.
   */
  virtual pipeline::Source<SymbolicStateReference*>* enumerate() = 0;
  /** Forgets every stored state, one handed out by get and not declared done included. */
  virtual void clear() = 0;
  /** Number of stored states, passed and waiting (the buffer's size() is the waiting part alone). */
  virtual int32_t stateCount() { return 0; }
  /** Trace refinement hooks; nothing on the exact kinds. */
  virtual void reopenExact(SymbolicState* state) { (void)state; }
  virtual void keepExact(SymbolicState* state) { (void)state; }

  /** The next waiting state (the source's next): false when none is left. */
  bool get(SymbolicStateReference*& out) { return next(out); }
  /** Number of waiting states. */
  int32_t waitingSize() { return size(); }

 protected:
  pipeline::Sink<Successor>* output = nullptr;
};

/** A list with owned inner stages (its state order), to which it forwards set, prepare and finish. */
class CompoundPassedWaitingList : public PassedWaitingList {
 public:
  void set(const char* key, void* value) override { members.broadcastSet(key, value); }
  void prepare() override { members.broadcastPrepare(); }
  void finish() override { members.broadcastFinish(); }

 protected:
  pipeline::ConnectableCollection members;
};

}  // namespace storage
