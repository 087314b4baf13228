// The delay stages of the liveness search on a small compiled model: time
// passes only while the property holds, never across a point where it fails,
// and every dropped successor's state goes back to the pool exactly once.

#include "verifier/LivenessDelayFilters.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ZoneBuilders.h"
#include "tests/verifier/successor_testutil.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;
using stagetest::CollectingSink;
using stagetest::PoolGuard;

// Clocks x (1) and y (2). Free: no invariant; Inv: x <= 5; Busy: committed;
// Halt: x stopped; Fast: x at rate 2, which a symbolic delay cannot follow.
const char* const MODEL =
    "clock x, y;"
    "process P() { state Free, Inv { x <= 5 }, Busy, Halt { x' == 0 }, Fast { x' == 2 };"
    "  commit Busy; init Free; }"
    "system P;";

// A federation of zones over x and y.
dbm::fed_t federation(std::initializer_list<dbmref_t> zones) {
  dbm::fed_t result(3);
  for (const dbmref_t& z : zones) {
    result.unionWith(dbm::fed_t(z));
  }
  return result;
}

// x == y with further constraints: the valuations reached by delays alone.
dbmref_t diagonal(std::initializer_list<Constraint> more = {}) {
  dbmref_t z = zone(3, {le(1, 2, 0), le(2, 1, 0)});
  for (const Constraint& c : more) {
    if (!z.constrainEntry(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound)) {
      return dbmref_t(3);
    }
  }
  return z;
}

enum class Kind { Convex, Restricted };

std::unique_ptr<pipeline::AbstractFilter<Successor, Successor>> makeFilter(Kind kind) {
  if (kind == Kind::Convex) {
    return std::make_unique<ConvexDelayFilter>();
  }
  return std::make_unique<RestrictedDelayFilter>();
}

class LivenessDelayFiltersTest : public ::testing::Test {
 protected:
  LivenessDelayFiltersTest() : m(MODEL), pool(m.system()) {}

  SymbolicState* stateAt(const char* location, const dbm::fed_t& zone) {
    SymbolicState* state = m.initialState();
    state->setLocation(0, &m.location("P", location));
    state->zone = zone;
    return state;
  }

  // Puts the state through a filter of the kind with the property; the
  // answer, with what reached the sink in `sink`.
  bool run(Kind kind, const std::string& property, SymbolicState* state) {
    auto filter = makeFilter(kind);
    filter->connect(&sink);
    ExpressionRef expression = m.formula(property);
    pipeline::give(*filter, verifier::EXPRESSION, expression.get());
    Successor successor(state, Successor::emptyTransition());
    return filter->put(&successor);
  }

  std::string text(const dbm::fed_t& zone) const {
    SymbolicStateHandle probe(m.initialState());
    return zone.text(SystemClockAccessor(&m.system(), probe.get()));
  }

  CompiledModel m;
  PoolGuard pool;
  CollectingSink sink;
};

