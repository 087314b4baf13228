/*
 * Exercises the nodes of expression trees: constants, state variables, negation, product and
 * comma, held through reference-counted handles. A node is built from handles to its operands, and
 * the combinators unite the operands' read and write sets and refuse operands that are not
 * trivial. Evaluation takes a state pointer, which is null in the tests that need no variables and
 * a StateDouble where variables are read or written. Several tests count the handles on an
 * operand, so one more local handle would change the expected numbers.
 */
#include "runtime/Expression.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StateDouble.h"
#include "base/Exceptions.h"
#include "runtime/ClockConstraints.h"
#include "runtime/Variable.h"

using runtimetest::Probe;
using runtimetest::StateDouble;

namespace {
ExpressionRef constant(int32_t value) { return ExpressionRef(new Constant(value)); }

// x1 - x0 <= 3 with literal operands: a clock constraint (not trivial).
ExpressionRef clockConstraint() {
  return ExpressionRef(new ClockExpr(ClockConstraint(constant(1), constant(0), constant(3), 0, {1}, {}, 3, 3, {})));
}

// The two numbers serve different ends: index is what appears in the read set, while offset is the
// slot evaluate() reads in the state's variable array.
ExpressionRef stateVariable(int index, int offset) {
  auto* v = new StateVariable(0, -100, 100, "v" + std::to_string(index), offset);
  v->setIndex(index);
  return ExpressionRef(v);
}
}  // namespace

TEST(ExpressionTest, ConstantEvaluatesWithoutAStateAndAProductOfConstantsIsNotConstant) {
  ExpressionRef seven = constant(7);
  EXPECT_EQ(seven->evaluate(nullptr), 7);
  EXPECT_TRUE(seven->isConstant());
  EXPECT_TRUE(seven->trivial);
  EXPECT_TRUE(seven->convex);
  EXPECT_TRUE(seven->reads.empty());

  ExpressionRef product(new Product(constant(6), seven));
  EXPECT_EQ(product->evaluate(nullptr), 42);
  // isConstant() does not look through a product, even when both operands are constants and the
  // value is fixed at 42.
  EXPECT_FALSE(product->isConstant());
}

TEST(ExpressionTest, NegatingANotExpressionGivesBackItsOperandWithoutANewWrapper) {
  ExpressionRef operand = stateVariable(2, 0);
  ExpressionRef negation = operand->negate();
  ASSERT_NE(dynamic_cast<NotExpression*>(negation.get()), nullptr);
  EXPECT_EQ(negation->reads, std::set<int>{2});
  // Taken while negation already holds the operand, so the one extra reference below belongs to
  // the handle in twice.
  const int before = operand->referenceCount();

  ExpressionRef twice = negation->negate();
  EXPECT_EQ(twice.get(), operand.get());
  EXPECT_EQ(operand->referenceCount(), before + 1);

  ExpressionRef thrice = twice->negate();
  // Negating the bare operand again builds a new wrapper; the earlier one is not remembered by the
  // operand.
  EXPECT_NE(thrice.get(), negation.get());
  EXPECT_NE(dynamic_cast<NotExpression*>(thrice.get()), nullptr);
}

TEST(ExpressionTest, NotExpressionEvaluatesTheTruthOfItsOperand) {
  struct Case {
    int32_t operand;
    int32_t expected;
  };
  // Zero is the one false value; negative numbers, down to INT32_MIN, count as true and negate to
  // 0.
  for (Case c : {Case{0, 1}, Case{1, 0}, Case{-3, 0}, Case{INT32_MIN, 0}}) {
    NotExpression negation(constant(c.operand));
    EXPECT_EQ(negation.evaluate(nullptr), c.expected) << "operand " << c.operand;
  }
}

