// Sup and inf queries over clocks that the model never bounds, through
// modelCheck over pipes: a clock that grows without bound gets "< inf", an
// infimum found above the clock's constants gets its exact value, and every
// finite bound stays what the exact search finds. The bounds are worked out
// by hand from the models.
//
// A search that does not end is cut off by the conversation's time limit
// (a guard against hanging, not a measure of speed); the case then fails
// with the cut-off reply.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "ModelDocuments.h"
#include "bench/support/BenchModels.h"
#include "server/Commands.h"
#include "server/ModelChecker.h"
#include "server/Session.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/FilterConfiguration.h"

namespace server::testing {
namespace {

/** The reply of a sup or inf query that holds: its head ("sup{1}") and its bound lines. */
std::string bounds(const std::string& head, const std::string& lines) {
  return "ok\nT\nM " + head + ":\n" + lines + "\n\\\n.\n-1 0 \n";
}

/** Replies after the upload, or a text saying the conversation was cut off or failed. */
std::string repliesWithin(const std::string& document, const std::string& commands, const std::string& setup) {
  constexpr std::chrono::seconds LIMIT(60);
  const Conversation base = converse(ZORVEL_SERVER_PATH, setup + upload(document), LIMIT);
  const Conversation run = converse(ZORVEL_SERVER_PATH, setup + upload(document) + commands, LIMIT);
  if (base.exitCode != 0 || run.exitCode != 0 || run.output.compare(0, base.output.size(), base.output) != 0) {
    return "conversation cut off or failed: " + visible(run.output);
  }
  return run.output.substr(base.output.size());
}

// P loops in A once per time unit: y is reset, and the loop needs y == 1.
// Nothing resets x.
Automaton ticking() { return Automaton("P").location("A", "y <= 1").edge("A", "A", "y == 1", "", "y = 0"); }

const std::string TICKING = document("clock x, y;", std::vector<Automaton>{ticking()}, "system P;");
// The same with an edge that compares x with 2000, which x passes after
// 2000 turns, into B, which ticks as A does.
const std::string TICKING_PAST_2000 =
    document("clock x, y;",
             std::vector<Automaton>{
                 ticking().location("B", "y <= 1").edge("A", "B", "x > 2000").edge("B", "B", "y == 1", "", "y = 0")},
             "system P;");
// The loop resets x as well: x stays within [0, 1].
const std::string RESETTING = document(
    "clock x, y;",
    std::vector<Automaton>{Automaton("P").location("A", "y <= 1").edge("A", "A", "y == 1", "", "y = 0, x = 0")},
    "system P;");
// Three turns only: x reaches 4 (three turns and the last time unit in A).
const std::string COUNTED =
    document("clock x, y; int i;",
             std::vector<Automaton>{
                 Automaton("P").location("A", "y <= 1").edge("A", "A", "y == 1 && i < 3", "", "y = 0, i = i + 1")},
             "system P;");
// No edge, no constant on x: x follows y up to 10.
const std::string WAITING =
    document("clock x, y;", std::vector<Automaton>{Automaton("P").location("A", "y <= 10")}, "system P;");

struct SupInfCase {
  const char* name;
  const std::string& model;
  std::string setup;  // commands before the upload
  std::vector<Ask> asks;
};

/** Asks each case's queries in one conversation and compares the replies. */
void expectReplies(const std::vector<SupInfCase>& cases) {
  for (const SupInfCase& c : cases) {
    std::string queries;
    std::string expected;
    std::string listing;
    for (const Ask& ask : c.asks) {
      queries += query(ask.query);
      expected += ask.reply;
      listing += "  " + ask.query + "\n";
    }
    EXPECT_EQ(visible(repliesWithin(c.model, queries, c.setup)), visible(expected))
        << c.name << ", setup " << visible(c.setup) << ", queries:\n"
        << listing;
  }
}

TEST(SupInfSearch, ClockBoundsOfLoopsThatNeverResetTheClock) {
  const std::vector<SupInfCase> cases = {
      {"GrowsWithoutBound",
       TICKING,
       "",
       {{"sup: x", bounds("sup{1}", "x < inf")},
        {"sup{P.A}: x, y", bounds("sup{P..A}", "x < inf\ny <= 1")},
        {"inf{x > 5}: x", bounds("inf{x > 5}", "x > 5")},
        {"inf{y == 1 && x > 7}: x", bounds("inf{y == 1 && x > 7}", "x >= 8")},
        {"sup{x < 3}: x", bounds("sup{x < 3}", "x < 3")}}},
      {"GrowsPastAGuardConstant",
       TICKING_PAST_2000,
       "",
       {{"sup: x", bounds("sup{1}", "x < inf")},
        {"sup{P.B}: x", bounds("sup{P..B}", "x < inf")},
        {"inf{P.B}: x", bounds("inf{P..B}", "x > 2000")}}},
      // The same answers under the other settings that keep the search exact.
      {"CompactRepresentation", TICKING, options("representation 1\n"), {{"sup: x", bounds("sup{1}", "x < inf")}}},
      {"LocalExtrapolationChosen", TICKING, options("extrapolation 3\n"), {{"sup: x", bounds("sup{1}", "x < inf")}}},
      {"ResetByTheLoop", RESETTING, "", {{"sup: x", bounds("sup{1}", "x <= 1")}}},
      {"LoopTakenThreeTimes",
       COUNTED,
       "",
       {{"sup: x", bounds("sup{1}", "x <= 4")}, {"sup{i == 3}: x", bounds("sup{i == 3}", "x <= 4")}}},
      {"BoundedByAnotherClock", WAITING, "", {{"sup: x", bounds("sup{1}", "x <= 10")}}},
  };
  expectReplies(cases);
}

// P ticks in A once per time unit (y); i counts the turns, and every third
// turn resets x: x is 0 at time 0 and at every multiple of 3, and reaches 3
// in A just before each third turn. x is compared with nothing, so the
// search at its constants leaves it unbounded and the growth proof decides:
// a loop that resets x, however the update writes it, must not count as
// keeping x. The declarations give every way of writing x the cases use.
const std::string RESETTING_FUNCTIONS =
    "clock x, y; int i;\n"
    "void reset() { x = 0; }\n"
    "void inner() { x = 0; }\n"
    "void outer() { inner(); }\n"
    "void clear(clock &c) { c = 0; }\n"
    "void tick() { if (i == 2) { x = 0; i = 0; } else { i++; } }\n"
    "void never() { if (i == 5) { x = 0; } i = (i + 1) % 3; }";

/** The counting loop, with `reset` the update of the third turn (which also sets y and i back to 0). */
std::string thirdTurnResets(const std::string& reset) {
  return document(RESETTING_FUNCTIONS,
                  std::vector<Automaton>{Automaton("P")
                                             .location("A", "y <= 1")
                                             .edge("A", "A", "y == 1 && i < 2", "", "y = 0, i = i + 1")
                                             .edge("A", "A", "y == 1 && i == 2", "", "y = 0, i = 0" + reset)},
                  "system P;");
}

/** One loop on every turn whose update is `update` (after y = 0). */
std::string everyTurnCalls(const std::string& update) {
  return document(
      RESETTING_FUNCTIONS,
      std::vector<Automaton>{Automaton("P").location("A", "y <= 1").edge("A", "A", "y == 1", "", "y = 0, " + update)},
      "system P;");
}

TEST(SupInfSearch, LoopsThatResetTheClockWhereverTheUpdateWritesIt) {
  const std::string inUpdate = thirdTurnResets(", x = 0");
  const std::string inFunction = thirdTurnResets(", reset()");
  const std::string inNestedFunction = thirdTurnResets(", outer()");
  const std::string throughReference = thirdTurnResets(", clear(x)");
  // One update on every turn; the function resets x on the third only.
  const std::string onOnePath = everyTurnCalls("tick()");
  // The branch that resets x is never taken (i stays below 3): x grows.
  const std::string onAPathNeverTaken = everyTurnCalls("never()");
  // The update itself resets x on one branch only, on the third turn.
  const std::string onOneBranch = everyTurnCalls("(i == 2 ? (x = 0) : (y = 0)), i = (i + 1) % 3");
  // The turns reset c[0], c[0], c[1] in turn (c[i / 2] for i = 0, 1, 2): c[0]
  // is reset at 1, 2, 4, 5, ... and waits 2 time units at most; c[1] at 3,
  // 6, ... and reaches 3.
  const std::string elementOfVariableIndex = document(
      "clock c[2], y; int i;",
      std::vector<Automaton>{
          Automaton("P").location("A", "y <= 1").edge("A", "A", "y == 1", "", "y = 0, c[i / 2] = 0, i = (i + 1) % 3")},
      "system P;");
  const std::vector<SupInfCase> cases = {
      {"InTheUpdate", inUpdate, "", {{"sup{P.A}: x", bounds("sup{P..A}", "x <= 3")}}},
      {"InAFunction", inFunction, "", {{"sup{P.A}: x", bounds("sup{P..A}", "x <= 3")}}},
      {"InANestedFunction", inNestedFunction, "", {{"sup{P.A}: x", bounds("sup{P..A}", "x <= 3")}}},
      {"ThroughAReferenceParameter", throughReference, "", {{"sup{P.A}: x", bounds("sup{P..A}", "x <= 3")}}},
      {"OnOnePathOfAFunction",
       onOnePath,
       "",
       {{"sup{P.A}: x", bounds("sup{P..A}", "x <= 3")}, {"sup{i == 2}: x", bounds("sup{i == 2}", "x <= 3")}}},
      {"OnAPathNeverTaken", onAPathNeverTaken, "", {{"sup{P.A}: x", bounds("sup{P..A}", "x < inf")}}},
      {"OnOneBranchOfAConditional", onOneBranch, "", {{"sup{P.A}: x", bounds("sup{P..A}", "x <= 3")}}},
      {"ElementOfAVariableIndex",
       elementOfVariableIndex,
       "",
       {{"sup{P.A}: c[0]", bounds("sup{P..A}", "c[0] <= 2")}, {"sup{P.A}: c[1]", bounds("sup{P..A}", "c[1] <= 3")}}},
  };
  expectReplies(cases);
}

// Models whose clocks are compared with different constants from below and
// from above, so that the lower/upper abstraction widens their zones; the
// sup/inf search takes that abstraction for the clocks other than the
// formula's only, and not at all on models that copy clocks. The bounds that
// would be widened come from an invariant of the location before, since
// leaving a location applies its own invariant again; the location in
// between lets no time pass (z <= 0).
//
// I -> A -> C: x is at most 5 when it leaves I and at least 3 on the edge
// into C; C lets it reach 10, but lets only 2 time units pass (y). The clock
// y is compared with 20 from below and 2 from above.
const std::string CAPPED_BEFORE = document("clock x, y, z;",
                                           std::vector<Automaton>{Automaton("P")
                                                                      .location("I", "x <= 5")
                                                                      .location("A", "z <= 0")
                                                                      .location("C", "x <= 10 && y <= 2")
                                                                      .edge("I", "A", "", "", "z = 0")
                                                                      .edge("A", "C", "x >= 3", "", "y = 0")
                                                                      .edge("C", "A", "y >= 20")},
                                           "system P;");
// A -> B -> C: x is at least 7 from B on; only C compares it from above,
// with 4. Widened by its upper constant 4 in B, x would be above 4 in C, a
// bound within x's largest constant 7 that the search would take as exact.
const std::string RAISED_BEFORE = document("clock x;",
                                           std::vector<Automaton>{Automaton("P")
                                                                      .location("A")
                                                                      .location("B")
                                                                      .location("C")
                                                                      .location("D")
                                                                      .edge("A", "B", "x >= 7")
                                                                      .edge("B", "C")
                                                                      .edge("C", "D", "x <= 4")},
                                           "system P;");
// I -> A -> B: the edge into B copies y into x. y is at most 6 when it
// leaves I, but its only constant from below in A is 1, so the lower/upper
// abstraction of y widens it past 6 there, and the copy brings that into x,
// which B bounds by 50 and lets no time pass: x would be up to 50 in B, a
// bound within x's largest constant 100 (compared in C after a reset).
const std::string COPIED = document("clock x, y, z;",
                                    std::vector<Automaton>{Automaton("P")
                                                               .location("I", "y <= 6")
                                                               .location("A", "z <= 0")
                                                               .location("B", "x <= 50 && z <= 0")
                                                               .location("C", "x <= 100")
                                                               .edge("I", "A", "", "", "z = 0, x = 0")
                                                               .edge("A", "B", "y >= 1", "", "x = y")
                                                               .edge("B", "C", "", "", "x = 0")},
                                    "system P;");

TEST(SupInfSearch, ClockBoundsWhereLowerAndUpperConstantsDiffer) {
  const std::vector<SupInfCase> cases = {
      {"CappedBefore",
       CAPPED_BEFORE,
       "",
       {{"sup{P.C}: x", bounds("sup{P..C}", "x <= 7")},
        {"sup{P.C && y == 0}: x", bounds("sup{P..C && y == 0}", "x <= 5")},
        {"inf{P.C}: x", bounds("inf{P..C}", "x >= 3")},
        {"sup{P.C}: y", bounds("sup{P..C}", "y <= 2")}}},
      {"RaisedBefore",
       RAISED_BEFORE,
       "",
       {{"inf{P.C}: x", bounds("inf{P..C}", "x >= 7")}, {"sup{P.C}: x", bounds("sup{P..C}", "x < inf")}}},
      {"Copied", COPIED, "", {{"sup{P.B}: x", bounds("sup{P..B}", "x <= 6")}}},
      // The same answers with max-bound constants for every clock.
      {"CappedBeforeMaxBound",
       CAPPED_BEFORE,
       options("extrapolation 3\n"),
       {{"sup{P.C}: x", bounds("sup{P..C}", "x <= 7")}, {"inf{P.C}: x", bounds("inf{P..C}", "x >= 3")}}},
      {"RaisedBeforeMaxBound",
       RAISED_BEFORE,
       options("extrapolation 3\n"),
       {{"inf{P.C}: x", bounds("inf{P..C}", "x >= 7")}}},
      {"CopiedMaxBound", COPIED, options("extrapolation 3\n"), {{"sup{P.B}: x", bounds("sup{P..B}", "x <= 6")}}},
  };
  expectReplies(cases);
}

/** The reply to the query `text` in `session`. */
std::string replyOf(Session& session, const std::string& text) {
  std::istringstream in(text + "\n.\n");
  std::ostringstream out;
  handleModelCheck(session, in, out);
  return out.str();
}

/** Whether the driver's stage table extrapolates with the lower/upper stage (true) or the local one (false). */
bool extrapolatesLowerUpper(ModelChecker& checker) {
  std::unique_ptr<pipeline::Connectable> stage(checker.getFilterConfiguration().create(stages::EXTRAPOLATION_FILTER));
  EXPECT_NE(stage, nullptr);
  if (stage == nullptr) {
    return false;
  }
  const pipeline::Connectable& made = *stage;
  EXPECT_TRUE(typeid(made) == typeid(LULocalExtrapolationFilter) || typeid(made) == typeid(LocalExtrapolationFilter))
      << typeid(made).name();
  return typeid(made) == typeid(LULocalExtrapolationFilter);
}

// Which abstraction answered shows in the stage table the driver is left
// with after the query: the lower/upper stage where the other clocks took
// lower/upper bounds, the local (max-bound) stage where every clock kept its
// maximal constant. The answers are the same either way (the cases above).
TEST(SupInfSearch, OtherClocksTakeLowerUpperBoundsWhereTheBoundsStayExact) {
  const std::string csmacd = benchmodels::document(benchmodels::Model::CsmaCdBroadcast, 3);
  struct {
    const char* name;
    const std::string& model;
    std::string setup;  // setOptions lines
    const char* query;
    const char* bounds;  // the bound lines of the reply
    bool lowerUpper;
  } cases[] = {
      {"clock formula", CAPPED_BEFORE, "", "sup{P.C}: x", "x <= 7", true},
      {"infimum", RAISED_BEFORE, "", "inf{P.C}: x", "x >= 7", true},
      {"some trace", CAPPED_BEFORE, "trace 1\n", "sup{P.C}: x", "x <= 7", true},
      {"station clock", csmacd, "", "sup{Station(1).Transm}: Station(1).x", "Station[1]..x <= 808", true},
      {"unbounded", TICKING, "", "sup: x", "x < inf", true},
      {"clock copies", COPIED, "", "sup{P.B}: x", "x <= 6", false},
      {"extrapolation chosen", CAPPED_BEFORE, "extrapolation 3\n", "sup{P.C}: x", "x <= 7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.query + ", setup " + visible(c.setup));
    Session session;
    if (!c.setup.empty()) {
      std::istringstream in(c.setup + ".\n");
      std::ostringstream out;
      handleSetOptions(session, in, out);
      ASSERT_EQ(out.str(), "ok\n.\n");
    }
    std::istringstream upload(c.model + "\n.\n");
    std::ostringstream uploaded;
    handleNewXMLSystem3(session, upload, uploaded);
    ASSERT_NE(session.checker, nullptr) << uploaded.str();
    const std::string reply = replyOf(session, c.query);
    EXPECT_NE(reply.find(std::string(":\n") + c.bounds + "\n\\\n"), std::string::npos) << visible(reply);
    EXPECT_EQ(extrapolatesLowerUpper(*session.checker), c.lowerUpper);
  }
}

TEST(SupInfSearch, UnboundedClockWithSomeTraceAsked) {
  // The trace leads to the state where the bound was found; only the bound is fixed here.
  const std::string head = "ok\nT\nM sup{1}:\nx < inf\n\\\n";
  const std::string reply = repliesWithin(TICKING, query("sup: x"), options("trace 1\n"));
  EXPECT_EQ(visible(reply.substr(0, head.size())), visible(head)) << visible(reply);
}

}  // namespace
}  // namespace server::testing
