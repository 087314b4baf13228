// Types, expressions and queries built by the expression builder from
// callback sequences.
#include <gtest/gtest.h>

#include "BuilderHarness.h"

namespace {

using builder_test::Case;
using builder_test::expectCase;

// Declares "int x; int y; const int N = 4; bool b; int a[3];" globally.
const std::string globals = R"(
typeInt 0
typeDuplicate
declVar x false
typeDuplicate
declVar y false
typeDuplicate
exprNar 3
typeArrayOfSize 0
declVar a false
typePop
typeInt 1
typeDuplicate
exprNar 4
declVar N true
typePop
typeBool 0
typeDuplicate
declVar b false
typePop
depth 0 0 1
)";

TEST(ExpressionBuilderTypes, PrefixesRangesAndScalarSets) {
  // A plain int gets the range -32767 to 32767, but prefix 1 yields a bare const int, while a
  // const type name keeps the range of its definition. Scalar sets are numbered from 0 in order of
  // creation, and their upper bound stays an expression: size 3 gives "3 - 1", not 2. The second
  // set is on top, so it is shown first and typePop uncovers scalarset0. A failed type name still
  // pushes void to keep the depth right, and that void does not carry the marked span 3-4.
  const Case cases[] = {
      {"plain int carries the default range",
       "typeInt 0\nshowtype\ndepth 0 1 1",
       {R"(type (range (int) "-32767" "32767") @0-2147483647)"}},
      {"const int has no range", "markSpan 5 9\ntypeInt 1\nshowtype", {"type (const (int)) @5-9"}},
      {"meta wraps the range",
       "typeInt 8\nshowtype",
       {R"(type (type(128) (range (int) "-32767" "32767")) @0-2147483647)"}},
      {"unlisted prefix code adds nothing",
       "typeInt 3\nshowtype",
       {R"(type (range (int) "-32767" "32767") @0-2147483647)"}},
      {"urgent broadcast channel", "typeChannel 6\nshowtype", {"type (broadcast (urgent (channel))) @0-2147483647"}},
      {"bounded int pops both bounds",
       "exprNar 1\nexprNar 5\ntypeBoundedInt 1\nshowtype\ndepth 0 1 1",
       {R"(type (const (range (int) "1" "5")) @0-2147483647)"}},
      {"scalar sets are numbered",
       "exprNar 3\ntypeScalar 0\nexprNar 2\ntypeScalar 0\nshowtype\ntypePop\nshowtype\ndepth 0 1 1",
       {R"(type (label #scalarset1:(range (scalar) "0" "2 - 1")) @0-2147483647)",
        R"(type (label #scalarset0:(range (scalar) "0" "3 - 1")) @0-2147483647)"}},
      {"clock and void take no prefix",
       "typeClock\nshowtype\ntypeVoid\nshowtype",
       {"type (clock) @0-2147483647", "type (void) @0-2147483647"}},
      {"type name resolves a definition",
       "typeInt 0\ndeclTypeDef T\ntypeName 1 T\nshowtype",
       {R"(type (const (label T:(range (int) "-32767" "32767"))) @0-2147483647)"}},
      {"type name of a variable pushes void and reports",
       globals + "markSpan 3 4\ntypeName 0 x\ndepth 0 1 1\nshowtype",
       {"error 3-4 $Identifier_is_undeclared_or_not_a_type_name", "type (void) @0-2147483647"}},
  };
  // Each case starts from a fresh Fixture, so scalar set numbers and declared names do not carry
  // over to the next one.
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(ExpressionBuilderTypes, ScalarSetInTemplateRecordsSizeDependencies) {
  // N is initialised with M + 1, so a set of size N depends on M as well: sizes={M,N} shows that
  // the search goes through initialisers and not just through the names in the size itself. The
  // bound remains "N - 1" without being evaluated, and the template's name is put in front of the
  // set's label as P:::.
  expectCase({"scalar set sized by a constant inside a template",
              R"(
typeInt 1
typeDuplicate
exprNar 2
declVar M true
typeDuplicate
exprId M
exprNar 1
exprBinary ADD
declVar N true
typePop
procBegin P true "" ""
exprId N
typeScalar 0
showtype
typePop
procEnd
depth 0 0 1
)",
              {R"(type (label P:::(label #scalarset0:(range (scalar) "0" "N - 1"))) @0-2147483647)",
               "template P (instance) free=0 sizes={M,N}"}});
}

