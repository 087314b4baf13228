#pragma once
// Progress measures at run time: the expression that applies a measure's
// guard (ProgressExpression) and the value of all measures on one state
// (ProgressValue), by which the sweep-line lists place states into layers.
//
// A model's progress measures are integer expressions over the discrete
// state, each optionally guarded, that the modeller expects not to decrease
// along a step. A guarded measure whose guard is false on a state yields
// ProgressValue::LOWEST there, the least progress, which is also what the
// first layer of a sweep-line list holds in every component.
//
// Values compare pointwise: a is at least b when every component of a is at
// least b's; two values can be incomparable. Both operands of a comparison
// have the same number of components (one per progress expression of the
// run); debug builds assert it.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "runtime/Expression.h"

class SymbolicState;
struct ProgressMeasure;

namespace storage {

/**
 * A guarded progress measure: evaluates to ProgressValue::LOWEST where the
 * guard is 0 and to the measure's value elsewhere. Clock-free and convex;
 * its read and write sets are left empty (the lists evaluate it only to
 * place states). Evaluation failures of guard or measure pass through.
 */
class ProgressExpression : public TrivialExpression {
 public:
  /** Holds one reference to each; both must be non-null. */
  ProgressExpression(ExpressionRef guard, ExpressionRef measure);

  const ExpressionRef& getGuard() const { return guard; }
  const ExpressionRef& getMeasure() const { return measure; }

  /** The guard's accept, then the measure's, with the same visitor. */
  void accept(ExpressionVisitor& visitor) const override;
  int32_t evaluate(PublicState* state) override;

 private:
  ExpressionRef guard;
  ExpressionRef measure;
};

/** The measure itself when the measure has no guard, otherwise a new ProgressExpression over both. */
ExpressionRef makeProgressExpression(const ProgressMeasure& measure);

/** One component per progress measure, in the order of the system's list. */
class ProgressValue {
 public:
  /** The least progress: 0xc0000001. */
  static constexpr int32_t LOWEST = -1073741823;

  /** The empty value (no components). */
  ProgressValue() = default;

  /** As many components as expressions, each LOWEST. */
  static ProgressValue lowest(std::size_t components);
  /** Component i := expression i evaluated on the state. */
  static ProgressValue of(const std::vector<ExpressionRef>& expressions, SymbolicState& state);
  /** The same in place, reusing this value's storage (no allocation once it has the length). */
  void assign(const std::vector<ExpressionRef>& expressions, SymbolicState& state);

  /** Every component is at least the other's (true for the empty value). */
  bool atLeast(const ProgressValue& other) const;
  /** Every component is greater than the other's (true for the empty value). */
  bool greaterThan(const ProgressValue& other) const;
  /** Some component differs from the other's (false for the empty value); a value that does not differ is equal. */
  bool differs(const ProgressValue& other) const;
  /** Not atLeast: some component is below the other's. */
  bool notAtLeast(const ProgressValue& other) const { return !atLeast(other); }
  /** Adds 1 to every component. */
  void increment();

  std::size_t size() const { return components_.size(); }
  int32_t operator[](std::size_t i) const { return components_[i]; }
  const std::vector<int32_t>& components() const { return components_; }

  /** "(" then the components in decimal separated by " ", then ")"; "()" when empty. */
  void print(std::ostream& out) const;

 private:
  explicit ProgressValue(std::vector<int32_t> components) : components_(std::move(components)) {}

  std::vector<int32_t> components_;
};

inline std::ostream& operator<<(std::ostream& out, const ProgressValue& value) {
  value.print(out);
  return out;
}

}  // namespace storage
