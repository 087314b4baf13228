// The interpreter on raw instruction sequences. This executable runs with
// ZORVEL_DISABLE_OPTIMISER present and empty (see CMakeLists.txt), so the
// code holds exactly the instructions the tests append; the first group
// checks that the empty value switches the optimiser off.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "compiler/vm/Program.h"
#include "compiler/vm/ProgramExpression.h"
#include "runtime/RuntimeErrors.h"
#include "tests/compiler/vm/StateDouble.h"

namespace {

using namespace vmtest;

// The wrap-around cases rest on these limits: INT_MAX32 + 1 has to come back as INT_MIN32, and
// INT_MIN32 is its own negation, because 2147483648 does not fit in 32 signed bits.
constexpr int32_t INT_MIN32 = std::numeric_limits<int32_t>::min();
constexpr int32_t INT_MAX32 = std::numeric_limits<int32_t>::max();

// GoogleTest builds a new fixture for each test, so every test starts with its own program,
// variable table and state and sees nothing that another test appended or stored.
class Interpreter : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running. With the optimiser on, the code
  // read back could differ from the code appended, and the checks on addresses, instruction
  // indices and spans would fail for misleading reasons.
  void SetUp() override {
    ASSERT_FALSE(Program::optimiserEnabled()) << "run this test with ZORVEL_DISABLE_OPTIMISER set";
  }

  // Declared before program, because members are initialised in declaration order and the Program
  // constructor takes this table. The program goes on using this same object:
  // NestedCallsRestoreTheirCallersStacks adds entries after construction and then calls through
  // them.
  Program::VariableTable variables = makeVariables();
  ObjectRef<Program> program = new Program(nullptr, variables);
  StateDouble state;
};

// ---- The switch

TEST_F(Interpreter, EmptyEnvironmentValueKeepsTheCodeAsAppended) {
  // Three rewrites would apply here with the optimiser on: 2 + 3 folds to push 5, adding 0
  // disappears, and push A0 with load becomes lid A0. Seven instructions would shrink to two, so
  // an unchanged list shows that none of them took place.
  emitAll(*program, {{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}, {OP_PUSH, 0}, {OP_PLUS}, {OP_PUSH, A0}, {OP_LOAD}});
  EXPECT_EQ(
      decode(*program),
      (std::vector<Instr>{{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}, {OP_PUSH, 0}, {OP_PLUS}, {OP_PUSH, A0}, {OP_LOAD}}));
}

TEST_F(Interpreter, UnfoldedSumBecomesAProgramExpression) {
  const int32_t entry = emitAll(*program, {{OP_PUSH, 3}, {OP_PUSH, 4}, {OP_PLUS}, {OP_HALT}});
  // The code keeps its two pushes and the plus instead of a single push 7, and makeExpression has
  // to wrap it in a ProgramExpression. The cast gives null for an unrelated expression class, and
  // the fatal assertion then ends the test before the evaluation.
  const ExpressionRef expression = program->makeExpression(entry, {}, {});
  ASSERT_NE(dynamic_cast<ProgramExpression*>(expression.get()), nullptr);
  EXPECT_EQ(expression->evaluate(&state), 7);
}

// ---- Single runs from a table

struct Case {
  // Becomes the last part of the test's name, so it has to be unique within the table and may hold
  // only characters that GoogleTest accepts in names.
  const char* name;
  std::vector<Instr> code;  // halt is appended
  int32_t result = 0;       // the word at the returned index
  // Equals the number of words left on the stack: 0 for halt alone, 1 after one push, 2 after one
  // double, which takes two words.
  int32_t index = 1;        // the returned index
  // Null means that the run has to succeed. Otherwise this is the exact message of the exception,
  // and result and index are not looked at.
  const char* failure = nullptr;
  // Counts instructions from 0, not code words, and is turned into a source position with spanOf.
  // In DivByZero the two pushes are 0 and 1, so the division is 2.
  int failing = -1;                           // index into code of the failing instruction
  // Compared after failed runs as well, which is how the table pins down what a partly finished
  // assignment leaves behind.
  std::vector<int32_t> variables = {};        // the state's integer slots afterwards (empty: as before)
  // Optional, so that a case without a double result differs from one that expects 0.0.
  std::optional<double> real = std::nullopt;  // the state's double result afterwards
};

