/*
 * Checks two behaviours of the runtime state base class through a small test double: the default
 * answers of the two view accessors, and how copying treats the real-valued result.
 */
#include "runtime/PublicState.h"

#include <gtest/gtest.h>

#include "StateDouble.h"

using runtimetest::StateDouble;

namespace {
// A state class that keeps the defaults of the interface.
class PlainState : public StateDouble {
 public:
  using StateDouble::StateDouble;
  // StateDouble overrides both views and answers non-null for its concrete kind, so these calls go
  // back to the base class to reach the defaults under test.
  SymbolicState* asSymbolicState() override { return PublicState::asSymbolicState(); }
  ConcreteState* asConcreteState() override { return PublicState::asConcreteState(); }
};
}  // namespace

TEST(PublicStateTest, ViewsAreNullByDefault) {
  PlainState state(StateDouble::Kind::symbolic);
  EXPECT_EQ(state.asSymbolicState(), nullptr);
  EXPECT_EQ(state.asConcreteState(), nullptr);
}

TEST(PublicStateTest, RealResultBelongsToTheObjectAndIsNeverCopied) {
  StateDouble a;
  a.realResult = 2.5;
  StateDouble b(a);
  // Construction leaves the copy at 0.0 instead of 2.5. Assignment is checked separately from 1.0,
  // because a target still at 0.0 could not tell "kept" from "cleared".
  EXPECT_EQ(b.realResult, 0.0);
  b.realResult = 1.0;
  b = a;
  EXPECT_EQ(b.realResult, 1.0);
}
