// Channel and process priorities seen through modelCheck over pipes: which
// transitions fire, the zones in which dominated transitions survive, and
// the queries refused on models with priorities. Every verdict and bound
// below is worked out by hand from the model next to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {

struct PriorityCase {
  const char* name;
  std::string document;
  std::vector<Ask> asks;
};

void check(const std::vector<PriorityCase>& cases) {
  for (const PriorityCase& c : cases) {
    expectReplies(c.name, c.document, c.asks);
  }
}

/** The reply of a sup or inf query that holds: its head ("sup{P..B}") and its one bound line. */
std::string bound(const std::string& head, const std::string& line) {
  return "ok\nT\nM " + head + ":\n" + line + "\n\\\n.\n-1 0 \n";
}

// Q takes part in every synchronisation and never moves.
Automaton receiver() { return Automaton("Q").location("A").edge("A", "A", "", "a?").edge("A", "A", "", "b?"); }

// P in A offers a (to B) and b (to C), both always enabled.
std::string twoChannels(const std::string& priorities) {
  return document(
      "chan a, b;" + priorities,
      {Automaton("P").location("A").location("B").location("C").edge("A", "B", "", "a!").edge("A", "C", "", "b!"),
       receiver()},
      "system P, Q;");
}

TEST(PriorityQueries, OnlyTheHigherChannelFires) {
  check({
      {"noPriorities", twoChannels(""), {{"E<> P.B", holds()}, {"E<> P.C", holds()}}},
      {"aBelowB", twoChannels("chan priority a < b;"), {{"E<> P.B", fails()}, {"E<> P.C", holds()}}},
      {"aBelowBLayered", twoChannels("chan priority default < a < b;"), {{"E<> P.B", fails()}, {"E<> P.C", holds()}}},
      {"bBelowA", twoChannels("chan priority b < a;"), {{"E<> P.B", holds()}, {"E<> P.C", fails()}}},
      {"sameLevel", twoChannels("chan priority default < a, b;"), {{"E<> P.B", holds()}, {"E<> P.C", holds()}}},
  });
}

// P in A offers an internal step (to B), a (to C) and b (to D); b is
// enabled only when `bOn` is.
std::string withDefault(const std::string& priorities, bool bOn) {
  return document(std::string("chan a, b; const bool bOn = ") + (bOn ? "true" : "false") + ";" + priorities,
                  {Automaton("P")
                       .location("A")
                       .location("B")
                       .location("C")
                       .location("D")
                       .edge("A", "B")
                       .edge("A", "C", "", "a!")
                       .edge("A", "D", "bOn", "b!"),
                   receiver()},
                  "system P, Q;");
}

TEST(PriorityQueries, DefaultStandsForInternalStepsAndUnnamedChannels) {
  check({
      // Internal steps sit between a and b.
      {"bAboveAll",
       withDefault("chan priority a < default < b;", true),
       {{"E<> P.B", fails()}, {"E<> P.C", fails()}, {"E<> P.D", holds()}}},
      {"internalAboveA",
       withDefault("chan priority a < default < b;", false),
       {{"E<> P.B", holds()}, {"E<> P.C", fails()}, {"E<> P.D", fails()}}},
      // b is named nowhere, so it stands where `default` stands: below a,
      // together with the internal step.
      {"unnamedBelowA",
       withDefault("chan priority default < a;", true),
       {{"E<> P.B", fails()}, {"E<> P.C", holds()}, {"E<> P.D", fails()}}},
      {"unnamedAboveA",
       withDefault("chan priority a < default;", true),
       {{"E<> P.B", holds()}, {"E<> P.C", fails()}, {"E<> P.D", holds()}}},
  });
}

// P and R each take one internal step from A to B.
std::string twoSteps(const std::string& system) {
  return document("",
                  {Automaton("P").location("A").location("B").edge("A", "B"),
                   Automaton("R").location("A").location("B").edge("A", "B")},
                  system);
}

TEST(PriorityQueries, ProcessPrioritiesOrderInternalSteps) {
  check({
      // R moves first; P moves once R has nothing left to do.
      {"pBelowR",
       twoSteps("system P < R;"),
       {{"E<> P.B && R.A", fails()}, {"E<> P.A && R.B", holds()}, {"E<> P.B && R.B", holds()}}},
      {"rBelowP",
       twoSteps("system R < P;"),
       {{"E<> P.B && R.A", holds()}, {"E<> P.A && R.B", fails()}, {"E<> P.B && R.B", holds()}}},
      {"equal", twoSteps("system P, R;"), {{"E<> P.B && R.A", holds()}, {"E<> P.A && R.B", holds()}}},
  });
}