// GoogleTest uses this operator to show a parameter in its messages; without it a failure would
// print the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Some expected values need arithmetic. MultWraps: 65536 * 65537 is 2^32 + 65536, and the low 32
// bits are 65536. BlshCountModulo32: a count of 33 acts as 1, so 1 becomes 2. ArrayScalesTheIndex:
// index 1 times element size 2 moves the reference from A0 to A2. AssignNKeepsEarlierAssignments:
// slot 3 takes the 1 from slot 0, then slot 4 refuses the 9 from slot 1, and the first copy stays.
// The tiny divisors show that a double divisor of magnitude 2^-52 already counts as zero, while
// 1e-15 does not.
const Case CASES[] = {
    // Integer arithmetic.
    {"HaltAlone", {}, 0, 0},
    {"Push", {{OP_PUSH, 5}}, 5},
    {"PlusWraps", {{OP_PUSH, INT_MAX32}, {OP_PUSH, 1}, {OP_PLUS}}, INT_MIN32},
    {"MultWraps", {{OP_PUSH, 65536}, {OP_PUSH, 65537}, {OP_MULT}}, 65536},
    {"MultSigned", {{OP_PUSH, -7}, {OP_PUSH, 3}, {OP_MULT}}, -21},
    {"DivTruncates", {{OP_PUSH, 7}, {OP_PUSH, -2}, {OP_DIV}}, -3},
    {"DivByZero", {{OP_PUSH, 7}, {OP_PUSH, 0}, {OP_DIV}}, 0, 1, "Division by zero", 2},
    {"DivSmallestByMinusOne", {{OP_PUSH, INT_MIN32}, {OP_PUSH, -1}, {OP_DIV}}, INT_MIN32},
    {"DivByMinusOne", {{OP_PUSH, 9}, {OP_PUSH, -1}, {OP_DIV}}, -9},
    {"ModSignOfDividend", {{OP_PUSH, -7}, {OP_PUSH, 2}, {OP_MOD}}, -1},
    {"ModNegativeDivisor", {{OP_PUSH, 7}, {OP_PUSH, -2}, {OP_MOD}}, 1},
    {"ModByZero", {{OP_PUSH, 7}, {OP_PUSH, 0}, {OP_MOD}}, 0, 1, "Division by zero", 2},
    {"ModSmallestByMinusOne", {{OP_PUSH, INT_MIN32}, {OP_PUSH, -1}, {OP_MOD}}, 0},
    {"Band", {{OP_PUSH, 12}, {OP_PUSH, 10}, {OP_BAND}}, 8},
    {"Bor", {{OP_PUSH, 12}, {OP_PUSH, 10}, {OP_BOR}}, 14},
    {"Bxor", {{OP_PUSH, 12}, {OP_PUSH, 10}, {OP_BXOR}}, 6},
    {"BlshCountModulo32", {{OP_PUSH, 1}, {OP_PUSH, 33}, {OP_BLSH}}, 2},
    {"BlshIntoSignBit", {{OP_PUSH, 1}, {OP_PUSH, 31}, {OP_BLSH}}, INT_MIN32},
    {"BlshNegative", {{OP_PUSH, 1}, {OP_PUSH, -1}, {OP_BLSH}}, 0, 1, "Left shift count is negative", 2},
    {"BrshArithmetic", {{OP_PUSH, -16}, {OP_PUSH, 2}, {OP_BRSH}}, -4},
    {"BrshCountModulo32", {{OP_PUSH, 8}, {OP_PUSH, 33}, {OP_BRSH}}, 4},
    {"BrshNegative", {{OP_PUSH, 8}, {OP_PUSH, -1}, {OP_BRSH}}, 0, 1, "Right shift count is negative", 2},
    {"AndBothNonZero", {{OP_PUSH, 2}, {OP_PUSH, -3}, {OP_AND}}, 1},
    {"AndOneZero", {{OP_PUSH, 2}, {OP_PUSH, 0}, {OP_AND}}, 0},
    {"Lt", {{OP_PUSH, -1}, {OP_PUSH, 0}, {OP_LT}}, 1},
    {"LtEqual", {{OP_PUSH, 4}, {OP_PUSH, 4}, {OP_LT}}, 0},
    {"Le", {{OP_PUSH, 4}, {OP_PUSH, 4}, {OP_LE}}, 1},
    {"LeGreater", {{OP_PUSH, 5}, {OP_PUSH, 4}, {OP_LE}}, 0},
    {"Eq", {{OP_PUSH, 4}, {OP_PUSH, 4}, {OP_EQ}}, 1},
    {"EqDifferent", {{OP_PUSH, 4}, {OP_PUSH, -4}, {OP_EQ}}, 0},
    {"Min", {{OP_PUSH, 4}, {OP_PUSH, -4}, {OP_MIN}}, -4},
    {"Max", {{OP_PUSH, 4}, {OP_PUSH, -4}, {OP_MAX}}, 4},
    {"Uminus", {{OP_PUSH, 5}, {OP_UMINUS}}, -5},
    {"UminusSmallest", {{OP_PUSH, INT_MIN32}, {OP_UMINUS}}, INT_MIN32},
    {"NotZero", {{OP_PUSH, 0}, {OP_NOT}}, 1},
    {"NotNonZero", {{OP_PUSH, -7}, {OP_NOT}}, 0},
    {"Copy", {{OP_PUSH, 4}, {OP_COPY}, {OP_PLUS}}, 8},
    {"Pop", {{OP_PUSH, 1}, {OP_PUSH, 2}, {OP_POP}}, 1},
    {"Swap", {{OP_PUSH, 1}, {OP_PUSH, 2}, {OP_SWAP}, {OP_LT}}, 0},
    {"Nop", {{OP_PUSH, 3}, {OP_NOP}}, 3},
    {"AssertHolds", {{OP_PUSH, 2}, {OP_PUSH, 1}, {OP_ASSERT}}, 2},
    {"AssertFails", {{OP_PUSH, 2}, {OP_PUSH, 0}, {OP_ASSERT}}, 0, 1, "Assertion failure", 2},

    // Variables (state slots start as a = {1, 9, 3, 8}, b = 0).
    {"Load", {{OP_PUSH, A1}, {OP_LOAD}}, 9},
    {"LoadConstant", {{OP_PUSH, CONSTANT_42}, {OP_LOAD}}, 42},
    {"LoadN", {{OP_PUSH, A0}, {OP_LOADN, 3}}, 3, 3},
    {"LoadNZeroDropsTheReference", {{OP_PUSH, 77}, {OP_PUSH, A0}, {OP_LOADN, 0}}, 77},
    {"Lid", {{OP_LID, A3}}, 8},
    {"LidClockGivesItsIndex", {{OP_LID, CLOCK_Y}}, 2},
    {"StoreKeepsTheReference", {{OP_PUSH, A1}, {OP_PUSH, 7}, {OP_STORE}}, A1, 1, nullptr, -1, {1, 7, 3, 8, 0}},
    {"StoreOutOfRange", {{OP_PUSH, A1}, {OP_PUSH, 11}, {OP_STORE}}, 0, 1, "Assignment is out of range", 2},
    {"StoreMeta", {{OP_PUSH, META}, {OP_PUSH, 55}, {OP_STORE}, {OP_LOAD}}, 55},
    {"StoreN", {{OP_PUSH, A0}, {OP_PUSH, 5}, {OP_PUSH, 6}, {OP_STOREN, 2}}, A0, 1, nullptr, -1, {5, 6, 3, 8, 0}},
    {"StoreNOne",
     {{OP_PUSH, 77}, {OP_PUSH, A2}, {OP_PUSH, 4}, {OP_STOREN, 1}, {OP_POP}},
     77,
     1,
     nullptr,
     -1,
     {1, 9, 4, 8, 0}},
    {"StoreNKeepsEarlierAssignments",
     {{OP_PUSH, A0}, {OP_PUSH, 5}, {OP_PUSH, 11}, {OP_STOREN, 2}},
     0,
     1,
     "Assignment is out of range",
     3,
     {5, 9, 3, 8, 0}},
    {"StoreNLeavesTheStackBelow",
     {{OP_PUSH, 77}, {OP_PUSH, A0}, {OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PUSH, 4}, {OP_STOREN, 3}, {OP_POP}},
     77,
     1,
     nullptr,
     -1,
     {2, 3, 4, 8, 0}},
    {"StoreI", {{OP_STOREI, A2, 10}}, A2, 1, nullptr, -1, {1, 9, 10, 8, 0}},
    {"StoreIOutOfRange", {{OP_STOREI, B, 6}}, 0, 1, "Assignment is out of range", 0},
    {"StoreIPop", {{OP_PUSH, 77}, {OP_STOREIPOP, B, 5}}, 77, 1, nullptr, -1, {1, 9, 3, 8, 5}},
    {"AssignN", {{OP_PUSH, A2}, {OP_PUSH, A0}, {OP_ASSIGNN, 2}}, A2, 1, nullptr, -1, {1, 9, 1, 9, 0}},
    {"AssignNKeepsEarlierAssignments",
     {{OP_PUSH, A3}, {OP_PUSH, A0}, {OP_ASSIGNN, 2}},
     0,
     1,
     "Assignment is out of range",
     2,
     {1, 9, 3, 1, 0}},
    {"Increment", {{OP_PUSH, B}, {OP_PUSH, 4}, {OP_INCREMENT}}, B, 1, nullptr, -1, {1, 9, 3, 8, 4}},
    {"IncrementOutOfRange", {{OP_PUSH, B}, {OP_PUSH, 6}, {OP_INCREMENT}}, 0, 1, "Assignment is out of range", 2},
    {"CompareNEqual", {{OP_PUSH, A0}, {OP_PUSH, A0}, {OP_COMPAREN, 4}}, 1},
    {"CompareNDifferent", {{OP_PUSH, A0}, {OP_PUSH, A1}, {OP_COMPAREN, 2}}, 0},
    {"CompareNZero", {{OP_PUSH, A0}, {OP_PUSH, A1}, {OP_COMPAREN, 0}}, 1},
    {"ArrayScalesTheIndex", {{OP_PUSH, A0}, {OP_PUSH, 1}, {OP_ARRAY, 2, 2}}, A2},
    {"ArrayLastIndex", {{OP_PUSH, A0}, {OP_PUSH, 3}, {OP_ARRAY, 4, 1}, {OP_LOAD}}, 8},
    {"ArrayIndexEqualToLength", {{OP_PUSH, A0}, {OP_PUSH, 4}, {OP_ARRAY, 4, 1}}, 0, 1, "Index out of range", 2},
    {"ArrayNegativeIndex", {{OP_PUSH, A0}, {OP_PUSH, -1}, {OP_ARRAY, 4, 1}}, 0, 1, "Index out of range", 2},

    // Doubles.
    {"DoubleRetKeepsTheWordBelow", {{OP_PUSH, 5}, doublePush(1.5), {OP_DOUBLE_RET}}, 5, 1, nullptr, -1, {}, 1.5},
    {"DoublePlus", {doublePush(2.5), doublePush(0.25), {OP_DOUBLE_PLUS}, {OP_DOUBLE_RET}}, 0, 0, nullptr, -1, {}, 2.75},
    {"DoubleMinus",
     {doublePush(2.5), doublePush(0.25), {OP_DOUBLE_MINUS}, {OP_DOUBLE_RET}},
     0,
     0,
     nullptr,
     -1,
     {},
     2.25},
    {"DoubleMul", {doublePush(2.5), doublePush(-4), {OP_DOUBLE_MUL}, {OP_DOUBLE_RET}}, 0, 0, nullptr, -1, {}, -10},
    {"DoubleDiv",
     {doublePush(1), doublePush(1e-15), {OP_DOUBLE_DIV}, {OP_DOUBLE_RET}},
     0,
     0,
     nullptr,
     -1,
     {},
     1 / 1e-15},
    {"DoubleDivTinyDivisor",
     {doublePush(1), doublePush(1e-17), {OP_DOUBLE_DIV}, {OP_DOUBLE_RET}},
     0,
     1,
     "Division by zero",
     2},
    {"DoubleDivNegativeTinyDivisor",
     {doublePush(1), doublePush(-0x1p-52), {OP_DOUBLE_DIV}, {OP_DOUBLE_RET}},
     0,
     1,
     "Division by zero",
     2},
    {"DoubleNeg", {doublePush(2.5), {OP_DOUBLE_NEG}, {OP_DOUBLE_RET}}, 0, 0, nullptr, -1, {}, -2.5},
    {"Int2Double", {{OP_PUSH, -3}, {OP_INT2DOUBLE}, {OP_DOUBLE_RET}}, 0, 0, nullptr, -1, {}, -3},
    {"Rational2Double",
     {{OP_PUSH, 1}, {OP_PUSH, 4}, {OP_RATIONAL2DOUBLE}, {OP_DOUBLE_RET}},
     0,
     0,
     nullptr,
     -1,
     {},
     0.25},
    {"Rational2DoubleZeroDivisor",
     {{OP_PUSH, 1}, {OP_PUSH, 0}, {OP_RATIONAL2DOUBLE}, {OP_DOUBLE_RET}},
     0,
     0,
     nullptr,
     -1,
     {},
     std::numeric_limits<double>::infinity()},
    {"DoubleLoadReadsTheClock", {{OP_PUSH, 2}, {OP_DOUBLE_LOAD}, {OP_DOUBLE_RET}}, 0, 0, nullptr, -1, {}, 2.5},
    {"DoubleWordsLowFirst", {doublePush(1.0)}, static_cast<int32_t>(0x3ff00000), 2},
};

