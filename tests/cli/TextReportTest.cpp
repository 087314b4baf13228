// The verifier's text as a user reads it and types it back: results with
// their intervals and formulas, names written as queries write them.
#include "cli/TextReport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Verifier.h"
#include "tests/cli/InProcessRun.h"
#include "tests/support/TempDir.h"
#include "verifier/ParallelReachability.h"

namespace textreport_test {
namespace fs = std::filesystem;

// The example model from the source tree, not one built for the test. Expected lines below depend
// on its contents, such as the maximum of 4 for id and the location names wait and req, so editing
// the example can break them.
const std::string fischerModel = std::string(ZORVEL_SOURCE_DIR) + "/examples/fischer.xml";

using clitest::InProcessRun;
using clitest::runInProcess;

using testsupport::TempDir;

/** True when some line of `text` matches `pattern` as a whole. */
bool hasLine(const std::string& text, const std::string& pattern) {
  // The pattern has to cover the complete line, so callers write out the leading spaces and escape
  // parentheses, brackets and braces.
  const std::regex expression(pattern);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, expression)) {
      return true;
    }
  }
  return false;
}

/** A model whose template P has two parameters, a local array and a global one; Q has one parameter. */
const char* const parameterModel =
    "<nta><declaration>int a[2]; typedef int[0,1] r_t;</declaration>"
    "<template><name>P</name><parameter>const r_t i, const r_t j</parameter>"
    "<declaration>clock x; int b[2]; int c;</declaration>"
    "<location id=\"l0\"><name>L0</name><label kind=\"invariant\">x &lt;= 3</label></location>"
    "<location id=\"l1\"><name>L1</name></location><init ref=\"l0\"/>"
    "<transition><source ref=\"l0\"/><target ref=\"l1\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"assignment\">b[1] = 1, a[i] = 1, c = 2</label></transition></template>"
    "<template><name>Q</name><parameter>const r_t k</parameter><declaration>int b[2];</declaration>"
    "<location id=\"q\"><name>Q0</name></location><init ref=\"q\"/></template>"
    "<system>system P, Q;</system></nta>";

