// Templates, edges, instantiation, the system line, priorities and further
// declarations built by the system builder; then the callback sequences that
// the grammar produces for its example texts, replayed on the system builder
// with the stack depths checked after every construct, and a few of the same
// texts read through the parser itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BuilderHarness.h"
#include "zynt/reader/ParserFrontEnd.h"

namespace {

using builder_test::Case;
using builder_test::expectCase;
using builder_test::Fixture;

// "int x;" and a template P with locations a (urgent) and b, no edges.
const std::string templateP = R"(
typeInt 0
typeDuplicate
declVar x false
typePop
procBegin P true "" ""
procState a false false
procState b false false
procStateUrgent a
procStateInit a
depth 0 0 2
)";

// A depth line gives the expressions waiting, the types waiting and the open scopes, so 0 0 1 is
// an idle builder with just the global scope. templateP ends at 0 0 2 because its template is
// still open, and a script appended to it has to finish with procEnd. Errors carry the span of the
// latest markSpan, or 0-2147483647 without one.
TEST(SystemBuilderTemplates, TemplatesAndLocations) {
  // Operands come off the top of the stack, so push order decides their meaning: for location s
  // the rate takes 2 and the invariant takes the 5 below it. In the commit case a is already
  // urgent and is refused, while x is an int variable and no location at all. A refused
  // procStateInit x leaves the earlier init a in place. Parameters wait for the next procBegin,
  // which is why Q has free=0.
  const Case cases[] = {
      {"duplicate template is reported and still created",
       "procBegin P true \"\" \"\"\nprocEnd\nmarkSpan 3 4\nprocBegin P true \"\" \"\"\nprocEnd\ndepth 0 0 1",
       {"error 3-4 $Duplicate_definition_of P", "template P (instance) free=0 sizes={}"}},
      {"parameters go to the next template only",
       "typeInt 0\ndeclParameter n false\nprocBegin P true \"\" \"\"\nprocEnd\nprocBegin Q true \"\" \"\"\nprocEnd",
       {R"(template P (instance n:(range (int) "-32767" "32767")) n free=1 sizes={})",
        "template Q (instance) free=0 sizes={}"}},
      {"invariant below rate",
       "procBegin P true \"\" \"\"\nexprNar 1\nprocState r false true\nexprNar 5\nexprNar 2\nprocState s true "
       "true\nprocEnd\ndepth 0 0 1",
       {"  location r (location) inv=- rate=1", "  location s (location) inv=5 rate=2"}},
      {"committed on an urgent location is refused",
       templateP + "markSpan 2 3\nprocStateCommit a\nprocStateCommit b\nprocStateCommit x\nprocEnd",
       {"error 2-3 $States_cannot_be_committed_and_urgent_at_the_same_time",
        "  location a (urgent (location)) inv=- rate=-", "  location b (committed (location)) inv=- rate=-",
        "error 2-3 $Location_expected", "  init a"}},
      {"initial location must be a location",
       templateP + "procStateInit x\nprocEnd",
       {"error 0-2147483647 $Location_expected", "  init a"}},
      {"duplicate location throws from the model",
       "procBegin P true \"\" \"\"\nprocState a false false\nmarkSpan 6 7\nprocState a false false\nprocEnd\ndepth 0 0 "
       "1",
       {"error 6-7 $Duplicate_definition_of a"}},
      {"branchpoint", "procBegin P true \"\" \"\"\nprocBranchpoint q\nprocEnd", {"  branchpoint q"}},
      {"a scenario name listed by the document reader", "", {}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }

  Fixture listed;
  // The name has to be listed before procBegin runs. It makes C a chart although C is passed true,
  // the flag that gives an ordinary template in the table above. D is not listed and becomes a
  // chart through its false flag.
  listed.builder.lscTemplateNames.push_back("C");
  const std::string dump =
      listed.run("procBegin C true \"\" \"\"\nprocEnd\nprocBegin D false \"existential\" \"invariant\"\nprocEnd");
  EXPECT_NE(dump.find("chart C (LSC instance) free=0 sizes={} kind= mode= prechart=no"), std::string::npos) << dump;
  EXPECT_NE(dump.find("chart D (LSC instance) free=0 sizes={} kind=existential mode=invariant prechart=no"),
            std::string::npos)
      << dump;
}

// procEdgeBegin opens a scope, taking the depth from 2 to 3, and procEdgeEnd closes it. Select
// names live there, so i can be used in the guard and the update. An edge without labels keeps
// guard=1, update=1, prob=1 and no synchronisation.
TEST(SystemBuilderTemplates, EdgesAndTheirLabels) {
  // Labels outside an open edge, or on one whose source is unknown, still pop their expressions,
  // since leftovers would be taken by a later callback. The values 7, 8 and 9 differ from the
  // default 1, so one landing on edge 0 would show. Among the selects, k is a const int without
  // bounds and c is a clock, so both are rejected; x gets a shadowing warning and is still bound.
  const Case cases[] = {
      {"edge without labels",
       templateP + "procEdgeBegin a b true \"\"\nprocEdgeEnd a b\nprocEnd",
       {"  edge 0 a->b select={} guard=1 sync=- update=1 prob=1"}},
      {"a label after the edge closed does not reach it",
       templateP + R"(
procEdgeBegin a b true ""
procEdgeEnd a b
exprNar 7
procGuard
exprNar 8
procUpdate
depth 0 0 2
procEnd
)",
       {"  edge 0 a->b select={} guard=1 sync=- update=1 prob=1"}},
      {"labels fill the open edge",
       templateP + R"(
procEdgeBegin a b false go
exprNar 0
exprNar 3
typeBoundedInt 0
procSelect i
depth 0 0 3
exprId i
exprNar 2
exprBinary LESS
procGuard
typeChannel 0
declVar c false
exprId c
markSpan 11 12
procSync 1
exprId x
exprId i
exprAssignment ASSIGN
procUpdate
exprNar 4
procProb
procEdgeEnd a b
depth 0 0 2
procEnd
)",
       {R"(  edge 0 a->b uncontrollable action=go select={(const (range (int) "0" "3")) i} guard=i < 2 sync=c! update=x = i prob=4)"}},
      {"unknown source drops the labels and keeps the scopes balanced",
       templateP + R"(
procEdgeBegin a b true ""
exprNar 1
procGuard
procEdgeEnd a b
markSpan 20 21
procEdgeBegin zz b true ""
depth 0 0 3
typeInt 0
procSelect s
exprNar 7
procGuard
exprNar 8
procSync 0
exprNar 9
procUpdate
procEdgeEnd zz b
depth 0 0 2
procEdgeBegin a yy true ""
procEdgeEnd a yy
procEnd
)",
       {"error 20-21 $No_such_location_or_branchpoint_(source)",
        "error 20-21 $No_such_location_or_branchpoint_(destination)",
        "  edge 0 a->b select={} guard=1 sync=- update=1 prob=1"}},
      {"select bindings",
       templateP + R"(
procEdgeBegin a b true ""
typeInt 1
procSelect k
typeInt 0
procSelect m
typeClock
procSelect c
typeInt 0
procSelect x
procEdgeEnd a b
depth 0 0 2
procEnd
)",
       {"error 0-2147483647 $Range_expected", "error 0-2147483647 $Scalar_set_or_integer_expected",
        "warning 0-2147483647 x $shadows_a_variable",
        R"(  edge 0 a->b select={(const (range (int) "-32767" "32767")) m, (const (range (int) "-32767" "32767")) x} guard=1 sync=- update=1 prob=1)"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// A template T(int[0,3] i, const int n) with an array sized by n, and
// "const int N = M;" with "const int M = 2;".
const std::string templateT = R"(
typeInt 1
typeDuplicate
exprNar 2
declVar M true
typeDuplicate
exprId M
declVar N true
typePop
exprNar 0
exprNar 3
typeBoundedInt 0
declParameter i false
typeInt 1
declParameter n false
procBegin T true "" ""
typeBool 0
exprId n
typeArrayOfSize 0
declVar flags false
procState s false false
procStateInit s
procEnd
depth 0 0 1
)";

