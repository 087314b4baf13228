// The predecessor zone of a transition: invariants, guards and an extra
// constraint recorded and applied, clock assignments undone from the last to
// the first, clock copies left alone, and the source state unchanged.

#include "runtime/StepBackRecorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "ModelParts.h"
#include "StateDouble.h"
#include "StateModel.h"
#include "runtime/SymbolicState.h"

using modeltest::atLeast;
using modeltest::atMost;
using statetest::assign;
using statetest::points;
using statetest::sequence;
using statetest::zoneOf;

namespace {

// Clocks t(0), x, y; a state variable a; process P (l0 -> l1) in group 1
// and process Q (q0) in group 2.
class StepBackTest : public statetest::StateTest {
 protected:
  StepBackTest() {
    system.addClockVariable("t(0)");
    x = system.addClockVariable("x");
    y = system.addClockVariable("y");
    a = system.addStateVariable("a", 0, 10, 1);
    system.reserveLocations(3);
    p = modeltest::addProcess(system, "P", 2);
    p->group = 1;
    q = modeltest::addProcess(system, "Q", 1, "q");
    q->group = 2;
    source.reset(system.initialState());
  }

  // The transition P.l0 -> P.l1 with the clock guard and update.
  Edge* const* transition(ExpressionRef clockGuard, ExpressionRef update) {
    edge = modeltest::makeEdge(p->locations[0], p->locations[1], {}, std::move(clockGuard), std::move(update));
    tuple[0] = edge.get();
    return tuple;
  }

  dbm::fed_t stepBack(Edge* const* edges, dbm::fed_t zone, Expression* extra = nullptr, int group = -1,
                      const uint8_t* mask = nullptr) {
    system.stepBack(source.get(), edges, zone, extra, group, mask);
    return zone;
  }

  Variable* x;
  Variable* y;
  Variable* a;
  Process* p;
  Process* q;
  SymbolicStateHandle source;
  ObjectRef<Edge> edge;
  Edge* tuple[2] = {nullptr, nullptr};
};

TEST_F(StepBackTest, WithoutClockAssignmentsTheZoneMeetsTheInvariantsAndGuards) {
  p->locations[0]->setInvariant(atMost(1, 4), "x <= 4");
  const dbm::fed_t after = zoneOf(3, {statetest::upTo(2, 3)});
  const dbm::fed_t before = stepBack(transition(atLeast(1, 2), assign(a, 5)), after);
  EXPECT_EQ(before.exactRelation(zoneOf(3, {statetest::upTo(1, 4), statetest::atLeast(1, 2), statetest::upTo(2, 3)})),
            dbm::RELATION_EQUAL);
  EXPECT_EQ(a->getValue(source.get()), 1) << "the source state is unchanged";
}

TEST_F(StepBackTest, AResetIsUndone) {
  struct Case {
    const char* what;
    std::vector<dbm::Constraint> after;
    ExpressionRef update;
    std::vector<dbm::Constraint> before;  // ignored when empty is expected
    bool empty;
  };
  const Case cases[] = {
      {"x := 0 into x > 3", {statetest::above(1, 3)}, assign(x, 0), {}, true},
      {"x := 0 into x <= 3, y <= 2",
       {statetest::upTo(1, 3), statetest::upTo(2, 2)},
       assign(x, 0),
       {statetest::upTo(2, 2)},
       false},
      {"x := 1, x := 2 into x == 2",
       {statetest::upTo(1, 2), statetest::atLeast(1, 2)},
       sequence(assign(x, 1), assign(x, 2)),
       {},
       false},
      {"x := 1, x := 2 into x == 1",
       {statetest::upTo(1, 1), statetest::atLeast(1, 1)},
       sequence(assign(x, 1), assign(x, 2)),
       {},
       true},
      {"y := x into y <= 2",
       {statetest::upTo(2, 2)},
       ExpressionRef(new statetest::CopyClock(2, 1)),
       {statetest::upTo(2, 2)},
       false},
  };
  for (const Case& c : cases) {
    const dbm::fed_t before = stepBack(transition(nullptr, c.update), zoneOf(3, c.after));
    if (c.empty) {
      EXPECT_TRUE(before.isEmpty()) << c.what;
    } else {
      EXPECT_EQ(before.exactRelation(zoneOf(3, c.before)), dbm::RELATION_EQUAL) << c.what << ": " << points(before, 5);
    }
  }
}

TEST_F(StepBackTest, InvariantsOfTheSelectedProcessesAndTheExtraConstraint) {
  p->locations[0]->setInvariant(atMost(1, 4), "x <= 4");
  q->locations[0]->setInvariant(atMost(2, 3), "y <= 3");
  ExpressionRef extra = atLeast(1, 1);
  const auto xTo4 = statetest::upTo(1, 4);
  const auto yTo3 = statetest::upTo(2, 3);
  const auto xFrom1 = statetest::atLeast(1, 1);
  struct Case {
    const char* what;
    int group;
    std::vector<uint8_t> mask;
    bool withExtra;
    std::vector<dbm::Constraint> before;
  };
  const Case cases[] = {
      {"every process", -1, {}, false, {xTo4, yTo3}},
      {"group 2", 2, {}, false, {yTo3}},
      {"mask of P, ignoring the group", 2, {1, 0}, false, {xTo4}},
      {"with the extra constraint", 1, {}, true, {xTo4, xFrom1}},
  };
  for (const Case& c : cases) {
    const dbm::fed_t before = stepBack(transition(nullptr, nullptr), zoneOf(3, {}), c.withExtra ? extra.get() : nullptr,
                                       c.group, c.mask.empty() ? nullptr : c.mask.data());
    EXPECT_EQ(before.exactRelation(zoneOf(3, c.before)), dbm::RELATION_EQUAL) << c.what << ": " << points(before, 5);
  }
}

TEST_F(StepBackTest, TheUpdatesRunThroughTheSystemsUpdateChain) {
  // The after-update resets y: undone like an edge's reset.
  system.addAfterUpdate(assign(y, 0));
  const dbm::fed_t before = stepBack(transition(nullptr, nullptr), zoneOf(3, {statetest::upTo(1, 2)}));
  EXPECT_EQ(before.exactRelation(zoneOf(3, {statetest::upTo(1, 2)})), dbm::RELATION_EQUAL) << points(before, 5);
  const dbm::fed_t none = stepBack(transition(nullptr, nullptr), zoneOf(3, {statetest::above(2, 0)}));
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(StepBackTest, AFailingUpdateLeavesTheZoneUntouched) {
  const dbm::fed_t after = zoneOf(3, {statetest::upTo(1, 2)});
  dbm::fed_t zone = after;
  Edge* const* edges =
      transition(atLeast(1, 1), sequence(assign(x, 0), ExpressionRef(new runtimetest::Probe(0, true))));
  EXPECT_THROW(system.stepBack(source.get(), edges, zone, nullptr, -1, nullptr), CannotEvaluateExpression);
  EXPECT_EQ(zone.record(), after.record());
}

}  // namespace
