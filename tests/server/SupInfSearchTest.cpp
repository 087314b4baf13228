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
#include <string>
#include <vector>

#include "ModelDocuments.h"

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

TEST(SupInfSearch, UnboundedClockWithSomeTraceAsked) {
  // The trace leads to the state where the bound was found; only the bound is fixed here.
  const std::string head = "ok\nT\nM sup{1}:\nx < inf\n\\\n";
  const std::string reply = repliesWithin(TICKING, query("sup: x"), options("trace 1\n"));
  EXPECT_EQ(visible(reply.substr(0, head.size())), visible(head)) << visible(reply);
}

}  // namespace
}  // namespace server::testing
