#include "verifier/ExtrapolationFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/keys.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ZoneBuilders.h"
#include "tests/verifier/SuccessorSinks.h"
#include "verifier/FilterConfiguration.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;
using stagetest::Collect;

// The three extrapolation stages by their factories.
struct Kind {
  const char* name;
  StageFactory factory;
};
const Kind EXTRAPOLATION{"extrapolation", createExtrapolationFilter};
const Kind LOCAL{"local", createLocalExtrapolationFilter};
const Kind LU{"lu-local", createLULocalExtrapolationFilter};

// One extrapolation stage over a compiled model, feeding a collecting sink.
class Stage {
 public:
  Stage(const CompiledModel& m, const Kind& kind, const ExtrapolationInfo* query = nullptr) : m(m) {
    FilterConfiguration table;
    stage.reset(kind.factory(table, kind.name));
    filter = dynamic_cast<pipeline::Filter<Successor, Successor>*>(stage.get());
    filter->connect(&sink);
    pipeline::give(*stage, verifier::SYSTEM, &m.system());
    if (query != nullptr) {
      pipeline::give(*stage, verifier::EXPRESSION_INFO, const_cast<ExtrapolationInfo*>(query));
    }
  }

  void set(const char* key, bool on) { stage->set(key, &on); }
  void prepare() { stage->prepare(); }

  // Puts a state in the given locations (one per process) with the zone and
  // answers the zone that comes out.
  const dbm::fed_t& put(std::initializer_list<const char*> locations, const dbm::dbmref_t& zone) {
    SymbolicState* state = m.initialState();
    int pid = 0;
    for (const char* location : locations) {
      const std::string process = m.system().processes()[static_cast<std::size_t>(pid)]->name;
      state->setLocation(pid++, &m.location(process, location));
    }
    state->zone = dbm::fed_t(zone);
    Successor successor(state, Successor::emptyTransition());
    EXPECT_TRUE(filter->put(&successor));
    return sink.last().zone;
  }

  std::string text() const { return sink.last().zone.text(SystemClockAccessor(&m.system(), &sink.last())); }

  template <class T>
  T& as() {
    return dynamic_cast<T&>(*stage);
  }

 private:
  const CompiledModel& m;
  std::unique_ptr<pipeline::Connectable> stage;
  pipeline::Filter<Successor, Successor>* filter = nullptr;
  Collect sink;
};

bool equals(const dbm::fed_t& zone, const dbm::dbmref_t& expected) {
  return zone.exactRelation(dbm::fed_t(expected)) == dbm::RELATION_EQUAL;
}

bool containsPoint(const dbm::fed_t& zone, std::initializer_list<int32_t> point) {
  return zone.containsIntPoint(point.begin(), static_cast<uint32_t>(point.size()));
}

// The constants of a query formula, as the driver hands them over.
ExtrapolationInfo queryInfo(const CompiledModel& m, const std::string& formula) {
  ExtrapolationInfo info;
  info.collect(m.formula(formula).get());
  return info;
}

TEST(ExtrapolationFilterTest, QueryConstantLargerThanTheModelsBoundsTheClock) {
  // The model compares x with 3 only; the query with 100.
  CompiledModel m("clock x; process P() { state A; init A; trans A -> A { guard x == 3; }; } system P;");
  const ExtrapolationInfo query = queryInfo(m, "x == 100");
  const auto ten = zone(2, {upTo(1, 10), atLeast(1, 10)});
  for (const Kind& kind : {EXTRAPOLATION, LOCAL, LU}) {
    SCOPED_TRACE(kind.name);
    Stage withoutQuery(m, kind);
    withoutQuery.prepare();
    EXPECT_TRUE(equals(withoutQuery.put({"A"}, ten), zone(2, {above(1, 3)}))) << withoutQuery.text();

    Stage withQuery(m, kind, &query);
    withQuery.prepare();
    EXPECT_TRUE(equals(withQuery.put({"A"}, ten), ten)) << withQuery.text();
  }
}

