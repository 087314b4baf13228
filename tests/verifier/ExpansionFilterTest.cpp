#include "verifier/ExpansionFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/statistics.h"
#include "pipeline/keys.h"
#include "runtime/RuntimeErrors.h"
#include "storage/CSS.h"
#include "storage/CSSPassedWaitingList.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorFilterBroadcast.h"

namespace {

using modeltest::CompiledModel;
using stagetest::CollectingSink;
using stagetest::PoolGuard;

// A pass-through stage that records the keys it is given and counts items.
class Spy : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  Spy() { made.push_back(this); }
  ~Spy() override { std::erase(made, this); }
  void set(const char* key, void*) override { keys.push_back(key); }
  bool put(Successor* item) override {
    ++items;
    return output->put(item);
  }
  bool received(const char* key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

  std::vector<const char*> keys;
  int items = 0;
  static std::vector<Spy*> made;
};
std::vector<Spy*> Spy::made;

pipeline::Connectable* makeList(FilterConfiguration&, const char*) { return storage::createCSSPassedWaitingList(); }
pipeline::Connectable* makeSpy(FilterConfiguration&, const char*) { return new Spy(); }

// A and E are the loop entries of P (C -> A and F -> E close the loops);
// D and E are committed.
const char* const MODEL =
    "int[0,10] v;"
    "process P() { state A, B, C, D, E, F; commit D, E; init A;"
    "  trans A -> B { assign v = v + 1; }, B -> C { assign v = v + 1; }, C -> A { },"
    "        B -> D { }, B -> E { }, E -> F { }, F -> E { }; }"
    "system P;";

// The stage table's defaults (the real transition, copy and successor
// stages) with an exact passed/waiting list; every model declares v.
class ExpansionFixture : public testing::Test {
 protected:
  explicit ExpansionFixture(const char* model = MODEL) : m(model) {
    table.setFactory(stages::PASSED_WAITING_LIST, makeList);
  }

  // The expansion stage from the table with the run's settings, prepared.
  std::unique_ptr<ExpansionFilter> configure(int level, bool withTraceStore = false) {
    std::unique_ptr<ExpansionFilter> expansion = table.createAs<ExpansionFilter>(stages::EXPANSION_FILTER);
    expansion->connect(&sink);
    int order = 0;
    pipeline::give(*expansion, verifier::STATE_ORDER, &order);
    pipeline::give(*expansion, verifier::SYSTEM, &m.system());
    pipeline::give(*expansion, verifier::COLOR_STATE_SET, css.get());
    pipeline::give(*expansion, verifier::SPACEOPT, &level);
    pipeline::give(*expansion, verifier::STATISTICS, statistics.get());
    int dummy = 0;
    expansion->set(verifier::TRACESTORE, withTraceStore ? &dummy : nullptr);
    expansion->prepare();
    return expansion;
  }

  // A stored state: the initial one with P at `location` and v as given,
  // kept in the passed set.
  SymbolicState* stored(const char* location, int v) {
    SymbolicState* s = m.initialState();
    s->setLocation(m.process("P").pid, &m.location("P", location));
    m.variable("v").setValue(s, v);
    s->keepInPassed = 1;
    return s;
  }

  // What reached the output: "P.B v=1" per state.
  std::vector<std::string> output() const {
    std::vector<std::string> out;
    for (const CollectingSink::Item& item : sink.items) {
      out.push_back(item.isNull() ? "null"
                                  : m.locations(*item.state) + " v=" + std::to_string(m.value(*item.state, "v")));
    }
    return out;
  }

