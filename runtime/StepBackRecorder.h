#pragma once
// StepBackRecorder: the decorator with which System::stepBack runs a
// transition backwards. Over a discrete source state it serves the variables
// from two caller buffers (SimulatingStateDecorator), so updates change only
// the buffers, and instead of applying clock constraints and clock resets it
// records them in order: constrain appends its constraints and answers true,
// resetClock appends (clock, value). Tests with satisfies answer true and are
// not recorded; clock copies are neither recorded nor undone.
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
#include <utility>
#include <vector>

#include "dbm/fed.h"
#include "runtime/StateDecorators.h"

class StepBackRecorder : public SimulatingStateDecorator {
 public:
  // The recorded constraints, in recording order (those before the first
  // disjunction when `region` is present).
  std::vector<dbm::Constraint> constraints;
  // The recorded clock assignments (clock, value), in recording order.
  std::vector<std::pair<int, int32_t>> resets;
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
  void resetClock(int i, int32_t value) override { resets.emplace_back(i, value); }
  // Starts `region` (every clock non-negative) when it is absent, then
  // leaves in it the union of the parts where left and where right hold.
  int32_t evaluateDisjunction(Expression& left, Expression& right) override;

  // The predecessor zone from a recording: before an assignment x := v the
  // clock could have had any value, and the zone must have allowed x = v
  // after it, so the resets are undone from the last to the first; then the
  // zone is narrowed by the constraints and the region (null: none).
  static void applyInverse(const std::vector<std::pair<int, int32_t>>& resets,
                           const std::vector<dbm::Constraint>& constraints, const dbm::fed_t* region, dbm::fed_t& zone);

 private:
  uint32_t dimension;
};
