// The System's operations on states of its model: the pool of symbolic
// states, the initial states, invariants, updates and the state printers.

#include <algorithm>

#include "base/Exceptions.h"
#include "dbm/fed.h"
#include "runtime/ConcreteState.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateDecorators.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

// ---- Pool

SymbolicState* System::newState() {
  while (!freeStates_.empty()) {
    SymbolicState* state = freeStates_.back();
    freeStates_.pop_back();
    if (state != nullptr && state->fitsSystem()) {
      return state;
    }
    // Made before the driver registered further variables or processes: its
    // arrays are too short for the system now.
    delete state;
    --statesMade_;
  }
  // The pool has room for every state made, so giving one back never
  // allocates (states are released in destructors and while a failure
  // unwinds).
  if (freeStates_.capacity() < statesMade_ + 1) {
    freeStates_.reserve(std::max(2 * freeStates_.capacity(), statesMade_ + 1));
  }
  auto* state = new SymbolicState(this);
  ++statesMade_;
  return state;
}

void System::releaseState(SymbolicState* state) noexcept {
  // Within the capacity newState reserved: no allocation.
  state->getSystem()->freeStates_.push_back(state);
}

// ---- Initial states

SymbolicState* System::initialState(const uint8_t* mask) {
  SymbolicStateHandle state(newState());
  state->variables.clear();
  state->metaVariables.clear();
  for (const ObjectRef<Process>& process : processes_) {
    state->setLocation(process->pid, process->initialLocation);
  }
  const auto dim = static_cast<uint32_t>(clocks_.size());
  if (state->zone.getDimension() != dim) {
    state->zone.makeEmpty(dim);
  }
  state->zone.assignOrigin();
  state->keepInPassed = 0;
  state->traceIndex = -1;
  for (int index : initialisedVariables_) {
    Variable& variable = *variables_[static_cast<std::size_t>(index)];
    variable.setValue(state.get(), variable.initialValue);
  }
  if (initialiser_ != nullptr) {
    initialiser_->evaluate(state.get());
  }
  for (const ObjectRef<Process>& process : processes_) {
    if (mask != nullptr && mask[process->pid] == 0) {
      continue;
    }
    const Location* location = state->getLocation(process->pid);
    if (location->invariant != nullptr && location->invariant->evaluate(state.get()) == 0) {
      throw InitialStateUndefinedException();
    }
  }
  return state.release();
}

std::unique_ptr<ConcreteState> System::initialConcreteState() {
  auto state = std::make_unique<ConcreteState>(this);
  for (int index : initialisedVariables_) {
    Variable& variable = *variables_[static_cast<std::size_t>(index)];
    variable.setValue(state.get(), variable.initialValue);
  }
  for (const ObjectRef<Process>& process : processes_) {
    state->setLocation(process->pid, process->initialLocation);
  }
  runInitialiser(state.get());
  if (!checkInvariants(state.get(), nullptr)) {
    throw InitialStateUndefinedException();
  }
  return state;
}

void System::runInitialiser(ConcreteState* state) {
  if (initialiser_ != nullptr) {
    initialiser_->evaluate(state);
  }
}

// ---- Invariants and updates

bool System::checkInvariants(PublicState* state, const uint8_t* mask) {
  for (const ObjectRef<Process>& process : processes_) {
    if (mask != nullptr && mask[process->pid] == 0) {
      continue;
    }
    const Location* location = state->getLocation(process->pid);
    if (location->invariant != nullptr && location->invariant->evaluate(state) == 0) {
      return false;
    }
  }
  return true;
}

bool System::checkInvariantsOfGroup(PublicState* state, int group, const uint8_t* mask) {
  for (const ObjectRef<Process>& process : processes_) {
    const bool selected = mask != nullptr ? mask[process->pid] == 1 : process->group == group;
    if (!selected) {
      continue;
    }
    const Location* location = state->getLocation(process->pid);
    if (location->invariant != nullptr && location->invariant->evaluate(state) == 0) {
      return false;
    }
  }
  return true;
}

namespace {
void runUpdates(PublicState* state, Expression* before, Edge* const* edges, Expression* after) {
  if (before != nullptr) {
    before->evaluate(state);
  }
  for (; edges != nullptr && *edges != nullptr; ++edges) {
    if ((*edges)->update != nullptr) {
      (*edges)->update->evaluate(state);
    }
  }
  if (after != nullptr) {
    after->evaluate(state);
  }
}
}  // namespace

void System::executeUpdates(PublicState* state, Edge* const* edges) {
  if (!modest) {
    runUpdates(state, beforeUpdate_, edges, afterUpdate_);
    return;
  }
  if (modestScratchLength_ < stateSlots_) {
    modestScratch_.reset(new int32_t[static_cast<std::size_t>(stateSlots_)]);
    modestScratchLength_ = stateSlots_;
  }
  ModestState snapshot(state, modestScratch_.get(), stateSlots_);
  runUpdates(&snapshot, beforeUpdate_, edges, afterUpdate_);
  snapshot.commit();
}

// ---- Printers

std::ostream& System::printLocations(const PublicState* state, std::ostream& out, const uint8_t* mask) const {
  out << "( ";
  for (const ObjectRef<Process>& process : processes_) {
    if (mask == nullptr || mask[process->pid] != 0) {
      out << process->name << "." << state->getLocation(process->pid)->name << " ";
    }
  }
  return out << ")";
}

void System::printVariableValues(PublicState* state, std::ostream& out) const {
  for (int index : initialisedVariables_) {
    const Variable& variable = *variables_[static_cast<std::size_t>(index)];
    out << variable.getName() << "=" << variable.getValue(state) << " ";
  }
}

std::ostream& System::printState(PublicState* state, std::ostream& out, const uint8_t* mask) const {
  printLocations(state, out, mask);
  out << " ";
  printVariableValues(state, out);
  return out << "\n";
}
