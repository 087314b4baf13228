/*
 * Evaluates a list of integer expressions on a state into a vector and compares such vectors
 * position by position. A guarded measure becomes a single expression that yields LOWEST while its
 * guard is 0, so the evaluation loop needs no case for guards. Compared vectors must have equal
 * length.
 */
#include "storage/ProgressValue.h"

#include <cassert>
#include <utility>

#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage {

ProgressExpression::ProgressExpression(ExpressionRef guard, ExpressionRef measure)
    : guard(std::move(guard)), measure(std::move(measure)) {}

void ProgressExpression::accept(ExpressionVisitor& visitor) const {
  guard->accept(visitor);
  measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(PublicState* state) {
  // The measure is not evaluated at all while the guard is 0.
  return guard->evaluate(state) == 0 ? ProgressValue::LOWEST : measure->evaluate(state);
}

ExpressionRef makeProgressExpression(const ProgressMeasure& measure) {
  if (measure.guard == nullptr) {
    return measure.measure;
  }
  return ExpressionRef(new ProgressExpression(measure.guard, measure.measure));
}

ProgressValue ProgressValue::lowest(std::size_t components) {
  return ProgressValue(std::vector<int32_t>(components, LOWEST));
}

ProgressValue ProgressValue::of(const std::vector<ExpressionRef>& expressions, SymbolicState& state) {
  ProgressValue value;
  value.assign(expressions, state);
  return value;
}

void ProgressValue::assign(const std::vector<ExpressionRef>& expressions, SymbolicState& state) {
  // Every component is overwritten below, so one value can be reused for state after state.
  components_.resize(expressions.size());
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    components_[i] = expressions[i]->evaluate(&state);
  }
}

// A partial order, not a lexicographic one: of (1 5) and (2 3), neither is at least the other.
bool ProgressValue::atLeast(const ProgressValue& other) const {
  assert(other.size() == size());
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (components_[i] < other.components_[i]) {
      return false;
    }
  }
  return true;
}

// Every component must be strictly larger, so (2 3) is not greater than (1 3), and two empty
// values pass.
bool ProgressValue::greaterThan(const ProgressValue& other) const {
  assert(other.size() == size());
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (components_[i] <= other.components_[i]) {
      return false;
    }
  }
  return true;
}

bool ProgressValue::differs(const ProgressValue& other) const {
  assert(other.size() == size());
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (components_[i] != other.components_[i]) {
      return true;
    }
  }
  return false;
}

// Unless a component wraps, a.atLeast(b) after b.increment() answers what a.greaterThan(b) did
// before.
void ProgressValue::increment() {
  for (int32_t& component : components_) {
    // Wraps around at the top of the range instead of overflowing.
    component = static_cast<int32_t>(static_cast<uint32_t>(component) + 1u);
  }
}

void ProgressValue::print(std::ostream& out) const {
  out << '(';
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (i != 0) {
      out << ' ';
    }
    out << components_[i];
  }
  out << ')';
}

}  // namespace storage
