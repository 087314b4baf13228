// Typing of every operator family: the type class each case yields and the
// diagnostics it records, each at the node that detects the fault.

#include "CheckerFixture.h"
#include "zynt/checker/TypeClasses.h"

#include <gmock/gmock.h>

namespace ZYNT::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Types expressions written in prefix notation and compares the class of the root, the errors and
// the warnings with expected values. The constructor declares the names that the tables use, so a
// row can only mention symbols declared there. TypingTable feeds the rows of five tables through
// one test body, with a new fixture and model for each row. The separate tests at the end cover
// what a row cannot express: null input, identity of types, the class predicates and the depth
// limit.
class ExpressionTyping : public CheckerFixture {
 protected:
  ExpressionTyping() {
    declare("x", basic(TYPE_CLOCK));
    declare("y", basic(TYPE_CLOCK));
    declare("i", basic(TYPE_INT));
    declare("j", basic(TYPE_INT));
    declare("r", range(0, 3));
    declare("b", basic(TYPE_BOOL));
    declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(3));
    declare("c", basic(TYPE_COST));
    declare("d", basic(TYPE_REAL));
    declare("a", arrayOf(basic(TYPE_INT), 4));
    declare("bs", arrayOf(basic(TYPE_BOOL), 4));
    declare("xs", arrayOf(basic(TYPE_CLOCK), 2));
    declare("ys", arrayOf(basic(TYPE_CLOCK), 2));
    // S and T have the same range and differ only in their label. That alone makes sa[s] valid and
    // sa[t] an error, since sa is indexed by S.
    const type_t S = type_t::makeLabelled(range(0, 2, TYPE_SCALAR), "S");
    const type_t T = type_t::makeLabelled(range(0, 2, TYPE_SCALAR), "T");
    declare("s", S);
    declare("t", T);
    declare("sa", arrayOver(basic(TYPE_INT), S));
    declareIn(scope, "k", range(0, 3));  // bound variable of quantifiers
    FunctionRecord* f = nullptr;
    // The first parameter is taken by value and the second by reference, so i + 1 is accepted as
    // the first argument but rejected as the second.
    system.declareFunction(
        system.globals(),
        type_t::makeFunctionType(basic(TYPE_INT), {basic(TYPE_INT), reference(basic(TYPE_INT))}, {"p", "q"}), "f", f);
  }
};

// Type and errors are checked independently: "(+= N 1)" records an error and still has type int,
// while "untyped" means that no type was attached.
struct TypingCase {
  const char* expression;
  const char* type;                 // of the root after typing
  std::vector<std::string> errors;  // "key @ blamed node text"
  std::vector<std::string> warnings;
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// TypingCase; failures then show the expression instead of raw bytes.
void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.expression; }

class TypingTable : public ExpressionTyping, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTable, YieldsTypeClassAndDiagnostics) {
  const TypingCase& c = GetParam();
  expression_t e = parse(c.expression);
  const bool ok = checker().typeExpression(e);
  EXPECT_EQ(typeName(e), c.type) << c.expression;
  EXPECT_EQ(errors(), c.errors) << c.expression;
  EXPECT_EQ(warnings(), c.warnings) << c.expression;
  // Typing fails exactly when an error stopped it; a few rules record a
  // message and still attach their type (checked in the table by type).
  if (c.errors.empty()) {
    EXPECT_TRUE(ok) << c.expression;
  }
}

// A clock plus or minus an integer stays a clock, but 1 - x and x + y become real. Two clocks
// subtracted give a diff, which still accepts an integer: (x - y) + 1 is a diff, while (x - y) + x
// is an error. Booleans count as integers in true + 1, yet b + x is real where i + x is a clock.
const TypingCase arithmetic[] = {
    {"(+ i j)", "int", {}, {}},
    {"(+ i x)", "clock", {}, {}},
    {"(+ x 1)", "clock", {}, {}},
    {"(+ 1 x)", "clock", {}, {}},
    {"(- 1 x)", "real", {}, {}},
    {"(- x 1)", "clock", {}, {}},
    {"(- x y)", "diff", {}, {}},
    {"(+ (- x y) 1)", "diff", {}, {}},
    {"(+ (- x y) x)", "untyped", {"$Type_error @ x - y + x"}, {}},
    {"(+ x y)", "real", {}, {}},
    {"(* x 2)", "real", {}, {}},
    {"(/ 1.5 i)", "real", {}, {}},
    {"(% x 2)", "untyped", {"$Type_error @ x % 2"}, {}},
    {"(+ b x)", "real", {}, {}},
    {"(+ true 1)", "int", {}, {}},
    {"(neg x)", "real", {}, {}},
    {"(neg true)", "int", {}, {}},
    {"(<< i 2)", "int", {}, {}},
    {"(<? i j)", "int", {}, {}},
    {"(& i d)", "untyped", {"$Type_error @ i & d"}, {}},
    {"(' c)", "rate", {}, {}},
    {"(' x)", "rate", {}, {}},
    {"(' i)", "untyped", {"$Type_error @ i'"}, {}},
    {"(: 1 3)", "fraction", {}, {}},
    {"(: d 3)", "untyped", {"$Type_error @ d : 3"}, {}},
};
// The first argument becomes part of the test name, as in
// Arithmetic/TypingTable.YieldsTypeClassAndDiagnostics/0 for the first row, so it must differ
// between the tables that share TypingTable.
INSTANTIATE_TEST_SUITE_P(Arithmetic, TypingTable, ::testing::ValuesIn(arithmetic));