  CompiledModel m;
  PoolGuard pool{m.system()};
  ObjectRef<storage::CSS> css{new storage::CSS(&m.system(), false)};
  ObjectRef<DefaultStatisticsCollector> statistics{new DefaultStatisticsCollector()};
  FilterConfiguration table;
  CollectingSink sink;
};

struct ExpansionCase {
  const char* name;
  int level;
  const char* storedAt;
  std::vector<std::string> expected;  // the output, the stored state last
};

void PrintTo(const ExpansionCase& c, std::ostream* out) { *out << c.name; }

class ExpansionLevels : public ExpansionFixture, public testing::WithParamInterface<ExpansionCase> {};

TEST_P(ExpansionLevels, RecreatesTheStatesTheReductionDropped) {
  const ExpansionCase& c = GetParam();
  {
    std::unique_ptr<ExpansionFilter> expansion = configure(c.level);
    const int v = std::string(c.storedAt) == "A" ? 0 : 1;
    EXPECT_TRUE(expansion->put(stored(c.storedAt, v)));
    EXPECT_EQ(output(), c.expected);
    // The stored state goes last, as it came, with no transition.
    ASSERT_FALSE(sink.items.empty());
    EXPECT_EQ(sink.items.back().transition, Successor::emptyTransition());
    sink.releaseAll();
    expansion->finish();
  }
  EXPECT_EQ(pool.balance(), 0);
}

INSTANTIATE_TEST_SUITE_P(ExpansionFilterTest, ExpansionLevels,
                         testing::Values(
                             // No reduction: nothing is missing, only the stored state goes on.
                             ExpansionCase{"noneHandsOnlyTheStoredState", 0, "B", {"P.B v=1"}},
                             // Aggressive: every successor that enters no loop entry was dropped
                             // (B, C, D); C -> A and B -> E enter loop entries and are not
                             // re-created.
                             ExpansionCase{"aggressiveFromA", 2, "A", {"P.B v=1", "P.C v=2", "P.D v=1", "P.A v=0"}},
                             ExpansionCase{"aggressiveFromB", 2, "B", {"P.C v=2", "P.D v=1", "P.B v=1"}},
                             ExpansionCase{"aggressiveEnteringLoopEntry", 2, "C", {"P.C v=1"}},
                             // Conservative: only committed successors that enter no loop entry.
                             ExpansionCase{"conservativeFromB", 1, "B", {"P.D v=1", "P.B v=1"}},
                             ExpansionCase{"conservativeFromA", 1, "A", {"P.A v=0"}},
                             // Extreme keeps what aggressive keeps, so it re-creates the same.
                             ExpansionCase{"extremeFromB", 3, "B", {"P.C v=2", "P.D v=1", "P.B v=1"}}),
                         [](const testing::TestParamInfo<ExpansionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ExpansionFixture, OutputAnswerIsTheStagesAnswer) {
  std::unique_ptr<ExpansionFilter> expansion = configure(0);
  sink.answer = false;
  EXPECT_FALSE(expansion->put(stored("A", 0)));
  expansion.reset();
  EXPECT_EQ(pool.balance(), 0);
}

TEST_F(ExpansionFixture, SettingsReachTheMembersExceptStatistics) {
  table.setFactory(stages::DELAY_FILTER, makeSpy);
  table.setFactory(stages::TRACESTORE_FILTER, makeSpy);
  for (bool withTraceStore : {false, true}) {
    std::unique_ptr<ExpansionFilter> expansion = configure(2, withTraceStore);
    ASSERT_EQ(Spy::made.size(), 2u);
    Spy& delay = *Spy::made[0];
    Spy& traceStore = *Spy::made[1];
    EXPECT_TRUE(delay.received(verifier::SYSTEM));
    EXPECT_TRUE(delay.received(verifier::SPACEOPT));
    EXPECT_FALSE(delay.received(verifier::STATISTICS));
    EXPECT_EQ(statistics->find("Size"), nullptr) << "the inner list registered statistics";
    EXPECT_EQ(expansion->reductionLevel(), 2);

    EXPECT_TRUE(expansion->put(stored("B", 1)));
    // Both re-created states went through the delay stage; the trace store
    // stage only joins the chain when a trace store was given.
    EXPECT_EQ(delay.items, 2);
    EXPECT_EQ(traceStore.items, withTraceStore ? 2 : 0);
    EXPECT_EQ(sink.items.size(), 3u);
    sink.releaseAll();
  }
  EXPECT_EQ(pool.balance(), 0);
}

TEST_F(ExpansionFixture, ReductionWithoutTheChainIsAFaultOfTheTable) {
  table.remove(stages::TRANSITION_FILTER);
  EXPECT_THROW(configure(2), Bug);
  // Without reduction the chain is not needed.
  std::unique_ptr<ExpansionFilter> expansion = configure(0);
  EXPECT_TRUE(expansion->put(stored("A", 0)));
  sink.releaseAll();
  expansion.reset();
  EXPECT_EQ(pool.balance(), 0);
}

// A handshake in which the receiver enters its loop entry L: the
// transition is kept in the passed set although the sender enters none.
class HandshakeModel : public ExpansionFixture {
 protected:
  HandshakeModel()
      : ExpansionFixture(
            "int[0,10] v; chan c;"
            "process P() { state A, B; init A; trans A -> B { sync c!; }, B -> A { sync c!; }; }"
            "process Q() { state K, L, M; init K; trans K -> L { sync c?; }, K -> M { sync c?; }, L -> L { sync c?; }; "
            "}"
            "system P, Q;") {}
};

TEST_F(HandshakeModel, EveryProcessOfTheTransitionCounts) {
  {
    std::unique_ptr<ExpansionFilter> expansion = configure(2);
    EXPECT_TRUE(expansion->put(stored("A", 0)));
    EXPECT_EQ(output(), (std::vector<std::string>{"P.B Q.M v=0", "P.A Q.K v=0"}));
    sink.releaseAll();
  }
  EXPECT_EQ(pool.balance(), 0);
}

// Models whose broadcast receivers have clock guards: the broadcast
// successor stage under "successor-filter" splits a broadcast into pieces
// with different receivers and emits them when the source state's batch
// ends. The stored state is the delayed initial one, 0 <= x <= 4.
struct PiecewiseCase {
  const char* name;
  const char* model;
  int level;
  std::vector<std::string> expected;  // the output, the stored state last
};

void PrintTo(const PiecewiseCase& c, std::ostream* out) { *out << c.name; }

class PiecewiseExpansion : public ExpansionFixture, public testing::WithParamInterface<PiecewiseCase> {
 protected:
  PiecewiseExpansion() : ExpansionFixture(GetParam().model) {
    table.setFactory(stages::SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
  }
};

TEST_P(PiecewiseExpansion, RecreatesTheDroppedPiecesOfABroadcast) {
  const PiecewiseCase& c = GetParam();
  {
    std::unique_ptr<ExpansionFilter> expansion = configure(c.level);
    SymbolicState* initial = m.initialState();
    initial->delay();
    m.system().checkInvariants(initial);
    initial->keepInPassed = 1;
    EXPECT_TRUE(expansion->put(initial));
    EXPECT_EQ(output(), c.expected) << c.name << ": " << c.model;
    sink.releaseAll();
    expansion->finish();
  }
  EXPECT_EQ(pool.balance(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ExpansionFilterTest, PiecewiseExpansion,
    testing::Values(
        // Both pieces enter the committed B, so the conservative reduction
        // dropped both: Q joins on x <= 2 only.
        PiecewiseCase{
            "bothPiecesCommitted",
            "clock x; int[0,10] v; broadcast chan c;"
            "process S() { state A { x <= 4 }, B; commit B; init A; trans A -> B { sync c!; assign v = 1; }; }"
            "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
            "system S, Q;",
            1,
            {"S.B Q.C v=1", "S.B Q.D v=1", "S.A Q.C v=0"}},
        // D is Q's loop entry: the piece in which Q joins enters it and was
        // kept, the piece without Q was dropped by the aggressive reduction.
        PiecewiseCase{"onlyThePieceWithoutTheLoopEntry",
                      "clock x; int[0,10] v; broadcast chan c;"
                      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; assign v = 1; }; }"
                      "process Q() { state C, D, E; init C;"
                      "  trans C -> D { guard x <= 2; sync c?; }, D -> E { }, E -> D { }; }"
                      "system S, Q;",
                      2,
                      {"S.B Q.C v=1", "S.A Q.C v=0"}}),
    [](const testing::TestParamInfo<PiecewiseCase>& info) { return std::string(info.param.name); });

// An update that overflows while a dropped successor is re-created: the
// stored state and the successor's state both go back to the pool.
class OverflowModel : public ExpansionFixture {
 protected:
  OverflowModel()
      : ExpansionFixture(
            "int[0,1] v;"
            "process P() { state A, B; init A; trans A -> B { assign v = v + 1; }; }"
            "system P;") {}
};

TEST_F(OverflowModel, FailureInTheChainGivesTheStoredStateBack) {
  {
    std::unique_ptr<ExpansionFilter> expansion = configure(2);
    EXPECT_THROW(expansion->put(stored("A", 1)), CannotEvaluateExpression);
    EXPECT_TRUE(sink.items.empty());
  }
  EXPECT_EQ(pool.balance(), 0);
}

}  // namespace
