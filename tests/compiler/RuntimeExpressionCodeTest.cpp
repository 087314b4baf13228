/*
 * Compiles single expressions against a fixed set of globals and checks what is recorded about
 * them: the cells read and written, their values, the emitted opcode and the dump lines. SetUp
 * lays out the globals first, since compiled expressions and expected sets both refer to their
 * cells.
 */
#include "runtime/ClockConstraints.h"
#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

class RuntimeExpressionCodeTest : public CompilerFixture {
 protected:
  void SetUp() override {
    compileGlobals("clock x; int[0,9] a, b; int y; int[0,1] i; int arr[2];");
    // Switched on after the globals are laid out and before a test compiles anything; the dump
    // test expects its own two lines and nothing else.
    compiler->setDumpRecording(true);
  }
  // The first cell of a variable; the elements of arr follow it, so arr[1] is cell("arr") + 1.
  int cell(const std::string& name) { return global(name)->getOffset(); }
};

TEST_F(RuntimeExpressionCodeTest, ReadAndWriteSets) {
  struct Case {
    const char* source;
    std::set<int> reads;
    std::set<int> writes;
  };
  // An index that is not constant counts both cells of arr as read, along with i.
  const Case cases[] = {
      {"a", {cell("a")}, {}},
      {"a = b + 1", {cell("a"), cell("b")}, {cell("a")}},
      {"arr[i] = 0", {cell("arr"), cell("arr") + 1, cell("i")}, {}},
      {"5", {}, {}},
  };
  for (const Case& c : cases) {
    const ExpressionRef e = compiler->compileToExpression(expression(c.source), false);
    EXPECT_EQ(e->reads, c.reads) << c.source;
    EXPECT_EQ(e->writes, c.writes) << c.source;
  }
  // Compiled as an entry, the assignment lists a as written only, whereas compileToExpression
  // above lists its target among the reads too.
  const ExpressionRef entry = compiler->compileExpressionEntry(expression("a = 5"));
  EXPECT_EQ(entry->reads, std::set<int>{});
  EXPECT_EQ(entry->writes, std::set<int>{cell("a")});
}

TEST_F(RuntimeExpressionCodeTest, ValuesOfCompiledExpressions) {
  EXPECT_EQ(compiler->compileToExpression(expression("a + 3"), false)->evaluate(&state()), 3);
  const ExpressionRef entry = compiler->compileExpressionEntry(expression("a = 5"));
  entry->evaluate(&state());
  EXPECT_EQ(valueOf("a"), 5);
}

TEST_F(RuntimeExpressionCodeTest, RealLiteralsMarkTheSystem) {
  using ZYNT::expression_t;
  // A ratio, as queries write it.
  compiler->compileToExpression(
      expression_t::makeBinary(ZYNT::RATIO, expression_t::makeInteger(3), expression_t::makeInteger(4)), true);
  // Neither a ratio of integers nor an integer clears the flag; the literal 2.5 below does.
  compiler->compileToExpression(expression("2"), true);
  EXPECT_TRUE(system().symbolicCheckable);
  // Taken before compiling, the label is the address where the next code will start.
  const int32_t start = program().label();
  compiler->compileToExpression(expression("2.5"), true);
  EXPECT_FALSE(system().symbolicCheckable);
  EXPECT_EQ(program().opcodeAt(start), OP_DOUBLE_PUSH);
}

TEST_F(RuntimeExpressionCodeTest, SupremumNamesItsClocks) {
  const ExpressionRef clock = compiler->compileSupExpr(expression("x"));
  EXPECT_EQ(dynamic_cast<ClockSupExpr&>(*clock).clocks, std::set<int>{variable("x")->getValue(nullptr)});
  const ExpressionRef integer = compiler->compileInfExpr(expression("a"));
  EXPECT_TRUE(dynamic_cast<ClockInfExpr&>(*integer).clocks.empty());
}

TEST_F(RuntimeExpressionCodeTest, ExpressionLinesOfTheDump) {
  const int32_t constant = program().label();
  compiler->compileToExpression(expression("5"), false);
  const int32_t update = program().label();
  compiler->compileExpressionEntry(expression("a = b"));
  std::ostringstream expected;
  // A line holds the start label, the reads, the writes and the text, separated by colons. The
  // constant reads and writes nothing, hence its three colons in a row.
  expected << constant << ":::5\n" << update << ':' << cell("b") << ':' << cell("a") << ":a = b\n";
  EXPECT_EQ(compiler->dumpedExpressions(), expected.str());
}

}  // namespace
}  // namespace compilertest
