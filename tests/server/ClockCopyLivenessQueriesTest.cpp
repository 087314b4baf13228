// Deadlock and liveness queries over transitions that assign one clock from
// another, through modelCheck over pipes. The deadlock predicate and the
// liveness searches step back over a transition to find where it is
// enabled; over a copy y := x the step back must carry what the target asks
// of y over to x, and leave y free before the copy.
//
// Every model starts the same way: P waits in l0 (x <= 1) until x == 1,
// resets y on the way into l1, and l1 is left at once (y <= 0 there, unless
// a case says otherwise). So x == 1 and y == 0 whenever P is in l1, and x
// and y differ there: a step back that took the target's y == x for a fact
// before the copy would find the edge out of l1 never enabled. Every
// verdict below is worked out by hand from the model next to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {

/** P as described above, with `update` on the edge from l1 to l2. */
Automaton copyingProcess(const std::string& update, const std::string& l1Invariant = "y <= 0",
                         const std::string& l2Invariant = "") {
  return Automaton("P")
      .location("l0", "x <= 1")
      .location("l1", l1Invariant)
      .location("l2", l2Invariant)
      .edge("l0", "l1", "x >= 1", "", "y = 0")
      .edge("l1", "l2", "", "", update);
}

struct CopyStepCase {
  const char* name;
  std::string document;
  // True where the edge out of l1 is enabled whenever P is in l1: then P
  // reaches l2 on every path and stops there, so E<> P.l1 && deadlock and
  // E[] not P.l2 fail while A<> P.l2 and P.l1 --> P.l2 hold. False where
  // it is enabled only at the instant P enters l1 (l1 without an
  // invariant): P may stay in l1 for ever and deadlocks there, and every
  // verdict turns.
  bool leaves;
};

std::vector<CopyStepCase> copyStepCases() {
  return {
      // y gets x's value 1: l2 has no invariant, so nothing stops the edge.
      {"copy", document("clock x, y;", {copyingProcess("y = x")}, "system P;"), true},
      // y := x, then x := 0: y == 1 and x == 0 in l2.
      {"copyThenReset", document("clock x, y;", {copyingProcess("y = x, x = 0")}, "system P;"), true},
      // x := 0, then y := x: both 0 in l2; undone in the wrong order, the
      // step back would ask x == 0 before the edge.
      {"resetThenCopy", document("clock x, y;", {copyingProcess("x = 0, y = x")}, "system P;"), true},
      // x's value reaches y through t.
      {"chain", document("clock x, y, t;", {copyingProcess("t = x, y = t")}, "system P;"), true},
      // x and y swap through t: x == 0 and y == 1 in l2.
      {"swap", document("clock x, y, t;", {copyingProcess("t = x, x = y, y = t")}, "system P;"), true},
      // The copy inside a function the update calls.
      {"inAFunction", document("clock x, y;\nvoid copy() { y = x; }", {copyingProcess("copy()")}, "system P;"), true},
      // y takes the value of w, the clock of Q's invariant; Q moves with P
      // into l1, where w == x == 1.
      {"fromAnotherProcess",
       document("clock x, y, w;\nchan go;",
                {Automaton("P")
                     .location("l0", "x <= 1")
                     .location("l1", "y <= 0")
                     .location("l2")
                     .edge("l0", "l1", "x >= 1", "go!", "y = 0")
                     .edge("l1", "l2", "", "", "y = w"),
                 Automaton("Q").location("q0", "w <= 1").location("q1").edge("q0", "q1", "", "go?")},
                "system P, Q;"),
       true},
      // The copy on the receiving edge of the synchronisation out of l1.
      {"onTheReceiver",
       document("clock x, y;\nchan go;",
                {Automaton("P")
                     .location("l0", "x <= 1")
                     .location("l1", "y <= 0")
                     .location("l2")
                     .edge("l0", "l1", "x >= 1", "", "y = 0")
                     .edge("l1", "l2", "", "go!"),
                 Automaton("Q").location("q0").location("q1").edge("q0", "q1", "", "go?", "y = x")},
                "system P, Q;"),
       true},
      // l1 without an invariant; l2 asks y <= 1 of the copy of x, which
      // holds only while x == 1, at the entry into l1.
      {"intoTheTargetsInvariant", document("clock x, y;", {copyingProcess("y = x", "", "y <= 1")}, "system P;"), false},
      // l1 without an invariant; y copied onto itself changes nothing, and
      // l2 asks y <= 0, which holds only at the entry into l1.
      {"ontoItself", document("clock x, y;", {copyingProcess("y = y", "", "y <= 0")}, "system P;"), false},
  };
}

TEST(ClockCopyLivenessQueries, TheStepBackOverACopyIsExact) {
  // No extrapolation, automatic, difference and local max-bound. Lower/upper
  // extrapolation chosen explicitly answers these queries only "maybe".
  const char* const extrapolations[] = {"extrapolation 1\n", "", "extrapolation 2\n", "extrapolation 3\n"};
  const auto reply = [](bool holds) { return holds ? server::testing::holds() : fails(); };
  for (const char* setup : extrapolations) {
    for (const CopyStepCase& c : copyStepCases()) {
      expectReplies(std::string(c.name) + " with setup \"" + visible(setup) + "\"", c.document,
                    {{"E<> P.l1 && deadlock", reply(!c.leaves)},
                     {"A<> P.l2", reply(c.leaves)},
                     {"P.l1 --> P.l2", reply(c.leaves)},
                     {"E[] not P.l2", reply(!c.leaves)}},
                    *setup == '\0' ? "" : options(setup));
    }
  }
}

}  // namespace
}  // namespace server::testing