TEST_F(LivenessDelayFiltersTest, TimePassesOnlyWhileThePropertyHolds) {
  const dbm::fed_t origin = federation({diagonal({upTo(1, 0)})});
  const dbm::fed_t none = federation({});
  struct Case {
    const char* name;
    Kind kind;
    const char* location;
    dbm::fed_t start;
    const char* property;
    dbm::fed_t expected;  // empty: the successor is dropped
  } cases[] = {
      {"convex: the delayed zone cut by the property", Kind::Convex, "Free", origin, "x <= 3",
       federation({diagonal({upTo(1, 3)})})},
      {"convex: the invariant cuts last", Kind::Convex, "Inv", origin, "x <= 10", federation({diagonal({upTo(1, 5)})})},
      {"restricted: beyond the gap is reached only through failing points", Kind::Restricted, "Free", origin,
       "x < 2 || x > 4", federation({diagonal({below(1, 2)})})},
      {"restricted: a zone that starts beyond the gap keeps its future", Kind::Restricted, "Free",
       federation({diagonal({upTo(1, 1)}), diagonal({atLeast(1, 5), upTo(1, 6)})}), "x < 2 || x > 4",
       federation({diagonal({below(1, 2)}), diagonal({atLeast(1, 5)})})},
      {"restricted: the invariant cuts last", Kind::Restricted, "Inv", origin, "x < 2 || x > 4",
       federation({diagonal({below(1, 2)})})},
      {"restricted: a property that holds everywhere keeps the whole future", Kind::Restricted, "Free", origin,
       "x < 2 || y >= 1", federation({diagonal()})},
      // x stays 0: the failing part 2 <= y <= 4 keeps x = 0 as time passes,
      // so its future covers y > 4 (a delay that let x run would miss it).
      {"restricted: stopped clocks stay stopped in the failing part's future", Kind::Restricted, "Halt",
       federation({zone(3, {upTo(1, 0), upTo(2, 0)})}), "y < 2 || y > 4",
       federation({zone(3, {upTo(1, 0), below(2, 2)})})},
      {"convex: a committed location lets no time pass", Kind::Convex, "Busy", origin, "x <= 3", origin},
      {"restricted: a committed location lets no time pass", Kind::Restricted, "Busy", origin, "x < 2 || x > 4",
       origin},
      {"convex: no point satisfies the property", Kind::Convex, "Free", origin, "x > 7", none},
      {"restricted: no point satisfies the property", Kind::Restricted, "Free", origin, "x > 7 || y > 7", none},
      {"convex: the invariant fails", Kind::Convex, "Inv", federation({diagonal({atLeast(1, 7)})}), "x <= 10", none},
      {"restricted: the invariant fails", Kind::Restricted, "Inv", federation({diagonal({atLeast(1, 7)})}),
       "x < 2 || x > 4", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool answer = run(c.kind, c.property, stateAt(c.location, c.start));
    if (c.expected.isEmpty()) {
      EXPECT_FALSE(answer);
      EXPECT_TRUE(sink.items.empty());
    } else {
      EXPECT_TRUE(answer);
      ASSERT_EQ(sink.items.size(), 1u);
      const dbm::fed_t& got = sink.items[0].state->zone;
      EXPECT_EQ(got.exactRelation(c.expected), dbm::RELATION_EQUAL) << text(got) << " instead of " << text(c.expected);
    }
    sink.releaseAll();
    EXPECT_EQ(pool.balance(), 0);
  }
}

TEST_F(LivenessDelayFiltersTest, ANewPropertyReplacesTheOldOneAndItsNegation) {
  RestrictedDelayFilter filter;
  filter.connect(&sink);
  ExpressionRef first = m.formula("x < 1 || x > 2");
  ExpressionRef second = m.formula("x < 3 || x > 4");
  pipeline::give(filter, verifier::EXPRESSION, first.get());
  pipeline::give(filter, verifier::EXPRESSION, second.get());
  Successor successor(stateAt("Free", federation({diagonal({upTo(1, 0)})})), Successor::emptyTransition());
  ASSERT_TRUE(filter.put(&successor));
  EXPECT_EQ(sink.items.at(0).state->zone.exactRelation(federation({diagonal({below(1, 3)})})), dbm::RELATION_EQUAL)
      << text(sink.items.at(0).state->zone);
}

TEST_F(LivenessDelayFiltersTest, TheStateGoesBackOnceOnEveryOtherPath) {
  for (Kind kind : {Kind::Convex, Kind::Restricted}) {
    SCOPED_TRACE(kind == Kind::Convex ? "convex" : "restricted");
    const dbm::fed_t origin = federation({diagonal({upTo(1, 0)})});

    // The next stage refuses: its answer comes back, the state went back there.
    sink.answer = false;
    EXPECT_FALSE(run(kind, "x < 2 || x > 4", stateAt("Free", origin)));
    sink.answer = true;
    sink.releaseAll();
    EXPECT_EQ(pool.balance(), 0);

    // A delay through a clock rate of 2 fails before the next stage.
    EXPECT_THROW(run(kind, "x < 2 || x > 4", stateAt("Fast", origin)), RuntimeException);
    EXPECT_TRUE(sink.items.empty());
    EXPECT_EQ(pool.balance(), 0);

    // No property yet: the builder's misuse, reported.
    auto filter = makeFilter(kind);
    filter->connect(&sink);
    Successor successor(stateAt("Free", origin), Successor::emptyTransition());
    EXPECT_THROW(filter->put(&successor), Bug);
    EXPECT_EQ(pool.balance(), 0);

    EXPECT_TRUE(filter->put(nullptr)) << "a null item is not forwarded";
    EXPECT_TRUE(sink.items.empty());
  }
}

}  // namespace
