// Expression code: what each kind of expression computes when its code runs
// on a state, the run-time failures at their spans, and (with the optimiser
// off) the raw instruction sequences of the code generator.

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "dbm/bounds.h"
#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Compiles one set of globals, emits code for small expressions and runs it on a test state, then
// compares the resulting value, the variables, and the clock tests, resets and copies that the
// state recorded. Runs within a test share that state, so the order of statements matters and the
// record is cleared where a case needs a fresh one. Failing code must report its message together
// with the span of the expression at fault. The derived fixture at the end decodes the emitted
// instructions instead of running them, and skips itself while the optimiser is on.
class ExpressionCode : public CompilerFixture {
 protected:
  void SetUp() override {
    compileGlobals(
        "clock x, y; clock ys[2];\n"
        "typedef int[1,3] I;\n"
        "int[0,9] a[I] = {4, 5, 6};\n"
        "int i = 1; int n; int z; int[0,100] k = 6; bool b; bool c = true;\n"
        "typedef struct { int[0,9] f; bool g; } Rec; Rec r, s;\n"
        "chan ch[2];\n"
        "const int Q[3] = {7, 8, 9};");
  }

  int32_t offset(const std::string& name) { return global(name)->getOffset(); }
  void set(const std::string& name, int32_t value) { ASSERT_TRUE(variable(name)->setValue(&state(), value)); }
  // The cast is unchecked, so the name must be that of a clock. The result is the index seen in
  // recorded tests and resets, which is not the storage offset.
  int clockOf(const std::string& name) { return static_cast<ClockVariable*>(variable(name))->clock; }

  // The code emitExpression appends for the expression (no halt).
  std::vector<Instr> codeOf(const std::string& source) {
    const ZYNT::expression_t e = expression(source);
    // Taken before emission, so that decoding starts at the first instruction of this expression.
    const int32_t from = program().label();
    compiler->emitExpression(e);
    return decode(program(), from);
  }
};

TEST_F(ExpressionCode, ArrayElementsAreReachedThroughTheDeclaredIndexRange) {
  EXPECT_EQ(run("a[i]"), 4);
  set("i", 3);
  EXPECT_EQ(run("a[i]"), 6);

  const ZYNT::expression_t element = expression("a[i]");
  // Emitted once and run with two values of i, so the bounds check has to happen at run time.
  const int32_t entry = emitEntry(element);
  // The values just outside the declared range 1 to 3. A check that ignored the lower bound would
  // let 0 through.
  for (int32_t outside : {0, 4}) {
    set("i", outside);
    ZYNT::SourceSpan span;
    EXPECT_EQ(failureOf([&] { program().execute(&state(), entry); }, &span), "Index out of range") << outside;
    EXPECT_EQ(span, element.sourceSpan());
  }
}

TEST_F(ExpressionCode, IncrementsLeaveTheOldValueOrTheVariable) {
  set("n", 5);
  EXPECT_EQ(run("n++"), 5);
  EXPECT_EQ(valueOf("n"), 6);
  EXPECT_EQ(run("n--"), 6);
  EXPECT_EQ(valueOf("n"), 5);

  // ++n designates n itself.
  const ZYNT::expression_t e = expression("++n");
  const int32_t entry = program().label();
  // The returned symbol says which variable the code designates; a plain value would not give n
  // here.
  EXPECT_EQ(compiler->emitExpression(e), global("n"));
  // emitExpression appends no halt, so the code needs one before it can run.
  program().emit(e.sourceSpan(), OP_HALT);
  // What is left on the stack is the address of n, not its value.
  EXPECT_EQ(program().stackWord(program().execute(&state(), entry)), offset("n"));
  EXPECT_EQ(valueOf("n"), 6);
  // n is 6 by now, so the decrement gives 5 and the sum 15.
  EXPECT_EQ(run("--n + 10"), 15);
}

