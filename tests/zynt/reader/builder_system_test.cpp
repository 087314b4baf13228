// Templates, edges, instantiation, the system line, scenario charts,
// priorities and further declarations built by the system builder.
#include <gtest/gtest.h>

#include "builder_harness.h"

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

// Drives the builder with scripts of one callback per line and compares the dumped model.
// templateP leaves P open, so a script built on it must add its own procEnd. The third number of a
// depth line follows scope nesting: 1 outside a template, 2 inside one. Where no markSpan came
// first, errors carry the span 0-2147483647.
TEST(SystemBuilderTemplates, TemplatesAndLocations) {
  // Optional state labels are popped from the top of the expression stack, the rate before the
  // invariant: after 5 and 2 are pushed, s gets rate=2 and inv=5, while r, with a rate alone, gets
  // rate=1 and no invariant. A refused callback leaves the earlier state in place: a stays urgent
  // after the commit attempt, and init a, set by templateP, survives procStateInit x because x is
  // a variable.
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

  // Needs its own fixture because the builder's list of chart names has to be filled before the
  // script runs, which a script line here does not do.
  Fixture listed;
  // C is begun below with the same arguments as an ordinary template, so this entry is what turns
  // it into a chart. D is not listed and becomes a chart through its false second argument.
  listed.builder.lscTemplateNames.push_back("C");
  const std::string dump =
      listed.run("procBegin C true \"\" \"\"\nprocEnd\nprocBegin D false \"existential\" \"invariant\"\nprocEnd");
  // Kind and mode are dumped as empty because C was begun with two empty strings; being listed
  // supplies no defaults for them.
  EXPECT_NE(dump.find("chart C (LSC instance) free=0 sizes={} kind= mode= prechart=no"), std::string::npos) << dump;
  // D takes kind and mode from its last two arguments. Neither script calls hasPrechart, hence
  // prechart=no for both charts.
  EXPECT_NE(dump.find("chart D (LSC instance) free=0 sizes={} kind=existential mode=invariant prechart=no"),
            std::string::npos)
      << dump;
}

