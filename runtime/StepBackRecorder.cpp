// System::stepBack: the predecessor zone of a transition, computed by running
// the transition on a StepBackRecorder and applying the inverse of what it
// recorded to the zone.

#include "runtime/StepBackRecorder.h"

#include "dbm/fed.h"
#include "runtime/DiscreteState.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/System.h"
#include "runtime/detail/StackBuffer.h"

void System::stepBack(DiscreteState* state, Edge* const* edges, dbm::fed_t& zone, Expression* extra, int group,
                      const uint8_t* mask) {
  runtime::detail::StackBuffer<int32_t, 256> variables(static_cast<std::size_t>(state->variableCount()));
  runtime::detail::StackBuffer<int32_t, 64> metaVariables(static_cast<std::size_t>(state->metaVariableCount()));
  StepBackRecorder recorder(state, variables.data(), metaVariables.data());

  for (const ObjectRef<Process>& process : processes_) {
    const int pid = process->pid;
    const bool selected = mask != nullptr ? mask[pid] != 0 : group < 0 || process->group == group;
    const Location* location = state->getLocation(pid);
    if (selected && location->invariant != nullptr) {
      location->invariant->evaluate(&recorder);
    }
  }
  if (extra != nullptr) {
    extra->evaluate(&recorder);
  }
  for (Edge* const* edge = edges; edge != nullptr && *edge != nullptr; ++edge) {
    (*edge)->satisfiesClockGuard(&recorder);
  }
  executeUpdates(&recorder, edges);

  // Before an assignment x := v the clock could have had any value; after it
  // the zone must have allowed x = v.
  for (auto reset = recorder.resets.rbegin(); reset != recorder.resets.rend(); ++reset) {
    const auto clock = static_cast<uint32_t>(reset->first);
    zone.restrictClockToValue(clock, reset->second);
    zone.unconstrainClock(clock);
  }
  if (!recorder.constraints.empty()) {
    zone.addConstraints(recorder.constraints.data(), static_cast<uint32_t>(recorder.constraints.size()));
  }
}
