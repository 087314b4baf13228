// Statistical queries through the two executables, as subprocesses, at the
// thread count they take by themselves (every core) and on one thread: the
// verifier's report from one seed is the same on both, and a seed it chose
// itself repeats the report when given back; the server, which seeds itself
// from the clock, gives the same replies where the runs cannot differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/ServerClient.h"
#include "tests/support/TempDir.h"

namespace server::testing {
namespace {
const std::string FISCHER = std::string(ZORVEL_SOURCE_DIR) + "/examples/fischer.xml";
const std::string RATES = std::string(ZORVEL_SOURCE_DIR) + "/tests/e2e/rates.xml";

// One query of each statistical kind on the shipped example.
const std::vector<std::string> QUERIES = {
    "Pr[<=100](<> P(1).cs)",
    "Pr[<=100](<> P(1).cs) >= 0.9",
    "Pr[<=20](<> P(1).cs) >= Pr[<=20](<> P(2).wait)",
    "E[<=100; 500](max: P(1).x)",
    "simulate 50 [<=30] {P(1).x, id}",
    "MITL (P(1).A U[0;30] P(1).cs)",
};

/** The verifier's standard output for `arguments`, without the lines of time and memory, which vary. */
std::string report(std::vector<std::string> arguments) {
  for (const std::string& query : QUERIES) {
    arguments.push_back("-q");
    arguments.push_back(query);
  }
  const Conversation run = converseWithArguments(ZORVEL_VERIFY_PATH, arguments, {"ZORVEL_THREADS"}, "");
  // 0 or 1: a hypothesis may be rejected, but nothing fails.
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << visible(run.errors);
  std::istringstream lines(run.output);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" peak") == std::string::npos) {
      kept += line + "\n";
    }
  }
  return kept;
}

TEST(StatisticalThreadsEndToEnd, TheVerifiersReportFromOneSeedIsTheSameOnEveryCoreAndOnOne) {
  const std::string everyCore = report({"--seed", "4711", FISCHER});
  EXPECT_EQ(everyCore.find("seed"), std::string::npos) << "a given seed is not shown\n" << everyCore;
  EXPECT_EQ(report({"--seed", "4711", "--threads", "1", FISCHER}), everyCore);
}

// The files of every plot of a large simulation, from one seed, on every
// core and on one thread: the same files with the same bytes.
TEST(StatisticalThreadsEndToEnd, ThePlotFilesOfALargeSimulationAreTheSameOnEveryCoreAndOnOne) {
  auto plotFiles = [](const std::vector<std::string>& threads) {
    testsupport::TempDir dir;
    std::vector<std::string> arguments = {"--seed", "90210", "--plot", dir.path};
    arguments.insert(arguments.end(), threads.begin(), threads.end());
    arguments.insert(arguments.end(), {FISCHER, "-q", "simulate 2000 [<=50] {P(1).x, id, P(4).x}"});
    const Conversation run = converseWithArguments(ZORVEL_VERIFY_PATH, arguments, {"ZORVEL_THREADS"}, "");
    EXPECT_EQ(run.exitCode, 0) << visible(run.errors);
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      files[entry.path().filename().string()] = text.str();
    }
    return files;
  };
  const std::map<std::string, std::string> everyCore = plotFiles({});
  ASSERT_EQ(everyCore.size(), 2u);
  ASSERT_EQ(everyCore.count("query-1-1-simulations-2000.csv"), 1u);
  const std::map<std::string, std::string> one = plotFiles({"--threads", "1"});
  ASSERT_EQ(one.size(), everyCore.size());
  for (const auto& [name, text] : everyCore) {
    // Not compared as strings: a failure would print megabytes.
    EXPECT_TRUE(one.count(name) == 1 && one.at(name) == text) << name << " differs";
  }
}

TEST(StatisticalThreadsEndToEnd, TheSeedTheVerifierChoseRepeatsItsReport) {
  const std::string chosen = report({FISCHER});
  // "    seed N (--seed N repeats the runs)" after every statistical query.
  const std::string mark = "    seed ";
  const std::size_t at = chosen.find(mark);
  ASSERT_NE(at, std::string::npos) << chosen;
  const std::string seed = chosen.substr(at + mark.size(), chosen.find(' ', at + mark.size()) - at - mark.size());
  std::string expected;
  std::istringstream lines(chosen);
  std::size_t seedLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == mark + seed + " (--seed " + seed + " repeats the runs)") {
      ++seedLines;
    } else {
      expected += line + "\n";
    }
  }
  EXPECT_EQ(seedLines, QUERIES.size()) << chosen;
  EXPECT_EQ(report({"--seed", seed, "--threads", "1", FISCHER}), expected);
}

TEST(StatisticalThreadsEndToEnd, TheServerAnswersCertainRunsAlikeOnEveryCoreAndOnOne) {
  // P leaves A between times 5 and 6 in every run; Q leaves Q0 within 10
  // time units but with probability e^-50.
  std::ifstream file(RATES);
  std::ostringstream document;
  document << file.rdbuf();
  std::string input = "newXMLSystem3\n" + document.str() + "\n.\n";
  // No run reaches anything it could sample the time of, so no reply
  // depends on the runs' random delays.
  for (const char* query : {"Pr[<=4](<> P.B)", "Pr[<=7](<> P.B) >= 0.9", "Pr[<=4](<> P.B) >= 0.1",
                            "Pr[<=10](<> Q.Q1) >= Pr[<=4](<> P.B)", "E[<=4; 20](max: y)",
                            "MITL (P.A U[0;4] P.B)"}) {
    input += "modelCheck\n" + std::string(query) + "\n.\n";
  }
  const Conversation everyCore = converseWithArguments(ZORVEL_SERVER_PATH, {}, {"ZORVEL_THREADS"}, input);
  const Conversation one = converseWithArguments(ZORVEL_SERVER_PATH, {"--threads", "1"}, {"ZORVEL_THREADS"}, input);
  EXPECT_EQ(everyCore.exitCode, 0);
  EXPECT_EQ(visible(everyCore.output), visible(one.output));
  EXPECT_NE(everyCore.output.find("ok\nT\nM (738 runs) Pr(<> ......) in [0,0..05]"), std::string::npos)
      << visible(everyCore.output);
}
}  // namespace
}  // namespace server::testing
