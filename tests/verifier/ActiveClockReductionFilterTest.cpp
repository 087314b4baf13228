#include "verifier/ActiveClockReductionFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>

#include "pipeline/keys.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ZoneBuilders.h"
#include "tests/verifier/SuccessorSinks.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/FilterConfiguration.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;
using stagetest::Collect;

// Clocks x (1), y (2), z (3). P: x is tested in A, y in B, nothing in C.
// Q: x and z meet in a difference constraint in D; nothing is tested in E.
const char* const MODEL =
    "clock x, y, z;"
    "process P() { state A, B, C; init A;"
    "  trans A -> B { guard x > 2; assign y = 0; }, B -> A { guard y < 3; assign x = 0; },"
    "        A -> C { assign x = 0, y = 0; }; }"
    "process Q() { state D, E; init D; trans D -> E { guard x - z < 2; assign x = 0, z = 0; }; }"
    "system P, Q;";

class ActiveClockReductionFilterTest : public ::testing::Test {
 protected:
  ActiveClockReductionFilterTest() : m(MODEL) {}

  // A prepared stage of the given factory, with the query's constants when given.
  std::unique_ptr<ActiveClockReductionFilter> stage(StageFactory factory, const ExtrapolationInfo* query = nullptr) {
    FilterConfiguration table;
    std::unique_ptr<ActiveClockReductionFilter> filter(
        dynamic_cast<ActiveClockReductionFilter*>(factory(table, "active")));
    filter->connect(&sink);
    pipeline::give(*filter, verifier::SYSTEM, &m.system());
    if (query != nullptr) {
      pipeline::give(*filter, verifier::EXPRESSION_INFO, const_cast<ExtrapolationInfo*>(query));
    }
    filter->prepare();
    return filter;
  }

  // Puts the state (P.p, Q.q) with x = 1, y = 2, z = 3 and answers which
  // clocks kept their values: "xz" when x and z did and y was freed.
  std::string kept(ActiveClockReductionFilter& filter, const char* p, const char* q) {
    SymbolicState* state = m.initialState();
    state->setLocation(0, &m.location("P", p));
    state->setLocation(1, &m.location("Q", q));
    state->zone = dbm::fed_t(point);
    Successor successor(state, Successor::emptyTransition());
    EXPECT_TRUE(filter.put(&successor));
    const dbm::fed_t& zone = sink.last().zone;
    std::string names;
    for (uint32_t clock = 1; clock <= 3; ++clock) {
      // A kept clock has its value; a freed one any value, here 7.
      int32_t moved[] = {0, 1, 2, 3};
      moved[clock] = 7;
      if (!zone.containsIntPoint(moved, 4)) {
        names += "xyz"[clock - 1];
      }
    }
    EXPECT_TRUE(zone.containsIntPoint(std::array<int32_t, 4>{0, 1, 2, 3}.data(), 4));
    return names;
  }

  CompiledModel m;
  Collect sink;
  const dbm::dbmref_t point =
      zone(4, {upTo(1, 1), atLeast(1, 1), upTo(2, 2), atLeast(2, 2), upTo(3, 3), atLeast(3, 3)});
};