// The operator decides how restricted a clock comparison is: x < 5 is an invariant, x == 5 a
// guard, x != 5 a constraint. A conjunction takes the less restricted class, so x == 5 && y < 3 is
// a guard. A disjunction keeps a clock class only beside a plain boolean: x < 5 || i == 2 stays an
// invariant, but x < 5 || y > 3 drops to a constraint. Rate equations may be joined by && with an
// invariant, whereas || accepts only the boolean partner.
const TypingCase comparisonsAndConnectives[] = {
    {"(< x 5)", "invariant", {}, {}},
    {"(< 5 x)", "invariant", {}, {}},
    {"(<= (- x y) 3)", "invariant", {}, {}},
    {"(>= x y)", "invariant", {}, {}},
    {"(== x 5)", "guard", {}, {}},
    {"(!= x 5)", "constraint", {}, {}},
    {"(== i b)", "bool", {}, {}},
    {"(< true x)", "untyped", {"$Type_error @ 1 < x"}, {}},
    {"(< i 2.5)", "untyped", {"$Type_error @ i < 2.5"}, {}},
    {"(< i d)", "untyped", {"$Type_error @ i < d"}, {}},
    {"(&& (< x 5) (== i 2))", "invariant", {}, {}},
    {"(|| (< x 5) (== i 2))", "invariant", {}, {}},
    {"(|| (< x 5) (> y 3))", "constraint", {}, {}},
    {"(! (< x 5))", "constraint", {}, {}},
    {"(&& (== x 5) (< y 3))", "guard", {}, {}},
    {"(|| (== x 5) (< i 3))", "guard", {}, {}},
    {"(&& (|| (< x 5) (> y 3)) (> i 0))", "constraint", {}, {}},
    {"(&& deadlock (> x 3))", "constraint", {}, {}},
    {"(&& (E<> (< x 1)) (< x 2))", "formula", {}, {}},
    {"(|| (E<> b) b)", "untyped", {"$Type_error @ (E<> b) || b"}, {}},
    {"(! (E<> b))", "untyped", {"$Type_error @ !(E<> b)"}, {}},
    // Rates: an equation between a rate and a number sets a rate.
    {"(== (' x) 0)", "rate-invariant", {}, {}},
    {"(== 2 (' c))", "rate-invariant", {}, {}},
    {"(&& (== (' x) 0) (< x 5))", "rate-invariant", {}, {}},
    {"(|| (== (' x) 0) (< x 5))", "untyped", {"$Type_error @ x' == 0 || x < 5"}, {}},
    {"(|| (== (' x) 0) (< i 5))", "rate-invariant", {}, {}},
    {"(! (== (' x) 0))", "untyped", {"$Type_error @ !(x' == 0)"}, {}},
    // Clocks compared with clocks are constraints on clock values, never a
    // comparison of plain numbers: x != y like x != 5, also element-wise.
    {"(== x y)", "guard", {}, {}},
    {"(!= x y)", "constraint", {}, {}},
    {"(!= xs ys)", "constraint", {}, {}},
    {"(== xs ys)", "guard", {}, {}},
    {"(!= a a)", "bool", {}, {}},
};
INSTANTIATE_TEST_SUITE_P(ComparisonsAndConnectives, TypingTable, ::testing::ValuesIn(comparisonsAndConnectives));

