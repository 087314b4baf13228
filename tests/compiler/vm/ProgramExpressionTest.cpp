// Program expressions: the shapes that run no code (shared constants, the
// variables themselves) and the expressions that run the program.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/Sanitizer.h"
#include "compiler/vm/Program.h"
#include "compiler/vm/ProgramExpression.h"
#include "runtime/RuntimeErrors.h"
#include "tests/compiler/vm/StateDouble.h"

namespace {

using namespace vmtest;

// Checks what makeExpression builds from short instruction lists and what those expressions do
// when run. The fixture's make appends a list to one shared program and passes its entry address
// on, and evaluate then runs that code on a StateDouble, whose slots start as a[0..3] = 1, 9, 3, 8
// and b = 0. The shape tests mostly compare object addresses, the evaluation tests compare results
// and the state left behind. GoogleTest builds a fresh fixture per test, so neither code nor state
// carries over.
constexpr bool slotsReused = !base::ADDRESS_SANITIZER;

class ProgramExpressionFixture : public ::testing::Test {
 protected:
  // Must be declared before program, whose initialiser reads it, since members are built in
  // declaration order.
  Program::VariableTable variables = makeVariables();
  ObjectRef<Program> program = new Program(nullptr, variables);
  StateDouble state;

  ExpressionRef make(const std::vector<Instr>& code, const std::set<int>& reads = {},
                     const std::set<int>& writes = {}) {
    // The label keeps the optimiser from combining this list with code already in the program, and
    // its address is where the expression starts.
    const int32_t entry = program->label();
    emitAll(*program, code);
    return program->makeExpression(entry, IndexSet(reads), IndexSet(writes));
  }
};

using ProgramExpressionShapes = ProgramExpressionFixture;

TEST_F(ProgramExpressionShapes, LiteralsShareOneConstantAcrossPrograms) {
  ObjectRef<Program> other = new Program(nullptr, variables);
  const ExpressionRef first = make({{OP_PUSH, 3}, {OP_HALT}});
  const ExpressionRef again = make({{OP_PUSH, 3}, {OP_HALT}});
  const int32_t entry = other->label();
  emitAll(*other, {{OP_PUSH, 3}, {OP_HALT}});
  const ExpressionRef elsewhere = other->makeExpression(entry, {}, {});

  // Stops the test on any other type, so that the static_cast below is valid.
  ASSERT_NE(dynamic_cast<Constant*>(first.get()), nullptr);
  EXPECT_EQ(static_cast<Constant*>(first.get())->getValue(), 3);
  EXPECT_TRUE(first->isConstant());
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(elsewhere.get(), first.get());
  EXPECT_NE(make({{OP_PUSH, 4}, {OP_HALT}}).get(), first.get());
}

TEST_F(ProgramExpressionShapes, FoldedSumIsTheSharedConstant) {
  const ExpressionRef seven = make({{OP_PUSH, 7}, {OP_HALT}});
  // The sum is folded while it is emitted, leaving a single push of 7 before the halt, which is
  // the literal shape again.
  EXPECT_EQ(make({{OP_PUSH, 3}, {OP_PUSH, 4}, {OP_PLUS}, {OP_HALT}}).get(), seven.get());
}

TEST_F(ProgramExpressionShapes, VariableReadIsTheVariableItself) {
  EXPECT_EQ(make({{OP_LID, 4}, {OP_HALT}}).get(), variables[4].get());
  // Pushing a table index and loading through it reads the same variable as OP_LID, so the table's
  // own object is expected here too.
  EXPECT_EQ(make({{OP_PUSH, A1}, {OP_LOAD}, {OP_HALT}}).get(), variables[A1].get());
}

TEST_F(ProgramExpressionShapes, LongerCodeBecomesAProgramExpression) {
  // push 3 followed by more than halt is no literal.
  const ExpressionRef expression = make({{OP_PUSH, 3}, {OP_LID, A0}, {OP_PLUS}, {OP_HALT}}, {A0}, {B});
  const auto* code = dynamic_cast<ProgramExpression*>(expression.get());
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->getProgram().get(), program.get());
  EXPECT_EQ(code->reads, std::set<int>{A0});
  EXPECT_EQ(code->writes, std::set<int>{B});
  EXPECT_TRUE(code->trivial);
  EXPECT_FALSE(code->isConstant());
  // 3 + a[0] = 3 + 1.
  EXPECT_EQ(expression->evaluate(&state), 4);
}

using ProgramExpressionEvaluation = ProgramExpressionFixture;

