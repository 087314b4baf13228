#pragma once
// StepBackRecorder: the decorator with which System::stepBack runs a
// transition backwards. Over a discrete source state it serves the variables
// from two caller buffers (SimulatingStateDecorator), so updates change only
// the buffers, and instead of applying clock constraints and clock resets it
// records them in order: constrain appends its constraints and answers true,
// resetClock appends (clock, value). Tests with satisfies answer true and are
// not recorded; clock copies are neither recorded nor undone.
//
// A stack object; only its two recording arrays allocate.

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/StateDecorators.h"

class StepBackRecorder : public SimulatingStateDecorator {
 public:
  // The recorded constraints, in recording order.
  std::vector<dbm::Constraint> constraints;
  // The recorded clock assignments (clock, value), in recording order.
  std::vector<std::pair<int, int32_t>> resets;

  StepBackRecorder(DiscreteState* inner, int32_t* variables, int32_t* metaVariables)
      : SimulatingStateDecorator(inner, variables, metaVariables) {}

  bool constrain(const dbm::Constraint* recorded, uint32_t n) override {
    constraints.insert(constraints.end(), recorded, recorded + n);
    return true;
  }
  void resetClock(int i, int32_t value) override { resets.emplace_back(i, value); }
};
