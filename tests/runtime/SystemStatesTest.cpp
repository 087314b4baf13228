// The system's operations on states: initial symbolic and concrete states,
// invariant checks with masks and groups, the updates of a transition with
// and without the modest snapshot, and the state printers.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ModelParts.h"
#include "StateDouble.h"
#include "StateModel.h"
#include "runtime/ConcreteState.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

using modeltest::atMost;
using modeltest::constant;
using statetest::assign;
using statetest::points;
using statetest::sequence;

namespace {

// Clocks t(0) and x; state variables a (initial 1) and b (initial 2), a
// bit array bits[2] (initial 0, 1) and a meta variable m (initial 3); process
// P (l0, l1) in group 2, process Q (q0) without a group.
class SystemStatesTest : public statetest::StateTest {
 protected:
  SystemStatesTest() {
    system.addClockVariable("t(0)");
    x = system.addClockVariable("x");
    a = system.addStateVariable("a", 0, 10, 1);
    b = system.addStateVariable("b", 0, 10, 2);
    bits = system.addStateBitArray("bits", 0, {false, true});
    m = system.addMetaVariable("m", 0, 10, 3);
    system.reserveLocations(3);
    p = modeltest::addProcess(system, "P", 2);
    p->group = 2;
    q = modeltest::addProcess(system, "Q", 1, "q");
  }

  // The null-terminated tuple of one edge of P whose update is `update`.
  Edge* const* transition(ExpressionRef update) {
    edge = modeltest::makeEdge(p->locations[0], p->locations[1], {}, nullptr, std::move(update));
    tuple[0] = edge.get();
    return tuple;
  }

