// Statements and the calling convention of user functions: what function
// bodies compute when called from compiled expressions, the run-time
// failures at their spans, and (with the optimiser off) the raw sequences.

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "tests/compiler/CompilerFixture.h"
#include "zynt/model/Declarations.h"

namespace compilertest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Looks the function up by name in the model itself and returns a reference to the model's own
// record, so tests that cast the const away and edit the body change what is compiled afterwards.
// A name that is not declared throws instead of handing back a wrong record.
const ZYNT::FunctionRecord& functionRecord(ZYNT::TimedAutomataSystem& model, const std::string& name) {
  for (const ZYNT::FunctionRecord& f : model.globals().functions) {
    if (f.symbol.name() == name) {
      return f;
    }
  }
  throw std::logic_error("no function " + name);
}

class StatementCode : public CompilerFixture {
 protected:
  // The entry address of a compiled function.
  int32_t entryOf(const std::string& function) { return variableAt(global(function)->getOffset())->getValue(nullptr); }
  // entryOf passes a function symbol's absolute offset here: the slot at that offset holds the
  // entry address, which is a constant and can therefore be read with a null state.
  Variable* variableAt(int32_t index) { return compiler->variableAt(index); }
};

TEST_F(StatementCode, CallsPassArgumentsAndReturnResults) {
  compileGlobals(
      "int n; int count; bool b;\n"
      "typedef struct { int[0,9] f; bool g; } Rec; Rec r;\n"
      "int f(int x) { return x + 1; }\n"
      "int add(int x, int y) { return 10 * x + y; }\n"
      "void setTo(int &t, int v) { t = v; }\n"
      "int readRef(const int &t) { return t; }\n"
      "int passBool(bool q) { return q; }\n"
      "Rec bump(Rec q) { q.f++; return q; }\n"
      "void tick() { count++; }");
  // Two-digit results show which argument went into which parameter. With f(1) = 2 and f(f(2)) =
  // 4, add gives 10 * 2 + 4 = 24; add(1, 2) = 12 and add(3, 4) = 34 give 120 + 34 = 154, which
  // fails if the inner calls overwrite each other's results.
  struct Case {
    const char* call;
    int32_t value;
  } cases[] = {
      // The outer call's parameter is written after the inner call returned.
      {"f(f(1))", 3},    {"add(f(1), f(f(2)))", 24}, {"add(add(1, 2), add(3, 4))", 154},
      {"readRef(4)", 4}, {"passBool(5)", 1},         {"tick()", 0},
      {"tick()", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.call), c.value) << c.call;
  }
  // The table lists tick() twice and the state is kept between runs, so exactly two increments are
  // expected.
  EXPECT_EQ(valueOf("count"), 2);

  // The reference parameter makes the assignment land in n itself. readRef is tried with a literal
  // above and with storage below, since a constant reference accepts both.
  run("setTo(n, 7)");
  EXPECT_EQ(valueOf("n"), 7);
  EXPECT_EQ(run("readRef(n)"), 7);

  // A boolean parameter given an integer from storage receives 1 as well.
  run("n = 5");
  EXPECT_EQ(run("passBool(n)"), 1);

  run("r.f = 3");
  // bump works on its own copy of the record, so r.f goes from 3 to 4 through the assignment and
  // not through the increment inside the function.
  run("r = bump(r)");
  EXPECT_EQ(valueOf("r.f"), 4);
  // Selecting a field of the returned record gives 4 + 1 = 5, while r.f stays 4 because nothing is
  // assigned back.
  EXPECT_EQ(run("bump(r).f"), 5);
  EXPECT_EQ(valueOf("r.f"), 4);
}