// The clock x runs in A up to 10. b fires above 3; a (to B) under `aGuard`;
// an internal step (to D) below 1. B, C and D are committed, so a bound on
// x there is the zone in which the transition fired.
std::string clockModel(const std::string& priorities, const std::string& aGuard) {
  return document("clock x; chan a, b;" + priorities,
                  {Automaton("P")
                       .location("A", "x <= 10")
                       .committed("B")
                       .committed("C")
                       .committed("D")
                       .edge("A", "B", aGuard, "a!")
                       .edge("A", "C", "x > 3", "b!")
                       .edge("A", "D", "x < 1"),
                   receiver()},
                  "system P, Q;");
}

TEST(PriorityQueries, DominatedTransitionSurvivesWhereTheDominatingGuardIsFalse) {
  // b dominates a: a fires only where b's guard fails, x <= 3. Both orders
  // (a partial one, `default` unrelated, and a layered one) agree on a and b.
  for (const std::string priorities : {"chan priority a < b;", "chan priority default < a < b;"}) {
    SCOPED_TRACE(priorities);
    check({
        {"aFromTwo",
         clockModel(priorities, "x >= 2"),
         {{"E<> P.B", holds()},
          {"sup{P.B}: x", bound("sup{P..B}", "x <= 3")},
          {"inf{P.B}: x", bound("inf{P..B}", "x >= 2")},
          {"inf{P.C}: x", bound("inf{P..C}", "x > 3")}}},
        // The single point where b is disabled and a enabled.
        {"aFromThree",
         clockModel(priorities, "x >= 3"),
         {{"sup{P.B}: x", bound("sup{P..B}", "x <= 3")}, {"inf{P.B}: x", bound("inf{P..B}", "x >= 3")}}},
        {"aOnlyWhereBIsEnabled", clockModel(priorities, "x > 3"), {{"E<> P.B", fails()}, {"E<> P.C", holds()}}},
        {"aUnguarded",
         clockModel(priorities, ""),
         {{"sup{P.B}: x", bound("sup{P..B}", "x <= 3")}, {"inf{P.B}: x", bound("inf{P..B}", "x >= 0")}}},
    });
  }
}

TEST(PriorityQueries, LowerLayersSeeOnlyWhereEveryHigherLayerIsDisabled) {
  const std::string layers = "chan priority default < a < b;";
  check({
      // The internal step (x < 1) is below a (x >= 2) and b (x > 3):
      // nothing above it is enabled there.
      {"internalBelowTwoGuards",
       clockModel(layers, "x >= 2"),
       {{"E<> P.D", holds()}, {"sup{P.D}: x", bound("sup{P..D}", "x < 1")}}},
      // a enabled everywhere hides the internal step everywhere.
      {"internalHiddenByUnguardedA", clockModel(layers, ""), {{"E<> P.D", fails()}}},
      // The same with a clock guard that holds everywhere.
      {"internalHiddenByATrueGuard", clockModel(layers, "x >= 0"), {{"E<> P.D", fails()}}},
      // a (x >= 0) covers the zone but stands beside the internal step in
      // the partial order, which leaves `default` unrelated.
      {"internalUnrelated", clockModel("chan priority a < b;", ""), {{"E<> P.D", holds()}}},
  });
}

