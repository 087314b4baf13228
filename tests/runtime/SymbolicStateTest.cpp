// Symbolic states: the relation with and without a cost function, the pool,
// the copy operations with their sharing of the federation, delay with and
// without stopped clocks, and the owning handle.

#include "runtime/SymbolicState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelParts.h"
#include "StateModel.h"
#include "base/Exceptions.h"

using statetest::atLeast;
using statetest::points;
using statetest::upTo;
using statetest::zoneOf;

namespace {

// Clocks t(0), x, y; state variables a and b; meta variable m; one process P
// with locations l0 and l1.
class SymbolicStateTest : public statetest::StateTest {
 protected:
  // The order of the calls fixes the indexes used below: a and b are variables.values[0] and [1],
  // m is metaVariables.values[0], x is clock 1 and y is clock 2.
  SymbolicStateTest() {
    system.addClockVariable("t(0)");
    system.addClockVariable("x");
    system.addClockVariable("y");
    system.addStateVariable("a", 0, 10, 1);
    system.addStateVariable("b", 0, 10, 2);
    system.addMetaVariable("m", -5, 5, 0);
    system.reserveLocations(2);
    process = modeltest::addProcess(system, "P", 2);
  }

  // A pooled state in l0 with a = 1, b = 2, m = 0 and the given zone.
  SymbolicStateHandle state(const dbm::fed_t& zone) {
    // A pooled state comes back with its old contents, so the parts the tests rely on are set
    // here. keepInPassed and traceIndex are not, and may still hold the values of an earlier use.
    SymbolicStateHandle s(system.newState());
    s->setLocation(0, process->locations[0]);
    s->variables.values[0] = 1;
    s->variables.values[1] = 2;
    s->metaVariables.values[0] = 0;
    s->zone = zone;
    return s;
  }

