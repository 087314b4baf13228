// Broadcast synchronisation with clock guards on the receivers, seen through
// modelCheck over pipes: a receiver takes part exactly where its guard
// holds, the pieces of one broadcast come in a fixed order, and
// combinations that another receiving edge makes impossible are ruled out.
// Every verdict and bound below is worked out by hand from the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {

/** The reply of a sup or inf query that holds: its head ("sup{S..B}") and its one bound line. */
std::string bound(const std::string& head, const std::string& line) {
  return "ok\nT\nM " + head + ":\n" + line + "\n\\\n.\n-1 0 \n";
}

// S broadcasts a once, at any x up to 10, into the committed B (so a bound
// on x in B is the zone in which the broadcast happened).
Automaton sender(const std::string& name = "S") {
  return Automaton(name).location("A", "x <= 10").committed("B").edge("A", "B", "", "a!");
}

Automaton receiver(const std::string& name, const std::string& guard) {
  return Automaton(name).location("A").location("B").edge("A", "B", guard, "a?");
}

// S with receivers R1 and R2 under the given guards.
std::string twoReceivers(const std::string& guard1, const std::string& guard2) {
  return document("clock x; broadcast chan a;", {sender(), receiver("R1", guard1), receiver("R2", guard2)},
                  "system S, R1, R2;");
}

/** E<> of the broadcast with exactly the given receivers joined. */
std::string joined(bool r1, bool r2) {
  return std::string("E<> S.B && R1.") + (r1 ? "B" : "A") + " && R2." + (r2 ? "B" : "A");
}

struct JoinCase {
  const char* name;
  std::string guard1;
  std::string guard2;
  // Whether each combination is reachable: none, R2 only, R1 only, both.
  bool none, second, first, both;
  std::vector<Ask> bounds;  // further queries on the same model
};

TEST(BroadcastQueries, ReceiversJoinExactlyWhereTheirGuardsHold) {
  const std::vector<JoinCase> cases = {
      // Disjoint guards: nobody joins on (4, 6).
      {"disjoint",
       "x <= 4",
       "x >= 6",
       true,
       true,
       true,
       false,
       {{"sup{S.B && R1.A && R2.A}: x", bound("sup{S..B && R1..A && R2..A}", "x < 6")},
        {"inf{S.B && R1.A && R2.A}: x", bound("inf{S..B && R1..A && R2..A}", "x > 4")},
        {"sup{S.B && R1.B}: x", bound("sup{S..B && R1..B}", "x <= 4")}}},
      // Overlapping guards covering the zone: somebody always joins, both on [4, 6].
      {"overlapping",
       "x <= 6",
       "x >= 4",
       false,
       true,
       true,
       true,
       {{"sup{S.B && R1.B && R2.A}: x", bound("sup{S..B && R1..B && R2..A}", "x < 4")},
        {"inf{S.B && R1.A && R2.B}: x", bound("inf{S..B && R1..A && R2..B}", "x > 6")},
        {"inf{S.B && R1.B && R2.B}: x", bound("inf{S..B && R1..B && R2..B}", "x >= 4")},
        {"sup{S.B && R1.B && R2.B}: x", bound("sup{S..B && R1..B && R2..B}", "x <= 6")}}},
      {"allFour", "x >= 2 && x <= 6", "x >= 4 && x <= 8", true, true, true, true, {}},
      // R1's guard holds on the whole zone: R1 always joins.
      {"wholeZone", "x <= 10", "x >= 4", false, false, true, true, {}},
      // R1's guard holds nowhere in the zone: R1 never joins.
      {"disjointFromZone", "x > 10", "x >= 4", true, true, false, false, {}},
      // R1 without a guard always joins.
      {"unguarded", "", "x >= 4", false, false, true, true, {}},
  };
  for (const JoinCase& c : cases) {
    std::vector<Ask> asks = {{joined(false, false), c.none ? holds() : fails()},
                             {joined(false, true), c.second ? holds() : fails()},
                             {joined(true, false), c.first ? holds() : fails()},
                             {joined(true, true), c.both ? holds() : fails()}};
    asks.insert(asks.end(), c.bounds.begin(), c.bounds.end());
    expectReplies(c.name, twoReceivers(c.guard1, c.guard2), asks);
  }
}

/** The trace section of a reply to a query that holds ("" when there is none). */
std::string traceOf(const std::string& reply) {
  const std::string marker = "ok\nT\n.\n";
  return reply.rfind(marker, 0) == 0 ? reply.substr(marker.size()) : "";
}