TEST_F(StatementCode, LoopsAndConditionalsRunTheirBodiesAsOften) {
  compileGlobals(
      "int count; int[0,20] last;\n"
      "void iterate() { for (i : int[0,2]) { count++; last = i; } }\n"
      "void never() { for (i : int[3,2]) { count++; } }\n"
      "void doOnce() { do { count++; } while (false); }\n"
      "void whileNever() { while (false) { count++; } }\n"
      "void countTo(int m) { int k = 0; while (k < m) { k++; count++; } }\n"
      "void forTo(int m) { int k; for (k = 0; k < m; k++) { count++; } }\n"
      "void ifPositive(int v) { if (v > 0) count++; }\n"
      "void ifElse(int v) { if (v > 0) count++; else count--; }\n"
      "void empty() { }");
  struct Case {
    const char* call;
    int32_t added;
  } cases[] = {
      {"iterate()", 3},     {"never()", 0},    {"doOnce()", 1},    {"whileNever()", 0},
      {"countTo(4)", 4},    {"countTo(0)", 0}, {"forTo(5)", 5},    {"ifPositive(1)", 1},
      {"ifPositive(0)", 0}, {"ifElse(3)", 1},  {"ifElse(-3)", -1},
  };
  // Setting count to 10 first makes the rows independent of their order and leaves room for a
  // decrease: ifElse(-3) ends at 9.
  for (const Case& c : cases) {
    run("count = 10");
    run(c.call);
    EXPECT_EQ(valueOf("count"), 10 + c.added) << c.call;
  }
  EXPECT_EQ(valueOf("last"), 2);
  // The loop variable stays at the upper bound, 2, because the end test comes before the
  // increment. It never takes the value 3, which would lie outside int[0,2].
  EXPECT_EQ(valueOf("iterate.i"), 2);
  // An iteration over an empty range has no code at all.
  EXPECT_EQ(entryOf("doOnce") - entryOf("never"), 1);
}

TEST_F(StatementCode, LocalsAreInitialisedEachTimeTheirBlockIsEntered) {
  compileGlobals(
      "int count;\n"
      "int locals() { int[0,5] x; int[2,5] y; bool q = 7; x++; y++; return x * 100 + y * 10 + q; }\n"
      "int perIteration() { int s = 0; for (i : int[0,2]) { int[0,9] t = 1; t += i; s += t; } return s; }");
  // A local without an initialiser starts at 0, or at its lower bound if 0 is out of range: x
  // becomes 1, y goes from 2 to 3 and q = 7 is stored as 1, so 100 + 30 + 1 = 131. The second run
  // would give 241 if x and y kept their old values.
  EXPECT_EQ(run("locals()"), 131);
  EXPECT_EQ(run("locals()"), 131);
  // t restarts at 1 in each round and becomes 1, 2 and 3, which sums to 6. Were it initialised
  // once, it would become 1, 2 and 4, and the sum would be 7.
  EXPECT_EQ(run("perIteration()"), 6);
  EXPECT_EQ(run("perIteration()"), 6);
}

TEST_F(StatementCode, RunTimeFailuresCarryTheSpanOfTheirStatement) {
  compileGlobals(
      "bool b; int n;\n"
      "int[0,3] big() { return 7; }\n"
      "void check() { assert(b); }\n"
      "void narrow(int[0,3] v) { }\n"
      "void local() { int[0,3] v = n; }");
  // The expected spans come from the parsed statements themselves. The casts rely on the function
  // texts above, where the first statement of big is a return and that of check an assert.
  const ZYNT::ReturnStatement& returned =
      *static_cast<ZYNT::ReturnStatement*>(functionRecord(model, "big").body->stats.front());
  const ZYNT::AssertStatement& asserted =
      *static_cast<ZYNT::AssertStatement*>(functionRecord(model, "check").body->stats.front());
  const ZYNT::VariableRecord& initialised = functionRecord(model, "local").locals.front();
  // 9 lies outside int[0,3], so this value makes both the initialiser in local and the argument of
  // narrow fail. The assertion fails because b is still false.
  run("n = 9");
  struct Case {
    const char* call;
    const char* message;
    ZYNT::SourceSpan span;
  } cases[] = {
      {"big()", "Assignment is out of range", returned.value.sourceSpan()},
      {"check()", "Assertion failure", asserted.expr.sourceSpan()},
      {"local()", "Assignment is out of range", initialised.initialiser.sourceSpan()},
  };
  for (const Case& c : cases) {
    ZYNT::SourceSpan span;
    EXPECT_EQ(failureOf([&] { run(c.call); }, &span), c.message) << c.call;
    EXPECT_EQ(span, c.span) << c.call;
  }
  // The parsed call is kept and emitted directly so that its span can be compared afterwards. An
  // argument that does not fit its parameter is reported at the span of the whole call.
  const ZYNT::expression_t call = expression("narrow(n)");
  ZYNT::SourceSpan span;
  EXPECT_EQ(failureOf([&] { program().execute(&state(), emitEntry(call)); }, &span), "Assignment is out of range");
  EXPECT_EQ(span, call.sourceSpan());
}

