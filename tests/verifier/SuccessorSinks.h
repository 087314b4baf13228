#pragma once
// Sinks of successors for the tests of the delay, extrapolation and sorting
// stages: one that keeps what it is given (and gives the states back to
// their pool when it dies), and one that refuses everything as a stage does
// (giving the state back first).

#include <vector>

#include "pipeline/stage.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/Successor.h"

namespace stagetest {

struct Collect : pipeline::Sink<Successor> {
  std::vector<Successor> items;
  bool put(Successor* successor) override {
    items.push_back(*successor);
    return true;
  }
  SymbolicState& last() const { return *items.back().state; }
  ~Collect() override {
    for (const Successor& item : items) {
      System::releaseState(item.state);
    }
  }
};

struct Refuse : pipeline::Sink<Successor> {
  bool put(Successor* successor) override {
    System::releaseState(successor->state);
    return false;
  }
};

}  // namespace stagetest
