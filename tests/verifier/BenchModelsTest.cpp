// The generated benchmark models: every document compiles through the model
// fixture to the expected numbers of processes, clocks and channels, the
// parts the benchmarks rely on have the described shape, and the query
// formulas type-check against the model.

#include "bench/support/BenchModels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/ChannelTable.h"
#include "runtime/SymbolicState.h"
#include "tests/support/CompiledModel.h"

namespace {

using benchmodels::Model;
using modeltest::CompiledModel;
using modeltest::XmlDocument;
using testing::HasSubstr;

CompiledModel compiled(Model model, int n) { return CompiledModel(XmlDocument{benchmodels::document(model, n)}); }

std::string pname(const char* base, int i) { return std::string(base) + "(" + std::to_string(i) + ")"; }

struct Shape {
  Model model;
  // Per process count n: processes, model clocks (the reference clock not
  // counted) and channels.
  int processes[2];  // n * [0] + [1]
  int clocks[2];
  int channels[2];
};

constexpr Shape kShapes[] = {
    {Model::Fischer, {1, 0}, {1, 0}, {0, 0}},
    {Model::FischerBroken, {1, 0}, {1, 0}, {0, 0}},
    {Model::FischerTripakisYovine, {1, 0}, {1, 0}, {0, 0}},
    {Model::CsmaCd, {1, 1}, {1, 1}, {1, 3}},
    {Model::CsmaCdBroadcast, {1, 1}, {1, 1}, {0, 4}},
    {Model::Fddi, {1, 1}, {3, 1}, {2, 0}},
};

TEST(BenchModelsTest, DocumentsCompileWithTheExpectedShape) {
  for (const Shape& shape : kShapes) {
    for (const int n : {2, 8}) {
      SCOPED_TRACE(std::string(benchmodels::modelName(shape.model)) + " N=" + std::to_string(n));
      CompiledModel m(XmlDocument{benchmodels::document(shape.model, n)});
      EXPECT_EQ(m.system().processes().size(), static_cast<std::size_t>(shape.processes[0] * n + shape.processes[1]));
      EXPECT_EQ(m.system().clockCount(), static_cast<std::size_t>(shape.clocks[0] * n + shape.clocks[1] + 1));
      EXPECT_EQ(ChannelTable::global().size(), static_cast<std::size_t>(shape.channels[0] * n + shape.channels[1]));
      for (int id = 1; id <= static_cast<int>(ChannelTable::global().size()); ++id) {
        // Only the broadcast form of CSMA/CD has a broadcast channel: cd.
        const bool broadcast = shape.model == Model::CsmaCdBroadcast && ChannelTable::global().channel(id).name == "cd";
        EXPECT_EQ(ChannelTable::global().channel(id).broadcast, broadcast) << ChannelTable::global().channel(id).name;
        EXPECT_FALSE(ChannelTable::global().channel(id).urgent) << ChannelTable::global().channel(id).name;
      }
    }
  }
}

TEST(BenchModelsTest, RefusesAnEmptyNetwork) {
  EXPECT_THROW(benchmodels::document(Model::Fischer, 0), std::invalid_argument);
}

// The textbook protocol enters cs only strictly after K; the broken variant
// already at x == K. The clock guard of `wait -> cs` decides it on a zone
// where x is exactly K.
TEST(BenchModelsTest, FischerVariantsDifferInTheStrictnessOfEnteringCs) {
  for (const auto& [model, entersAtK] : {std::pair{Model::Fischer, false}, std::pair{Model::FischerBroken, true}}) {
    SCOPED_TRACE(benchmodels::modelName(model));
    CompiledModel m(XmlDocument{benchmodels::document(model, 3)});
    EXPECT_EQ(m.process("P(3)").initialLocation, &m.location("P(3)", "A"));
    EXPECT_THAT(m.location("P(1)", "req").invariantText, HasSubstr("x <= K"));
    SymbolicState* s = m.initialState();
    s->delay();
    ASSERT_NE(m.formula("P(1).x == K")->evaluate(s), 0);
    EXPECT_EQ(m.edge("P(1)", "wait", "cs")->satisfiesClockGuard(s), entersAtK);
    System::releaseState(s);
  }
}

TEST(BenchModelsTest, TripakisYovineFischerHasItsOwnNames) {
  CompiledModel m = compiled(Model::FischerTripakisYovine, 2);
  EXPECT_EQ(m.process("P(2)").initialLocation, &m.location("P(2)", "idle"));
  EXPECT_THAT(m.location("P(2)", "trying").invariantText, HasSubstr("x <= K"));
  EXPECT_EQ(m.process("P(2)").edges.size(), 5u);
  m.edge("P(2)", "waiting", "trying");
  m.edge("P(2)", "waiting", "critical");
}

// The committed Loop calls station i on the element of cd that station i
// listens to, in the order of the stations.
TEST(BenchModelsTest, CsmaCdLoopIsCommittedAndCallsEachStationOnItsChannel) {
  const int n = 4;
  CompiledModel m = compiled(Model::CsmaCd, n);
  EXPECT_TRUE(m.location("Bus", "Loop").committed);
  EXPECT_FALSE(m.location("Bus", "Collision").committed);
  EXPECT_THAT(m.location("Bus", "Collision").invariantText, HasSubstr("y < 26"));
  for (int i = 1; i <= n; ++i) {
    SCOPED_TRACE(i);
    const Edge* call = m.edge("Bus", "Loop", "Loop", i - 1);
    ASSERT_EQ(call->syncIds.size(), 1u);
    const int channel = *call->syncIds.begin();
    EXPECT_GT(channel, 0) << "the bus sends";
    EXPECT_EQ(ChannelTable::global().channel(channel).name, "cd[" + std::to_string(i - 1) + "]");
    const std::string station = pname("Station", i);
    for (const auto& [source, target] : {std::pair{"Wait", "Wait"}, std::pair{"Start", "Retry"}}) {
      EXPECT_EQ(m.edge(station, source, target)->syncIds, std::set<int>{-channel}) << source << " -> " << target;
    }
    EXPECT_EQ(m.edge(station, "Wait", "Retry", 1)->syncIds, std::set<int>{-channel});
  }
}

// The ring hands the token to station i on TT[i-1], takes it back on
// RT[i-1] and moves on to station i mod N + 1.
TEST(BenchModelsTest, FddiRingPassesTheTokenAround) {
  const int n = 3;
  CompiledModel m = compiled(Model::Fddi, n);
  for (int i = 1; i <= n; ++i) {
    SCOPED_TRACE(i);
    const std::string q = "q_" + std::to_string(i);
    const std::string r = "r_" + std::to_string(i);
    const std::string next = "q_" + std::to_string(i % n + 1);
    EXPECT_THAT(m.location("Ring", q).invariantText, HasSubstr("t <= TD"));
    const Edge* give = m.edge("Ring", q, r);
    const Edge* take = m.edge("Ring", r, next);
    ASSERT_EQ(give->syncIds.size(), 1u);
    ASSERT_EQ(take->syncIds.size(), 1u);
    const std::string station = pname("Station", i);
    EXPECT_EQ(m.edge(station, "q0", "q1")->syncIds, std::set<int>{-*give->syncIds.begin()});
    EXPECT_EQ(m.edge(station, "q4", "q6")->syncIds, std::set<int>{-*give->syncIds.begin()});
    EXPECT_EQ(m.edge(station, "q7", "q0")->syncIds, std::set<int>{-*take->syncIds.begin()});
    EXPECT_EQ(m.edge(station, "q1", "q4")->syncIds, std::set<int>{-*take->syncIds.begin()});
  }
  EXPECT_EQ(m.process("Ring").initialLocation, &m.location("Ring", "q_1"));
  EXPECT_THAT(m.location("Station(1)", "q3").invariantText, HasSubstr("xA <= TTRT + SA"));
}

// Every formula type-checks against its model; on the initial state the
// invariants hold and the reachability targets do not.
TEST(BenchModelsTest, QueryFormulasCheckAgainstTheirModels) {
  for (const Model model : benchmodels::allModels()) {
    CompiledModel m = compiled(model, 3);
    for (const benchmodels::Query& query : benchmodels::queries(model)) {
      SCOPED_TRACE(query.text());
      if (query.formula.find("deadlock") != std::string::npos) {
        continue;  // the driver compiles the deadlock predicate
      }
      SymbolicState* s = m.initialState();
      s->delay();
      EXPECT_EQ(m.formula(query.formula)->evaluate(s) != 0, query.quantifier == "A[]");
      System::releaseState(s);
    }
  }
}

}  // namespace
