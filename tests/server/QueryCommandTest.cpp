// The modelCheck command over pipes: verdicts, result lines, traces,
// refusals and progress messages, byte for byte where the reply is fixed.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {
const std::string GREETING = "ok\n.\n";

// A -> B after x >= 2 (setting v and the meta m), A's invariant x <= 5;
// B -> D below x < 9 with D's invariant x < 9; C unreachable.
const std::string MODEL =
    "<nta><declaration>int[0,3] v; clock x; meta int[0,1] m;</declaration><template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
    "<location id=\"b\"><name>B</name></location>"
    "<location id=\"c\"><name>C</name></location>"
    "<location id=\"d\"><name>D</name><label kind=\"invariant\">x &lt; 9</label></location>"
    "<init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 2</label>"
    "<label kind=\"assignment\">v = 1, m = 1</label></transition>"
    "<transition><source ref=\"b\"/><target ref=\"d\"/><label kind=\"guard\">x &lt; 9</label></transition>"
    "</template><system>system P;</system></nta>";

struct QueryCase {
  const char* name;
  std::string setup;  // commands before the upload
  std::string queries;
  std::string expected;  // the replies of the queries, concatenated
};

/** Runs setup, upload and queries; the replies after the upload's must equal `expected`. */
void check(const QueryCase& c) {
  const Conversation base = converse(ZORVEL_SERVER_PATH, c.setup + upload(MODEL));
  ASSERT_EQ(base.exitCode, 0) << c.name;
  const Conversation run = converse(ZORVEL_SERVER_PATH, c.setup + upload(MODEL) + c.queries);
  ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << visible(run.output);
  ASSERT_EQ(run.output.compare(0, base.output.size(), base.output), 0) << c.name;
  EXPECT_EQ(run.output.substr(base.output.size()), c.expected) << c.name << "\n" << visible(run.output);
}

const std::string NO_TRACE = ".\n-1 0 \n";

/** The replies to `queries` after the upload of `model`. */
std::string repliesOn(const std::string& model, const std::string& queries) {
  const Conversation base = converse(ZORVEL_SERVER_PATH, upload(model));
  const Conversation run = converse(ZORVEL_SERVER_PATH, upload(model) + queries);
  return run.output.substr(base.output.size());
}

