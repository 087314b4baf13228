// Statistical queries on several threads, through the command loop in this
// process: from the same seed the replies are byte for byte those of one
// thread, for every kind of statistical query (estimates, hypothesis tests
// that stop early, comparisons, expected values, simulations, MITL), on the
// end-to-end models and the shipped example. A run that fails to evaluate
// ends its query with the error one thread gives, and the next query is
// answered.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/CommandLoop.h"
#include "server/Session.h"
#include "server/ThreadCount.h"
#include "smc/RandomSource.h"
#include "tests/server/ServerClient.h"
#include "verifier/ParallelReachability.h"

namespace server::testing {
namespace {
const std::string SOURCE_DIR = ZORVEL_SOURCE_DIR;

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string modelCheck(const std::string& query) { return "modelCheck\n" + query + "\n.\n"; }

/**
 * Everything the command loop answers to the upload of `document` and
 * `commands`, with the search's thread limit at `threads` and the
 * process-wide seed at `seed` when the session starts.
 */
std::string replies(const std::string& document, const std::string& commands, int32_t threads, uint32_t seed) {
  const int32_t threadsBefore = verifier::searchThreadLimit();
  verifier::setSearchThreadLimit(threads);
  setRandomSeed(seed);
  Session session;
  std::istringstream in("newXMLSystem3\n" + document + "\n.\n" + commands);
  std::ostringstream out;
  runCommandLoop(session, in, out);
  verifier::setSearchThreadLimit(threadsBefore);
  return out.str();
}

struct Case {
  const char* model;  // relative to the source directory
  const char* query;
};

// Each kind of statistical query on each model that has it. The queries
// after the first of a conversation take later seeds: the seed a query
// leaves behind must not depend on the threads either.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"examples/fischer.xml", "Pr[<=100](<> P(1).cs)"},
      {"examples/fischer.xml", "Pr[<=100]([] !P(2).cs)"},
      // Stops after about a hundred runs, well inside what eight threads
      // simulate ahead.
      {"examples/fischer.xml", "Pr[<=100](<> P(1).cs) >= 0.9"},
      {"examples/fischer.xml", "Pr[<=100](<> P(1).cs) <= 0.5"},
      {"examples/fischer.xml", "Pr[<=20](<> P(1).cs) >= Pr[<=20](<> P(2).wait)"},
      {"examples/fischer.xml", "E[<=100; 300](max: P(1).x)"},
      {"examples/fischer.xml", "E[<=50; 300](min: id)"},
      {"examples/fischer.xml", "simulate 40 [<=30] {P(1).x, id}"},
      // Enough runs for the threads to take blocks of many runs each.
      {"examples/fischer.xml", "simulate 1500 [<=60] {P(1).x, id, P(2).x}"},
      {"examples/fischer.xml", "simulate 600 [#<=40] {id, P(3).x}"},
      {"examples/fischer.xml", "MITL (P(1).A U[0;30] P(1).cs)"},
      {"tests/e2e/rates.xml", "Pr[<=10](<> Q.Q1)"},
      {"tests/e2e/rates.xml", "Pr[<=7](<> P.B) >= 0.9"},
      {"tests/e2e/rates.xml", "Pr[<=10](<> Q.Q1) >= Pr[<=4](<> P.B)"},
      {"tests/e2e/rates.xml", "E[<=4; 20](max: y)"},
      {"tests/e2e/rates.xml", "simulate 9 [<=8] {x, y}"},
      {"tests/e2e/rates.xml", "MITL (P.A U[0;7] P.B)"},
      {"tests/e2e/mutex.xml", "Pr[<=100](<> P(1).cs && P(2).cs)"},
      {"tests/e2e/mutex.xml", "Pr[<=100](<> P(1).cs) >= 0.5"},
      {"tests/e2e/broadcast.xml", "E[<=10; 20](max: x)"},
      {"tests/e2e/broadcast.xml", "Pr[<=10](<> C.C2)"},
      {"tests/e2e/data.xml", "simulate 5 [<=5] {total}"},
      {"tests/e2e/progress.xml", "Pr[<=100](<> Counter.B) >= 0.5"},
  };
  return table;
}

TEST(StatisticalThreads, RepliesFromOneSeedAreTheSameOnEveryThreadCount) {
  constexpr uint32_t SEED = 20261218;
  for (const Case& c : cases()) {
    const std::string document = readFile(SOURCE_DIR + "/" + c.model);
    ASSERT_FALSE(document.empty()) << c.model;
    // The query twice: the second takes the seed the first left behind.
    const std::string commands = modelCheck(c.query) + modelCheck(c.query);
    const std::string one = replies(document, commands, 1, SEED);
    ASSERT_EQ(one.find("error"), std::string::npos) << c.model << ": " << c.query << "\n" << visible(one);
    for (const int32_t threads : {2, 8, server::availableCores()}) {
      EXPECT_EQ(visible(replies(document, commands, threads, SEED)), visible(one))
          << c.model << ": " << c.query << " on " << threads << " threads";
    }
  }
}

