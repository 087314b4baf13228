/*
 * Holds the locations and variable values of a state, copies them, prints them through the system,
 * and collects clock constraints. The collectors wrap the state in a ConstraintRecorder and
 * evaluate invariants or guards on that, so the constraints go to the caller's sink while the
 * state keeps its value. Every location they reach through a process must have been set first.
 */
#include "runtime/DiscreteState.h"

#include <cassert>

#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/StateDecorators.h"
#include "runtime/System.h"

// The location array is made after the variable arrays: made before them,
// it would be lost when one of them cannot be made.
DiscreteState::DiscreteState(System* system)
    : system(system),
      locations(nullptr),
      processCount(static_cast<int>(system->processes().size())),
      variables(system->stateSlots()),
      metaVariables(system->metaSlots()) {
  // The trailing parentheses zero the array, so a location not yet set reads as null.
  locations = new Location*[static_cast<std::size_t>(processCount)]();
  variables.clear();
  metaVariables.clear();
}

DiscreteState::DiscreteState(const DiscreteState& other)
    : PublicState(other),
      system(other.system),
      locations(nullptr),
      processCount(other.processCount),
      variables(other.variables),
      metaVariables(other.metaVariables) {
  // Left uninitialised because the loop fills every entry; made last, as in the other constructor,
  // so a failed allocation loses nothing.
  locations = new Location*[static_cast<std::size_t>(processCount)];
  for (int p = 0; p < processCount; ++p) {
    locations[p] = other.locations[p];
  }
}

// Arrays are overwritten in place and never resized, so pointers to the location array stay valid.
DiscreteState& DiscreteState::operator=(const DiscreteState& other) {
  assert(system == other.system && processCount == other.processCount);
  for (int p = 0; p < processCount; ++p) {
    locations[p] = other.locations[p];
  }
  variables = other.variables;
  metaVariables = other.metaVariables;
  return *this;
}

DiscreteState::~DiscreteState() { delete[] locations; }

// Clocks are not compared here, only processes, variables and meta variables.
bool DiscreteState::fitsSystem() const {
  return processCount == static_cast<int>(system->processes().size()) && variables.length == system->stateSlots() &&
         metaVariables.length == system->metaSlots();
}

// The printers only read the state; the variables' getValue takes the
// writable interface for every kind of variable.
void DiscreteState::print(std::ostream& out, const uint8_t* mask) const {
  system->printState(const_cast<DiscreteState*>(this), out, mask);
}

void DiscreteState::printVariableValues(std::ostream& out) const {
  system->printVariableValues(const_cast<DiscreteState*>(this), out);
}

void DiscreteState::printLocations(std::ostream& out, const uint8_t* mask) const {
  system->printLocations(this, out, mask);
}

bool DiscreteState::selectedByGroup(int process, int group) const {
  return group < 0 || system->processes()[static_cast<std::size_t>(process)]->group == group;
}

void DiscreteState::collectInvariantConstraints(std::vector<dbm::Constraint>& sink, const uint8_t* mask, int group) {
  ConstraintRecorder recorder(this, sink);
  for (int p = 0; p < processCount; ++p) {
    // A mask overrides the group entirely. Without one, group 2 over processes with groups 2, 1, 2
    // selects processes 0 and 2, and group -1 selects all three.
    const bool selected = mask != nullptr ? mask[p] != 0 : selectedByGroup(p, group);
    if (selected && locations[p]->invariant != nullptr) {
      locations[p]->invariant->evaluate(&recorder);
    }
  }
}

void DiscreteState::collectSourceInvariantConstraints(std::vector<dbm::Constraint>& sink, Edge* const* tuple) {
  const Edge* first = tuple[0];
  if (first == nullptr) {
    return;
  }
  ConstraintRecorder recorder(this, sink);
  // The synchronisation is evaluated before the invariant is looked at, so its failure reaches the
  // caller even when the source has no invariant.
  if (first->synchronisation(&recorder) >= 0 && first->source->invariant != nullptr) {
    first->source->invariant->evaluate(&recorder);
  }
}

void DiscreteState::collectGuardConstraints(std::vector<dbm::Constraint>& sink, Edge* const* tuple) {
  // The tuple must end with a null edge. Each guard's answer is ignored, so a guard that answers
  // false does not stop the later ones from being collected.
  ConstraintRecorder recorder(this, sink);
  for (; *tuple != nullptr; ++tuple) {
    (*tuple)->satisfiesClockGuard(&recorder);
  }
}
