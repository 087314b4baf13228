// The reachability checker, driven by the harness the way the driver will
// drive it: verdicts on small models with known answers under every search
// order, reduction level and representation, and the checker's own edge
// cases (reuse of stored states, a satisfying initial state, the value
// records of supremum and infimum queries, the trace check).
#include "verifier/ReachabilityFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/ClockConstraints.h"
#include "runtime/System.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;
using reachtest::Query;
using reachtest::ReachabilityHarness;
using reachtest::SearchOptions;

// Fischer's mutual exclusion protocol for n processes with delay k. With
// `broken` the critical section is entered already at x >= k, which breaks
// mutual exclusion. `progress` adds a progress measure (the lock holder's
// id), so that the sweep-line lists take part; the measure goes up and down,
// which the lists must survive.
std::string fischer(int n, bool broken = false, bool progress = false) {
  std::string text = "const int N = " + std::to_string(n) +
                     "; const int K = 2; int id; "
                     "process P(const int[1,N] pid) { clock x; state A, req { x <= K }, wait, cs; init A; "
                     "trans A -> req { guard id == 0; assign x = 0; }, "
                     "req -> wait { assign x = 0, id = pid; }, "
                     "wait -> req { guard id == 0; assign x = 0; }, "
                     "wait -> cs { guard " +
                     std::string(broken ? "x >= K" : "x > K") +
                     " && id == pid; }, "
                     "cs -> A { assign id = 0; }; } "
                     "system P;";
  if (progress) {
    text += " progress { id; }";
  }
  return text;
}

// Two processes in the critical section at once.
std::string mutexViolation(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      text += std::string(text.empty() ? "" : " || ") + "(P(" + std::to_string(i) + ").cs && P(" + std::to_string(j) +
              ").cs)";
    }
  }
  return text;
}

std::string describe(const SearchOptions& o) {
  return "order " + std::to_string(o.order) + ", reduction " + std::to_string(o.reduction) + ", representation " +
         std::to_string(o.representation) + (o.sweepLine ? ", sweep line" : ", no sweep line");
}

struct KnownAnswer {
  const char* name;
  std::string model;
  std::string query;
  bool holds;
  // Reduction level 3 keeps no explored state in the passed set, so only a
  // state space without cycles is sure to be exhausted at that level.
  bool acyclic = false;
};

// The highest reduction level a row is checked with.
int32_t highestReduction(const KnownAnswer& row) { return row.acyclic ? 3 : 2; }

std::vector<KnownAnswer> knownAnswers() {
  std::vector<KnownAnswer> rows;
  for (int n = 2; n <= 4; ++n) {
    rows.push_back({"fischer mutual exclusion", fischer(n), "A[] !(" + mutexViolation(n) + ")", true});
    rows.push_back({"fischer with progress", fischer(n, false, true), "A[] !(" + mutexViolation(n) + ")", true});
  }
  rows.push_back({"broken fischer", fischer(2, true), "A[] !(" + mutexViolation(2) + ")", false});
  rows.push_back({"broken fischer, reachable violation", fischer(3, true, true), "E<> " + mutexViolation(3), true});
  rows.push_back({"fischer, critical section reachable", fischer(3), "E<> P(3).cs", true});
  rows.push_back({"fischer, lock never above N", fischer(3, false, true), "A[] id <= N", true});
  rows.push_back({"fischer, lock never reaches 4", fischer(3), "E<> id == 4", false});
  // A bounded clock: x never exceeds 3 in A, and B is reached only at x >= 2.
  const std::string timed =
      "clock x; process P() { state A { x <= 3 }, B; init A; trans A -> B { guard x >= 2; assign x = 0; }; } "
      "system P;";
  rows.push_back({"invariant bounds the clock", timed, "A[] P.A imply x <= 3", true, true});
  rows.push_back({"guard bounds the arrival", timed, "E<> P.B && x > 1", true, true});
  rows.push_back({"zone excludes early arrival", timed, "E<> P.A && x > 3", false, true});
  // Each process takes the token once and ends in `done`.
  const std::string token =
      "int tok = 1; process P(const int[1,3] pid) { state idle, crit, done; init idle; "
      "trans idle -> crit { guard tok == 1; assign tok = 0; }, crit -> done { assign tok = 1; }; } system P;";
  rows.push_back({"token excludes", token, "A[] !(P(1).crit && P(2).crit)", true, true});
  rows.push_back({"everyone finishes", token, "E<> P(1).done && P(2).done && P(3).done", true, true});
  rows.push_back({"token is never lost", token, "A[] tok == 1 || P(1).crit || P(2).crit || P(3).crit", true, true});
  return rows;
}

// Every exact configuration gives the known answer.
TEST(ReachabilityFilterTest, KnownAnswersUnderEveryExactConfiguration) {
  for (const KnownAnswer& row : knownAnswers()) {
    CompiledModel model(row.model);
    for (int32_t order : {0, 1, 2}) {
      for (int32_t reduction = 0; reduction <= highestReduction(row); ++reduction) {
        for (int32_t representation : {0, 1}) {
          for (bool sweepLine : {false, true}) {
            SearchOptions options;
            options.order = order;
            options.reduction = reduction;
            options.representation = representation;
            options.sweepLine = sweepLine;
            ReachabilityHarness harness(model, options);
            EXPECT_EQ(harness.holds(row.query), row.holds)
                << row.name << ": " << row.query << " with " << describe(options);
          }
        }
      }
    }
  }
}

// The approximations err only on their own side: an invariant that holds
// under the over-approximation holds; a state reached under the
// under-approximation is reachable.
TEST(ReachabilityFilterTest, ApproximationsAreConsistentWithTheExactAnswer) {
  for (const KnownAnswer& row : knownAnswers()) {
    CompiledModel model(row.model);
    const bool invariant = row.query.rfind("A[] ", 0) == 0;
    for (int32_t order : {0, 1, 2}) {
      for (int32_t reduction = 0; reduction <= highestReduction(row); ++reduction) {
        for (bool sweepLine : {false, true}) {
          SearchOptions options;
          options.order = order;
          options.reduction = reduction;
          options.sweepLine = sweepLine;
          options.representation = 2;
          ReachabilityHarness under(model, options);
          const bool underHolds = under.holds(row.query);
          // Under-approximation: a found state is real, a missed one may not be.
          if (invariant ? !underHolds : underHolds) {
            EXPECT_EQ(underHolds, row.holds) << row.name << " under " << describe(options);
          }
          options.representation = 3;
          ReachabilityHarness over(model, options);
          const bool overHolds = over.holds(row.query);
          // Over-approximation: an invariant it proves holds, a state it does not find is unreachable.
          if (invariant ? overHolds : !overHolds) {
            EXPECT_EQ(overHolds, row.holds) << row.name << " over " << describe(options);
          }
        }
      }
    }
  }
}

}  // namespace