TEST_F(ExpressionCode, AssignmentsStoreAndDesignateTheTarget) {
  struct Case {
    const char* assignment;
    int32_t before;
    int32_t after;
  } cases[] = {
      {"k = 7", 6, 7},  {"k += 2", 6, 8}, {"k -= 2", 6, 4}, {"k *= 3", 6, 18},   {"k /= 4", 6, 1},  {"k %= 4", 6, 2},
      {"k &= 3", 6, 2}, {"k |= 1", 6, 7}, {"k ^= 5", 6, 3}, {"k <<= 2", 6, 24},  {"k >>= 1", 6, 3}, {"b = 7", 0, 1},
      {"b = 0", 1, 0},  {"b = k", 0, 1},  {"b |= 4", 0, 1}, {"n = k = 9", 6, 9},
  };
  for (const Case& c : cases) {
    // Chosen by the first letter, so n = k = 9 prepares and checks k; n itself is checked after
    // the loop.
    const std::string target = c.assignment[0] == 'b' ? "b" : "k";
    set(target, c.before);
    // An assignment used as a value gives what was stored, after conversion: b = 7 yields 1, not
    // 7.
    EXPECT_EQ(run(c.assignment), c.after) << c.assignment;
    EXPECT_EQ(valueOf(target), c.after) << c.assignment;
  }
  EXPECT_EQ(valueOf("n"), 9);

  set("k", 99);
  // 99 + 2 is 101, one above the declared maximum of 100.
  const ZYNT::expression_t outside = expression("k += 2");
  const int32_t entry = emitEntry(outside);
  ZYNT::SourceSpan span;
  EXPECT_EQ(failureOf([&] { program().execute(&state(), entry); }, &span), "Assignment is out of range");
  EXPECT_EQ(span, outside.sourceSpan());
  // The range is checked before the store, so a failed assignment leaves the old value.
  EXPECT_EQ(valueOf("k"), 99);
}

TEST_F(ExpressionCode, SequencesRunBothPartsAndDesignateTheSecond) {
  const ZYNT::expression_t second = expression("z = 2");
  // The node is built by hand and takes the type of its second part, since that part supplies the
  // result.
  const ZYNT::expression_t sequence = ZYNT::expression_t::makeBinary(ZYNT::SEQUENCE, expression("n = 1"), second,
                                                                     ZYNT::SourceSpan(), second.valueType());
  const int32_t entry = emitEntry(sequence);
  EXPECT_EQ(program().stackWord(program().execute(&state(), entry)), 2);
  EXPECT_EQ(valueOf("n"), 1);
  EXPECT_EQ(valueOf("z"), 2);
}

TEST_F(ExpressionCode, OperatorsComputeInteger32BitResults) {
  // Division truncates towards zero and the remainder takes the sign of the left operand, so -7 /
  // 2 is -3 and -7 % 3 is -1. Shifting right keeps the sign: -16 >> 2 is -4.
  struct Case {
    const char* source;
    int32_t value;
  } cases[] = {
      {"7 / 2", 3},        {"-7 / 2", -3},       {"-7 % 3", -1},      {"7 - 10", -3}, {"6 * 7", 42}, {"1 << 3", 8},
      {"-16 >> 2", -4},    {"6 & 3", 2},         {"6 | 3", 7},        {"6 ^ 3", 5},   {"3 < 4", 1},  {"4 <= 3", 0},
      {"4 > 3", 1},        {"3 >= 4", 0},        {"3 == 3", 1},       {"3 != 3", 0},  {"!5", 0},     {"-(2 + 3)", -5},
      {"true ? 1 : 2", 1}, {"false ? 1 : 2", 2}, {"Q[2] + Q[0]", 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compiler->evaluateConstant(expression(c.source)), c.value) << c.source;
  }
}

// With z at 0, evaluating 1 / z would stop the run with an error, so getting a value at all shows
// that the right side was jumped over.
TEST_F(ExpressionCode, ShortCircuitOperatorsAnswerZeroOrOneAndSkipTheirRightSide) {
  struct Case {
    const char* source;
    int32_t value;
  } cases[] = {
      {"k || 1 / z > 0", 1},  // k is 6: 1, not 6, and no division
      {"z || k", 1},          // z is 0
      {"z || z", 0},          //
      {"z && 1 / z > 0", 0},  // no division
      {"k && k", 1},          //
      {"k && z", 0},          //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.source), c.value) << c.source;
  }
}