// With all four pieces non-empty (none on x < 2 or x > 8, R2 only on
// (6, 8], R1 only on [2, 4), both on [4, 6]), the pieces come out in the
// order none, R2 only, R1 only, both. The reachability search ends after
// the expansion in which the goal was met and its trace leads to the last
// state of that expansion which satisfies the query, so each query below
// shows the last piece, in that order, among those it accepts. The trace's
// one step lists the edges taken, process by process: S's, R1's, R2's edge
// number 1 each. The order is that of one worker's search.
TEST(BroadcastQueries, PiecesComeInTheOrderNoneSecondFirstBoth) {
  const std::string model = twoReceivers("x >= 2 && x <= 6", "x >= 4 && x <= 8");
  struct OrderCase {
    const char* query;
    const char* step;  // the step's edge count and edges
  };
  const std::vector<OrderCase> cases = {
      {"E<> S.B", "3 0 1\n1 1\n2 1\n"},
      {"E<> S.B && (R1.A || R2.A)", "2 0 1\n1 1\n"},
      {"E<> S.B && R1.A", "2 0 1\n2 1\n"},
      {"E<> S.B && R1.A && R2.A", "1 0 1\n"},
  };
  for (const OrderCase& c : cases) {
    const std::string trace =
        traceOf(repliesAfterUpload(model, query(c.query), options("trace 1\n"), {"ZORVEL_THREADS=1"}));
    ASSERT_EQ(trace.rfind("1 0\n", 0), 0u) << c.query << "\n" << visible(trace);
    EXPECT_NE(trace.find(std::string("\n.\n") + c.step + "\n.\n"), std::string::npos) << c.query << "\n"
                                                                                      << visible(trace);
  }
}

// S broadcasts a at any time; R receives it while y <= 2. The fastest trace
// to the broadcast takes it at time 0, with R: where time may pass, the
// piece without R lies at y > 2, later; where an urgent U stops time, there
// is no piece without R. The trace: the initial state (locations, the
// constraint lines of its zone, v), the one step with S's and R's edge
// number 1 ("2 0 1", "1 1"), and the state after it, whose zone keeps
// 0 - y <= 0 and, under U, y - 0 <= 0 as well: y is still 0.
TEST(BroadcastQueries, FastestTraceTakesTheBroadcastAtTimeZero) {
  const Automaton s = Automaton("S").location("A").location("B").edge("A", "B", "", "a!", "v = 1");
  const Automaton r = Automaton("R").location("A").edge("A", "A", "y <= 2", "a?");
  struct FastestCase {
    const char* name;
    std::string model;
    std::string trace;  // the trace section of the reply
  };
  const std::vector<FastestCase> cases = {
      {"time passes", document("clock y; broadcast chan a; int v;", {s, r}, "system S, R;"),
       "1 0\n"
       "0 0 \n.\n0 1 0\n.\n.\n0 \n.\n"
       "2 0 1\n1 1\n\n.\n"
       "1 0 \n.\n0 1 0\n.\n.\n1 \n.\n\n.\n"},
      {"urgent third process",
       document("clock y; broadcast chan a; int v;", {s, r, Automaton("U").urgent("A")}, "system S, R, U;"),
       "1 0\n"
       "0 0 0 \n.\n0 1 0\n.\n1 0 0\n.\n.\n0 \n.\n"
       "2 0 1\n1 1\n\n.\n"
       "1 0 0 \n.\n0 1 0\n.\n1 0 0\n.\n.\n1 \n.\n\n.\n"},
  };
  for (const FastestCase& c : cases) {
    const std::string trace = traceOf(repliesAfterUpload(c.model, query("E<> v == 1"), options("trace 3\n")));
    EXPECT_EQ(visible(trace), visible(c.trace)) << c.name;
  }
}

