// User functions: return types, statements, and the read and write sets
// that calls of a function are judged by.

#include "CheckerFixture.h"
#include "zynt/model/Statement.h"

#include <gmock/gmock.h>

namespace ZYNT::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Checks user functions: their return types, their statements, and the sets of variables they read
// and write. A test defines a function, appends statements built by hand, then runs onFunction or
// walks the model with check, and compares messages or sets. Expressions must be read through in,
// so that parameters and locals are found, and a local has to be declared before an expression
// that names it is read. The sets are filled by the check, so calls can only be judged after it.
class Functions : public CheckerFixture {
 protected:
  Functions() {
    declare("g", basic(TYPE_INT));
    declare("h", basic(TYPE_INT));
    declare("x", basic(TYPE_CLOCK));
    declare("ch", basic(TYPE_CHANNEL));
  }

  // Appends a statement to the function's body; expressions are read in
  // the scope of the body.
  void add(FunctionRecord& function, Statement* statement) { function.body->pushBack(statement); }
  expression_t in(FunctionRecord& function, const char* text) {
    // Without the switch back below, later expressions meant for the global scope would be looked
    // up in this function's body.
    scope = function.body->frame;
    expression_t e = parse(text);
    scope = system.globals().frame;
    return e;
  }

  // The names come in the order of the set, which is why a test with two names compares them
  // without regard to order.
  static std::vector<std::string> names(const SymbolSet& symbols) {
    std::vector<std::string> out;
    for (const SymbolRef& s : symbols) {
      out.push_back(s.name());
    }
    return out;
  }
};