TEST_F(ActiveClockReductionFilterTest, FreesTheClocksNoCurrentLocationKeepsActive) {
  auto filter = stage(createActiveClockReductionFilter);
  struct Case {
    const char* p;
    const char* q;
    const char* kept;
  } cases[] = {
      {"A", "E", "x"},
      {"B", "E", "y"},
      // Nothing is active anywhere: every clock loses all its bounds.
      {"C", "E", ""},
      // A difference constraint makes both its clocks active.
      {"C", "D", "xz"},
      // x is inactive in B but active in D.
      {"B", "D", "xyz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kept(*filter, c.p, c.q), c.kept) << c.p << " " << c.q;
  }
}

TEST_F(ActiveClockReductionFilterTest, QueryClockIsActiveEverywhere) {
  ExtrapolationInfo query;
  query.collect(m.formula("y > 4").get());
  auto filter = stage(createActiveClockReductionFilter, &query);
  EXPECT_EQ(kept(*filter, "C", "E"), "y");
  EXPECT_EQ(kept(*filter, "A", "E"), "xy");
}

TEST_F(ActiveClockReductionFilterTest, ReferenceAndFastestTraceClocksAreNeverFreed) {
  const int savedTau = tauClockIndex;
  tauClockIndex = 3;
  auto filter = stage(createActiveClockReductionFilter);
  const std::string result = kept(*filter, "C", "E");
  tauClockIndex = savedTau;
  EXPECT_EQ(result, "z");
  // The reference clock keeps its bounds: no freed clock can go below 0.
  for (int clock = 1; clock <= 2; ++clock) {
    EXPECT_FALSE(sink.last().zone.canSatisfy(clock, 0, dbm::rawStrict(0))) << clock;
  }
}

TEST_F(ActiveClockReductionFilterTest, ExtrapolationFilterReducesAfterWidening) {
  auto filter = stage(createExtrapolationFilter);
  EXPECT_EQ(kept(*filter, "A", "E"), "x");
  EXPECT_EQ(kept(*filter, "C", "E"), "");
}

TEST_F(ActiveClockReductionFilterTest, MaskAndDump) {
  auto filter = stage(createActiveClockReductionFilter);
  SymbolicState* state = m.initialState();
  state->setLocation(0, &m.location("P", "B"));
  state->setLocation(1, &m.location("Q", "D"));
  uint8_t keep[4];
  filter->activeClockMask(*state, keep);
  System::releaseState(state);
  EXPECT_EQ(std::string(keep, keep + 4), std::string({1, 1, 1, 1}));

  std::ostringstream dump;
  filter->dumpActiveClocks(dump);
  EXPECT_EQ(dump.str(), "A:\tx\nB:\ty\nC:\nD:\tx\tz\nE:\n");
}

TEST(ActiveClockReductionFilterCopies, CopiedClockIsActiveBeforeTheCopyWhenTheCopyIsCompared) {
  // Clocks x, y, w, z. y is tied to z, which stays within 10; the copy goes
  // through w: w = y into A, x = w into B. Only the query (or, in the last
  // case, a guard out of B) compares x: y's value reaches x, so y must stay
  // exact in I and w in A, or the copy takes a freed clock's value.
  CompiledModel m(
      "clock x, y, w, z;"
      "process P() { state I { z <= 10 }, A { z <= 10 }, B { z <= 10 }; init I;"
      "  trans I -> A { assign w = y; }, A -> B { assign x = w; }; }"
      "process Q() { state C, D; init C; trans C -> D { guard x > 4; }; }"
      "system P, Q;");
  CompiledModel guarded(
      "clock x, y, w, z;"
      "process P() { state I { z <= 10 }, A { z <= 10 }, B { z <= 10 }, C; init I;"
      "  trans I -> A { assign w = y; }, A -> B { assign x = w; }, B -> C { guard x > 4; }; }"
      "system P;");
  struct Case {
    const CompiledModel* model;
    const char* query;
    const char* active;
  } cases[] = {
      // Q compares x in C whatever P does: its own record keeps only x, and
      // Q may still be in C once P has copied w into x, so w in A and y in I
      // carry Q's bound on x.
      {&m, "", "I:\ty\tz\nA:\tw\tz\nB:\tz\nC:\tx\nD:\n"},
      {&m, "x > 10", "I:\tx\ty\tz\nA:\tx\tw\tz\nB:\tx\tz\nC:\tx\nD:\tx\n"},
      {&m, "w < 3", "I:\ty\tw\tz\nA:\tw\tz\nB:\tw\tz\nC:\tx\tw\nD:\tw\n"},
      // The model's own guard on the copy reaches y through the location records.
      {&guarded, "", "I:\ty\tz\nA:\tw\tz\nB:\tx\tz\nC:\n"},
  };
  for (const Case& c : cases) {
    for (StageFactory factory : {createActiveClockReductionFilter, createExtrapolationFilter}) {
      ExtrapolationInfo query;
      if (*c.query != '\0') {
        query.collect(c.model->formula(c.query).get());
      }
      FilterConfiguration table;
      std::unique_ptr<ActiveClockReductionFilter> filter(
          dynamic_cast<ActiveClockReductionFilter*>(factory(table, "active")));
      pipeline::give(*filter, verifier::SYSTEM, &c.model->system());
      pipeline::give(*filter, verifier::EXPRESSION_INFO, &query);
      filter->prepare();
      std::ostringstream dump;
      filter->dumpActiveClocks(dump);
      EXPECT_EQ(dump.str(), c.active) << "query \"" << c.query << "\""
                                      << (factory == createExtrapolationFilter ? " (extrapolation stage)" : "");
    }
  }
}

TEST_F(ActiveClockReductionFilterTest, StateGoesBackOnceWhenTheNextStageRefuses) {
  auto filter = stage(createActiveClockReductionFilter);
  stagetest::Refuse refuse;
  filter->connect(&refuse);
  SymbolicState* state = m.initialState();
  const std::size_t pooled = m.system().pooledStates();
  Successor successor(state, Successor::emptyTransition());
  EXPECT_FALSE(filter->put(&successor));
  EXPECT_EQ(m.system().pooledStates(), pooled + 1);
}

}  // namespace
