#include "verifier/DelayFilter.h"

#include <gtest/gtest.h>

#include <vector>

#include "pipeline/keys.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ZoneBuilders.h"
#include "tests/verifier/SuccessorSinks.h"
#include "verifier/FilterConfiguration.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;
using stagetest::Collect;

// Clocks x (1) and y (2). P's locations: Free (invariant x <= 5), Busy
// (committed), Hurry (urgent), Held (x stopped, y <= 4), Send (offers u! when
// go holds). Q's: Idle, Recv (offers u?).
const char* const MODEL =
    "clock x, y; urgent chan u; bool go;"
    "process P() { state Free { x <= 5 }, Busy { x <= 5 }, Hurry, Held { x' == 0 && y <= 4 }, Send;"
    "  commit Busy; urgent Hurry; init Free;"
    "  trans Send -> Free { guard go; sync u!; }; }"
    "process Q() { state Idle, Recv; init Idle; trans Recv -> Idle { sync u?; }; }"
    "system P, Q;";

class DelayFilterTest : public ::testing::Test {
 protected:
  DelayFilterTest() : m(MODEL) { filter.connect(&sink); }

  // A state of the model in P.p and Q.q with the zone of the constraints.
  SymbolicState* stateAt(const char* p, const char* q, std::initializer_list<Constraint> zoneConstraints,
                         bool go = false) {
    SymbolicState* state = m.initialState();
    state->setLocation(0, &m.location("P", p));
    state->setLocation(1, &m.location("Q", q));
    m.variable("go").setValue(state, go ? 1 : 0);
    state->zone = dbm::fed_t(zone(3, zoneConstraints));
    return state;
  }

  bool put(SymbolicState* state) {
    Successor successor(state, Successor::emptyTransition());
    return filter.put(&successor);
  }

  static bool equals(const SymbolicState& state, const dbm::dbmref_t& expected) {
    return state.zone.exactRelation(dbm::fed_t(expected)) == dbm::RELATION_EQUAL;
  }

  std::string text(SymbolicState& state) const { return state.zone.text(SystemClockAccessor(&m.system(), &state)); }

  CompiledModel m;
  DelayFilter filter;
  Collect sink;
};

TEST_F(DelayFilterTest, DelaysUnlessUrgencyForbidsItThenAppliesTheInvariants) {
  // The reached zone: x = y = 2.
  const auto reached = {le(1, 0, 2), le(0, 1, -2), le(2, 1, 0), le(1, 2, 0)};
  struct Case {
    const char* p;
    const char* q;
    bool go;
    dbm::dbmref_t expected;
  } cases[] = {
      // Ordinary locations: delayed, cut at x <= 5.
      {"Free", "Idle", false, zone(3, {atLeast(1, 2), upTo(1, 5), le(1, 2, 0), le(2, 1, 0)})},
      // Committed: the exact values, restricted by the invariant.
      {"Busy", "Idle", false, zone(3, reached)},
      // Urgent location.
      {"Hurry", "Idle", false, zone(3, reached)},
      // Sender and receiver of the urgent channel both enabled.
      {"Send", "Recv", true, zone(3, reached)},
      // The sender's guard fails: nothing urgent is enabled.
      {"Send", "Recv", false, zone(3, {atLeast(1, 2), le(1, 2, 0), le(2, 1, 0)})},
      // The receiver is elsewhere.
      {"Send", "Idle", true, zone(3, {atLeast(1, 2), le(1, 2, 0), le(2, 1, 0)})},
      // x stopped: it keeps 2 while y runs up to 4.
      {"Held", "Idle", false, zone(3, {upTo(1, 2), atLeast(1, 2), atLeast(2, 2), upTo(2, 4)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.p) + " " + c.q + (c.go ? " go" : ""));
    ASSERT_TRUE(put(stateAt(c.p, c.q, reached, c.go)));
    ASSERT_FALSE(sink.items.empty());
    EXPECT_TRUE(equals(*sink.items.back().state, c.expected)) << text(*sink.items.back().state);
  }
}

TEST_F(DelayFilterTest, ViolatedInvariantDropsTheSuccessor) {
  for (const char* p : {"Free", "Busy"}) {
    SCOPED_TRACE(p);
    SymbolicState* state = stateAt(p, "Idle", {atLeast(1, 7)});
    const std::size_t pooled = m.system().pooledStates();
    EXPECT_FALSE(put(state));
    EXPECT_TRUE(sink.items.empty());
    EXPECT_EQ(m.system().pooledStates(), pooled + 1);
  }
}

TEST_F(DelayFilterTest, MaskSelectsTheProcessesThatMatter) {
  // Reached: x = 0, y anything. Only Q selected: P's committed location no
  // longer stops time, and its invariant x <= 5 no longer cuts the zone.
  uint8_t onlyQ[] = {0, 1};
  filter.set(verifier::ACTIVEPROC, onlyQ);
  ASSERT_TRUE(put(stateAt("Busy", "Idle", {upTo(1, 0)})));
  EXPECT_TRUE(equals(*sink.items.back().state, zone(3, {le(1, 2, 0)}))) << text(*sink.items.back().state);
  filter.set(verifier::ACTIVEPROC, nullptr);
  ASSERT_TRUE(put(stateAt("Busy", "Idle", {upTo(1, 0)})));
  EXPECT_TRUE(equals(*sink.items.back().state, zone(3, {upTo(1, 0)}))) << text(*sink.items.back().state);
}

TEST_F(DelayFilterTest, AnswerOfTheNextStageComesBack) {
  stagetest::Refuse refuse;
  filter.connect(&refuse);
  SymbolicState* state = stateAt("Free", "Idle", {});
  const std::size_t pooled = m.system().pooledStates();
  EXPECT_FALSE(put(state));
  EXPECT_EQ(m.system().pooledStates(), pooled + 1);
}

TEST_F(DelayFilterTest, FailedDelayGivesTheStateBack) {
  // A clock rate of 2 cannot be checked symbolically: the delay raises.
  CompiledModel rated("clock x; process P() { state A { x' == 2 }; init A; } system P;");
  DelayFilter delay;
  delay.connect(&sink);
  SymbolicState* state = rated.initialState();
  const std::size_t pooled = rated.system().pooledStates();
  Successor successor(state, Successor::emptyTransition());
  EXPECT_THROW(delay.put(&successor), RuntimeException);
  EXPECT_EQ(rated.system().pooledStates(), pooled + 1);
  EXPECT_TRUE(sink.items.empty());
}

TEST(DelayFilterTableTest, DefaultTableMakesADelayFilter) {
  FilterConfiguration table;
  EXPECT_NE(table.createAs<DelayFilter>(stages::DELAY_FILTER), nullptr);
}

}  // namespace
