// The peephole optimiser: each rule, the order in which the rules are tried,
// and the window that limits what it may combine. Every case appends its
// instructions through Program::emit, as the compiler does, and reads the
// code back; where a rewrite could change a value, the case also runs the
// code.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "compiler/vm/Program.h"
#include "runtime/RuntimeErrors.h"
#include "tests/compiler/vm/StateDouble.h"

namespace {

using namespace vmtest;

// Folding has to wrap just as the interpreter does: INT_MAX32 + 1 folds to INT_MIN32, and negating
// INT_MIN32 gives INT_MIN32 again.
constexpr int32_t INT_MIN32 = std::numeric_limits<int32_t>::min();
constexpr int32_t INT_MAX32 = std::numeric_limits<int32_t>::max();

// Each test gets its own instance, so the code starts at address 0 and the optimiser has no
// earlier instructions to combine with.
class Optimiser : public ::testing::Test {
 protected:
  // The switch is the opposite of the one InterpreterTest needs, so the two sets of tests cannot
  // share one run environment. The fatal assertion skips the body when it is wrong.
  void SetUp() override {
    ASSERT_TRUE(Program::optimiserEnabled()) << "run this test without ZORVEL_DISABLE_OPTIMISER";
  }

  // Has to stay above program, whose constructor takes it: members are initialised in the order of
  // their declaration.
  Program::VariableTable variables = makeVariables();
  ObjectRef<Program> program = new Program(nullptr, variables);
  StateDouble state;
};

// One row: the instructions handed to emit one after another, and the complete code that has to be
// left once the last one is in. Rows where both lists are equal show that a rule holds back.
struct Case {
  const char* name;
  std::vector<Instr> appended;
  std::vector<Instr> expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Rules work on each other's results. In ConstraintWithClockVariables, push CLOCK_X and load end
// up as push 1, push 2 and uminus as push -2, and the weak bound becomes 2 * -2 + 1 = -3. In
// ConstantIndexAfterConstantReference the index becomes push 2 and plus, which then folds with
// push A0 into push A2. Divisions, remainders and shifts keep their operands, since they can fail
// at run time; that holds even for a harmless 7 mod 2.
const Case CASES[] = {
    // 1: a constant constraint becomes one instruction with its raw bound.
    {"ConstraintStrict", {{OP_PUSH, 1}, {OP_PUSH, 2}, {OP_PUSH, 5}, {OP_CEXPR, 1}}, {{OP_CEXPRI, 1, 2, 10}}},
    {"ConstraintWeak", {{OP_PUSH, 1}, {OP_PUSH, 2}, {OP_PUSH, 5}, {OP_CEXPR, 0}}, {{OP_CEXPRI, 1, 2, 11}}},
    {"ConstraintNegativeBound", {{OP_PUSH, 0}, {OP_PUSH, 1}, {OP_PUSH, -3}, {OP_CEXPR, 0}}, {{OP_CEXPRI, 0, 1, -5}}},
    {"ConstraintWithClockVariables",
     {{OP_PUSH, CLOCK_X}, {OP_LOAD}, {OP_PUSH, 0}, {OP_PUSH, 2}, {OP_UMINUS}, {OP_CEXPR, 0}},
     {{OP_CEXPRI, 1, 0, -3}}},
    {"ConstraintWithStateBound",
     {{OP_PUSH, 1}, {OP_PUSH, 0}, {OP_LID, A0}, {OP_CEXPR, 1}},
     {{OP_PUSH, 1}, {OP_PUSH, 0}, {OP_LID, A0}, {OP_CEXPR, 1}}},

    // 2: constant folding, computed like the interpreter.
    {"FoldPlus", {{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}}, {{OP_PUSH, 5}}},
    {"FoldPlusWraps", {{OP_PUSH, INT_MAX32}, {OP_PUSH, 1}, {OP_PLUS}}, {{OP_PUSH, INT_MIN32}}},
    {"FoldMultWraps", {{OP_PUSH, 65536}, {OP_PUSH, 65537}, {OP_MULT}}, {{OP_PUSH, 65536}}},
    {"FoldBand", {{OP_PUSH, 12}, {OP_PUSH, 10}, {OP_BAND}}, {{OP_PUSH, 8}}},
    {"FoldBor", {{OP_PUSH, 12}, {OP_PUSH, 10}, {OP_BOR}}, {{OP_PUSH, 14}}},
    {"FoldBxor", {{OP_PUSH, 12}, {OP_PUSH, 10}, {OP_BXOR}}, {{OP_PUSH, 6}}},
    {"FoldAnd", {{OP_PUSH, 2}, {OP_PUSH, -3}, {OP_AND}}, {{OP_PUSH, 1}}},
    {"FoldLt", {{OP_PUSH, 3}, {OP_PUSH, 3}, {OP_LT}}, {{OP_PUSH, 0}}},
    {"FoldLe", {{OP_PUSH, 3}, {OP_PUSH, 3}, {OP_LE}}, {{OP_PUSH, 1}}},
    {"FoldEq", {{OP_PUSH, 3}, {OP_PUSH, 4}, {OP_EQ}}, {{OP_PUSH, 0}}},
    {"FoldMin", {{OP_PUSH, 3}, {OP_PUSH, -4}, {OP_MIN}}, {{OP_PUSH, -4}}},
    {"FoldMax", {{OP_PUSH, 3}, {OP_PUSH, -4}, {OP_MAX}}, {{OP_PUSH, 3}}},
    {"FoldChain", {{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}, {OP_PUSH, 1}, {OP_MULT}}, {{OP_PUSH, 5}}},
    {"FoldBeforeNeutralPlus", {{OP_PUSH, 3}, {OP_PUSH, 0}, {OP_PLUS}}, {{OP_PUSH, 3}}},
    {"NoFoldDiv", {{OP_PUSH, 7}, {OP_PUSH, 0}, {OP_DIV}}, {{OP_PUSH, 7}, {OP_PUSH, 0}, {OP_DIV}}},
    {"NoFoldMod", {{OP_PUSH, 7}, {OP_PUSH, 2}, {OP_MOD}}, {{OP_PUSH, 7}, {OP_PUSH, 2}, {OP_MOD}}},
    {"NoFoldBlsh", {{OP_PUSH, 1}, {OP_PUSH, 40}, {OP_BLSH}}, {{OP_PUSH, 1}, {OP_PUSH, 40}, {OP_BLSH}}},
    {"NoFoldBrsh", {{OP_PUSH, 8}, {OP_PUSH, -1}, {OP_BRSH}}, {{OP_PUSH, 8}, {OP_PUSH, -1}, {OP_BRSH}}},

    // 3: rational constants.
    {"Rational", {{OP_PUSH, 1}, {OP_PUSH, 4}, {OP_RATIONAL2DOUBLE}}, {doublePush(0.25)}},

    // 4: swapped operands.
    {"SwapPushes", {{OP_PUSH, 1}, {OP_PUSH, 2}, {OP_SWAP}}, {{OP_PUSH, 2}, {OP_PUSH, 1}}},
    {"SwapLidAndPush", {{OP_LID, A0}, {OP_PUSH, 2}, {OP_SWAP}}, {{OP_PUSH, 2}, {OP_LID, A0}}},
    {"SwapOtherwiseKept",
     {{OP_LID, A0}, {OP_LOAD}, {OP_PUSH, 2}, {OP_SWAP}},
     {{OP_LID, A0}, {OP_LOAD}, {OP_PUSH, 2}, {OP_SWAP}}},

    // 5: a double not after a truth value.
    {"DoubleNotAfterLt",
     {{OP_LID, A0}, {OP_LID, A1}, {OP_LT}, {OP_NOT}, {OP_NOT}},
     {{OP_LID, A0}, {OP_LID, A1}, {OP_LT}}},
    {"TripleNot", {{OP_LID, A0}, {OP_NOT}, {OP_NOT}, {OP_NOT}}, {{OP_LID, A0}, {OP_NOT}}},
    {"DoubleNotAfterPlusKept",
     {{OP_LID, A0}, {OP_LID, A1}, {OP_PLUS}, {OP_NOT}, {OP_NOT}},
     {{OP_LID, A0}, {OP_LID, A1}, {OP_PLUS}, {OP_NOT}, {OP_NOT}}},

    // 6 and 16: constant assignments.
    {"StoreI", {{OP_PUSH, A2}, {OP_PUSH, 7}, {OP_STORE}}, {{OP_STOREI, A2, 7}}},
    {"StoreIPop", {{OP_PUSH, A2}, {OP_PUSH, 7}, {OP_STORE}, {OP_POP}}, {{OP_STOREIPOP, A2, 7}}},

    // 7 and 18: variable reads, constants folded.
    {"Lid", {{OP_PUSH, A1}, {OP_LOAD}}, {{OP_LID, A1}}},
    {"ConstantVariable", {{OP_PUSH, CONSTANT_42}, {OP_LOAD}}, {{OP_PUSH, 42}}},
    {"ClockVariable", {{OP_LID, CLOCK_Y}}, {{OP_PUSH, 2}}},

    // 8, 9: unary operators on constants.
    {"Negate", {{OP_PUSH, 5}, {OP_UMINUS}}, {{OP_PUSH, -5}}},
    {"NegateSmallest", {{OP_PUSH, INT_MIN32}, {OP_UMINUS}}, {{OP_PUSH, INT_MIN32}}},
    {"NotZero", {{OP_PUSH, 0}, {OP_NOT}}, {{OP_PUSH, 1}}},
    {"NotNonZero", {{OP_PUSH, 7}, {OP_NOT}}, {{OP_PUSH, 0}}},
    {"NotNotConstant", {{OP_PUSH, 7}, {OP_NOT}, {OP_NOT}}, {{OP_PUSH, 1}}},

    // 10, 11: neutral operations.
    {"PlusZero", {{OP_LID, A0}, {OP_PUSH, 0}, {OP_PLUS}}, {{OP_LID, A0}}},
    {"MultOne", {{OP_LID, A0}, {OP_PUSH, 1}, {OP_MULT}}, {{OP_LID, A0}}},
    {"MultZeroKept", {{OP_LID, A0}, {OP_PUSH, 0}, {OP_MULT}}, {{OP_LID, A0}, {OP_PUSH, 0}, {OP_MULT}}},

    // 12, 15: copies between variables.
    {"AssignOne", {{OP_LID, A3}, {OP_LID, A0}, {OP_LOAD}, {OP_STORE}}, {{OP_LID, A3}, {OP_LID, A0}, {OP_ASSIGNN, 1}}},
    {"AssignN",
     {{OP_LID, A3}, {OP_LID, A0}, {OP_LOADN, 2}, {OP_STOREN, 2}},
     {{OP_LID, A3}, {OP_LID, A0}, {OP_ASSIGNN, 2}}},
    {"AssignNSizesDiffer",
     {{OP_LID, A3}, {OP_LID, A0}, {OP_LOADN, 2}, {OP_STOREN, 3}},
     {{OP_LID, A3}, {OP_LID, A0}, {OP_LOADN, 2}, {OP_STOREN, 3}}},

    // 13: constant indices.
    {"ConstantIndexAfterConstantReference", {{OP_PUSH, A0}, {OP_PUSH, 2}, {OP_ARRAY, 4, 1}}, {{OP_PUSH, A2}}},
    {"ConstantIndexScaled", {{OP_LID, A0}, {OP_PUSH, 1}, {OP_ARRAY, 2, 2}}, {{OP_LID, A0}, {OP_PUSH, 2}, {OP_PLUS}}},
    {"ConstantIndexZero", {{OP_LID, A0}, {OP_PUSH, 0}, {OP_ARRAY, 4, 3}}, {{OP_LID, A0}}},
    {"IndexEqualToLengthKept",
     {{OP_PUSH, A0}, {OP_PUSH, 4}, {OP_ARRAY, 4, 1}},
     {{OP_PUSH, A0}, {OP_PUSH, 4}, {OP_ARRAY, 4, 1}}},
    {"NegativeIndexKept",
     {{OP_PUSH, A0}, {OP_PUSH, -1}, {OP_ARRAY, 4, 1}},
     {{OP_PUSH, A0}, {OP_PUSH, -1}, {OP_ARRAY, 4, 1}}},

    // 14: a copied constant.
    {"CopyConstant", {{OP_PUSH, 5}, {OP_COPY}}, {{OP_PUSH, 5}, {OP_PUSH, 5}}},
    {"CopyConstantAdded", {{OP_PUSH, 5}, {OP_COPY}, {OP_PLUS}}, {{OP_PUSH, 10}}},

    // 17: integer constants as doubles.
    {"Int2Double", {{OP_PUSH, -3}, {OP_INT2DOUBLE}}, {doublePush(-3)}},

    // 19, 20: single-word block moves.
    {"LoadNOne", {{OP_LID, A0}, {OP_LOADN, 1}}, {{OP_LID, A0}, {OP_LOAD}}},
    {"LoadNOneOfConstantReference", {{OP_PUSH, A1}, {OP_LOADN, 1}}, {{OP_LID, A1}}},
    {"StoreNOne", {{OP_LID, A0}, {OP_LID, A1}, {OP_STOREN, 1}}, {{OP_LID, A0}, {OP_LID, A1}, {OP_STORE}}},
    {"StoreNOneOfConstants", {{OP_PUSH, A1}, {OP_PUSH, 5}, {OP_STOREN, 1}}, {{OP_STOREI, A1, 5}}},
};

class OptimiserCase : public Optimiser, public ::testing::WithParamInterface<Case> {};

// Compares code only and never runs it, so rows may leave out the halt and need not leave a
// sensible stack.
TEST_P(OptimiserCase, Rewrites) {
  const Case& c = GetParam();
  emitAll(*program, c.appended);
  EXPECT_EQ(decode(*program), c.expected);
  // Holds for rewritten and for kept code: a replacement takes the position of the first
  // instruction it covers.
  EXPECT_EQ(program->spanAt(0), spanOf(0)) << "the first instruction's span stays at the start";
}

INSTANTIATE_TEST_SUITE_P(Rules, OptimiserCase, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The exception comes out of emit, before anything is executed. The interpreter, given the same
// three instructions without the optimiser, yields infinity instead. The position is that of the
// first push, not of the conversion.
TEST_F(Optimiser, RationalWithZeroDivisorFailsWhileCompiling) {
  try {
    emitAll(*program, {{OP_PUSH, 1}, {OP_PUSH, 0}, {OP_RATIONAL2DOUBLE}});
    FAIL() << "no failure";
  } catch (const CannotEvaluateExpression& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
    EXPECT_EQ(e.position(), spanOf(0));
  }
}

TEST_F(Optimiser, KeptRunTimeChecksStillFailAtTheirSpans) {
  // In each row the operands are constants, yet the operation must survive until run time, because
  // folding it would lose the error or its position.
  const std::vector<std::vector<Instr>> cases = {
      {{OP_PUSH, A0}, {OP_PUSH, 4}, {OP_ARRAY, 4, 1}},
      {{OP_PUSH, 7}, {OP_PUSH, 0}, {OP_DIV}},
      {{OP_PUSH, 7}, {OP_PUSH, 0}, {OP_MOD}},
      {{OP_PUSH, 1}, {OP_PUSH, -1}, {OP_BLSH}},
  };
  for (const auto& code : cases) {
    std::vector<Instr> run = code;
    run.push_back({OP_HALT});
    const int32_t entry = emitAll(*program, run);
    try {
      program->execute(&state, entry);
      // Reports the row and goes on, so one missing failure does not hide the others.
      ADD_FAILURE() << "no failure for " << ::testing::PrintToString(code);
    } catch (const CannotEvaluateExpression& e) {
      // Index 2 is the operator itself. Had the row been merged into one instruction, the span of
      // the first push would appear here.
      EXPECT_EQ(e.position(), spanOf(2)) << ::testing::PrintToString(code);
    }
  }
}

TEST_F(Optimiser, ReplacementsTakeTheFirstSpan) {
  emitAll(*program, {{OP_LID, A0}, {OP_PUSH, A2}, {OP_PUSH, 7}, {OP_STORE}});
  ASSERT_EQ(decode(*program), (std::vector<Instr>{{OP_LID, A0}, {OP_STOREI, A2, 7}}));
  // The lid fills words 0 and 1, so the storei with its two operands fills 2 to 4. It replaces the
  // instructions 1 to 3, and each of its words carries the span of instruction 1, the push of A2.
  for (const int32_t address : {2, 3, 4}) {
    EXPECT_EQ(program->spanAt(address), spanOf(1));
  }
}

TEST_F(Optimiser, RewrittenCodeComputesTheSameValues) {
  // a[2] := a[0] + 2 * 3, then a[2] + a[a[0]] (a[0] = 1): 7 + 9.
  const int32_t entry = emitAll(*program, {{OP_PUSH, A2},
                                           {OP_PUSH, A0},
                                           {OP_LOAD},
                                           {OP_PUSH, 2},
                                           {OP_PUSH, 3},
                                           {OP_MULT},
                                           {OP_PLUS},
                                           {OP_STORE},
                                           {OP_LOAD},
                                           {OP_PUSH, A0},
                                           {OP_PUSH, A0},
                                           {OP_LOAD},
                                           {OP_ARRAY, 4, 1},
                                           {OP_LOAD},
                                           {OP_PLUS},
                                           {OP_HALT}});
  // The index 1 shows that rewriting kept the stack balanced: the store's reference was used up by
  // the load, and only the sum is left.
  ASSERT_EQ(program->execute(&state, entry), 1);
  EXPECT_EQ(program->stackWord(1), 16);
  EXPECT_EQ(state.variables[2], 7);
}

// ---- The window

TEST_F(Optimiser, NothingMergesAcrossALabel) {
  emitAll(*program, {{OP_PUSH, 2}});
  // Called for its effect, not for the address it returns. A jump may enter at a label, so an
  // instruction before it must not be merged with one after it: here 2 and 3 stay apart.
  program->label();
  emitAll(*program, {{OP_PUSH, 3}, {OP_PLUS}});
  EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}}));

  program->label();
  emitAll(*program, {{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}});
  // The kept code takes 2 + 2 + 1 = 5 words, so decoding from 5 shows only what follows the second
  // label. There the three instructions fold as usual, which shows that a label closes the window
  // without switching the optimiser off.
  EXPECT_EQ(decode(*program, 5), (std::vector<Instr>{{OP_PUSH, 5}}));
}