TEST_F(ExpressionCode, QuantifiersAreUnrolledAndAnswerZeroOrOne) {
  set("a[1]", 1);
  set("a[2]", 5);
  set("a[3]", 0);
  // Comparing with true exposes a result that is not reduced to 0 or 1: over a[2] = 5 and a[3] =
  // 0, a plain bitwise or would give 5 and the comparison would fail. In the division cases j = 0
  // gives 5 / 1, which already settles both quantifiers before j = 1 divides by zero.
  struct Case {
    const char* source;
    int32_t value;
  } cases[] = {
      {"(forall (j : int[1,2]) a[j]) == true", 1},
      {"(exists (j : int[2,3]) a[j]) == true", 1},
      {"forall (j : int[1,3]) a[j]", 0},
      {"exists (j : int[3,3]) a[j]", 0},
      {"sum (j : int[1,3]) a[j]", 6},
      // Decided by the first instance: the second would divide by zero.
      {"forall (j : int[0,1]) 5 / (1 - j) > 10", 0},
      {"exists (j : int[0,1]) 5 / (1 - j) > 1", 1},
      // Empty ranges.
      {"forall (j : int[3,2]) a[j] > 0", 1},
      {"exists (j : int[3,2]) a[j] > 0", 0},
      {"sum (j : int[3,2]) a[j]", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.source), c.value) << c.source;
  }
  // The stored value must be the truth value 1, not the element 5.
  EXPECT_EQ(run("n = exists (j : int[2,3]) a[j]"), 1);
  EXPECT_EQ(valueOf("n"), 1);
}

TEST_F(ExpressionCode, ConditionalsGiveAValueOrTheChosenVariable) {
  set("n", 3);
  set("z", 4);
  // In the mixed cases just one branch is a variable, so that branch has to be loaded for both to
  // leave a plain value.
  struct Case {
    const char* source;
    int32_t whenTrue;
    int32_t whenFalse;
  } cases[] = {
      {"b ? 10 : 20", 10, 20},
      {"b ? n : z", 3, 4},
      {"b ? n : 20", 3, 20},
      {"b ? 10 : z", 10, 4},
  };
  for (const Case& c : cases) {
    set("b", 1);
    EXPECT_EQ(run(c.source), c.whenTrue) << c.source;
    set("b", 0);
    EXPECT_EQ(run(c.source), c.whenFalse) << c.source;
  }
  // Both branches designate storage: so does the conditional.
  const ZYNT::expression_t e = expression("(b ? n : z) = 7");
  set("b", 1);
  // b is read when the code runs, and the store goes to the variable that was picked: n becomes 7
  // and z keeps its 4.
  const int32_t entry = emitEntry(e);
  program().execute(&state(), entry);
  EXPECT_EQ(valueOf("n"), 7);
  EXPECT_EQ(valueOf("z"), 4);
}

TEST_F(ExpressionCode, RecordsAreComparedAndCopiedCellByCell) {
  EXPECT_EQ(run("r == s"), 1);
  EXPECT_EQ(run("r.f = 3"), 3);
  // One differing cell is enough; g is still equal in both records.
  EXPECT_EQ(run("r == s"), 0);
  EXPECT_EQ(run("r != s"), 1);
  run("s = r");
  EXPECT_EQ(valueOf("s.f"), 3);
  EXPECT_EQ(run("r == s"), 1);
}

TEST_F(ExpressionCode, ClockConstraintsAreTestedInNormalForm) {
  const int X = clockOf("x");
  const int Y = clockOf("y");
  // A test {i, j, bound} limits clock i minus clock j, with 0 as the reference clock. Lower bounds
  // are turned round: x >= 2 becomes 0 - x <= -2. Offsets move to the bound: x + 2 < y + 5 becomes
  // x - y < 3. Equality needs a test in both directions.
  struct Case {
    const char* source;
    std::vector<TestState::Test> tests;
  } cases[] = {
      {"x - y <= 3", {{X, Y, dbm::rawNonStrict(3)}}},
      {"3 >= x - y", {{X, Y, dbm::rawNonStrict(3)}}},
      {"x + 2 < y + 5", {{X, Y, dbm::rawStrict(3)}}},
      {"x >= 2", {{0, X, dbm::rawNonStrict(-2)}}},
      {"x > k", {{0, X, dbm::rawStrict(-6)}}},
      {"x == y", {{X, Y, dbm::rawNonStrict(0)}, {Y, X, dbm::rawNonStrict(0)}}},
      {"ys[i] < 4", {{clockOf("ys[1]"), 0, dbm::rawStrict(4)}}},
  };
  for (const Case& c : cases) {
    // The state adds to its list on each run, so the tests of the previous case have to go first.
    state().tests.clear();
    EXPECT_EQ(run(c.source), 1) << c.source;
    EXPECT_EQ(state().tests, c.tests) << c.source;
  }
  // Clock tests now fail, so the disjunction can hold only through n == 0, and the conjunction
  // cannot hold.
  state().satisfiable = false;
  EXPECT_EQ(run("x < 3 || n == 0"), 1);
  EXPECT_EQ(run("x < 3 && n == 0"), 0);
}

