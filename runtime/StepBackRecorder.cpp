// System::stepBack: the predecessor zone of a transition, computed by running
// the transition on a StepBackRecorder and applying the inverse of what it
// recorded to the zone; the recorder's own operations.

#include "runtime/StepBackRecorder.h"

#include "dbm/fed.h"
#include "runtime/DiscreteState.h"
#include "runtime/Edge.h"
#include "runtime/Expression.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/System.h"
#include "runtime/detail/StackBuffer.h"

// Constraints gather in the list until a disjunction creates the region; later ones narrow the
// region directly and return its result.
bool StepBackRecorder::constrain(const dbm::Constraint* recorded, uint32_t n) {
  if (!region.has_value()) {
    constraints.insert(constraints.end(), recorded, recorded + n);
    return true;
  }
  return region->addConstraints(recorded, n);
}

int32_t StepBackRecorder::evaluateDisjunction(Expression& left, Expression& right) {
  if (!region.has_value()) {
    // Starts unconstrained although the list may already hold constraints: those stay there, and
    // applyInverse applies both list and region.
    region.emplace(dimension);
    region->assignUnconstrained();
  }
  // As on a symbolic state: each disjunct narrows a copy of what was
  // recorded before the disjunction, and the two parts are joined.
  const dbm::fed_t whole = *region;
  // Right is evaluated whether or not left holds, since each may contribute part of the region,
  // and it starts from whole so that left's constraints do not narrow it.
  if (left.evaluate(this) == 0) {
    *region = whole;
    return right.evaluate(this) != 0 ? 1 : 0;
  }
  const dbm::fed_t leftPart = *region;
  *region = whole;
  if (right.evaluate(this) != 0) {
    region->unionWith(leftPart);
  } else {
    *region = leftPart;
  }
  return 1;
}

void StepBackRecorder::applyInverse(const std::vector<ClockAssignment>& assignments,
                                    const std::vector<dbm::Constraint>& constraints, const dbm::fed_t* region,
                                    dbm::fed_t& zone) {
  // Undone last first, because a later assignment may read a clock set earlier. For x := 2, y :=
  // x, undoing the copy ties x to y and frees y; then x is restricted to 2 and freed.
  for (auto assignment = assignments.rbegin(); assignment != assignments.rend(); ++assignment) {
    const auto clock = static_cast<uint32_t>(assignment->clock);
    if (assignment->from < 0) {
      zone.restrictClockToValue(clock, assignment->value);
    } else {
      const dbm::Constraint equal[2] = {{assignment->clock, assignment->from, dbm::rawNonStrict(0)},
                                        {assignment->from, assignment->clock, dbm::rawNonStrict(0)}};
      zone.addConstraints(equal, 2);
    }
    zone.unconstrainClock(clock);
  }
  // Applied once the assignments are undone, because guards and invariants were recorded for the
  // clock values before the updates.
  if (!constraints.empty()) {
    zone.addConstraints(constraints.data(), static_cast<uint32_t>(constraints.size()));
  }
  if (region != nullptr) {
    zone.intersectWith(*region);
  }
}

// On entry zone holds the clock values after the transition, on return those before it. The state
// must still be the source state, whose variables the recorder copies, so the updates leave them
// unchanged.
void System::stepBack(DiscreteState* state, Edge* const* edges, dbm::fed_t& zone, Expression* extra, int group,
                      const uint8_t* mask) {
  runtime::detail::StackBuffer<int32_t, 256> variables(static_cast<std::size_t>(state->variableCount()));
  runtime::detail::StackBuffer<int32_t, 64> metaVariables(static_cast<std::size_t>(state->metaVariableCount()));
  StepBackRecorder recorder(state, variables.data(), metaVariables.data(), zone.getDimension());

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
  // Run last, since updates change the buffered variables that the invariants, extra and the
  // guards must read with their old values.
  executeUpdates(&recorder, edges);

  StepBackRecorder::applyInverse(recorder.assignments, recorder.constraints,
                                 recorder.region.has_value() ? &*recorder.region : nullptr, zone);
}
