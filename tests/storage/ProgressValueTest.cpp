// Progress measures at run time: guarded measures compiled from a model's
// progress section, and the pointwise comparisons and text of progress
// values.

#include "storage/ProgressValue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "runtime/ExpressionVisitor.h"
#include "tests/support/CompiledModel.h"

namespace {

using storage::ProgressValue;

// A value with the given components, evaluated from constants.
ProgressValue valueOf(std::vector<int32_t> components, SymbolicState& state) {
  // Wraps each number in a constant expression, so that test values are built through the same
  // evaluation as real measures.
  std::vector<ExpressionRef> constants;
  for (int32_t c : components) {
    constants.push_back(ExpressionRef(new Constant(c)));
  }
  return ProgressValue::of(constants, state);
}

// Each test gets its own compiled model and initial state, so it may change variables freely. The
// section declares a without a guard, and c guarded by b, which starts at 0. The state is made
// from the model, so model has to be declared first.
class ProgressValueTest : public testing::Test {
 protected:
  modeltest::CompiledModel model{
      "int[0,10] a = 2; int[0,1] b = 0; int[0,10] c = 7;"
      "process P() { state A; init A; }"
      "system P; progress { a; b : c; }"};
  SymbolicStateHandle state{model.initialState()};
};

TEST_F(ProgressValueTest, AGuardedMeasureIsLowestWhereItsGuardFails) {
  const std::vector<ProgressMeasure>& measures = model.system().progressMeasures;
  ASSERT_EQ(measures.size(), 2u);
  std::vector<ExpressionRef> expressions;
  for (const ProgressMeasure& measure : measures) {
    expressions.push_back(storage::makeProgressExpression(measure));
  }
  EXPECT_EQ(expressions[0].get(), measures[0].measure.get()) << "a measure without guard is used as it is";
  EXPECT_TRUE(dynamic_cast<storage::ProgressExpression*>(expressions[1].get()) != nullptr);
  EXPECT_TRUE(expressions[1]->trivial);

  // With b at 0 the guard fails and the second component is LOWEST, although c is 7. Setting b to
  // 1 below lets the 7 through, while a stays 2 in both.
  EXPECT_EQ(ProgressValue::of(expressions, *state).components(), (std::vector<int32_t>{2, ProgressValue::LOWEST}));
  model.variable("b").setValue(state.get(), 1);
  EXPECT_EQ(ProgressValue::of(expressions, *state).components(), (std::vector<int32_t>{2, 7}));

  // Evaluation in place reuses the value.
  ProgressValue reused = ProgressValue::lowest(5);
  model.variable("a").setValue(state.get(), 4);
  // The value starts with five components and has to end with two, so assign must replace the
  // length as well as the numbers. b is still 1 here, hence the 7.
  reused.assign(expressions, *state);
  EXPECT_EQ(reused.components(), (std::vector<int32_t>{4, 7}));
}

// Records the constants it is shown, in order.
class ConstantRecorder : public ExpressionVisitor {
 public:
  void visitConstant(const Constant& constant) override { seen.push_back(constant.getValue()); }
  std::vector<int32_t> seen;
};

TEST_F(ProgressValueTest, AcceptShowsTheGuardThenTheMeasure) {
  ExpressionRef guard(new Constant(0));
  ExpressionRef measure(new Constant(5));
  // The guard is the constant 0, so evaluating gives LOWEST and not 5, yet a visitor is still
  // shown both parts, guard first.
  ExpressionRef progress(new storage::ProgressExpression(guard, measure));
  ConstantRecorder recorder;
  progress->accept(recorder);
  EXPECT_EQ(recorder.seen, (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(progress->evaluate(state.get()), ProgressValue::LOWEST);
  EXPECT_EQ(guard->referenceCount(), 2) << "the progress expression holds one reference to its guard";
  // Drops the only reference to the progress expression, which destroys it; the local guard is
  // then the sole holder.
  progress = nullptr;
  EXPECT_EQ(guard->referenceCount(), 1) << "and releases it when it dies";
}

TEST_F(ProgressValueTest, ValuesComparePointwise) {
  // Expected results for a against b. atLeast needs every component of a to be no smaller, greater
  // needs every one to be strictly larger, and differs needs one unequal component.
  struct Case {
    std::vector<int32_t> a, b;
    bool atLeast, greater, differs;
  };
  // {2, 5} and {3, 1} are at least each other in neither direction, so the order is only partial.
  // {2, 5} against {2, 3} is not greater because the first components tie. For empty values there
  // is no component to fail, so greater holds although nothing differs.
  const Case cases[] = {
      {{2, 5}, {2, 3}, true, false, true}, {{2, 5}, {3, 1}, false, false, true}, {{3, 1}, {2, 5}, false, false, true},
      {{1, 2}, {0, 2}, true, false, true}, {{1, 3}, {0, 2}, true, true, true},   {{4, 4}, {4, 4}, true, false, false},
      {{}, {}, true, true, false},
  };
  for (const Case& c : cases) {
    const ProgressValue a = valueOf(c.a, *state);
    const ProgressValue b = valueOf(c.b, *state);
    SCOPED_TRACE(testing::Message() << a << " against " << b);
    EXPECT_EQ(a.atLeast(b), c.atLeast);
    EXPECT_EQ(a.notAtLeast(b), !c.atLeast);
    EXPECT_EQ(a.greaterThan(b), c.greater);
    EXPECT_EQ(a.differs(b), c.differs);
  }
}

TEST_F(ProgressValueTest, TheLowestValueIsBelowEveryOther) {
  const ProgressValue lowest = ProgressValue::lowest(2);
  EXPECT_EQ(lowest.components(), (std::vector<int32_t>{-1073741823, -1073741823}));
  // Every vector has at least one component above LOWEST, in one case by just 1, and some tie in
  // the other. That single component is enough to make lowest.atLeast(v) false.
  for (const std::vector<int32_t>& components : std::vector<std::vector<int32_t>>{
           {ProgressValue::LOWEST, -1073741822}, {0, 0}, {-5, ProgressValue::LOWEST}, {ProgressValue::LOWEST, 1}}) {
    const ProgressValue v = valueOf(components, *state);
    SCOPED_TRACE(testing::Message() << v);
    EXPECT_FALSE(lowest.atLeast(v));
    EXPECT_TRUE(v.atLeast(lowest));
  }
  EXPECT_TRUE(lowest.atLeast(lowest));
  EXPECT_FALSE(lowest.differs(ProgressValue::lowest(2)));
}

TEST_F(ProgressValueTest, PrintAndIncrement) {
  ProgressValue v = valueOf({3, -1, 0}, *state);
  std::ostringstream text;
  // The default value has no components and prints as an empty pair of parentheses.
  text << v << ProgressValue();
  EXPECT_EQ(text.str(), "(3 -1 0)()");
  v.increment();
  EXPECT_EQ(v.components(), (std::vector<int32_t>{4, 0, 1}));
  ProgressValue top = valueOf({2147483647}, *state);
  top.increment();
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest int cannot be
  // spelled as one negated int literal.
  EXPECT_EQ(top[0], -2147483647 - 1) << "wraps around instead of overflowing";
}

}  // namespace
