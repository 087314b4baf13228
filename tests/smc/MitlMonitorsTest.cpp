// The monitors that rewrite an MITL formula along a run: the time monitor's
// ageing of active intervals, the discrete monitor's unfolding on a state,
// the sharing of what a rewrite leaves unchanged, and verdicts on short
// traces.
#include "smc/MitlMonitors.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/ConcreteState.h"
#include "runtime/Variable.h"
#include "tests/smc/statistical_testutil.h"
#include "tests/support/CompiledModel.h"

namespace {

using modeltest::CompiledModel;

std::string textOf(const MitlRef& formula) {
  std::ostringstream out;
  out << *formula;
  return out.str();
}

// Formulas over three booleans of a one-location model, and a concrete state
// whose values the test sets.
class MitlMonitors : public ::testing::Test {
 protected:
  MitlMonitors()
      : model("bool p, q, r;\nprocess P() { state A; init A; }\nsystem P;"),
        state(model.system().initialConcreteState()) {}

  // The compiled formula of an MITL query text.
  MitlRef formula(const std::string& text) { return smctest::compileMitlQuery(model, text); }

  // The values of p, q and r, e.g. "pq" for p and q true and r false.
  void holds(const std::string& names) {
    for (const char* name : {"p", "q", "r"}) {
      model.variable(name).setValue(state.get(), names.find(name) != std::string::npos ? 1 : 0);
    }
  }
  MitlRef step(const MitlRef& f, const std::string& names) {
    holds(names);
    return discrete.alter(f, *state);
  }

  CompiledModel model;
  std::unique_ptr<ConcreteState> state;
  TimeAlterator time;
  DiscreteAlterator discrete;
};

MitlRef activeUntil(const MitlRef& compiled, double lower, double upper) {
  const auto& node = static_cast<const MitlUntil&>(*compiled);
  return MitlRef(new MitlUntil(node.getLeft(), node.getRight(), lower, upper, true));
}

TEST_F(MitlMonitors, TimeShortensActiveIntervalsAndExpiresThemBelowATenThousandth) {
  const MitlRef until = formula("MITL (p U[1;3] q)");
  const MitlRef release = formula("MITL (p R[0;1] q)");
  const auto& r = static_cast<const MitlRelease&>(*release);
  const MitlRef activeRelease(new MitlRelease(r.getLeft(), r.getRight(), 0, 1, true));
  const struct {
    MitlRef formula;
    double delay;
    const char* expected;
  } cases[] = {
      {activeUntil(until, 0.5, 3), 1, "(pU[0;2]*q)"},
      {activeUntil(until, 0.5, 3), 0.4, "(pU[0.1;2.6]*q)"},
      {activeUntil(until, 0.5, 3), 0.5, "(pU[0;2.5]*q)"},
      {activeUntil(until, 0.5, 3), 2.99995, "(false)"},  // 0.00005 left
      {activeUntil(until, 0.5, 3), 2.9998, "(pU[0;0.0002]*q)"},
      {activeUntil(until, 0.5, 3), 7, "(false)"},
      {activeRelease, 1, "(true)"},
      {activeRelease, 0.25, "(pR[0;0.75]*q)"},
      {formula("MITL ((X p) /\\ (q R[0;2] r))"), 5, "((X p)/\\(qR[0;2]r))"},  // inactive: not aged
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textOf(time.alter(c.formula, c.delay)), c.expected) << textOf(c.formula) << " after " << c.delay;
    EXPECT_FALSE(c.formula->isTrue() || c.formula->isFalse()) << "the input changed";
  }
}

TEST_F(MitlMonitors, TimeReturnsWhatItDoesNotChangeAsTheSameNodes) {
  const MitlRef inactive = formula("MITL (p U[0;5] q)");
  EXPECT_EQ(time.alter(inactive, 3), inactive);
  const MitlRef steady = formula("MITL ((X p) \\/ (p /\\ (q R[0;1] r)))");
  EXPECT_EQ(time.alter(steady, 10), steady);
  const MitlRef active = activeUntil(inactive, 0, 5);
  EXPECT_EQ(time.alter(active, 0), active);

  // Only the path to the aged node is rebuilt.
  const MitlRef p = static_cast<const MitlBinary&>(*inactive).getLeft();
  const MitlRef tree(new MitlConj(p, MitlRef(new MitlDisj(steady, active))));
  const MitlRef aged = time.alter(tree, 1);
  EXPECT_EQ(textOf(aged), "(p/\\(((X p)\\/(p/\\(qR[0;1]r)))\\/(pU[0;4]*q)))");
  const auto& conj = static_cast<const MitlBinary&>(*aged);
  EXPECT_NE(aged, tree);
  EXPECT_EQ(conj.getLeft(), p);
  EXPECT_EQ(static_cast<const MitlBinary&>(*conj.getRight()).getLeft(), steady);
}

