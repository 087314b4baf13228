// E<>* and A[]* over pipes: verdicts byte for byte on a model where drift
// accumulated over a cycle reaches a state that no exact run reaches, and
// the same verdicts as E<> and A[] on models without such cycles.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/support/BenchModels.h"

#include "ModelDocuments.h"

namespace server::testing {
namespace {
std::string location(const char* id, const char* name, const char* invariant = nullptr, const char* kind = nullptr) {
  std::string text = std::string("<location id=\"") + id + "\"><name>" + name + "</name>";
  if (invariant != nullptr) {
    text += std::string("<label kind=\"invariant\">") + invariant + "</label>";
  }
  if (kind != nullptr) {
    text += std::string("<") + kind + "/>";
  }
  return text + "</location>";
}

std::string edge(const char* from, const char* to, const char* guard, const char* assignment = nullptr) {
  std::string text = std::string("<transition><source ref=\"") + from + "\"/><target ref=\"" + to + "\"/>";
  if (guard != nullptr) {
    text += std::string("<label kind=\"guard\">") + guard + "</label>";
  }
  if (assignment != nullptr) {
    text += std::string("<label kind=\"assignment\">") + assignment + "</label>";
  }
  return text + "</transition>";
}

std::string document(const std::string& declarations, const std::string& body) {
  return "<nta><declaration>" + declarations + "</declaration><template><name>P</name>" + body +
         "</template><system>system P;</system></nta>";
}

// A is entered with y - x = 1 and the cycle A -> B -> A keeps that
// difference exactly, so x > 1 never holds in A; under drift the difference
// creeps and Bad is reached.
const std::string DRIFTING_CYCLE =
    document("clock x, y;", location("i", "Init") + location("a", "A", "y &lt;= 2") + location("b", "B", "x &lt;= 2") +
                                location("bad", "Bad") + "<init ref=\"i\"/>" + edge("i", "a", "y == 1", "x = 0") +
                                edge("a", "b", "y == 2", "y = 0") + edge("b", "a", "x == 2", "x = 0") +
                                edge("a", "bad", "x &gt; 1"));

// The same cycle through urgent locations: no time passes on it.
const std::string URGENT_CYCLE =
    document("clock x, y;", location("i", "Init") + location("u", "U", nullptr, "urgent") +
                                location("v", "V", nullptr, "urgent") + location("bad", "Bad") + "<init ref=\"i\"/>" +
                                edge("i", "u", "y == 1", "x = 0") + edge("u", "v", nullptr) + edge("v", "u", nullptr) +
                                edge("u", "bad", "x &gt; 0"));

// A self-loop that resets x at 2 while y grows: its repeatable part lies in
// the zone the search finds.
const std::string SELF_LOOP =
    document("clock x, y;", location("i", "Init") + location("a", "A", "x &lt;= 2") + location("bad", "Bad") +
                                "<init ref=\"i\"/>" + edge("i", "a", "y == 1", "x = 0") +
                                edge("a", "a", "x == 2", "x = 0") + edge("a", "bad", "y &lt; 1"));

const std::string NO_TRACE = ".\n-1 0 \n";

struct Case {
  const char* name;
  const std::string& model;
  std::string queries;
  std::string expected;  // the replies of the queries, concatenated
};

void check(const Case& c, const std::string& setup = "") {
  const Conversation base = converse(ZORVEL_SERVER_PATH, setup + upload(c.model));
  ASSERT_EQ(base.exitCode, 0) << c.name;
  const Conversation run = converse(ZORVEL_SERVER_PATH, setup + upload(c.model) + c.queries);
  ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << visible(run.output);
  ASSERT_EQ(run.output.compare(0, base.output.size(), base.output), 0) << c.name;
  EXPECT_EQ(run.output.substr(base.output.size()), c.expected) << c.name << "\n" << visible(run.output);
}

TEST(RobustQueries, DriftOverACycleChangesTheVerdicts) {
  const std::vector<Case> cases = {
      {"reachability", DRIFTING_CYCLE, query("E<> P.Bad") + query("E<>* P.Bad"),
       "ok\nF\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
      {"invariance", DRIFTING_CYCLE, query("A[] not P.Bad") + query("A[]* not P.Bad"),
       "ok\nT\n" + NO_TRACE + "ok\nF\n" + NO_TRACE},
      {"exact states stay reachable", DRIFTING_CYCLE, query("E<>* P.A and y == 2 and x == 1"), "ok\nT\n" + NO_TRACE},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// The verdicts of E<> and A[] also for E<>* and A[]* where no cycle lets
// the clocks drift apart.
TEST(RobustQueries, WithoutDriftingCyclesTheExactVerdictsHold) {
  const std::string fischer = benchmodels::document(benchmodels::Model::Fischer, 2);
  const std::string broken = benchmodels::document(benchmodels::Model::FischerBroken, 2);
  const std::vector<Case> cases = {
      {"urgent cycle", URGENT_CYCLE, query("E<>* P.Bad") + query("A[]* not P.Bad"),
       "ok\nF\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
      {"self-loop", SELF_LOOP, query("E<>* P.Bad") + query("E<>* P.A and y > 7"),
       "ok\nF\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
      {"fischer", fischer, query("A[]* not (P(1).cs and P(2).cs)") + query("E<>* P(2).cs"),
       "ok\nT\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
      {"broken fischer", broken, query("A[]* not (P(1).cs and P(2).cs)"), "ok\nF\n" + NO_TRACE},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// A target the exact search finds is reached under drift too: E<>* and
// A[]* answer as E<> and A[] do, with the same exact trace (here, on broken
// Fischer, a depth-first search under drift would have found another,
// longer path), for each kind of trace.
TEST(RobustQueries, TargetsOfExactRunsComeWithTheExactTrace) {
  const std::string broken = benchmodels::document(benchmodels::Model::FischerBroken, 3);
  struct Row {
    const char* name;
    const std::string& model;
    std::string robust;
    std::string exact;
    char verdict;
  };
  const std::vector<Row> rows = {
      {"broken fischer, reachability", broken, "E<>* P(1).cs and P(2).cs", "E<> P(1).cs and P(2).cs", 'T'},
      {"broken fischer, invariance", broken, "A[]* not (P(2).cs and P(3).cs)", "A[] not (P(2).cs and P(3).cs)", 'F'},
      {"drifting cycle, an exact state", DRIFTING_CYCLE, "E<>* P.A and y == 2 and x == 1",
       "E<> P.A and y == 2 and x == 1", 'T'},
  };
  // The exact search on one worker: the trace of several may be another.
  const std::vector<std::string> oneWorker = {"ZORVEL_THREADS=1"};
  for (const Row& row : rows) {
    for (const char* trace : {"trace 1\n", "trace 2\n"}) {
      const std::string robust = repliesAfterUpload(row.model, query(row.robust), options(trace), oneWorker);
      const std::string exact = repliesAfterUpload(row.model, query(row.exact), options(trace), oneWorker);
      const std::string head = std::string("ok\n") + row.verdict + "\n.\n";
      ASSERT_EQ(robust.rfind(head, 0), 0u) << row.name << ", " << trace << visible(robust);
      // A trace of at least one step, rebuilt in full.
      EXPECT_NE(robust.substr(head.size()).rfind("0 0\n", 0), 0u) << row.name << ", " << trace << visible(robust);
      EXPECT_EQ(robust.find("error"), std::string::npos) << row.name << ", " << trace << visible(robust);
      EXPECT_EQ(robust, exact) << row.name << ", " << trace;
    }
  }
}

// Where only drift reaches the target the search under drift still
// decides, and its trace, through a state enlarged by the cycle, cannot be
// replayed exactly.
TEST(RobustQueries, TargetsReachedOnlyUnderDriftKeepTheRobustAnswer) {
  const std::string cannotReplay = "ok\nT\n.\n4 0\nerror\n$Cannot_generate_trace.\n";
  check({"reachability with a trace", DRIFTING_CYCLE, query("E<> P.Bad") + query("E<>* P.Bad"),
         "ok\nF\n" + NO_TRACE + cannotReplay},
        options("trace 1\n"));
  check({"invariance with a trace", DRIFTING_CYCLE, query("A[]* not P.Bad"), "ok\nF\n.\n4 0\nerror\n$Cannot_generate_trace.\n"},
        options("trace 1\n"));
}

// A robust query right after an exact one (the driver's reachability
// checker keeps its states) and the other way round answer as alone.
TEST(RobustQueries, MixWithExactQueries) {
  check({"exact then robust then exact", DRIFTING_CYCLE, query("E<> P.Bad") + query("E<>* P.Bad") + query("E<> P.Bad"),
         "ok\nF\n" + NO_TRACE + "ok\nT\n" + NO_TRACE + "ok\nF\n" + NO_TRACE});
  check({"compact representation", DRIFTING_CYCLE, query("E<>* P.Bad") + query("A[]* not P.Bad"),
         "ok\nT\n" + NO_TRACE + "ok\nF\n" + NO_TRACE},
        options("representation 1\n"));
}
}  // namespace
}  // namespace server::testing
