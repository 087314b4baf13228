/*
 * Runs a chain of inner stages on a clone of the source state and reports the surviving
 * transitions against the source itself. CopySource remembers the source and sends the clone in;
 * RestoreSource, at the far end, reads that pointer back and swaps it in for each computed state.
 * The two therefore depend on the chain running inside the call to CopySource::put(). The
 * constructor creates the stages, prepare() links them once the output is known, and put() needs
 * both done.
 */
#include "verifier/SpecialLivenessTransitionFilter.h"

#include <memory>

#include "base/Exceptions.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/PriorityFilter.h"
#include "verifier/SuccessorFilterBroadcast.h"
#include "verifier/SuccessorSideFilters.h"

bool CopySource::put(SymbolicState* state) {
  // Set before the clone is handed on, because RestoreSource reads it while the output's put is
  // still running.
  current = state;
  return output->put(state->clone());
}

bool RestoreSource::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  // The computed state is released before its pointer is overwritten; afterwards nothing here
  // could reach it. The item then only borrows the source state.
  System::releaseState(item->state);
  item->state = from.source();
  return output->put(item);
}

namespace {
// The configuration's transition stage, or null when it has none of the
// kind this chain needs (a stage of another kind is deleted).
pipeline::Filter<SymbolicState, Successor>* makeTransitions(FilterConfiguration& configuration) {
  std::unique_ptr<pipeline::Connectable> stage(configuration.create(stages::TRANSITION_FILTER));
  auto* typed = dynamic_cast<pipeline::Filter<SymbolicState, Successor>*>(stage.get());
  if (typed != nullptr) {
    // Ownership leaves the unique_ptr only after the cast has succeeded, so a stage of the wrong
    // kind is deleted on return.
    stage.release();
  }
  return typed;
}

template <class T>
T* adopt(pipeline::ConnectableCollection& members, pipeline::Connectable* stage) {
  // Added under its base type before the cast, so the collection holds the stage even if the cast
  // gives null.
  members.add(stage);
  return dynamic_cast<T*>(stage);
}
}  // namespace

SpecialLivenessTransitionFilter::SpecialLivenessTransitionFilter(bool withPriorities, bool withGuardedBroadcast,
                                                                 FilterConfiguration& configuration) {
  copySource = new CopySource();
  members.add(copySource);
  transitions = makeTransitions(configuration);
  members.add(transitions);
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  copier = adopt<SuccessorStage>(members, createLazyCopyFilter(configuration, stages::COPY_FILTER));
  if (withPriorities) {
    priorities = adopt<SuccessorStage>(members, createPriorityFilter(configuration, stages::PRIORITY_FILTER));
  }
  if (withGuardedBroadcast) {
    broadcastSuccessors =
        adopt<SuccessorStage>(members, createSuccessorFilterBroadcast(configuration, stages::SUCCESSOR_FILTER));
  }
  restoreSource = new RestoreSource(*copySource);
  members.add(restoreSource);
}

void SpecialLivenessTransitionFilter::prepare() {
  if (transitions == nullptr) {
    throw Bug("The liveness transition stage has no transition stage to run");
  }
  if (output == nullptr) {
    throw Bug("The liveness transition stage has no output");
  }
  copySource->connect(transitions);
  // The chain is linked from back to front, with `next` as the stage the preceding one must feed.
  // For (0, 1) it goes from restoreSource to broadcastSuccessors to copier, and transitions is
  // then connected to copier.
  pipeline::Sink<Successor>* next = restoreSource;
  if (broadcastSuccessors != nullptr) {
    broadcastSuccessors->connect(next);
    next = broadcastSuccessors;
    if (priorities == nullptr) {
      // The broadcast stage needs successors that own their states.
      copier->connect(next);
      next = copier;
    }
  }
  if (priorities != nullptr) {
    priorities->connect(next);
    next = priorities;
  }
  transitions->connect(next);
  restoreSource->connect(output);
  // Comes after the wiring, so the inner stages are prepared with their outputs already connected.
  CompoundFilter::prepare();
}

bool SpecialLivenessTransitionFilter::put(SymbolicState* state) {
  // The answer is dropped: the closing item follows whether or not any transition survived. An
  // exception skips it.
  copySource->put(state);
  // Lives on the stack and borrows the caller's state, so the item is valid only during the call
  // below.
  Successor closing(state, Successor::emptyTransition());
  return output->put(&closing);
}

pipeline::Connectable* createSpecialLivenessTransitionFilter(FilterConfiguration& configuration, const char*) {
  return new SpecialLivenessTransitionFilter(false, true, configuration);
}

pipeline::Connectable* createPriorityLivenessTransitionFilter(FilterConfiguration& configuration, const char*) {
  return new SpecialLivenessTransitionFilter(true, false, configuration);
}

pipeline::Connectable* createPriorityBroadcastLivenessTransitionFilter(FilterConfiguration& configuration,
                                                                       const char*) {
  return new SpecialLivenessTransitionFilter(true, true, configuration);
}