TEST_F(MitlMonitors, AStateDecidesAtomsAndUnfoldsUntilAndRelease) {
  const struct {
    const char* query;
    const char* holding;
    const char* expected;
  } cases[] = {
      {"MITL (p U[0;5] q)", "q", "(true)"},
      {"MITL (p U[0;5] q)", "pq", "(true)"},
      {"MITL (p U[0;5] q)", "", "(false)"},
      {"MITL (p U[0;5] q)", "p", "(pU[0;5]*q)"},
      {"MITL (p U[2;5] q)", "q", "(false)"},  // q cannot count before time 2
      {"MITL (p U[2;5] q)", "pq", "(pU[2;5]*q)"},
      {"MITL ((X r) U[2;5] q)", "pq", "(r/\\((X r)U[2;5]*q))"},
      {"MITL ((X r) U[0;5] q)", "p", "(r/\\((X r)U[0;5]*q))"},
      {"MITL (p U[0;5] (X q))", "", "q"},
      {"MITL (p U[0;5] (X q))", "p", "(q\\/(pU[0;5]*(X q)))"},
      {"MITL (p R[0;5] q)", "p", "(false)"},
      {"MITL (p R[0;5] q)", "pq", "(true)"},
      {"MITL (p R[0;5] q)", "q", "(pR[0;5]*q)"},
      {"MITL ((X p) R[0;5] q)", "q", "(p\\/((X p)R[0;5]*q))"},
      {"MITL (p R[0;5] (X q))", "", "(q/\\(pR[0;5]*(X q)))"},
      {"MITL (p R[0;5] (X q))", "p", "q"},
      {"MITL (X p)", "", "p"},
      {"MITL ((X p) /\\ q)", "", "(false)"},  // decided by the right operand alone
      {"MITL ((X p) /\\ q)", "q", "p"},
      {"MITL ((X p) \\/ q)", "q", "(true)"},
      {"MITL ((X p) \\/ q)", "", "p"},
      {"MITL (p R[0;10] (q U[0;3] r))", "q", "((qU[0;3]*r)/\\(pR[0;10]*(qU[0;3]r)))"},
  };
  for (const auto& c : cases) {
    const MitlRef f = formula(c.query);
    const std::string before = textOf(f);
    EXPECT_EQ(textOf(step(f, c.holding)), c.expected) << c.query << " where " << c.holding;
    EXPECT_EQ(textOf(f), before) << "the input changed";
  }
}

TEST_F(MitlMonitors, AStateReusesWhatItDoesNotChange) {
  // X p gives the atom p itself, not yet evaluated.
  const MitlRef next = formula("MITL (X p)");
  EXPECT_EQ(step(next, ""), static_cast<const MitlNext&>(*next).getOperand());

  // An active until that the state keeps pending comes back as itself.
  const MitlRef compiled = formula("MITL (p U[2;5] q)");
  const MitlRef active = step(compiled, "p");
  EXPECT_EQ(step(active, "p"), active);

  // The active copy keeps the node's own operands, not their rewrites.
  const auto& original = static_cast<const MitlBinary&>(*compiled);
  const auto& copy = static_cast<const MitlBinary&>(*active);
  EXPECT_EQ(copy.getLeft(), original.getLeft());
  EXPECT_EQ(copy.getRight(), original.getRight());

  // A conjunction of two pending obligations is itself when neither moves.
  const MitlRef both = step(formula("MITL ((p U[1;5] q) /\\ (r R[0;5] q))"), "pq");
  EXPECT_EQ(textOf(both), "((pU[1;5]*q)/\\(rR[0;5]*q))");
  EXPECT_EQ(step(both, "pq"), both);
}

// One trace event: time passes, then the state shows the named booleans.
struct TraceStep {
  double delay;
  const char* holding;
};

TEST_F(MitlMonitors, VerdictsOnShortTraces) {
  const struct {
    const char* query;
    std::vector<TraceStep> trace;
    const char* verdict;
  } cases[] = {
      {"MITL (p U[2;5] q)", {{0, "p"}, {1.5, "p"}, {2.5, "q"}}, "(true)"},
      {"MITL (p U[2;5] q)", {{0, "p"}, {1, "q"}}, "(false)"},
      {"MITL (p U[2;5] q)", {{0, "p"}, {3, "p"}, {2.5, "pq"}}, "(false)"},  // q at 5.5 is too late
      {"MITL (p U[2;5] q)", {{0, "p"}, {3, "p"}, {1.9, "pq"}}, "(true)"},
      {"MITL (p R[0;3] q)", {{0, "q"}, {2, "q"}, {1.5, ""}}, "(true)"},  // released by expiry
      {"MITL (p R[0;3] q)", {{0, "q"}, {2, "q"}, {0.5, ""}}, "(false)"},
      {"MITL (p R[0;3] q)", {{0, "q"}, {1, "pq"}}, "(true)"},
      {"MITL (X (X p))", {{0, ""}, {1, ""}, {1, "p"}}, "(true)"},
      {"MITL ((X p) \\/ (q U[0;1] r))", {{0, "q"}, {0.5, "q"}}, "(qU[0;0.5]*r)"},
      {"MITL ((X p) \\/ (q U[0;1] r))", {{0, "q"}, {0.5, ""}}, "(false)"},
      {"MITL ((X p) \\/ (q U[0;1] r))", {{0, "q"}, {0.5, "q"}, {0.6, "q"}}, "(false)"},
      {"MITL ((X p) \\/ (q U[0;1] r))", {{0, "q"}, {0.5, "r"}}, "(true)"},
      {"MITL (p U[0;4] (q R[0;1] r))", {{0, "p"}, {1, "pr"}, {0.5, "r"}, {0.7, ""}}, "(true)"},
  };
  for (const auto& c : cases) {
    MitlRef f = formula(c.query);
    std::string path;
    for (const TraceStep& s : c.trace) {
      f = step(time.alter(f, s.delay), s.holding);
      path += textOf(f) + " ";
    }
    EXPECT_EQ(textOf(f), c.verdict) << c.query << " went " << path;
  }
}

TEST_F(MitlMonitors, TheActivatedUntilPrintsItsRemainingInterval) {
  const MitlRef compiled = formula("MITL (p U[2;5] q)");
  EXPECT_EQ(textOf(compiled), "(pU[2;5]q)");
  EXPECT_EQ(textOf(time.alter(step(compiled, "p"), 1.5)), "(pU[0.5;3.5]*q)");
}

}  // namespace
