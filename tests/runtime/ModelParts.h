#pragma once
// Building blocks for the tests of the compiled model's structure: literal
// expressions, clock bounds as the compiler shapes them, stand-ins for
// updates and guards with chosen read and write sets, an expression that
// leaves a real value in the state, and a visitor that records the model
// walk.

#include <set>
#include <string>
#include <vector>

#include "runtime/ClockConstraints.h"
#include "runtime/Edge.h"
#include "runtime/Expression.h"
#include "runtime/Location.h"
#include "runtime/ModelVisitor.h"
#include "runtime/Process.h"
#include "runtime/PublicState.h"
#include "runtime/System.h"

namespace modeltest {

inline ExpressionRef constant(int32_t value) { return ExpressionRef(new Constant(value)); }

// x_clock <= c (an upper bound: the j side names no clock).
inline ExpressionRef atMost(int clock, int32_t c) {
  return ExpressionRef(
      new ClockExpr(ClockConstraint(constant(clock), constant(0), constant(c), 0, {clock}, {}, c, c, {})));
}

// x_clock >= c, that is 0 - x_clock <= -c (a lower bound: the i side names no clock).
inline ExpressionRef atLeast(int clock, int32_t c) {
  return ExpressionRef(
      new ClockExpr(ClockConstraint(constant(0), constant(clock), constant(-c), 0, {}, {clock}, -c, -c, {})));
}

// A clock-free expression with the given value, read set and write set: the
// stand-in for a compiled guard, update or synchronisation.
class Effect : public TrivialExpression {
 public:
  Effect(int32_t value, std::set<int> readSet, std::set<int> writeSet) : value(value) {
    reads = std::move(readSet);
    writes = std::move(writeSet);
  }
  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState*) override { return value; }

  int32_t value;
};

inline ExpressionRef effect(std::set<int> reads, std::set<int> writes, int32_t value = 0) {
  return ExpressionRef(new Effect(value, std::move(reads), std::move(writes)));
}

// A real-valued expression: leaves its value in the state's realResult.
class RealValue : public TrivialExpression {
 public:
  explicit RealValue(double value) : value(value) {}
  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState* state) override {
    state->realResult = value;
    return 0;
  }

  double value;
};

// An edge labelled as the compiler labels one: guard 1 (or the given clock
// guard), synchronisation 0 with text "tau" unless ids are given.
inline ObjectRef<Edge> makeEdge(Location* source, Location* target, std::set<int> syncIds = {},
                                ExpressionRef clockGuard = nullptr, ExpressionRef update = nullptr) {
  ObjectRef<Edge> edge(new Edge());
  edge->source = source;
  edge->target = target;
  edge->setWeight(constant(1), "");
  edge->setGuard(constant(1), clockGuard != nullptr ? clockGuard : constant(1), "");
  edge->setUpdate(update != nullptr ? update : constant(0), "");
  if (syncIds.empty()) {
    edge->setSync(constant(0), {}, "tau");
  } else {
    edge->setSync(constant(*syncIds.begin()), syncIds, "sync");
  }
  return edge;
}

// Registers a process with `count` locations named prefix0, prefix1, ...
// (the store must have room), each with its location variable; the first is
// initial.
inline Process* addProcess(System& system, const std::string& name, int count, const std::string& prefix = "l") {
  Process* process = new Process(static_cast<std::size_t>(count), name);
  system.addProcess(process);
  for (int i = 0; i < count; ++i) {
    Location& location = system.locations().add(process->pid, i, prefix + std::to_string(i), false, false);
    process->setLocationAt(static_cast<std::size_t>(i), &location);
    system.addLocationVariable(process->pid, &location);
  }
  process->initialLocation = process->locations[0];
  return process;
}

// Records the model walk as names: locations and processes by name, edges as
// "source->target", the system as "system".
class WalkRecorder : public ModelVisitor {
 public:
  std::vector<std::string> seen;
  void visitSystem(System&) override { seen.push_back("system"); }
  void visitProcess(Process& p) override { seen.push_back(p.name); }
  void visitLocation(Location& l) override { seen.push_back(l.name); }
  void visitEdge(Edge& e) override { seen.push_back(e.source->name + "->" + e.target->name); }
};

}  // namespace modeltest