TEST_F(Optimiser, NothingMergesAcrossAnExit) {
  for (const Opcode exit : {OP_HALT, OP_RETURN}) {
    // Removes the code of the previous round, so that both exits are tested from address 0 and the
    // whole code can be compared.
    program->truncate(0);
    emitAll(*program, {{OP_PUSH, 2}, {exit}, {OP_PUSH, 3}, {OP_PLUS}});
    // Control never passes from the exit to the push after it, so the 2 before the exit is no
    // operand of the plus and must not be folded with the 3.
    EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_PUSH, 2}, {exit}, {OP_PUSH, 3}, {OP_PLUS}}));
  }
}

// The reserved words become other instructions later (here load; jmp a, as
// for a conditional expression); code appended after them must not read
// them as the nops they were.
TEST_F(Optimiser, ReservedWordsCanBeRewritten) {
  emitAll(*program, {{OP_PUSH, A1}});
  // Three words are enough for what is put there below: one for load, and two for jmp with its
  // target.
  const int32_t reserved = program->reserve(spanOf(9), 3);
  EXPECT_TRUE(program->window().empty());
  // Changing an opcode in place does not go through emit, so no rule is tried: push A1 and load
  // stay two instructions instead of becoming lid A1.
  program->setOpcode(reserved, OP_LOAD);
  program->setOpcode(reserved + 1, OP_JMP);
  // Fills the operand word of the jmp. The target is only read back, never jumped to.
  program->patch(reserved + 2, 12345);
  emitAll(*program, {{OP_PUSH, 3}, {OP_PLUS}});
  EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_PUSH, A1}, {OP_LOAD}, {OP_JMP, 12345}, {OP_PUSH, 3}, {OP_PLUS}}));
}

