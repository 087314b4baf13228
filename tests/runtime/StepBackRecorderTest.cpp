// The predecessor zone of a transition: invariants, guards and an extra
// constraint recorded and applied, disjunctions with every disjunct, clock
// resets and copies undone from the last to the first (compared with the
// point set their meaning defines), and the source state unchanged.

#include "runtime/StepBackRecorder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "StateDouble.h"
#include "StateModel.h"
#include "runtime/ClockConstraints.h"
#include "runtime/SymbolicState.h"

using modeltest::atLeast;
using modeltest::atMost;
using statetest::above;
using statetest::assign;
using statetest::below;
using statetest::points;
using statetest::sequence;
using statetest::upTo;
using statetest::zoneOf;

namespace {

// Clocks t(0), x, y; a state variable a; process P (l0 -> l1) in group 1
// and process Q (q0) in group 2.
class StepBackTest : public statetest::StateTest {
 protected:
  // In the constraints of the tests x is clock 1 and y is clock 2; in a process mask P comes first
  // and Q second. The groups differ so that a group number can select one process alone.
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
    // The member keeps the edge alive, since the tuple holds a plain pointer. A second call
    // replaces the edge and reuses the same array, so an earlier result must not be used after it.
    edge = modeltest::makeEdge(p->locations[0], p->locations[1], {}, std::move(clockGuard), std::move(update));
    tuple[0] = edge.get();
    return tuple;
  }

  // The zone comes in by value because System::stepBack changes its argument in place; the
  // caller's zone stays as it was. Group -1 takes in every process, and a given mask overrides the
  // group.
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

// The update touches no clock, so nothing is undone: the result is the plain intersection of y <=
// 3 with the invariant x <= 4 of the source location and the guard x >= 2.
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
  // Undoing starts at the last assignment. Into x == 2, the step x := 2 fits and frees x, after
  // which x := 1 asks nothing, so every valuation remains; into x == 1 the value 2 already
  // contradicts the zone. For y := x the bound on y moves to x and y becomes free.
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
       {statetest::upTo(1, 2)},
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
  // The mask carries one entry per process: {1, 0} takes the invariant of P and drops that of Q,
  // although group 2 is named.
  const Case cases[] = {
      {"every process", -1, {}, false, {xTo4, yTo3}},
      {"group 2", 2, {}, false, {yTo3}},
      {"mask of P, ignoring the group", 2, {1, 0}, false, {xTo4}},
      {"with the extra constraint", 1, {}, true, {xTo4, xFrom1}},
  };
  for (const Case& c : cases) {
    // With no guard, no update and an unconstrained zone, the result shows just the invariants and
    // the extra constraint that were gathered.
    const dbm::fed_t before = stepBack(transition(nullptr, nullptr), zoneOf(3, {}), c.withExtra ? extra.get() : nullptr,
                                       c.group, c.mask.empty() ? nullptr : c.mask.data());
    EXPECT_EQ(before.exactRelation(zoneOf(3, c.before)), dbm::RELATION_EQUAL) << c.what << ": " << points(before, 5);
  }
}

