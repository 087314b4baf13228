#pragma once
// Test doubles for the runtime model's tests: a PublicState over plain arrays
// whose clock part is either a federation (symbolic kind), a vector of
// readings (concrete kind) or absent (discrete kind), plus probe expressions
// that count their evaluations or fail on purpose.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/Exceptions.h"
#include "dbm/fed.h"
#include "runtime/Expression.h"
#include "runtime/PublicState.h"
#include "runtime/RuntimeErrors.h"

namespace runtimetest {

class StateDouble : public PublicState {
 public:
  enum class Kind { discrete, symbolic, concrete };

  // The symbolic kind starts with the unconstrained zone over `clocks`
  // clocks (the reference clock included); the concrete kind with every
  // reading 0.
  explicit StateDouble(Kind kind = Kind::discrete, uint32_t clocks = 1, std::size_t variables = 4,
                       std::size_t metas = 4)
      : kind(kind), written(variables, 0), metas(metas, 0), zone(clocks), readings(clocks, 0.0) {
    zone.assignUnconstrained();
  }

  Kind kind;
  // Writes land in `written`; reads come from `read` when a test installed
  // a separate read array (like a decorator that answers the forms apart),
  // else from `written`.
  std::vector<int32_t> written;
  std::vector<int32_t> read;
  std::vector<int32_t> metas;
  std::vector<const Location*> locations;
  dbm::fed_t zone;
  std::vector<double> readings;

  // What constrain received, call by call.
  std::vector<std::vector<dbm::Constraint>> constrainCalls;
  std::vector<const dbm::Constraint*> constrainArrays;

  int32_t* getVariables() override { return written.data(); }
  const int32_t* getVariables() const override { return read.empty() ? written.data() : read.data(); }
  int32_t* getMetaVariables() override { return metas.data(); }

  bool constrain(const dbm::Constraint* constraints, uint32_t n) override {
    constrainCalls.emplace_back(constraints, constraints + n);
    constrainArrays.push_back(constraints);
    if (kind == Kind::concrete) {
      for (uint32_t k = 0; k < n; ++k) {
        const double difference = readings[constraints[k].i] - readings[constraints[k].j];
        const double c = dbm::rawValue(constraints[k].bound);
        if (dbm::isStrict(constraints[k].bound) ? !(difference < c) : !(difference <= c + 1e-14)) {
          return false;
        }
      }
      return true;
    }
    return zone.addConstraints(constraints, n);
  }
  bool satisfies(int i, int j, dbm::RawBound bound) override {
    return zone.canSatisfy(static_cast<uint32_t>(i), static_cast<uint32_t>(j), bound);
  }
  void resetClock(int i, int32_t value) override {
    if (kind == Kind::concrete) {
      readings[i] = value;
    } else {
      zone.resetClock(static_cast<uint32_t>(i), value);
    }
  }
  void copyClock(int i, int j) override { zone.copyClock(static_cast<uint32_t>(i), static_cast<uint32_t>(j)); }
  const Location* getLocation(int process) const override { return locations.at(process); }
  System* getSystem() const override { return nullptr; }
  void setClockValue(int i, double value) override { readings[i] = value; }
  void getClockValue(int i, double& value) const override { value = readings[i]; }

  // The double is never a SymbolicState: code that needs the federation
  // itself is tested on real states (runtime/SymbolicState.h). The concrete
  // answer is only compared with null by the code under test.
  SymbolicState* asSymbolicState() override { return nullptr; }
  ConcreteState* asConcreteState() override {
    return kind == Kind::concrete ? reinterpret_cast<ConcreteState*>(this) : nullptr;
  }
};

// A clock-free expression with a fixed value that counts its evaluations;
// `fails` makes it raise CannotEvaluateExpression instead.
class Probe : public TrivialExpression {
 public:
  explicit Probe(int32_t value, bool fails = false) : value(value), fails(fails) {}

  int32_t value;
  bool fails;
  int evaluations = 0;

  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState*) override {
    ++evaluations;
    if (fails) {
      throw CannotEvaluateExpression("$Division_by_zero", ZYNT::SourceSpan(3, 9));
    }
    return value;
  }
};

}  // namespace runtimetest