// A valid assignment has the type of its target, so x = 1.5 is a clock. Targets may be nested: ++i
// and b ? i : j can be assigned to, i++ cannot. Errors do not always remove the type: c -= 2 is
// left untyped, while N += 1 keeps int beside its message.
const TypingCase assignments[] = {
    {"(= i 5)", "int", {}, {}},
    {"(= 5 i)", "untyped", {"$Left_hand_side_value_expected @ 5"}, {}},
    {"(= N 2)", "untyped", {"$Left_hand_side_value_expected @ N"}, {}},
    {"(= b x)", "untyped", {"$Incompatible_types @ b = x"}, {}},
    {"(= x 0)", "clock", {}, {}},
    {"(= x 1.5)", "clock", {}, {}},
    {"(= i b)", "int", {}, {}},
    {"(+= c 2)", "cost", {}, {}},
    {"(-= c 2)", "untyped", {"$Non-integer_types_must_use_regular_assignment_operator @ c -= 2"}, {}},
    {"(+= b 1)", "bool", {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables @ b += 1"}, {}},
    {"(+= N 1)", "int", {"$Left_hand_side_value_expected @ N"}, {}},
    {"(-= b 1)", "bool", {}, {}},
    {"(*= i 2)", "int", {}, {}},
    {"(x++ b)", "untyped", {"$Integer_expected @ b++"}, {}},
    {"(x++ r)", "int", {}, {}},
    {"(--x 5)", "untyped", {"$Left_hand_side_value_expected @ 5"}, {}},
    {"(= (++x i) 2)", "int", {}, {}},
    {"(= (x++ i) 2)", "untyped", {"$Left_hand_side_value_expected @ i++"}, {}},
    {"(= (?: b i j) 3)", "int", {}, {}},
    // Only the innermost fault is reported; the sum stays silent.
    {"(+ i (= b x))", "untyped", {"$Incompatible_types @ b = x"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Assignments, TypingTable, ::testing::ValuesIn(assignments));

// Quantifiers follow the connectives: over xs[k] < 5, forall stays an invariant like a
// conjunction, and exists drops to a constraint like a disjunction. A bad reference argument
// leaves the call typed int but still counts as failure, so 1 + f(b, i + 1) is untyped without a
// second message. A bad quantifier body, in contrast, can give two errors, first at the body and
// then at the quantifier, as in the sum over x.
const TypingCase arraysConditionalsCalls[] = {
    {"([] a i)", "int", {}, {}},
    {"([] a x)", "int", {"$Incompatible_type @ x"}, {}},
    {"([] sa s)", "int", {}, {}},
    {"([] sa t)", "untyped", {"$Incompatible_type @ t"}, {}},
    {"([] 5 0)", "untyped", {"$Array_expected @ 5"}, {}},
    {"(= ([] a 1) 2)", "int", {}, {}},
    {"(?: (< x 3) 1 2)", "untyped", {"$First_argument_of_inline_if_must_be_an_integer @ x < 3 ? 1 : 2"}, {}},
    {"(?: b 1 true)", "int", {}, {}},
    {"(?: b x i)", "untyped", {"$Incompatible_arguments_to_inline_if @ b ? x : i"}, {}},
    {"(, (x++ i) j)", "int", {}, {}},
    {"(, i j)", "int", {}, {"$Expression_does_not_have_any_effect @ i"}},
    // The call writes i through the reference parameter: it has an effect.
    {"(, (call f 1 i) j)", "int", {}, {}},
    {"(call f 1 i)", "int", {}, {}},
    {"(call f 1 ([] a 2))", "int", {}, {}},
    {"(call f (+ i 1) (+ i 1))", "int", {"$Incompatible_argument @ i + 1"}, {}},
    {"(+ 1 (call f b (+ i 1)))", "untyped", {"$Incompatible_argument @ i + 1"}, {}},
    {"(forall k (< ([] a k) 5))", "bool", {}, {}},
    {"(forall k (< ([] xs k) 5))", "invariant", {}, {}},
    {"(forall k (== (' ([] xs k)) 0))", "rate-invariant", {}, {}},
    {"(forall k (== ([] xs k) 5))", "guard", {}, {}},
    {"(forall k (!= ([] xs k) 5))", "constraint", {}, {}},
    {"(forall k (E<> b))", "untyped", {"$Boolean_expected @ E<> b", "$Type_error @ <forall>"}, {}},
    {"(exists k (< ([] xs k) 5))", "constraint", {}, {}},
    {"(exists k ([] bs k))", "bool", {}, {}},
    {"(sum k ([] bs k))", "int", {}, {}},
    {"(sum k x)", "untyped", {"$Integer_expected @ x", "$Type_error @ <sum>"}, {}},
    {"(exists k (== (x++ ([] a k)) 0))", "bool", {"$Expression_must_be_side-effect_free @ a[k]++ == 0"}, {}},
};
INSTANTIATE_TEST_SUITE_P(ArraysConditionalsCalls, TypingTable, ::testing::ValuesIn(arraysConditionalsCalls));

// Operands are checked one by one and a fault does not stop the rest: clock i, bound j and
// predicate x in one Pr query give three errors in operand order. Bounds must be computable, so N
// passes where j fails. A bare clock is no predicate, although sup and simulate accept it as a
// value to observe. A simulate query needs at least one such value after its bound.
const TypingCase queries[] = {
    {"(E<> (&& (> x 5) (== i 2)))", "formula", {}, {}},
    {"(A[] (E<> (== i 2)))", "formula", {}, {}},
    {"(E<> deadlock)", "formula", {}, {}},
    {"(A[] (! deadlock))", "formula", {}, {}},
    {"(--> (== i 1) (> x 2))", "formula", {}, {}},
    {"(E<> (' x))", "untyped", {"$Type_error @ E<> x'"}, {}},
    {"(sup (> i 0) (list i x))", "formula", {}, {}},
    {"(sup (> i 0) (list (x++ i)))", "untyped", {"$Expression_must_be_side-effect_free @ i++"}, {}},
    {"(inf (> i 0) (list d))", "untyped", {"$Type_error @ d"}, {}},
    {"(sup x (list i))", "untyped", {"$Boolean_expected @ x"}, {}},
    {"(Pr<>>= x 100 (== i 2) 0.5)", "formula", {}, {}},
    {"(Pr[]>= 5 N (< x 3) 0.5)", "formula", {}, {}},
    {"(Pr<>>= i 100 (== i 2) 0.5)", "untyped", {"$Clock_expected @ i"}, {}},
    {"(Pr<>>= x j (== i 2) 0.5)", "untyped", {"$Must_be_computable_at_compile_time @ j"}, {}},
    {"(Pr<>>= i j x 0.5)",
     "untyped",
     {"$Clock_expected @ i", "$Must_be_computable_at_compile_time @ j", "$Boolean_expected @ x"},
     {}},
    {"(Pr<>? x 1 100 (== i 2))", "formula", {}, {}},
    // The box estimate is checked like the diamond one.
    {"(Pr[]? x 1 100 (== i 2))", "formula", {}, {}},
    {"(Pr[]? x 1 j (== i 2))", "untyped", {"$Must_be_computable_at_compile_time @ j"}, {}},
    {"(Pr[]? b 1 100 x)", "untyped", {"$Clock_expected @ b", "$Boolean_expected @ x"}, {}},
    {"(Pr-cmp x 100 0 (== i 2) x 200 0 (< i 3))", "formula", {}, {}},
    {"(Pr-cmp x 100 0 (== i 2) i j 0 x)",
     "untyped",
     {"$Clock_expected @ i", "$Must_be_computable_at_compile_time @ j", "$Boolean_expected @ x"},
     {}},
    {"(E[]max x 10 100 y 1)", "formula", {}, {}},
    {"(E[]max x 10 100 d 1)", "untyped", {"$Integer_expected @ d"}, {}},
    {"(E[]max x i 100 y 1)", "untyped", {"$Must_be_computable_at_compile_time @ i"}, {}},
    {"(simulate 10 x 100 i x)", "formula", {}, {}},
    {"(simulate 10 x 100 (x++ i))", "untyped", {"$Property_must_be_side-effect_free @ i++"}, {}},
    {"(simulate 10 x 100 d)", "untyped", {"$Integer_or_clock_expected @ d"}, {}},
    {"(simulate i x 100 x)", "untyped", {"$Integer_expected @ i"}, {}},
    {"(simulate 10 x 100)", "untyped", {"$Type_error @ <simulate>"}, {}},
    {"(spec i)", "untyped", {"$Type_error @ specification: i"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Queries, TypingTable, ::testing::ValuesIn(queries));

TEST_F(ExpressionTyping, NullExpressionIsAcceptedSilently) {
  EXPECT_TRUE(checker().typeExpression(expression_t()));
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ExpressionTyping, LeavesKeepTheTypeTheirBuilderGave) {
  expression_t r = parse("r");
  const type_t declared = r.valueType();
  EXPECT_TRUE(checker().typeExpression(r));
  EXPECT_TRUE(r.valueType() == declared);

  // This node is built without a type, and the checker neither adds one nor fails. A true result
  // therefore does not prove that a type is attached.
  expression_t untyped = expression_t::makeFieldAccess(parse("i"), 0);
  EXPECT_TRUE(checker().typeExpression(untyped));
  EXPECT_TRUE(untyped.valueType().isNull());
}

TEST_F(ExpressionTyping, CreatedTypesArePlainLeavesWithoutPosition) {
  expression_t product = parse("(* r r)");
  ASSERT_TRUE(checker().typeExpression(product));
  const type_t t = product.valueType();
  // With r in 0..3 the product can reach 9, so keeping the range of the operands would be wrong.
  EXPECT_EQ(t.nodeKind(), TYPE_INT);  // no range carried over
  EXPECT_EQ(t.childCount(), 0);
  EXPECT_TRUE(t.sourceSpan() == SourceSpan(0, 0x7fffffff));

  // An assignment shares the declared type of its target, range included.
  expression_t assignment = parse("(= r 1)");
  ASSERT_TRUE(checker().typeExpression(assignment));
  EXPECT_TRUE(assignment.valueType() == lookup("r").declaredType());
}

TEST_F(ExpressionTyping, ClassTestsFollowTheChain) {
  expression_t constantBool = parse("true");
  checker().typeExpression(constantBool);
  EXPECT_TRUE(hasIntegralType(constantBool));
  EXPECT_FALSE(hasIntType(constantBool));
  EXPECT_FALSE(isIntegerLiteral(constantBool));
  // The literal test works on a freshly parsed node that has not been typed.
  EXPECT_TRUE(isIntegerLiteral(parse("5")));

  expression_t rateInvariant = parse("(== (' x) 0)");
  checker().typeExpression(rateInvariant);
  EXPECT_TRUE(hasRateInvariantType(rateInvariant));
  EXPECT_FALSE(hasGuardType(rateInvariant));
  EXPECT_FALSE(hasFormulaType(rateInvariant));
}

// The side of the clock matters, not just the operator: 2 < x and x > 2 are strict lower bounds,
// while x < 2 is an upper one. The bound may also be a variable, as in i < x.
TEST_F(ExpressionTyping, StrictLowerClockBoundsAreFoundAtAnyDepth) {
  struct Case {
    const char* guard;
    bool strict;
  } cases[] = {
      {"(&& (> y 1) (< 2 x))", true},  {"(> x 2)", true}, {"(>= x 2)", false}, {"(< x 2)", false},
      {"(|| b (&& b (< i x)))", true},
  };
  for (const Case& c : cases) {
    expression_t guard = parse(c.guard);
    checker().typeExpression(guard);
    EXPECT_EQ(hasStrictLowerClockBound(guard), c.strict) << c.guard;
  }
}

TEST_F(ExpressionTyping, TheDepthLimitCountsEveryLevelFromTheRoot) {
  // A left-deep chain one level deeper than allowed; its left operand is
  // exactly as deep as allowed.
  expression_t chain = parse("i");
  // The leaf is one level and each round adds another, so with a limit of D the chain has D + 1
  // levels and its left operand D.
  for (int32_t n = 0; n < TypeChecker::maximumExpressionDepth; ++n) {
    chain = expression_t::makeBinary(ADD, chain, expression_t::makeInteger(1), SourceSpan(1, 2));
  }
  // The shorter chain goes first, while the error list is still empty. Its having been typed does
  // not shorten the depth counted for the full chain.
  EXPECT_TRUE(checker().typeExpression(chain.operand(0)));
  EXPECT_TRUE(system.errorRecords.empty());
  EXPECT_FALSE(checker().typeExpression(chain));
  ASSERT_EQ(system.errorRecords.size(), 1u);
  EXPECT_EQ(system.errorRecords[0].message, "$Expression_is_too_deeply_nested");
}

TEST_F(ExpressionTyping, VeryDeepExpressionsAreRefusedWithoutCrashing) {
  // A left-deep chain such as a long generated sum i + i + ... + i.
  expression_t chain = parse("i");
  for (int32_t n = 0; n < TypeChecker::maximumExpressionDepth + 10; ++n) {
    chain = expression_t::makeBinary(ADD, chain, expression_t::makeInteger(1), SourceSpan(1, 2));
  }
  EXPECT_FALSE(checker().typeExpression(chain));
  // Exactly one record is expected, not one per level; the assertion also protects the index
  // below.
  ASSERT_EQ(system.errorRecords.size(), 1u);
  EXPECT_EQ(system.errorRecords[0].message, "$Expression_is_too_deeply_nested");

  // Just below the limit the chain is typed as usual.
  expression_t shorter = chain;
  // The chain has limit + 11 levels, so stepping down 20 times leaves limit - 9. Only the handle
  // moves; chain itself is unchanged.
  for (int32_t n = 0; n < 20; ++n) {
    shorter = shorter.operand(0);
  }
  EXPECT_TRUE(checker().typeExpression(shorter));
  EXPECT_EQ(typeName(shorter), "int");
}

}  // namespace
}  // namespace ZYNT::test
