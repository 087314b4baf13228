// State decorators: what each one forwards, hides, buffers or records, and
// the copy rule of their buffers.

#include "runtime/StateDecorators.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ModelParts.h"
#include "StateModel.h"
#include "base/Exceptions.h"
#include "runtime/ClockConstraints.h"
#include "runtime/ConcreteState.h"
#include "runtime/SymbolicState.h"

using statetest::assign;
using statetest::points;
using statetest::sequence;
using statetest::upTo;
using statetest::zoneOf;

namespace {

// Clocks t(0), x, y; state variables a (initial 1), b (initial 2); meta m;
// one process with one location.
class StateDecoratorsTest : public statetest::StateTest {
 protected:
  // The order of registration fixes the indices that the tests write as bare numbers: clock 0 is
  // the reference, x is 1 and y is 2, while a and b take variable slots 0 and 1 and m takes meta
  // slot 0.
  StateDecoratorsTest() {
    system.addClockVariable("t(0)");
    x = system.addClockVariable("x");
    y = system.addClockVariable("y");
    a = system.addStateVariable("a", 0, 10, 1);
    b = system.addStateVariable("b", 0, 10, 2);
    m = system.addMetaVariable("m", 0, 10, 0);
    system.reserveLocations(1);
    modeltest::addProcess(system, "P", 1);
    state.reset(system.initialState());
    state->delay();  // 0 <= x == y
  }

