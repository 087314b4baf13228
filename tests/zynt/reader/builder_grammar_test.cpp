// The callback sequences that the grammar produces for its example texts,
// replayed on the system builder with the stack depths checked after every
// construct; then a few of the same texts read through the parser itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "builder_harness.h"
#include "zynt/reader/ParserFrontEnd.h"

namespace {

using builder_test::Case;
using builder_test::expectCase;

// Checks the builders by the model they leave and by their stack depths. The first tests replay
// scripts with one builder call per line, in the order the grammar would make them; the later ones
// give text to the parser and let it make the calls. Both rely on the same three depths:
// expressions, types, and a third that is 1 at document level and 2 inside a process or an
// instantiation. A construct that leaves "0 0 1" behind has consumed everything it pushed.
TEST(BuilderGrammarSequences, Declarations) {
  // A base type stays on the type stack while its declarators are read: typeDuplicate makes a copy
  // for each and typePop drops the original at the end, hence depth 0 1 1 between N and M. For
  // a[2][3] the sizes are pushed as 2, 3 and taken off in reverse, so 3 forms the inner array and
  // 2 the outer. In the old syntax list, M's two initialisers are folded into one expression,
  // while base type and array type are both pending: depth 1 2 1.
  const Case cases[] = {
      {"int a[2][3];",
       "typeInt 0\ntypeDuplicate\nexprNar 2\nexprNar 3\ntypeArrayOfSize 0\ntypeArrayOfSize 0\ndeclVar a "
       "false\ntypePop\ndepth 0 0 1",
       {R"(var (array (array (range (int) "-32767" "32767") (range (int) "0" "3 - 1")) (range (int) "0" "2 - 1")) a)"}},
      {"const int N = 5, M = 6;",
       "typeInt 1\ntypeDuplicate\nexprNar 5\ndeclVar N true\ndepth 0 1 1\ntypeDuplicate\nexprNar 6\ndeclVar M "
       "true\ntypePop\ndepth 0 0 1",
       {"var (const (int)) N = 5 : (int)", "var (const (int)) M = 6 : (int)"}},
      {"urgent chan c; urgent broadcast chan d;",
       "typeChannel 2\ntypeDuplicate\ndeclVar c false\ntypePop\ntypeChannel 6\ntypeDuplicate\ndeclVar d "
       "false\ntypePop\ndepth 0 0 1",
       {"var (urgent (channel)) c", "var (broadcast (urgent (channel))) d"}},
      {"old syntax const N 5, M[2] { 1, 2 };",
       "typeInt 1\ntypeDuplicate\nexprNar 5\ndeclVar N true\ntypeDuplicate\nexprNar 2\ntypeArrayOfSize 0\nexprNar 1\n"
       "declFieldInit \"\"\nexprNar 2\ndeclFieldInit \"\"\ndeclInitialieserList 2\ndepth 1 2 1\ndeclVar M "
       "true\ntypePop\ndepth 0 0 1",
       {"var (const (int)) N = 5 : (int)",
        R"(var (array (const (int)) (range (int) "0" "2 - 1")) M = 1, 2 : (struct (int) (int)))"}},
      {"P(int a) = T(a, 1);",
       "typeInt 0\ndeclParameter x false\ntypeInt 0\ndeclParameter y false\nprocBegin T true \"\" \"\"\nprocEnd\n"
       "typeInt 0\ndeclParameter a false\ninstantiationBegin P 1 T\ndepth 0 0 2\nexprId a\nexprNar 1\ninstantiationEnd "
       "P 1 T 2\ndepth 0 0 1",
       {"instance P of T a x=a y=1 free=1 sizes={}"}},
      {"names that are query words",
       "typeInt 0\ntypeDuplicate\ndeclVar sup false\ntypeDuplicate\ndeclVar A false\ntypePop\nexprId sup\nexprId "
       "A\nexprBinary ADD\nshow",
       {"show sup + A : unknown @0-2147483647 kind=0"}},
      {"old syntax template without a name",
       "procBegin _ true \"\" \"\"\nprocState s false false\nprocStateInit s\nprocEnd\ndepth 0 0 1",
       {"template _ (instance) free=0 sizes={}"}},
      {"old syntax process P(int a, b; const c)",
       "typeInt 0\ntypeDuplicate\ndeclParameter a true\ntypeDuplicate\ndeclParameter b true\ntypePop\ntypeInt "
       "1\ndeclParameter c false\n"
       "procBegin P true \"\" \"\"\nprocEnd\ndepth 0 0 1",
       {R"(template P (instance a:(ref (range (int) "-32767" "32767")) b:(ref (range (int) "-32767" "32767")) c:(const (int))) a b c free=3 sizes={})"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(BuilderGrammarSequences, ExpressionsAndQueries) {
  // Declares integers a and b and a clock x for the scripts below, and ends with a depth check so
  // that each of them starts from empty stacks.
  const std::string names =
      "typeInt 0\ntypeDuplicate\ndeclVar a\tfalse\ntypeDuplicate\ndeclVar b false\ntypePop\n"
      "typeClock\ntypeDuplicate\ndeclVar x false\ntypePop\ndepth 0 0 1\n";
  // Operands are pushed before their operator. "a imply b" becomes !a || b by negating a before b
  // is pushed, and "a = b += 1" applies the inner ASSIGN_ADD first. The literal -2147483648 is a
  // single number, since its positive counterpart does not fit a 32-bit int. A sup query without a
  // condition gets exprTrue in its place. The bound's first argument is 1 for [<= 100], 0 for [#
  // <= 10] and 2 for [x <= 5], where x is pushed ahead of the limit. The simulate script shows
  // nothing, so only its depth is checked.
  const Case cases[] = {
      {"a imply b",
       names + "exprId a\nexprUnary LOGICAL_NOT\nexprId b\nexprBinary LOGICAL_OR\nshow\ndepth 1 0 1",
       {"show !a || b : unknown @0-2147483647 kind=11"}},
      {"x' == 2",
       names + "exprId x\nexprUnary CLOCK_RATE\nexprNar 2\nexprBinary EQUAL\nshow",
       {"show x' == 2 : unknown @0-2147483647 kind=18"}},
      {"-2147483648", "exprNar -2147483648\nshow", {"show -2147483648 : (int) @0-2147483647 kind=79"}},
      {"a = b ? a : b",
       names + "exprId a\nexprId b\nexprId a\nexprId b\nexprInlineIf\nexprAssignment ASSIGN\nshow\ndepth 1 0 1",
       {R"(show a = b ? a : b : (range (int) "-32767" "32767") @0-2147483647 kind=33)"}},
      {"call without arguments",
       "typeInt 0\ndeclFuncBegin f\nexprNar 1\nreturnStatement true\ndeclFuncEnd\nexprId f\nexprCallBegin\nexprCallEnd "
       "0\nshow\ndepth 1 0 1",
       {R"(show f() : (range (int) "-32767" "32767") @0-2147483647 kind=92)"}},
      {"a = b += 1",
       names + "exprId a\nexprId b\nexprNar 1\nexprAssignment ASSIGN_ADD\nexprAssignment ASSIGN\nshow\ndepth 1 0 1",
       {R"(show a = (b += 1) : (range (int) "-32767" "32767") @0-2147483647 kind=33)"}},
      {"sup: a, b",
       names + "exprTrue\nexprId a\nexprId b\nexprNary EXPRESSION_LIST 2\nexprBinary SUPREMUM_QUERY\nshow\ndepth 1 0 1",
       {"show sup{1}: a, b : unknown @0-2147483647 kind=74"}},
      {"E<> a && b",
       names + "exprId a\nexprId b\nexprBinary LOGICAL_AND\nexprUnary EXISTS_EVENTUALLY\nshow",
       {"show E<> a && b : unknown @0-2147483647 kind=44"}},
      {"Pr[<= 100](<> b)",
       names + "exprNar 100\nexprId b\nexprProbaQuantitative 1 63 false\nshow\ndepth 1 0 1",
       {"show Pr[<=100](<> b) ? : unknown @0-2147483647 kind=58"}},
      {"Pr[# <= 10]([] b) >= 0.9",
       names + "exprNar 10\nexprId b\nexprProbaQualitative 0 62 GREATER_EQUAL 0.9\nshow\ndepth 1 0 1",
       {"show Pr[#<=10]([] b) >= 0.900000 : unknown @0-2147483647 kind=55"}},
      {"Pr[x <= 5](a U b)",
       names + "exprId x\nexprNar 5\nexprId a\nexprId b\nexprProbaQuantitative 2 63 true\nshow\ndepth 1 0 1",
       {"show Pr[x<=5](<> b) ? : unknown @0-2147483647 kind=58"}},
      {"simulate 10 [<= 100] { a, b }",
       names + "exprNar 100\nexprId a\nexprId b\nexprSimulate 10 1 2\ndepth 1 0 1",
       {}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(BuilderGrammarSequences, TemplatesAndSystem) {
  // Leaves process P open, so the scripts that use it run at depth 0 0 2 and must close it with
  // their own procEnd.
  const std::string header = "typeClock\ntypeDuplicate\ndeclVar x false\ntypePop\nprocBegin P true \"\" \"\"\n";
  // The flags of procState tell which expressions are waiting: "true false" takes x <= 5 as the
  // invariant, "false true" takes 2 : 3 as the rate. A continued transition repeats its source, so
  // the second edge starts at s0 again. Edges without the matching callback show guard=1, update=1
  // and prob=1. Old syntax guards separated by commas are joined from the left with LOGICAL_AND.
  // incProcPriority affects the processes after it: A and B have priority 0, P has 1.
  const Case cases[] = {
      {"state s0 { x <= 5 }, s1 [ 2 : 3 ]; init s0; trans with continuation",
       header + R"(
exprId x
exprNar 5
exprBinary LESS_EQUAL
procState s0 true false
exprNar 2
exprNar 3
exprBinary RATIO
procState s1 false true
procState s2 false false
depth 0 0 2
procStateInit s0
procEdgeBegin s0 s1 true ""
exprId x
exprNar 0
exprBinary GREATER
procGuard
procEdgeEnd s0 s1
depth 0 0 2
procEdgeBegin s0 s2 true ""
procEdgeEnd s0 s2
procEdgeBegin s1 s2 true ""
exprNar 2
procProb
procEdgeEnd s1 s2
procEdgeBegin s1 s0 false ""
typeChannel 0
declVar c false
exprId c
procSync 0
procEdgeEnd s1 s0
procEdgeBegin s2 s0 true ""
exprId c
procSync 2
procEdgeEnd s2 s0
procEnd
depth 0 0 1
)",
       {"  location s0 (location) inv=x <= 5 rate=-", "  location s1 (location) inv=- rate=2 : 3",
        "  edge 0 s0->s1 select={} guard=x > 0 sync=- update=1 prob=1",
        "  edge 1 s0->s2 select={} guard=1 sync=- update=1 prob=1",
        "  edge 2 s1->s2 select={} guard=1 sync=- update=1 prob=2",
        "  edge 3 s1->s0 uncontrollable select={} guard=1 sync=c? update=1 prob=1",
        "  edge 4 s2->s0 select={} guard=1 sync=c update=1 prob=1"}},
      {"old syntax state s { x < 5, x < 3 }; guard a, b, c;",
       header + R"(
exprId x
exprNar 5
exprBinary LESS
exprId x
exprNar 3
exprBinary LESS
exprBinary LOGICAL_AND
procState s true false
procEdgeBegin s s true ""
exprTrue
exprFalse
exprBinary LOGICAL_AND
exprTrue
exprBinary LOGICAL_AND
procGuard
procEdgeEnd s s
procEnd
depth 0 0 1
)",
       {"  location s (location) inv=x < 5 && x < 3 rate=-",
        "  edge 0 s->s select={} guard=1 && 0 && 1 sync=- update=1 prob=1"}},
      {"system A, B < P;",
       R"(
procBegin A true "" ""
procEnd
procBegin B true "" ""
procEnd
procBegin P true "" ""
procEnd
process A
process B
incProcPriority
process P
depth 0 0 1
)",
       {"process A (process) priority=0", "process B (process) priority=0", "process P (process) priority=1"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// The same kind of texts read by the parser into a system builder.
struct TextCase {
  const char* name;
  const char* text;
  bool accepted;                    // the parser accepts the text
  std::vector<std::string> pieces;  // each found in the dump
};

// Parses the text into a new model and looks for each piece anywhere in the dump; the order of the
// pieces is not checked. The remaining checks apply to every case, including those with syntax
// errors.
void expectDocument(const TextCase& c) {
  ZYNT::TimedAutomataSystem system;
  ZYNT::SystemBuilder builder(system);
  const int result = ZYNT::parseDocumentText(c.text, &builder, true);
  const std::string dump = builder_test::dumpModel(system);
  for (const std::string& piece : c.pieces) {
    EXPECT_NE(dump.find(piece), std::string::npos) << c.name << ": " << piece << "\ntext:\n"
                                                   << c.text << "\ndump:\n"
                                                   << dump;
  }
  EXPECT_EQ(dump.find("bug "), std::string::npos) << c.name << "\ndump:\n" << dump;
  // Error recovery has to unwind as well: after a failure in the middle of nested blocks, no
  // expression, type, scope or open block may remain.
  EXPECT_EQ(builder_test::depths(builder), "0 0 1") << c.name << "\ntext:\n" << c.text << "\ndump:\n" << dump;
  EXPECT_EQ(builder.blockDepth(), 0u) << c.name;
  // Acceptance is separate from having no errors. A text with a syntax error the parser recovers
  // from still gives 0, with the error recorded in the model.
  EXPECT_EQ(result, c.accepted ? 0 : -1) << c.name << "\ndump:\n" << dump;
}

TEST(BuilderGrammarText, DocumentsReadThroughTheParser) {
  // In the small model, "-> s0" without a source continues from s0 and gives the edge s0->s0.
  // After the faulty "w = ;" in nested blocks, function h and process P must still be found; with
  // a brace missing, only the error and the process are required. An unknown name on the system
  // line is reported without losing P, which stands before it.
  const TextCase cases[] = {
      {"a small model",
       R"(int x;
const int N = 2;
typedef int[0,N-1] id_t;
chan c;
int f(int a) { return a + 1; }
process P(id_t i) {
  clock y;
  state s0 { y <= 5 }, s1;
  commit s1;
  init s0;
  trans s0 -> s1 { guard y > 1; sync c!; assign x = f(i); }, -> s0 { };
}
Q = P(1);
system Q;
IO Q(int a) { c!, c? }
)",
       true,
       {"  edge 0 s0->s1 select={} guard=y > 1 sync=c! update=x = f(i) prob=1",
        "  edge 1 s0->s0 select={} guard=1 sync=- update=1 prob=1", "  location s1 (committed (location)) inv=- rate=-",
        "io Q args=0 receive=[c] send=[c] undirected=[]\n", "instance Q of P i=1 free=0 sizes={}"}},
      {"a syntax error inside nested blocks",
       R"(int z;
void g() { { int w; w = ; { z = 1; } } }
int h() { return 1; }
process P() { state s; init s; }
system P;
)",
       true,
       {"$syntax_error", "  |          z = 1;", "function h ", "process P "}},
      {"a body left open by a missing brace",
       R"(int z;
void g() { { int w; w = ; { z = 1; } }
int h() { return 1; }
process P() { state s; init s; }
system P;
)",
       true,
       {"$syntax_error", "process P "}},
      {"break is a plain name",
       R"(void g() { break; }
process P() { state s; init s; }
system P;
)",
       true,
       {"$Unknown_identifier: break\n"}},
      {"a wrong name on the system line",
       R"(process P() { state s; init s; }
system P, Nope;
)",
       true,
       {"process P ", "$No_such_process: Nope\n"}},
  };
  for (const TextCase& c : cases) {
    expectDocument(c);
  }
}

}  // namespace

namespace {

TEST(BuilderGrammarText, BareExpressionBuilderLeavesTheExpressionOnItsStack) {
  ZYNT::TimedAutomataSystem system;
  {
    // The declarations go through a system builder that is gone before the expression is read. x
    // and N remain in the shared model, where the expression builder finds them.
    ZYNT::SystemBuilder declarations(system);
    ASSERT_EQ(ZYNT::parseLabelText("int x; const int N = 3;", &declarations, true, ZYNT::SYNTAX_DECLARATION, ""), 0);
  }
  ZYNT::ExpressionBuilder builder(system);
  ASSERT_EQ(ZYNT::parseLabelText("x + N * 2", &builder, true, ZYNT::SYNTAX_EXPRESSION, ""), 0);
  // One finished expression stays on the stack for the caller to take; a bare expression builder
  // has no statement that would consume it.
  ASSERT_EQ(builder_test::depths(builder), "1 0 1");
  // top() only looks, so this expression is still counted in the final depth check. The text keeps
  // N * 2 as written, not folded to 6.
  EXPECT_EQ(builder.expressionStack.top().text(), "x + N * 2");
  EXPECT_FALSE(system.anyErrors());

  // Declarations need a statement builder: a bare expression builder
  // refuses them before touching its stacks.
  builder.typeInt(0);
  // Supplies the type and the size that an array type needs, so the refusal below cannot be put
  // down to empty stacks.
  builder.exprNar(3);
  try {
    builder.typeArrayOfSize(0);
    // Reached only if no exception was thrown; without it, an accepted call would pass unnoticed.
    ADD_FAILURE() << "typeArrayOfSize was accepted";
  } catch (const ZYNT::NotSupportedException& e) {
    EXPECT_STREQ(e.what(), "typeArrayOfSize is not supported");
  }
  // Two expressions, x + N * 2 and 3, and one type are left. Had the refused call taken its size
  // first, the expression depth would be 1.
  EXPECT_EQ(builder_test::depths(builder), "2 1 1");
}

}  // namespace
