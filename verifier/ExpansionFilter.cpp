#include "verifier/ExpansionFilter.h"

#include <string>

#include "base/Exceptions.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"
#include "runtime/Edge.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorFilterBroadcast.h"

namespace {

// The member made from the table's entry, owned by `members`; null when the
// name yields no stage.
template <class T>
T* addMember(pipeline::ConnectableCollection& members, FilterConfiguration& configuration, const char* name) {
  std::unique_ptr<T> stage = configuration.createAs<T>(name);
  T* member = stage.get();
  if (member != nullptr) {
    members.add(stage.release());
  }
  return member;
}

void require(const void* stage, const char* name) {
  if (stage == nullptr) {
    throw Bug(std::string("ExpansionFilter: state-space reduction needs a \"") + name + "\" stage");
  }
}

// Lets on only the successors that the reduction drops from the passed set
// (keepInPassed 0, as the successor stage set it for the successor's own
// transition); gives the others back.
class DroppedOnly : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  bool put(Successor* item) override {
    if (item == nullptr) {
      return false;
    }
    if (item->state->keepInPassed != 0) {
      System::releaseState(item->state);
      return false;
    }
    return output->put(item);
  }
};

}  // namespace

ExpansionFilter::ExpansionFilter(FilterConfiguration& configuration)
    : callback(pipeline::makeMemberSink<Successor>(this, &ExpansionFilter::onTransition)) {
  transition = addMember<pipeline::Filter<SymbolicState, Successor>>(members, configuration, stages::TRANSITION_FILTER);
  copy = addMember<pipeline::Filter<Successor, Successor>>(members, configuration, stages::COPY_FILTER);
  successor = addMember<pipeline::Filter<Successor, Successor>>(members, configuration, stages::SUCCESSOR_FILTER);
  delay = addMember<pipeline::Filter<Successor, Successor>>(members, configuration, stages::DELAY_FILTER);
  traceStore = addMember<pipeline::Filter<Successor, Successor>>(members, configuration, stages::TRACESTORE_FILTER);
  list = addMember<storage::PassedWaitingList>(members, configuration, stages::PASSED_WAITING_LIST);
}

ExpansionFilter::~ExpansionFilter() = default;

void ExpansionFilter::set(const char* key, void* value) {
  if (key == verifier::STATISTICS) {
    return;
  }
  CompoundFilter::set(key, value);
  pipeline::take(key, value, verifier::SYSTEM, system);
  pipeline::take(key, value, verifier::SPACEOPT, reduction);
  if (key == verifier::TRACESTORE) {
    hasTraceStore = value != nullptr;
  }
}

void ExpansionFilter::prepare() {
  if (reduction != 0) {
    require(transition, stages::TRANSITION_FILTER);
    require(copy, stages::COPY_FILTER);
    require(successor, stages::SUCCESSOR_FILTER);
    require(list, stages::PASSED_WAITING_LIST);
  }
  CompoundFilter::prepare();

  if (transition != nullptr) {
    if (copy != nullptr) {
      transition->connect(copy);
      copy->connect(callback.get());
    } else {
      transition->connect(callback.get());
    }
  }

  // The broadcast successor stage splits a broadcast into pieces in which
  // different receivers take part, so only each piece's own target and
  // transition tell whether the reduction dropped it: its successors are
  // chosen after that stage, not before.
  piecewise = dynamic_cast<SuccessorFilterBroadcast*>(successor) != nullptr;
  if (piecewise && droppedOnly == nullptr) {
    droppedOnly = std::make_unique<DroppedOnly>();
  }
  if (successor != nullptr) {
    pipeline::Filter<Successor, Successor>* last = successor;
    if (piecewise) {
      last->connect(droppedOnly.get());
      last = droppedOnly.get();
    }
    if (hasTraceStore && traceStore != nullptr) {
      last->connect(traceStore);
      last = traceStore;
    }
    if (delay != nullptr) {
      last->connect(delay);
      last = delay;
    }
    if (list != nullptr) {
      last->connect(list);
    } else {
      last->connect(output);
    }
  }
  if (list != nullptr) {
    list->connect(output);
  }
}

bool ExpansionFilter::onTransition(Successor* item) {
  if (piecewise) {
    // Every successor, and the null item that ends the batch of one source
    // state, so that the broadcast stage emits the pieces it collected.
    return successor->put(item);
  }
  if (item == nullptr) {
    return false;
  }
  SymbolicState* state = item->state;
  for (Edge* const* edge = item->transition; *edge != nullptr; ++edge) {
    state->setLocation((*edge)->process->pid, (*edge)->target);
  }
  const bool committed = state->anyCommittedInGroup(-1);
  const bool entered = !state->noneInMarkedLocation(item->transition);
  // The successors that the reduction at this level did not keep: level 3
  // keeps what level 2 keeps (verifier/SuccessorFilter.h).
  if ((reduction >= 2 || committed) && !entered) {
    return successor->put(item);
  }
  System::releaseState(state);
  return false;
}

bool ExpansionFilter::put(SymbolicState* state) {
  if (reduction != 0) {
    try {
      transition->put(state->clone());
      storage::SymbolicStateReference* waiting = nullptr;
      while (list->get(waiting)) {
        SymbolicStateHandle recreated(state->system->newState());
        waiting->load(recreated.get());
        waiting->done(true);
        transition->put(recreated.release());
      }
    } catch (...) {
      System::releaseState(state);
      throw;
    }
  }
  Successor stored(state, Successor::emptyTransition());
  return output->put(&stored);
}

pipeline::Connectable* createExpansionFilter(FilterConfiguration& configuration, const char*) {
  return new ExpansionFilter(configuration);
}
