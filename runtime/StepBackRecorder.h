#pragma once
// StepBackRecorder: the decorator with which System::stepBack runs a
// transition backwards. Over a discrete source state it serves the variables
// from two caller buffers (SimulatingStateDecorator), so updates change only
// the buffers, and instead of applying clock constraints, resets and copies
// it records them in order: constrain appends its constraints and answers
// true, resetClock and copyClock append a clock assignment (clock := value,
// clock := another clock) to one list, in the order the updates ran them,
// since the predecessor of a sequence of assignments is found by undoing
// them from the last to the first. Tests with satisfies answer true and are
// not recorded.
//
// A disjunction of clock constraints (a negated guard of the broadcast
// pieces or of the priorities, a guard with ||) cannot be a list of
// constraints: from the first one on, the recorder keeps a federation,
// `region`, the valuations that satisfy everything recorded since (each
// disjunction the union of its disjuncts), and constrain narrows it instead
// of appending to `constraints`. The recording is the conjunction of
// `constraints` and, when present, `region`.
//
// A stack object; only its two recording arrays and, after a disjunction,
// the federation allocate.

#include <cstdint>
#include <optional>
#include <vector>

#include "dbm/fed.h"
#include "runtime/StateDecorators.h"

class StepBackRecorder : public SimulatingStateDecorator {
 public:
  // clock := value when `from` is negative, else clock := clock `from`.
  struct ClockAssignment {
    int clock;
    int from;
    int32_t value;
  };

  // The recorded constraints, in recording order (those before the first
  // disjunction when `region` is present).
  std::vector<dbm::Constraint> constraints;
  // The recorded clock assignments, resets and copies, in recording order.
  std::vector<ClockAssignment> assignments;
  // From the first disjunction on: the valuations that satisfy every
  // constraint and disjunction recorded since (dimension as given).
  std::optional<dbm::fed_t> region;

  // `dimension`: the number of clocks of the zones the recording is applied
  // to, reference clock included.
  StepBackRecorder(DiscreteState* inner, int32_t* variables, int32_t* metaVariables, uint32_t dimension)
      : SimulatingStateDecorator(inner, variables, metaVariables), dimension(dimension) {}

  // Before the first disjunction: appended, true. After it: `region` is
  // narrowed; true while it is not empty.
  bool constrain(const dbm::Constraint* recorded, uint32_t n) override;
  void resetClock(int i, int32_t value) override { assignments.push_back({i, -1, value}); }
  // A copy of a clock onto itself changes nothing and is not recorded.
  void copyClock(int i, int j) override {
    if (i != j) {
      assignments.push_back({i, j, 0});
    }
  }
  // Starts `region` (every clock non-negative) when it is absent, then
  // leaves in it the union of the parts where left and where right hold.
  int32_t evaluateDisjunction(Expression& left, Expression& right) override;

  // The predecessor zone from a recording. The assignments are undone from
  // the last to the first: before x := v the clock could have had any value,
  // and the zone must have allowed x == v after it, so the zone keeps its
  // part with x == v and then frees x; before x := y likewise, with x == y in
  // place of x == v: what the zone asked of x after the copy binds y before
  // it. Then the zone is narrowed by the constraints and the region (null:
  // none). Exact: the result is every valuation from which the assignments
  // lead into the zone, within the constraints.
  static void applyInverse(const std::vector<ClockAssignment>& assignments,
                           const std::vector<dbm::Constraint>& constraints, const dbm::fed_t* region, dbm::fed_t& zone);

 private:
  uint32_t dimension;
};