// S moves to s1, which it must leave by x = 2, and broadcasts b from there;
// Q receives b while x < 4, so Q takes part in every broadcast. The lower/
// upper abstraction, asked for explicitly, would widen s1's zone beyond
// x <= 2 (no guard bounds x from below) into x >= 4, where S would send
// alone: pieces no run reaches, found by the search and not replayed by
// the trace. The shortest and the fastest trace: the initial state, S's
// edge 1 ("1 0 1") to s1 with 0 <= x <= 2 ("0 1 0", "1 0 4"), then the
// broadcast with S's edge 2 and Q's edge 1 ("2 0 2", "1 1") to s2. When Q
// leaves q0 by receiving, S never reaches s2 with Q still in q0.
TEST(BroadcastQueries, ExplicitLowerUpperExtrapolationKeepsReceiversWhereTheirGuardsHold) {
  const Automaton s =
      Automaton("S").location("s0").location("s1", "x <= 2").location("s2").edge("s0", "s1").edge("s1", "s2", "", "b!");
  const std::string stays = document(
      "broadcast chan b; clock x;", {s, Automaton("Q").location("q0").edge("q0", "q0", "x < 4", "b?")}, "system S, Q;");
  const std::string moves =
      document("broadcast chan b; clock x;",
               {s, Automaton("Q").location("q0").location("q1").edge("q0", "q1", "x < 4", "b?")}, "system S, Q;");
  const std::string trace =
      "ok\nT\n.\n2 0\n"
      "0 0 \n.\n0 1 0\n.\n.\n\n.\n"
      "1 0 1\n\n.\n"
      "1 0 \n.\n0 1 0\n.\n1 0 4\n.\n.\n\n.\n"
      "2 0 2\n1 1\n\n.\n"
      "2 0 \n.\n0 1 0\n.\n.\n\n.\n\n.\n";
  struct LowerUpperCase {
    const char* name;
    std::string model;
    std::string setup;
    std::string query;
    std::string reply;
  };
  const std::vector<LowerUpperCase> cases = {
      {"shortest", stays, options("trace 2\nextrapolation 4\n"), "E<> S.s2", trace},
      {"fastest", stays, options("trace 3\nextrapolation 4\n"), "E<> S.s2", trace},
      {"some trace", stays, options("trace 1\nextrapolation 4\n"), "E<> S.s2", trace},
      {"no trace, receiver moves", moves, options("extrapolation 4\n"), "E<> S.s2 && Q.q0", fails()},
      {"fastest, receiver moves", moves, options("trace 3\nextrapolation 4\n"), "E<> S.s2 && Q.q0", fails()},
  };
  for (const LowerUpperCase& c : cases) {
    const std::string reply = repliesAfterUpload(c.model, query(c.query), c.setup);
    EXPECT_EQ(visible(reply), visible(c.reply)) << c.name << ": " << c.query;
  }
}

TEST(BroadcastQueries, CombinationsThatAnotherReceivingEdgeRulesOutAreRemoved) {
  // R receives a by one of two edges: into B1 below 4, into B2 from 6 on.
  // So R stays in A exactly on (4, 6).
  const std::string oneReceiverTwoEdges = document("clock x; broadcast chan a;",
                                                   {sender(), Automaton("R")
                                                                  .location("A")
                                                                  .location("B1")
                                                                  .location("B2")
                                                                  .edge("A", "B1", "x <= 4", "a?")
                                                                  .edge("A", "B2", "x >= 6", "a?")},
                                                   "system S, R;");
  expectReplies("oneReceiverTwoEdges", oneReceiverTwoEdges,
                {{"E<> S.B && R.A", holds()},
                 {"E<> S.B && R.A && x <= 4", fails()},
                 {"E<> S.B && R.A && x >= 6", fails()},
                 {"inf{S.B && R.A}: x", bound("inf{S..B && R..A}", "x > 4")},
                 {"sup{S.B && R.A}: x", bound("sup{S..B && R..A}", "x < 6")},
                 {"sup{S.B && R.B1}: x", bound("sup{S..B && R..B1}", "x <= 4")},
                 {"inf{S.B && R.B2}: x", bound("inf{S..B && R..B2}", "x >= 6")}});

  // Two senders on one channel: a sending process does not receive the
  // other's broadcast, so each broadcast is possible with and without R,
  // and the other sender stays where it is.
  const std::string twoSenders = document("clock x; broadcast chan a;",
                                          {sender("S1"), sender("S2"), receiver("R", "x <= 4")}, "system S1, S2, R;");
  expectReplies("twoSenders", twoSenders,
                {{"E<> S1.B && S2.A && R.A", holds()},
                 {"E<> S1.B && S2.A && R.B", holds()},
                 {"E<> S2.B && S1.A && R.A", holds()},
                 {"E<> S2.B && S1.A && R.B", holds()},
                 {"inf{S1.B && S2.A && R.A}: x", bound("inf{S1..B && S2..A && R..A}", "x > 4")},
                 {"sup{S2.B && S1.A && R.B}: x", bound("sup{S2..B && S1..A && R..B}", "x <= 4")}});
}

