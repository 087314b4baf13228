// Concrete states: the tolerance of the constraint tests, the clock
// operations on the readings, the copies and the transfer to a symbolic
// state.

#include "runtime/ConcreteState.h"

#include <gtest/gtest.h>

#include <vector>

#include "ModelParts.h"
#include "StateModel.h"
#include "runtime/SymbolicState.h"

using statetest::points;
using statetest::zoneOf;

namespace {

// Exercises a state that keeps one double reading per clock next to its locations and variables.
// Each test builds its own state from the fixture's system, which has three clocks with the
// reference at index 0, one state variable, one meta variable and one process with two locations.
// Readings are written straight through clockValues(), then constraint tests, clock operations,
// copying or the transfer to a symbolic state are checked against them. Clock indices follow the
// order of the addClockVariable calls, so x is 1 and y is 2.
class ConcreteStateTest : public statetest::StateTest {
 protected:
  ConcreteStateTest() {
    system.addClockVariable("t(0)");
    system.addClockVariable("x");
    system.addClockVariable("y");
    system.addStateVariable("a", 0, 10, 1);
    system.addMetaVariable("m", 0, 10, 0);
    system.reserveLocations(2);
    process = modeltest::addProcess(system, "P", 2);
  }

  Process* process;
};

// A constraint {i, j, bound} limits reading i minus reading j. Lower bounds therefore put the
// reference first: x >= 2 becomes 0 - x <= -2. Both constrain and satisfies must give the same
// answer for every case.
TEST_F(ConcreteStateTest, ConstraintsHoldWithinTheToleranceOfNonStrictBounds) {
  struct Case {
    double x;
    double y;
    dbm::Constraint constraint;
    bool holds;
  };
  // Doubles near 5 lie about 9e-16 apart, so 5 + 5e-15 really is stored above 5, and the first
  // case passes only through the tolerance.
  const Case cases[] = {
      {5 + 5e-15, 0, {1, 0, dbm::rawNonStrict(5)}, true},  // x <= 5, a hair above
      {5.1, 0, {1, 0, dbm::rawNonStrict(5)}, false},
      {5, 0, {1, 0, dbm::rawStrict(5)}, false},  // x < 5: no tolerance
      {4.999, 0, {1, 0, dbm::rawStrict(5)}, true},
      {3, 1, {1, 2, dbm::rawNonStrict(2)}, true},  // x - y <= 2
      {3.5, 1, {1, 2, dbm::rawNonStrict(2)}, false},
      {2, 2, {0, 1, dbm::rawNonStrict(-2)}, true},  // x >= 2
      {2, 2, {0, 1, dbm::rawStrict(-2)}, false},    // x > 2
  };
  for (const Case& c : cases) {
    ConcreteState state(&system);
    state.clockValues()[1] = c.x;
    state.clockValues()[2] = c.y;
    EXPECT_EQ(state.constrain(&c.constraint, 1), c.holds)
        << "x=" << c.x << " y=" << c.y << " raw " << c.constraint.bound;
    EXPECT_EQ(state.satisfies(c.constraint.i, c.constraint.j, c.constraint.bound), c.holds)
        << "x=" << c.x << " y=" << c.y << " raw " << c.constraint.bound;
    EXPECT_EQ(state.clockValues()[1], c.x) << "the readings never change";
  }
}

TEST_F(ConcreteStateTest, AllConstraintsOfAnArrayMustHold) {
  ConcreteState state(&system);
  state.clockValues()[1] = 3;
  const dbm::Constraint both[] = {{1, 0, dbm::rawNonStrict(4)}, {0, 1, dbm::rawNonStrict(-3)}};
  // With x = 3 the first constraint holds, but 0 - 3 < -3 does not, so a check that stopped after
  // the first entry would be caught here.
  const dbm::Constraint second[] = {{1, 0, dbm::rawNonStrict(4)}, {0, 1, dbm::rawStrict(-3)}};
  EXPECT_TRUE(state.constrain(both, 2));
  EXPECT_FALSE(state.constrain(second, 2));
  // A count of zero holds trivially, even with a null array.
  EXPECT_TRUE(state.constrain(nullptr, 0));
}

TEST_F(ConcreteStateTest, ClockOperationsWriteTheReadings) {
  ConcreteState state(&system);
  EXPECT_EQ(state.clockCount(), 3);
  EXPECT_EQ(state.clockValues()[0], 0.0);
  // The order matters: y takes 4 from x before x moves on to 2.5, so y still reading 4 shows that
  // copyClock(2, 1) writes clock 2 and copies a value.
  state.resetClock(1, 4);
  state.copyClock(2, 1);
  state.setClockValue(1, 2.5);
  double reading = 0;
  state.getClockValue(1, reading);
  EXPECT_EQ(reading, 2.5);
  EXPECT_EQ(state.clockValues()[2], 4.0);
  EXPECT_EQ(*state.clockValuesLocation(), state.clockValues());
  EXPECT_EQ(state.asConcreteState(), &state);
  EXPECT_EQ(state.asSymbolicState(), nullptr);
}

TEST_F(ConcreteStateTest, CopiesCarryEverything) {
  ConcreteState state(&system);
  state.setLocation(0, process->locations[1]);
  state.variables.values[0] = 6;
  state.metaVariables.values[0] = 8;
  state.clockValues()[2] = 1.25;

  ConcreteState copy(state);
  ConcreteState assigned(&system);
  assigned = state;
  for (const ConcreteState* s : {&copy, &assigned}) {
    EXPECT_EQ(s->getLocation(0), process->locations[1]);
    EXPECT_EQ(s->variables.values[0], 6);
    EXPECT_EQ(s->metaVariables.values[0], 8);
    EXPECT_EQ(s->clockValues()[2], 1.25);
    // The copies need arrays of their own; with a shared one, a write through one state would show
    // up in the other.
    EXPECT_NE(s->clockValues(), state.clockValues());
  }
}

TEST_F(ConcreteStateTest, CopyToSymbolicStateGivesTheUnconstrainedZone) {
  ConcreteState state(&system);
  state.setLocation(0, process->locations[1]);
  state.variables.values[0] = 6;
  state.metaVariables.values[0] = 8;
  state.clockValues()[1] = 3.5;
  state.clockValues()[2] = 7;

  SymbolicStateHandle target(system.newState());
  // Starts the target with a constrained zone, so the comparison below fails if the transfer
  // leaves the old zone in place. The readings 3.5 and 7 must not narrow the result either.
  target->zone = zoneOf(3, {statetest::upTo(1, 1)});
  state.copyToSymbolicState(*target);
  EXPECT_EQ(target->getLocation(0), process->locations[1]);
  EXPECT_EQ(target->variables.values[0], 6);
  EXPECT_EQ(target->metaVariables.values[0], 8);
  EXPECT_EQ(target->zone.exactRelation(zoneOf(3, {})), dbm::RELATION_EQUAL);

  // A pooled state whose zone has another dimension gets the system's.
  SymbolicStateHandle other(system.newState());
  other->zone = dbm::fed_t(5);
  state.copyToSymbolicState(*other);
  EXPECT_EQ(other->zone.getDimension(), 3u);
  EXPECT_EQ(points(other->zone, 2), points(zoneOf(3, {}), 2));
}

}  // namespace
