/*
 * Compiles whole models from text and checks the resulting system, the failure texts and the
 * written dumps, then runs a separate switches program to check what its environment variables do.
 * The fixture's compiler works on the model that load fills, so loading has to come before
 * compile. The channel table is shared by the whole process, which is why tests that compile a
 * further model clear it first. Golden dumps are compared as whole strings, so any change in their
 * text fails the test.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/compiler/CompilerFixture.h"

#ifndef ZORVEL_COMPILER_GOLDEN_DIR
#error "the directory of the golden dumps is set by the build"
#endif

namespace compilertest {
namespace {

class CompileDriverTest : public CompilerFixture {
 protected:
  // A failed ASSERT inside load returns from load alone, so the check after it keeps a rejected
  // model from being compiled.
  void compileModel(const std::string& declarations, const std::string& processes) {
    load(declarations, processes);
    ASSERT_FALSE(HasFatalFailure());
    compiled = compiler->compile();
  }
  // Loading stays outside failureOf: a model the reader rejects fails the test, and only errors
  // raised by compile come back as text.
  std::string compileFailure(const std::string& declarations, const std::string& processes) {
    load(declarations, processes);
    return failureOf([&] { compiler->compile(); });
  }
  // Whether channel a is ordered above channel b.
  bool above(int a, int b) const {
    return system().channelPriorities().test(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
  }
  ObjectRef<System> compiled;
};

TEST_F(CompileDriverTest, GanttRowsAndProgressMeasures) {
  compileModel("int[0,3] v;",
               "process P() { state A; init A; } system P;"
               "progress { v; v > 1 : v + 1; }"
               "gantt { g(i : int[0,1], j : int[0,2]) : v == i -> j; h : for (k : int[0,3]) v == k -> k; }");
  ASSERT_EQ(system().progressMeasures.size(), 2u);
  // A measure written without a guard keeps a null one, so code that evaluates guards has to test
  // for that.
  EXPECT_EQ(system().progressMeasures[0].guard.get(), nullptr);
  EXPECT_NE(system().progressMeasures[1].guard.get(), nullptr);

  std::vector<std::string> names;
  for (const GanttRow& row : system().ganttCharts) {
    names.push_back(row.name + "#" + std::to_string(row.rowIndex));
  }
  // The first parameter varies fastest, and row numbers run on across charts: g fills 2 * 3 rows,
  // 0 to 5, so h gets 6.
  EXPECT_EQ(names,
            (std::vector<std::string>{"g(0,0)#0", "g(1,0)#1", "g(0,1)#2", "g(1,1)#3", "g(0,2)#4", "g(1,2)#5", "h#6"}));
  const GanttRow& h = system().ganttCharts.back();
  // The for loop over k is unrolled into one entry per value, each with its own k bound in the
  // expression, so entry 2 evaluates to 2.
  ASSERT_EQ(h.entries.size(), 4u);
  TestState s(system());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(h.entries[static_cast<std::size_t>(k)].second->evaluate(&s), k);
  }
}

TEST_F(CompileDriverTest, ChannelPriorities) {
  compileModel("chan a, b, c, d, e; chan priority a, b < c; chan priority default < d;",
               "process P() { state A; init A; } system P;");
  EXPECT_TRUE(system().prioritiesDeclared);
  // The indices follow the declaration order from 1: a is 1, b is 2, c is 3, d is 4 and e is 5.
  EXPECT_TRUE(above(3, 1));
  EXPECT_TRUE(above(3, 2));
  // a and b share a level, so neither is above the other.
  EXPECT_FALSE(above(1, 2));
  EXPECT_FALSE(above(2, 1));
  // Channels no group mentions take the place of default.
  EXPECT_TRUE(above(4, 5));
  // The two priority declarations have no channel in common, so d and a stay unordered.
  EXPECT_FALSE(above(4, 1));
}

TEST_F(CompileDriverTest, InconsistentPrioritiesNameBothChannels) {
  EXPECT_EQ(compileFailure("chan a, b; chan priority a < b; chan priority b < a;",
                           "process P() { state A; init A; } system P;"),
            "$Inconsistent_priorities_for_channels a $and b");
}

TEST_F(CompileDriverTest, FeatureFlags) {
  compileModel("bool g;", "process P() { state A; init A; } system P;");
  EXPECT_TRUE(system().globalState);
  ChannelTable::global().clear();
  ZYNT::TimedAutomataSystem quiet;
  ASSERT_TRUE(ZYNT::loadTextModelBuffer("const int N = 2;\nprocess P() { state A; init A; } system P;", quiet, true));
  // The compiler works on quiet by reference; quiet is declared first and so is destroyed after
  // it.
  ObjectRef<Compiler> other = new Compiler(quiet);
  EXPECT_FALSE(other->compile()->globalState);
}

TEST_F(CompileDriverTest, NestedBranchpointsAreRefused) {
  EXPECT_EQ(compileFailure("int x;",
                           "process P() { state A, B; branch q, r; init A; "
                           "trans A -> q { }, q -> r { }, r -> B { }; } system P;"),
            "Nested branchpoints are not supported");
}

// The dumps of a few models, checked in and compared whole. Set
// ZORVEL_UPDATE_GOLDEN to rewrite them after an intended change.
TEST_F(CompileDriverTest, GoldenDumps) {
  struct Case {
    const char* file;
    const char* declarations;
    const char* processes;
  };
  const Case cases[] = {
      {"globals.dump",
       "int[0,3] i = 1; bool b; const int K = 4; clock x; int a[2]; struct { int f; bool g; } r; meta int m;",
       "process P() { state A { x <= 3 }, B; init A; trans A -> B { guard i < K && x > 1; assign i = i + 1, x = 0; }; "
       "} "
       "system P;"},
      {"families.dump", "chan c[2]; urgent chan u; broadcast chan bc; int[0,2] n;",
       "process P(const int[0,1] id) { state A; init A; trans A -> A { select k : int[0,1]; sync c[k]!; "
       "assign n = k; }, A -> A { sync u?; }; } "
       "process Q() { state A, B; branch q; commit B; init A; trans A -> q { sync bc!; }, q -> A { }, q -> B { }; } "
       "system P, Q;"},
      {"functions.dump", "int[0,9] v; chan a, b; chan priority a < b; int twice(int p) { return p * 2; }",
       "process P() { state A; init A; trans A -> A { guard twice(v) < 9; sync a!; assign v = twice(v) % 10; }; } "
       "system P; progress { v; } gantt { g(i : int[0,1]) : v == i -> 1; }"},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty table, so no channel of the previous model is left for the
    // next dump.
    ChannelTable::global().clear();
    ZYNT::TimedAutomataSystem own;
    const std::string source = std::string(c.declarations) + "\n" + c.processes;
    const bool accepted = ZYNT::loadTextModelBuffer(source.c_str(), own, true);
    ASSERT_TRUE(accepted) << source << "\n" << (own.anyErrors() ? own.errorList()[0].text() : "");
    ObjectRef<Compiler> ownCompiler = new Compiler(own);
    // Recording has to be on before compile runs, since writeDump comes only afterwards.
    ownCompiler->setDumpRecording(true);
    ownCompiler->compile();
    std::ostringstream dump;
    ownCompiler->writeDump(dump);
    const std::string path = std::string(ZORVEL_COMPILER_GOLDEN_DIR) + "/" + c.file;
    // Being set is enough, even to an empty value. The temporary stream closes at the end of its
    // statement, so the read below sees the new text and the comparison passes in an updating run.
    if (std::getenv("ZORVEL_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(path) << dump.str();
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(dump.str(), expected.str()) << c.file;
  }
}

}  // namespace
}  // namespace compilertest

namespace compilertest {
namespace {

// status is the raw wait status from pclose, to be unpacked with WIFEXITED before WEXITSTATUS.
struct ChildResult {
  int status;
  std::string out;
};

// Runs the switches program on the model with the environment prefix.
ChildResult runChild(const std::string& environment, const std::string& model) {
  // mkstemp writes the unique name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/compile_switches_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // Only the name is needed; the model is written through a stream of its own, closed before the
  // child starts.
  close(fd);
  std::ofstream(path) << model;
  // The dump ends the process without unwinding main's objects: the leak
  // check of sanitizer builds would turn that into a failing exit code.
  const std::string command = "env -u ZORVEL_COMPILE_ONLY -u ZORVEL_DEBUG_VM ASAN_OPTIONS=detect_leaks=0 " +
                              environment + " " + ZORVEL_COMPILE_SWITCHES + " " + path + " 2>/dev/null";
  // The command first unsets both switches, so values inherited from the test's own environment
  // don't count. If popen fails, -1 stays as the status and WIFEXITED rejects it.
  ChildResult result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, n);
  }
  // pclose waits for the child, so the model file is removed only once nobody reads it any more.
  result.status = pclose(pipe);
  std::remove(path);
  return result;
}

const char* const SWITCH_MODEL = "int[0,3] i = 1;\nprocess P() { state A, B; init A; trans A -> B { }; } system P;";

TEST(CompileSwitches, CompileOnlyWritesTheDumpAndEnds) {
  // The switch is given no value here: its presence alone selects the dump.
  const ChildResult child = runChild("ZORVEL_COMPILE_ONLY=", SWITCH_MODEL);
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(child.out.rfind("layout\n#index:const:value\n", 0), 0u);
  // The line carries the range 0 to 3 and the initial value 1 of i.
  EXPECT_NE(child.out.find("\n1:var:0:3:1:0:i\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("\nexpressions\n#address:reads:writes:text\n"), std::string::npos);
}

TEST(CompileSwitches, DebugListingWinsAndCompilationGoesOn) {
  const ChildResult child = runChild("ZORVEL_COMPILE_ONLY=1 ZORVEL_DEBUG_VM=1", SWITCH_MODEL);
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  // With both switches set no layout dump appears, only the debug listing.
  EXPECT_EQ(child.out.find("layout\n"), std::string::npos);
  EXPECT_NE(child.out.find("name: 'i'"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace compilertest