  Variable* x;
  Variable* a;
  Variable* b;
  std::vector<Variable*> bits;
  Variable* m;
  Process* p;
  Process* q;
  ObjectRef<Edge> edge;
  Edge* tuple[2] = {nullptr, nullptr};
};

TEST_F(SystemStatesTest, InitialStateStartsEveryProcessAtTheOriginWithTheInitialValues) {
  p->locations[0]->setInvariant(atMost(1, 5), "x <= 5");
  system.setInitialiser(assign(b, 4));
  // A reused state: whatever it held is overwritten.
  SymbolicState* used = system.newState();
  used->variables.values[0] = 9;
  used->metaVariables.values[0] = 9;
  used->traceIndex = 3;
  used->zone = dbm::fed_t(7);
  System::releaseState(used);

  SymbolicStateHandle state(system.initialState());
  EXPECT_EQ(state.get(), used);
  EXPECT_EQ(state->getLocation(0), p->locations[0]);
  EXPECT_EQ(state->getLocation(1), q->locations[0]);
  EXPECT_EQ(a->getValue(state.get()), 1);
  EXPECT_EQ(b->getValue(state.get()), 4) << "the initialiser runs after the initial values";
  EXPECT_EQ(bits[0]->getValue(state.get()), 0);
  EXPECT_EQ(bits[1]->getValue(state.get()), 1);
  EXPECT_EQ(m->getValue(state.get()), 3);
  EXPECT_EQ(state->traceIndex, -1);
  EXPECT_EQ(state->keepInPassed, 0);
  EXPECT_EQ(points(state->zone), "(0) ");
  EXPECT_EQ(state->zone.getDimension(), 2u);
}

TEST_F(SystemStatesTest, AnEmptyInitialStateIsUndefinedAndGoesBackToThePool) {
  q->locations[0]->setInvariant(
      ExpressionRef(new ClockExpr(ClockConstraint(constant(1), constant(0), constant(-1), 0, {1}, {}, -1, -1, {}))),
      "x <= -1");
  EXPECT_THROW(system.initialState(), InitialStateUndefinedException);
  EXPECT_EQ(system.pooledStates(), 1u);
  EXPECT_THROW(system.initialConcreteState(), InitialStateUndefinedException);

  // Without Q the invariant is not checked.
  const uint8_t onlyP[] = {1, 0};
  SymbolicStateHandle state(system.initialState(onlyP));
  EXPECT_EQ(points(state->zone), "(0) ");
}

// Every thread has its own free list in the pool: a state released on a
// worker goes to the worker's list (the pool still counts it), and the next
// thread that starts takes over the ended worker's list.
TEST_F(SystemStatesTest, StatesGoBackToTheListOfTheReleasingThread) {
  SymbolicState* made = system.newState();
  std::thread([&] { System::releaseState(made); }).join();
  EXPECT_EQ(system.pooledStates(), 1u);
  SymbolicStateHandle mine(system.newState());
  EXPECT_NE(mine.get(), made) << "the main thread took the worker's state";
  SymbolicState* again = nullptr;
  std::thread([&] {
    again = system.newState();
    System::releaseState(again);
  }).join();
  EXPECT_EQ(again, made);
  EXPECT_EQ(system.pooledStates(), 1u);
}

TEST_F(SystemStatesTest, AFailingInitialiserLosesNoState) {
  system.setInitialiser(ExpressionRef(new runtimetest::Probe(0, true)));
  EXPECT_THROW(system.initialState(), CannotEvaluateExpression);
  EXPECT_EQ(system.pooledStates(), 1u);
}

TEST_F(SystemStatesTest, InitialConcreteStateHasTheInitialValuesAndZeroClocks) {
  system.setInitialiser(assign(a, 7));
  p->locations[0]->setInvariant(atMost(1, 5), "x <= 5");
  std::unique_ptr<ConcreteState> state = system.initialConcreteState();
  EXPECT_EQ(state->getLocation(0), p->locations[0]);
  EXPECT_EQ(a->getValue(state.get()), 7);
  EXPECT_EQ(b->getValue(state.get()), 2);
  EXPECT_EQ(bits[1]->getValue(state.get()), 1);
  EXPECT_EQ(m->getValue(state.get()), 3);
  EXPECT_EQ(state->clockCount(), 2);
  EXPECT_EQ(state->clockValues()[1], 0.0);
}

TEST_F(SystemStatesTest, InvariantsOfTheSelectedProcesses) {
  ObjectRef<runtimetest::Probe> fails(new runtimetest::Probe(0));
  q->locations[0]->setInvariant(fails, "false");
  SymbolicStateHandle state(system.initialState(std::vector<uint8_t>{1, 0}.data()));
  struct Case {
    const char* what;
    std::vector<uint8_t> mask;  // empty: none
    bool holds;
  };
  const Case cases[] = {
      {"every process", {}, false},
      {"mask without Q", {1, 0}, true},
      {"mask of zeros", {0, 0}, true},
      {"mask with Q", {0, 5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system.checkInvariants(state.get(), c.mask.empty() ? nullptr : c.mask.data()), c.holds) << c.what;
  }
  // By group: P is in group 2, Q in none (-1); with a mask only bytes of
  // exactly 1 select.
  EXPECT_TRUE(system.checkInvariantsOfGroup(state.get(), 2, nullptr));
  EXPECT_FALSE(system.checkInvariantsOfGroup(state.get(), -1, nullptr));
  EXPECT_TRUE(system.checkInvariantsOfGroup(state.get(), 2, std::vector<uint8_t>{1, 2}.data()));
  EXPECT_FALSE(system.checkInvariantsOfGroup(state.get(), 2, std::vector<uint8_t>{0, 1}.data()));

  // A symbolic state is narrowed to the invariants.
  q->locations[0]->setInvariant(atMost(1, 3), "x <= 3");
  state->delay();
  EXPECT_TRUE(system.checkInvariants(state.get()));
  EXPECT_EQ(points(state->zone), "(0) (1) (2) (3) ");
}

TEST_F(SystemStatesTest, UpdatesReadThePreTransitionValuesOnlyWithModest) {
  struct Case {
    const char* what;
    ExpressionRef update;
    bool modest;
    int32_t a, b;
  };
  const Case cases[] = {
      {"swap", sequence(assign(a, ExpressionRef(b)), assign(b, ExpressionRef(a))), true, 2, 1},
      {"no swap", sequence(assign(a, ExpressionRef(b)), assign(b, ExpressionRef(a))), false, 2, 2},
      {"last write wins", sequence(assign(a, 5), assign(a, 6)), true, 6, 2},
      {"last write wins", sequence(assign(a, 5), assign(a, 6)), false, 6, 2},
  };
  for (const Case& c : cases) {
    system.modest = c.modest;
    SymbolicStateHandle state(system.initialState());
    system.executeUpdates(state.get(), transition(c.update));
    EXPECT_EQ(a->getValue(state.get()), c.a) << c.what << (c.modest ? " with" : " without") << " modest";
    EXPECT_EQ(b->getValue(state.get()), c.b) << c.what << (c.modest ? " with" : " without") << " modest";
  }
}

TEST_F(SystemStatesTest, ModestUpdatesSeeEarlierBitWritesAndChangeMetaVariablesAtOnce) {
  system.modest = true;
  SymbolicStateHandle state(system.initialState());
  // bits[0] := 1 then a := bits[0] (bits are read through the snapshot);
  // m := 5 then b := m (meta variables are written at once).
  system.executeUpdates(state.get(),
                        transition(sequence(sequence(assign(bits[0], 1), assign(a, ExpressionRef(bits[0]))),
                                            sequence(assign(m, 5), assign(b, ExpressionRef(m))))));
  EXPECT_EQ(bits[0]->getValue(state.get()), 1);
  EXPECT_EQ(a->getValue(state.get()), 1);
  EXPECT_EQ(b->getValue(state.get()), 5);
}

TEST_F(SystemStatesTest, BeforeAndAfterUpdatesFrameTheEdgeUpdates) {
  system.addBeforeUpdate(assign(a, 3));
  system.addAfterUpdate(assign(b, ExpressionRef(a)));
  system.addDepthVariable();
  for (bool modest : {false, true}) {
    system.modest = modest;
    SymbolicStateHandle state(system.initialState());
    system.executeUpdates(state.get(), transition(assign(a, 4)));
    EXPECT_EQ(b->getValue(state.get()), modest ? 1 : 4);
    EXPECT_EQ(system.findVariable("#depth")->getValue(state.get()), 1);
    system.executeUpdates(state.get(), nullptr);  // no edges: the global updates only
    EXPECT_EQ(system.findVariable("#depth")->getValue(state.get()), 2);
  }
}

TEST_F(SystemStatesTest, AFailingUpdateLeavesTheModestSnapshotUncommitted) {
  system.modest = true;
  SymbolicStateHandle state(system.initialState());
  EXPECT_THROW(system.executeUpdates(
                   state.get(), transition(sequence(assign(a, 9), ExpressionRef(new runtimetest::Probe(0, true))))),
               CannotEvaluateExpression);
  EXPECT_EQ(a->getValue(state.get()), 1);
}

TEST_F(SystemStatesTest, Printers) {
  SymbolicStateHandle state(system.initialState());
  std::ostringstream locations;
  system.printLocations(state.get(), locations, nullptr);
  EXPECT_EQ(locations.str(), "( P.l0 Q.q0 )");
  std::ostringstream none;
  system.printLocations(state.get(), none, std::vector<uint8_t>{0, 0}.data());
  EXPECT_EQ(none.str(), "( )");
  std::ostringstream values;
  system.printVariableValues(state.get(), values);
  EXPECT_EQ(values.str(), "a=1 b=2 bits[0]=0 bits[1]=1 m=3 ");
  std::ostringstream whole;
  state->print(whole, std::vector<uint8_t>{0, 1}.data());
  EXPECT_EQ(whole.str(), "\n( Q.q0 )\nx<=0 " + values.str() + "\n");

  std::unique_ptr<ConcreteState> concrete = system.initialConcreteState();
  std::ostringstream discrete;
  concrete->print(discrete, nullptr);
  EXPECT_EQ(discrete.str(), "( P.l0 Q.q0 ) a=1 b=2 bits[0]=0 bits[1]=1 m=3 \n");
  std::ostringstream narrow;
  concrete->printLocations(narrow, std::vector<uint8_t>{1, 0}.data());
  concrete->printVariableValues(narrow);
  EXPECT_EQ(narrow.str(), "( P.l0 )a=1 b=2 bits[0]=0 bits[1]=1 m=3 ");
}

}  // namespace
