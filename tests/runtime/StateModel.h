#pragma once
// Building blocks for the tests that run on real states: update expressions
// as the compiler would shape them (assignment, clock copy), a fixture base
// that owns a System and clears the process-wide channel table around each
// test, and a reader of a federation's integer points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "runtime/ChannelTable.h"
#include "runtime/Expression.h"
#include "runtime/PublicState.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "runtime/Variable.h"

namespace statetest {

// target := source (a clock target resets the clock). Answers 0.
class Assign : public TrivialExpression {
 public:
  Assign(Variable* target, ExpressionRef source) : target(target), source(std::move(source)) {
    reads = this->source->reads;
    writes = {target->index()};
  }
  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState* state) override {
    target->setValue(state, source->evaluate(state));
    return 0;
  }

  Variable* target;
  ExpressionRef source;
};

inline ExpressionRef assign(Variable* target, ExpressionRef source) {
  return ExpressionRef(new Assign(target, std::move(source)));
}
inline ExpressionRef assign(Variable* target, int32_t value) { return assign(target, modeltest::constant(value)); }

// first, then second.
inline ExpressionRef sequence(ExpressionRef first, ExpressionRef second) {
  return ExpressionRef(new CommaExpression(std::move(first), std::move(second)));
}

// Clock i := clock j.
class CopyClock : public TrivialExpression {
 public:
  CopyClock(int i, int j) : i(i), j(j) {}
  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState* state) override {
    state->copyClock(i, j);
    return 0;
  }

  int i;
  int j;
};

// A fixture base owning the system under test; the process-wide channel
// table is empty before and after every test.
class StateTest : public testing::Test {
 protected:
  StateTest() { ChannelTable::global().clear(); }
  ~StateTest() override {
    ChannelTable::global().clear();
    SymbolicState::setCostFunction(nullptr);
  }

  System system;
};

// The integer valuations (v_1, ..., v_{n-1}) with every v_k in 0..limit that
// the federation holds, as "(v1,v2) " texts in increasing order.
inline std::string points(const dbm::fed_t& zone, int32_t limit = 8) {
  const uint32_t dim = zone.getDimension();
  std::vector<int32_t> point(dim, 0);
  std::string out;
  for (;;) {
    if (zone.containsIntPoint(point.data(), dim)) {
      out += "(";
      for (uint32_t k = 1; k < dim; ++k) {
        out += (k > 1 ? "," : "") + std::to_string(point[k]);
      }
      out += ") ";
    }
    uint32_t k = dim - 1;
    while (k >= 1 && point[k] == limit) {
      point[k--] = 0;
    }
    if (k < 1) {
      return out;
    }
    ++point[k];
  }
}

// A federation over `dim` clocks holding the single zone given by the
// constraints (on top of every clock >= 0).
inline dbm::fed_t zoneOf(uint32_t dim, std::vector<dbm::Constraint> constraints) {
  dbm::fed_t zone(dim);
  zone.assignUnconstrained();
  if (!constraints.empty()) {
    zone.addConstraints(constraints.data(), static_cast<uint32_t>(constraints.size()));
  }
  return zone;
}

inline dbm::Constraint upTo(int clock, int32_t c) { return {clock, 0, dbm::rawNonStrict(c)}; }
inline dbm::Constraint below(int clock, int32_t c) { return {clock, 0, dbm::rawStrict(c)}; }
inline dbm::Constraint atLeast(int clock, int32_t c) { return {0, clock, dbm::rawNonStrict(-c)}; }
inline dbm::Constraint above(int clock, int32_t c) { return {0, clock, dbm::rawStrict(-c)}; }

}  // namespace statetest