TEST(ModelCheck, Verdicts) {
  const std::vector<QueryCase> cases = {
      {"ReachableGivesT", "", query("E<> P.B"), "ok\nT\n" + NO_TRACE},
      {"UnreachableGivesF", "", query("E<> P.C"), "ok\nF\n" + NO_TRACE},
      {"InvariantWithCounterexampleGivesF", "", query("A[] v == 0"), "ok\nF\n" + NO_TRACE},
      {"InvariantThatHoldsGivesT", "", query("A[] v <= 1"), "ok\nT\n" + NO_TRACE},
      // Division by zero while the formula is evaluated: an error verdict
      // with the reason as its result text, not an error reply.
      {"EvaluationErrorGivesE", "", query("E<> 10 / v > 1") + query("E<> P.B"),
       "ok\nE\nM Division by zero\n\\\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
      {"DeadlockFoundInD", "", query("E<> deadlock"), "ok\nT\n" + NO_TRACE},
      {"NotDeadlockFree", "", query("A[] not deadlock"), "ok\nF\n" + NO_TRACE},
      // Under-approximation: nothing found is only "maybe".
      {"UnderUnreachableGivesN", options("representation 2\n"), query("E<> P.C"), "ok\nN\n" + NO_TRACE},
      {"UnderNoCounterexampleGivesM", options("representation 2\n"), query("A[] v <= 1"), "ok\nM\n" + NO_TRACE},
      {"UnderReachableGivesT", options("representation 2\n"), query("E<> P.B"), "ok\nT\n" + NO_TRACE},
      // Over-approximation: a state found is only "maybe" unless its trace confirms it.
      {"OverWithoutTraceGivesM", options("representation 3\n"), query("E<> P.B"), "ok\nM\n" + NO_TRACE},
      {"OverUnreachableGivesF", options("representation 3\n"), query("E<> P.C"), "ok\nF\n" + NO_TRACE},
  };
  for (const QueryCase& c : cases) {
    check(c);
  }
}

TEST(ModelCheck, OverApproximationWithTraceIsCertain) {
  const Conversation run =
      converse(ZORVEL_SERVER_PATH, options("representation 3\ntrace 1\n") + upload(MODEL) + query("E<> P.B"));
  EXPECT_NE(run.output.find("ok\nT\n.\n1 0\n"), std::string::npos) << visible(run.output);
}

TEST(ModelCheck, OverApproximationWithAnUnconfirmedTraceIsOnlyMaybe) {
  // The deadlock (P stuck at y == 4 with x < 2, Q's loop not enabled) is
  // reachable, and the hulls reach it; their trace does not replay, and the
  // refined search stays under the stored hulls. A definite "not reachable"
  // would be wrong, and so would a "satisfied" without a trace to show: the
  // answer is "maybe", as without a trace.
  const std::string model =
      "<nta><declaration>clock x, y, u, w;</declaration>"
      "<template><name>P</name><location id=\"a\"><name>A</name><label kind=\"invariant\">y &lt;= 4</label>"
      "</location><init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &gt; 2</label>"
      "<label kind=\"assignment\">x = 0</label></transition>"
      "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &gt; 2</label>"
      "<label kind=\"assignment\">x = 0, y = 0</label></transition></template>"
      "<template><name>Q</name><location id=\"s\"><name>S</name></location>"
      "<location id=\"t\"><name>T</name></location><location id=\"l\"><name>L</name></location>"
      "<init ref=\"s\"/>"
      "<transition><source ref=\"s\"/><target ref=\"t\"/><label kind=\"assignment\">u = 0</label></transition>"
      "<transition><source ref=\"t\"/><target ref=\"l\"/></transition>"
      "<transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\"guard\">u &gt; 2 &amp;&amp; w &gt;= 3</label>"
      "<label kind=\"assignment\">w = 0</label></transition></template>"
      "<system>system P, Q;</system></nta>";
  const struct {
    const char* query;
    char exact;  // the verdict of the exact search
    char hull;   // the verdict of the over-approximation with any trace asked for
  } cases[] = {
      {"E<> deadlock", 'T', 'M'},
      {"A[] !deadlock", 'F', 'N'},
      {"E<> Q.L && y == 4 && x < 2", 'T', 'M'},
  };
  for (const auto& c : cases) {
    // Some trace confirms a stop by its trace check; the shortest and the
    // fastest trace confirm the best state found once the search has ended.
    for (const char* setting : {"representation 1\n", "representation 3\ntrace 1\n", "representation 3\ntrace 2\n",
                                "representation 3\ntrace 3\n"}) {
      const Conversation base = converse(ZORVEL_SERVER_PATH, options(setting) + upload(model));
      const Conversation run = converse(ZORVEL_SERVER_PATH, options(setting) + upload(model) + query(c.query));
      ASSERT_EQ(run.exitCode, 0) << c.query << "\n" << visible(run.output);
      const std::string reply = run.output.substr(base.output.size());
      const char expected = std::string(setting) == "representation 1\n" ? c.exact : c.hull;
      EXPECT_EQ(reply.substr(0, 5), std::string("ok\n") + expected + "\n")
          << c.query << ", " << setting << visible(run.output);
    }
  }
}

TEST(ModelCheck, OverApproximationLassosAreOnlyMaybe) {
  // L1 is unreachable and L0's loop needs x1 >= 1, so time passes before
  // anything else: x0 == 0 never lasts. The hull of L0's zones lets the loop
  // run while x0 == 0, a lasso that no run of the model takes.
  const std::string stuckClock = document("clock x0, x1; broadcast chan c;",
                                          {Automaton("P0")
                                               .location("L0")
                                               .urgent("L1")
                                               .edge("L0", "L0", "x1 >= 1")
                                               .edge("L1", "L1", "x0 > 3 && x1 > 6", "c?")
                                               .edge("L1", "L0", "x1 > 3 && x0 >= 1", "", "x1 = 0, x1 = 0")},
                                          "system P0;");
  // A is entered with y - x == 0 or y - x == 4, and x <= 3 makes every run
  // leave it for Out. The loop needs y - x == 2: only the hull of A's two
  // zones takes it, and goes round it for ever.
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
  // A loop that every run can take for ever: the hull's witness is real.
  const std::string realLoop =
      document("clock x;", {Automaton("P").location("A", "x <= 2").edge("A", "A", "x == 2", "", "x = 0")}, "system P;");
  const struct {
    const char* name;
    const std::string& model;
    const char* query;
    char exact;  // the verdict of the exact search, with or without a trace
    char hull;   // the verdict of the over-approximation, with or without a trace
  } cases[] = {
      {"StuckClockLeadsTo", stuckClock, "!(P0.L1) --> !(x0 == 0)", 'T', 'N'},
      {"HullLoopEG", hullLoop, "E[] !P.Out", 'F', 'M'},
      {"HullLoopAF", hullLoop, "A<> P.Out", 'T', 'N'},
      // A witness of the hull is not replayed: even a real one is only maybe.
      {"RealLoopEG", realLoop, "E[] P.A", 'T', 'M'},
      {"RealLoopLeadsTo", realLoop, "P.A --> x > 5", 'F', 'N'},
  };
  for (const auto& c : cases) {
    for (const char* setting : {"representation 1\ntrace 0\n", "representation 1\ntrace 1\n",
                                "representation 3\ntrace 0\n", "representation 3\ntrace 1\n",
                                "representation 3\ntrace 2\n", "representation 3\ntrace 1\nextrapolation 3\n"}) {
      const std::string reply = repliesAfterUpload(c.model, query(c.query), options(setting));
      if (std::string(setting).rfind("representation 3", 0) == 0) {
        // A found witness that is only maybe has no trace to show.
        EXPECT_EQ(visible(reply), visible(verdict(c.hull))) << c.name << ": " << c.query << ", " << visible(setting);
      } else {
        EXPECT_EQ(reply.substr(0, 5), std::string("ok\n") + c.exact + "\n")
            << c.name << ": " << c.query << ", " << visible(setting) << visible(reply);
      }
    }
  }
}

TEST(ModelCheck, SupremumAndInfimumLines) {
  const std::vector<QueryCase> cases = {
      {"ClockBoundedByInvariant", "", query("sup{P.A}: x"), "ok\nT\nM sup{P..A}:\nx <= 5\n\\\n" + NO_TRACE},
      {"StrictBound", "", query("sup{P.D}: x"), "ok\nT\nM sup{P..D}:\nx < 9\n\\\n" + NO_TRACE},
      {"Unbounded", "", query("sup{P.B}: x"), "ok\nT\nM sup{P..B}:\nx < inf\n\\\n" + NO_TRACE},
      {"NeverReached", "", query("sup{P.C}: x"), "ok\nT\nM sup{P..C}:\nx ???\n\\\n" + NO_TRACE},
      {"Infimum", "", query("inf{P.B}: x"), "ok\nT\nM inf{P..B}:\nx >= 2\n\\\n" + NO_TRACE},
      {"Integer", "", query("sup{true}: v"), "ok\nT\nM sup{1}:\nv <= 1\n\\\n" + NO_TRACE},
      // No state met the condition: the integer's bound never left the
      // end of its range.
      {"IntegerNeverReached", "", query("sup{P.C}: v"), "ok\nT\nM sup{P..C}:\nv ???\n\\\n" + NO_TRACE},
      {"IntegerInfimumNeverReached", "", query("inf{false}: v, x"), "ok\nT\nM inf{0}:\nv ???\nx ???\n\\\n" + NO_TRACE},
  };
  for (const QueryCase& c : cases) {
    check(c);
  }
}

TEST(ModelCheck, FailedQueriesLeaveTheModelUsable) {
  const std::vector<QueryCase> cases = {
      {"TwoQueries", "", query("E<> P.B\nE<> P.C") + query("E<> P.B"),
       "error\n$Can_only_handle_one_property_at_a_time.\nok\nT\n" + NO_TRACE},
      {"InvalidPropertyType", "", query("A[P.A U P.B]") + query("E<> P.B"),
       "error\n$Invalid_property_type.\nok\nT\n" + NO_TRACE},
      {"DeadlockOutsideReachability", "", query("A<> deadlock") + query("E<> P.B"),
       "error\n$Cannot_handle_this_deadlock_predicate.\nok\nT\n" + NO_TRACE},
      // A's invariant forces the step to B, which leaves the property.
      {"LivenessThenReachability", "", query("E[] P.A") + query("E<> P.B"),
       "ok\nF\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
      // The same invariant makes every run from A reach B.
      {"LeadsToThenReachability", "", query("P.A --> P.B") + query("E<> P.B"),
       "ok\nT\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
  };
  for (const QueryCase& c : cases) {
    check(c);
  }
}

TEST(ModelCheck, TypeErrorGivesItsMessageAndTheNextQueryWorks) {
  const Conversation base = converse(ZORVEL_SERVER_PATH, upload(MODEL));
  const Conversation run = converse(ZORVEL_SERVER_PATH, upload(MODEL) + query("E<> P.B + x") + query("E<> P.B"));
  const std::string replies = run.output.substr(base.output.size());
  EXPECT_EQ(replies.rfind("error\n$", 0), 0u) << visible(replies);
  EXPECT_EQ(replies.substr(replies.size() - ("ok\nT\n" + NO_TRACE).size()), "ok\nT\n" + NO_TRACE) << visible(replies);
}

TEST(ModelCheck, UnderApproximationRefusedForClockDifferencesWithClockUpdates) {
  const std::string model =
      "<nta><declaration>clock x, y;</declaration><template><name>P</name>"
      "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
      "<label kind=\"guard\">x - y &gt; 1</label><label kind=\"assignment\">x = 3</label></transition>"
      "</template><system>system P;</system></nta>";
  const Conversation run =
      converse(ZORVEL_SERVER_PATH, options("representation 2\n") + upload(model) + query("E<> P.B"));
  EXPECT_NE(run.output.find("error\n$Cannot_use_under-approximation_for_system_with_expressions_over_clock_"
                            "differences_and_non-zero_assignments_to_clocks.\n"),
            std::string::npos)
      << visible(run.output);
}

// An expression of the query that cannot be evaluated in a reached state:
// the verdict E, and the reason in the result text, whatever the kind.
TEST(ModelCheck, EvaluationErrorsGiveTheirReason) {
  const std::string model =
      "<nta><declaration>int a[2]; int i = 5; int v;</declaration><template><name>P</name>"
      "<location id=\"a\"><name>A</name></location><init ref=\"a\"/></template><system>system P;</system></nta>";
  const struct {
    const char* query;
    const char* reason;
  } cases[] = {
      {"E<> a[i] == 0", "Index out of range"},          // reachability
      {"A[] a[i] == 0", "Index out of range"},          // invariance
      {"E[] 10 / v > 1", "Division by zero"},           // liveness
      {"sup{a[i] == 0}: v", "Index out of range"},      // supremum
      {"Pr[<=10](<> 10 / v > 1)", "Division by zero"},  // statistical
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repliesOn(model, query(c.query)), "ok\nE\nM " + std::string(c.reason) + "\n\\\n" + NO_TRACE) << c.query;
  }
}

/** The number of progress messages in `output`. */
int progressCount(const std::string& output) {
  int count = 0;
  for (std::size_t at = output.find("progress\n"); at != std::string::npos; at = output.find("progress\n", at + 1)) {
    ++count;
  }
  return count;
}

// getSystemInfo switches progress reports on for the queries that follow,
// whether a driver was built before it (the upload builds one) or not.
// Every query below calls the job's progress more than once, and the
// first measurement always reports: one message before the run, one
// during it and one after it.
TEST(ModelCheck, ProgressMessagesWhateverTheOrderOfSystemInfoAndUpload) {
  for (const char* q : {"A[] v <= 1", "Pr[<=10](<> P.B)"}) {
    const Conversation before = converse(ZORVEL_SERVER_PATH, "getSystemInfo\n" + upload(MODEL) + query(q));
    const Conversation after = converse(ZORVEL_SERVER_PATH, upload(MODEL) + "getSystemInfo\n" + query(q));
    EXPECT_EQ(progressCount(before.output), 3) << q << visible(before.output);
    EXPECT_EQ(progressCount(after.output), 3) << q << visible(after.output);
  }
}

TEST(ModelCheck, ProgressMessagesAfterSystemInfo) {
  const Conversation run = converse(ZORVEL_SERVER_PATH, upload(MODEL) + "getSystemInfo\n" + query("E<> P.B"));
  const std::size_t reply = run.output.rfind("ok\nT\n" + NO_TRACE);
  ASSERT_NE(reply, std::string::npos) << visible(run.output);
  // One message before the run, with load 0, and one after it.
  const std::size_t first = run.output.find("progress\n");
  ASSERT_NE(first, std::string::npos) << visible(run.output);
  EXPECT_EQ(run.output.compare(first, 11, "progress\n0 "), 0) << visible(run.output);
  const std::size_t second = run.output.find("progress\n", first + 1);
  EXPECT_LT(second, reply) << visible(run.output);
}

// With reuse, a second query is answered from the kept state space; a
// query over a meta variable, which stored states do not keep, explores
// afresh.
TEST(ModelCheck, ReuseAnswersLaterQueriesAndNeverForMetaVariables) {
  const std::vector<QueryCase> cases = {
      {"SecondQueryFromKeptStates", options("reuse 1\n"), query("E<> P.D") + query("E<> P.B"),
       "ok\nT\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
      {"AfterAnEarlyStop", options("reuse 1\n"), query("E<> P.B") + query("E<> P.D") + query("E<> P.C"),
       "ok\nT\n" + NO_TRACE + "ok\nT\n" + NO_TRACE + "ok\nF\n" + NO_TRACE},
      {"MetaVariableAfterAnotherQuery", options("reuse 1\n"), query("A[] v <= 1") + query("E<> m == 1"),
       "ok\nT\n" + NO_TRACE + "ok\nT\n" + NO_TRACE},
  };
  for (const QueryCase& c : cases) {
    check(c);
  }
}

/** The verdict letter of each modelCheck reply in `replies`, in order (the line after a line "ok"). */
std::string verdictLetters(const std::string& replies) {
  std::string letters;
  for (std::size_t at = replies.find("ok\n"); at != std::string::npos; at = replies.find("ok\n", at + 1)) {
    if ((at == 0 || replies[at - 1] == '\n') && at + 4 < replies.size() && replies[at + 4] == '\n') {
      letters += replies[at + 3];
    }
  }
  return letters;
}

// A search over the convex hull whose trace check fails makes its list exact
// where the replay failed and removes the reached hull, then searches on: the
// list it leaves covers no longer every reachable state. A later query with
// reuse must not take it for the whole state space: it answers as without
// reuse. The exact representations give the true verdicts.
TEST(ModelCheck, ReuseAfterAFailedTraceCheckAnswersAsWithoutReuse) {
  // x0 reaches 4 when P1 leaves the urgent L1 by resetting x1 alone (x1 > 2);
  // the synchronisation resets x0. Under the hull, the first trace to x0 >= 4
  // does not replay and the refined search does not reach it again: E<> is
  // only maybe, and so is the A[] that denies it.
  const std::string model = document("int[0,2] v0; clock x0, x1; chan c;",
                                     {Automaton("P0").location("L0", "x0 <= 6").edge("L0", "L0", "", "c?", "x0 = 0"),
                                      Automaton("P1")
                                          .location("L0", "x1 <= 3")
                                          .urgent("L1")
                                          .edge("L0", "L1", "", "", "v0 = 2")
                                          .edge("L1", "L0", "v0 >= 1", "c!", "x1 = 0")
                                          .edge("L1", "L0", "x1 > 2", "", "x1 = 0")},
                                     "system P0, P1;");
  const std::string reach = "E<> x0 >= 4";
  const std::string never = "A[] !(x0 >= 4)";
  const struct {
    const char* setting;
    char reachVerdict;  // the verdict of E<> x0 >= 4
    char neverVerdict;  // the verdict of A[] !(x0 >= 4)
  } cases[] = {
      {"representation 3\ntrace 1\n", 'M', 'N'},
      {"representation 3\ntrace 0\n", 'M', 'N'},
      {"representation 1\ntrace 1\n", 'T', 'F'},
      {"representation 0\ntrace 1\n", 'T', 'F'},
  };
  const std::vector<std::vector<std::string>> orders = {{reach, never}, {never, reach, never}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& order : orders) {
      std::string queries;
      std::string expected;
      for (const std::string& text : order) {
        queries += query(text);
        expected += text == reach ? c.reachVerdict : c.neverVerdict;
      }
      for (const char* reuse : {"reuse 1\n", "reuse 0\n"}) {
        const std::string setting = std::string(c.setting) + reuse;
        const std::string replies = repliesAfterUpload(model, queries, options(setting));
        EXPECT_EQ(verdictLetters(replies), expected) << visible(setting) << " first " << order.front() << "\n"
                                                     << visible(replies);
      }
    }
  }
}

/** The first line of the trace section after "ok\nT\n.\n": "<length> <loop length>". */
std::string traceHeader(const std::string& output) {
  const std::string marker = "ok\nT\n.\n";
  const std::size_t at = output.rfind(marker);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + marker.size();
  return output.substr(start, output.find('\n', start) - start);
}

TEST(ModelCheck, TraceKinds) {
  for (const char* trace : {"trace 1\n", "trace 2\n", "trace 3\n"}) {
    const Conversation run = converse(ZORVEL_SERVER_PATH, options(trace) + upload(MODEL) + query("E<> P.D"));
    EXPECT_EQ(traceHeader(run.output), "2 0") << trace << visible(run.output);
    // Three states (initial, B, D), each step one edge of process 0, the
    // section closed by an empty line and ".".
    const std::string section = run.output.substr(run.output.rfind("ok\nT\n.\n"));
    EXPECT_NE(section.find("1 0 1\n\n.\n"), std::string::npos) << trace << visible(section);
    EXPECT_NE(section.find("1 0 2\n\n.\n"), std::string::npos) << trace << visible(section);
    EXPECT_EQ(section.substr(section.size() - 3), "\n.\n") << trace << visible(section);
  }
}

TEST(ModelCheck, ShortestTraceIsNoLongerThanSomeTrace) {
  // A long way (three steps) and a short way (one step) to G; depth-first
  // order finds the long one first.
  const std::string model =
      "<nta><template><name>P</name>"
      "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location>"
      "<location id=\"c\"><name>C</name></location><location id=\"g\"><name>G</name></location>"
      "<init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"b\"/></transition>"
      "<transition><source ref=\"b\"/><target ref=\"c\"/></transition>"
      "<transition><source ref=\"c\"/><target ref=\"g\"/></transition>"
      "<transition><source ref=\"a\"/><target ref=\"g\"/></transition>"
      "</template><system>system P;</system></nta>";
  const Conversation some =
      converse(ZORVEL_SERVER_PATH, options("order 1\ntrace 1\n") + upload(model) + query("E<> P.G"));
  const Conversation shortest =
      converse(ZORVEL_SERVER_PATH, options("order 1\ntrace 2\n") + upload(model) + query("E<> P.G"));
  const std::string someHeader = traceHeader(some.output);
  const std::string shortestHeader = traceHeader(shortest.output);
  ASSERT_FALSE(someHeader.empty()) << visible(some.output);
  EXPECT_EQ(shortestHeader, "1 0") << visible(shortest.output);
  EXPECT_LE(std::stoi(shortestHeader), std::stoi(someHeader));
}

TEST(ModelCheck, FastestTraceRefusedWithClockDifferences) {
  const std::string model =
      "<nta><declaration>clock x, y;</declaration><template><name>P</name>"
      "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
      "<label kind=\"guard\">x - y &gt; 1</label></transition>"
      "</template><system>system P;</system></nta>";
  const Conversation run = converse(ZORVEL_SERVER_PATH, options("trace 3\n") + upload(model) + query("E<> P.B"));
  EXPECT_NE(run.output.find("error\n$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints.\n"),
            std::string::npos)
      << visible(run.output);
}

// A clock given a real value makes the model unfit for symbolic checking.
// The MITL kind simulates concrete runs like the statistical kinds, so it
// passes that refusal and gets its own answer.
TEST(ModelCheck, SymbolicOnlyRefusalSparesTheSimulatedKinds) {
  const std::string model =
      "<nta><declaration>clock x;</declaration><template><name>P</name>"
      "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
      "<label kind=\"assignment\">x = 1.5</label></transition></template><system>system P;</system></nta>";
  EXPECT_EQ(repliesOn(model, query("E<> P.B") + query("MITL (P.A U[0;10] P.B)") + query("Pr[<=10](<> P.B)")),
            "error\n$Property_cannot_be_checked_on_this_system.\n"
            "error\nLocation P..A has unbounded delay but no positive rate...\n"
            "error\nLocation P..A has unbounded delay but no positive rate...\n");
}

TEST(ModelCheck, PriorityRefusals) {
  const std::string model =
      "<nta><template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/></template>"
      "<system>Q = P(); R = P(); system Q &lt; R;</system></nta>";
  EXPECT_EQ(repliesOn(model, query("E<> deadlock") + query("A[]* Q.A") + query("Pr[<=10](<> Q.A)")),
            "error\n$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers.\n"
            "error\n$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers.\n"
            "error\nPriorities are not yet supported.\n");
}
}  // namespace
}  // namespace server::testing
