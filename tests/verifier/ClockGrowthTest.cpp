#include "verifier/ClockGrowth.h"

#include <gtest/gtest.h>

#include <string>

#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;

struct GrowthCase {
  const char* name;
  const char* model;      // text syntax; the clocks are x and y
  const char* condition;  // the query's condition
  bool grows;             // x provably exceeds every bound where the condition holds
};

// A loop that lets one time unit pass per turn: y is reset, and the guard
// needs y == 1 again. x is never reset.
/**
 * The growth graph of `system` built with local extrapolation at `bounds`
 * (both the caller's, outliving it), within `budget` nodes.
 */
struct GrowthGraph {
  FilterConfiguration table;
  ClockGrowth growth;

  GrowthGraph(System& system, ExtrapolationInfo& bounds, std::size_t budget)
      : table(localExtrapolation()),
        growth(
            table, system,
            [&system, &bounds](pipeline::Connectable& stage) {
              pipeline::give(stage, verifier::SYSTEM, &system);
              pipeline::give(stage, verifier::EXPRESSION_INFO, &bounds);
            },
            budget) {}

  static FilterConfiguration localExtrapolation() {
    FilterConfiguration table;
    table.alias(stages::EXTRAPOLATION_FILTER, stages::LOCAL_EXTRAPOLATION_FILTER);
    return table;
  }
};

#define TICK "state A { y <= 1 }; init A; trans A -> A { guard y == 1; assign y = 0; }"

const GrowthCase CASES[] = {
    {"LoopNeverResetsX", "clock x, y; process P() { " TICK "; } system P;", "true", true},
    // The guard's constant 2000 bounds x's extrapolation: the graph lists
    // the turns up to 2000 before x passes it, and then the loop closes.
    {"GuardOnXBeyondTheLoop",
     "clock x, y; process P() { state A { y <= 1 }, B; init A;"
     " trans A -> A { guard y == 1; assign y = 0; }, A -> B { guard x > 2000; }; } system P;",
     "true", true},
    {"ConditionAfterTheLoop",
     "clock x, y; process P() { state A { y <= 1 }, B; init A;"
     " trans A -> A { guard y == 1; assign y = 0; }, A -> B { guard x > 3; }; } system P;",
     "P.B", true},
    // The condition holds only before x passes 1, and the loop never comes back there.
    {"ConditionOnlyBeforeTheLoop", "clock x, y; process P() { " TICK "; } system P;", "x < 1", false},
    {"LoopResetsX",
     "clock x, y; process P() { state A { y <= 1 }; init A; trans A -> A { guard y == 1; assign y = 0, x = 0; }; }"
     " system P;",
     "true", false},
    // A loop that lets no time pass for sure (Zeno runs stay within y <= 1).
    {"LoopWithoutTimeBound", "clock x, y; process P() { state A { y <= 1 }; init A; trans A -> A { }; } system P;",
     "true", false},
    // y is set to 1, not reset: the guard holds at once, without time passing.
    {"WriteThatIsNoReset",
     "clock x, y; process P() { state A { y <= 1 }; init A; trans A -> A { guard y >= 1; assign y = 1; }; }"
     " system P;",
     "true", false},
    // The loop's successor (y == 2) lies within the first zone, yet the
    // loop cannot be taken from it: no run turns twice.
    {"SuccessorWithinTheSourceZone",
     "clock x, y; process P() { state A { y <= 2 }; init A; trans A -> A { guard y <= 1; assign y = 2; }; }"
     " system P;",
     "true", false},
    {"LoopBoundedByACounter",
     "clock x, y; int i; process P() { state A { y <= 1 }; init A;"
     " trans A -> A { guard y == 1 && i < 3; assign y = 0, i = i + 1; }; } system P;",
     "true", false},
};

TEST(ClockGrowth, ProvesGrowthOnlyForTimedLoopsThatKeepTheClock) {
  for (const GrowthCase& c : CASES) {
    CompiledModel m(c.model);
    System& system = m.system();
    const ExpressionRef condition = m.formula(c.condition);
    // The driver's bounds: the condition's constants, and x at its largest
    // constant in the model and the condition (0 when it has none).
    ExtrapolationInfo bounds;
    condition->accept(bounds);
    ExtrapolationInfo model;
    system.accept(model);
    model.merge(bounds);
    const int x = 1;
    int32_t largest = 0;
    for (const auto* side : {&model.lower, &model.upper}) {
      if (const auto found = side->find(x); found != side->end()) {
        largest = std::max(largest, found->second);
      }
    }
    bounds.raiseLowerBound(x, largest);
    bounds.raiseUpperBound(x, largest);

    GrowthGraph graph(system, bounds, 100000);
    ClockGrowth& growth = graph.growth;
    ASSERT_TRUE(growth.explore()) << c.name << ": " << c.model;
    EXPECT_EQ(growth.growsWithoutBound(x, *condition), c.grows)
        << c.name << ": " << c.model << "\ncondition " << c.condition << ", " << growth.nodeCount() << " nodes";
  }
}

// An incomplete graph proves nothing, whatever its loops.
TEST(ClockGrowth, IncompleteGraphProvesNothing) {
  const struct {
    const char* name;
    const char* model;
    std::size_t budget;
  } cases[] = {
      // x's bound 100 makes the graph list 100 turns before the loop closes.
      {"OverTheNodeBudget", "clock x, y; process P() { " TICK "; } system P;", 10},
      // The fourth turn takes i out of its range.
      {"StateThatCannotBeEvaluated",
       "clock x, y; int[0,2] i; process P() { state A { y <= 1 }; init A;"
       " trans A -> A { guard y == 1; assign y = 0, i = i + 1; }; } system P;",
       100000},
  };
  for (const auto& c : cases) {
    CompiledModel m(c.model);
    System& system = m.system();
    ExtrapolationInfo bounds;
    bounds.raiseLowerBound(1, 100);
    bounds.raiseUpperBound(1, 100);
    GrowthGraph graph(system, bounds, c.budget);
    ClockGrowth& growth = graph.growth;
    EXPECT_FALSE(growth.explore()) << c.name << ": " << c.model;
    EXPECT_FALSE(growth.growsWithoutBound(1, *m.formula("true"))) << c.name << ": " << c.model;
  }
}

}  // namespace