// Each case lists lines (regular expressions) that the output must hold.
TEST(TextReportTest, ResultsNameWhatTheyMeasureAsAQueryWritesIt) {
  // Holds the model file for as long as the cases run; each case reads it again by path.
  TempDir dir;
  const std::string parameters = dir.file("parameters.xml", parameterModel);
  // Stands for figures that come from random runs and cannot be fixed in advance. It accepts a
  // sign, decimals and an exponent, but not "inf".
  const std::string number = R"(-?[0-9.e+-]+)";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
    // Selects the stream to search. Cases that expect a report leave it out; the one with an
    // unknown member sets it, because its message goes to the error stream.
    bool onStandardError = false;
  };
  // In parameterModel, P(1,0) has i = 1, so its edge sets a[1] and leaves a[0] at 0. Q does not
  // assign its own b, hence the bound 0. L1 has no invariant, so x has no upper bound there, and
  // since x is not reset after the guard x >= 1, its infimum in L1 is 1.
  const std::vector<Case> cases = {
      // An expected value prints its confidence interval, as a probability does.
      {{fischerModel, "-q", "E[<=100; 200](max: id)"},
       {R"(    \(200 runs\) E\(max\) = 4 in \[4,4\])", R"(    with confidence 0\.95\.)"}},
      {{fischerModel, "-q", "E[<=10; 100](max: P(1).x)"},
       {R"(    \(100 runs\) E\(max\) = )" + number + R"( in \[)" + number + "," + number + R"(\])",
        R"(    with confidence 0\.95\.)"}},
      {{fischerModel, "--alpha", "0.1", "-q", "E[<=10; 100](min: P(1).x)"},
       {R"(    \(100 runs\) E\(min\) = )" + number + R"( in \[)" + number + "," + number + R"(\])",
        R"(    with confidence 0\.9\.)"}},
      // An MITL estimate names its formula.
      {{fischerModel, "-q", "MITL (P(1).A U[0;5] P(1).req)"},
       {R"(    \(738 runs\) Pr\(MITL \(P\(1\)\.A U\[0;5\] P\(1\)\.req\)\) in \[)" + number + "," + number + R"(\])"}},
      // Process instances as queries write them, arrays with their brackets.
      {{fischerModel, "-q", "sup{P(1).wait}: P(1).x"}, {R"(    sup\{P\(1\)\.wait\}:)", R"(    P\(1\)\.x < inf)"}},
      {{parameters, "-q", "sup: P(1,0).x, P(1,0).b[1], Q(1).b[0], a[1]"},
       {R"(    P\(1,0\)\.x < inf)", R"(    P\(1,0\)\.b\[1\] <= 1)", R"(    Q\(1\)\.b\[0\] <= 0)",
        R"(    a\[1\] <= 1)"}},
      {{parameters, "-q", "inf{P(1,0).L1}: P(1,0).x"}, {R"(    inf\{P\(1,0\)\.L1\}:)", R"(    P\(1,0\)\.x >= 1)"}},
      {{parameters, "--trace", "some", "-q", "E<> P(1,0).L1"},
       {R"(    --> P\(1,0\): L0 -> L1  \{guard x >= 1; update b\[1\] := 1, a\[i\] := 1, c := 2\})",
        R"(      variables: a\[0\]=0 a\[1\]=1 .* P\(1,0\)\.b\[1\]=1 P\(1,0\)\.c=2 .*)",
        R"(      clocks:    P\(0,0\)\.x>=1, .*)"}},
      {{fischerModel, "-q", "E<> P(1).nowhere"},
       {R"(-q: error in query 'E<> P\(1\)\.nowhere': P\(1\) has no member named nowhere)"},
       true},
  };
  // The empty string stands for no flag, so the run picks its own thread count; the same lines
  // must appear on one thread.
  for (const std::string threads : {"", "1"}) {
    for (const Case& test : cases) {
      std::vector<std::string> arguments = test.arguments;
      if (!threads.empty()) {
        // Goes in front of the copied arguments, so the model and its queries keep their order.
        arguments.insert(arguments.begin(), {"--threads", threads});
      }
      // The exit status is not compared, since the cases mix reports with an input error; the
      // expected lines decide.
      const InProcessRun run = runInProcess(arguments);
      const std::string& text = test.onStandardError ? run.err : run.out;
      for (const std::string& line : test.lines) {
        EXPECT_TRUE(hasLine(text, line)) << "no line " << line << " in\n" << text << run.err;
      }
    }
  }
}

// Process names must read P(1) both in the data a plot file holds and in the title of a drawing.
TEST(TextReportTest, PlotFilesNameProcessInstancesAsQueriesDo) {
  TempDir dir;
  const InProcessRun run =
      runInProcess({"--plot", dir.path, fischerModel, "-q", "simulate 1 [<=5] {P(1).x}", "-q", "E[<=5; 20](max: P(1).x)"});
  // Stops here when the run failed, with its error text, before the plot files are looked for.
  ASSERT_EQ(run.status, 0) << run.err;
  // The first number in the file name follows the query's place on the command line: 1 for the
  // simulation, 2 for the expected value.
  std::ifstream csv(dir.path + "/query-1-1-simulations-1.csv");
  std::string header;
  std::string first;
  std::getline(csv, header);
  // The second line is the first row of data; the header is read just to get past it.
  std::getline(csv, first);
  // The name is quoted in the row, and the 0 after it is the start of the simulation.
  EXPECT_EQ(first.rfind("\"P(1).x\",0,", 0), 0u) << first;
  std::ifstream svg(dir.path + "/query-2-5-frequency-histogram.svg");
  std::stringstream drawing;
  drawing << svg.rdbuf();
  // A drawing that could not be opened leaves the string empty and fails here, which the next
  // check alone would not notice.
  EXPECT_NE(drawing.str().find("max: P(1).x"), std::string::npos);
  // The bracket form of the instance name must not appear anywhere in the drawing.
  EXPECT_EQ(drawing.str().find("P[1]"), std::string::npos);
}
}  // namespace textreport_test