TEST(ExtrapolationFilterTest, DifferenceConstraintsAreKeptByTheGlobalFilterAndRefusedByTheLocalOnes) {
  CompiledModel diagonal(
      "clock x, y; process P() { state A; init A; trans A -> A { guard x > 3 && y > 3 && x - y < 3; }; } system P;");
  Stage global(diagonal, EXTRAPOLATION);
  global.prepare();
  EXPECT_EQ(global.as<ExtrapolationFilter>().differences().size(), 1u);
  // x = 20, y = 16: beyond every constant, but on one side of x - y < 3,
  // which the widening must not cross.
  const dbm::fed_t& widened = global.put({"A"}, zone(3, {le(1, 0, 20), le(0, 1, -20), le(2, 0, 16), le(0, 2, -16)}));
  EXPECT_FALSE(widened.canSatisfy(1, 2, dbm::rawStrict(3))) << global.text();
  EXPECT_TRUE(containsPoint(widened, {0, 1000, 990})) << global.text();

  // The local filters refuse the model, and a model whose only difference
  // constraint is the query's.
  CompiledModel plain("clock x, y; process P() { state A; init A; trans A -> A { guard x > 3; }; } system P;");
  const ExtrapolationInfo query = queryInfo(plain, "x - y < 2");
  ASSERT_EQ(query.differenceCount(), 1u);
  for (const Kind& kind : {LOCAL, LU}) {
    for (auto [model, info] :
         {std::pair{&diagonal, static_cast<const ExtrapolationInfo*>(nullptr)}, std::pair{&plain, &query}}) {
      SCOPED_TRACE(std::string(kind.name) + (info != nullptr ? " query" : " model"));
      Stage local(*model, kind, info);
      try {
        local.prepare();
        ADD_FAILURE() << "prepared";
      } catch (const RuntimeException& error) {
        EXPECT_STREQ(error.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        // Its own type, so that a caller can name the option that chose the filter.
        EXPECT_NE(dynamic_cast<const DiagonalConstraintsRefused*>(&error), nullptr);
      }
    }
  }
  Stage globalWithQuery(plain, EXTRAPOLATION, &query);
  EXPECT_NO_THROW(globalWithQuery.prepare());
  EXPECT_EQ(globalWithQuery.as<ExtrapolationFilter>().differences().size(), 1u);
  // A difference constraint gives its clocks no constant of their own: y is bounded nowhere.
  EXPECT_EQ(globalWithQuery.as<ExtrapolationFilter>().maximalConstants(), (std::vector<int32_t>{0, 3, dbm::NO_BOUND}));
}

// The lower and upper constants of one clock in the lower/upper filter's
// list of a location, and its constant in the local filter's list; NO_BOUND
// where the list has no entry for the clock.
struct ClockBounds {
  int32_t lower;
  int32_t upper;
  int32_t local;
};
bool operator==(const ClockBounds& a, const ClockBounds& b) {
  return a.lower == b.lower && a.upper == b.upper && a.local == b.local;
}
std::ostream& operator<<(std::ostream& out, const ClockBounds& b) {
  return out << "{lower " << b.lower << ", upper " << b.upper << ", local " << b.local << "}";
}

ClockBounds boundsOf(const CompiledModel& m, const ExtrapolationInfo& query, const Location& location, uint32_t clock) {
  ClockBounds found{dbm::NO_BOUND, dbm::NO_BOUND, dbm::NO_BOUND};
  Stage lu(m, LU, &query);
  lu.prepare();
  for (const auto& entry : lu.as<LULocalExtrapolationFilter>().boundsAt(location)) {
    if (entry.clock == clock) {
      found.lower = entry.lower;
      found.upper = entry.upper;
    }
  }
  Stage local(m, LOCAL, &query);
  local.prepare();
  for (const auto& entry : local.as<LocalExtrapolationFilter>().boundsAt(location)) {
    if (entry.clock == clock) {
      found.local = entry.bound;
    }
  }
  return found;
}

TEST(ExtrapolationFilterTest, QueryConstantsOfACopyBoundTheCopiedClockBeforeTheCopy) {
  // Clocks x = 1, y = 2, w = 3, z = 4. y runs up to 6 in I; A and B are
  // instantaneous. The edge out of A copies y into x (and w), the edge out of
  // B copies w into x; x is reset into C.
  CompiledModel m(
      "clock x, y, w, z;"
      "process P() { state I { y <= 6 }, A { z <= 0 }, B { z <= 0 }, C;"
      " init I;"
      " trans I -> A { assign z = 0; }, A -> B { guard y >= 1; assign x = y, w = y; }, B -> C { assign x = w; },"
      " C -> I { assign x = 0, y = 0; }; }"
      "system P;");
  const int32_t none = dbm::NO_BOUND;
  struct Case {
    const char* query;
    const char* location;
    uint32_t clock;
    ClockBounds expected;
  } cases[] = {
      // Without copies of x into view the model's own constants: y >= 1 in A.
      {"z > 9", "A", 2, {1, none, 1}},
      // The query's lower constant of x becomes y's before the copy, and
      // flows on into I, which does not assign y.
      {"x > 6", "A", 2, {6, none, 6}},
      {"x > 6", "I", 2, {6, 6, 6}},
      {"x < 8", "A", 2, {1, 8, 8}},
      // Through w, and from w on to y one edge earlier.
      {"w > 7", "B", 3, {7, none, 7}},
      {"w > 7", "A", 2, {7, none, 7}},
      // x is assigned from w into C: x's query constant reaches w in B and y in A.
      {"x >= 9", "B", 3, {9, none, 9}},
      {"x >= 9", "A", 2, {9, none, 9}},
      // y is reset on the edge into I: nothing flows from I back into C.
      {"x > 6", "C", 2, {none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " in " + c.location + ", clock " + std::to_string(c.clock));
    const ExtrapolationInfo query = queryInfo(m, c.query);
    EXPECT_EQ(boundsOf(m, query, m.location("P", c.location), c.clock), c.expected);
  }
}

TEST(ExtrapolationFilterTest, GlobalConstantOfACopiedClockCoversWhatItsCopiesAreComparedWith) {
  // Clocks x = 1, y = 2, w = 3, z = 4. y and z stay within 10 (I, A and B
  // hold z <= 10); the copy goes through w: w = y into A, x = w into B, and
  // the model compares x with 4 out of B. Nothing compares y or w itself.
  CompiledModel m(
      "clock x, y, w, z;"
      "process P() { state I { z <= 10 }, A { z <= 10 }, B { z <= 10 }, C; init I;"
      "  trans I -> A { assign w = y; }, A -> B { assign x = w; }, B -> C { guard x > 4; }; }"
      "system P;");
  struct Case {
    const char* query;
    std::vector<int32_t> constants;
  } cases[] = {
      // The model's constant of x reaches w and y through the copies.
      {"", {0, 4, 4, 4, 10}},
      // So does the query's, the larger one winning.
      {"x > 12", {0, 12, 12, 12, 10}},
      {"w == 7", {0, 4, 7, 7, 10}},
      // A constant of y stays its own: nothing is copied into y.
      {"y > 3", {0, 4, 4, 4, 10}},
      {"y > 9", {0, 4, 9, 4, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("query \"") + c.query + "\"");
    const ExtrapolationInfo query = *c.query == '\0' ? ExtrapolationInfo() : queryInfo(m, c.query);
    Stage global(m, EXTRAPOLATION, &query);
    global.prepare();
    EXPECT_EQ(global.as<ExtrapolationFilter>().maximalConstants(), c.constants);
  }

  // A difference constraint on the copy holds of the copied clock before it.
  CompiledModel diagonal(
      "clock x, y, z;"
      "process P() { state I { z <= 10 }, B, C; init I;"
      "  trans I -> B { assign x = y; }, B -> C { guard x - z < 3; }; }"
      "system P;");
  Stage global(diagonal, EXTRAPOLATION);
  global.prepare();
  std::vector<std::pair<int, int>> sides;
  for (const dbm::Constraint& c : global.as<ExtrapolationFilter>().differences()) {
    sides.emplace_back(c.i, c.j);
  }
  EXPECT_EQ(sides, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
}

TEST(ExtrapolationFilterTest, ClockBoundedInNoCurrentLocationIsFreed) {
  // P tests x only in A; Q tests y in C.
  CompiledModel m(
      "clock x, y;"
      "process P() { state A, B; init A; trans A -> B { guard x == 2; assign x = 0; }; }"
      "process Q() { state C; init C; trans C -> C { guard y == 5; }; }"
      "system P, Q;");
  const auto one = zone(3, {upTo(1, 1), atLeast(1, 1), upTo(2, 1), atLeast(2, 1)});
  for (const Kind& kind : {LOCAL, LU}) {
    SCOPED_TRACE(kind.name);
    Stage local(m, kind);
    local.prepare();
    EXPECT_TRUE(equals(local.put({"B", "C"}, one), zone(3, {upTo(2, 1), atLeast(2, 1)}))) << local.text();
    // In A the constant 2 keeps x = 1 as it is.
    EXPECT_TRUE(equals(local.put({"A", "C"}, one), one)) << local.text();
  }
  Stage local(m, LOCAL);
  local.prepare();
  EXPECT_TRUE(local.as<LocalExtrapolationFilter>().boundsAt(m.location("P", "B")).empty());
}

TEST(ExtrapolationFilterTest, LowerUpperSwitchAndTheFastestTraceClock) {
  // In A, x is compared with 3 from below and with 7 from above.
  CompiledModel m(
      "clock x; process P() { state A { x <= 7 }; init A; trans A -> A { guard x > 3; assign x = 0; }; }"
      "system P;");
  // x = 5 lies above the lower constant 3, so the lower/upper abstraction
  // drops its upper bound; with 7 on both sides it stays.
  const auto five = zone(2, {upTo(1, 5), atLeast(1, 5)});
  const auto lowerWidened = zone(2, {atLeast(1, 5)});
  const int savedTau = tauClockIndex;
  struct Case {
    bool lowerUpper;
    int tau;
    int32_t lower;
    int32_t upper;
    dbm::dbmref_t expected;
  } cases[] = {
      {true, -1, 3, 7, lowerWidened},
      // Off: the larger constant on both sides.
      {false, -1, 7, 7, five},
      // Off, but x is "#tau": its sides stay apart.
      {false, 1, 3, 7, lowerWidened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lowerUpper) + " tau " + std::to_string(c.tau));
    tauClockIndex = c.tau;
    Stage lu(m, LU);
    lu.set(verifier::EXTRAPOLATE_LU, c.lowerUpper);
    lu.prepare();
    const auto bounds = lu.as<LULocalExtrapolationFilter>().boundsAt(m.location("P", "A"));
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0].clock, 1u);
    EXPECT_EQ(bounds[0].lower, c.lower);
    EXPECT_EQ(bounds[0].upper, c.upper);
    EXPECT_TRUE(equals(lu.put({"A"}, five), c.expected)) << lu.text();
  }
  tauClockIndex = savedTau;
}

TEST(ExtrapolationFilterTest, FastestTraceClockKeepsOnlyItsLowerBounds) {
  // t plays the fastest-trace clock: the model never names it, and the
  // driver gives it an unbounded constant so that its lower bound (the
  // earliest time) stays exact. Around the reset loop t - x grows without
  // limit: a filter that kept t's upper bounds would make a new zone on
  // every round, and a search for the fastest trace would never end.
  CompiledModel m("clock x, t; process P() { state A { x <= 4 }; init A; trans A -> A { assign x = 0; }; } system P;");
  ExtrapolationInfo driver;
  driver.raiseUpperBound(2, 0x3fffffff);
  // 0 <= x <= 4, 3 <= t - x <= 8: after two rounds of the loop.
  const auto rounds = zone(3, {upTo(1, 4), le(2, 1, 8), le(1, 2, -3)});
  // What remains: x <= 4 and t - x >= 3 (so t >= 3), whatever t's upper bounds were.
  const auto lowerBoundsOfT = zone(3, {upTo(1, 4), le(1, 2, -3)});
  const int savedTau = tauClockIndex;
  tauClockIndex = 2;
  for (const Kind& kind : {EXTRAPOLATION, LU}) {
    SCOPED_TRACE(kind.name);
    Stage stage(m, kind, &driver);
    stage.set(verifier::EXTRAPOLATE_LU, false);  // the lower/upper filter as mode "local" makes it
    stage.prepare();
    EXPECT_TRUE(equals(stage.put({"A"}, rounds), lowerBoundsOfT)) << stage.text();
  }
  tauClockIndex = savedTau;
}

TEST(ExtrapolationFilterTest, ReferenceClockIsListedOnlyWithAPositiveBound) {
  CompiledModel m("clock x; process P() { state A; init A; trans A -> A { guard x > 3; }; } system P;");
  const Location& a = m.location("P", "A");
  ExtrapolationInfo positive;
  positive.raiseLowerBound(0, 4);
  positive.raiseUpperBound(0, 5);

  Stage local(m, LOCAL);
  local.prepare();
  auto entries = local.as<LocalExtrapolationFilter>().boundsAt(a);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].clock, 1u);
  Stage localPositive(m, LOCAL, &positive);
  localPositive.prepare();
  entries = localPositive.as<LocalExtrapolationFilter>().boundsAt(a);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].clock, 0u);
  EXPECT_EQ(entries[0].bound, 5);

  Stage lu(m, LU);
  lu.prepare();
  EXPECT_EQ(lu.as<LULocalExtrapolationFilter>().boundsAt(a).size(), 1u);
  Stage luPositive(m, LU, &positive);
  luPositive.prepare();
  const auto luEntries = luPositive.as<LULocalExtrapolationFilter>().boundsAt(a);
  ASSERT_EQ(luEntries.size(), 2u);
  EXPECT_EQ(luEntries[0].clock, 0u);
  EXPECT_EQ(luEntries[0].lower, 4);
  EXPECT_EQ(luEntries[0].upper, 5);
}