TEST_F(Functions, ReturnTypes) {
  struct Case {
    const char* name;
    type_t type;
    bool valid;
  } cases[] = {
      {"int", basic(TYPE_INT), true},
      {"void", basic(TYPE_VOID), true},
      {"bounded int", range(0, 3), true},
      {"record", type_t::makeStructType({basic(TYPE_INT), basic(TYPE_BOOL)}, {"a", "b"}), true},
      {"clock", basic(TYPE_CLOCK), false},
      {"const int", constant(basic(TYPE_INT)), false},
      {"array", arrayOf(basic(TYPE_INT), 2), false},
  };
  for (const Case& c : cases) {
    system.errorRecords.clear();
    // The prefix and the row's name give each function a distinct name, as all rows define theirs
    // in the same model.
    FunctionRecord& f = defineFunction(std::string("f_") + c.name, c.type, {});
    checker().onFunction(f);
    if (c.valid) {
      EXPECT_THAT(errors(), IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(errors(), ElementsAre("$Invalid_return_type @ -")) << c.name;
    }
  }
}

// A bool is accepted where an int is returned, and a bare return in an int function is not
// reported. The only error is the value returned from the void function.
TEST_F(Functions, ReturnedValuesMustFitTheReturnType) {
  FunctionRecord& f = defineFunction("f", basic(TYPE_INT), {});
  add(f, new ReturnStatement(in(f, "true")));
  add(f, new ReturnStatement());
  FunctionRecord& v = defineFunction("v", basic(TYPE_VOID), {});
  add(v, new ReturnStatement(in(v, "1")));
  check();
  EXPECT_THAT(errors(), ElementsAre("$Incompatible_argument @ 1"));
}

// In a comma expression the last part decides: g = 1, h is reported at h alone, while g = 1, h = 2
// is silent. A channel is no valid expression statement at all and gives an error instead of a
// warning.
TEST_F(Functions, ValuesThrownAwayWithoutEffectAreReported) {
  FunctionRecord& f = defineFunction("f", basic(TYPE_VOID), {});
  add(f, new ExprStatement(in(f, "g")));
  add(f, new ExprStatement(in(f, "(, (= g 1) h)")));
  add(f, new ExprStatement(in(f, "(, (= g 1) (= h 2))")));
  add(f, new ExprStatement(in(f, "ch")));
  check();
  EXPECT_THAT(warnings(),
              ElementsAre("$Expression_does_not_have_any_effect @ g", "$Expression_does_not_have_any_effect @ h"));
  EXPECT_THAT(errors(), ElementsAre("$Invalid_assignment_expression @ ch"));
}

// An integer such as g + 1 passes as a condition, so both for loops are silent. Comparisons of a
// clock are refused in while, if and do-while alike.
TEST_F(Functions, LoopAndBranchConditions) {
  FunctionRecord& f = defineFunction("f", basic(TYPE_VOID), {});
  add(f, new ForStatement(in(f, "(= g 0)"), in(f, "(< g 10)"), in(f, "(x++ g)"), new EmptyStatement()));
  add(f, new ForStatement(in(f, "(= g 0)"), in(f, "(+ g 1)"), in(f, "(x++ g)"), new EmptyStatement()));
  add(f, new WhileStatement(in(f, "(< x 3)"), new EmptyStatement()));
  add(f, new IfStatement(in(f, "(> x 1)"), new EmptyStatement(), new ExprStatement(in(f, "(= h 1)"))));
  add(f, new DoWhileStatement(new EmptyStatement(), in(f, "(== x 2)")));
  add(f, new AssertStatement(in(f, "(== (x++ g) 1)")));
  check();
  EXPECT_THAT(errors(), ElementsAre("$Boolean_expected @ x < 3", "$Boolean_expected @ x > 1",
                                    "$Boolean_expected @ x == 2", "$Assertion_must_be_side-effect_free @ g++ == 1"));
}

TEST_F(Functions, IterationRangesMustBeBounded) {
  struct Case {
    const char* name;
    type_t type;
    // Null when the range is accepted.
    const char* error;
  } cases[] = {
      {"bounded int", constant(range(0, 3)), nullptr},
      {"scalar set", constant(type_t::makeLabelled(range(0, 2, TYPE_SCALAR), "S")), nullptr},
      {"int", type_t::makeBasic(TYPE_INT, SourceSpan(40, 41)), "$Range_expected @ 40"},
      {"clock", type_t::makeBasic(TYPE_CLOCK, SourceSpan(50, 51)), "$Scalar_set_or_integer_expected @ 50"},
  };
  for (const Case& c : cases) {
    system.errorRecords.clear();
    FunctionRecord& f = defineFunction(std::string("f_") + c.name, basic(TYPE_VOID), {});
    // The loop variable lives in a frame of its own below the body, and the statement receives
    // both that frame and the symbol declared in it.
    FrameRef frame = FrameRef::createChild(f.body->frame);
    const SymbolRef bound = system.declareVariableIn(f, frame, c.type, "k", expression_t()).symbol;
    // The errors are reported at the variable's type, so the start of its span, 40 or 50, is what
    // the row expects.
    add(f, new IterationStatement(frame, bound, new EmptyStatement()));
    checker().onFunction(f);
    if (c.error == nullptr) {
      EXPECT_THAT(errorPositions(), IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(errorPositions(), ElementsAre(c.error)) << c.name;
    }
  }
}

TEST_F(Functions, DeepReturnValueIsRefusedWithoutCrashing) {
  // g[0][0]...[0]: a left-deep chain the parser builds without limit.
  expression_t value = parse("g");
  for (int32_t n = 0; n < 200000; ++n) {
    // Each round makes the previous value the left operand, so the depth grows by one and ends at
    // 200000, enough to exhaust the stack of a check that recursed without a limit.
    value = expression_t::makeBinary(ARRAY_INDEXING, value, expression_t::makeInteger(0), SourceSpan(7, 8));
  }
  FunctionRecord& f = defineFunction("f", basic(TYPE_INT), {});
  add(f, new ReturnStatement(value));
  check();
  ASSERT_FALSE(system.errorRecords.empty());
  // Only the first error is fixed. As g is a plain int, indexing it is wrong too, but the depth
  // has to be reported first.
  EXPECT_EQ(system.errorRecords.front().message, "$Expression_is_too_deeply_nested");
}

// Unlike a global initialiser, that of a local may read the variable g; only the increment of h is
// refused.
TEST_F(Functions, LocalInitialisersNeedNoConstantsButNoSideEffects) {
  FunctionRecord& f = defineFunction("f", basic(TYPE_VOID), {});
  declareLocal(f, "l", basic(TYPE_INT), in(f, "g"));
  declareLocal(f, "m", basic(TYPE_INT), in(f, "(x++ h)"));
  check();
  EXPECT_THAT(errors(), ElementsAre("$Initialiser_must_be_side-effect_free @ h++"));
}

TEST_F(Functions, ReadAndWriteSetsLeaveOutLocalsAndParameters) {
  FunctionRecord& f = defineFunction("f", basic(TYPE_INT), {{"p", basic(TYPE_INT)}, {"q", reference(basic(TYPE_INT))}});
  declareLocal(f, "l", basic(TYPE_INT), in(f, "h"));
  add(f, new ExprStatement(in(f, "(= g (+ p l))")));
  add(f, new ExprStatement(in(f, "(= q 1)")));
  add(f, new ExprStatement(in(f, "(= l 2)")));
  add(f, new ReturnStatement(in(f, "l")));
  check();
  EXPECT_THAT(errors(), IsEmpty());
  EXPECT_THAT(names(f.writes), ElementsAre("g"));
  // The set holds h because the initialiser of l reads it, and g although it is only assigned, so
  // the target of an assignment counts as read too. The parameters p and q and the local l appear
  // in neither set.
  EXPECT_THAT(names(f.reads), UnorderedElementsAre("g", "h"));
}

TEST_F(Functions, CallsAreJudgedByTheFunctionsSets) {
  // Writes only through its reference parameter: no side effect of its
  // own, but a call writes the argument.
  FunctionRecord& set = defineFunction("set", basic(TYPE_VOID), {{"q", reference(basic(TYPE_INT))}});
  add(set, new ExprStatement(in(set, "(= q 1)")));
  FunctionRecord& bump = defineFunction("bump", basic(TYPE_INT), {});
  add(bump, new ReturnStatement(in(bump, "(++x g)")));
  FunctionRecord& read = defineFunction("read", basic(TYPE_INT), {});
  add(read, new ReturnStatement(in(read, "h")));
  declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(2));
  FunctionRecord& constantFunction = defineFunction("twice", basic(TYPE_INT), {});
  add(constantFunction, new ReturnStatement(in(constantFunction, "(* N 2)")));
  check();
  EXPECT_THAT(set.writes, IsEmpty());
  EXPECT_THAT(names(bump.writes), ElementsAre("g"));

  EXPECT_TRUE(parse("(call bump)").hasSideEffects());
  // The set of writes of set is empty, yet the call changes g, which is bound to its reference
  // parameter.
  EXPECT_TRUE(parse("(call set g)").hasSideEffects());
  // The result of read depends on the variable h, while twice uses only the constant N and so can
  // be computed at compile time.
  EXPECT_FALSE(checker().isConstantAtCompileTime(parse("(call read)")));
  EXPECT_TRUE(checker().isConstantAtCompileTime(parse("(call twice)")));

  // A global initialiser may call a function that computes from
  // constants only.
  declare("z", basic(TYPE_INT), parse("(call bump)"));
  declare("w", basic(TYPE_INT), parse("(call twice)"));
  system.errorRecords.clear();
  // The second walk covers the new globals z and w with a new checker, and the cleared list keeps
  // earlier errors out of the comparison.
  resetChecker();
  ::testing::internal::CaptureStderr();
  // The initialiser that cannot be computed is also written to standard error, which is captured
  // here to keep it out of the test's output.
  check();
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(errors(), ElementsAre("$Must_be_computable_at_compile_time @ bump()"));
}

}  // namespace
}  // namespace ZYNT::test