// Taking the parameter interface on top of the fixture gives each table row its own program and
// state, and the same check of the switch in SetUp.
class InterpreterCase : public Interpreter, public ::testing::WithParamInterface<Case> {};

// Appends one row's code with a final halt, runs it, and checks either the exception or the
// returned index and its word. The checks on the state come after both branches, so they hold for
// failed runs too.
TEST_P(InterpreterCase, Runs) {
  const Case& c = GetParam();
  std::vector<Instr> code = c.code;
  code.push_back({OP_HALT});
  // Copied before the run, because rows that leave c.variables empty expect the slots to be
  // exactly as they were.
  const std::vector<int32_t> before = state.variables;
  const int32_t entry = emitAll(*program, code);
  // Fatal, because the rest relies on it: only when the code is held as appended does c.failing
  // name the instruction that runs at that place.
  ASSERT_EQ(decode(*program), code);
  if (c.failure != nullptr) {
    try {
      program->execute(&state, entry);
      // Reached only when execute returns normally. FAIL also leaves the test function, so the
      // state checks below are skipped in that case.
      FAIL() << "no failure";
    } catch (const CannotEvaluateExpression& e) {
      EXPECT_STREQ(e.what(), c.failure);
      EXPECT_EQ(e.position(), spanOf(c.failing));
    }
  } else {
    const int32_t index = program->execute(&state, entry);
    // Fatal, because with a wrong index the next line would read some other stack word and report
    // a second, confusing mismatch.
    ASSERT_EQ(index, c.index);
    EXPECT_EQ(program->stackWord(index), c.result);
  }
  // In StoreNKeepsEarlierAssignments the 5 is stored in slot 0 before 11 is refused, so the
  // expected slots are {5, 9, 3, 8, 0} although the run threw.
  EXPECT_EQ(state.variables, c.variables.empty() ? before : c.variables);
  if (c.real) {
    // An exact comparison: the expected values are either representable exactly or, as for 1 /
    // 1e-15, computed by the same division.
    EXPECT_EQ(state.realResult, *c.real);
  }
  EXPECT_EQ(state.constrainCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Instructions, InterpreterCase, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The table looks at only one word per row. Here all four are read, which fixes the layout: the
// first cell lies deepest, at index 1, and the last on top, at index 4.
TEST_F(Interpreter, LoadNLeavesTheValuesInOrder) {
  const int32_t entry = emitAll(*program, {{OP_PUSH, A0}, {OP_LOADN, 4}, {OP_HALT}});
  ASSERT_EQ(program->execute(&state, entry), 4);
  EXPECT_EQ(program->stackWord(1), 1);
  EXPECT_EQ(program->stackWord(2), 9);
  EXPECT_EQ(program->stackWord(3), 3);
  EXPECT_EQ(program->stackWord(4), 8);
}

TEST_F(Interpreter, DoubleResultOfZeroOverZeroIsNotANumber) {
  const int32_t entry =
      emitAll(*program, {{OP_PUSH, 0}, {OP_PUSH, 0}, {OP_RATIONAL2DOUBLE}, {OP_DOUBLE_RET}, {OP_HALT}});
  EXPECT_EQ(program->execute(&state, entry), 0);
  EXPECT_TRUE(std::isnan(state.realResult));
}

TEST_F(Interpreter, FailedRunLeavesTheProgramRunnable) {
  // The swap puts the value of slot 4 on top as the divisor. It starts at 0, so the first run
  // fails in the division with words still on the stack.
  const int32_t entry = emitAll(*program, {{OP_LID, B}, {OP_PUSH, 10}, {OP_SWAP}, {OP_DIV}, {OP_HALT}});
  EXPECT_THROW(program->execute(&state, entry), CannotEvaluateExpression);
  state.variables[4] = 3;
  // With slot 4 set to 3 the run gives 10 / 3 = 3. The index 1 shows that it began on an empty
  // stack rather than on top of what the failed run left.
  ASSERT_EQ(program->execute(&state, entry), 1);
  EXPECT_EQ(program->stackWord(1), 3);
}

// ---- Clocks and constraints

TEST_F(Interpreter, SingleConstraintsOnlyTestTheState) {
  // The operand of cexpr picks the kind of bound, and the state receives it in raw form: twice the
  // bound, plus 1 when it is weak. Strict 5 gives 10, and weak -3 gives -6 + 1 = -5. The cexpri
  // below carries its raw bound 7 directly, so nothing is converted.
  const int32_t strict = emitAll(*program, {{OP_PUSH, 1}, {OP_PUSH, 0}, {OP_PUSH, 5}, {OP_CEXPR, 1}, {OP_HALT}});
  const int32_t weak = emitAll(*program, {{OP_PUSH, 0}, {OP_PUSH, 2}, {OP_PUSH, -3}, {OP_CEXPR, 0}, {OP_HALT}});
  const int32_t raw = emitAll(*program, {{OP_CEXPRI, 2, 1, 7}, {OP_HALT}});
  for (const bool answer : {true, false}) {
    state.satisfiable = answer;
    // Cleared for each answer, so that both rounds can be compared with the same list of three
    // calls.
    state.satisfiesCalls.clear();
    for (const int32_t entry : {strict, weak, raw}) {
      ASSERT_EQ(program->execute(&state, entry), 1);
      EXPECT_EQ(program->stackWord(1), answer ? 1 : 0);
    }
    EXPECT_EQ(state.satisfiesCalls, (std::vector<StateDouble::Call>{{1, 0, 10}, {0, 2, -5}, {2, 1, 7}}));
  }
  // Evaluating a single constraint may ask the state whether it is satisfiable but must not add
  // the constraint to it, whatever the answer was.
  EXPECT_EQ(state.constrainCalls, 0);
}

TEST_F(Interpreter, ClockAssignments) {
  // The target is a reference to the clock variable, while lid supplies the source as a clock
  // index. The recorded call therefore starts with 2, the index of CLOCK_Y, followed by 1 for
  // CLOCK_X.
  const int32_t copy = emitAll(*program, {{OP_PUSH, CLOCK_Y}, {OP_LID, CLOCK_X}, {OP_CLOCKCOPY}, {OP_HALT}});
  const int32_t reset = emitAll(*program, {{OP_PUSH, CLOCK_X}, {OP_PUSH, 4}, {OP_STORE}, {OP_HALT}});
  // A clock cannot be set to a negative integer; the run has to throw instead of finishing.
  const int32_t negative = emitAll(*program, {{OP_PUSH, CLOCK_X}, {OP_PUSH, -1}, {OP_STORE}, {OP_HALT}});
  const int32_t real = emitAll(*program, {{OP_PUSH, CLOCK_Y}, doublePush(4.25), {OP_DOUBLE_STORE}, {OP_HALT}});
  // Two cells from CLOCK_X onto themselves, then one cell from CLOCK_X onto
  // CLOCK_Y: each target clock is copied from the source clock at its offset.
  const int32_t copyCells = emitAll(*program, {{OP_PUSH, CLOCK_X},
                                               {OP_PUSH, CLOCK_X},
                                               {OP_CLOCKCOPYN, 2},
                                               {OP_POP},
                                               {OP_PUSH, CLOCK_Y},
                                               {OP_PUSH, CLOCK_X},
                                               {OP_CLOCKCOPYN, 1},
                                               {OP_HALT}});

  ASSERT_EQ(program->execute(&state, copy), 1);
  EXPECT_EQ(program->stackWord(1), CLOCK_Y);
  EXPECT_EQ(state.copyCalls, (std::vector<StateDouble::Call>{{2, 1, 0}}));

  // Emptied so that the next comparison sees only the calls made by copyCells.
  state.copyCalls.clear();
  ASSERT_EQ(program->execute(&state, copyCells), 1);
  EXPECT_EQ(program->stackWord(1), CLOCK_Y);
  // The first two calls come from the two-cell copy, which pairs clock 1 with 1 and 2 with 2. The
  // third is the one-cell copy from clock 1 onto clock 2.
  EXPECT_EQ(state.copyCalls, (std::vector<StateDouble::Call>{{1, 1, 0}, {2, 2, 0}, {2, 1, 0}}));
  EXPECT_TRUE(state.resetCalls.empty());

  ASSERT_EQ(program->execute(&state, reset), 1);
  EXPECT_EQ(state.resetCalls, (std::vector<StateDouble::Call>{{1, 0, 4}}));
  EXPECT_THROW(program->execute(&state, negative), CannotEvaluateExpression);

  ASSERT_EQ(program->execute(&state, real), 1);
  EXPECT_EQ(program->stackWord(1), CLOCK_Y);
  // A double is written into the state's clock value itself, at the clock's index 2, unlike the
  // integer store above, which shows up as a reset call.
  EXPECT_EQ(state.clocks[2], 4.25);
}

// ---- Control

TEST_F(Interpreter, ConditionalJumps) {
  for (const int32_t condition : {0, 1}) {
    // condition ? 10 : 20, with the addresses of the optimiser-free code.
    const int32_t entry = program->codeSize();
    // Jump targets are absolute word addresses, hence the added entry. Push, jmpz and jmp take two
    // words each, so push 20 starts at word 8 and halt at word 10. On the second pass the code
    // starts at word 11, and targets without entry would lead into the first copy.
    emitAll(
        *program,
        {{OP_PUSH, condition}, {OP_JMPZ, entry + 8}, {OP_PUSH, 10}, {OP_JMP, entry + 10}, {OP_PUSH, 20}, {OP_HALT}});
    ASSERT_EQ(program->execute(&state, entry), 1);
    EXPECT_EQ(program->stackWord(1), condition != 0 ? 10 : 20);
  }
}

// main: push 11, push 12, call f, plus, halt.
// f:    push s, push 1, push 2, push 3, call g, plus, plus, store (s := 6), return.
// g:    push 4, push 5, storeIPop t 7, return.
// Each call returns to the instruction after it with its caller's stack as
// it was below the function reference.
TEST_F(Interpreter, NestedCallsRestoreTheirCallersStacks) {
  // These are the table positions that the two variables appended below will take, so f has to be
  // appended before g. The code can name them earlier because a call looks them up only when it
  // runs.
  const int32_t f = VARIABLE_COUNT, g = VARIABLE_COUNT + 1;
  const int32_t gEntry = program->label();
  // The words 4 and 5 are left on the stack on purpose: the return has to discard them, or the
  // additions in f would use them.
  emitAll(*program, {{OP_PUSH, 4}, {OP_PUSH, 5}, {OP_STOREIPOP, STATIC_T, 7}, {OP_RETURN}});
  const int32_t fEntry = program->label();
  emitAll(*program, {{OP_PUSH, STATIC_S},
                     {OP_PUSH, 1},
                     {OP_PUSH, 2},
                     {OP_PUSH, 3},
                     {OP_PUSH, g},
                     {OP_CALL},
                     {OP_PLUS},
                     {OP_PLUS},
                     {OP_STORE},
                     {OP_RETURN}});
  const int32_t entry = program->label();
  emitAll(*program, {{OP_PUSH, 11}, {OP_PUSH, 12}, {OP_PUSH, f}, {OP_CALL}, {OP_PLUS}, {OP_HALT}});
  // A function reference is the index of a constant whose value is the entry address, which is why
  // both entries had to be known first.
  variables.emplace_back(new ConstantVariable(fEntry));
  variables.emplace_back(new ConstantVariable(gEntry));

  // In f, 3 + 2 + 1 gives 6 for STATIC_S, and the caller then adds its own 11 and 12. The second
  // run repeats this to show that the calls left nothing behind.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(program->execute(&state, entry), 1);
    EXPECT_EQ(program->stackWord(1), 23);
    EXPECT_EQ(variables[STATIC_S]->getValue(nullptr), 6);
    EXPECT_EQ(variables[STATIC_T]->getValue(nullptr), 7);
  }
}

// There is no caller to go back to. This counts as an error in the generated code, so it raises
// Bug and not the exception used for failing expressions.
TEST_F(Interpreter, ReturnWithoutCallIsABug) {
  const int32_t entry = emitAll(*program, {{OP_PUSH, 1}, {OP_RETURN}});
  EXPECT_THROW(program->execute(&state, entry), Bug);
}

TEST_F(Interpreter, EntryBeyondTheCodeIsABug) {
  emitAll(*program, {{OP_PUSH, 1}, {OP_HALT}});
  // codeSize() is the first address after the halt, so this is the smallest entry that has to be
  // refused.
  EXPECT_THROW(program->execute(&state, program->codeSize()), Bug);
}

// An entry of -1 runs no code, needs no state and returns 0. Afterwards each opcode is appended
// once, and its stored word has to map back to that opcode.
TEST_F(Interpreter, NegativeEntryFillsTheHandlerTable) {
  EXPECT_EQ(program->execute(nullptr, -1), 0);
  std::set<int32_t> words;
  for (int32_t opcode = 0; opcode < OPCODE_COUNT; ++opcode) {
    const int32_t address = program->codeSize();
    program->emit(ZYNT::SourceSpan(), static_cast<Opcode>(opcode));
    EXPECT_EQ(program->opcodeAt(address), opcode);
    words.insert(program->word(address));
  }
  // The set drops duplicates, so the sizes agree only if no two opcodes share a word. A shared
  // word could not be decoded unambiguously.
  EXPECT_EQ(words.size(), static_cast<std::size_t>(OPCODE_COUNT));
}

// ---- Runs without a state (compile-time evaluation)

TEST_F(Interpreter, NoStateReadsConstantsAndStaticCells) {
  // The value builds up as 42, then 42 + 8 = 50 through the static cell, then 50 + 2 = 52 with the
  // clock's index. The final double is taken off the stack even though there is no state to
  // receive it, so one word remains.
  const int32_t entry = emitAll(*program, {{OP_LID, CONSTANT_42},
                                           {OP_STOREI, STATIC_S, 8},
                                           {OP_LOAD},
                                           {OP_PLUS},
                                           {OP_LID, CLOCK_Y},
                                           {OP_PLUS},
                                           doublePush(2),
                                           {OP_DOUBLE_RET},
                                           {OP_HALT}});
  ASSERT_EQ(program->execute(nullptr, entry), 1);
  EXPECT_EQ(program->stackWord(1), 52);
}

TEST_F(Interpreter, NoStateRefusesStateAccessAtTheInstruction) {
  // In each row only the last instruction needs the state. The ones before it have to run without
  // one, so an error reported too early would show up as a wrong span.
  const std::vector<std::vector<Instr>> cases = {
      {{OP_PUSH, 1}, {OP_LID, A0}},
      {{OP_PUSH, 1}, {OP_PUSH, META}, {OP_LOAD}},
      {{OP_PUSH, 1}, {OP_STOREI, B, 1}},
      {{OP_PUSH, 1}, {OP_LID, IN_LOCATION}},
      {{OP_PUSH, CLOCK_X}, {OP_STOREI, CLOCK_X, 3}},
      {{OP_PUSH, 1}, {OP_CEXPRI, 1, 0, 3}},
      {{OP_PUSH, CLOCK_X}, {OP_PUSH, 2}, {OP_CLOCKCOPY}},
      {{OP_PUSH, CLOCK_X}, {OP_PUSH, CLOCK_Y}, {OP_CLOCKCOPYN, 1}},
      {{OP_PUSH, 1}, {OP_DOUBLE_LOAD}},
      {{OP_PUSH, CLOCK_X}, doublePush(1), {OP_DOUBLE_STORE}},
  };
  for (const auto& code : cases) {
    std::vector<Instr> run = code;
    run.push_back({OP_HALT});
    const int32_t entry = emitAll(*program, run);
    // Taken from code, without the appended halt, so it is the index of the last instruction of
    // the row.
    const std::size_t failing = code.size() - 1;
    try {
      program->execute(nullptr, entry);
      // Not fatal, so that the remaining rows are still tried.
      ADD_FAILURE() << "no failure for " << ::testing::PrintToString(code);
    } catch (const CannotEvaluateExpression& e) {
      EXPECT_STREQ(e.what(), "$Must_be_computable_at_compile_time") << ::testing::PrintToString(code);
      EXPECT_EQ(e.position(), spanOf(failing)) << ::testing::PrintToString(code);
    }
  }
}

#ifndef NDEBUG
// The stack is sized while code is appended; a run that outgrows it (code
// the compiler never makes) stops at the debug assertion.
TEST_F(Interpreter, StackOverrunStopsDebugBuilds) {
  // Each pass pushes one word and nothing takes it off, so the stack grows until the limit is hit.
  // EXPECT_DEATH runs the loop in a child process, which leaves the test program itself alive.
  const int32_t loop = program->label();
  emitAll(*program, {{OP_PUSH, 1}, {OP_JMP, loop}});
  EXPECT_DEATH(program->execute(&state, loop), "");
}
#endif

}  // namespace
