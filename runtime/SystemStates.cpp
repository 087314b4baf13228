// The System's operations on states of its model: the pool of symbolic
// states, the initial states, invariants, updates and the state printers.

#include <mutex>
#include <new>
#include <vector>

#include "base/Exceptions.h"
#include "base/ThreadExit.h"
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

namespace {

// Thread slots: a thread that uses a state pool takes a slot number below
// System::MAX_POOL_THREADS (the one given back last, else the next never
// used), and its lists in every system are the entries of that number. The slot goes back when the thread ends, and
// the next thread that takes it takes over its lists; the lock orders the
// two threads' use of the lists.
constexpr int NO_SLOT_YET = -1;
// Every slot was taken, or the thread is ending: states are made and deleted.
constexpr int NO_POOL = -2;

constinit thread_local int threadSlot = NO_SLOT_YET;

std::mutex slotLock;
int freeSlots[System::MAX_POOL_THREADS];  // given back, most recent last
int freeSlotCount = 0;
int slotsTaken = 0;  // slots below this were given out at least once

// The end of a worker thread: its slot, with its lists, goes to the next
// thread.
void giveSlotBack() {
  const std::lock_guard<std::mutex> guard(slotLock);
  freeSlots[freeSlotCount++] = threadSlot;
  threadSlot = NO_POOL;
}

int takeSlot() noexcept {
  int slot = NO_POOL;
  {
    const std::lock_guard<std::mutex> guard(slotLock);
    if (freeSlotCount > 0) {
      slot = freeSlots[--freeSlotCount];
    } else if (slotsTaken < System::MAX_POOL_THREADS) {
      slot = slotsTaken++;
    }
  }
  threadSlot = slot;
  if (slot != NO_POOL) {
    static base::ThreadExit exit(giveSlotBack);
    exit.arm();
  }
  return slot;
}

}  // namespace

// The first use of the pool by a thread: its slot and its list.
System::StateList* System::makeStateList() noexcept {
  int slot = threadSlot;
  if (slot < 0 && (slot == NO_POOL || (slot = takeSlot()) == NO_POOL)) {
    return nullptr;
  }
  if (stateLists_[slot] == nullptr) {
    stateLists_[slot] = new (std::nothrow) StateList();
  }
  return stateLists_[slot];
}

inline System::StateList* System::stateList() noexcept {
  const int slot = threadSlot;
  if (slot >= 0) {
    if (StateList* list = stateLists_[slot]) {
      return list;
    }
  }
  return makeStateList();
}

SymbolicState* System::newState() {
  if (StateList* list = stateList()) {
    while (list->head != nullptr) {
      SymbolicState* state = list->head;
      list->head = state->nextFree;
      --list->size;
      if (state->fitsSystem()) {
        return state;
      }
      // Made before the driver registered further variables or processes:
      // its arrays are too short for the system now.
      delete state;
    }
  }
  return new SymbolicState(this);
}

void System::releaseState(SymbolicState* state) noexcept {
  StateList* list = state->getSystem()->stateList();
  if (list == nullptr) {
    delete state;
    return;
  }
  state->nextFree = list->head;
  list->head = state;
  ++list->size;
}

std::size_t System::pooledStates() const {
  std::size_t n = 0;
  for (int slot = 0; slot < MAX_POOL_THREADS; ++slot) {
    if (const StateList* list = stateLists_[slot]) {
      n += list->size;
    }
  }
  return n;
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

// The calling thread's snapshot of modest updates: `length` integers.
struct ModestScratch {
  int32_t* words;
  int length;
};
constinit thread_local ModestScratch modestScratch = {nullptr, 0};

void freeModestScratch() {
  delete[] modestScratch.words;
  modestScratch = {nullptr, 0};
}

void growModestScratch(int length) {
  static base::ThreadExit exit(freeModestScratch);
  auto* words = new int32_t[static_cast<std::size_t>(length)];
  delete[] modestScratch.words;
  modestScratch = {words, length};
  exit.arm();
}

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
  // The snapshot belongs to the calling thread: concurrent searches update
  // their own states.
  if (modestScratch.length < stateSlots_) {
    growModestScratch(stateSlots_);
  }
  ModestState snapshot(state, modestScratch.words, stateSlots_);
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
