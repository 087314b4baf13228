// The grammar of the modelling and query language, seen through the calls
// it makes on a recording builder: the traces of every construct in both
// syntaxes, syntax errors and their recovery, and the spans of the calls.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ParserTestSupport.h"
#include "XmlTestSupport.h"
#include "zynt/model/System.h"

namespace {

using namespace ZYNT;
using parser_test::describe;
using parser_test::Parsed;
using parser_test::parseInto;

// One text that must be read without errors, with the builder calls it has to make, joined by ";
// ". The tests of well-formed text each hold a local table of these and hand it to checkTraces.
struct TraceCase {
  // Also picks the entry point: parseInto sends SYNTAX_PROPERTY to parsePropertyText and the other
  // kinds to parseLabelText.
  int kind;
  const char* text;
  // Compared as one whole string, so a call that is missing, extra, out of order or made with
  // another argument fails the case.
  const char* trace;
  // Expression depth the text leaves on the builder (labels whose start
  // alternative makes no call leave their result).
  int expressions = 0;
};

// Reads each case of the range [begin, end) into its own builder and compares the result, errors,
// trace and stack depths. It takes pointers so that tables of different lengths can share it, and
// uses EXPECT throughout so that one failing case does not hide the ones after it.
void checkTraces(const TraceCase* begin, const TraceCase* end, bool newSyntax = true) {
  for (const TraceCase* c = begin; c != end; ++c) {
    Parsed p;
    // The cases use S and T as types without declaring them, so the builder has to know the names
    // before the parse starts. Rec in the typedef case is not listed here: its own text declares
    // it, and the later "Rec r" is then read with typeName(0, Rec).
    p.builder.typeNames = {"S", "T"};
    parseInto(p, c->kind, c->text, newSyntax);
    EXPECT_EQ(p.result, 0) << describe(c->text, p);
    EXPECT_EQ(p.builder.errorText(), "") << describe(c->text, p);
    EXPECT_EQ(p.builder.trace(), c->trace) << describe(c->text, p);
    // A label that ends in a call such as procGuard() uses up its expression and leaves 0. A plain
    // expression, an invariant or an exponential rate leaves 1, which the caller of the parser
    // still has to take.
    EXPECT_EQ(p.builder.expressionDepth, c->expressions) << describe(c->text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(c->text, p);
    // The final depths alone could hide a mistake: taking one entry too many and later pushing one
    // too many also ends at the right number. The lowest depth reached shows such a dip below the
    // empty stack.
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(c->text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(c->text, p);
  }
}

// A declaration pushes its type once, copies it for each name and drops the original at the end.
// For "const int N = 5, M = 6;" the type depth runs 1 after typeInt(1), 2 after the copy for N, 1
// after declVar(N, true), 2 and 1 again for M, and 0 after typePop(). The second argument of
// declVar tells whether an initialiser was read.
TEST(ParserGrammar, Declarations) {
  // Array sizes are read from left to right but applied from the last dimension to the first: "int
  // a[S][3]" applies 3 with typeArrayOfSize and then S with typeArrayOfType. Prefixes combine into
  // one argument, so urgent alone gives typeChannel(2) and urgent broadcast gives typeChannel(6).
  // Words that start queries, such as A, E, sup and control, must stay usable as variable names.
  // Parameters take their type directly, without the copy and the final typePop() of a variable
  // declaration.
  const TraceCase cases[] = {
      {SYNTAX_DECLARATION, "int a[2][3];",
       "typeInt(0); typeDuplicate(); exprNar(2); exprNar(3); typeArrayOfSize(0); typeArrayOfSize(0); "
       "declVar(a, false); typePop()"},
      {SYNTAX_DECLARATION, "int a[S][3];",
       "typeInt(0); typeDuplicate(); typeName(0, S); exprNar(3); typeArrayOfSize(1); typeArrayOfType(1); "
       "declVar(a, false); typePop()"},
      {SYNTAX_DECLARATION, "const int N = 5, M = 6;",
       "typeInt(1); typeDuplicate(); exprNar(5); declVar(N, true); typeDuplicate(); exprNar(6); "
       "declVar(M, true); typePop()"},
      {SYNTAX_DECLARATION, "urgent chan c;", "typeChannel(2); typeDuplicate(); declVar(c, false); typePop()"},
      {SYNTAX_DECLARATION, "urgent broadcast chan c;", "typeChannel(6); typeDuplicate(); declVar(c, false); typePop()"},
      {SYNTAX_DECLARATION, "meta int m; clock x; int[0,5] i; scalar[3] s;",
       "typeInt(8); typeDuplicate(); declVar(m, false); typePop(); typeClock(); typeDuplicate(); "
       "declVar(x, false); typePop(); exprNar(0); exprNar(5); typeBoundedInt(0); typeDuplicate(); "
       "declVar(i, false); typePop(); exprNar(3); typeScalar(0); typeDuplicate(); declVar(s, false); typePop()"},
      {SYNTAX_DECLARATION, "S r = { x: 1, 2 };",
       "typeName(0, S); typeDuplicate(); exprNar(1); declFieldInit(x); exprNar(2); declFieldInit(); "
       "declInitialieserList(2); declVar(r, true); typePop()"},
      {SYNTAX_DECLARATION, "typedef struct { int a, b; bool c; } Rec; Rec r;",
       "typeInt(0); typeDuplicate(); structField(a); typeDuplicate(); structField(b); typePop(); typeBool(0); "
       "typeDuplicate(); structField(c); typePop(); typeStruct(0, 3); typeDuplicate(); declTypeDef(Rec); typePop(); "
       "typeName(0, Rec); typeDuplicate(); declVar(r, false); typePop()"},
      {SYNTAX_DECLARATION, "int A, E, sup, control;",
       "typeInt(0); typeDuplicate(); declVar(A, false); typeDuplicate(); declVar(E, false); typeDuplicate(); "
       "declVar(sup, false); typeDuplicate(); declVar(control, false); typePop()"},
      {SYNTAX_DECLARATION, "before_update { x = 1 } after_update { y++ }",
       "exprId(x); exprNar(1); exprAssignment(ASSIGN); beforeUpdate(); exprId(y); exprPostIncrement(); "
       "afterUpdate()"},
      {SYNTAX_LOCAL_DECLARATION, "int x; void f() { }",
       "typeInt(0); typeDuplicate(); declVar(x, false); typePop(); typeVoid(); declFuncBegin(f); declFuncEnd()"},
      {SYNTAX_INSTANTIATION, "P = Tpl(1); Q(bool b) = Tpl(b);",
       "instantiationBegin(P, 0, Tpl); exprNar(1); instantiationEnd(P, 0, Tpl, 1); typeBool(0); "
       "declParameter(b, false); instantiationBegin(Q, 1, Tpl); exprId(b); instantiationEnd(Q, 1, Tpl, 1)"},
      {SYNTAX_PARAMETERS, "int &a, bool b[2]",
       "typeInt(0); declParameter(a, true); typeBool(0); exprNar(2); typeArrayOfSize(0); declParameter(b, false)"},
  };
  checkTraces(std::begin(cases), std::end(cases));
}

// Operands are announced before their operator, so the order of the calls shows how the text was
// grouped. "a - b - c" subtracts b before c is read and so groups to the left, while "a = b += c"
// reads all three names first and makes the inner assignment before the outer one.
TEST(ParserGrammar, Expressions) {
  // "a imply b || c" has no call of its own: a is negated before b is read, and the parts are then
  // joined with LOGICAL_OR. The lowest 32-bit integer must arrive as one number, since 2147483648
  // without its sign does not fit. The pair with "<?" fixes its place between comparison and
  // addition. A quantifier body reaches as far to the right as it can: in "x + sum (i : T) f(i) +
  // 1" the 1 is added inside the sum, before exprSumEnd(i).
  const TraceCase cases[] = {
      {SYNTAX_EXPRESSION, "-2147483648", "exprNar(-2147483648)", 1},
      {SYNTAX_EXPRESSION, "a = b ? c : d",
       "exprId(a); exprId(b); exprId(c); exprId(d); exprInlineIf(); exprAssignment(ASSIGN)", 1},
      {SYNTAX_EXPRESSION, "a ? b : c = d",
       "exprId(a); exprId(b); exprId(c); exprInlineIf(); exprId(d); exprAssignment(ASSIGN)", 1},
      {SYNTAX_EXPRESSION, "a - b - c", "exprId(a); exprId(b); exprBinary(SUBTRACT); exprId(c); exprBinary(SUBTRACT)",
       1},
      {SYNTAX_EXPRESSION, "a = b += c",
       "exprId(a); exprId(b); exprId(c); exprAssignment(ASSIGN_ADD); exprAssignment(ASSIGN)", 1},
      {SYNTAX_EXPRESSION, "a imply b || c",
       "exprId(a); exprUnary(LOGICAL_NOT); exprId(b); exprBinary(LOGICAL_OR); exprId(c); exprBinary(LOGICAL_OR)", 1},
      {SYNTAX_EXPRESSION, "+x", "exprId(x); exprUnary(ADD)", 1},
      {SYNTAX_EXPRESSION, "-x", "exprId(x); exprUnary(SUBTRACT)", 1},
      {SYNTAX_EXPRESSION, "not a && b", "exprId(a); exprUnary(LOGICAL_NOT); exprId(b); exprBinary(LOGICAL_AND)", 1},
      {SYNTAX_EXPRESSION, "f()", "exprId(f); exprCallBegin(); exprCallEnd(0)", 1},
      {SYNTAX_EXPRESSION, "f(a, b)", "exprId(f); exprCallBegin(); exprId(a); exprId(b); exprCallEnd(2)", 1},
      {SYNTAX_EXPRESSION, "x' == 2", "exprId(x); exprUnary(CLOCK_RATE); exprNar(2); exprBinary(EQUAL)", 1},
      {SYNTAX_EXPRESSION, "-a[i]", "exprId(a); exprId(i); exprArray(); exprUnary(SUBTRACT)", 1},
      {SYNTAX_EXPRESSION, "a.b[i]", "exprId(a); exprDot(b); exprId(i); exprArray()", 1},
      {SYNTAX_EXPRESSION, "a < b <? c", "exprId(a); exprId(b); exprId(c); exprBinary(MINIMUM); exprBinary(LESS)", 1},
      {SYNTAX_EXPRESSION, "a <? b + c", "exprId(a); exprId(b); exprId(c); exprBinary(ADD); exprBinary(MINIMUM)", 1},
      {SYNTAX_EXPRESSION, "forall (i : T) p(i) && q",
       "typeName(0, T); exprForAllBegin(i); exprId(p); exprCallBegin(); exprId(i); exprCallEnd(1); exprId(q); "
       "exprBinary(LOGICAL_AND); exprForAllEnd(i)",
       1},
      {SYNTAX_EXPRESSION, "x + sum (i : T) f(i) + 1",
       "exprId(x); typeName(0, T); exprSumBegin(i); exprId(f); exprCallBegin(); exprId(i); exprCallEnd(1); "
       "exprNar(1); exprBinary(ADD); exprSumEnd(i); exprBinary(ADD)",
       1},
      {SYNTAX_EXPRESSION, "exists (i : int[0,3]) a[i] & 1 ^ 2 | 3 << 1",
       "exprNar(0); exprNar(3); typeBoundedInt(0); exprExistsBegin(i); exprId(a); exprId(i); exprArray(); "
       "exprNar(1); exprBinary(BITWISE_AND); exprNar(2); exprBinary(BITWISE_XOR); exprNar(3); exprNar(1); "
       "exprBinary(SHIFT_LEFT); exprBinary(BITWISE_OR); exprExistsEnd(i)",
       1},
      {SYNTAX_EXPRESSION, "++a + b-- * 1.5",
       "exprId(a); exprPreIncrement(); exprId(b); exprPostDecrement(); "
       "exprDouble(1.5); exprBinary(MULTIPLY); exprBinary(ADD)",
       1},
      {SYNTAX_EXPRESSION, "true != false", "exprTrue(); exprFalse(); exprBinary(NOT_EQUAL)", 1},
      {SYNTAX_EXPRESSION_LIST, "a, b", "exprId(a); exprId(b); exprComma()", 1},
  };
  checkTraces(std::begin(cases), std::end(cases));
}

// Calls that open a statement come before its body, so the builder can set up a scope or block
// before the parts arrive. The return type and the type of a ranged loop get no typePop():
// declFuncBegin and iterationBegin take them, which the final type depth of 0 confirms.
TEST(ParserGrammar, Statements) {
  // An else belongs to the nearest if: in "if (a) if (b) x; else y;" the inner statement ends with
  // ifEnd(true) and the outer one with ifEnd(false). The header of a plain for loop is different
  // from that of a while loop: its three expressions are all read before forBegin(), whereas
  // whileBegin() comes before the condition. A do loop reads its condition after the body, just
  // before doWhileEnd().
  const TraceCase cases[] = {
      {SYNTAX_DECLARATION, "void f() { for (i : T) x; }",
       "typeVoid(); declFuncBegin(f); typeName(0, T); iterationBegin(i); exprId(x); exprStatement(); "
       "iterationEnd(i); declFuncEnd()"},
      {SYNTAX_DECLARATION, "void f() { if (a) x; else y; }",
       "typeVoid(); declFuncBegin(f); ifBegin(); exprId(a); exprId(x); exprStatement(); ifElse(); exprId(y); "
       "exprStatement(); ifEnd(true); declFuncEnd()"},
      {SYNTAX_DECLARATION, "void f() { if (a) if (b) x; else y; }",
       "typeVoid(); declFuncBegin(f); ifBegin(); exprId(a); ifBegin(); exprId(b); exprId(x); exprStatement(); "
       "ifElse(); exprId(y); exprStatement(); ifEnd(true); ifEnd(false); declFuncEnd()"},
      {SYNTAX_DECLARATION, "int f() { return; return e; }",
       "typeInt(0); declFuncBegin(f); returnStatement(false); exprId(e); returnStatement(true); declFuncEnd()"},
      {SYNTAX_DECLARATION, "void f() { { int x; x = 1; } }",
       "typeVoid(); declFuncBegin(f); compoundBegin(); typeInt(0); typeDuplicate(); declVar(x, false); typePop(); "
       "exprId(x); exprNar(1); exprAssignment(ASSIGN); exprStatement(); compoundEnd(); declFuncEnd()"},
      {SYNTAX_DECLARATION, "void f() { break; ; assert e; }",
       "typeVoid(); declFuncBegin(f); exprId(break); exprStatement(); emptyStatement(); exprId(e); "
       "assertStatement(); declFuncEnd()"},
      {SYNTAX_DECLARATION, "void f() { for (i = 0; i < 3; i++) x; while (a) y; do z; while (b); }",
       "typeVoid(); declFuncBegin(f); exprId(i); exprNar(0); exprAssignment(ASSIGN); exprId(i); exprNar(3); "
       "exprBinary(LESS); exprId(i); exprPostIncrement(); forBegin(); exprId(x); exprStatement(); forEnd(); "
       "whileBegin(); exprId(a); exprId(y); exprStatement(); whileEnd(); doWhileBegin(); exprId(z); "
       "exprStatement(); exprId(b); doWhileEnd(); declFuncEnd()"},
  };
  checkTraces(std::begin(cases), std::end(cases));
}

// The same label grammar is covered twice: inside a whole process text, and as single labels read
// under their own syntax kinds. A label must produce the same kind of call, such as procGuard() or
// procSync(), in both settings.
TEST(ParserGrammar, TemplatesAndLabels) {
  // An edge written without a source takes the source of the edge before it: after "a -> b [ 2 ]"
  // the text "-> c { }" begins edge (a, c), and after "b -u-> c" the text "-> a { }" begins edge
  // (b, a). The two flags of procState tell whether an invariant and an exponential rate were
  // read, so "s1 [ 2 : 3 ]" gives (false, true). A synchronisation passes 1 for "!", 0 for "?" and
  // 2 when neither mark follows.
  const TraceCase cases[] = {
      {SYNTAX_PROCESS,
       "process P(int a) { state s0 { x <= 5 }, s1 [ 2 : 3 ]; commit s0; urgent s1; init s0; "
       "trans s0 -> s1 { guard x > 0; }, -> s0 { }; }",
       "typeInt(0); declParameter(a, false); procBegin(P, true, , ); exprId(x); exprNar(5); "
       "exprBinary(LESS_EQUAL); procState(s0, true, false); exprNar(2); exprNar(3); exprBinary(RATIO); "
       "procState(s1, false, true); procStateCommit(s0); procStateUrgent(s1); procStateInit(s0); "
       "procEdgeBegin(s0, s1, true, ); exprId(x); exprNar(0); exprBinary(GREATER); procGuard(); "
       "procEdgeEnd(s0, s1); procEdgeBegin(s0, s0, true, ); procEdgeEnd(s0, s0); procEnd()"},
      {SYNTAX_PROCESS,
       "process P() { state a, b, c; branch q; init a; "
       "trans a -> b [ 2 ], -> c { }, b -u-> c { select i : T; sync ch[i]!; assign x = 1, y = 2; }, -> a { }; }",
       "procBegin(P, true, , ); procState(a, false, false); procState(b, false, false); "
       "procState(c, false, false); procBranchpoint(q); procStateInit(a); procEdgeBegin(a, b, true, ); "
       "exprNar(2); procProb(); procEdgeEnd(a, b); procEdgeBegin(a, c, true, ); procEdgeEnd(a, c); "
       "procEdgeBegin(b, c, false, ); typeName(0, T); procSelect(i); exprId(ch); exprId(i); exprArray(); "
       "procSync(1); exprId(x); exprNar(1); exprAssignment(ASSIGN); exprId(y); exprNar(2); "
       "exprAssignment(ASSIGN); exprComma(); procUpdate(); procEdgeEnd(b, c); procEdgeBegin(b, a, true, ); "
       "procEdgeEnd(b, a); procEnd()"},
      {SYNTAX_SYNCHRONISATION, "c", "exprId(c); procSync(2)"},
      {SYNTAX_SYNCHRONISATION, "c!", "exprId(c); procSync(1)"},
      {SYNTAX_SYNCHRONISATION, "c?", "exprId(c); procSync(0)"},
      {SYNTAX_GUARD, "x > 1", "exprId(x); exprNar(1); exprBinary(GREATER); procGuard()"},
      {SYNTAX_ASSIGNMENT, "x = 1, y = 2",
       "exprId(x); exprNar(1); exprAssignment(ASSIGN); exprId(y); exprNar(2); exprAssignment(ASSIGN); "
       "exprComma(); procUpdate()"},
      {SYNTAX_INVARIANT, "x <= 5", "exprId(x); exprNar(5); exprBinary(LESS_EQUAL)", 1},
      {SYNTAX_SELECT, "i : T, j : int[0,2]",
       "typeName(0, T); procSelect(i); exprNar(0); exprNar(2); typeBoundedInt(0); procSelect(j)"},
      {SYNTAX_EXPONENTIAL_RATE, "2 : 3", "exprNar(2); exprNar(3); exprBinary(RATIO)", 1},
      {SYNTAX_PROBABILITY, "w", "exprId(w); procProb()"},
      {SYNTAX_MESSAGE, "c", "exprId(c); procMessage(0)"},
      {SYNTAX_CONDITION, "x > 0", "exprId(x); exprNar(0); exprBinary(GREATER); procCondition()"},
      {SYNTAX_UPDATE, "x = 1", "exprId(x); exprNar(1); exprAssignment(ASSIGN); procLscUpdate()"},
      {SYNTAX_INSTANCE_LINE, "P", "instanceName(P, false)"},
      {SYNTAX_INSTANCE_LINE, "Q(1, 2)", "instanceNameBegin(Q); exprNar(1); exprNar(2); instancNameEnd(Q, 2)"},
  };
  checkTraces(std::begin(cases), std::end(cases));
}

// Counts travel in the end calls, after the counted items have been pushed. "P(int a) = Tpl(a,
// 1);" begins with 1, its number of parameters, and ends with the 2 arguments added. In the same
// way the IO line with a!, b? and c[1] ends in declIO(P, 0, 3).
TEST(ParserGrammar, SystemDefinition) {
  // incProcPriority() comes between two groups of a system line, after the last process of the
  // lower group and before the first of the next. Only the document kind closes with
  // documentEnd(); the same system line read as SYNTAX_SYSTEM does not. A progress entry with a
  // guard, "y : z", pushes both expressions and sets the flag of declProgress.
  const TraceCase cases[] = {
      {SYNTAX_SYSTEM, "system A, B < P;", "process(A); process(B); incProcPriority(); process(P)"},
      {SYNTAX_DECLARATION, "chan priority a, b < default;",
       "exprId(a); beginChanPriority(); exprId(b); addChanPriority(44); defaultChanPriority(); "
       "addChanPriority(60)"},
      {SYNTAX_DECLARATION, "P(int a) = Tpl(a, 1);",
       "typeInt(0); declParameter(a, false); instantiationBegin(P, 1, Tpl); exprId(a); exprNar(1); "
       "instantiationEnd(P, 1, Tpl, 2)"},
      {SYNTAX_SYSTEM, "Q = Tpl(); system Q; progress { x; y : z; }",
       "instantiationBegin(Q, 0, Tpl); instantiationEnd(Q, 0, Tpl, 0); process(Q); exprId(x); declProgress(false); "
       "exprId(y); exprId(z); declProgress(true)"},
      {SYNTAX_SYSTEM, "system P; IO P { a!, b?, c[1] }",
       "process(P); exprId(a); exprSync(1); exprId(b); exprSync(0); exprId(c); exprNar(1); exprArray(); "
       "exprSync(2); declIO(P, 0, 3)"},
      {SYNTAX_SYSTEM, "system P; gantt { G(i : T) : a -> b, for (j : T) c -> d; }",
       "process(P); ganttDeclStart(G); typeName(0, T); ganttDeclSelect(i); exprId(a); exprId(b); ganttStart(); "
       "ganttEntryEnd(); ganttStart(); typeName(0, T); ganttEntrySelect(j); exprId(c); exprId(d); "
       "ganttEntryEnd(); ganttDeclEnd()"},
      {SYNTAX_DOCUMENT, "int x; system P;",
       "typeInt(0); typeDuplicate(); declVar(x, false); typePop(); process(P); documentEnd()"},
  };
  checkTraces(std::begin(cases), std::end(cases));
}

// Each query closes with its own property() call, so one text can hold several queries. Line
// breaks separate them, in either the "\n" or the "\r\n" form, and blank lines between queries
// make no call.
TEST(ParserGrammar, Queries) {
  // "sup: x, y" has no condition, so exprTrue() is pushed in its place and SUPREMUM_QUERY still
  // finds two operands, as it does for the written condition of "inf{p}: x". The kind of bound
  // changes an argument of the probability calls: 1 for "[<= 100]", 0 for "[# <= 10]" and 2 for
  // "[x <= 5]", which also pushes x before the limit. A and E must still be read as plain names
  // where no path operator follows them, as in "A --> x".
  const TraceCase cases[] = {
      {SYNTAX_PROPERTY, "E<> p && q",
       "exprId(p); exprId(q); exprBinary(LOGICAL_AND); exprUnary(EXISTS_EVENTUALLY); property()"},
      {SYNTAX_PROPERTY, "p || q --> r",
       "exprId(p); exprId(q); exprBinary(LOGICAL_OR); exprId(r); exprBinary(LEADS_TO); property()"},
      {SYNTAX_PROPERTY, "sup: x, y",
       "exprTrue(); exprId(x); exprId(y); exprNary(EXPRESSION_LIST, 2); exprBinary(SUPREMUM_QUERY); property()"},
      {SYNTAX_PROPERTY, "inf{p}: x",
       "exprId(p); exprId(x); exprNary(EXPRESSION_LIST, 1); exprBinary(INFIMUM_QUERY); property()"},
      {SYNTAX_PROPERTY, "A[] a\n\n\nE[] b\n",
       "exprId(a); exprUnary(ALWAYS_GLOBALLY); property(); exprId(b); exprUnary(EXISTS_GLOBALLY); property()"},
      {SYNTAX_PROPERTY, "A<> a\r\nA[ p U q ]\nA[ p W q ]",
       "exprId(a); exprUnary(ALWAYS_EVENTUALLY); property(); exprId(p); exprId(q); exprBinary(ALWAYS_UNTIL); "
       "property(); exprId(p); exprId(q); exprBinary(ALWAYS_WEAK_UNTIL); property()"},
      {SYNTAX_PROPERTY, "Pr[<= 100](<> g)", "exprNar(100); exprId(g); exprProbaQuantitative(1, 63, false); property()"},
      {SYNTAX_PROPERTY, "Pr[# <= 10]([] s) >= 0.9",
       "exprNar(10); exprId(s); exprProbaQualitative(0, 62, GREATER_EQUAL, 0.9); property()"},
      {SYNTAX_PROPERTY, "Pr[x <= 5](a U b)",
       "exprId(x); exprNar(5); exprId(a); exprId(b); exprProbaQuantitative(2, 63, true); property()"},
      {SYNTAX_PROPERTY, "Pr[<= 5](<> a) >= Pr[<= 6]([] b)",
       "exprNar(5); exprId(a); exprNar(6); exprId(b); exprProbaCompare(1, 63, 1, 62); property()"},
      {SYNTAX_PROPERTY, "simulate 10 [<= 100] { x, y }",
       "exprNar(100); exprId(x); exprId(y); exprSimulate(10, 1, 2); property()"},
      {SYNTAX_PROPERTY, "E[<= 10; 5](max: x)",
       "exprNar(10); exprNar(5); exprId(x); exprProbaExpected(1, max); property()"},
      {SYNTAX_PROPERTY, "A[]* a", "exprId(a); exprUnary(ALWAYS_GLOBALLY_STAR); property()"},
      {SYNTAX_PROPERTY, "Pmax a", "exprId(a); exprUnary(UNPRINTED_UNARY_FORMULA); property()"},
      {SYNTAX_PROPERTY, "sat: C", "scenario(C); exprScenario(C); property()"},
      {SYNTAX_PROPERTY, "A --> x", "exprId(A); exprId(x); exprBinary(LEADS_TO); property()"},
      {SYNTAX_PROPERTY, "E<> A && E",
       "exprId(A); exprId(E); exprBinary(LOGICAL_AND); exprUnary(EXISTS_EVENTUALLY); property()"},
      {SYNTAX_PROPERTY, "A[] not deadlock",
       "exprDeadlock(); exprUnary(LOGICAL_NOT); exprUnary(ALWAYS_GLOBALLY); property()"},
      {SYNTAX_PROPERTY, "MITL ((X a) U[0;5] (b \\/ c))",
       "exprId(a); exprMitlAtom(); exprMitlNext(); exprId(b); exprMitlAtom(); exprId(c); exprMitlAtom(); "
       "exprMitlDisj(); exprMitlUntil(0, 5); exprMitlRoot(); property()"},
      {SYNTAX_PROPERTY, "MITL (p)", "exprId(p); exprMitlAtom(); exprMitlRoot(); property()"},
  };
  checkTraces(std::begin(cases), std::end(cases));
}

// In the old syntax a comma inside a guard or invariant means "and". "guard a, b, c" joins a with
// b and then the result with c, so a single expression reaches procGuard(). A constant needs
// neither a type nor an equals sign: "const N 5" is announced as typeInt(1) with an initialiser.
TEST(ParserGrammar, OldSyntax) {
  // Parameters differ from the current syntax in how they are passed: in "int a, b; const c" the
  // plain ones are announced with true, as "int &a" is in the current syntax, and the constant
  // with false. The plain group shares one type through typeDuplicate() and typePop(), but each
  // constant gets a typeInt(1) of its own, which declParameter uses up. Instantiations are read
  // with ":=" as well as "=".
  const TraceCase cases[] = {
      {SYNTAX_DECLARATION, "const N 5, M[2] { 1, 2 };",
       "typeInt(1); typeDuplicate(); exprNar(5); declVar(N, true); typeDuplicate(); exprNar(2); "
       "typeArrayOfSize(0); exprNar(1); declFieldInit(); exprNar(2); declFieldInit(); declInitialieserList(2); "
       "declVar(M, true); typePop()"},
      {SYNTAX_DECLARATION,
       "process P(int a, b; const c) { state s { x < 5, y < 3 }; init s; trans s -> s { guard a, b, c; }; }",
       "typeInt(0); typeDuplicate(); declParameter(a, true); typeDuplicate(); declParameter(b, true); typePop(); "
       "typeInt(1); declParameter(c, false); procBegin(P, true, , ); exprId(x); exprNar(5); exprBinary(LESS); "
       "exprId(y); exprNar(3); exprBinary(LESS); exprBinary(LOGICAL_AND); procState(s, true, false); "
       "procStateInit(s); procEdgeBegin(s, s, true, ); exprId(a); exprId(b); exprBinary(LOGICAL_AND); exprId(c); "
       "exprBinary(LOGICAL_AND); procGuard(); procEdgeEnd(s, s); procEnd()"},
      {SYNTAX_GUARD, "x =< 5, y => 2",
       "exprId(x); exprNar(5); exprBinary(LESS_EQUAL); exprId(y); exprNar(2); exprBinary(GREATER_EQUAL); "
       "exprBinary(LOGICAL_AND); procGuard()"},
      {SYNTAX_DOCUMENT, "int x; P = Tpl(); system P;",
       "typeInt(0); typeDuplicate(); declVar(x, false); typePop(); instantiationBegin(P, 0, Tpl); "
       "instantiationEnd(P, 0, Tpl, 0); process(P); documentEnd()"},
      {SYNTAX_DOCUMENT, "process P(const c) { state s; init s; } Q := P(1); system Q;",
       "typeInt(1); declParameter(c, false); procBegin(P, true, , ); procState(s, false, false); "
       "procStateInit(s); procEnd(); instantiationBegin(Q, 0, P); exprNar(1); instantiationEnd(Q, 0, P, 1); "
       "process(Q); documentEnd()"},
      {SYNTAX_LOCAL_DECLARATION, "int x; const y 2;",
       "typeInt(0); typeDuplicate(); declVar(x, false); typePop(); typeInt(1); typeDuplicate(); exprNar(2); "
       "declVar(y, true); typePop()"},
      {SYNTAX_INSTANTIATION, "P := Tpl(1);",
       "instantiationBegin(P, 0, Tpl); exprNar(1); "
       "instantiationEnd(P, 0, Tpl, 1)"},
      {SYNTAX_PARAMETERS, "chan a; const b, c",
       "typeChannel(0); typeDuplicate(); declParameter(a, true); typePop(); typeInt(1); declParameter(b, false); "
       "typeInt(1); declParameter(c, false)"},
      {SYNTAX_INVARIANT, "x < 5, y < 3",
       "exprId(x); exprNar(5); exprBinary(LESS); exprId(y); exprNar(3); exprBinary(LESS); "
       "exprBinary(LOGICAL_AND)",
       1},
      {SYNTAX_ASSIGNMENT, "x := 1", "exprId(x); exprNar(1); exprAssignment(ASSIGN); procUpdate()"},
  };
  // The false selects the old syntax for the whole table; the default of checkTraces is the
  // current one.
  checkTraces(std::begin(cases), std::end(cases), false);
}

// One malformed text with the outcome it must have: the return value, the complete list of
// reported errors and, where the case fixes it, the calls made in spite of the error.
struct ErrorCase {
  int kind;
  const char* text;
  // 0 when an error production caught the error and the rest of the text was read, -1 when the
  // parse was given up. A result of 0 therefore does not mean that the text was free of errors;
  // the error list has to be looked at as well.
  int result;
  const char* errors;
  const char* trace;  // nullptr: not checked
};

// Unlike checkTraces, this does not look at the depths left at the end, because a parse that was
// given up can stop with operands still on the stacks. It does require that neither stack is taken
// below empty, whatever the error.
void checkErrors(const ErrorCase* begin, const ErrorCase* end, bool newSyntax = true) {
  for (const ErrorCase* c = begin; c != end; ++c) {
    Parsed p;
    p.builder.typeNames = {"S", "T"};
    parseInto(p, c->kind, c->text, newSyntax);
    EXPECT_EQ(p.result, c->result) << describe(c->text, p);
    EXPECT_EQ(p.builder.errorText(), c->errors) << describe(c->text, p);
    // A null trace marks a case whose point is the result and the message, not how far the calls
    // got.
    if (c->trace != nullptr) {
      EXPECT_EQ(p.builder.trace(), c->trace) << describe(c->text, p);
    }
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(c->text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(c->text, p);
  }
}

// Bison-style recovery: after an error the parser skips to a token where an error production can
// go on, often the next ";". Declarations, statements and process parts have such productions and
// answer 0. A single expression, guard or query read on its own has nothing to resume at in these
// cases and answers -1.
TEST(ParserGrammar, SyntaxErrorsAndRecovery) {
  // The order of prefixes is fixed: "urgent broadcast chan" is valid, but "broadcast urgent chan"
  // fails at the second word. Local declarations must come before statements, so "int y;" after "x
  // = 1;" is an error. A process without its init clause loses its transitions but still gets
  // procEnd(). The last two cases show when reporting starts again: in "int = ; int x; int ;" the
  // declaration of x supplies enough good tokens after the first error for the second to be
  // reported. The bare kind 21 must fail on its first token without any call.
  const ErrorCase cases[] = {
      {SYNTAX_DECLARATION, "broadcast urgent chan c; int y;", 0, "$syntax_error: $unexpected T_URGENT",
       "typeInt(0); typeDuplicate(); declVar(y, false); typePop()"},
      {SYNTAX_DECLARATION, "const urgent chan c;", 0, "$syntax_error: $unexpected T_URGENT", ""},
      // The declarator's copy and the declaration's type are dropped.
      {SYNTAX_DECLARATION, "int x = ; int y;", 0, "$syntax_error: $unexpected ';'",
       "typeInt(0); typeDuplicate(); typePop(); typePop(); typeInt(0); typeDuplicate(); declVar(y, false); "
       "typePop()"},
      {SYNTAX_EXPRESSION, "a - 2147483648", -1, "$syntax_error: $unexpected T_POS_NEG_MAX", nullptr},
      {SYNTAX_EXPRESSION, "2147483648", -1, "$syntax_error: $unexpected T_POS_NEG_MAX", nullptr},
      {SYNTAX_EXPRESSION, "a, b", -1, "$syntax_error: $unexpected ',', $expecting $end", nullptr},
      {SYNTAX_DECLARATION, "void f() { for (;;) x; y; }", 0, "$syntax_error: $unexpected ';'", nullptr},
      {SYNTAX_DECLARATION, "void f() { x = 1; int y; }", 0, "$syntax_error: $unexpected T_INT", nullptr},
      // The required init clause is missing.
      {SYNTAX_PROCESS, "process P() { state a; trans a -> a { }; }", 0,
       "$syntax_error: $unexpected T_TRANS, $expecting T_URGENT $or T_COMMIT $or T_INIT",
       "procBegin(P, true, , ); procState(a, false, false); procEnd()"},
      {SYNTAX_PROPERTY, "x > 1", -1, "$syntax_error: $unexpected $end", nullptr},
      {SYNTAX_PROPERTY, "A[1] --> x", -1, "$syntax_error: $unexpected ']'", nullptr},
      {SYNTAX_SYSTEM, "int x;", -1, "$syntax_error: $unexpected $end", nullptr},
      {21, "x", -1, "$syntax_error: $unexpected T_ID", ""},
      // Tokens that no production takes.
      {SYNTAX_DECLARATION, "LABELS", -1, "$syntax_error: $unexpected T_LABELS", ""},
      {SYNTAX_PROPERTY, "A[]+ x", -1, "$syntax_error: $unexpected T_AG_PLUS, $expecting $end", nullptr},
      {SYNTAX_GUARD, "x > 1 y", -1, "$syntax_error: $unexpected T_ID, $expecting $end", nullptr},
      // A second error within three tokens of the first is not reported.
      {SYNTAX_DECLARATION, "int = = ; int ; int z;", 0, "$syntax_error: $unexpected T_ASSIGNMENT",
       "typeInt(0); typePop(); typeInt(0); typePop(); typeInt(0); typeDuplicate(); declVar(z, false); typePop()"},
      {SYNTAX_DECLARATION, "int = ; int x; int ; int z;", 0,
       "$syntax_error: $unexpected T_ASSIGNMENT; $syntax_error: $unexpected ';'", nullptr},
  };
  checkErrors(std::begin(cases), std::end(cases));
}

// Error recovery leaves the builder's stacks as the rest of the text expects:
// what was read of a broken construct is folded into what the error
// production builds instead of staying behind.
TEST(ParserGrammar, RecoveryLeavesStacksBalanced) {
  // These cases share a result of 0 and some reported error, so only the calls and the final
  // expression depth are listed. The wording of the errors is covered by the test before this one.
  struct Case {
    int kind;
    const char* text;
    const char* trace;
    int expressions;
  };
  // In "a[1 +] + 2" the 1 is already on the stack when the error comes. exprFalse() adds a
  // placeholder and exprComma() folds the two into one index, so exprArray() finds a and exactly
  // one index, and the addition that follows works as usual. With nothing read, as in "a[;]", the
  // placeholder alone is the index. In "x = 1 +;" the operands x and 1 are folded with one
  // exprComma(), which gives exprStatement() the single expression it takes. A broken call
  // argument counts as an argument: "f(a, b +)" ends with 2.
  const Case cases[] = {
      {SYNTAX_EXPRESSION, "a[1 +] + 2",
       "exprId(a); exprNar(1); exprFalse(); exprComma(); exprArray(); exprNar(2); exprBinary(ADD)", 1},
      {SYNTAX_EXPRESSION, "a[;]", "exprId(a); exprFalse(); exprArray()", 1},
      {SYNTAX_EXPRESSION, "(1 + )", "exprNar(1); exprFalse(); exprComma()", 1},
      {SYNTAX_EXPRESSION, "f(a, b +)", "exprId(f); exprCallBegin(); exprId(a); exprId(b); exprCallEnd(2)", 1},
      {SYNTAX_DECLARATION, "int a[3 +]; int b;",
       "typeInt(0); typeDuplicate(); exprNar(3); typeArrayOfSize(0); declVar(a, false); typePop(); typeInt(0); "
       "typeDuplicate(); declVar(b, false); typePop()",
       0},
      {SYNTAX_DECLARATION, "int f() { x = 1 +; y = 2; }",
       "typeInt(0); declFuncBegin(f); exprId(x); exprNar(1); exprComma(); exprStatement(); exprId(y); "
       "exprNar(2); exprAssignment(ASSIGN); exprStatement(); declFuncEnd()",
       0},
      {SYNTAX_PROCESS,
       "process P() { state s0 { x + }, s1; init s0; trans s0 -> s1 { guard x > 0 y; sync c d !; "
       "assign x := ; }; }",
       "procBegin(P, true, , ); exprId(x); procState(s0, true, false); procState(s1, false, false); "
       "procStateInit(s0); procEdgeBegin(s0, s1, true, ); exprId(x); exprNar(0); exprBinary(GREATER); "
       "procGuard(); exprId(c); procSync(1); exprId(x); procUpdate(); procEdgeEnd(s0, s1); procEnd()",
       0},
      {SYNTAX_PROCESS, "process P() { state s0 { x + y * }; init s0; }",
       "procBegin(P, true, , ); exprId(x); exprId(y); exprComma(); procState(s0, true, false); "
       "procStateInit(s0); procEnd()",
       0},
  };
  for (const Case& c : cases) {
    Parsed p;
    parseInto(p, c.kind, c.text);
    EXPECT_EQ(p.result, 0) << describe(c.text, p);
    // Because recovery also answers 0, this check proves that the text really went through an
    // error production and was not simply accepted.
    EXPECT_NE(p.builder.errorText(), "") << describe(c.text, p);
    EXPECT_EQ(p.builder.trace(), c.trace) << describe(c.text, p);
    EXPECT_EQ(p.builder.expressionDepth, c.expressions) << describe(c.text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(c.text, p);
    // An error production that folds more than was read would reach below the broken construct. In
    // "a[;]" it would then take a itself, the operand of the index.
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(c.text, p);
  }
}

}  // namespace

namespace {

// The span marked before one callback, given as a piece of the text: the
// `occurrence`-th appearance of `piece` (or, when `emptyAtEnd`, the empty
// span at its end).
struct SpanCase {
  int kind;
  bool newSyntax;
  const char* text;
  // The call as the trace prints it, arguments included; it has to match the recorded text
  // exactly.
  const char* call;
  // Counted from 0 among calls with the same text: with 1, procEdgeEnd(a, b) means the second such
  // edge of the process.
  int callOccurrence;
  const char* piece;
  // Also counted from 0, so piece "->" with 2 is the third arrow of the text.
  int pieceOccurrence;
  bool emptyAtEnd = false;
};

// Spans are given as pieces of the text instead of numbers, so a case can be read and changed
// without counting characters. For "void f() { }" the piece "void f" stands for offsets 0 to 6 and
// the piece "}" for 11 to 12, end excluded.
TEST(ParserGrammar, CallbackSpans) {
  // Short names for the newSyntax value keep the table rows narrow.
  const bool N = true, O = false;
  // A call made in the middle of a rule can only cover what has been read so far: whileBegin() is
  // marked at "while (" because the condition is still to come. Calls made where nothing new was
  // read get an empty span at the end of the last piece, as ifEnd(true) does right after "else".
  const SpanCase cases[] = {
      {SYNTAX_DECLARATION, N, "void f() { }", "declFuncBegin(f)", 0, "void f", 0},
      {SYNTAX_DECLARATION, N, "void f() { }", "declFuncEnd()", 0, "}", 0},
      {SYNTAX_DECLARATION, N, "void f() { while (a) x; }", "whileBegin()", 0, "while (", 0},
      {SYNTAX_DECLARATION, N, "void f() { while (a) x; }", "whileEnd()", 0, "a", 0},
      {SYNTAX_DECLARATION, N, "void f() { do x; while (a); }", "doWhileBegin()", 0, "do", 0},
      {SYNTAX_DECLARATION, N, "void f() { do x; while (a); }", "doWhileEnd()", 0, " x; while (a)", 0},
      {SYNTAX_DECLARATION, N, "void f() { if (a) x; else y; }", "ifBegin()", 0, "if (", 0},
      {SYNTAX_DECLARATION, N, "void f() { if (a) x; else y; }", "ifElse()", 0, "else", 0},
      {SYNTAX_DECLARATION, N, "void f() { if (a) x; else y; }", "ifEnd(true)", 0, "else", 0, true},
      {SYNTAX_DECLARATION, N, "void f() { for (i : T) ; }", "iterationBegin(i)", 0, "for (i : T)", 0},
      {SYNTAX_DECLARATION, N, "void f() { for (i : T) ; }", "iterationEnd(i)", 0, "for (i : T)", 0, true},
      {SYNTAX_DECLARATION, N, "void f() { assert a; }", "assertStatement()", 0, "assert a", 0},
      {SYNTAX_DECLARATION, N, "before_update { x = 1 }", "beforeUpdate()", 0, "x = 1", 0},
      {SYNTAX_EXPRESSION, N, "a imply b", "exprUnary(LOGICAL_NOT)", 0, "a", 0},
      {SYNTAX_EXPRESSION, N, "a imply b", "exprBinary(LOGICAL_OR)", 0, "a imply", 0, true},
      {SYNTAX_DECLARATION, N, "P(int a) = Tpl(a);", "instantiationBegin(P, 1, Tpl)", 0, "P(int a) = Tpl", 0},
      {SYNTAX_DECLARATION, N, "P(int a) = Tpl(a);", "instantiationEnd(P, 1, Tpl, 1)", 0, "P(int a) = Tpl(a);", 0},
      // Edges end after their synchronisation part; a probabilistic edge
      // ends after its weight, and its weight is marked at its arrow.
      {SYNTAX_PROCESS, N,
       "process P() { state a; init a; trans a -> b { sync c!; assign x = 1; }, "
       "-> a { guard g; }, a -> b [ 2 ]; }",
       "procEdgeEnd(a, b)", 0, "a -> b { sync c!;", 0},
      {SYNTAX_PROCESS, N,
       "process P() { state a; init a; trans a -> b { sync c!; assign x = 1; }, "
       "-> a { guard g; }, a -> b [ 2 ]; }",
       "procEdgeEnd(a, a)", 0, "-> a { guard g;", 0},
      {SYNTAX_PROCESS, N,
       "process P() { state a; init a; trans a -> b { sync c!; assign x = 1; }, "
       "-> a { guard g; }, a -> b [ 2 ]; }",
       "procProb()", 0, "->", 2},
      {SYNTAX_PROCESS, N,
       "process P() { state a; init a; trans a -> b { sync c!; assign x = 1; }, "
       "-> a { guard g; }, a -> b [ 2 ]; }",
       "procEdgeEnd(a, b)", 1, "a -> b [ 2", 0},
      // The body starts with its (empty) local declarations, right after the brace.
      {SYNTAX_PROCESS, N, "process P() { state a; init a; }", "procEnd()", 0, " state a; init a; }", 0},
      // A Gantt entry of the bound form ends at its arrow; a row ends
      // before its semicolon.
      {SYNTAX_SYSTEM, N, "system P; gantt { G(i : T) : for (j : T) c -> d; }", "ganttEntryEnd()", 0, "for (j : T) c ->",
       0},
      {SYNTAX_SYSTEM, N, "system P; gantt { G(i : T) : for (j : T) c -> d; }", "ganttDeclEnd()", 0,
       "G(i : T) : for (j : T) c -> d", 0},
      {SYNTAX_PROPERTY, N, "sup: x, y", "exprBinary(SUPREMUM_QUERY)", 0, "sup: x, y", 0},
      {SYNTAX_PROPERTY, N, "sat: C", "exprScenario(C)", 0, "sat: C", 0},
      {SYNTAX_DECLARATION, O, "const N 5;", "typePop()", 0, "const N 5", 0},
      {SYNTAX_DECLARATION, O, "process P() { state s; init s; }", "procEnd()", 0, " state s; init s;", 0},
      // Each further constant parameter takes its type at the group read
      // so far.
      {SYNTAX_PARAMETERS, O, "const a, b", "typeInt(1)", 0, "const", 0},
      {SYNTAX_PARAMETERS, O, "const a, b", "typeInt(1)", 1, "const a", 0},
      {SYNTAX_PARAMETERS, O, "const a, b", "declParameter(b, false)", 0, "b", 0},
  };
  for (const SpanCase& c : cases) {
    Parsed p;
    // T is needed as a type name by the ranged loops and the Gantt rows, which would otherwise not
    // be read as "i : T".
    p.builder.typeNames = {"T"};
    parseInto(p, c.kind, c.text, c.newSyntax);
    const std::string text = c.text;
    const std::string where = describe(text, p) + "\ncall: " + c.call + " #" + std::to_string(c.callOccurrence) +
                              ", piece: \"" + c.piece + "\" #" + std::to_string(c.pieceOccurrence);
    // ASSERT leaves the test at the first failure here, because the steps below rely on a parse
    // that went through, a piece that exists and a call that was found.
    ASSERT_EQ(p.result, 0) << where;
    std::size_t at = text.find(c.piece);
    // Moves on by one character each time, so each further round finds the next appearance of the
    // piece. The npos check keeps a piece that appears too seldom from wrapping round to the start
    // through npos + 1, which is 0.
    for (int k = 0; k < c.pieceOccurrence && at != std::string::npos; ++k)
      at = text.find(c.piece, at + 1);
    ASSERT_NE(at, std::string::npos) << where;
    // Recorded positions need not start at 0 for a text. The first entry of positions gives the
    // position of its first character, and adding it turns offsets in the text into positions that
    // can be compared with a span.
    const int base = p.builder.positions[0].position;
    int start = base + int(at);
    const int end = start + int(std::strlen(c.piece));
    if (c.emptyAtEnd)
      start = end;
    int seen = 0;
    const RecordingBuilder::Call* found = nullptr;
    for (const auto& call : p.builder.calls) {
      // The counter moves only when the text matches, because && skips its right side otherwise.
      // For occurrence 1 the first match raises seen from 0 to 1 and the loop goes on to the
      // second match.
      if (call.text == c.call && seen++ == c.callOccurrence) {
        found = &call;
        break;
      }
    }
    // Must come before the comparison, which reads the span through this pointer.
    ASSERT_NE(found, nullptr) << where;
    // The message takes base off again, so the printed offsets can be counted directly in the
    // input shown above them.
    EXPECT_EQ(found->span, SourceSpan(start, end))
        << where << "\nmarked [" << found->span.start - base << ", " << found->span.end - base << ")";
  }
}

}  // namespace

// A syntax error inside a construct that opens a scope (quantifier,
// instantiation, function, ranged loop, block) must not leave that scope open:
// its names would otherwise stay visible to, and capture, every declaration
// after the broken one.

namespace {

using namespace ZYNT;
using parser_test::describe;
using parser_test::Parsed;
using parser_test::parseInto;
using xml_test::diagnostics;
using xml_test::joined;

// Checks that every scope begun (quantifier, instantiation, function, ranged
// loop, block) is ended, innermost first, and that no scope is still open when
// the declaration of y is announced. Answers a description of the first mismatch, or "" when
// balanced.
std::string scopeBalance(const RecordingBuilder& builder) {
  // Only constructs that open a scope are listed. Plain loops and ifs are left out on purpose,
  // since recovery may drop their end: after the broken block in "while (x) { int z = 1 +; } g(1);
  // x = 2;" the calls go from compoundEnd() straight to exprId(x), with no whileEnd().
  static const char* const kinds[] = {"exprSum",  "exprForAll", "exprExists", "instantiation",
                                      "declFunc", "iteration",  "compound"};
  // Used as a stack: the innermost open scope is at the back, and only that one may be ended next.
  std::vector<std::string> open;  // kind and first argument of the matching end
  for (const RecordingBuilder::Call& call : builder.calls) {
    for (const char* kind : kinds) {
      const std::string begin = std::string(kind) + "Begin(";
      const std::string end = std::string(kind) + "End(";
      // rfind with position 0 can match only at the very start, so this is a prefix test. The
      // opening parenthesis in the searched text keeps one name from matching a longer one.
      const bool isBegin = call.text.rfind(begin, 0) == 0;
      const bool isEnd = call.text.rfind(end, 0) == 0;
      if (!isBegin && !isEnd)
        continue;
      const std::size_t from = (isBegin ? begin : end).size();
      const bool unnamed = std::string(kind) == "declFunc" || std::string(kind) == "compound";
      // Begin and end of one scope must give the same key. exprSumBegin(i) and exprSumEnd(i) both
      // give "exprSumEnd(i", and instantiationBegin(P, 1, T) gives "instantiationEnd(P", because
      // the argument is cut at the first comma or parenthesis. declFuncBegin(f) gives just
      // "declFuncEnd(", since declFuncEnd() carries no name to compare.
      const std::string key = unnamed ? end  // the end names nothing
                                      : end + call.text.substr(from, call.text.find_first_of(",)", from) - from);
      if (isBegin) {
        open.push_back(key);
      } else {
        // The empty test has to come first, as back() on an empty vector is undefined. A different
        // key at the back means that an outer scope was ended while an inner one was still open.
        if (open.empty() || open.back() != key)
          return "unmatched " + call.text;
        open.pop_back();
      }
    }
    // The texts declare y right after the broken construct. A scope still open at that point would
    // make y local to it, even if a later end call balanced the whole trace, so checking only at
    // the end would miss this.
    if (call.text.rfind("declVar(y", 0) == 0 && !open.empty())
      return call.text + " inside the open " + open.back();
  }
  if (!open.empty())
    return "left open: " + open.back();
  return "";
}

// A quantifier's variable is declared by its begin call, before the body is read. An error in the
// body therefore comes when the scope is already open, and recovery has to supply the end call
// that the normal rule did not reach.
TEST(ParserQuantifierRecovery, ScopesOfBrokenQuantifiersAreClosed) {
  struct Case {
    const char* text;
    // Expressions left on the builder: the broken initialiser's remains,
    // which the global declarations' recovery forgets, as for any
    // malformed initialiser.
    int expressions;
  };
  // Where the error comes decides what is left. In the first case the declaration of z is given
  // up: the sum ends over the i already read, and its value stays as the 1 expected. In "a[i +] >
  // 0" or "f(sum (i : int[0,2]) i +)" the brackets or the call absorb the error, z is declared as
  // usual and nothing stays behind. Three nested quantifiers still leave 1, since each one becomes
  // the body of the one around it.
  const Case cases[] = {
      {"const int z = sum (i : int[0,2]) i +; int y = 1;", 1},
      {"bool z = forall (i : int[0,2]) i >; int y = 1;", 1},
      {"bool z = exists (i : int[0,2]) i == 1 &&; int y = 1;", 1},
      // No body at all: the quantifier still ends, over a placeholder.
      {"bool z = exists (i : int[0,2]) ; int y = 1;", 1},
      {"int z = sum (i : int[0,2]) sum (j : int[0,3]) i * j -; int y = 1;", 1},
      {"bool z = forall (i : int[0,2]) exists (j : int[0,3]) forall (k : int[0,1]) i + j + k <; int y = 1;", 1},
      // An error in the range of an inner quantifier: only the outer one began.
      {"int z = sum (i : int[0,2]) sum (j : int[0,]) i; int y = 1;", 1},
      // An error in the quantifier's own range: no scope was opened.
      {"int z = sum (i : int[0,+]) i; int y = 1;", 1},
      // The error is absorbed inside the body: the quantifier ends normally.
      {"bool z = forall (i : int[0,2]) a[i +] > 0; int y = 1;", 0},
      // Absorbed by a call around the quantifier: closed before the call ends.
      {"int z = f(sum (i : int[0,2]) i +); int y = 1;", 0},
      {"int z = f(1, forall (i : int[0,2]) sum (j : int[0,2]) j +); int y = 1;", 0},
  };
  for (const Case& c : cases) {
    Parsed p;
    parseInto(p, SYNTAX_DECLARATION, c.text);
    EXPECT_EQ(p.result, 0) << describe(c.text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(c.text, p);
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(c.text, p);
    // Requires that reading resumed at the next declaration. A parser that skipped y together with
    // the broken line would still pass the scope check.
    EXPECT_NE(p.builder.trace().find("declVar(y, true)"), std::string::npos) << describe(c.text, p);
    EXPECT_EQ(p.builder.expressionDepth, c.expressions) << describe(c.text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(c.text, p);
  }
}

// An instantiation whose argument list a syntax error cut short ends with the
// arguments read, so that its parameters leave scope.
TEST(ParserQuantifierRecovery, ParametersOfBrokenInstantiationsLeaveScope) {
  // The last number of the expected end call is the number of arguments that recovery kept.
  struct Case {
    const char* text;
    const char* end;  // the instantiation's end call
  };
  // An argument that was started counts and one that was not does not: "T(b +)" and "T(b, ;" both
  // end with 1, and "T(;" ends with 0. In the last case the broken sum is closed first and then
  // counts as the second argument after 1, which gives 2.
  const Case cases[] = {
      {"P(int b) = T(b +); int y = 1;", "instantiationEnd(P, 1, T, 1)"},
      {"P(int b) = T(b, ; int y = 1;", "instantiationEnd(P, 1, T, 1)"},
      {"P = T(; int y = 1;", "instantiationEnd(P, 0, T, 0)"},
      {"P = T(1, sum (i : int[0,2]) i +); int y = 1;", "instantiationEnd(P, 0, T, 2)"},
  };
  for (const Case& c : cases) {
    Parsed p;
    parseInto(p, SYNTAX_DECLARATION, c.text);
    EXPECT_EQ(p.result, 0) << describe(c.text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(c.text, p);
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(c.text, p);
    // The end call must be followed directly by the declaration of y. This leaves no room for
    // further calls from the broken instantiation between the two.
    EXPECT_NE(p.builder.trace().find(std::string(c.end) + "; typeInt(0); typeDuplicate(); exprNar(1); "
                                                          "declVar(y, true)"),
              std::string::npos)
        << describe(c.text, p);
    // 0 here, unlike a broken initialiser, because instantiationEnd takes the arguments that were
    // read.
    EXPECT_EQ(p.builder.expressionDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(c.text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(c.text, p);
  }
}

// A function whose body a syntax error cut short ends, so that the global
// declarations after it are not read as its locals.
TEST(ParserQuantifierRecovery, BrokenFunctionEnds) {
  // The closing brace after the recovered error is skipped with the
  // declaration that follows it.
  const char* const texts[] = {
      "void f() { int x; int z = ; }\nint w;\nint y = 1;\nsystem P;",
      "int f() { int x = sum (i : int[0,2]) ; return x; }\nint w;\nint y = 1;\nsystem P;",
  };
  // The document kind is used because the question is what happens to global declarations after
  // the function, up to the system line.
  for (const char* text : texts) {
    Parsed p;
    parseInto(p, SYNTAX_DOCUMENT, text);
    EXPECT_EQ(p.result, 0) << describe(text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(text, p);
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(text, p);
    // The declaration of w is missing from the expected calls, since it is skipped along with the
    // brace. What matters is that declFuncEnd() comes before y: without it y, and whatever
    // follows, would be read as locals of f.
    EXPECT_NE(p.builder.trace().find("declFuncEnd(); typeInt(0); typeDuplicate(); exprNar(1); declVar(y, true)"),
              std::string::npos)
        << describe(text, p);
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(text, p);
  }
}

// A ranged loop whose body a syntax error cut short ends over the statement
// that its error production reads in place of the body (after skipping to the
// next closing parenthesis), so that its variable leaves scope for the
// statements after it; blocks cut short inside it end first.
TEST(ParserQuantifierRecovery, BrokenRangedLoopEnds) {
  // Only the part around the recovery is listed, because the calls before and after it are
  // ordinary and covered by the statement cases.
  struct Case {
    const char* text;
    const char* recovery;  // the calls of the recovery, in order
  };
  // The "g(1);" after the error is there to stop the skipping. Recovery drops everything up to its
  // closing parenthesis, reads the ";" that remains as an empty statement and uses that as the
  // body, which is why emptyStatement() comes just before iterationEnd(i) and no call of g
  // appears. "x = 2" is then read after the loop, as the exprId(x) at the end of the pattern
  // shows. With two nested loops the same empty statement ends both, j before i.
  const Case cases[] = {
      {"void f() { for (i : int[0,2]) x = 1 +; g(1); x = 2; }",
       "iterationBegin(i); exprId(x); exprNar(1); emptyStatement(); iterationEnd(i); exprId(x)"},
      {"void f() { for (i : int[0,2]) for (j : int[0,2]) x = 1 +; g(1); x = 2; }",
       "iterationBegin(j); exprId(x); exprNar(1); emptyStatement(); iterationEnd(j); iterationEnd(i); exprId(x)"},
      {"void f() { for (i : int[0,2]) x = sum (j : int[0,2]) j +; g(1); x = 2; }",
       "exprSumBegin(j); exprId(j); exprSumEnd(j); emptyStatement(); iterationEnd(i); exprId(x)"},
      // A block cut short ends around the statement read in its place, and
      // is the loop's body.
      {"void f() { for (i : int[0,2]) { int z = 1 +; } g(1); x = 2; }",
       "exprNar(1); typePop(); typePop(); emptyStatement(); compoundEnd(); iterationEnd(i); exprId(x)"},
      {"void f() { while (x) { int z = 1 +; } g(1); x = 2; }",
       "exprNar(1); typePop(); typePop(); emptyStatement(); compoundEnd(); exprId(x)"},
      // Inside a block, the broken declaration's remains become a statement
      // of the block cut short.
      {"void f() { { int z = 1 +; x = 2; }",
       "exprNar(1); typePop(); typePop(); exprStatement(); compoundEnd(); exprId(x)"},
      // A block cut short before a ranged loop began ends after that loop:
      // recovery ends blocks and loops in the reverse of their opening order.
      {"void f() { while (true) { int) for (i : int[0,1]) ) ; }",
       "iterationBegin(i); emptyStatement(); iterationEnd(i); compoundEnd()"},
      {"void f() { while (true) { int) for (i : int[0,1]) for (j : int[0,1]) ) ; }",
       "iterationBegin(j); emptyStatement(); iterationEnd(j); iterationEnd(i); compoundEnd()"},
      // The statement list of a block inside the loop absorbs an error: the
      // block lost before the loop stays open until the loop has ended.
      {"void f() { while (true) { int) for (i : int[0,1]) { x = 1 +; } x = 2; }",
       "exprStatement(); compoundEnd(); iterationEnd(i); compoundEnd(); exprId(x)"},
  };
  for (const Case& c : cases) {
    // The system line completes the document, so that a result of 0 shows the parser got past the
    // function to the end of the text.
    const std::string text = std::string(c.text) + "\nsystem P;";
    Parsed p;
    parseInto(p, SYNTAX_DOCUMENT, text);
    EXPECT_EQ(p.result, 0) << describe(text, p);
    EXPECT_NE(p.builder.errorText(), "") << describe(text, p);
    // Checks the nesting over the whole trace, while the search below fixes the exact place where
    // the scopes are ended.
    EXPECT_EQ(scopeBalance(p.builder), "") << describe(text, p);
    EXPECT_NE(p.builder.trace().find(c.recovery), std::string::npos) << describe(text, p);
    // The building builder finds every construct it completes open.
    TimedAutomataSystem system;
    // The same text goes through the builder that makes a real model. Its answer is not checked,
    // since the text has errors and names a process P that it does not declare; only an exception
    // counts as a failure here.
    EXPECT_NO_THROW(parser_test::readTextModel(text, system)) << "input: " << text;
    EXPECT_EQ(p.builder.typeDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestExpressionDepth, 0) << describe(text, p);
    EXPECT_EQ(p.builder.lowestTypeDepth, 0) << describe(text, p);
  }
}

// The calls of the recovery: what was read of the body becomes the body, a
// missing body becomes false, and inner quantifiers end before outer ones.
TEST(ParserQuantifierRecovery, RecoveryTrace) {
  // The inner sum has no body at all, which makes this the shortest text that needs both a
  // placeholder and two scopes closed at once.
  const char* text = "int z = sum (i : int[0,2]) sum (j : int[0,2]) ; int y;";
  Parsed p;
  parseInto(p, SYNTAX_DECLARATION, text);
  // exprFalse() becomes the body of the inner sum, and the finished inner sum becomes the body of
  // the outer one, so a single placeholder is enough. The two typePop() calls that follow drop the
  // copy made for z and the type of its declaration, and z itself is never declared. The type of y
  // is then pushed on an empty stack.
  EXPECT_EQ(p.builder.trace(),
            "typeInt(0); typeDuplicate(); exprNar(0); exprNar(2); typeBoundedInt(0); exprSumBegin(i); "
            "exprNar(0); exprNar(2); typeBoundedInt(0); exprSumBegin(j); exprFalse(); exprSumEnd(j); "
            "exprSumEnd(i); typePop(); typePop(); typeInt(0); typeDuplicate(); declVar(y, false); typePop()")
      << describe(text, p);
}

// Through the building builder: the bound variable of a broken quantifier,
// the parameter of a broken instantiation or the local of a broken function
// is unknown to the declarations after it, which are declared globally.
TEST(ParserQuantifierRecovery, BoundVariableDoesNotLeak) {
  // Unlike the cases above, these are judged by the messages of the finished model and not by the
  // calls of the parser.
  struct Case {
    const char* text;
    std::string errors;
  };
  const Case cases[] = {
      {"const int z = sum (i : int[0,2]) i +;\nint y = i;\nprocess P() { state A; init A; }\nsystem P;",
       "error  1:37-1:38 $syntax_error: $unexpected ';'\n"
       "error  2:9-2:10 $Unknown_identifier: i\n"},
      {"bool z = forall (i : int[0,2]) exists (j : int[0,2]) i <;\nint y = i + j;\nprocess P() { state A; init A; "
       "}\nsystem P;",
       "error  1:57-1:58 $syntax_error: $unexpected ';'\n"
       "error  2:9-2:10 $Unknown_identifier: i\n"
       "error  2:13-2:14 $Unknown_identifier: j\n"},
      {"process T(int a) { state A; init A; }\nP(int b) = T(b +);\nint y = b;\nsystem T;",
       "error  2:17-2:18 $syntax_error: $unexpected ')'\n"
       "error  3:9-3:10 $Unknown_identifier: b\n"},
      // The function's locals stay its own, and the template after it is no
      // part of it.
      {"void f() { int x; int z = ; }\nint w;\nint y = x;\nint v = x;\n"
       "process P() { state A; init A; }\nsystem P;",
       "error  1:27-1:28 $syntax_error: $unexpected ';'\n"
       "error  3:9-3:10 $Unknown_identifier: x\n"
       "error  4:9-4:10 $Unknown_identifier: x\n"},
      // A ranged loop's variable is unknown after its broken body.
      {"int x;\nint g(int a) { return a; }\nvoid f() { for (i : int[0,2]) x = 1 +; g(1); i = 2; }\n"
       "process P() { state A; init A; }\nsystem P;",
       "error  3:38-3:39 $syntax_error: $unexpected ';'\n"
       "error  3:46-3:47 $Unknown_identifier: i\n"},
      {"int x;\nint g(int a) { return a; }\nvoid f() { for (i : int[0,2]) { int z = 1 +; } g(1); i = 2; }\n"
       "process P() { state A; init A; }\nsystem P;",
       "error  3:44-3:45 $syntax_error: $unexpected ';'\n"
       "error  3:54-3:55 $Unknown_identifier: i\n"},
      // A name declared after the broken line is global: templates see it.
      {"int z = sum (i : int[0,2]) i +;\nint n;\nprocess P() { state A { n < 1 }; init A; }\nsystem P;",
       "error  1:31-1:32 $syntax_error: $unexpected ';'\n"},
  };
  for (const Case& c : cases) {
    TimedAutomataSystem system;
    // Answers false because each text contains at least one syntax error, even though the rest of
    // it was read.
    EXPECT_FALSE(parser_test::readTextModel(c.text, system)) << "input: " << c.text;
    // The whole list is compared, so follow-up errors fail the case too. In the last text the
    // invariant "n < 1" must add no message, which shows that n became a global variable.
    EXPECT_EQ(joined(diagnostics(system)), c.errors) << "input: " << c.text;
  }
}

}  // namespace

// Reads one sample text of every syntax kind, in the current and in the old
// syntax, and prints the callback trace the builder receives; each sample
// must be read without errors and leave the builder's type stack empty.

namespace {

using namespace ZYNT;

// The name labels the printed line, and a null text skips that syntax for the kind.
struct Sample {
  int kind;
  const char* name;
  const char* newText;
  const char* oldText;
};

// Some kinds read the same text in both syntaxes, such as select, process and update. The others
// use a form particular to the old syntax where there is one, for example "x <= 5, y <= 3" for an
// invariant made of two conditions, or "const N 2" for a constant.
const Sample kSamples[] = {
    {SYNTAX_DOCUMENT, "document", "int x; process P() { state s; init s; } Q = P(); system Q;",
     "int x; process P() { state s; init s; } Q := P(); system Q;"},
    {SYNTAX_DECLARATION, "declaration", "const int N = 2; int a[N];", "const N 2; int a[N];"},
    {SYNTAX_LOCAL_DECLARATION, "local declaration", "clock x; void f() { }", "clock x;"},
    {SYNTAX_INSTANTIATION, "instantiation", "Q = P(1);", "Q := P(1);"},
    {SYNTAX_SYSTEM, "system", "system P < Q;", "system P < Q;"},
    {SYNTAX_PARAMETERS, "parameters", "int &a, bool b", "int a, b; const c"},
    {SYNTAX_INVARIANT, "invariant", "x <= 5", "x <= 5, y <= 3"},
    {SYNTAX_EXPONENTIAL_RATE, "exponential rate", "1 : 2", "3"},
    {SYNTAX_SELECT, "select", "i : int[0,3]", "i : int[0,3]"},
    {SYNTAX_GUARD, "guard", "x > 1 && y", "x > 1, y"},
    {SYNTAX_SYNCHRONISATION, "synchronisation", "c!", "c?"},
    {SYNTAX_ASSIGNMENT, "assignment", "x = 0, y++", "x := 0"},
    {SYNTAX_EXPRESSION, "expression", "f(a) + 1", "a - 1"},
    {SYNTAX_EXPRESSION_LIST, "expression list", "a, b", "a, b"},
    {SYNTAX_PROPERTY, "property", "A[] not deadlock\nsup: x", nullptr},
    {SYNTAX_PROCESS, "process", "process P() { state s; init s; }", "process P() { state s; init s; }"},
    {SYNTAX_PROBABILITY, "probability", "2", "2"},
    {SYNTAX_INSTANCE_LINE, "instance line", "P(1)", "P"},
    {SYNTAX_MESSAGE, "message", "c", "c"},
    {SYNTAX_UPDATE, "update", "x = 1", "x = 1"},
    {SYNTAX_CONDITION, "condition", "x > 0", "x > 0"},
};

// A broad check that each kind can be read at all. The exact calls are fixed by the grammar tests
// above; here they are only printed, so that the output can be read or compared by hand.
TEST(ParserTraceDriver, EverySyntaxKind) {
  for (const Sample& sample : kSamples) {
    for (bool newSyntax : {true, false}) {
      const char* text = newSyntax ? sample.newText : sample.oldText;
      // Only the property sample has no old text. parseInto passes no syntax flag on for that
      // kind, so a second run would repeat the first.
      if (text == nullptr)
        continue;
      parser_test::Parsed p;
      parser_test::parseInto(p, sample.kind, text, newSyntax);
      // Printed before the checks and whether or not they pass, so the output holds a trace for
      // each sample that was read.
      std::cout << (newSyntax ? "new " : "old ") << sample.name << ": " << text << "\n    " << p.builder.trace()
                << "\n";
      EXPECT_EQ(p.result, 0) << parser_test::describe(text, p);
      EXPECT_EQ(p.builder.errorText(), "") << parser_test::describe(text, p);
      // Only the type stack has to be empty for each kind. Expressions may remain, as for the
      // invariant and the expression list, whose results are left for the caller.
      EXPECT_EQ(p.builder.typeDepth, 0) << parser_test::describe(text, p);
    }
  }
}

}  // namespace
