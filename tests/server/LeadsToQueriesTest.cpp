// Leads-to queries (p --> q) through the modelCheck command over pipes:
// verdicts on Fischer's protocol and on small models whose answers are
// worked out by hand, byte for byte, the lasso-shaped traces of the
// counterexamples, and the server staying usable around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"
#include "bench/support/BenchModels.h"

namespace server::testing {
namespace {

/** The first line of the trace section after the verdict and the empty result: "<length> <loop length>". */
std::string traceHeader(const std::string& replies) {
  const std::size_t at = replies.find("\n.\n");
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + 3;
  return replies.substr(start, replies.find('\n', start) - start);
}

// Fischer's protocol, template P with A, req (x <= K), wait and cs: a
// process in req must move on to wait by its deadline; one in wait may be
// overtaken for ever (it may also just stay there, as wait has no
// invariant); no state has two processes in cs.
TEST(LeadsToQueries, FischersProtocol) {
  for (const int n : {2, 3, 4}) {
    expectReplies("Fischer N = " + std::to_string(n), benchmodels::document(benchmodels::Model::Fischer, n),
                  {{"P(1).req --> P(1).cs", fails()},
                   {"P(1).req --> P(1).wait", holds()},
                   {"P(1).req --> P(1).wait || P(1).cs", holds()},
                   {"P(1).wait --> P(1).cs || P(1).req", fails()},
                   // No state satisfies the left side: nothing to refute.
                   {"P(1).cs && P(2).cs --> P(1).A", holds()},
                   // q everywhere the left side holds.
                   {"P(1).cs --> P(1).cs", holds()}});
  }
}

struct Case {
  const char* name;
  std::string document;
  std::vector<Ask> asks;
};

// A and B take turns for ever, each after one to two time units; C is
// never reached.
std::string twoStepCycle() {
  return document("clock x;",
                  {Automaton("P")
                       .location("A", "x <= 2")
                       .location("B", "x <= 2")
                       .location("C")
                       .edge("A", "B", "x >= 1", "", "x = 0")
                       .edge("B", "A", "x >= 1", "", "x = 0")},
                  "system P;");
}

// From A the run must leave by x = 2, to B (x >= 1) or to D (x < 1); B
// returns to A; D is a dead end where time passes.
std::string choices() {
  return document("clock x;",
                  {Automaton("P")
                       .location("A", "x <= 2")
                       .location("B", "x <= 1")
                       .location("D")
                       .edge("A", "B", "x >= 1", "", "x = 0")
                       .edge("A", "D", "x < 1")
                       .edge("B", "A", "", "", "x = 0")},
                  "system P;");
}

TEST(LeadsToQueries, Verdicts) {
  const std::vector<Case> cases = {
      {"a cycle that avoids q refutes p --> q",
       twoStepCycle(),
       {{"P.A --> P.C", fails()}, {"P.A --> P.B", holds()}, {"P.B --> P.A", holds()}, {"P.C --> P.A", holds()}}},
      {"q must come within the clock window",
       choices(),
       {// Every run from A reaches B or D by x = 2.
        {"P.A --> P.B || P.D", holds()},
        // The run A, B, A, B ... never reaches D.
        {"P.A --> P.D", fails()},
        // From A with x >= 1 the only way on is B.
        {"P.A && x >= 1 --> P.B", holds()},
        // Time passes for ever in D.
        {"P.D --> P.A", fails()},
        // q holds from x > 1 on in A; in B the run goes back to A at once.
        {"P.A || P.B --> x > 1 || P.D", fails()},
        {"P.A --> x >= 1 || P.D", holds()}}},
      {"a deadlock inside not q",
       document("", {Automaton("P").committed("A").location("B").location("C").edge("A", "B")}, "system P;"),
       {{"P.A --> P.B", holds()}, {"P.B --> P.C", fails()}, {"P.A --> P.C", fails()}}},
  };
  for (const Case& c : cases) {
    expectReplies(c.name, c.document, c.asks);
  }
}

// With a trace asked for, a counterexample comes back as a lasso the server
// replays step by step (a replay that fails would be an error reply): the
// header gives the length of the whole path, the path to the p-state and
// the loop, and of the loop alone.
TEST(LeadsToQueries, LassoTraces) {
  struct TraceCase {
    const char* name;
    std::string document;
    std::string query;
    std::string header;
  } cases[] = {
      {"a cycle from the initial state", twoStepCycle(), "P.A --> P.C", "2 2"},
      {"a cycle after a step to the p-state", twoStepCycle(), "P.B --> P.C", "3 2"},
      {"a cycle through the way back", choices(), "P.A --> P.D", "2 2"},
      {"time passing for ever after the p-state", choices(), "P.D --> P.A", "1 0"},
  };
  for (const char* trace : {"trace 1\n", "trace 2\n"}) {
    for (const TraceCase& c : cases) {
      const std::string replies = repliesAfterUpload(c.document, query(c.query), options(trace));
      EXPECT_EQ(replies.rfind("ok\nF\n.\n", 0), 0u) << c.name << trace << visible(replies);
      EXPECT_EQ(traceHeader(replies), c.header) << c.name << trace << visible(replies);
      EXPECT_EQ(replies.substr(replies.size() - 3), "\n.\n") << c.name << trace << visible(replies);
    }
  }
  // Fischer: P(1) overtaken or waiting for ever; the loop part may be empty
  // (time passing in wait), the path to it is not.
  const std::string replies = repliesAfterUpload(benchmodels::document(benchmodels::Model::Fischer, 2),
                                                 query("P(1).req --> P(1).cs"), options("trace 1\n"));
  EXPECT_EQ(replies.rfind("ok\nF\n.\n", 0), 0u) << visible(replies);
  EXPECT_NE(traceHeader(replies).rfind("0 ", 0), 0u) << visible(replies);
}

// Under the convex hull a leads-to counterexample may exist in the hulls
// only; with a trace asked for or not, it is then answered "maybe" (N)
// without a trace, never F. A is entered with y - x == 0 or y - x == 4, and
// x <= 3 makes every run leave it for Out; the loop on A needs y - x == 2,
// which only the hull of A's two zones has, and goes round it with no time
// passing.
TEST(LeadsToQueries, ConvexHullLoopsAreOnlyMaybe) {
  const std::string hullLoop = document("clock x, y;",
                                        {Automaton("P")
                                             .location("I", "y <= 4")
                                             .location("A", "x <= 3")
                                             .location("Out")
                                             .edge("I", "A", "y == 0")
                                             .edge("I", "A", "y == 4", "", "x = 0")
                                             .edge("A", "A", "x == 1 && y == 3")
                                             .edge("A", "Out")},
                                        "system P;");
  struct Setting {
    const char* options;
    std::string reply;
  } settings[] = {
      {"representation 1\ntrace 0\n", holds()},      {"representation 1\ntrace 1\n", holds()},
      {"representation 3\ntrace 0\n", verdict('N')}, {"representation 3\ntrace 1\n", verdict('N')},
      {"representation 3\ntrace 2\n", verdict('N')},
  };
  for (const Setting& s : settings) {
    for (const char* q : {"P.A --> P.Out", "true --> P.Out || P.I"}) {
      const std::string reply = repliesAfterUpload(hullLoop, query(q), options(s.options));
      EXPECT_EQ(visible(reply), visible(s.reply)) << q << ", " << visible(s.options);
    }
  }
  // Asked after the reachability queries that leave the trace check on in the
  // session's checker, as a client asks them.
  const std::string replies =
      repliesAfterUpload(hullLoop, query("E<> P.A") + query("A[] !P.Out") + query("P.A --> P.Out"),
                         options("representation 3\ntrace 1\n"));
  const std::string last = verdict('N');
  ASSERT_GE(replies.size(), last.size()) << visible(replies);
  EXPECT_EQ(replies.substr(replies.size() - last.size()), last) << visible(replies);
}

// A leads-to check between other queries: the reachability checker it
// chains with answers the queries after it as before, and a query that
// fails in the middle of the search leaves the server usable.
TEST(LeadsToQueries, BetweenOtherQueries) {
  const std::string fischer = benchmodels::document(benchmodels::Model::Fischer, 2);
  expectReplies("Fischer", fischer,
                {{"E<> P(1).cs", holds()},
                 {"P(1).req --> P(1).cs", fails()},
                 {"E<> P(1).cs && P(2).cs", fails()},
                 {"P(1).req --> P(1).wait", holds()},
                 {"A[] not (P(1).cs && P(2).cs)", holds()},
                 {"E[] not P(1).cs", holds()},
                 {"P(1).req --> P(1).wait", holds()}});
  const std::string counter =
      document("int[0,3] v; clock x;",
               {Automaton("P").location("A", "x <= 2").edge("A", "A", "x >= 1", "", "x = 0, v = v < 3 ? v + 1 : v")},
               "system P;");
  expectReplies("evaluation error", counter,
                {{"P.A --> 10 / (3 - v) > 1", "ok\nE\nM Division by zero\n\\\n.\n-1 0 \n"},
                 // The loop must be taken and counts v up to 3, where it stays.
                 {"P.A --> v == 3", holds()},
                 {"P.A --> v == 2", fails()}});
}

}  // namespace
}  // namespace server::testing