TEST_F(StepBackTest, TheUpdatesRunThroughTheSystemsUpdateChain) {
  // The after-update resets y: undone like an edge's reset.
  system.addAfterUpdate(assign(y, 0));
  // y is 0 after the step whatever it was before, so the bound on x survives and y comes out free;
  // for the same reason a target zone with y > 0 cannot be reached.
  const dbm::fed_t before = stepBack(transition(nullptr, nullptr), zoneOf(3, {statetest::upTo(1, 2)}));
  EXPECT_EQ(before.exactRelation(zoneOf(3, {statetest::upTo(1, 2)})), dbm::RELATION_EQUAL) << points(before, 5);
  const dbm::fed_t none = stepBack(transition(nullptr, nullptr), zoneOf(3, {statetest::above(2, 0)}));
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(StepBackTest, AFailingUpdateLeavesTheZoneUntouched) {
  const dbm::fed_t after = zoneOf(3, {statetest::upTo(1, 2)});
  // The copy shares its record with the original until one of them is changed. An equal record()
  // below therefore shows that the guard and the reset, which come before the throwing probe, were
  // not applied to the zone.
  dbm::fed_t zone = after;
  Edge* const* edges =
      transition(atLeast(1, 1), sequence(assign(x, 0), ExpressionRef(new runtimetest::Probe(0, true))));
  EXPECT_THROW(system.stepBack(source.get(), edges, zone, nullptr, -1, nullptr), CannotEvaluateExpression);
  EXPECT_EQ(zone.record(), after.record());
}

// not (lo <= x_clock <= hi), with the atoms in the given order: the
// disjunction x < lo || x > hi (or x > hi || x < lo), as the broadcast
// pieces and the priorities build it by negating a guard.
ExpressionRef outside(int clock, int32_t lo, int32_t hi, bool lowerFirst) {
  ExpressionRef lower = atLeast(clock, lo);
  ExpressionRef upper = atMost(clock, hi);
  // With lo = hi = 1 the result is x < 1 || x > 1, in effect x != 1.
  return (lowerFirst ? ClockExpr::conjoin(lower, upper) : ClockExpr::conjoin(upper, lower))->negate();
}

// The union of the zones, each given by its constraints.
dbm::fed_t unionOf(uint32_t dim, const std::vector<std::vector<dbm::Constraint>>& zones) {
  // Starting from the empty federation, a list without zones yields the empty set, which is how a
  // case expects no predecessor at all.
  dbm::fed_t all(dim);
  for (const std::vector<dbm::Constraint>& zone : zones) {
    all.unionWith(zoneOf(dim, zone));
  }
  return all;
}

TEST_F(StepBackTest, ADisjunctionCountsWithEveryDisjunct) {
  struct Case {
    const char* what;
    ExpressionRef invariant;  // of P.l0
    ExpressionRef extra;
    ExpressionRef guard;
    ExpressionRef update;
    std::vector<dbm::Constraint> after;
    std::vector<std::vector<dbm::Constraint>> before;  // a union of zones
  };
  // In the guard case, undoing x := 0 frees x and leaves y <= 5; the guard x <= 1 || y >= 3 then
  // splits this into two overlapping zones. In the last case x < 0 is impossible and x > 4
  // contradicts x <= 3, so both disjuncts vanish.
  const Case cases[] = {
      {"not x == 1", nullptr, outside(1, 1, 1, true), nullptr, nullptr, {}, {{below(1, 1)}, {above(1, 1)}}},
      {"not (x >= 1 && x <= 2)", nullptr, outside(1, 1, 2, true), nullptr, nullptr, {}, {{below(1, 1)}, {above(1, 2)}}},
      {"not (x <= 2 && x >= 1)",
       nullptr,
       outside(1, 1, 2, false),
       nullptr,
       nullptr,
       {},
       {{below(1, 1)}, {above(1, 2)}}},
      {"under the invariant x <= 3 and the guard y <= 2",
       atMost(1, 3),
       outside(1, 1, 1, true),
       atMost(2, 2),
       nullptr,
       {},
       {{below(1, 1), upTo(2, 2)}, {above(1, 1), upTo(1, 3), upTo(2, 2)}}},
      {"a guard x <= 1 || y >= 3 before x := 0",
       nullptr,
       nullptr,
       ExpressionRef(new OrExpr(atMost(1, 1), atLeast(2, 3))),
       assign(x, 0),
       {upTo(1, 0), upTo(2, 5)},
       {{upTo(1, 1), upTo(2, 5)}, {statetest::atLeast(2, 3), upTo(2, 5)}}},
      {"disjuncts outside the invariant", atMost(1, 3), outside(1, 0, 4, true), nullptr, nullptr, {}, {}},
  };
  for (const Case& c : cases) {
    // Set anew for each case, null included, so that the invariant of the case before does not
    // stay on the location.
    p->locations[0]->setInvariant(c.invariant, "P.l0");
    const dbm::fed_t before = stepBack(transition(c.guard, c.update), zoneOf(3, c.after), c.extra.get());
    // The comparison is between point sets, so the federation may be split into other zones than
    // the expected union.
    EXPECT_EQ(before.exactRelation(unionOf(3, c.before)), dbm::RELATION_EQUAL) << c.what << ": " << points(before, 5);
  }
}

// On the recorder itself: the constraints before the first disjunction stay
// in the list; the disjunction and everything after it go to the region.
TEST_F(StepBackTest, TheRecorderKeepsADisjunctionAsAFederation) {
  std::vector<int32_t> variables(static_cast<std::size_t>(source->variableCount()));
  // This system adds no meta variable; the extra element keeps the vector from being empty, so
  // that data() points to real storage.
  std::vector<int32_t> metaVariables(static_cast<std::size_t>(source->metaVariableCount()) + 1);
  StepBackRecorder recorder(source.get(), variables.data(), metaVariables.data(), 3);
  EXPECT_EQ(atMost(1, 4)->evaluate(&recorder), 1);
  EXPECT_FALSE(recorder.region.has_value());
  EXPECT_EQ(outside(1, 1, 2, false)->evaluate(&recorder), 1);
  EXPECT_EQ(atLeast(2, 2)->evaluate(&recorder), 1);
  ASSERT_EQ(recorder.constraints.size(), 1u);
  EXPECT_EQ(recorder.constraints[0].i, 1);
  EXPECT_EQ(recorder.constraints[0].bound, dbm::rawNonStrict(4));
  ASSERT_TRUE(recorder.region.has_value());
  // x <= 4 is absent here, so the part x > 2 has no upper bound: the region does not repeat what
  // the list holds, and the full condition needs both.
  const dbm::fed_t expected =
      unionOf(3, {{below(1, 1), statetest::atLeast(2, 2)}, {above(1, 2), statetest::atLeast(2, 2)}});
  EXPECT_EQ(recorder.region->exactRelation(expected), dbm::RELATION_EQUAL) << points(*recorder.region, 5);
  // A constraint that leaves nothing of the region fails.
  EXPECT_EQ(atMost(2, 1)->evaluate(&recorder), 0);
  EXPECT_TRUE(recorder.region->isEmpty());
}

// The pre-image of sequences of clock resets and copies over three clocks,
// checked point by point: a valuation belongs to the predecessor zone
// exactly when running the assignments on it lands in the zone. Zones are
// seeded random conjunctions of small difference constraints; the grid
// (steps of 1/2 up to 5) decides every bound up to 3, strict or not.
class StepBackPreImageTest : public statetest::StateTest {
 protected:
  // P has neither guards nor invariants here, so the predecessor zone depends on the update alone
  // and has to equal its pre-image.
  StepBackPreImageTest() {
    system.addClockVariable("t(0)");
    clocks[1] = system.addClockVariable("x");
    clocks[2] = system.addClockVariable("y");
    clocks[3] = system.addClockVariable("z");
    system.reserveLocations(2);
    p = modeltest::addProcess(system, "P", 2);
    source.reset(system.initialState());
  }

  static constexpr uint32_t DIM = 4;

  Variable* clocks[DIM] = {};
  Process* p;
  SymbolicStateHandle source;
};

// clock := value when `from` is negative, else clock := clock `from`.
struct Assignment {
  int clock;
  int from;
  int32_t value;
};

const char* const CLOCK_NAMES[] = {"0", "x", "y", "z"};

std::string describe(const std::vector<dbm::Constraint>& constraints) {
  std::string out;
  for (const dbm::Constraint& c : constraints) {
    out += (out.empty() ? "" : ", ") + std::string(CLOCK_NAMES[c.i]) + " - " + CLOCK_NAMES[c.j] +
           (dbm::isStrict(c.bound) ? " < " : " <= ") + std::to_string(dbm::rawValue(c.bound));
  }
  return out.empty() ? "everything" : out;
}

TEST_F(StepBackPreImageTest, AssignmentsAreUndoneExactly) {
  // The order of the steps matters: y := x, x := 0 keeps the old x in y, whereas x := 0, y := x
  // makes both 0. The three copies through z swap x and y, and x := x has to change nothing.
  const struct {
    const char* what;
    std::vector<Assignment> update;
  } updates[] = {
      {"y := x", {{2, 1, 0}}},
      {"y := x, x := 0", {{2, 1, 0}, {1, -1, 0}}},
      {"x := 0, y := x", {{1, -1, 0}, {2, 1, 0}}},
      {"y := x, z := y", {{2, 1, 0}, {3, 2, 0}}},
      {"z := x, x := y, y := z", {{3, 1, 0}, {1, 2, 0}, {2, 3, 0}}},
      {"y := x, z := x", {{2, 1, 0}, {3, 1, 0}}},
      {"x := x", {{1, 1, 0}}},
      {"y := x, y := 2", {{2, 1, 0}, {2, -1, 2}}},
      {"x := 2, y := x, z := y, x := 1", {{1, -1, 2}, {2, 1, 0}, {3, 2, 0}, {1, -1, 1}}},
  };
  // The standard fixes the output of mt19937 for a given seed, and the plain remainder adds
  // nothing that depends on the library, so each run tests the same zones.
  std::mt19937 random(20261218);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::vector<dbm::Constraint>> zones = {{}};
  while (zones.size() < 40) {
    std::vector<dbm::Constraint> zone;
    for (int k = 1 + below(3); k > 0; --k) {
      const int i = below(4);
      // j lies 1 to 3 steps past i modulo 4 and so differs from it: i = 2 with a draw of 1 gives
      // (2 + 1 + 1) % 4 = 0.
      const int j = (i + 1 + below(3)) % 4;
      // With i = 0 the constraint bounds clock j from below, and the negated draw asks for a value
      // of at least 0 to 3; a positive bound there would add nothing to clocks being non-negative.
      const int32_t bound = i == 0 ? -below(4) : below(4);
      zone.push_back({i, j, below(2) == 0 ? dbm::rawStrict(bound) : dbm::rawNonStrict(bound)});
    }
    // A drawn conjunction can contradict itself, for example x < 0 from a strict bound of 0. Such
    // a zone has an empty pre-image under every update, so another is drawn instead.
    if (!statetest::zoneOf(DIM, zone).isEmpty()) {
      zones.push_back(zone);
    }
  }

  ObjectRef<Edge> edge;
  Edge* tuple[2] = {nullptr, nullptr};
  for (const auto& u : updates) {
    ExpressionRef update;
    for (const Assignment& a : u.update) {
      ExpressionRef step = a.from < 0 ? statetest::assign(clocks[a.clock], a.value)
                                      : ExpressionRef(new statetest::CopyClock(a.clock, a.from));
      // Each step is appended behind the sequence so far, so the steps run in the listed order.
      update = update ? statetest::sequence(update, step) : step;
    }
    edge = modeltest::makeEdge(p->locations[0], p->locations[1], {}, nullptr, update);
    tuple[0] = edge.get();
    for (const std::vector<dbm::Constraint>& constraints : zones) {
      const dbm::fed_t after = statetest::zoneOf(DIM, constraints);
      dbm::fed_t before = after;
      system.stepBack(source.get(), tuple, before, nullptr, -1, nullptr);
      // Limits the output to three wrong points for each pair of update and zone; all three loops
      // test it.
      int wrong = 0;
      for (int a = 0; a <= 10 && wrong < 3; ++a) {
        for (int b = 0; b <= 10 && wrong < 3; ++b) {
          for (int c = 0; c <= 10 && wrong < 3; ++c) {
            const double point[DIM] = {0.0, a / 2.0, b / 2.0, c / 2.0};
            double image[DIM] = {0.0, point[1], point[2], point[3]};
            for (const Assignment& s : u.update) {
              // Runs the update forwards. A copy reads the current image and so sees earlier
              // assignments: from x = 3, y = 1 the list y := x, z := y gives z = 3, not 1.
              image[s.clock] = s.from < 0 ? s.value : image[s.from];
            }
            const bool expected = after.containsPoint(image, DIM);
            if (before.containsPoint(point, DIM) != expected) {
              ++wrong;
              ADD_FAILURE() << u.what << " into " << describe(constraints) << ": (" << point[1] << ", " << point[2]
                            << ", " << point[3] << ") should " << (expected ? "" : "not ")
                            << "be in the predecessor zone";
            }
          }
        }
      }
    }
  }
}

}  // namespace
