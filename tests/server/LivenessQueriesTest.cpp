// E[] and A<> queries through the modelCheck command over pipes: verdicts on
// small models whose answers are known by hand (cycles, deadlocks,
// time-locks, unbounded time, properties that are not convex), byte for
// byte, and the lasso-shaped traces of the witnesses. In-process: the
// numbers of states the searches explore and store, which the job's
// figures show.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ModelDocuments.h"
#include "base/Object.h"
#include "bench/support/BenchModels.h"
#include "server/Commands.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/Session.h"

namespace server::testing {
namespace {
/** A location: `kind` is "", "urgent" or "committed". */
std::string location(const std::string& id, const std::string& invariant = "", const std::string& kind = "") {
  std::string text = "<location id=\"" + id + "\"><name>" + id + "</name>";
  if (!invariant.empty()) {
    text += "<label kind=\"invariant\">" + escapedText(invariant) + "</label>";
  }
  if (!kind.empty()) {
    text += "<" + kind + "/>";
  }
  return text + "</location>";
}

std::string edge(const std::string& source, const std::string& target, const std::string& guard = "",
                 const std::string& assignment = "") {
  std::string text = "<transition><source ref=\"" + source + "\"/><target ref=\"" + target + "\"/>";
  if (!guard.empty()) {
    text += "<label kind=\"guard\">" + escapedText(guard) + "</label>";
  }
  if (!assignment.empty()) {
    text += "<label kind=\"assignment\">" + escapedText(assignment) + "</label>";
  }
  return text + "</transition>";
}

/** One process P of a template whose initial location is the first one given. */
std::string model(const std::string& declarations, const std::vector<std::string>& locations,
                  const std::vector<std::string>& edges) {
  std::string text = "<nta><declaration>" + escapedText(declarations) + "</declaration><template><name>P</name>";
  for (const std::string& l : locations) {
    text += l;
  }
  const std::size_t id = locations.front().find("id=\"") + 4;
  text += "<init ref=\"" + locations.front().substr(id, locations.front().find('"', id) - id) + "\"/>";
  for (const std::string& e : edges) {
    text += e;
  }
  return text + "</template><system>system P;</system></nta>";
}

std::string repliesOn(const std::string& document, const std::string& queries, const std::string& setup = "") {
  return repliesTo(document, queries, setup);
}

const std::string HOLDS = "ok\nT\n.\n-1 0 \n";
const std::string FAILS = "ok\nF\n.\n-1 0 \n";

// A's invariant keeps x <= 3 and the loop resets x from x >= 1: the loop
// leads back into the same zone.
const std::string SELF_LOOP =
    model("clock x;", {location("A", "x <= 3"), location("B")}, {edge("A", "A", "x >= 1", "x = 0")});

// Each turn of the loop costs one time unit while y runs to 5: the zones of
// A shrink turn by turn until the loop is disabled; the only way on leaves A.
const std::string SHRINKING_LOOP = model("clock x, y;", {location("A", "y <= 5"), location("B")},
                                         {edge("A", "A", "x >= 1 && y <= 5", "x = 0"), edge("A", "B", "y >= 5")});

// A and B take turns, each after one to two time units.
const std::string TWO_STEP_CYCLE = model("clock x;", {location("A", "x <= 2"), location("B", "x <= 2"), location("C")},
                                         {edge("A", "B", "x >= 1", "x = 0"), edge("B", "A", "x >= 1", "x = 0")});

struct VerdictCase {
  const char* name;
  std::string document;
  std::string query;
  std::string expected;
};

TEST(LivenessQueries, Verdicts) {
  const std::vector<VerdictCase> cases = {
      {"E[] on a self-loop that keeps the zone", SELF_LOOP, "E[] P.A", HOLDS},
      {"A<> refuted by the same cycle", SELF_LOOP, "A<> P.B", FAILS},
      {"E[] on a zone that shrinks to nothing round the cycle", SHRINKING_LOOP, "E[] P.A", FAILS},
      {"A<> holds when the shrinking loop must end", SHRINKING_LOOP, "A<> P.B", HOLDS},
      {"E[] on a cycle through two locations", TWO_STEP_CYCLE, "E[] P.A || P.B", HOLDS},
      {"E[] on one location of that cycle", TWO_STEP_CYCLE, "E[] P.A", FAILS},
      {"A<> fails through a deadlock", model("", {location("A", "", "urgent"), location("B")}, {}), "A<> P.B", FAILS},
      {"A<> fails through a time-lock", model("clock x;", {location("A", "x <= 5"), location("B")}, {}), "A<> P.B",
       FAILS},
      {"A<> fails through unbounded time", model("clock x;", {location("A"), location("B")}, {edge("A", "B")}),
       "A<> P.B", FAILS},
      {"A<> holds when the invariant forces the step",
       model("clock x;", {location("A", "x <= 5"), location("B")}, {edge("A", "B", "x >= 2")}), "A<> P.B", HOLDS},
      {"E[] fails when the invariant forces the run out",
       model("clock x;", {location("A", "x <= 5"), location("B")}, {edge("A", "B", "x >= 2")}), "E[] P.A", FAILS},
      // From x = 0 time passes inside x < 2 || x > 4 only while x < 2: the
      // part beyond 4 is reached only through points where it fails.
      {"E[] through a gap in a disjunction", model("clock x;", {location("A")}, {}), "E[] x < 2 || x > 4", FAILS},
      {"A<> of the gap itself", model("clock x;", {location("A")}, {}), "A<> x >= 2 && x <= 4", HOLDS},
      {"E[] of a property the initial state fails", SELF_LOOP, "E[] P.B", FAILS},
  };
  for (const VerdictCase& c : cases) {
    EXPECT_EQ(repliesOn(c.document, query(c.query)), c.expected) << c.name;
  }
}

/** The first line of the trace section after the verdict and the empty result: "<length> <loop length>". */
std::string traceHeader(const std::string& replies) {
  const std::size_t at = replies.find("\n.\n");
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + 3;
  return replies.substr(start, replies.find('\n', start) - start);
}

// With a trace asked for, every witness comes back as a path the server
// replays step by step (a replay that fails is an error reply): a cycle as
// a lasso whose loop has a positive length, a detector's report as a path
// with an empty loop.
TEST(LivenessQueries, LassoTraces) {
  const std::string deadlockAfterAStep = model(
      "clock x;", {location("I", "", "urgent"), location("A", "x <= 5"), location("B")}, {edge("I", "A", "", "x = 0")});
  struct TraceCase {
    const char* name;
    std::string document;
    std::string query;
    std::string verdict;
    std::string header;
  } cases[] = {
      {"a self-loop", SELF_LOOP, "E[] P.A", "T", "1 1"},
      {"a cycle through two locations", TWO_STEP_CYCLE, "E[] P.A || P.B", "T", "2 2"},
      {"a counterexample of A<>", TWO_STEP_CYCLE, "A<> P.C", "F", "2 2"},
      {"a time-lock after one step", deadlockAfterAStep, "E[] P.I || P.A", "T", "1 0"},
  };
  for (const char* trace : {"trace 1\n", "trace 2\n"}) {
    for (const TraceCase& c : cases) {
      const std::string replies = repliesOn(c.document, query(c.query), options(trace));
      EXPECT_EQ(replies.rfind("ok\n" + c.verdict + "\n.\n", 0), 0u) << c.name << trace << visible(replies);
      EXPECT_EQ(traceHeader(replies), c.header) << c.name << trace << visible(replies);
      EXPECT_EQ(replies.substr(replies.size() - 3), "\n.\n") << c.name << trace << visible(replies);
    }
  }
}

// Fischer's protocol: a process may stay away from its critical section for
// ever (all processes idle, time passing), and no process can stay in the
// request location past its deadline.
TEST(LivenessQueries, FischersProtocol) {
  for (const int n : {2, 3}) {
    const std::string document = benchmodels::document(benchmodels::Model::Fischer, n);
    EXPECT_EQ(repliesOn(document, query("E[] not P(1).cs") + query("A<> P(1).cs") + query("E[] P(1).req")),
              HOLDS + FAILS + FAILS)
        << "N = " << n;
  }
}

// The liveness searches on models with priorities, with broadcast receivers
// whose guards read clocks, and with both: each search takes only the
// transitions the priorities leave and lets a receiver stay out of a
// broadcast only where its guard fails. In every model below S (or P) in A
// must act by x = 2 and goes through the committed C, from which it returns
// to A only with x >= 1 and is trapped in D otherwise; the verdicts are
// worked out by hand from where each transition may fire.

// Priorities alone: P sends a (to C) from x >= 1 and b (to B) from x >= 2;
// Q takes both.
std::string priorityModel(const std::string& priorities) {
  return document("clock x; chan a, b;" + priorities,
                  {Automaton("P")
                       .location("A", "x <= 2")
                       .committed("C")
                       .location("B")
                       .location("D")
                       .edge("A", "C", "x >= 1", "a!")
                       .edge("A", "B", "x >= 2", "b!")
                       .edge("C", "A", "x >= 2", "", "x = 0")
                       .edge("C", "D", "x < 2"),
                   Automaton("Q").location("Q0").edge("Q0", "Q0", "", "a?").edge("Q0", "Q0", "", "b?")},
                  "system P, Q;");
}

// Guarded receivers (and priorities when given): S broadcasts a at any
// time in A; R joins (to B) exactly where x >= `guard`. With `loop`, S may
// also go round A on b (from x >= 1, resetting x), which Q takes.
std::string broadcastModel(const std::string& guard, bool loop, const std::string& priorities) {
  Automaton s("S");
  s.location("A", "x <= 2")
      .committed("C")
      .location("D")
      .edge("A", "C", "", "a!")
      .edge("C", "A", "x >= 1", "", "x = 0")
      .edge("C", "D", "x < 1");
  std::vector<Automaton> automata;
  std::string system = "system S, R;";
  if (loop) {
    s.edge("A", "A", "x >= 1", "b!", "x = 0");
    system = "system S, R, Q;";
  }
  automata.push_back(s);
  automata.push_back(Automaton("R").location("A").location("B").edge("A", "B", "x >= " + guard, "a?"));
  if (loop) {
    automata.push_back(Automaton("Q").location("Q0").edge("Q0", "Q0", "", "b?"));
  }
  return document(std::string("clock x; broadcast chan a;") + (loop ? " chan b;" : "") + priorities, automata, system);
}

struct VariantCase {
  const char* name;
  std::string document;
  std::vector<Ask> asks;
};

TEST(LivenessQueries, PrioritiesAndGuardedBroadcastReceivers) {
  // The three questions on the S/R models: can R stay in A with S never
  // trapped, must one of them happen, and does it always follow from S in A.
  const auto broadcastAsks = [](bool endless) {
    return std::vector<Ask>{{"E[] R.A && !S.D", endless ? holds() : fails()},
                            {"A<> R.B || S.D", endless ? fails() : holds()},
                            {"S.A --> R.B || S.D", endless ? fails() : holds()}};
  };
  const std::vector<VariantCase> cases = {
      // b blocks a from x >= 2: a fires in [1, 2), C then leads only to D.
      {"priorities: a below b",
       priorityModel("chan priority a < b;"),
       {{"E[] P.A || P.C", fails()}, {"A<> P.B || P.D", holds()}, {"P.A --> P.B || P.D", holds()}}},
      // Without the priority a may fire at x = 2, and C returns to A.
      {"the same model without priorities",
       priorityModel(""),
       {{"E[] P.A || P.C", holds()}, {"A<> P.B || P.D", fails()}, {"P.A --> P.B || P.D", fails()}}},
      // a blocks b wherever a can fire: b never fires, and a returns only at x = 2.
      {"priorities: b below a",
       priorityModel("chan priority b < a;"),
       {{"E[] P.A || P.C", holds()}, {"A<> P.B || P.D", fails()}, {"P.A --> P.B", fails()}}},
      // R joins wherever x >= 1: S sends alone only below 1, into D.
      {"guarded receiver", broadcastModel("1", false, ""), broadcastAsks(false)},
      // R's guard never holds in A: S sends alone from 1 on and returns.
      {"a receiver that never joins", broadcastModel("3", false, ""), broadcastAsks(true)},
      // a is enabled everywhere in A, so b never fires: as without the loop.
      {"guarded receiver and priorities: b below a", broadcastModel("1", true, "chan priority b < a;"),
       broadcastAsks(false)},
      // b from x >= 1 blocks a there: S sends only below 1 (into D), and
      // loops on b.
      {"guarded receiver and priorities: a below b", broadcastModel("1", true, "chan priority a < b;"),
       broadcastAsks(true)},
      {"the loop without priorities", broadcastModel("1", true, ""), broadcastAsks(true)},
  };
  for (const VariantCase& c : cases) {
    expectReplies(c.name, c.document, c.asks);
  }
}

// A query that fails in the middle of the search leaves the server usable.
TEST(LivenessQueries, EvaluationErrorGivesE) {
  const std::string document = model("int[0,3] v; clock x;", {location("A", "x <= 2")},
                                     {edge("A", "A", "x >= 1", "x = 0, v = v < 3 ? v + 1 : v")});
  EXPECT_EQ(repliesOn(document, query("E[] 10 / (3 - v) > 1") + query("E[] P.A")),
            "ok\nE\nM Division by zero\n\\\n.\n-1 0 \n" + HOLDS);
}
/** The verdict of a query and the job's figures of its check. */
struct Figures {
  char verdict = '?';
  int64_t explored = -1;
  int32_t stored = -1;
};

/**
 * Uploads `document` into a session and checks `text` with the query
 * command's steps, progress reports on (the progress calls count the
 * explored states): the verdict letter, the progress calls and the "Size"
 * figure after the check.
 */
Figures figuresOf(const std::string& document, const std::string& text) {
  Session session;
  std::istringstream upload(document + "\n.\n");
  std::ostringstream uploadReply;
  handleNewXMLSystem3(session, upload, uploadReply);
  EXPECT_EQ(uploadReply.str().rfind("ok\n", 0), 0u) << uploadReply.str();
  session.ensureModelChecker();
  ObjectRef<PropertyBuilder> builder = new PropertyBuilder(*session.model);
  builder->parseQueries(text.c_str());
  Figures figures;
  if (builder->queries().size() != 1) {
    ADD_FAILURE() << "the query does not parse: " << text;
    return figures;
  }
  const QueryRecord& record = builder->queries().front();
  std::ostringstream progress;
  ObjectRef<Job> job = new Job(record.line, record.index, record.kind, record.formula, progress);
  runReportingProgress(*session.checker, *job, true);
  const char* letter = verdictLetter(job->getStatus());
  figures.verdict = letter != nullptr ? letter[0] : '?';
  figures.explored = job->getTotalCalls();
  job->getStatistics()->valueOf("Size", figures.stored);
  return figures;
}

// A and D must be left after one time unit, B too; A goes to B directly or
// through D, and B goes on to C, where time passes for ever. Every location
// has one zone (x from 0 to 1, in C from 0 on), so the zone graph has four
// states; B's second arrival is covered by its first.
const std::string BRANCHES =
    model("clock x;", {location("A", "x <= 1"), location("B", "x <= 1"), location("C"), location("D", "x <= 1")},
          {edge("A", "B", "x >= 1", "x = 0"), edge("A", "D", "x >= 1", "x = 0"), edge("D", "B", "x >= 1", "x = 0"),
           edge("B", "C", "x >= 1", "x = 0")});

TEST(LivenessQueries, ExploredAndStoredStatesAreCounted) {
  struct Case {
    std::string query;
    char verdict;
    int64_t explored;
    int32_t stored;
  };
  const std::vector<Case> cases = {
      // No path avoids C for ever: the search explores and keeps A, B and D.
      {"A<> P.C", 'T', 3, 3},
      {"E[] not P.C", 'F', 3, 3},
      // Without B, the path ends in A or D, which must be left: A and D.
      {"E[] not P.B", 'F', 2, 2},
      {"A<> P.B", 'T', 2, 2},
      // The initial state is outside the property: nothing to explore.
      {"E[] P.C", 'F', 0, 0},
      // The outer search explores all four states, C among them; the inner
      // search from A explores what A<> P.C explores and finds no witness.
      {"P.A --> P.C", 'T', 4, 4},
      {"true --> P.C", 'T', 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Figures figures = figuresOf(BRANCHES, c.query);
    EXPECT_EQ(figures.verdict, c.verdict);
    EXPECT_EQ(figures.explored, c.explored);
    EXPECT_EQ(figures.stored, c.stored);
  }
}

TEST(LivenessQueries, WitnessSearchesCountWhatTheyExplored) {
  // The witness of E[] true (A<> false) is a path to C, which may pass D
  // or not: three or four states, all on the path when the search stops.
  for (const std::string query : {"E[] true", "A<> false"}) {
    SCOPED_TRACE(query);
    const Figures figures = figuresOf(BRANCHES, query);
    EXPECT_EQ(figures.verdict, query == "E[] true" ? 'T' : 'F');
    EXPECT_GE(figures.explored, 3);
    EXPECT_LE(figures.explored, 4);
    EXPECT_EQ(figures.stored, figures.explored);
  }
}
}  // namespace
}  // namespace server::testing