// x != 3 holds where x > 3 or x < 3: both are tested.
TEST_F(ExpressionCode, AClockDisequalityTestsBothSides) {
  EXPECT_EQ(run("x != 3"), 1);
  const int x = clockOf("x");
  // A strict bound is stored as twice its number: 0 - x < -3 gives -6 and x - 0 < 3 gives 6. The
  // second test is recorded although the first succeeded, so the two sides are not
  // short-circuited.
  EXPECT_THAT(state().tests, ElementsAre(TestState::Test{0, x, -6}, TestState::Test{x, 0, 6}));
}

TEST_F(ExpressionCode, ClockAssignmentsResetOrCopyClocks) {
  run("x = 5");
  EXPECT_THAT(state().resets, ElementsAre(std::pair<int, int32_t>(clockOf("x"), 5)));
  // Setting a clock to an integer is a reset and must not mark the system as copying clocks.
  EXPECT_FALSE(system().copiesClocks);

  run("x = y");
  set("i", 1);
  // A clock array element is copied as a clock too, not taken as its number.
  run("y = ys[i]");
  EXPECT_THAT(state().copies, ElementsAre(std::pair<int, int>(clockOf("x"), clockOf("y")),
                                          std::pair<int, int>(clockOf("y"), clockOf("ys[1]"))));
  EXPECT_TRUE(system().copiesClocks);
  // Still the one from x = 5: the copies were not recorded as resets as well.
  EXPECT_EQ(state().resets.size(), 1u);
}

TEST_F(ExpressionCode, RealArithmeticRunsInDoublesAndMarksTheSystem) {
  EXPECT_TRUE(system().symbolicCheckable);
  compiler->emitValue(expression("k + 1"));
  // Integer arithmetic leaves the mark alone.
  EXPECT_TRUE(system().symbolicCheckable);

  state().clocks[static_cast<std::size_t>(clockOf("x"))] = 1.5;
  const int32_t entry = emitEntry(expression("x + 2.5"));
  // The mark changes when the code is emitted; nothing has been run yet.
  EXPECT_FALSE(system().symbolicCheckable);
  const int32_t top = program().execute(&state(), entry);
  // A double fills two stack words, so the result lies at top - 1 and top: 1.5 + 2.5 is 4.0.
  EXPECT_EQ(joinDouble(program().stackWord(top - 1), program().stackWord(top)), 4.0);

  run("y = x * 2");
  // x still holds 1.5, so doubling it gives 3.0.
  EXPECT_EQ(state().clocks[static_cast<std::size_t>(clockOf("y"))], 3.0);
  run("y = 0.25");
  EXPECT_EQ(state().clocks[static_cast<std::size_t>(clockOf("y"))], 0.25);
}

// The expression whose code first needs real values is the one a refused
// symbolic query names, whatever real-valued code follows it.
TEST_F(ExpressionCode, TheFirstRealValuedExpressionIsKeptAsTheReason) {
  struct Case {
    std::vector<std::string> updates;  // compiled in turn
    std::string reason;                // realValuedText afterwards
  };
  // Integer resets and plain clock copies need no real arithmetic, so the first case leaves no
  // reason. The next two use the same pair of updates in both orders, which shows that the earlier
  // one is kept.
  const std::vector<Case> cases = {
      {{"n = 1", "x = 0", "y = x"}, ""},
      {{"n = 1", "y = x + 1", "y = 0.25"}, "y = x + 1"},
      {{"y = 0.25", "y = x + 1"}, "y = 0.25"},
      {{"z = 2", "y = x * 2"}, "y = x * 2"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.updates));
    // The cases share one system and a recorded reason stays, so both fields are put back by hand.
    system().symbolicCheckable = true;
    system().realValuedText.clear();
    for (const std::string& update : test.updates) {
      run(update);
    }
    EXPECT_EQ(system().symbolicCheckable, test.reason.empty());
    EXPECT_EQ(system().realValuedText, test.reason);
  }
}

