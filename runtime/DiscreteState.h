#pragma once
// DiscreteState: the current location of every process and the values of the
// integer variables and meta variables of one state of a System; the common
// part of ConcreteState (runtime/ConcreteState.h) and SymbolicState
// (runtime/SymbolicState.h), which add the clocks.
//
// It implements the data half of PublicState; the clock operations stay pure
// (a discrete state has no clocks). Meta variables belong to a state's value
// while it is computed and printed, but equality and the relation of
// symbolic states ignore them.
//
// Besides its data it answers the tests that decide, from the locations and
// the variables alone, whether time may pass (urgent and committed
// locations, enabled urgent synchronisations) and collects the clock
// constraints of invariants and guards through a ConstraintRecorder.
//
// Process selection: a mask is an optional array of one byte per process
// (null: every process), selecting the processes whose byte is non-zero; a
// group number selects every process when negative and otherwise the
// processes whose group equals it.
//
// Failures: guards, synchronisations and invariants are evaluated on the
// state; their CannotEvaluateExpression passes through unchanged.

#include <cstdint>
#include <ostream>
#include <vector>

#include "dbm/bounds.h"
#include "runtime/IntArray.h"
#include "runtime/PublicState.h"

class Edge;
class Location;
class System;

class DiscreteState : public PublicState {
 public:
  // Not owned; the system outlives its states.
  System* system;
  // One current location per process, index = pid (owned array).
  Location** locations;
  int processCount;
  // Length: the system's stateSlots.
  IntArray variables;
  // Length: the system's metaSlots.
  IntArray metaVariables;

  // Locations unset (null) until setLocation; every variable and meta
  // variable 0. The lengths are the system's process count and slot counts
  // at this moment.
  explicit DiscreteState(System* system);
  // Same system, locations, variables and meta variables.
  DiscreteState(const DiscreteState& other);
  // Copies locations, variables and meta variables into the existing arrays;
  // both states belong to the same system (equal lengths, asserted in debug
  // builds).
  DiscreteState& operator=(const DiscreteState& other);
  ~DiscreteState() override;

  // True when the arrays have the lengths the system has now (a state made
  // before the driver registered further variables does not).
  bool fitsSystem() const;

  void setLocation(int process, Location* location) { locations[process] = location; }
  int variableCount() const { return variables.length; }
  int metaVariableCount() const { return metaVariables.length; }

  // ---- PublicState: the data half.
  int32_t* getVariables() override { return variables.values; }
  const int32_t* getVariables() const override { return variables.values; }
  int32_t* getMetaVariables() override { return metaVariables.values; }
  const Location* getLocation(int process) const override { return locations[process]; }
  System* getSystem() const override { return system; }

  // ---- Text (the system's printers, runtime/System.h).

  // Locations and variable values: System::printState. Symbolic states add
  // their zone.
  virtual void print(std::ostream& out, const uint8_t* mask) const;
  // System::printVariableValues.
  void printVariableValues(std::ostream& out) const;
  // System::printLocations.
  void printLocations(std::ostream& out, const uint8_t* mask) const;

  // ---- Constraint collectors: the clock constraints of invariants and
  // guards appended to `sink` in evaluation order, the state unchanged.

  // The invariant of the current location of every selected process that
  // has one: the mask's processes; without a mask, the group's.
  void collectInvariantConstraints(std::vector<dbm::Constraint>& sink, const uint8_t* mask, int group);
  // The invariant of the source of the tuple's first edge, when that edge's
  // synchronisation value is 0 or positive and the location has one.
  void collectSourceInvariantConstraints(std::vector<dbm::Constraint>& sink, Edge* const* tuple);
  // The clock guard of every edge of the tuple, in tuple order.
  void collectGuardConstraints(std::vector<dbm::Constraint>& sink, Edge* const* tuple);

  // ---- Urgency and time tests (runtime/DiscreteStateUrgency.cpp). They
  // read the location flags and edge lists the process set-up prepared and
  // the process-wide channel table, evaluate discrete guards and
  // synchronisations on this state, and never change it.

  // Some selected process is in an urgent or committed location.
  bool anyUrgentOrCommitted(int group) const;
  bool anyUrgentOrCommittedMasked(const uint8_t* mask) const;
  // Some selected process is in a committed location.
  bool anyCommittedInGroup(int group) const;
  bool anyCommittedMasked(const uint8_t* mask) const;
  bool anyCommitted() const;
  // An urgent synchronisation is enabled among the selected processes (the
  // mask selects when given, else the group): an urgent broadcast send whose
  // guard holds, or a sender and a receiver on one urgent binary channel
  // whose guards hold. Clock guards are not consulted. False at once when the
  // model has no urgent channel.
  bool hasUrgentEdge(int group, const uint8_t* mask);
  bool hasUrgentEdgeMasked(const uint8_t* mask);
  // Neither an urgent or committed location nor an enabled urgent
  // synchronisation among the mask's processes.
  bool timeMayPass(const uint8_t* mask);
  // Taking the transition (null-terminated; false when empty) cannot be
  // delayed: it receives on an urgent channel with every guard holding, or
  // leaves an urgent or committed location, or sends on an urgent channel
  // with its guard holding (and, for a binary channel, the receiver's).
  bool isUrgentTransition(Edge* const* tuple);
  // The tuple has an edge and no process of its edges is in a loop-entry
  // location; false for a null or empty tuple.
  bool noneInMarkedLocation(Edge* const* tuple) const;
  // Adds 1 to the entry counter of every current location.
  void countLocationEntries();
  // The sum over the processes of the current location's auxiliary
  // expression (its cost rate) on this state; a location without one adds 0.
  int32_t sumLocationValues();

 protected:
  bool selectedByGroup(int process, int group) const;
};
