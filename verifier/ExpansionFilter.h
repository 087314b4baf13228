#pragma once
// ExpansionFilter ("expansion-filter"): the stage through which the
// reachability checker's reuse phase hands the states stored by earlier runs
// to its query stage. Under state-space reduction the stored states are not
// all the states of the space: the successors that the reduction dropped
// from the passed set after exploring them are missing. This stage
// re-creates them from the stored states with its own copy of the successor
// chain, so the query stage sees every state an unreduced search would have
// kept.
//
// Its member stages come from the stage table in the constructor, in this
// order: "transition-filter", "copy-filter", "successor-filter",
// "delay-filter", "tracestore-filter" and "passed-waiting-list"; each name
// that yields a stage becomes a member (owned, apart from the checker's own
// stages). prepare() wires two chains:
//
//   one: transition -> copy -> onTransition (a callback sink the stage owns)
//   two: successor -> trace store (only with a trace store) -> delay
//        -> passed/waiting list -> this stage's output
//
// onTransition lets into chain two only the successors that the reduction at
// the current level drops from the passed set (below); the inner list keeps
// them apart from the checker's list, passes the new ones to the output and
// serves them back to put() for their own expansion.
//
// When "successor-filter" is the broadcast successor stage
// (SuccessorFilterBroadcast), which splits a broadcast into pieces with
// different receivers, and so different targets, and emits them only at the
// null item that ends a source state's batch, onTransition passes every item,
// the null one included, to the successor stage, and a stage of its own
// right after it lets on only the pieces with keepInPassed 0: the ones the
// reduction dropped, judged by each piece's own target and transition.
//
// Settings: verifier:STATISTICS is neither read nor forwarded (the inner list
// registers no statistics); every other key goes to all members first, then
// verifier:SYSTEM is held (counted), verifier:TRACESTORE says whether a trace
// store is present (non-null value), verifier:SPACEOPT (int datum) sets the
// reduction level, 1 until set, as the successor stage's.
//
// States follow the Successor conventions (storage/Successor.h): put owns
// the stored state it receives and passes it on; the states it re-creates
// come from the system's pool and go through the member stages, which pass
// them on or give them back.

#include <cstdint>
#include <memory>

#include "base/Object.h"
#include "pipeline/CompoundFilter.h"
#include "storage/PassedWaitingList.h"
#include "storage/Successor.h"

class FilterConfiguration;
class SymbolicState;
class System;

class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
 public:
  /** Creates the member stages from the table (see above); raises what a factory raises. */
  explicit ExpansionFilter(FilterConfiguration& configuration);
  ~ExpansionFilter() override;

  void set(const char* key, void* value) override;

  /**
   * Prepares the members and wires the two chains. At a reduction level
   * other than 0 the transition, copy and successor stages and the list
   * must exist (Bug naming the missing stage otherwise): without them the
   * dropped states cannot be re-created, and without the copy stage the
   * borrowed source states of the transition stage would reach stages that
   * take ownership.
   */
  void prepare() override;

  /**
   * Takes a stored state of the reuse phase (owned). At a reduction level
   * other than 0 a clone of it goes through chain one; then every state
   * that the inner list holds as waiting is taken out into a pooled state,
   * dropped from the list and expanded the same way, until none is left.
   * Finally the stored state goes to the output with no transition; answers
   * the output's answer. When an exception leaves, the stored state has
   * been given back.
   */
  bool put(SymbolicState* state) override;

  /**
   * The end of chain one, for a successor of the copy stage that owns its
   * state (with the broadcast successor stage: passes the item, null or
   * not, to the successor stage and answers its answer; otherwise as
   * follows): a null item answers false. The processes of the transition move
   * to their targets; with committed = some process is in a committed
   * location and entered = some process of the transition is in a
   * loop-entry location, a successor with (level 2 or above, or committed)
   * and not entered goes into chain two with its answer: these are the
   * successors that the reduction did not keep (level 3 keeps an entered
   * successor, as level 2 does). Any other has its state given back and
   * answers false.
   */
  bool onTransition(Successor* item);

  int32_t reductionLevel() const { return reduction; }

 private:
  storage::PassedWaitingList* list = nullptr;
  ObjectRef<System> system;
  int32_t reduction = 1;
  bool hasTraceStore = false;
  pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
  pipeline::Filter<Successor, Successor>* successor = nullptr;
  pipeline::Filter<Successor, Successor>* delay = nullptr;
  pipeline::Filter<Successor, Successor>* copy = nullptr;
  pipeline::Filter<Successor, Successor>* traceStore = nullptr;
  std::unique_ptr<pipeline::Sink<Successor>> callback;
  // Set in prepare() when the successor stage is the broadcast one: then
  // onTransition passes everything on and droppedOnly, after the successor
  // stage, picks the dropped successors piece by piece.
  bool piecewise = false;
  std::unique_ptr<pipeline::Filter<Successor, Successor>> droppedOnly;
};

/** A new ExpansionFilter with its members made from the configuration. */
pipeline::Connectable* createExpansionFilter(FilterConfiguration& configuration, const char* name);