TEST(ExtrapolationFilterTest, DriftAddsTheZoneBoundedOnlyFromBelow) {
  CompiledModel m("clock x, y; process P() { state A; init A; trans A -> A { guard x == 3 && y == 3; }; } system P;");
  // x = y >= 1: no upper bound, and the extrapolations keep x = y. x = y <= 2: bounded.
  const auto unbounded = zone(3, {atLeast(1, 1), le(1, 2, 0), le(2, 1, 0)});
  const auto bounded = zone(3, {upTo(1, 2), le(1, 2, 0), le(2, 1, 0)});
  for (const Kind& kind : {EXTRAPOLATION, LOCAL, LU}) {
    SCOPED_TRACE(kind.name);
    Stage plain(m, kind);
    plain.prepare();
    EXPECT_FALSE(containsPoint(plain.put({"A"}, unbounded), {0, 100, 7})) << plain.text();
    const dbm::fed_t extrapolated = plain.put({"A"}, bounded);

    Stage drift(m, kind);
    drift.set(verifier::QUELM_DRIFT, true);
    drift.prepare();
    // The zone x > 3, y > 3 joins the federation.
    const dbm::fed_t widened = drift.put({"A"}, unbounded);
    EXPECT_TRUE(containsPoint(widened, {0, 100, 7})) << drift.text();
    EXPECT_TRUE(containsPoint(widened, {0, 7, 100})) << drift.text();
    EXPECT_FALSE(containsPoint(widened, {0, 100, 3})) << drift.text();
    // A bounded federation is left as extrapolated.
    const dbm::fed_t kept = drift.put({"A"}, bounded);
    EXPECT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.exactRelation(extrapolated), dbm::RELATION_EQUAL) << drift.text();
  }
}