TEST_F(StatementCode, BooleanResultsAreZeroOrOne) {
  compileGlobals("int n = 5; bool yes() { return 5; } bool fromVariable() { return n; } bool no() { return 0; }");
  // The same value, 5, is returned once as a literal and once from storage, so both ways must be
  // reduced to 1.
  EXPECT_EQ(run("yes()"), 1);
  EXPECT_EQ(run("fromVariable()"), 1);
  EXPECT_EQ(run("no()"), 0);
}

TEST_F(StatementCode, RealValuedStatementsLeaveNothingOnTheStack) {
  load("int realStatement() { int s = 0; for (j : int[0,2]) { s++; } return s; }");
  // The checker refuses such statements in model text; they are added to
  // the parsed body directly.
  auto& record = const_cast<ZYNT::FunctionRecord&>(functionRecord(model, "realStatement"));
  // The loop is statement 0 although the declaration of s precedes it in the text: local
  // declarations are kept as records, not as statements.
  auto* loop = static_cast<ZYNT::IterationStatement*>(record.body->stats[0]);
  auto* body = static_cast<ZYNT::BlockStatement*>(loop->stat);
  for (const char* real : {"1.5 * 2.0", "-2.5", "0.5"}) {
    body->stats.insert(body->stats.begin(), new ZYNT::ExprStatement(expression(real)));
  }
  // Code is generated here, so the edits of the body have to be finished before this call.
  layOutGlobals();
  EXPECT_EQ(run("realStatement()"), 3);
  // The second call runs while the first result is still needed for the sum, so values left on the
  // stack by the loop body could disturb the addition.
  EXPECT_EQ(run("realStatement() + realStatement()"), 6);
}

TEST_F(StatementCode, OmittedPartsOfAForStatement) {
  load(
      "int count; int n;\n"
      "int noCondition() { for (count = 0; count < 100; count++) { if (count == 3) { return count * 10; } } "
      "return -1; }\n"
      "int noInit() { for (count = 0; count < 100; count++) { if (count == 3) { return count * 10; } } "
      "return -1; }\n"
      "void noStep() { for (count = 0; count < 3; count++) { n++; count++; } }");
  auto loopOf = [&](const std::string& function) {
    return static_cast<ZYNT::ForStatement*>(functionRecord(model, function).body->stats.front());
  };
  // A default-constructed expression stands for an omitted part. A missing condition counts as
  // true, so noCondition leaves its loop through the return at count 3.
  loopOf("noCondition")->cond = ZYNT::expression_t();
  loopOf("noInit")->init = ZYNT::expression_t();
  loopOf("noStep")->step = ZYNT::expression_t();
  layOutGlobals();

  EXPECT_EQ(run("noCondition()"), 30);
  // Without its initialisation the loop starts from count as it is.
  run("count = 5");
  // From 5, count never meets 3; it runs up to 100 and the function returns -1.
  EXPECT_EQ(run("noInit()"), -1);
  // The previous run left count at 100. From 2, one step reaches 3 and the result is 3 * 10 = 30.
  run("count = 2");
  EXPECT_EQ(run("noInit()"), 30);
  run("noStep()");
  // The initialisation still sets count to 0 and the body itself advances it, so the body runs for
  // 0, 1 and 2 and n ends at 3.
  EXPECT_EQ(valueOf("n"), 3);
}