// R enters the committed C at some x up to 4 and receives a there only on
// x <= 2. S may broadcast once R is in C, but only as a transition in which
// R takes part: on x > 2 R is stuck in C and S stays in A.
TEST(BroadcastQueries, ACommittedReceiverTakesPartInEveryBroadcast) {
  const std::string model =
      document("clock x; broadcast chan a; int f;",
               {Automaton("S").location("A", "x <= 10").location("B").edge("A", "B", "f == 1", "a!"),
                Automaton("R")
                    .location("P", "x <= 4")
                    .committed("C")
                    .location("D")
                    .edge("P", "C", "", "", "f = 1")
                    .edge("C", "D", "x <= 2", "a?")},
               "system S, R;");
  expectReplies("committedReceiver", model,
                {{"E<> S.B && R.C", fails()},
                 {"E<> S.B && R.D", holds()},
                 {"A[] R.C imply S.A", holds()},
                 {"E<> R.C && x > 2", holds()},
                 {"sup{R.C}: x", bound("sup{R..C}", "x <= 4")}});
}

// With reuse, a query after a full search starts from the stored states and
// re-creates those the reduction dropped: here every state after the
// broadcast, since the committed C is stuck in A and holds every successor.
// Each reduction level must find the same states as a fresh search.
TEST(BroadcastQueries, ReusedStateSpaceHoldsTheBroadcastPieces) {
  const std::string model = document("clock x; broadcast chan a; int v;",
                                     {Automaton("S").committed("A").location("B").edge("A", "B", "", "a!"),
                                      receiver("R", "x <= 1"), Automaton("C").committed("A")},
                                     "system S, R, C;");
  for (const char* reduction : {"0", "1", "2", "3"}) {
    expectReplies(std::string("reduction ") + reduction, model,
                  {{"E<> v == 1", fails()}, {"E<> S.B && R.B", holds()}, {"E<> S.B && R.A", fails()}},
                  options(std::string("reuse 1\nreduction ") + reduction + "\n"));
  }
}

// P broadcasts b at any x in [0, 3] (from l0 under x <= 3, or from an urgent
// l0 entered from A at any such x); Q receives it where its guard holds.
// Whatever the guard, P can send at every point of the zone, with Q or
// alone, so no maximal run stays before the broadcast. The liveness searches
// find the states without a way on by stepping back through the broadcast's
// pieces, and the piece without Q is taken on the negation of Q's guard, a
// disjunction of clock constraints (x < 1 || x > 1 for x == 1): each of its
// disjuncts must count, in whichever order the guard's atoms come.
TEST(BroadcastQueries, LivenessOverAGuardedReceiverSeesEveryPiece) {
  const Automaton sender = Automaton("P").location("l0", "x <= 3").location("l1").edge("l0", "l1", "", "b!");
  const Automaton urgentSender =
      Automaton("P").location("A", "x <= 3").urgent("l0").location("l1").edge("A", "l0").edge("l0", "l1", "", "b!");
  struct LivenessCase {
    const char* guard;  // Q's guard on b?
    bool urgent;        // P sends from the urgent l0
  };
  const std::vector<LivenessCase> cases = {
      {"x >= 1 && x <= 2", false}, {"x <= 2 && x >= 1", false}, {"x == 0", false},
      {"x == 1", false},           {"x == 2", false},           {"x == 3", false},
      {"x >= 1 && x <= 2", true},  {"x <= 2 && x >= 1", true},  {"x == 1", true},
  };
  for (const LivenessCase& c : cases) {
    const Automaton q = Automaton("Q").location("l0").location("l1").edge("l0", "l1", c.guard, "b?");
    const std::string model =
        document("clock x; broadcast chan b;", {c.urgent ? urgentSender : sender, q}, "system P, Q;");
    // Under the urgent sender P starts in A, so the run that stays is the
    // one that never reaches l1.
    expectReplies(
        std::string(c.guard) + (c.urgent ? ", urgent sender" : ""), model,
        {{c.urgent ? "E[] not P.l1" : "E[] P.l0", fails()}, {"A<> P.l1", holds()}, {"P.l0 --> P.l1", holds()}});
  }
}

TEST(BroadcastQueries, QueriesRefusedOnModelsWithGuardedReceivers) {
  const std::string deadlock =
      refused("$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers");
  const std::string formula =
      refused("$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
  expectReplies("guardedReceiver", twoReceivers("x <= 4", "x >= 6"),
                {{"E<> deadlock", deadlock},
                 {"A[] not deadlock", deadlock},
                 {"A[]* S.A", formula},
                 {"E<>* S.B", formula},
                 {"E<> S.B", holds()}});
  // Without clock guards on the receivers the deadlock queries are answered:
  // S in B is committed with nothing to do.
  expectReplies("unguardedReceivers", twoReceivers("", ""), {{"E<> deadlock", holds()}});
}

}  // namespace
}  // namespace server::testing
