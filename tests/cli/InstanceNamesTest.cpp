#include "cli/InstanceNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// P has two parameters, Q one, R none; a, b and d are arrays.
const std::vector<std::string> instanceProcesses = {"P(0,0)", "P(0,1)", "P(1,0)", "P(1,1)", "Q(0)", "Q(1)", "R"};

TEST(InstanceNamesTest, InstancesAreWrittenAsQueriesWriteThemAndArraysKeepTheirBrackets) {
  const cli::InstanceNames names(instanceProcesses);
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"P[1][0].x < inf", "P(1,0).x < inf"},
      {"sup{Q[1].Q0 && P[0][1].L1}:", "sup{Q(1).Q0 && P(0,1).L1}:"},
      // Arrays, global or inside a process, keep their brackets.
      {"P[1][0].b[1] <= 1", "P(1,0).b[1] <= 1"},
      {"Q[1].b[0] + a[1] + R.d[1]", "Q(1).b[0] + a[1] + R.d[1]"},
      // A member named like an instance, and names that only start or end like one.
      {"R.Q[1] + XQ[1] + Q_[1]", "R.Q[1] + XQ[1] + Q_[1]"},
      // Index expressions are kept, brackets inside them included.
      {"forall (i : int[0,1]) P[i][a[i]].L0", "forall (i : int[0,1]) P(i,a[i]).L0"},
      // Fewer or more index groups than arguments: not a process.
      {"P[1].x", "P[1].x"},
      {"Q[1][0]", "Q[1][0]"},
      {"Q[1", "Q[1"},
      {"Q", "Q"},
      {"P(1,0).x already", "P(1,0).x already"},
      // Instances inside the index of an array, one right after another, and
      // after a member, a number or a blank, which are no instances.
      {"a[P[1][0].x] + b[Q[0]]", "a[P(1,0).x] + b[Q(0)]"},
      {"P[1][0]P[0][1]Q[1]", "P(1,0)P(0,1)Q(1)"},
      {"R.P[1][0] + 2P[1][0] + P [1][0] + P[1][0][1]", "R.P[1][0] + 2P[1][0] + P [1][0] + P[1][0][1]"},
      {"[Q[1]][", "[Q(1)]["},
      // Plot data: the series' names are rewritten, the numbers beside them kept.
      {"D 'Q[1].b[0]' l 0xff0000 2 0 1e+06 2.5 Q[1] \\", "D 'Q(1).b[0]' l 0xff0000 2 0 1e+06 2.5 Q(1) \\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names.rewrite(c.text), c.expected) << c.text;
  }
}

TEST(InstanceNamesTest, WithoutInstanceArgumentsNothingChanges) {
  for (const cli::InstanceNames& names : {cli::InstanceNames(), cli::InstanceNames({"P", "Q"})}) {
    EXPECT_EQ(names.rewrite("P[1].x + Q[0]"), "P[1].x + Q[0]");
  }
}
}  // namespace
