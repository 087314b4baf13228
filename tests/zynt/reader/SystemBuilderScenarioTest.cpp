// Scenario charts built by the system builder: instance lines, messages,
// conditions and updates, and their anchors.
#include <gtest/gtest.h>

#include "BuilderHarness.h"

namespace {

using builder_test::Case;
using builder_test::expectCase;
using builder_test::Fixture;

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

TEST(SystemBuilderScenarios, InstanceLines) {
  // instanceNameBegin opens a third scope, and instancNameEnd must close it and consume the
  // arguments on the failing paths too. With P 2 the arguments bind in order, 1 to i and 2 to j.
  // With three arguments nothing is bound and the line stays, printed with "-" for its name.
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

TEST(SystemBuilderScenarios, MessagesConditionsAndUpdates) {
  // A message, condition or update that fails still takes its label off the expression stack, and
  // the label must not fall to an earlier element: after the update on zz fails, v++ is dropped
  // and the update on A keeps the label 1. In the last case procConditionLabel arrives when an
  // update is the newest element, so v goes to neither, and procLscUpdateLabel then gives the
  // update its 5.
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

// Of the three anchors just A is a line; zz is unknown and v is a variable, so two reports are
// due. One bad anchor is enough to keep the condition out of the chart, even beside a good one.
TEST(SystemBuilderScenarios, BadAnchorsAreEachReported) {
  Fixture fixture;
  const std::string dump = fixture.run(chart + "procCondition [A,zz,v] 3 false false\nprocEnd");
  std::size_t reports = 0;
  // Counts occurrences, because finding the text once would not tell one report from two.
  for (std::size_t at = dump.find("$No_such_instance_line_(anchor)"); at != std::string::npos;
       at = dump.find("$No_such_instance_line_(anchor)", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 2u) << dump;
  // The two leading spaces match the dump's own entries for conditions, such as "  condition 0".
  EXPECT_EQ(dump.find("  condition"), std::string::npos) << dump;
}

}  // namespace
