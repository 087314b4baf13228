// The compiler object (compilations, ownership) and the functions on parsed
// expressions that the code generators share.

#include "compiler/Compiler.h"

#include "compiler/vm/ProgramExpression.h"
#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

// Drives the compiler's shared helpers directly, on expressions parsed against a few clocks and
// integers compiled before each test. The helper tests compare node identity, node kinds and
// printed text, so they show which parts of a tree are reused and which are rebuilt. The last test
// starts a second compilation while still holding the first system and program, and reads
// ownership off the reference count.
class CompilerHelpers : public CompilerFixture {
 protected:
  void SetUp() override { compileGlobals("clock x, y; clock ys[2]; int n, i;"); }
};

TEST_F(CompilerHelpers, SubstitutionReplacesReferencesByConstantsWithTheirSpans) {
  const ZYNT::expression_t sum = expression("i + 1");
  const ZYNT::SymbolRef i = sum.operand(0).symbol();
  const ZYNT::expression_t result = substituteSymbol(sum, i, 3);

  EXPECT_FALSE(result.isSameNode(sum));
  EXPECT_EQ(result.nodeKind(), ZYNT::ADD);
  EXPECT_EQ(result.sourceSpan(), sum.sourceSpan());
  EXPECT_EQ(result.operand(0).nodeKind(), ZYNT::CONSTANT_VALUE);
  EXPECT_EQ(result.operand(0).intValue(), 3);
  EXPECT_EQ(result.operand(0).sourceSpan(), sum.operand(0).sourceSpan());
  // The literal 1 holds no reference to i, so its node is shared with the input, not copied.
  EXPECT_TRUE(result.operand(1).isSameNode(sum.operand(1)));
  // The expression given is unchanged.
  EXPECT_EQ(sum.operand(0).nodeKind(), ZYNT::SYMBOL_REFERENCE);
  // With i gone the tree is constant: 3 + 1 gives 4.
  EXPECT_EQ(compiler->evaluateConstant(result), 4);

  const ZYNT::expression_t other = expression("n * 2");
  EXPECT_EQ(substituteSymbol(other, i, 3).text(), "n * 2");
}

TEST_F(CompilerHelpers, ClockGuardsAreTheClockConjunctsOfAGuard) {
  const ZYNT::expression_t mixed = expression("x < 5 && n == 2");
  // A lone clock conjunct comes back as its own node, with no new && around it.
  EXPECT_TRUE(compiler->extractClockGuard(mixed).isSameNode(mixed.operand(0)));
  EXPECT_TRUE(compiler->extractClockGuard(expression("n == 2")).isNull());
  EXPECT_TRUE(compiler->extractClockGuard(expression("n == 2 && i > 0")).isNull());

  const ZYNT::expression_t two = compiler->extractClockGuard(expression("x < 5 && n == 2 && y >= 1"));
  // Dropping n == 2 from the middle leaves two conjuncts, which a new && joins; it must carry the
  // constraint type itself.
  EXPECT_EQ(two.nodeKind(), ZYNT::LOGICAL_AND);
  EXPECT_EQ(two.text(), "x < 5 && y >= 1");
  EXPECT_TRUE(two.valueType().hasKind(ZYNT::TYPE_CONSTRAINT));
}

TEST_F(CompilerHelpers, ClockDifferencesSplitIntoTwoClocksAndABound) {
  struct Case {
    const char* source;
    // The flag picks the side the clocks stay on. Negated, x - y + 3 <= 0 becomes x - y <= -3;
    // otherwise 0 <= x - y + 3 becomes y - x <= 3, with the clocks swapped and the remainder kept.
    bool negated;
    const char* positive;
    const char* negative;
    const char* remainder;
  } cases[] = {
      {"x - y + 3", true, "x", "y", "-3"},
      {"x - y + 3", false, "y", "x", "3"},
      {"x + 2 - n", true, "x", "", "-2 + n"},
      {"5", false, "", "", "5"},
  };
  for (const Case& c : cases) {
    // A new object per case, so that the clocks of one case cannot show up in the next, such as 5,
    // which must leave both clock slots empty.
    ClockDifference slots;
    splitClockDifference(slots, expression(c.source), c.negated);
    EXPECT_EQ(slots.positive.text(), c.positive) << c.source;
    EXPECT_EQ(slots.negative.text(), c.negative) << c.source;
    EXPECT_EQ(slots.remainder.text(), c.remainder) << c.source;
  }
}

TEST_F(CompilerHelpers, ClockAndRealShapes) {
  // ys[i] denotes a clock but is neither a leaf nor compound.
  struct Case {
    const char* source;
    bool leaf;
    bool compound;
  } cases[] = {
      {"x", true, false},       {"x + 2", false, true}, {"ys[i]", false, false},
      {"x * 2.5", false, true}, {"n", false, false},    {"n + 1", false, false},
  };
  for (const Case& c : cases) {
    const ZYNT::expression_t e = expression(c.source);
    EXPECT_EQ(isClockLeaf(e), c.leaf) << c.source;
    EXPECT_EQ(isCompoundClockOrReal(e), c.compound) << c.source;
  }
}

TEST_F(CompilerHelpers, ConstantExpressionsAreTheSharedConstants) {
  const int32_t before = program().codeSize();
  const ExpressionRef seven = compiler->constantExpression(7);
  ASSERT_NE(dynamic_cast<Constant*>(seven.get()), nullptr);
  EXPECT_EQ(seven->evaluate(nullptr), 7);
  EXPECT_EQ(compiler->constantExpression(7).get(), seven.get());
  // The push takes two words, opcode and value, so the halt sits at before + 2.
  EXPECT_EQ(program().opcodeAt(before), OP_PUSH);
  EXPECT_EQ(program().word(before + 1), 7);
  EXPECT_EQ(program().opcodeAt(before + 2), OP_HALT);
}

TEST_F(CompilerHelpers, EachCompilationStartsAfreshAndTheProgramHoldsNoCountOnTheSystem) {
  const ObjectRef<System> first = compiler->getSystem();
  const ObjectRef<Program> firstProgram = compiler->getProgram();
  const std::size_t firstVariables = first->variables().size();
  // Held by the compiler and here, not by the program.
  EXPECT_EQ(first->referenceCount(), 2);

  layOutGlobals();
  EXPECT_NE(compiler->getSystem().get(), first.get());
  EXPECT_NE(compiler->getProgram().get(), firstProgram.get());
  EXPECT_EQ(compiler->getSystem()->variables().size(), firstVariables);
  EXPECT_EQ(first->variables().size(), firstVariables);
  // firstProgram is still alive here, so a count held by the program would make this 2.
  EXPECT_EQ(first->referenceCount(), 1);
}

}  // namespace
}  // namespace compilertest