TEST_F(ExpressionCode, SynchronisationsGiveTheSignedChannelId) {
  const ZYNT::expression_t channel = expression("ch[1]");
  for (int32_t direction : {0, 1, 2}) {
    const ZYNT::expression_t sync = ZYNT::expression_t::makeSynchronisation(channel, direction);
    const int32_t entry = emitEntry(sync);
    // ch[1] has the number 2 here; direction 0 gives it negated, while 1 and 2 give it as it is.
    EXPECT_EQ(program().stackWord(program().execute(&state(), entry)), direction == 0 ? -2 : 2) << direction;
  }
}

TEST_F(ExpressionCode, ArrayInitialisersMustMatchTheNumberOfElements) {
  // Declared before the compiler built on it, and so destroyed after it.
  ZYNT::TimedAutomataSystem local;
  ObjectRef<Compiler> fresh = new Compiler(local);
  const std::string source = std::string("int a[4] = {1, 2, 3};\n") + TRIVIAL_PROCESS;
  // Parsing accepts three values for four elements; the mismatch comes out only when the initial
  // values are prepared.
  ASSERT_TRUE(ZYNT::loadTextModelBuffer(source.c_str(), local, true));
  fresh->beginCompilation();
  fresh->getRoot()->declareFrame(local.globals().frame);
  // a is the second child of the root, after one that is there ahead of the declared globals.
  Symbol* a = fresh->getRoot()->firstChild()->nextSibling();
  // The size must be known before the initial values are prepared.
  fresh->computeSymbolSize(a);
  ZYNT::SourceSpan span;
  EXPECT_EQ(failureOf([&] { fresh->prepareInitialValues(a); }, &span),
            "$Wrong_number_of_elements_in_array_initialiser");
  // The error points at the initialiser list, not at the declaration of a.
  EXPECT_EQ(span, local.globals().variables.back().initialiser.sourceSpan());
}

// ---- The raw sequences of the code generator (optimiser off).

class ExpressionCodeRawListing : public ExpressionCode {
 protected:
  void SetUp() override {
    // The optimiser may rewrite the sequences listed below, so they hold only without it. Skipping
    // here also leaves the globals uncompiled, and the test body does not run.
    if (Program::optimiserEnabled()) {
      GTEST_SKIP() << "run with ZORVEL_DISABLE_OPTIMISER set";
    }
    ExpressionCode::SetUp();
  }
};

TEST_F(ExpressionCodeRawListing, AssignmentAndArrayElement) {
  const int32_t A = offset("a");
  const int32_t I = offset("i");
  const int32_t N = offset("n");
  EXPECT_THAT(codeOf("n = 5"), ElementsAre(Instr{OP_PUSH, N}, Instr{OP_PUSH, 5}, Instr{OP_STORE}));
  // The index range starts at 1, so -1 is added to get a position from 0, which OP_ARRAY checks
  // against the 3 elements: i = 1 reaches position 0.
  EXPECT_THAT(codeOf("a[i]"), ElementsAre(Instr{OP_PUSH, A}, Instr{OP_PUSH, I}, Instr{OP_LOADN, 1}, Instr{OP_PUSH, -1},
                                          Instr{OP_PLUS}, Instr{OP_ARRAY, 3, 1}));
  // The old value v has to end up under the address. The stack goes from N, N to N, v, is swapped
  // to v, N, and then the copy, load and addition give v, N, v + 1. The store leaves the address,
  // which the pop removes, so v remains.
  EXPECT_THAT(codeOf("n++"),
              ElementsAre(Instr{OP_PUSH, N}, Instr{OP_COPY}, Instr{OP_LOAD}, Instr{OP_SWAP}, Instr{OP_COPY},
                          Instr{OP_LOAD}, Instr{OP_PUSH, 1}, Instr{OP_PLUS}, Instr{OP_STORE}, Instr{OP_POP}));
  // Two nots reduce the value to a truth value: 7 becomes 0, then 1.
  EXPECT_THAT(codeOf("b = 7"), ElementsAre(Instr{OP_PUSH, offset("b")}, Instr{OP_PUSH, 7}, Instr{OP_NOT}, Instr{OP_NOT},
                                           Instr{OP_STORE}));
}