TEST(ExpressionTest, CombinatorsRefuseNonTrivialOperandsAndLeaveTheirCountsAlone) {
  struct Case {
    const char* text;
    // Takes the handles by value, so the counts rise during the call and must fall back when the
    // Bug unwinds it. The final count of 1 is the local handle alone; a reference kept by the
    // half-built node would show as 2.
    std::function<void(ExpressionRef, ExpressionRef)> build;
    bool clockFirst;
  };
  const Case cases[] = {
      {"NotExpression used with non-trivial expression.", [](ExpressionRef a, ExpressionRef) { NotExpression e(a); },
       true},
      {"Product used with non-trivial expressions.", [](ExpressionRef a, ExpressionRef b) { Product e(a, b); }, true},
      {"Product used with non-trivial expressions.", [](ExpressionRef a, ExpressionRef b) { Product e(b, a); }, false},
      {"CommaExpression used with non-trivial expressions.",
       [](ExpressionRef a, ExpressionRef b) { CommaExpression e(a, b); }, true},
      {"CommaExpression used with non-trivial expressions.",
       [](ExpressionRef a, ExpressionRef b) { CommaExpression e(b, a); }, false},
  };
  for (const Case& c : cases) {
    ExpressionRef clock = clockConstraint();
    ExpressionRef plain = constant(1);
    try {
      c.build(clock, plain);
      ADD_FAILURE() << "no Bug for " << c.text;
    } catch (const Bug& bug) {
      EXPECT_STREQ(bug.what(), c.text);
    }
    EXPECT_EQ(clock->referenceCount(), 1) << c.text << (c.clockFirst ? " (clock first)" : " (clock second)");
    EXPECT_EQ(plain->referenceCount(), 1) << c.text;
  }
}

TEST(ExpressionTest, ReadAndWriteSetsAreUnionsOfTheOperands) {
  ExpressionRef a = stateVariable(1, 0);
  ExpressionRef b = stateVariable(3, 1);
  // The sets are changed before the combinators are built. Variable 1 is then read by both
  // operands and appears once in the union.
  a->writes = {5};
  b->reads.insert(1);
  Product product(a, b);
  EXPECT_EQ(product.reads, (std::set<int>{1, 3}));
  EXPECT_EQ(product.writes, std::set<int>{5});
  CommaExpression comma(b, a);
  EXPECT_EQ(comma.reads, (std::set<int>{1, 3}));
  EXPECT_EQ(comma.writes, std::set<int>{5});
}

namespace {
// v[offset] := value, answering the value written.
class Assignment : public TrivialExpression {
 public:
  Assignment(int offset, int32_t value) : offset(offset), value(value) {}
  void accept(ExpressionVisitor&) const override {}
  // Writes straight into the state's variables, so unlike a constant it needs a real state.
  int32_t evaluate(PublicState* state) override { return state->getVariables()[offset] = value; }

 private:
  int offset;
  int32_t value;
};
}  // namespace

TEST(ExpressionTest, CommaExpressionRunsTheFirstOperandBeforeReadingTheSecond) {
  StateDouble state;
  // Both operands use slot 0, so the 9 can reach the result only if the write comes first; in the
  // other order the slot's earlier value would be answered.
  CommaExpression comma(ExpressionRef(new Assignment(0, 9)), stateVariable(0, 0));
  EXPECT_EQ(comma.evaluate(&state), 9);

  // A failing second operand leaves the first one's effect applied.
  CommaExpression failing(ExpressionRef(new Assignment(1, 4)), ExpressionRef(new Probe(0, true)));
  EXPECT_THROW(failing.evaluate(&state), CannotEvaluateExpression);
  EXPECT_EQ(state.written[1], 4);
}

TEST(ExpressionTest, ProductEvaluatesLeftFirstAndWrapsAroundOnOverflow) {
  ObjectRef<Probe> left(new Probe(0, true));
  ObjectRef<Probe> right(new Probe(2));
  Product failing(left, right);
  EXPECT_THROW(failing.evaluate(nullptr), CannotEvaluateExpression);
  // The left operand throws, and a count of 0 shows that the right one was not touched.
  EXPECT_EQ(right->evaluations, 0);

  // 2147483647 * 2 is 4294967294, which is -2 modulo 2^32. Overflow in a plain signed
  // multiplication is undefined in C++, so the wrapping has to be done explicitly.
  Product large(constant(INT32_MAX), constant(2));
  EXPECT_EQ(large.evaluate(nullptr), -2);
}

TEST(ExpressionTest, ReleasingTheLastHandleReleasesSharedOperandsOnce) {
  ExpressionRef shared = constant(3);
  {
    ExpressionRef product(new Product(shared, shared));
    ExpressionRef comma(new CommaExpression(product, shared));
    // The four are the local handle, two from the product and one from the comma. At the end of
    // the block comma goes first and drops one, then product loses its last handle and drops its
    // two.
    EXPECT_EQ(shared->referenceCount(), 4);
  }
  EXPECT_EQ(shared->referenceCount(), 1);
}