TEST_F(ProgramExpressionEvaluation, RunsOnTheGivenState) {
  // b := a[0] + a[2], answering b.
  const ExpressionRef update =
      make({{OP_PUSH, B}, {OP_LID, A0}, {OP_LID, A2}, {OP_PLUS}, {OP_STORE}, {OP_LOAD}, {OP_HALT}}, {A0, A2}, {B});
  EXPECT_EQ(update->evaluate(&state), 4);
  // B is index 5 of the variable table but slot 4 of the state, hence variables[4]; the sum is 1 +
  // 3.
  EXPECT_EQ(state.variables[4], 4);

  StateDouble other;
  // Now a[0] + a[2] = 0 + 5, the upper end of b's range. The first state must keep its 4, because
  // a run writes only to the state it is given.
  other.variables = {0, 0, 5, 0, 0};
  EXPECT_EQ(update->evaluate(&other), 5);
  EXPECT_EQ(state.variables[4], 4);
}

TEST_F(ProgramExpressionEvaluation, CodeThatPushesNothingGivesZero) {
  const ExpressionRef rate =
      make({{OP_LID, A0}, {OP_INT2DOUBLE}, doublePush(0.5), {OP_DOUBLE_MUL}, {OP_DOUBLE_RET}, {OP_HALT}});
  // The product 1 * 0.5 goes to the state's realResult and no integer is left on the stack, so
  // evaluate answers 0.
  EXPECT_EQ(rate->evaluate(&state), 0);
  EXPECT_EQ(state.realResult, 0.5);
}

TEST_F(ProgramExpressionEvaluation, FailureLeavesTheExpressionUsable) {
  // b is 0 at first, so this divides 1 by 0.
  const ExpressionRef quotient = make({{OP_LID, A0}, {OP_LID, B}, {OP_DIV}, {OP_HALT}});
  try {
    quotient->evaluate(&state);
    FAIL() << "no failure";
  } catch (const CannotEvaluateExpression& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
    // The division is instruction 2 of the list, so the failure must carry its span, 120..125.
    EXPECT_EQ(e.position(), spanOf(2));
  }
  state.variables[4] = 1;
  EXPECT_EQ(quotient->evaluate(&state), 1);
}

TEST_F(ProgramExpressionEvaluation, KeepsItsProgramAlive) {
  const ExpressionRef sum = make({{OP_LID, A0}, {OP_LID, A1}, {OP_PLUS}, {OP_HALT}});
  // Drops the fixture's reference; the expression's own one has to keep the code for a[0] + a[1] =
  // 1 + 9.
  program = nullptr;
  EXPECT_EQ(sum->evaluate(&state), 10);
}

TEST_F(ProgramExpressionEvaluation, NegationWrapsTheCode) {
  const ExpressionRef less = make({{OP_LID, A0}, {OP_LID, A1}, {OP_LT}, {OP_HALT}});
  const ExpressionRef negated = less->negate();
  // 1 < 9 holds. Evaluating the original after negate also shows that negating left it unchanged.
  EXPECT_EQ(less->evaluate(&state), 1);
  EXPECT_EQ(negated->evaluate(&state), 0);
}

// Expressions beyond one block of slots each keep their own code, and a
// released expression's slot goes to the next one (sanitizer builds take
// expressions from the heap, where the address is the allocator's choice).
TEST_F(ProgramExpressionEvaluation, SlotsOfReleasedExpressionsAreReused) {
  std::vector<ExpressionRef> many;
  for (int32_t k = 0; k < 2500; ++k) {
    many.push_back(make({{OP_LID, A0}, {OP_PUSH, k}, {OP_PLUS}, {OP_HALT}}));
  }
  // Runs only after all of them exist, so an expression overwritten by a later one would show as a
  // wrong sum.
  for (int32_t k = 0; k < 2500; ++k) {
    ASSERT_EQ(many[static_cast<std::size_t>(k)]->evaluate(&state), 1 + k) << k;
  }
  // Kept for comparing addresses only; the object is gone after the next line.
  const void* released = many[1234].get();
  many[1234] = nullptr;
  // Must be the first expression made after the release, or another one could take the slot.
  const ExpressionRef next = make({{OP_LID, A1}, {OP_PUSH, 1}, {OP_PLUS}, {OP_HALT}});
  EXPECT_EQ(next->evaluate(&state), 10);
  if (!slotsReused) {
    GTEST_SKIP() << "expressions come from the heap in sanitizer builds";
  }
  EXPECT_EQ(next.get(), released);
}

}  // namespace