// The lower/upper bounds of A keep no upper bound of x or y (no guard
// bounds them from below), so x = y <= 5 widens to every x, y >= 0, past the
// invariant y <= 5, where the edge is disabled and time stops: a deadlock
// and a time-lock no run has. Kept within the invariants, the widening
// stops at y <= 5; a zone outside the invariant already is left as widened.
TEST(ExtrapolationFilterTest, LowerUpperWideningKeptWithinTheInvariants) {
  CompiledModel m(
      "clock x, y; process P() { state A { y <= 5 }, B; init A; trans A -> B { guard x <= 5; }; } system P;");
  const auto diagonal = zone(3, {upTo(2, 5), le(1, 2, 0), le(2, 1, 0)});
  const auto outside = zone(3, {atLeast(2, 7), le(1, 2, 0), le(2, 1, 0)});
  struct Case {
    const char* name;
    bool within;
    const dbm::dbmref_t* zone;
    std::vector<int32_t> in;   // points (reference clock, x, y) the result holds
    std::vector<int32_t> out;  // and one it must not hold; empty: none
  };
  const std::vector<Case> cases = {
      {"plain widening", false, &diagonal, {0, 3, 9}, {}},
      {"within the invariants", true, &diagonal, {0, 9, 3}, {0, 3, 9}},
      {"outside the invariant already", true, &outside, {0, 9, 9}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage lu(m, c.within ? Kind{"lu-within", createLULocalExtrapolationWithinInvariantsFilter} : LU);
    lu.prepare();
    EXPECT_EQ(lu.as<LULocalExtrapolationFilter>().keepsWithinInvariants(), c.within);
    const dbm::fed_t widened = lu.put({"A"}, *c.zone);
    EXPECT_TRUE(containsPoint(widened, {c.in[0], c.in[1], c.in[2]})) << lu.text();
    if (!c.out.empty()) {
      EXPECT_FALSE(containsPoint(widened, {c.out[0], c.out[1], c.out[2]})) << lu.text();
    }
  }
}

TEST(ExtrapolationFilterTest, ZoneOfAnotherDimensionIsRefusedWithTheStateBack) {
  CompiledModel m("clock x; process P() { state A; init A; trans A -> A { guard x > 3; }; } system P;");
  for (const Kind& kind : {EXTRAPOLATION, LOCAL, LU}) {
    SCOPED_TRACE(kind.name);
    FilterConfiguration table;
    std::unique_ptr<pipeline::Connectable> stage(kind.factory(table, kind.name));
    Collect sink;
    auto& filter = dynamic_cast<pipeline::Filter<Successor, Successor>&>(*stage);
    filter.connect(&sink);
    pipeline::give(*stage, verifier::SYSTEM, &m.system());
    stage->prepare();
    SymbolicState* state = m.initialState();
    state->zone = dbm::fed_t(zone(3, {}));
    const std::size_t pooled = m.system().pooledStates();
    Successor successor(state, Successor::emptyTransition());
    EXPECT_THROW(filter.put(&successor), Bug);
    EXPECT_EQ(m.system().pooledStates(), pooled + 1);
  }
}

TEST(ExtrapolationFilterTest, DefaultTableMakesTheExtrapolationStages) {
  FilterConfiguration table;
  EXPECT_NE(table.createAs<ExtrapolationFilter>(stages::EXTRAPOLATION_FILTER), nullptr);
  EXPECT_NE(table.createAs<ExtrapolationFilter>(stages::DIFFERENCE_EXTRAPOLATION_FILTER), nullptr);
  EXPECT_NE(table.createAs<LocalExtrapolationFilter>(stages::LOCAL_EXTRAPOLATION_FILTER), nullptr);
  EXPECT_NE(table.createAs<LULocalExtrapolationFilter>(stages::LU_LOCAL_EXTRAPOLATION_FILTER), nullptr);
  // Removing the default leaves the difference variant.
  table.remove(stages::EXTRAPOLATION_FILTER);
  EXPECT_EQ(table.create(stages::EXTRAPOLATION_FILTER), nullptr);
  EXPECT_NE(table.createAs<ExtrapolationFilter>(stages::DIFFERENCE_EXTRAPOLATION_FILTER), nullptr);
}

}  // namespace