  Process* process;
};

// The result is read from the first state: SUPERSET means that its zone contains the second one's.
// A different location or state variable gives DIFFERENT even for equal zones, while the meta
// variable has no influence.
TEST_F(SymbolicStateTest, RelationComparesTheDiscretePartsFirstAndThenTheZones) {
  const dbm::fed_t empty(3);
  const dbm::fed_t small = zoneOf(3, {upTo(1, 2)});
  const dbm::fed_t large = zoneOf(3, {upTo(1, 5)});
  const dbm::fed_t other = zoneOf(3, {upTo(2, 5)});
  struct Case {
    const char* what;
    dbm::fed_t first;
    dbm::fed_t second;
    int variable;  // index of a variable that differs in the second state, or -1
    int meta;      // the second state's meta variable
    bool moved;    // the second state is in l1
    dbm::Relation expected;
  };
  const Case cases[] = {
      {"equal zones", small, zoneOf(3, {upTo(1, 2)}), -1, 0, false, dbm::RELATION_EQUAL},
      {"the same federation", small, small, -1, 0, false, dbm::RELATION_EQUAL},
      {"contains", large, small, -1, 0, false, dbm::RELATION_SUPERSET},
      {"contained", small, large, -1, 0, false, dbm::RELATION_SUBSET},
      {"incomparable", large, other, -1, 0, false, dbm::RELATION_DIFFERENT},
      {"empty against non-empty", empty, small, -1, 0, false, dbm::RELATION_SUBSET},
      {"non-empty against empty", small, empty, -1, 0, false, dbm::RELATION_SUPERSET},
      {"two empty", empty, dbm::fed_t(3), -1, 0, false, dbm::RELATION_EQUAL},
      {"meta variables differ", small, large, -1, 3, false, dbm::RELATION_SUBSET},
      {"a variable differs", small, small, 1, 0, false, dbm::RELATION_DIFFERENT},
      {"a location differs", small, small, -1, 0, true, dbm::RELATION_DIFFERENT},
  };
  for (const Case& c : cases) {
    SymbolicStateHandle first = state(c.first);
    SymbolicStateHandle second = state(c.second);
    if (c.variable >= 0) {
      second->variables.values[c.variable] = 7;
    }
    second->metaVariables.values[0] = c.meta;
    second->keepInPassed = 1;  // the search words take no part
    second->traceIndex = 12;
    if (c.moved) {
      second->setLocation(0, process->locations[1]);
    }
    EXPECT_EQ(first->relation(*second), c.expected) << c.what;
  }
  SymbolicStateHandle self = state(small);
  EXPECT_EQ(self->relation(*self), dbm::RELATION_EQUAL);
}

TEST_F(SymbolicStateTest, ACostFunctionRefinesTheZoneRelation) {
  // The cost is the meta variable, which the discrete comparison ignores.
  SymbolicState::setCostFunction([](const SymbolicState& s) { return s.metaVariables.values[0]; });
  const dbm::fed_t small = zoneOf(3, {upTo(1, 2)});
  const dbm::fed_t large = zoneOf(3, {upTo(1, 5)});
  const dbm::fed_t other = zoneOf(3, {upTo(2, 5)});
  struct Case {
    dbm::fed_t first;
    dbm::fed_t second;
    int firstCost;
    int secondCost;
    dbm::Relation expected;
  };
  // A containment stands when the larger zone costs no more than the smaller: large at 2 against
  // small at 1 is DIFFERENT. Between equal zones the cheaper state counts as the larger, so costs
  // 1 and 2 give SUPERSET and costs 2 and 1 give SUBSET.
  const Case cases[] = {
      {large, small, 1, 1, dbm::RELATION_SUPERSET},  {large, small, 1, 2, dbm::RELATION_SUPERSET},
      {large, small, 2, 1, dbm::RELATION_DIFFERENT}, {small, large, 1, 1, dbm::RELATION_SUBSET},
      {small, large, 2, 1, dbm::RELATION_SUBSET},    {small, large, 1, 2, dbm::RELATION_DIFFERENT},
      {small, small, 1, 1, dbm::RELATION_EQUAL},     {small, small, 2, 1, dbm::RELATION_SUBSET},
      {small, small, 1, 2, dbm::RELATION_SUPERSET},  {large, other, 1, 1, dbm::RELATION_DIFFERENT},
  };
  for (const Case& c : cases) {
    SymbolicStateHandle first = state(c.first);
    SymbolicStateHandle second = state(c.second);
    first->metaVariables.values[0] = c.firstCost;
    second->metaVariables.values[0] = c.secondCost;
    EXPECT_EQ(first->relation(*second), c.expected) << "costs " << c.firstCost << " and " << c.secondCost;
    EXPECT_EQ(SymbolicState::costOf(*first), c.firstCost);
  }
  SymbolicState::setCostFunction(nullptr);
  EXPECT_EQ(SymbolicState::costOf(*state(small)), 0);
}

TEST_F(SymbolicStateTest, ThePoolIsLastInFirstOutAndKeepsWhatTheStatesHeld) {
  // Plain pointers instead of handles let the test decide the order of the releases, and oblige it
  // to hand every state back itself at the end.
  SymbolicState* first = system.newState();
  SymbolicState* second = system.newState();
  EXPECT_NE(first, second);
  second->variables.values[0] = 7;
  second->metaVariables.values[0] = -3;
  second->setLocation(0, process->locations[1]);
  second->zone = zoneOf(3, {upTo(1, 4)});
  second->traceIndex = 5;
  System::releaseState(first);
  // Released last, so this is the state the next newState() returns.
  System::releaseState(second);
  EXPECT_EQ(system.pooledStates(), 2u);

  SymbolicState* again = system.newState();
  ASSERT_EQ(again, second);
  // Nothing is cleared on the way through the pool: whoever takes a state has to set its
  // locations, variables and zone before relying on them.
  EXPECT_EQ(again->variables.values[0], 7);
  EXPECT_EQ(again->metaVariables.values[0], -3);
  EXPECT_EQ(again->getLocation(0), process->locations[1]);
  EXPECT_EQ(points(again->zone, 5), points(zoneOf(3, {upTo(1, 4)}), 5));
  EXPECT_EQ(again->traceIndex, 5);
  EXPECT_EQ(system.newState(), first);
  // The pool is empty by now, so this state is built new and shows the defaults, among them an
  // empty zone of the system's dimension.
  SymbolicState* fresh = system.newState();
  EXPECT_NE(fresh, first);
  EXPECT_NE(fresh, second);
  EXPECT_EQ(fresh->keepInPassed, 0);
  EXPECT_EQ(fresh->traceIndex, -1);
  EXPECT_TRUE(fresh->zone.isEmpty());
  EXPECT_EQ(fresh->zone.getDimension(), 3u);
  for (SymbolicState* s : {again, first, fresh}) {
    System::releaseState(s);
  }
}

TEST_F(SymbolicStateTest, APooledStateTooShortForTheSystemIsNotHandedOutAgain) {
  SymbolicState* old = system.newState();
  System::releaseState(old);
  system.addDepthVariable();  // one more meta slot
  // The pooled state has room for m alone, but two meta slots are needed now. It leaves the pool
  // without being handed out, hence the count of 0 below.
  SymbolicStateHandle taken(system.newState());
  EXPECT_EQ(taken->metaVariableCount(), 2);
  EXPECT_EQ(system.pooledStates(), 0u);
  taken->metaVariables.values[1] = 4;  // inside the array (checked by the sanitizers)
}

TEST_F(SymbolicStateTest, CopiesShareTheFederationAndCopyTheSearchWords) {
  SymbolicStateHandle original = state(zoneOf(3, {upTo(1, 4)}));
  original->metaVariables.values[0] = 3;
  original->keepInPassed = 1;
  original->traceIndex = 9;
  original->setLocation(0, process->locations[1]);

  for (bool viaDuplicate : {false, true}) {
    SymbolicStateHandle copy(viaDuplicate ? original->duplicate() : original->clone());
    EXPECT_EQ(copy->zone.record(), original->zone.record()) << "shared, not copied";
    EXPECT_EQ(copy->getLocation(0), process->locations[1]);
    EXPECT_EQ(copy->variables, original->variables);
    EXPECT_EQ(copy->metaVariables.values[0], 3);
    EXPECT_EQ(copy->keepInPassed, 1);
    EXPECT_EQ(copy->traceIndex, 9);
    // The first change to a shared federation gives the copy a record of its own; narrowing the
    // copy to x <= 1 must leave the original at x <= 4.
    copy->constrain(std::vector<dbm::Constraint>{upTo(1, 1)}.data(), 1);
    EXPECT_EQ(points(original->zone, 5), points(zoneOf(3, {upTo(1, 4)}), 5)) << "the original keeps its zone";
  }

  SymbolicStateHandle assigned = state(dbm::fed_t(3));
  *assigned = *original;
  EXPECT_EQ(assigned->zone.record(), original->zone.record());
  EXPECT_EQ(assigned->traceIndex, 9);
  EXPECT_EQ(assigned->getLocation(0), process->locations[1]);

  // The zone y <= 1 differs from the original's x <= 4, so a copied zone would show.
  SymbolicStateHandle target = state(zoneOf(3, {upTo(2, 1)}));
  original->copyDiscreteTo(*target);
  EXPECT_EQ(target->traceIndex, 9);
  EXPECT_EQ(target->metaVariables.values[0], 3);
  EXPECT_EQ(points(target->zone, 3), points(zoneOf(3, {upTo(2, 1)}), 3)) << "the zone stays";
  EXPECT_TRUE(target->equalDiscrete(*original));
  target->metaVariables.values[0] = -1;
  EXPECT_TRUE(target->equalDiscrete(*original)) << "meta variables are not compared";
  target->variables.values[1] = 0;
  EXPECT_FALSE(target->equalDiscrete(*original));
}

TEST_F(SymbolicStateTest, CloneDiscreteNeedsItsZoneAssignedBeforeUse) {
  SymbolicStateHandle original = state(zoneOf(3, {upTo(1, 4)}));
  original->traceIndex = 4;
  SymbolicStateHandle copy(original->cloneDiscrete());
  EXPECT_TRUE(copy->equalDiscrete(*original));
  EXPECT_EQ(copy->traceIndex, 4);
  const dbm::Constraint c = upTo(1, 2);
  // The death test runs its statement in a child process when it expects a death, so the copy is
  // still intact here and becomes usable once it has a zone.
  EXPECT_DEBUG_DEATH(copy->constrain(&c, 1), "assigned");
  copy->zone = original->zone;
  EXPECT_TRUE(copy->constrain(&c, 1));
}

TEST_F(SymbolicStateTest, DelayRemovesTheUpperBoundsOfRunningClocks) {
  SymbolicStateHandle s = state(zoneOf(3, {upTo(1, 0), upTo(2, 0)}));
  // From the single point (0,0) both clocks advance by the same amount: the upper bounds go, but
  // the difference x - y = 0 stays, which leaves the diagonal.
  s->delay();
  EXPECT_EQ(points(s->zone, 3), "(0,0) (1,1) (2,2) (3,3) ");
  EXPECT_FALSE(system.stoppedClockMet);
}

TEST_F(SymbolicStateTest, AStoppedClockIsHeldDuringADelay) {
  system.stoppedClocks = true;
  Location* l0 = process->locations[0];
  // While the process is in l0, x runs at rate 1 and y stands still at rate 0.
  l0->addClockRate(modeltest::constant(1), ExpressionRef(new modeltest::RealValue(1.0)), false);
  l0->addClockRate(modeltest::constant(2), ExpressionRef(new modeltest::RealValue(0.0)), false);

  SymbolicStateHandle s = state(zoneOf(3, {upTo(1, 0), upTo(2, 0)}));
  s->delay();
  // x grows while y keeps its 0, so the two clocks no longer move along the diagonal.
  EXPECT_EQ(points(s->zone, 3), "(0,0) (1,0) (2,0) (3,0) ");
  EXPECT_TRUE(system.stoppedClockMet);

  // Every clock running: an ordinary delay, the flag untouched.
  system.stoppedClockMet = false;
  SymbolicStateHandle running = state(zoneOf(3, {upTo(1, 0), upTo(2, 0)}));
  // l1 has no rates of its own, so both clocks run although stoppedClocks is still set.
  running->setLocation(0, process->locations[1]);
  running->delay();
  EXPECT_EQ(points(running->zone, 3), "(0,0) (1,1) (2,2) (3,3) ");
  EXPECT_FALSE(system.stoppedClockMet);
}

TEST_F(SymbolicStateTest, ConstraintsNarrowAndTestsDoNot) {
  SymbolicStateHandle s = state(zoneOf(3, {upTo(1, 4)}));
  // satisfies() asks whether some point of the zone meets the bound and leaves the zone alone: x
  // <= 4 and x >= 4 share the value 4, while x > 4 shares nothing with it.
  EXPECT_TRUE(s->satisfies(0, 1, dbm::rawNonStrict(-4)));  // x >= 4 possible
  EXPECT_FALSE(s->satisfies(0, 1, dbm::rawStrict(-4)));    // x > 4 not
  EXPECT_EQ(points(s->zone, 5), points(zoneOf(3, {upTo(1, 4)}), 5));
  const dbm::Constraint none[] = {atLeast(1, 5)};
  // x >= 5 leaves nothing of x <= 4. The false result comes with a zone that is now empty, so the
  // former zone is lost unless the caller kept a copy.
  EXPECT_FALSE(s->constrain(none, 1));
  EXPECT_TRUE(s->zone.isEmpty());

  SymbolicStateHandle r = state(zoneOf(3, {upTo(1, 4), upTo(2, 4)}));
  // The reset has to come first: it makes x exactly 2, which y then takes over. Copying first
  // would leave y anywhere from 0 to 4.
  r->resetClock(1, 2);
  r->copyClock(2, 1);
  EXPECT_EQ(points(r->zone, 4), "(2,2) ");
}

TEST_F(SymbolicStateTest, RealClockAccessIsABug) {
  SymbolicStateHandle s = state(zoneOf(3, {}));
  double reading = 0;
  // EXPECT_THROW checks the type alone, so the inner handler compares the message and throws again
  // for the outer check.
  EXPECT_THROW(
      {
        try {
          s->setClockValue(1, 2.0);
        } catch (const Bug& bug) {
          EXPECT_STREQ(bug.what(), "SymbolicState: clock <- double");
          throw;
        }
      },
      Bug);
  EXPECT_THROW(
      {
        try {
          s->getClockValue(1, reading);
        } catch (const Bug& bug) {
          EXPECT_STREQ(bug.what(), "SymbolicState: clock -> double");
          throw;
        }
      },
      Bug);
  // The two conversions tell the kinds of state apart: the matching one gives the object itself,
  // the other gives null.
  EXPECT_EQ(s->asSymbolicState(), s.get());
  EXPECT_EQ(s->asConcreteState(), nullptr);
}

TEST_F(SymbolicStateTest, TheHandleGivesItsStateBackToThePool) {
  SymbolicState* raw = nullptr;
  {
    SymbolicStateHandle handle(system.newState());
    raw = handle.get();
    // After the move one handle owns the state, so the end of the scope gives it back once; a
    // second return would show as two pooled states below.
    SymbolicStateHandle moved(std::move(handle));
    EXPECT_FALSE(handle);
    EXPECT_EQ(moved.get(), raw);
  }
  EXPECT_EQ(system.pooledStates(), 1u);
  SymbolicStateHandle again(system.newState());
  EXPECT_EQ(again.get(), raw);
  // release() gives up ownership without returning the state to the pool, hence the count of 0.
  // The pointer then has to go back into a handle or to System::releaseState.
  SymbolicState* kept = again.release();
  EXPECT_FALSE(again);
  EXPECT_EQ(system.pooledStates(), 0u);
  again.reset(kept);
  // Without an argument reset() returns the held state to the pool and leaves the handle empty.
  again.reset();
  EXPECT_EQ(system.pooledStates(), 1u);
}

}  // namespace