TEST_F(StatementCode, ALocalReferenceDesignatesWhatItIsBoundTo) {
  load(
      "clock x; int viaAlias() { int target = 1; return target; } int viaConstant() { return 0; }\n"
      "void resetViaAlias() { }");
  // Local references cannot be written in the text syntax: they are added
  // to the parsed bodies directly.
  auto addAlias = [&](const std::string& function, const ZYNT::expression_t& boundTo, int32_t assigned, bool constant) {
    auto& record = const_cast<ZYNT::FunctionRecord&>(functionRecord(model, function));
    ZYNT::type_t intType = ZYNT::type_t::makeBasic(ZYNT::TYPE_INT);
    if (constant) {
      intType = ZYNT::type_t::withQualifier(intType, ZYNT::CONSTANT_VALUE);
    }
    const ZYNT::type_t referenceType = ZYNT::type_t::withQualifier(intType, ZYNT::TYPE_REF);
    ZYNT::VariableRecord& alias = model.declareVariableIn(record, record.body->frame, referenceType, "alias", boundTo);
    if (!constant) {
      const ZYNT::expression_t assignment =
          ZYNT::expression_t::makeBinary(ZYNT::ASSIGN, ZYNT::expression_t::makeIdentifier(alias.symbol),
                                         ZYNT::expression_t::makeInteger(assigned), ZYNT::SourceSpan(), intType);
      // The assignment goes in front because the body ends with its return; placed behind it, the
      // assignment would not be reached.
      record.body->stats.insert(record.body->stats.begin(), new ZYNT::ExprStatement(assignment));
    } else {
      auto* ret = static_cast<ZYNT::ReturnStatement*>(record.body->stats.back());
      ret->value = ZYNT::expression_t::makeIdentifier(alias.symbol);
    }
  };
  const ZYNT::FunctionRecord& viaAlias = functionRecord(model, "viaAlias");
  // The only local at this point is target. Writing 5 through the alias must replace its initial
  // value 1 before it is returned.
  addAlias("viaAlias", ZYNT::expression_t::makeIdentifier(viaAlias.locals.front().symbol), 5, false);
  // Here the reference is bound to a value without storage, and the returned expression is
  // exchanged for the alias. The third argument is not used for constants.
  addAlias("viaConstant", ZYNT::expression_t::makeInteger(42), 0, true);

  // A reference to a clock: its assignments reset that clock.
  auto& reset = const_cast<ZYNT::FunctionRecord&>(functionRecord(model, "resetViaAlias"));
  // Position 0 of the global frame is taken by the built-in clock t(0), so x is at position 1. The
  // same number appears as the clock's index in the recorded reset below.
  const ZYNT::SymbolRef x = model.globals().frame.symbolAt(1);
  const ZYNT::type_t clockReference = ZYNT::type_t::withQualifier(x.declaredType(), ZYNT::TYPE_REF);
  ZYNT::VariableRecord& alias =
      model.declareVariableIn(reset, reset.body->frame, clockReference, "c", ZYNT::expression_t::makeIdentifier(x));
  reset.body->pushBack(new ZYNT::ExprStatement(
      ZYNT::expression_t::makeBinary(ZYNT::ASSIGN, ZYNT::expression_t::makeIdentifier(alias.symbol),
                                     ZYNT::expression_t::makeInteger(0), ZYNT::SourceSpan(), x.declaredType())));
  layOutGlobals();
  EXPECT_EQ(run("viaAlias()"), 5);
  EXPECT_EQ(run("viaConstant()"), 42);
  run("resetViaAlias()");
  EXPECT_THAT(state().resets, ElementsAre(std::pair<int, int32_t>(1, 0)));
}

TEST_F(StatementCode, UnsupportedStatementsAreInternalErrors) {
  load("void f() { } void g() { }");
  auto& f = const_cast<ZYNT::FunctionRecord&>(functionRecord(model, "f"));
  f.body->pushBack(new ZYNT::BreakStatement());
  // Declaring happens outside the try block, so the unsupported statement has to get through
  // declaration and be reported only when the functions are laid out.
  declareGlobals();
  try {
    for (Symbol* s = compiler->getRoot()->firstChild(); s != nullptr; s = s->nextSibling()) {
      layOut(s);
    }
    FAIL() << "compiled";
  } catch (const Bug& bug) {
    EXPECT_STREQ(bug.what(), "Not implemented");
  }
}

// ---- The raw sequences of the code generator (optimiser off).

class StatementCodeRawListing : public StatementCode {
 protected:
  // Skipping in SetUp keeps the test body from running. The listings below name exact instructions
  // and addresses, which hold only for unoptimised code.
  void SetUp() override {
    if (Program::optimiserEnabled()) {
      GTEST_SKIP() << "run with ZORVEL_DISABLE_OPTIMISER set";
    }
  }
};

