#pragma once
// The passed lists on the run's coloured state set: CSSPassedList keeps each
// recorded zone as a node of its one colour; CHPassedList (representation 3)
// keeps one node per discrete state, the convex hull of every zone recorded
// for it.
//
// CSSPassedList: put removes the zones that recorded nodes cover from the
// successor's state (never removing a node) and drops it when none is left;
// add removes recorded nodes that the state covers, drops the state's
// covered zones and records the rest.
// CHPassedList: put drops a successor covered by the node of its discrete
// state, lets it go on with the zones the node does not cover when it covers
// the node, and otherwise with the hull of its zones and the node's zone;
// add replaces the node by the hull of it and the state's zones unless the
// node covers the state.
//
// Settings: only verifier:COLOR_STATE_SET (counted), which forgets what was
// recorded and takes a new colour. The list needs its state set before the
// first put or add; destruction removes its colour from the set.

#include "storage/CSS.h"
#include "storage/PassedList.h"

namespace storage {

class CSSPassedList : public PassedList {
 public:
  CSSPassedList() = default;
  ~CSSPassedList() override;

  void set(const char* key, void* value) override;
  bool put(Successor* item) override;
  void clear() override;
  void add(SymbolicState* state) override;

  /** Number of recorded zones (tests and statistics). */
  int32_t recorded() const { return css ? css->count(colour) : 0; }

 protected:
  /** A new node of the list's colour for the zone, held by no waiting entry. */
  void record(const CSS::Key& key, const dbm::dbmref_t& zone);

  ObjectRef<CSS> css;
  ColourSet colours;
  ColourSet noColours;
  int colour = 0;
};

class CHPassedList : public CSSPassedList {
 public:
  bool put(Successor* item) override;
  void add(SymbolicState* state) override;
};

/** A new exact passed list, owned by the caller. */
PassedList* createCSSPassedList();
/** A new convex-hull passed list, owned by the caller. */
PassedList* createCHPassedList();

}  // namespace storage