// The runs of the shipped example are random: another seed gives another
// estimate, so the comparison above compares drawn figures, not constants.
TEST(StatisticalThreads, AnotherSeedDrawsOtherRuns) {
  const std::string document = readFile(SOURCE_DIR + "/examples/fischer.xml");
  for (const char* query : {"Pr[<=10](<> P(1).cs)", "E[<=100; 300](max: P(1).x)"}) {
    EXPECT_NE(replies(document, modelCheck(query), 8, 1), replies(document, modelCheck(query), 8, 2)) << query;
  }
}

// A process that loops 40 times in A, then leaves it for B, setting i
// beyond the array's last index on one edge in `edgesPerFailure` (the
// others set it to 1), so that some runs fail to evaluate a[i] on their
// 41st step. Runs that long keep every thread busy, so that threads meet
// failing runs out of order.
std::string failingModel(int edgesPerFailure) {
  const std::string toB = "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">n == 40</label>";
  std::string edges =
      "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">n &lt; 40</label>"
      "<label kind=\"assignment\">n = n + 1</label></transition>";
  for (int k = 1; k < edgesPerFailure; ++k) {
    edges += toB + "<label kind=\"assignment\">i = 1</label></transition>";
  }
  edges += toB + "<label kind=\"assignment\">i = 5</label></transition>";
  return "<nta><declaration>int a[2]; int i = 0; int n = 0;</declaration><template><name>P</name>"
         "<location id=\"a\"><name>A</name><label kind=\"exponentialrate\">1</label></location>"
         "<location id=\"b\"><name>B</name><label kind=\"exponentialrate\">1</label></location><init ref=\"a\"/>" +
         edges +
         "<transition><source ref=\"b\"/><target ref=\"a\"/><label kind=\"assignment\">i = 0, n = 0</label>"
         "</transition></template><system>system P;</system></nta>";
}

// The reply is the error of the first failing run in run order, whichever
// kind of query meets it, and the next query is answered.
TEST(StatisticalThreads, ARunThatFailsToEvaluateEndsTheQueryAsOnOneThread) {
  const std::string document = failingModel(17);
  const std::string next = modelCheck("Pr[<=1000](<> P.B)");
  for (const char* query : {"Pr[<=1000](<> a[i] == 1)", "Pr[<=1000](<> a[i] == 1) >= 0.5",
                            "E[<=1000; 400](max: a[i])", "simulate 400 [<=1000] {a[i]}",
                            "Pr[<=1000](<> a[i] == 1) >= Pr[<=1000](<> P.B)", "MITL (P.A U[0;1000] a[i] == 1)"}) {
    const std::string one = replies(document, modelCheck(query) + next, 1, 7);
    // The error verdict with its reason, then the next query's answer.
    ASSERT_NE(one.find("ok\nE\nM Index out of range"), std::string::npos) << query << "\n" << visible(one);
    ASSERT_NE(one.find("ok\nT\nM (738 runs)"), std::string::npos) << query << "\n" << visible(one);
    for (const int32_t threads : {2, 8, server::availableCores()}) {
      EXPECT_EQ(visible(replies(document, modelCheck(query) + next, threads, 7)), visible(one))
          << query << " on " << threads << " threads";
    }
  }
}

// One run in 50 fails as it enters B; the test accepts after 74 runs
// that all succeed. On one thread some seeds decide before the first
// failing run and others fail first. Several threads simulate runs past the
// stop, failing ones among them: those are dropped, and every seed gives
// the one-thread reply.
TEST(StatisticalThreads, ASequentialTestThatStopsBeforeAFailingRunIgnoresIt) {
  const std::string document = failingModel(50);
  const std::string query = modelCheck("Pr[<=1000](<> P.B && a[i] == 0) >= 0.5");
  int decided = 0;
  int failed = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    const std::string one = replies(document, query, 1, seed);
    decided += one.find("ok\nT\nM (74 runs)") != std::string::npos ? 1 : 0;
    failed += one.find("ok\nE\nM Index out of range") != std::string::npos ? 1 : 0;
    EXPECT_EQ(visible(replies(document, query, 8, seed)), visible(one)) << "seed " << seed;
  }
  EXPECT_GT(decided, 0);
  EXPECT_GT(failed, 0);
}
}  // namespace
}  // namespace server::testing