TEST_F(StatementCodeRawListing, IterationAndTheEndOfVoidFunctions) {
  compileGlobals(
      "int count;\n"
      "void iterate() { for (i : int[0,2]) { count = i; } }\n"
      "void early() { count = 1; return; }\n"
      "void last() { }");
  const int32_t I = symbolNamed(global("iterate"), "i")->getOffset();
  const int32_t C = global("count")->getOffset();
  const int32_t start = entryOf("iterate");
  // An instruction with an operand takes two cells and one without takes one. The start value
  // needs 2 + 2 + 1 = 5 cells; the body needs 8, the end test 6 and the step 7, together 21.
  const int32_t loop = start + 5;
  const int32_t exit = loop + 21;
  // OP_STORE and OP_INCREMENT leave the address of i on the stack, and the OP_LOAD of the end test
  // consumes it. Both ways into the loop must therefore arrive with exactly that address on top,
  // and the body must leave the stack as it found it.
  EXPECT_THAT(decode(program(), start, entryOf("early")),
              ElementsAre(Instr{OP_PUSH, I}, Instr{OP_PUSH, 0}, Instr{OP_STORE},
                          // count = i;
                          Instr{OP_PUSH, C}, Instr{OP_PUSH, I}, Instr{OP_LOADN, 1}, Instr{OP_STORE}, Instr{OP_POP},
                          // i == 2 ends the loop; else i += 1
                          Instr{OP_LOAD}, Instr{OP_PUSH, -2}, Instr{OP_PLUS}, Instr{OP_JMPZ, exit}, Instr{OP_PUSH, I},
                          Instr{OP_PUSH, 1}, Instr{OP_INCREMENT}, Instr{OP_JMP, loop}, Instr{OP_RETURN}));
  const int32_t early = entryOf("early");
  // The closing OP_RETURN is emitted even after an explicit return, which is why two of them
  // follow each other.
  EXPECT_THAT(decode(program(), early, entryOf("last")),
              ElementsAre(Instr{OP_PUSH, C}, Instr{OP_PUSH, 1}, Instr{OP_STORE}, Instr{OP_POP}, Instr{OP_RETURN},
                          Instr{OP_RETURN}));
}

TEST_F(StatementCodeRawListing, CallOfAFunctionWithAResult) {
  compileGlobals("int f(int x) { return x + 1; }");
  const int32_t F = global("f")->getOffset();
  const int32_t x = symbolNamed(global("f"), "x")->offset;
  // The number of variables before the call is emitted is the index of the next one, which becomes
  // the storage for this call's result.
  const auto storage = static_cast<int32_t>(system().variables().size());
  const ZYNT::expression_t call = expression("f(1)");
  const int32_t from = program().label();
  EXPECT_EQ(compiler->emitExpression(call), global("f")->firstChild());
  // The first OP_PUSH of F stays on the stack until OP_CALL takes it. The return slot, at F + 1,
  // is set again after the argument because evaluating an argument may itself call f and redirect
  // the slot, as in f(f(1)). For the same reason the parameter is written last.
  EXPECT_THAT(decode(program(), from),
              ElementsAre(Instr{OP_PUSH, F},
                          // the return slot points at this call's storage
                          Instr{OP_COPY}, Instr{OP_PUSH, 1}, Instr{OP_PLUS}, Instr{OP_PUSH, storage}, Instr{OP_STORE},
                          Instr{OP_POP},
                          // the parameter's slot, the argument, the return slot again
                          Instr{OP_PUSH, F}, Instr{OP_PUSH, x}, Instr{OP_PLUS}, Instr{OP_PUSH, 1}, Instr{OP_PUSH, F},
                          Instr{OP_PUSH, 1}, Instr{OP_PLUS}, Instr{OP_PUSH, storage}, Instr{OP_STORE}, Instr{OP_POP},
                          // the parameter is written, the function called
                          Instr{OP_STORE}, Instr{OP_POP}, Instr{OP_CALL}, Instr{OP_PUSH, storage}));
  EXPECT_EQ(variableLines().back(), std::to_string(storage) + ":static:-32767:32767:return return value");
}

}  // namespace
}  // namespace compilertest