// instantiationBegin opens a scope holding the pending parameters, so j can be named in the
// arguments. instantiationEnd closes it and pops the arguments whether or not an instance is
// created, which the depth lines of the error cases check.
TEST(SystemBuilderSystem, InstantiationAndSystemLine) {
  // For Q the arguments bind as i=j and n=N, and free=1 counts the j that is still unbound. Its
  // sizes set follows the array bound n to the argument N, and from there to M, which initialises
  // N. incProcPriority acts on the processes after it, so A keeps 0 and B gets 1. M is a constant,
  // so it fails as a template, as a new instance name and as a process.
  const Case cases[] = {
      {"partial instantiation binds by position",
       templateT + R"(
typeInt 0
declParameter j false
instantiationBegin Q 1 T
depth 0 0 2
exprId j
exprId N
instantiationEnd Q 1 T 2
depth 0 0 1
)",
       {R"(instance Q of T j i=j n=N free=1 sizes={M,N})"}},
      {"too many arguments creates nothing",
       templateT + "instantiationBegin Q 0 T\nexprNar 1\nexprNar 2\nexprNar 3\nmarkSpan 4 5\ninstantiationEnd Q 0 T "
                   "3\ndepth 0 0 1",
       {"error 4-5 $Too_many_arguments"}},
      {"too few arguments",
       templateT + "instantiationBegin Q 0 T\nexprNar 1\ninstantiationEnd Q 0 T 1\ndepth 0 0 1",
       {"error 0-2147483647 $Too_few_arguments"}},
      {"not a template",
       templateT + "instantiationBegin Q 0 M\nexprNar 1\ninstantiationEnd Q 0 M 1\ndepth 0 0 1",
       {"error 0-2147483647 $Not_a_template"}},
      {"duplicate instance name",
       templateT + "instantiationBegin M 0 T\nexprNar 1\nexprNar 2\ninstantiationEnd M 0 T 2",
       {"error 0-2147483647 $Duplicate_definition_of M"}},
      {"system line with a priority step; a name already on the line now names its process",
       templateT + R"(
instantiationBegin A 0 T
exprNar 1
exprNar 2
instantiationEnd A 0 T 2
instantiationBegin B 0 T
exprNar 2
exprNar 2
instantiationEnd B 0 T 2
process A
incProcPriority
process B
process A
depth 0 0 1
)",
       {"process A (process i:(range (int) \"0\" \"3\") n:(const (int)) flags:(array (bool) (range (int) \"0\" \"n - "
        "1\")) s:(location)) priority=0",
        "priority A=0", "priority B=1", "error 0-2147483647 $Not_a_template: A"}},
      {"system line errors",
       templateT + "markSpan 1 2\nprocess zz\nprocess M\ndepth 0 0 1",
       {"error 1-2 $No_such_process: zz", "error 1-2 $Not_a_template: M"}},
      {"unknown process priority", "procPriority zz", {"error 0-2147483647 $No_such_process: zz"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(SystemBuilderSystem, PrioritiesIoGanttProgressAndUpdates) {
  // declVar takes the top type, so each name gets its own copy from typeDuplicate and the closing
  // typePop drops the original. The type stack goes from 1 to 2 and back for each name, then to 0.
  const std::string channels =
      "typeChannel 0\ntypeDuplicate\ndeclVar a false\ntypeDuplicate\ndeclVar b false\n"
      "typeDuplicate\ndeclVar c false\ntypeDuplicate\ndeclVar d false\ntypePop\n";
  // defaultChanPriority stands in for a channel expression and is dumped as a dash. In the IO
  // case, sync 0 is receive, 1 is send and 2 is undirected; b with 3 is popped but listed nowhere.
  // declIO also takes the pending parameter n, which would otherwise turn up in Next. Each Gantt
  // entry has a scope inside that of the chart, so p is visible in the entry, while q belongs to
  // its entry alone.
  const Case cases[] = {
      {"channel priority group",
       channels + "exprId a\nbeginChanPriority\nexprId b\naddChanPriority ,\ndefaultChanPriority\naddChanPriority "
                  "<\ndepth 0 0 1",
       {"chan priority head=a ,b <-"}},
      {"default group head",
       channels + "defaultChanPriority\nbeginChanPriority\nexprId a\naddChanPriority <",
       {"chan priority head=- <a"}},
      {"io declaration with a parameter consumes only what was announced",
       channels + R"(
typeInt 0
declParameter n false
exprId c
exprSync 1
exprId d
exprSync 0
exprId a
exprSync 2
exprId b
exprSync 3
declIO P 1 4
depth 0 0 1
procBegin Next true "" ""
procEnd
)",
       {"io P args=0 receive=[d] send=[c] undirected=[a]", "template Next (instance) free=0 sizes={}"}},
      {"io declaration without synchronisations",
       "declIO Q 0 0\ndepth 0 0 1",
       {"io Q args=0 receive=[] send=[] undirected=[]"}},
      {"gantt chart with one parameter and two entries",
       R"(
ganttDeclStart G
exprNar 0
exprNar 2
typeBoundedInt 0
ganttDeclSelect p
ganttStart
exprNar 0
exprNar 1
typeBoundedInt 0
ganttEntrySelect q
exprId q
exprId p
exprNar 1
exprBinary ADD
ganttEntryEnd
ganttStart
exprTrue
exprNar 2
ganttEntryEnd
depth 0 0 2
ganttDeclEnd
depth 0 0 1
)",
       {R"(gantt G {(const (range (int) "0" "2")) p})", R"(  entry {(const (range (int) "0" "1")) q} q -> p + 1)",
        "  entry {} 1 -> 2"}},
      {"progress measures",
       "exprNar 1\ndeclProgress false\nexprTrue\nexprNar 2\ndeclProgress true\ndepth 0 0 1",
       {"progress - : 1", "progress 1 : 2"}},
      {"second before-update replaces the first",
       "exprNar 1\nbeforeUpdate\nexprNar 2\nbeforeUpdate\nexprNar 3\nafterUpdate\ndepth 0 0 1",
       {"before 2", "after 3"}},
      {"a callback the builder refuses becomes a model error",
       "markSpan 3 8\nproperty\ndepth 0 0 1",
       {"error 3-8 property"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

}  // namespace

namespace {

// The builder sees no syntax, just callbacks and stacks, so moving one grammar action past another
// changes what is built. A declaration's base type stays on the type stack until typePop, hence 0
// 1 1 between N and M in the second case.
TEST(BuilderGrammarSequences, Declarations) {
  // For int a[2][3] both sizes are pushed first and typeArrayOfSize takes the top one, so 3 sizes
  // the inner array and 2 the outer. In the old form M[2] { 1, 2 } the size is consumed before the
  // initialisers are pushed; one list and two types then remain, giving 1 2 1. declParameter with
  // true makes a reference, so a and b are ref and c is not.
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

// show records the expression but leaves it on the stack, so a finished query ends at 1 0 1. The
// simulate case never calls show and expects no dump lines; its depth line checks that 100, a and
// b were folded into one expression.
TEST(BuilderGrammarSequences, ExpressionsAndQueries) {
  // The stacks are back at 0 0 1 before a case begins, so a later depth counts just what the case
  // itself left.
  const std::string names =
      "typeInt 0\ntypeDuplicate\ndeclVar a\tfalse\ntypeDuplicate\ndeclVar b false\ntypePop\n"
      "typeClock\ntypeDuplicate\ndeclVar x false\ntypePop\ndepth 0 0 1\n";
  // Implication has no operator of its own: a is negated as soon as it is pushed, then joined to b
  // with or. The smallest int arrives as one number, because 2147483648 alone does not fit a
  // 32-bit int. In a = b += 1 the right assignment is reduced first. In the probability queries 63
  // prints as <> and 62 as [], and the first argument picks the bound: 0 for #, 1 for a plain one,
  // 2 for the clock pushed below it.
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
  const std::string header = "typeClock\ntypeDuplicate\ndeclVar x false\ntypePop\nprocBegin P true \"\" \"\"\n";
  // RATIO folds 2 : 3 into one expression before procState pops it as the rate. A continued
  // transition still names s0 in its procEdgeBegin, as each edge is begun with both ends. Commas
  // in the old syntax become LOGICAL_AND, folded from the left: 1 && 0 first, then && 1.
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

void expectDocument(const TextCase& c) {
  ZYNT::TimedAutomataSystem system;
  ZYNT::SystemBuilder builder(system);
  // The result and the diagnostics are separate answers: errors are stored in the system, and a
  // text whose dump contains $syntax_error can still return 0.
  const int result = ZYNT::parseDocumentText(c.text, &builder, true);
  const std::string dump = builder_test::dumpModel(system);
  for (const std::string& piece : c.pieces) {
    EXPECT_NE(dump.find(piece), std::string::npos) << c.name << ": " << piece << "\ntext:\n"
                                                   << c.text << "\ndump:\n"
                                                   << dump;
  }
  EXPECT_EQ(dump.find("bug "), std::string::npos) << c.name << "\ndump:\n" << dump;
  // Recovery from a syntax error has to unwind what the broken construct pushed. A leftover
  // expression, type or scope would change how later declarations are built, so the builder must
  // end idle.
  EXPECT_EQ(builder_test::depths(builder), "0 0 1") << c.name << "\ntext:\n" << c.text << "\ndump:\n" << dump;
  // Statement blocks are counted apart from scopes, and a body cut short by an error must not
  // leave one open.
  EXPECT_EQ(builder.blockDepth(), 0u) << c.name;
  // A refused text would give -1; every case in the table below is accepted, even those with
  // syntax errors.
  EXPECT_EQ(result, c.accepted ? 0 : -1) << c.name << "\ndump:\n" << dump;
}

TEST(BuilderGrammarText, DocumentsReadThroughTheParser) {
  // In the small model the second transition omits its source and takes s0 from the first, giving
  // s0->s0. After the mistake in w = ; the dump must still hold z = 1 from the next block, then h
  // and P; with the brace missing, P alone is asked for. break is looked up as an identifier and
  // reported as unknown, and a wrong name on the system line does not discard P.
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
    // This builder is gone at the end of the block, but its declarations stay in the system, where
    // the second builder finds x and N.
    ZYNT::SystemBuilder declarations(system);
    ASSERT_EQ(ZYNT::parseLabelText("int x; const int N = 3;", &declarations, true, ZYNT::SYNTAX_DECLARATION, ""), 0);
  }
  ZYNT::ExpressionBuilder builder(system);
  ASSERT_EQ(ZYNT::parseLabelText("x + N * 2", &builder, true, ZYNT::SYNTAX_EXPRESSION, ""), 0);
  // One expression, no types, one scope. It is an ASSERT because the next line reads the top of
  // the stack, which must not be empty.
  ASSERT_EQ(builder_test::depths(builder), "1 0 1");
  EXPECT_EQ(builder.expressionStack.top().text(), "x + N * 2");
  EXPECT_FALSE(system.anyErrors());

  // Declarations need a statement builder: a bare expression builder
  // refuses them before touching its stacks.
  builder.typeInt(0);
  // With the int type and this number, both operands of an array type are present, so the refusal
  // cannot come from a missing one.
  builder.exprNar(3);
  try {
    builder.typeArrayOfSize(0);
    ADD_FAILURE() << "typeArrayOfSize was accepted";
  } catch (const ZYNT::NotSupportedException& e) {
    EXPECT_STREQ(e.what(), "typeArrayOfSize is not supported");
  }
  // The parsed expression and the 3 make two, and the int is the one type: the refused call popped
  // nothing.
  EXPECT_EQ(builder_test::depths(builder), "2 1 1");
}

}  // namespace