TEST_F(Optimiser, RollbackRestoresTheWindow) {
  emitAll(*program, {{OP_PUSH, 2}});
  // Saving marks the end of the code and also empties the window, so whatever is appended next
  // starts without predecessors.
  const int32_t mark = program->save();
  EXPECT_TRUE(program->window().empty());
  // Code run once at compile time: it never combines with the push before.
  emitAll(*program, {{OP_PUSH, 3}, {OP_PLUS}, {OP_HALT}});
  EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}, {OP_HALT}}));
  // Drops all words from the mark on and brings back the window as it was at the save, so the
  // temporary code leaves no trace in either.
  program->rollback(mark);
  // The window holds instruction addresses; the only one is 0, where push 2 starts.
  EXPECT_EQ(program->window(), std::vector<int32_t>{0});
  emitAll(*program, {{OP_PUSH, 3}, {OP_PLUS}});
  // Now 2 and 3 do fold. With the window left empty after the rollback, the code would depend on
  // whether something had been evaluated in between.
  EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_PUSH, 5}}));
}

// Each save has to keep its own window, and the rollbacks run in reverse order, the inner one
// first. A single remembered window would be overwritten by the second save.
TEST_F(Optimiser, NestedSavesRestoreTheirOwnWindows) {
  emitAll(*program, {{OP_PUSH, 2}});
  const int32_t outer = program->save();
  emitAll(*program, {{OP_PUSH, 4}});
  const int32_t inner = program->save();
  emitAll(*program, {{OP_PUSH, 6}, {OP_HALT}});
  program->rollback(inner);
  emitAll(*program, {{OP_PUSH, 1}, {OP_PLUS}});
  // The inner rollback brings back push 4, and 4 + 1 folds to 5. The value of outer serves as the
  // start address for decoding, because the mark is the code address at the save.
  EXPECT_EQ(decode(*program, outer), (std::vector<Instr>{{OP_PUSH, 5}}));
  program->rollback(outer);
  emitAll(*program, {{OP_PUSH, 1}, {OP_PLUS}});
  // The outer rollback also drops the folded push 5 and brings back push 2, so the same two
  // instructions now give 2 + 1 = 3.
  EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_PUSH, 3}}));
}

}  // namespace