TEST_F(ExpressionCodeRawListing, ClockConstraints) {
  const int32_t X = offset("x");
  const int32_t Y = offset("y");
  // The cell of a clock holds its number, and that number is what OP_CEXPR takes, not the time on
  // the clock.
  const std::vector<Instr> valueX{{OP_PUSH, X}, {OP_LOADN, 1}};
  const std::vector<Instr> valueY{{OP_PUSH, Y}, {OP_LOADN, 1}};
  auto join = [](std::initializer_list<std::vector<Instr>> parts) {
    std::vector<Instr> all;
    for (const auto& part : parts) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  EXPECT_THAT(codeOf("x - y <= 3"), ElementsAreArray(join({valueX, valueY, {{OP_PUSH, 3}, {OP_CEXPR, 0}}})));
  // The pushed 0 is the reference clock in first place, since a lower bound on x becomes an upper
  // bound on 0 - x, with 2 negated to match.
  EXPECT_THAT(codeOf("x >= 2"),
              ElementsAreArray(join({{{OP_PUSH, 0}}, valueX, {{OP_PUSH, 2}, {OP_UMINUS}, {OP_CEXPR, 0}}})));
  // Turning the comparison round negates 3, and bringing it to normal form negates it again.
  // Without the optimiser both steps stay visible.
  EXPECT_THAT(codeOf("3 >= x - y"),
              ElementsAreArray(join({valueX, valueY, {{OP_PUSH, 3}, {OP_UMINUS}, {OP_UMINUS}, {OP_CEXPR, 0}}})));
  // The bound is computed as -2 + 5 = 3. The operand 1 of OP_CEXPR marks a strict comparison,
  // where the others have 0.
  EXPECT_THAT(
      codeOf("x + 2 < y + 5"),
      ElementsAreArray(join({valueX, valueY, {{OP_PUSH, 2}, {OP_UMINUS}, {OP_PUSH, 5}, {OP_PLUS}, {OP_CEXPR, 1}}})));
  // The second test swaps the clocks, and the and requires both differences to be at most 0.
  EXPECT_THAT(
      codeOf("x == y"),
      ElementsAreArray(join(
          {valueX, valueY, {{OP_PUSH, 0}, {OP_CEXPR, 0}}, valueY, valueX, {{OP_PUSH, 0}, {OP_CEXPR, 0}, {OP_AND}}})));
}

TEST_F(ExpressionCodeRawListing, ShortCircuitQuantifiersAndReals) {
  const int32_t N = offset("n");
  const int32_t Z = offset("z");
  // Jump targets are absolute code positions, so the start must be read before the code is
  // emitted.
  const int32_t from = program().codeSize();
  std::vector<Instr> code = codeOf("n || z");
  // In words from the start: push and load take 4, not and copy 2, the jump 2, the second push and
  // load 4, then not and and 2, which makes 14.
  const int32_t end = from + 14;  // the final not
  // The disjunction is compiled as not (not n and not z). If n is nonzero, its negation is 0 and
  // the jump goes to the final not, which turns the remaining 0 into 1 without touching z.
  EXPECT_THAT(code,
              ElementsAre(Instr{OP_PUSH, N}, Instr{OP_LOADN, 1}, Instr{OP_NOT}, Instr{OP_COPY}, Instr{OP_JMPZ, end},
                          Instr{OP_PUSH, Z}, Instr{OP_LOADN, 1}, Instr{OP_NOT}, Instr{OP_AND}, Instr{OP_NOT}));

  // An empty range leaves only the neutral value, 1 for forall and 0 for exists and sum, with no
  // code for the body.
  EXPECT_THAT(codeOf("forall (j : int[3,2]) a[j] > 0"), ElementsAre(Instr{OP_PUSH, 1}));
  EXPECT_THAT(codeOf("exists (j : int[3,2]) a[j] > 0"), ElementsAre(Instr{OP_PUSH, 0}));
  EXPECT_THAT(codeOf("sum (j : int[3,2]) a[j]"), ElementsAre(Instr{OP_PUSH, 0}));

  const DoubleWords half = splitDouble(2.5);
  // Here the clock number goes through OP_DOUBLE_LOAD to become the value of the clock, and the
  // constant is pushed as its two halves to match.
  EXPECT_THAT(codeOf("x + 2.5"), ElementsAre(Instr{OP_PUSH, offset("x")}, Instr{OP_LOADN, 1}, Instr{OP_DOUBLE_LOAD},
                                             Instr{OP_DOUBLE_PUSH, half.low, half.high}, Instr{OP_DOUBLE_PLUS}));
}

}  // namespace
}  // namespace compilertest