  Variable* x;
  Variable* y;
  Variable* a;
  Variable* b;
  Variable* m;
  SymbolicStateHandle state;
};

// x <= 2 and the impossible x - y > 0.
const dbm::Constraint bounded[] = {{1, 0, dbm::rawNonStrict(2)}};
// An entry {i, j, bound} limits clock i minus clock j. The first entry, 0 - x < 0, only asks for x
// > 0; the second, y - x < 0, contradicts the fixture's x == y, so the pair together empties the
// zone.
const dbm::Constraint impossible[] = {{0, 1, dbm::rawStrict(0)}, {2, 1, dbm::rawStrict(0)}};

TEST_F(StateDecoratorsTest, TheForwardingDecoratorReachesTheInnerStateItself) {
  StateDecorator forward(state.get());
  EXPECT_EQ(forward.asSymbolicState(), state.get());
  EXPECT_EQ(forward.asConcreteState(), nullptr);
  EXPECT_EQ(forward.getSystem(), &system);
  EXPECT_TRUE(forward.constrain(bounded, 1));
  EXPECT_EQ(points(state->zone), "(0,0) (1,1) (2,2) ");
  // The query asks for x < 0, which no point of the zone meets. It must leave the zone as it is,
  // unlike constrain.
  EXPECT_FALSE(forward.satisfies(1, 0, dbm::rawStrict(0)));
  a->setValue(&forward, 7);
  EXPECT_EQ(a->getValue(state.get()), 7);
  // This step comes last because it leaves the shared zone empty, after which no point would
  // remain for the other checks.
  EXPECT_FALSE(forward.constrain(impossible, 2));
  EXPECT_TRUE(state->zone.isEmpty());
}

TEST_F(StateDecoratorsTest, TheSimulatingDecoratorBuffersUpdatesAndHidesClocks) {
  // The filler -1 lies outside the declared range 0 to 10, so the values found after construction
  // must have been copied in from the inner state.
  std::vector<int32_t> variables(2, -1);
  std::vector<int32_t> metas(1, -1);
  SimulatingStateDecorator simulating(state.get(), variables.data(), metas.data());
  EXPECT_EQ(variables, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(metas, (std::vector<int32_t>{0}));

  // Three kinds of target in one run: a takes b's value 2, m takes 4, and the assignment to clock
  // x must vanish. Had it reached the zone, x would be fixed at 3 and the diagonal points checked
  // below would be gone.
  sequence(sequence(assign(a, ExpressionRef(b)), assign(m, 4)), assign(x, 3))->evaluate(&simulating);
  EXPECT_EQ(variables, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(metas, (std::vector<int32_t>{4}));
  EXPECT_EQ(a->getValue(state.get()), 1) << "the inner state keeps its values";
  EXPECT_EQ(m->getValue(state.get()), 0);

  EXPECT_TRUE(simulating.constrain(impossible, 2)) << "every constraint holds";
  EXPECT_TRUE(simulating.satisfies(0, 1, dbm::rawStrict(-100)));
  EXPECT_EQ(points(state->zone, 3), "(0,0) (1,1) (2,2) (3,3) ") << "and nothing reached the zone";
  EXPECT_EQ(simulating.asSymbolicState(), nullptr);
  EXPECT_EQ(simulating.getLocation(0), state->getLocation(0));
}

TEST_F(StateDecoratorsTest, TheResetIndicatorWritesClockReadings) {
  ConcreteState concrete(&system);
  // Clock 2 is y. A fractional reading shows that a clock copy carries the double and does not
  // pass through an integer.
  concrete.clockValues()[2] = 1.5;
  std::vector<int32_t> variables(2), metas(1);
  ResetIndicator indicator(&concrete, variables.data(), metas.data(), concrete.clockValuesLocation());
  // The order matters: x is first set to 4, then overwritten with y's reading, so 1.5 shows that
  // both steps ran on the same array of readings.
  sequence(assign(x, 4), ExpressionRef(new statetest::CopyClock(1, 2)))->evaluate(&indicator);
  EXPECT_EQ(concrete.clockValues()[1], 1.5);
  assign(y, 6)->evaluate(&indicator);
  EXPECT_EQ(concrete.clockValues()[2], 6.0);
  EXPECT_EQ(indicator.asConcreteState(), nullptr);
}

TEST_F(StateDecoratorsTest, TheConstraintRecorderRecordsConstrainButNotSatisfies) {
  std::vector<dbm::Constraint> sink;
  ConstraintRecorder recorder(state.get(), sink);
  EXPECT_TRUE(recorder.constrain(impossible, 2));
  // The zone itself would refuse this, since x < -5 has no point in it; the answer true shows that
  // the recorder does not ask the zone.
  EXPECT_TRUE(recorder.satisfies(1, 0, dbm::rawStrict(-5)));
  EXPECT_TRUE(recorder.constrain(bounded, 1));
  // Two constraints from the first call and one from the last, appended in call order; the
  // satisfies call in between adds none.
  ASSERT_EQ(sink.size(), 3u);
  EXPECT_EQ(sink[0].bound, impossible[0].bound);
  EXPECT_EQ(sink[1].i, 2);
  EXPECT_EQ(sink[2].bound, bounded[0].bound);
  EXPECT_EQ(points(state->zone, 3), "(0,0) (1,1) (2,2) (3,3) ");
  EXPECT_EQ(recorder.getVariables(), state->getVariables()) << "the inner state's own arrays";
  EXPECT_EQ(recorder.getMetaVariables(), state->getMetaVariables());
}

// A list of constraints holds a conjunction: of x <= 1 || y <= 1 it would
// keep x <= 1 alone, so the recorder refuses the disjunction.
TEST_F(StateDecoratorsTest, TheConstraintRecorderRefusesADisjunction) {
  std::vector<dbm::Constraint> sink;
  ConstraintRecorder recorder(state.get(), sink);
  OrExpr disjunction(modeltest::atMost(1, 1), modeltest::atMost(2, 1));
  EXPECT_THROW(disjunction.evaluate(&recorder), Bug);
  // The refusal must come before anything is recorded, or a caller that catches the error would be
  // left with half of the disjunction in its list.
  EXPECT_TRUE(sink.empty());
}

TEST_F(StateDecoratorsTest, TheModestStateWritesASnapshotAndReadsTheInnerState) {
  std::vector<int32_t> snapshot(2, -1);
  ModestState modest(state.get(), snapshot.data(), 2);
  EXPECT_EQ(snapshot, (std::vector<int32_t>{1, 2}));
  // Reads go to the inner state, so this swaps the values: a takes b's 2, then b takes the old a,
  // 1. If reads came from the snapshot, the second assignment would see the new a and the result
  // would be {2, 2}.
  sequence(assign(a, ExpressionRef(b)), assign(b, ExpressionRef(a)))->evaluate(&modest);
  EXPECT_EQ(snapshot, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(a->getValue(state.get()), 1) << "nothing committed yet";
  modest.commit();
  EXPECT_EQ(a->getValue(state.get()), 2);
  EXPECT_EQ(b->getValue(state.get()), 1);
  EXPECT_EQ(modest.asSymbolicState(), state.get());
  // Only variable writes wait for commit; a constraint cuts the inner zone at once.
  EXPECT_TRUE(modest.constrain(bounded, 1));
  EXPECT_EQ(points(state->zone), "(0,0) (1,1) (2,2) ");
}

TEST(StateDecoratorsCopyTest, BuffersAreCopiedWholeOnBothSidesOfTheBlockCopyLimit) {
  // The sizes 179, 180 and 181 bracket the limit, while 1 and 1000 lie far to either side of it.
  for (int count : {1, 179, 180, 181, 1000}) {
    System system;
    system.addClockVariable("t(0)");
    for (int k = 0; k < count; ++k) {
      system.addStateVariable("v" + std::to_string(k), 0, 1 << 20, 0);
    }
    SymbolicStateHandle state(system.newState());
    // Every slot gets a distinct value, from 100 up to 99 + count, so with 181 variables the last
    // one holds 280 and a copy that stops short shows up there.
    std::iota(state->variables.values, state->variables.values + count, 100);
    // The extra last element is a guard: it must still be -7 after the copy, which shows that
    // nothing was written past count values.
    std::vector<int32_t> snapshot(static_cast<std::size_t>(count) + 1, -7);
    ModestState modest(state.get(), snapshot.data(), count);
    EXPECT_EQ(snapshot[static_cast<std::size_t>(count) - 1], 99 + count) << count << " values";
    EXPECT_EQ(snapshot[static_cast<std::size_t>(count)], -7) << count << " values: no value beyond";
    for (int k = 0; k < count; ++k) {
      // New distinct values for the way back; with 181 variables the last is -180, which matches 1
      // - count after the commit.
      snapshot[static_cast<std::size_t>(k)] = -k;
    }
    modest.commit();
    EXPECT_EQ(state->variables.values[count - 1], 1 - count) << count << " values";

    // Cloning after the commit compares the negative values, so the clone has to carry the current
    // contents and not those a new state starts with.
    SymbolicStateHandle copy(state->clone());
    EXPECT_EQ(copy->variables, state->variables) << count << " values";
  }
}

}  // namespace