// Checks that labels reach the edge that is open and no other, and that every label callback still
// consumes its expression when there is no edge to receive it. Otherwise leftovers would shift the
// operands of later callbacks, which the depth lines would show. An edge without labels reads
// guard=1, sync=-, update=1 and prob=1.
TEST(SystemBuilderTemplates, EdgesAndTheirLabels) {
  // In the unknown source case procEdgeBegin zz must still open a scope, since procEdgeEnd closes
  // one: depth goes to 3 and back to 2. The labels 7, 8 and 9 must vanish and not overwrite the
  // previous edge a->b, which keeps guard=1. The span 20-21 stays in force for the later error
  // about yy. Among the select bindings, k and c are reported and left out, whereas x merely
  // shadows the global x and is still bound, with its type made constant.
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

// Checks how arguments bind to the parameters of T and which constants its array size depends on.
// The number after the instance name counts the instance's own parameters, and the last number of
// instantiationEnd counts the arguments on the stack. Failed instantiations must also leave the
// stacks and scopes balanced.
TEST(SystemBuilderSystem, InstantiationAndSystemLine) {
  // For Q(j) = T(j, N), i becomes j and n becomes N, leaving j as the one free parameter. The
  // array flags is sized by n, so its size depends on N, whose initialiser is M; hence
  // sizes={M,N}. On the system line, incProcPriority raises the priority for what follows, so A
  // gets 0 and B gets 1. The second A is refused because the name by then denotes the process and
  // no longer the instance.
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

// Covers declarations that gather several stack entries into one record. Each must take exactly
// its own operands, as most of the scripts confirm with a closing depth line.
TEST(SystemBuilderSystem, PrioritiesIoGanttProgressAndUpdates) {
  // Each declVar uses up one type, so the channel type is duplicated before every declaration and
  // the original is popped at the end. Without that last typePop a type would remain and the depth
  // checks would fail.
  const std::string channels =
      "typeChannel 0\ntypeDuplicate\ndeclVar a false\ntypeDuplicate\ndeclVar b false\n"
      "typeDuplicate\ndeclVar c false\ntypeDuplicate\ndeclVar d false\ntypePop\n";
  // defaultChanPriority stands where a channel expression would and is dumped as "-". For declIO P
  // 1 4, the one parameter is consumed, so template Next has none, and the four synchronisations
  // are sorted by their code: 1 sends c, 0 receives d, 2 leaves a undirected, and b with code 3
  // appears in no list. In the gantt chart, p belongs to the chart's scope and q to its entry's,
  // so q -> p + 1 resolves both; the entry's condition is pushed before its mapping. A guarded
  // progress measure likewise has its guard beneath the measure.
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

// Templates A and B without parameters, a template P(int[0,3] i,
// int[0,3] j) and a chart C with a prechart and lines A and B.
const std::string chart = R"(
procBegin A true "" ""
procEnd
procBegin B true "" ""
procEnd
exprNar 0
exprNar 3
typeBoundedInt 0
declParameter i false
exprNar 0
exprNar 3
typeBoundedInt 0
declParameter j false
procBegin P true "" ""
procEnd
typeInt 0
typeDuplicate
declVar v false
typePop
procBegin C false "existential" "invariant"
hasPrechart true
procInstanceLine
instanceName A false
procInstanceLine
instanceName B false
depth 0 0 2
)";

// The chart script leaves C open with lines A and B as numbers 0 and 1, so each line added here is
// number 2.
TEST(SystemBuilderScenarios, InstanceLines) {
  // A line with arguments has a scope of its own between instanceNameBegin and instancNameEnd,
  // hence depth 3 there and 2 afterwards. On failure the line itself remains, dumped with "-" for
  // its name, and its arguments are still consumed. Naming P without arguments is reported too, as
  // i and j stay unbound, but that line keeps the name.
  const Case cases[] = {
      {"line with the arguments of the open parameters",
       chart + R"(
procInstanceLine
instanceNameBegin P
depth 0 0 3
exprNar 1
exprNar 2
instancNameEnd P 2
depth 0 0 2
procEnd
)",
       {"chart C (LSC instance) free=0 sizes={} kind=existential mode=invariant prechart=yes",
        "  line 0 A free=0 sizes={}", "  line 2 P(1,2) i=1 j=2 free=0 sizes={}"}},
      {"too many arguments leave the line unnamed",
       chart + "procInstanceLine\ninstanceNameBegin P\nexprNar 1\nexprNar 2\nexprNar 3\ninstancNameEnd P 3\ndepth 0 0 "
               "2\nprocEnd",
       {"error 0-2147483647 $Too_many_arguments", "  line 2 - free=0 sizes={}"}},
      {"unknown template in a line with arguments is reported",
       chart +
           "procInstanceLine\ninstanceNameBegin Zz\nexprNar 1\nmarkSpan 5 6\ninstancNameEnd Zz 1\ndepth 0 0 2\nprocEnd",
       {"error 5-6 $Not_a_template", "  line 2 - free=0 sizes={}"}},
      {"open parameters without arguments",
       chart + "procInstanceLine\ninstanceName P false\nprocEnd",
       {"error 0-2147483647 $Wrong_number_of_arguments_in_instance_line_name", "  line 2 P free=0 sizes={}"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// Checks that a chart element with an unknown instance line is dropped together with its label,
// and that a label never falls back to an earlier element.
TEST(SystemBuilderScenarios, MessagesConditionsAndUpdates) {
  // The failed messages still consume their labels: message 0 keeps m? although the last label was
  // given with code 1. Likewise update 0 keeps its default label 1 when the update on zz fails and
  // v++ is discarded. Condition 0 asks to be hot but lies in the prechart, so it is made cold with
  // a warning; condition 1 lies outside and stays hot. Once an update has begun, a condition label
  // no longer reaches the condition before it: v is discarded and 5 goes to the update.
  const Case cases[] = {
      {"messages and the failed one's label",
       chart + R"(
typeChannel 0
declVar m false
procMessage A B 1 true
exprId m
procMessage 0
markSpan 8 9
procMessage A v 2 false
exprId m
procMessage 0
markSpan 10 11
procMessage zz B 3 false
exprId m
procMessage 1
depth 0 0 2
procEnd
instantiationBegin I 0 C
instantiationEnd I 0 C 0
depth 0 0 1
)",
       {"  message 0 0->1 at 1 prechart label=m?", "error 8-9 $No_such_instance_line_(destination)",
        "error 10-11 $No_such_instance_line_(source)", "chart instance I of C free=0 sizes={}"}},
      {"condition with bad anchors is reported per anchor",
       chart + "procCondition [A,zz,v] 3 false false\nexprTrue\nprocConditionLabel\ndepth 0 0 2\nprocEnd",
       {"error 0-2147483647 $No_such_instance_line_(anchor)"}},
      {"hot conditions are cold in the prechart",
       chart + R"(
procCondition [A,B] 1 true true
procCondition [B] 2 false true
exprId v
procConditionLabel
procLscUpdate A 4 false
procLscUpdate zz 5 false
exprId v
exprPostIncrement
procLscUpdateLabel
depth 0 0 2
procEnd
)",
       {"warning 0-2147483647 $In_the_prechart_all_conditions_are_cold",
        "  condition 0 lines=0;1; at 1 prechart cold label=1", "  condition 1 lines=1; at 2 hot label=v",
        "  update 0 line=0 at 4 label=1", "error 0-2147483647 $No_such_instance_line_(anchor)"}},
      {"a label belongs to the chart element just begun",
       chart + R"(
procCondition [A] 1 false false
procLscUpdate A 2 false
exprId v
procConditionLabel
exprNar 5
procLscUpdateLabel
depth 0 0 2
procEnd
)",
       {"  condition 0 lines=0; at 1 cold label=1", "  update 0 line=0 at 2 label=5"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// Pins the number of reports, which the earlier case with the same anchors does not spell out.
TEST(SystemBuilderScenarios, BadAnchorsAreEachReported) {
  Fixture fixture;
  const std::string dump = fixture.run(chart + "procCondition [A,zz,v] 3 false false\nprocEnd");
  std::size_t reports = 0;
  // Searching again from one past the last match is enough to count each report once, since the
  // message cannot overlap itself.
  for (std::size_t at = dump.find("$No_such_instance_line_(anchor)"); at != std::string::npos;
       at = dump.find("$No_such_instance_line_(anchor)", at + 1)) {
    ++reports;
  }
  // A is a valid line; zz is unknown and v is a variable, so two reports are due, one for each bad
  // anchor.
  EXPECT_EQ(reports, 2u) << dump;
  // One bad anchor is enough to drop the whole condition, even though A is valid. The two leading
  // spaces match the indentation of a dumped condition line.
  EXPECT_EQ(dump.find("  condition"), std::string::npos) << dump;
}

}  // namespace