TEST(ExpressionBuilderExpressions, OperatorsAndTheirTypes) {
  // Kinds are compared as numbers, so a change to the numbering of node kinds has to be carried
  // into these lines. Unary minus folds only a positive integer literal: 5 becomes one constant -5
  // (kind 79) with the operator's span 2-4, not the literal's 3-4. Zero, an already negative
  // constant and a boolean keep the negation node (kind 85), so two minuses on 1 give -(-1).
  // "unknown" marks a node that was given no type. The ternary with true puts a constant 1 in
  // front and therefore pops two operands, not three.
  const Case cases[] = {
      {"unary plus leaves the operand",
       globals + "exprId x\nexprUnary ADD\nshow\ndepth 1 0 1",
       {R"(show x : (range (int) "-32767" "32767") @0-2147483647 kind=78)"}},
      {"unary minus negates",
       globals + "exprId x\nexprUnary SUBTRACT\nshow",
       {"show -x : unknown @0-2147483647 kind=85"}},
      {"unary minus of a positive literal is the negative constant at the operator's span",
       globals + "markSpan 3 4\nexprNar 5\nmarkSpan 2 4\nexprUnary SUBTRACT\nshow",
       {"show -5 : (int) @2-4 kind=79"}},
      {"unary minus of zero stays a negation",
       globals + "exprNar 0\nexprUnary SUBTRACT\nshow",
       {"show -0 : unknown @0-2147483647 kind=85"}},
      {"unary minus of a negative constant stays a negation",
       globals + "exprNar 1\nexprUnary SUBTRACT\nexprUnary SUBTRACT\nshow",
       {"show -(-1) : unknown @0-2147483647 kind=85"}},
      {"unary minus of a boolean constant stays a negation",
       globals + "exprTrue\nexprUnary SUBTRACT\nshow",
       {"show -1 : unknown @0-2147483647 kind=85"}},
      {"other unary kinds wrap",
       globals + "exprId b\nexprUnary LOGICAL_NOT\nshow",
       {"show !b : unknown @0-2147483647 kind=29"}},
      {"assignment takes the left type",
       globals + "markSpan 2 7\nexprId x\nexprId y\nexprAssignment ASSIGN\nshow",
       {R"(show x = y : (range (int) "-32767" "32767") @2-7 kind=33)"}},
      {"binary operators are untyped",
       globals + "exprId x\nexprId y\nexprBinary ADD\nshow\ndepth 1 0 1",
       {"show x + y : unknown @0-2147483647 kind=0"}},
      {"sequence takes the second type",
       globals + "exprId b\nexprId x\nexprComma\nshow",
       {R"(show b, x : (range (int) "-32767" "32767") @0-2147483647 kind=89)"}},
      {"conditional takes the first branch type",
       globals + "exprId b\nexprId x\nexprId y\nexprInlineIf\nshow\ndepth 1 0 1",
       {R"(show b ? x : y : (range (int) "-32767" "32767") @0-2147483647 kind=88)"}},
      {"pre-increment is typed",
       globals + "exprId x\nexprPreIncrement\nshow",
       {R"(show ++x : (range (int) "-32767" "32767") @0-2147483647 kind=82)"}},
      {"post-increment is untyped",
       globals + "exprId x\nexprPostIncrement\nshow",
       {"show x++ : unknown @0-2147483647 kind=81"}},
      {"real literal has no position",
       "markSpan 4 8\nexprDouble 0.5\nshowkind",
       {"kind 93 @0-2147483647 : (type(93))"}},
      {"indexing an array gives its element type",
       globals + "exprId a\nexprNar 1\nexprArray\nshow",
       {R"(show a[1] : (range (int) "-32767" "32767") @0-2147483647 kind=80)"}},
      {"indexing a non-array is untyped and unreported",
       globals + "exprId x\nexprNar 1\nexprArray\nshow",
       {"show x[1] : unknown @0-2147483647 kind=80"}},
      {"ternary with a first constant 1",
       globals + "exprId x\nexprId y\nexprTernary TIME_OPTIMAL_CONTROL_PAIR true\nshow\ndepth 1 0 1",
       {"show control_t*(1,x): y : unknown @0-2147483647 kind=67"}},
      {"n-ary keeps announcement order",
       globals + "exprId x\nexprId y\nexprId b\nexprNary EXPRESSION_LIST 3\nshow\ndepth 1 0 1",
       {"show x, y, b : unknown @0-2147483647 kind=86"}},
      {"deadlock predicate", "exprDeadlock\nshow", {"show deadlock : (constraint) @0-2147483647 kind=91"}},
      {"booleans are typed bool",
       "exprTrue\nshow\nexprFalse\nshow",
       {"show 1 : (bool) @0-2147483647 kind=79", "show 0 : (bool) @0-2147483647 kind=79"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(ExpressionBuilderExpressions, NamesCallsAndMembers) {
  // The first typeInt is the return type and lies under the parameter types. Each declParameter
  // takes the type above it, so declFuncBegin finds the return type on top; f then expects two
  // arguments.
  const std::string function = globals + R"(
typeInt 0
typeInt 0
declParameter p false
typeInt 0
declParameter q false
declFuncBegin f
exprNar 0
returnStatement true
declFuncEnd
)";
  // structField moves a type from the stack to the pending fields, and typeStruct collects the
  // announced two. No typeDuplicate is used, so declVar takes the only copy and no typePop may
  // follow.
  const std::string record = globals + R"(
typeInt 0
structField u
typeBool 0
structField v
typeStruct 0 2
declVar r false
)";
  // A faulty name or call still has to leave exactly one operand, because the operators after it
  // count on that. An unknown identifier becomes false. A call with one argument instead of two is
  // reported but built as f(1) with the return type of f. Calling the int x drops both x and the
  // argument and leaves the int constant 0. A missing member leaves the record itself on the
  // stack, which is why the show line prints r and not r.w.
  const Case cases[] = {
      {"unknown identifier reports and pushes false",
       "markSpan 1 3\nexprId zz\nshow\ndepth 1 0 1",
       {"error 1-3 $Unknown_identifier: zz", "show 0 : (bool) @1-3 kind=79"}},
      {"unknown identifier text is not a format",
       "exprId %s%n%1%\ndepth 1 0 1",
       {"error 0-2147483647 $Unknown_identifier: %s%n%1%"}},
      {"call with too few arguments is still built",
       function + "markSpan 10 14\nexprId f\nexprCallBegin\nexprNar 1\nexprCallEnd 1\nshow\ndepth 1 0 1",
       {"error 10-14 $Wrong_number_of_arguments", R"(show f(1) : (range (int) "-32767" "32767") @10-14 kind=92)"}},
      {"call of a non-function",
       globals + "markSpan 6 9\nexprId x\nexprCallBegin\nexprNar 1\nexprCallEnd 1\nshow\ndepth 1 0 1",
       {"error 6-9 $Function_expected", "show 0 : (int) @6-9 kind=79"}},
      {"record field access", record + "exprId r\nexprDot v\nshow", {"show r.v : (bool) @0-2147483647 kind=87"}},
      {"missing record field",
       record + "exprId r\nexprDot w\nshow\ndepth 1 0 1",
       {"error 0-2147483647 r $has_no_member_named w",
        R"(show r : (struct u:(range (int) "-32767" "32767") v:(bool)) @0-2147483647 kind=78)"}},
      {"member of a non-record",
       globals + "exprId x\nexprDot w\ndepth 1 0 1",
       {"error 0-2147483647 x $is_not_a_structure"}},
      {"unknown scenario reports like an identifier",
       "markSpan 2 5\nexprScenario nochart\ndepth 1 0 1",
       {"error 2-5 $Unknown_identifier: nochart"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// A template T with two open int[0,3] parameters, on the system line.
const std::string processFamily = R"(
exprNar 0
exprNar 3
typeBoundedInt 0
declParameter i false
exprNar 0
exprNar 3
typeBoundedInt 0
declParameter j false
procBegin T true "" ""
procState s false false
procStateInit s
procEnd
process T
depth 0 0 1
)";

TEST(ExpressionBuilderExpressions, ProcessFamilyCallSelectsOneProcess) {
  // T has two open parameters, so naming it gives a two-level array of processes and the call
  // turns its arguments into indices: 1 and 2 make T[1][2], of the same kind 80 as a[1]. With
  // three arguments the third is reported and dropped, yet it is still popped, so the depth is 1 0
  // 1 again. Both index levels are needed before the type is a process, whose fields start with
  // the parameters i and j.
  const Case cases[] = {
      {"two arguments index two levels",
       processFamily + "exprId T\nexprCallBegin\nexprNar 1\nexprNar 2\nexprCallEnd 2\nshow\ndepth 1 0 1",
       {R"(show T[1][2] : (process i:(range (int) "0" "3") j:(range (int) "0" "3") s:(location)) @0-2147483647 kind=80)"}},
      {"surplus arguments index no deeper than the open parameters",
       processFamily +
           "markSpan 7 8\nexprId T\nexprCallBegin\nexprNar 1\nexprNar 2\nexprNar 3\nexprCallEnd 3\nshow\ndepth 1 0 1",
       {"error 7-8 $Wrong_number_of_arguments",
        R"(show T[1][2] : (process i:(range (int) "0" "3") j:(range (int) "0" "3") s:(location)) @7-8 kind=80)"}},
      {"one argument leaves an array of processes",
       processFamily + "exprId T\nexprCallBegin\nexprNar 1\nexprCallEnd 1\nshow",
       {"error 0-2147483647 $Wrong_number_of_arguments"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// A template P(const int n) with "int[0,n] v;", a scalar set of size n and
// a location a; Q = P(3) on the system line.
const std::string processQ = R"(
typeInt 1
declParameter n false
procBegin P true "" ""
exprNar 0
exprId n
typeBoundedInt 0
declVar v false
exprId n
typeScalar 0
declVar s false
procState a false false
procStateInit a
procEnd
instantiationBegin Q 0 P
exprNar 3
instantiationEnd Q 0 P 1
process Q
depth 0 0 1
)";

TEST(ExpressionBuilderExpressions, ProcessMembersTakeTheProcessesOwnTypes) {
  // Arguments are put in when a member is selected, not in the type of Q itself. With Q = P(3),
  // Q.v has the range 0 to 3 and Q.s the bound "3 - 1", while the type shown for the bare Q in the
  // last case still reads "n" and "n - 1". The scalar set's label changes from P::: to Q::: in the
  // same step, so the set belongs to the process and not to its template. A location such as a has
  // type location in the process but bool once selected.
  const Case cases[] = {
      {"a variable's bounds read the process's arguments",
       processQ + "markSpan 2 5\nexprId Q\nexprDot v\nshow\ndepth 1 0 1",
       {R"(show Q.v : (range (int) "0" "3") @2-5 kind=87)"}},
      {"a scalar set of the template is the process's own",
       processQ + "exprId Q\nexprDot s\nshow",
       {R"(show Q.s : (label Q:::(label #scalarset0:(range (scalar) "0" "3 - 1"))) @0-2147483647 kind=87)"}},
      {"a location is a condition",
       processQ + "exprId Q\nexprDot a\nshow",
       {"show Q.a : (bool) @0-2147483647 kind=87"}},
      {"an unknown member is reported and the process stays",
       processQ + "markSpan 4 6\nexprId Q\nexprDot zz\nshowkind\ndepth 1 0 1",
       {"error 4-6 Q $has_no_member_named zz",
        "kind 78 @4-6 : (process n:(const (int)) "
        "v:(range (int) \"0\" \"n\") s:(label P:::(label #scalarset0:(range "
        "(scalar) \"0\" \"n - 1\"))) a:(location))"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(ExpressionBuilderExpressions, QuantifiersOpenAndCloseTheirScope) {
  // The Begin callback takes the type and opens a scope, giving 0 0 2; the End callback closes it
  // and replaces the body with the quantifier. The variable is const although its type was pushed
  // without that prefix. Over bool the error is reported but the scope opens all the same, since
  // otherwise k would not resolve and the End callback would have no scope to close. The last case
  // leaves both results on the stack, hence depth 2 0 1.
  const Case cases[] = {
      {"forall over a range declares a constant",
       "exprNar 0\nexprNar 3\ntypeBoundedInt 0\nexprForAllBegin i\ndepth 0 0 2\nexprId i\nshow\nexprForAllEnd "
       "i\nshow\ndepth 1 0 1",
       {R"(show i : (const (range (int) "0" "3")) @0-2147483647 kind=78)",
        R"(show forall (i:int[0,3]) i : unknown @0-2147483647 kind=30)"}},
      {"forall over bool reports and stays open",
       "markSpan 1 2\ntypeBool 0\nexprForAllBegin k\ndepth 0 0 2\nexprId k\nexprForAllEnd k\ndepth 1 0 1",
       {"error 1-2 $Quantifier_must_range_over_integer_or_scalar_set"}},
      {"exists and sum make their kinds",
       "typeInt 0\nexprExistsBegin e\nexprId e\nexprExistsEnd e\nshow\ntypeInt 0\nexprSumBegin s\nexprId s\nexprSumEnd "
       "s\nshow\ndepth 2 0 1",
       {"show exists (e:int) e : unknown @0-2147483647 kind=31", "show sum (s:int) s : unknown @0-2147483647 kind=32"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(ExpressionBuilderQueries, StatisticalAndMitlLayouts) {
  // Upper thresholds are rewritten as lower ones: [] b with at most 0.2 becomes <> !b with at
  // least 1 - 0.2 = 0.8, so path and condition change together. An estimate with a clock bound
  // pops one entry more than the others, the clock x beneath the limit 5. For the until estimate
  // two conditions are pushed and the upper one, !b, is kept, but both must be popped. An
  // aggregate other than min or max leaves its three operands. The comparison case names no lines
  // and checks the depth alone; its operands are covered by the next test.
  const Case cases[] = {
      {"at-most threshold becomes at-least of the negation",
       globals + "exprNar 10\nexprId b\nexprProbaQualitative 1 62 LESS_EQUAL 0.2\nshow\ndepth 1 0 1",
       {"show Pr[<=10](<> !b) >= 0.800000 : unknown @0-2147483647 kind=56"}},
      {"at-least threshold keeps the path",
       globals + "exprNar 10\nexprId b\nexprProbaQualitative 0 62 GREATER_EQUAL 0.9\nshow",
       {"show Pr[#<=10]([] b) >= 0.900000 : unknown @0-2147483647 kind=55"}},
      {"estimate with a clock bound",
       globals + "exprId x\nexprNar 5\nexprId b\nexprProbaQuantitative 2 63 false\nshow\ndepth 1 0 1",
       {"show Pr[x<=5](<> b) ? : unknown @0-2147483647 kind=58"}},
      {"estimate of an until formula keeps its condition",
       globals +
           "exprNar 5\nexprId b\nexprId b\nexprUnary LOGICAL_NOT\nexprProbaQuantitative 1 63 true\nshow\ndepth 1 0 1",
       {"show Pr[<=5](<> !b) ? : unknown @0-2147483647 kind=58"}},
      {"expected value",
       globals + "exprNar 10\nexprNar 100\nexprId x\nexprProbaExpected 1 max\nshow\ndepth 1 0 1",
       {"show E[<=10; 100] (max: x) : unknown @0-2147483647 kind=60"}},
      {"expected value with another aggregate leaves its operands",
       globals + "markSpan 3 9\nexprNar 10\nexprNar 100\nexprId x\nexprProbaExpected 1 avg\ndepth 3 0 1",
       {"error 3-9 min or max expected"}},
      {"comparison takes both probabilities",
       globals + "exprNar 1\nexprId b\nexprId x\nexprNar 2\nexprId b\nexprProbaCompare 1 62 2 63\ndepth 1 0 1",
       {}},
      {"simulation",
       globals + "exprNar 100\nexprId x\nexprId y\nexprSimulate 10 1 2\nshow\ndepth 1 0 1",
       {"show simulate[10x <=100]{x, y} : unknown @0-2147483647 kind=61"}},
      {"MITL until with bounds",
       globals + "exprId b\nexprMitlAtom\nexprId b\nexprMitlAtom\nexprMitlUntil 0 5\nexprMitlRoot\nshow\ndepth 1 0 1",
       {"show MITL: bU[0;5]b : unknown @0-2147483647 kind=131"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(ExpressionBuilderQueries, ProbabilityComparisonOperandLayout) {
  // Pr[<=5](<> b) >= Pr[x<=7]([] y): a time bound, then a clock bound.
  builder_test::Fixture fixture;
  const std::string script = globals +
                             "typeClock\ndeclVar x false\nmarkSpan 3 40\nexprNar 5\nexprId b\nexprId x\n"
                             "exprNar 7\nexprId y\nexprProbaCompare 1 63 2 62\ndepth 1 0 1";
  const std::string dump = fixture.run(script);
  // run returns failures as text and does not fail the test, so they are looked for here, before
  // top() reads a stack that a failed script may have left empty.
  ASSERT_EQ(dump.find("SCRIPT FAILURE"), std::string::npos) << script << "\n" << dump;
  const ZYNT::expression_t node = fixture.builder.expressionStack.top();
  ASSERT_EQ(node.nodeKind(), ZYNT::PROBABILITY_COMPARISON) << script;
  // Five entries are popped (5, b, x, 7, y) and three codes are added (1, 63, 62), which makes 8.
  // The count is asserted because the loops below read operands by index.
  ASSERT_EQ(node.operandCount(), 8) << script;
  EXPECT_EQ(node.sourceSpan().start, 3);
  EXPECT_EQ(node.sourceSpan().end, 40);
  EXPECT_TRUE(node.valueType().isNull());
  // Two groups of four in the same order: bound, limit, path code, condition. The first group
  // holds the constant 1 where the second holds the clock x.
  const std::string expected[] = {"1", "5", "63", "b", "x", "7", "62", "y"};
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(node.operand(i).text(), expected[i]) << "operand " << i << " of\n" << script;
  }
  // Codes stored as operands are made without a position.
  for (int32_t i : {0, 2, 6}) {
    // The script marked 3-40 before these constants were made, so 0 to 0x7fffffff shows that they
    // did not pick up the current span, unlike the comparison node itself.
    EXPECT_EQ(node.operand(i).nodeKind(), ZYNT::CONSTANT_VALUE) << "operand " << i;
    EXPECT_EQ(node.operand(i).sourceSpan().start, 0) << "operand " << i;
    EXPECT_EQ(node.operand(i).sourceSpan().end, 0x7fffffff) << "operand " << i;
  }
}

TEST(ExpressionBuilderQueries, ObserverPropertyRequiresTheObserver) {
  builder_test::Fixture missing;
  missing.system.observerName = "obsTA";
  // The name is set but no such process exists, so the lookup itself must raise. The call is made
  // directly and not through a script, so the harness does not turn the Bug into a transcript
  // line.
  EXPECT_THROW(missing.builder.makeObserverProperty(), Bug);

  builder_test::Fixture withoutLmax;
  withoutLmax.system.observerName = "obsTA";
  // Here obsTA is found and has lmin, which leaves lmax as the one thing missing; a Bug without
  // that name in its text would come from a different check.
  withoutLmax.run(
      "procBegin O true \"\" \"\"\nprocState lmin false false\nprocStateInit lmin\nprocEnd\n"
      "instantiationBegin obsTA 0 O\ninstantiationEnd obsTA 0 O 0\nprocess obsTA");
  try {
    withoutLmax.builder.makeObserverProperty();
    // Reached only if no Bug was raised. It records the failure without leaving the test, so the
    // complete observer below is still checked.
    ADD_FAILURE() << "an observer without lmax gave a property";
  } catch (const Bug& e) {
    EXPECT_NE(std::string(e.what()).find("lmax"), std::string::npos) << e.what();
  }

  builder_test::Fixture complete;
  complete.system.observerName = "obsTA";
  complete.run(
      "procBegin O true \"\" \"\"\nprocState lmin false false\nprocState lmax false false\nprocStateInit lmin\n"
      "procEnd\ninstantiationBegin obsTA 0 O\ninstantiationEnd obsTA 0 O 0\nprocess obsTA");
  const ZYNT::expression_t property = complete.builder.makeObserverProperty();
  EXPECT_EQ(property.nodeKind(), ZYNT::OBSERVER_BOUNDS_CHECK);
  // Field indices follow the order of declaration in the template. O has no parameters or
  // variables, so lmin is 0 and lmax is 1; adding a parameter to O or swapping its locations would
  // shift these numbers.
  EXPECT_EQ(property.operand(0).fieldIndex(), 0);
  EXPECT_EQ(property.operand(1).fieldIndex(), 1);
  // The property is handed back as a value and not pushed, so the expression and type stacks stay
  // empty and just the global scope is open.
  EXPECT_EQ(builder_test::depths(complete.builder), "0 0 1");
}

}  // namespace