// With channel priorities, P reaches G either by a from B, which it must
// leave by x = 2 while b (x < 4) dominates a there, so a never fires; or
// through W once x >= 5. The lower/upper abstraction, which the fastest
// trace and an explicit `extrapolation 4` ran on this model, widened B's
// zone beyond x <= 2 (no guard bounds x from below) into x >= 4, where a
// fires: G at time 0, by a step no run takes. The fastest trace goes
// through W: P's edge 4 ("1 0 4") at time 0 and edge 5 ("1 0 5") at x = 5,
// into G with x >= 5 ("0 1 -10"), the earliest time at which G is reached;
// before that time G is not reached. With process priorities, P's step
// from B (entered with x = 0, left by x = 2) to G is dominated by Q's step,
// enabled while x < 4, so G is never reached.
TEST(PriorityQueries, FastestTraceAndLowerUpperExtrapolationRespectPriorities) {
  const std::string channels = document("clock x; chan a, b; chan priority a < b;",
                                        {Automaton("P")
                                             .location("A")
                                             .location("B", "x <= 2")
                                             .location("G")
                                             .location("D")
                                             .location("W")
                                             .edge("A", "B")
                                             .edge("B", "G", "", "a!")
                                             .edge("B", "D", "x < 4", "b!")
                                             .edge("A", "W")
                                             .edge("W", "G", "x >= 5"),
                                         receiver()},
                                        "system P, Q;");
  const std::string processes = document("clock x;",
                                         {Automaton("P")
                                              .location("A")
                                              .location("B", "x <= 2")
                                              .location("G")
                                              .edge("A", "B", "", "", "x = 0")
                                              .edge("B", "G"),
                                          Automaton("Q").location("A").edge("A", "A", "x < 4")},
                                         "system P < Q;");
  const std::string fastest =
      "ok\nT\n.\n2 0\n"
      "0 0 \n.\n0 1 0\n.\n.\n\n.\n"
      "1 0 4\n\n.\n"
      "4 0 \n.\n0 1 0\n.\n.\n\n.\n"
      "1 0 5\n\n.\n"
      "2 0 \n.\n0 1 -10\n.\n.\n\n.\n\n.\n";
  const std::vector<Ask> channelAsks = {{"E<> P.G", fastest}, {"E<> P.G && x < 5", fails()}};
  struct SetupCase {
    const char* name;
    std::string model;
    std::string setup;
    std::vector<Ask> asks;
  };
  const std::vector<SetupCase> cases = {
      {"channels, fastest", channels, options("trace 3\n"), channelAsks},
      {"channels, fastest, lower/upper asked for", channels, options("trace 3\nextrapolation 4\n"), channelAsks},
      {"channels, lower/upper asked for", channels, options("extrapolation 4\n"), {{"E<> P.G && x < 5", fails()}}},
      {"processes, fastest", processes, options("trace 3\n"), {{"E<> P.G", fails()}}},
      {"processes, lower/upper asked for", processes, options("extrapolation 4\n"), {{"E<> P.G", fails()}}},
  };
  for (const SetupCase& c : cases) {
    expectReplies(c.name, c.model, c.asks, c.setup);
  }
}

// P in l0 (x <= 3) offers a at any time and the higher b on the guard; Q
// takes part in both. At every x one of them fires, so no maximal run stays
// in l0. a fires where b's guard fails, on the negation of the guard, a
// disjunction of clock constraints, which the liveness searches step back
// through: each disjunct must count, whatever the order of the atoms.
TEST(PriorityQueries, LivenessSeesTheDominatedTransitionOnEveryPart) {
  for (const char* guard : {"x >= 1 && x <= 2", "x <= 2 && x >= 1", "x == 1"}) {
    const std::string model = document("clock x; chan a, b; chan priority a < b;",
                                       {Automaton("P")
                                            .location("l0", "x <= 3")
                                            .location("l1")
                                            .edge("l0", "l1", "", "a!")
                                            .edge("l0", "l1", guard, "b!"),
                                        receiver()},
                                       "system P, Q;");
    expectReplies(guard, model, {{"E[] P.l0", fails()}, {"A<> P.l1", holds()}, {"P.l0 --> P.l1", holds()}});
  }
}

TEST(PriorityQueries, QueriesRefusedOnModelsWithPriorities) {
  const std::string deadlock =
      refused("$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers");
  const std::string formula =
      refused("$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
  const std::vector<Ask> refusals = {
      {"E<> deadlock", deadlock},
      {"A[] not deadlock", deadlock},
      {"E<> P.C && deadlock", deadlock},
      {"A[]* P.A", formula},
      {"E<>* P.B", formula},
      {"Pr[<=10](<> P.B)", refused("Priorities are not yet supported")},
      // The model stays usable.
      {"E<> P.B", holds()},
  };
  check({
      {"channelPriorities", twoChannels("chan priority b < a;"), refusals},
      {"processPriorities",
       document(
           "chan a, b;",
           {Automaton("P").location("A").location("B").location("C").edge("A", "B", "", "a!").edge("A", "C", "", "b!"),
            receiver()},
           "system P < Q;"),
       refusals},
  });
  // Without priorities the deadlock queries are answered.
  check({{"noPriorities", twoChannels(""), {{"E<> deadlock", holds()}, {"A[] not deadlock", fails()}}}});
}

}  // namespace
}  // namespace server::testing
