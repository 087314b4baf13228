#include "verifier/SuccessorFilterBroadcast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/Edge.h"
#include "runtime/StateText.h"
#include "tests/verifier/SuccessorSinks.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;
using stagetest::CollectingSink;
using stagetest::PoolGuard;

// Passes every item on and keeps the guard it carries (null for a null item).
struct GuardRecorder : pipeline::Sink<Successor> {
  explicit GuardRecorder(pipeline::Sink<Successor>& next) : next(next) {}
  bool put(Successor* item) override {
    guards.push_back(item == nullptr ? nullptr : item->priorityGuard);
    return next.put(item);
  }
  pipeline::Sink<Successor>& next;
  std::vector<ExpressionRef> guards;
};

// The transition and copy stages of the default table with the broadcast
// stage under "successor-filter", as the driver wires them for a model with
// guarded broadcast receivers.
class Chain {
 public:
  explicit Chain(const CompiledModel& model) : m(model) {
    table.setFactory(stages::SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
    transition = table.createAs<pipeline::Filter<SymbolicState, Successor>>(stages::TRANSITION_FILTER);
    copy = table.createAs<pipeline::Filter<Successor, Successor>>(stages::COPY_FILTER);
    successor = table.createAs<SuccessorFilterBroadcast>(stages::SUCCESSOR_FILTER);
    transition->connect(copy.get());
    copy->connect(successor.get());
    successor->connect(&guards);
    for (pipeline::Connectable* stage :
         std::initializer_list<pipeline::Connectable*>{transition.get(), copy.get(), successor.get()}) {
      pipeline::give(*stage, verifier::SYSTEM, &m.system());
      stage->prepare();
    }
  }

  /** The initial state after a delay, cut by the invariants. */
  SymbolicState* delayedInitial() const {
    SymbolicState* s = m.initialState();
    s->delay();
    m.system().checkInvariants(s);
    return s;
  }

  /** Expands the state; the successors as "locations zone", in emission order. */
  std::vector<std::string> expand(SymbolicState* source) {
    sink.releaseAll();
    guards.guards.clear();
    transition->put(source);
    std::vector<std::string> out;
    for (const CollectingSink::Item& item : sink.items) {
      out.push_back(item.isNull() ? "null" : m.locations(*item.state) + " " + zoneText(*item.state));
    }
    return out;
  }

  std::string zoneText(SymbolicState& state) const { return state.zone.text(SystemClockAccessor(&m.system(), &state)); }

  /**
   * Whether every emitted piece is exactly what its guard and the clock
   * guards of its edges leave of the source zone: how a search that keeps
   * the source and the transition rebuilds the piece.
   */
  testing::AssertionResult guardsGivePieces(const SymbolicState& source) const {
    for (std::size_t i = 0; i < sink.items.size(); ++i) {
      const CollectingSink::Item& item = sink.items[i];
      if (item.isNull()) {
        continue;
      }
      SymbolicStateHandle probe(source.clone());
      if (guards.guards[i] != nullptr) {
        guards.guards[i]->evaluate(probe.get());
      }
      for (Edge* const* edge = item.transition; *edge != nullptr; ++edge) {
        (*edge)->satisfiesClockGuard(probe.get());
      }
      if (probe->zone.exactRelation(item.state->zone) != dbm::RELATION_EQUAL) {
        return testing::AssertionFailure() << m.locations(*item.state) << " " << zoneText(*item.state)
                                           << ": guard and clock guards leave " << zoneText(*probe);
      }
    }
    return testing::AssertionSuccess();
  }

  const CompiledModel& m;
  FilterConfiguration table;
  std::unique_ptr<pipeline::Filter<SymbolicState, Successor>> transition;
  std::unique_ptr<pipeline::Filter<Successor, Successor>> copy;
  std::unique_ptr<SuccessorFilterBroadcast> successor;
  CollectingSink sink;
  GuardRecorder guards{sink};
};

using Strings = std::vector<std::string>;
using stagetest::tuple;

// One sender and one receiver, each with the guard of the case (empty: none);
// the source zone is 0 <= x <= 4.
struct ReceiverCase {
  const char* name;
  const char* senderGuard;
  const char* receiverGuard;
  Strings expected;
};

void PrintTo(const ReceiverCase& c, std::ostream* out) { *out << c.name; }

class ReceiverGuard : public testing::TestWithParam<ReceiverCase> {};

TEST_P(ReceiverGuard, ReceiverJoinsExactlyWhereItsGuardHolds) {
  const ReceiverCase& c = GetParam();
  auto guard = [](const char* text) { return std::string(*text == '\0' ? "" : "guard ") + text + (*text ? ";" : ""); };
  CompiledModel m(
      "clock x; broadcast chan c;"
      "process S() { state A { x <= 4 }, B; init A; trans A -> B { " +
      guard(c.senderGuard) +
      " sync c!; }; }"
      "process Q() { state C, D; init C; trans C -> D { " +
      guard(c.receiverGuard) +
      " sync c?; }; }"
      "system S, Q;");
  PoolGuard pool(m.system());
  {
    Chain chain(m);
    SymbolicState* source = chain.delayedInitial();
    SymbolicStateHandle before(source->clone());
    EXPECT_EQ(chain.expand(source), c.expected) << c.name;
    EXPECT_EQ(chain.successor->groupCount(), 0u);
    EXPECT_TRUE(chain.guardsGivePieces(*before));
  }
  EXPECT_EQ(pool.balance(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SuccessorFilterBroadcastTest, ReceiverGuard,
    testing::Values(ReceiverCase{"unguarded", "", "", {"S.B Q.D (x<=4)"}},
                    ReceiverCase{"holdsOnWholeZone", "", "x <= 5", {"S.B Q.D (x<=4)"}},
                    ReceiverCase{"disjointFromZone", "", "x > 6", {"S.B Q.C (x<=4)"}},
                    ReceiverCase{"splitsZone", "", "x <= 2", {"S.B Q.C (2<x && x<=4)", "S.B Q.D (x<=2)"}},
                    ReceiverCase{"lowerHalf", "", "x >= 3", {"S.B Q.C (x<3)", "S.B Q.D (3<=x && x<=4)"}},
                    ReceiverCase{
                        "senderGuardFirst", "x >= 1", "x <= 2", {"S.B Q.C (2<x && x<=4)", "S.B Q.D (1<=x && x<=2)"}},
                    ReceiverCase{"senderGuardFails", "x > 5", "x <= 2", {}},
                    ReceiverCase{"receiverWhereSenderCannot", "x <= 1", "x >= 2", {"S.B Q.C (x<=1)"}}),
    [](const testing::TestParamInfo<ReceiverCase>& info) { return std::string(info.param.name); });

// Two receivers whose guards each cover part of the zone: four pieces, in
// the order none, second only, first only, both; each with its own updates.
TEST(SuccessorFilterBroadcastTest, TwoSplittingReceiversGiveFourPiecesInOrder) {
  CompiledModel m(
      "clock x; broadcast chan c; int n;"
      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; assign n = n + 1; }; }"
      "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; assign n = n + 10; }; }"
      "process R() { state E, F; init E; trans E -> F { guard x >= 1 && x <= 3; sync c?; assign n = n + 100; }; }"
      "system S, Q, R;");
  PoolGuard pool(m.system());
  Chain chain(m);
  SymbolicState* source = chain.delayedInitial();
  SymbolicStateHandle before(source->clone());
  EXPECT_EQ(chain.expand(source), (Strings{"S.B Q.C R.E (3<x && x<=4)", "S.B Q.C R.F (2<x && x<=3)",
                                           "S.B Q.D R.E (x<1)", "S.B Q.D R.F (1<=x && x<=2)"}));
  EXPECT_TRUE(chain.guardsGivePieces(*before));
  std::vector<CollectingSink::Item> emitted = chain.sink.states();
  ASSERT_EQ(emitted.size(), 4u);
  Edge* s = m.edge("S", "A", "B");
  Edge* q = m.edge("Q", "C", "D");
  Edge* r = m.edge("R", "E", "F");
  const std::vector<Edge* const*> transitions{tuple({s}), tuple({s, r}), tuple({s, q}), tuple({s, q, r})};
  const std::vector<int> values{1, 101, 11, 111};
  for (std::size_t i = 0; i < emitted.size(); ++i) {
    EXPECT_EQ(emitted[i].transition, transitions[i]) << "piece " << i;
    EXPECT_EQ(m.value(*emitted[i].state, "n"), values[i]) << "piece " << i;
  }
  // Every piece but the last has a fresh state; the last is the group's own.
  EXPECT_EQ(emitted[3].state, source);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(emitted[i].state, source);
    for (std::size_t j = i + 1; j < 4; ++j) {
      EXPECT_NE(emitted[i].state, emitted[j].state);
    }
  }
  chain.sink.releaseAll();
  before.reset();
  EXPECT_EQ(pool.balance(), 0);
}

// Several broadcast successors of one source state: the candidates of
// every group are weighed against the other groups of the same channel.
struct GroupCase {
  const char* name;
  const char* model;
  Strings expected;
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class AcrossGroups : public testing::TestWithParam<GroupCase> {};

TEST_P(AcrossGroups, PiecesRuledOutByOtherGroupsAreRemoved) {
  const GroupCase& c = GetParam();
  CompiledModel m(c.model);
  PoolGuard pool(m.system());
  {
    Chain chain(m);
    SymbolicState* source = chain.delayedInitial();
    SymbolicStateHandle before(source->clone());
    EXPECT_EQ(chain.expand(source), c.expected) << c.name;
    EXPECT_EQ(chain.successor->groupCount(), 0u);
    // A narrowed piece's guard is narrowed with it.
    EXPECT_TRUE(chain.guardsGivePieces(*before)) << c.name;
  }
  EXPECT_EQ(pool.balance(), 0);
}

INSTANTIATE_TEST_SUITE_P(SuccessorFilterBroadcastTest, AcrossGroups,
                         testing::Values(
                             // Q receives by one of two edges; the sender alone is possible only
                             // where neither guard holds, and is emitted once (by the second
                             // group: the first group's copy lies inside the second's).
                             GroupCase{"twoReceivingEdges",
                                       "clock x; broadcast chan c;"
                                       "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                                       "process Q() { state C, D, E; init C;"
                                       "  trans C -> D { guard x <= 1; sync c?; }, C -> E { guard x >= 3; sync c?; }; }"
                                       "system S, Q;",
                                       {"S.B Q.D (x<=1)", "S.B Q.C (1<x && x<3)", "S.B Q.E (3<=x && x<=4)"}},
                             // The first group's only candidate (the sender alone, as Q's first
                             // edge holds nowhere) lies in the second group's: the whole first
                             // group goes, and its state back to the pool.
                             GroupCase{"wholeGroupRemoved",
                                       "clock x; broadcast chan c;"
                                       "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                                       "process Q() { state C, D, E; init C;"
                                       "  trans C -> D { guard x > 10; sync c?; }, C -> E { guard x <= 3; sync c?; }; }"
                                       "system S, Q;",
                                       {"S.B Q.C (3<x && x<=4)", "S.B Q.E (x<=3)"}},
                             // R receives in both groups. Each group's piece with R alone
                             // is narrowed by the other group's piece where Q receives too:
                             // the first group's then lies in the second's and goes.
                             GroupCase{"receiverInBothGroups",
                                       "clock x; broadcast chan c;"
                                       "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                                       "process Q() { state C, D, E; init C;"
                                       "  trans C -> D { guard x <= 2; sync c?; }, C -> E { guard x >= 3; sync c?; }; }"
                                       "process R() { state G, H; init G; trans G -> H { guard x >= 1; sync c?; }; }"
                                       "system S, Q, R;",
                                       {"S.B Q.D R.G (x<1)", "S.B Q.D R.H (1<=x && x<=2)", "S.B Q.C R.H (2<x && x<3)",
                                        "S.B Q.E R.H (3<=x && x<=4)"}},
                             // Groups of different channels do not meet.
                             GroupCase{"otherChannel",
                                       "clock x; broadcast chan c, d;"
                                       "process S() { state A { x <= 4 }, B, G; init A;"
                                       "  trans A -> B { sync c!; }, A -> G { sync d!; }; }"
                                       "process Q() { state C, D, E; init C;"
                                       "  trans C -> D { guard x <= 1; sync c?; }, C -> E { guard x >= 3; sync d?; }; }"
                                       "system S, Q;",
                                       {"S.B Q.C (1<x && x<=4)", "S.B Q.D (x<=1)", "S.G Q.C (x<3)",
                                        "S.G Q.E (3<=x && x<=4)"}},
                             // Two processes send on the same channel: each broadcast is a
                             // transition of its own, with Q joining where its guard holds. The
                             // other sender's piece never rules a candidate out.
                             GroupCase{"twoSenders",
                                       "clock x; broadcast chan c;"
                                       "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                                       "process T() { state A, B; init A; trans A -> B { sync c!; }; }"
                                       "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
                                       "system S, T, Q;",
                                       {"S.B T.A Q.C (2<x && x<=4)", "S.B T.A Q.D (x<=2)", "S.A T.B Q.C (2<x && x<=4)",
                                        "S.A T.B Q.D (x<=2)"}},
                             // T both sends and receives. Where neither receiver's guard holds,
                             // S broadcasts alone; T's own broadcast there does not rule that
                             // out, and S's does not rule out T's.
                             GroupCase{"senderAlsoReceives",
                                       "clock x; broadcast chan c;"
                                       "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                                       "process T() { state A, B, R; init A;"
                                       "  trans A -> B { sync c!; }, A -> R { guard x >= 3; sync c?; }; }"
                                       "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
                                       "system S, T, Q;",
                                       {"S.B T.A Q.C (2<x && x<3)", "S.B T.A Q.D (x<=2)", "S.B T.R Q.C (3<=x && x<=4)",
                                        "S.A T.B Q.C (2<x && x<=4)", "S.A T.B Q.D (x<=2)"}}),
                         [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// A source state with a process in a committed location: only pieces in
// which an edge leaves a committed location may be taken. The source is the
// successor of the delayed initial state (0 <= x <= 4) by the internal edge
// into the committed location, whose locations the case names.
struct CommittedCase {
  const char* name;
  const char* model;
  const char* committedSource;
  Strings expected;
};

void PrintTo(const CommittedCase& c, std::ostream* out) { *out << c.name; }

class CommittedSource : public testing::TestWithParam<CommittedCase> {};

TEST_P(CommittedSource, OnlyPiecesWithACommittedProcessAreTaken) {
  const CommittedCase& c = GetParam();
  CompiledModel m(c.model);
  PoolGuard pool(m.system());
  {
    Chain chain(m);
    chain.expand(chain.delayedInitial());
    const std::vector<CollectingSink::Item>& items = chain.sink.items;
    const auto entered = std::find_if(items.begin(), items.end(), [&](const CollectingSink::Item& item) {
      return !item.isNull() && m.locations(*item.state) == c.committedSource;
    });
    ASSERT_NE(entered, items.end()) << c.name;
    SymbolicState* source = entered->state->clone();
    SymbolicStateHandle before(source->clone());
    EXPECT_EQ(chain.expand(source), c.expected) << c.name << ": " << c.model;
    EXPECT_EQ(chain.successor->groupCount(), 0u);
    EXPECT_TRUE(chain.guardsGivePieces(*before)) << c.name;
    chain.sink.releaseAll();
  }
  EXPECT_EQ(pool.balance(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SuccessorFilterBroadcastTest, CommittedSource,
    testing::Values(
        // The committed receiver takes part on x <= 2 only; S may not
        // broadcast alone on the rest.
        CommittedCase{"receiverSplitsZone",
                      "clock x; broadcast chan c;"
                      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                      "process Q() { state P, C, D; commit C; init P;"
                      "  trans P -> C { }, C -> D { guard x <= 2; sync c?; }; }"
                      "system S, Q;",
                      "S.A Q.C",
                      {"S.B Q.D (x<=2)"}},
        CommittedCase{"receiverGuardHoldsNowhere",
                      "clock x; broadcast chan c;"
                      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                      "process Q() { state P, C, D; commit C; init P;"
                      "  trans P -> C { }, C -> D { guard x > 6; sync c?; }; }"
                      "system S, Q;",
                      "S.A Q.C",
                      {}},
        CommittedCase{"receiverGuardHoldsEverywhere",
                      "clock x; broadcast chan c;"
                      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                      "process Q() { state P, C, D; commit C; init P;"
                      "  trans P -> C { }, C -> D { guard x <= 5; sync c?; }; }"
                      "system S, Q;",
                      "S.A Q.C",
                      {"S.B Q.D (x<=4)"}},
        // A committed sender takes part in every piece.
        CommittedCase{"senderCommitted",
                      "clock x; broadcast chan c;"
                      "process S() { state P, A, B; commit A; init P; trans P -> A { }, A -> B { sync c!; }; }"
                      "process Q() { state C { x <= 4 }, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
                      "system S, Q;",
                      "S.A Q.C",
                      {"S.B Q.C (2<x && x<=4)", "S.B Q.D (x<=2)"}},
        // Of the pieces none, Q only, R only (both is empty), only the one
        // in which the committed R receives remains.
        CommittedCase{"otherReceiverCommitted",
                      "clock x; broadcast chan c;"
                      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
                      "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
                      "process R() { state P, G, H; commit G; init P;"
                      "  trans P -> G { }, G -> H { guard x >= 3; sync c?; }; }"
                      "system S, Q, R;",
                      "S.A Q.C R.G",
                      {"S.B Q.C R.H (3<=x && x<=4)"}}),
    [](const testing::TestParamInfo<CommittedCase>& info) { return std::string(info.param.name); });

// Q receives by C -> D on x <= 1 and by C -> E on x >= 3, so S broadcasts
// alone only on 1 < x < 3. The second group's sender-alone piece starts as
// x < 3 and is narrowed by the first group's piece with C -> D; its guard
// must rule out x <= 1 as well, or a search that rebuilds the piece from the
// source by the guard would let S broadcast alone where Q has to receive.
TEST(SuccessorFilterBroadcastTest, GuardOfANarrowedPieceExcludesTheRemovedPart) {
  CompiledModel m(
      "clock x; broadcast chan c;"
      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
      "process Q() { state C, D, E; init C;"
      "  trans C -> D { guard x <= 1; sync c?; }, C -> E { guard x >= 3; sync c?; }; }"
      "system S, Q;");
  ASSERT_EQ(m.system().clockCount(), 2u);  // the reference clock and x
  PoolGuard pool(m.system());
  {
    Chain chain(m);
    chain.expand(chain.delayedInitial());
    const std::vector<CollectingSink::Item>& items = chain.sink.items;
    const auto alone = std::find_if(items.begin(), items.end(), [&](const CollectingSink::Item& item) {
      return item.transition == tuple({m.edge("S", "A", "B")});
    });
    ASSERT_NE(alone, items.end());
    const ExpressionRef& guard = chain.guards.guards[static_cast<std::size_t>(alone - items.begin())];
    ASSERT_NE(guard, nullptr);
    ConcreteState at(&m.system());
    for (auto [reading, holds] : {std::pair{0.5, false}, std::pair{1.0, false}, std::pair{1.5, true},
                                  std::pair{2.5, true}, std::pair{3.0, false}, std::pair{3.5, false}}) {
      at.clockValues()[1] = reading;
      EXPECT_EQ(guard->evaluate(&at) != 0, holds) << "x = " << reading;
    }
  }
  EXPECT_EQ(pool.balance(), 0);
}

// Successors that are not broadcast sends go on at once; the broadcast
// pieces of the batch follow at its end.
TEST(SuccessorFilterBroadcastTest, OtherSuccessorsGoOnAtOnceAndBroadcastPiecesAtTheEnd) {
  CompiledModel m(
      "clock x; broadcast chan c; chan h;"
      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
      "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
      "process T() { state K, L, M; init K; trans K -> L { sync h!; }, K -> M { guard x > 5; sync h!; }; }"
      "process U() { state N, O; init N; trans N -> O { sync h?; }; }"
      "system S, Q, T, U;");
  PoolGuard pool(m.system());
  Chain chain(m);
  EXPECT_EQ(chain.expand(chain.delayedInitial()),
            (Strings{"S.A Q.C T.L U.O (x<=4)", "S.B Q.C T.K U.N (2<x && x<=4)", "S.B Q.D T.K U.N (x<=2)"}));
  ASSERT_EQ(chain.sink.items.size(), 3u);
  chain.sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

const char* const DIRECT_MODEL =
    "clock x; broadcast chan c; chan h; int[0,1] n; int[0,5] i; broadcast chan a[2];"
    "process S() { state A { x <= 4 }, B; init A;"
    "  trans A -> B { sync c!; }, A -> B { guard x > 6; sync c!; }, A -> B { guard x <= 1; sync h!; },"
    "        A -> B { sync a[0]!; }; }"
    "process Q() { state C, D; init C;"
    "  trans C -> D { guard x <= 2; sync c?; }, C -> D { sync h?; }, C -> D { guard x <= 2; sync a[i]?; },"
    "        C -> D { guard x <= 2; sync c?; assign n = n + 2; }; }"
    "system S, Q;";

// The stage fed by hand, as the copy stage feeds it: items that own their
// states, then a null item.
class DirectPut : public testing::Test {
 protected:
  DirectPut() {
    stage.connect(&sink);
    pipeline::give(stage, verifier::SYSTEM, &m.system());
  }
  SymbolicState* delayed() {
    SymbolicState* s = m.initialState();
    s->delay();
    m.system().checkInvariants(s);
    return s;
  }
  Edge* sender(int nth) { return m.edge("S", "A", "B", nth); }
  Edge* receiver(int nth) { return m.edge("Q", "C", "D", nth); }

  CompiledModel m{DIRECT_MODEL};
  PoolGuard pool{m.system()};
  SuccessorFilterBroadcast stage;
  CollectingSink sink;
};

TEST_F(DirectPut, SendWithoutReceiversAndOtherSuccessorsAreAppliedAtOnce) {
  Successor alone(delayed(), tuple({sender(0)}));
  EXPECT_TRUE(stage.put(&alone));
  ASSERT_EQ(sink.items.size(), 1u);
  EXPECT_EQ(m.locations(*sink.items[0].state), "S.B Q.C");
  EXPECT_EQ(stage.groupCount(), 0u);

  // A handshake whose guard holds somewhere, then one whose guard fails.
  Successor pair(delayed(), tuple({sender(2), receiver(1)}));
  EXPECT_TRUE(stage.put(&pair));
  ASSERT_EQ(sink.items.size(), 2u);
  Successor failing(delayed(), tuple({sender(1), receiver(0)}));
  EXPECT_FALSE(stage.put(&failing));  // the sender's guard x > 6 fails
  EXPECT_EQ(sink.items.size(), 2u);

  // A send with receivers is kept until the end of the batch.
  Successor kept(delayed(), tuple({sender(0), receiver(0)}));
  EXPECT_TRUE(stage.put(&kept));
  EXPECT_EQ(stage.groupCount(), 1u);
  EXPECT_EQ(sink.items.size(), 2u);
  EXPECT_FALSE(stage.put(nullptr));
  EXPECT_EQ(sink.items.size(), 4u);
  EXPECT_EQ(stage.groupCount(), 0u);
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

TEST_F(DirectPut, ItemWithoutEdgesEndsTheBatchAndGoesBack) {
  Successor kept(delayed(), tuple({sender(0), receiver(0)}));
  EXPECT_TRUE(stage.put(&kept));
  Successor closing(delayed(), Successor::emptyTransition());
  EXPECT_FALSE(stage.put(&closing));
  EXPECT_EQ(sink.describe(m), (Strings{"S.B Q.C", "S.B Q.D"}));
  EXPECT_EQ(stage.groupCount(), 0u);
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

// The priority guard must hold on the source (it narrows the zone there);
// the piece without a receiver carries it conjoined with the receiver's
// negated clock guard, the piece with the receiver carries it alone.
TEST_F(DirectPut, PriorityGuardIsCheckedAndTravelsWithThePieces) {
  Successor refused(delayed(), tuple({sender(0), receiver(0)}), m.formula("x > 5"));
  EXPECT_FALSE(stage.put(&refused));
  EXPECT_EQ(stage.groupCount(), 0u);
  EXPECT_EQ(pool.balance(), 0);

  stagetest::Collect collect;
  stage.connect(&collect);
  ExpressionRef priority = m.formula("x >= 1");
  Successor item(delayed(), tuple({sender(0), receiver(0)}), priority);
  EXPECT_TRUE(stage.put(&item));
  EXPECT_FALSE(stage.put(nullptr));
  ASSERT_EQ(collect.items.size(), 2u);
  EXPECT_EQ(m.locations(*collect.items[0].state), "S.B Q.C");
  EXPECT_EQ(m.locations(*collect.items[1].state), "S.B Q.D");
  auto holdsAt = [&](Expression* guard, const char* point) {
    SymbolicStateHandle probe(delayed());
    EXPECT_NE(m.formula(point)->evaluate(probe.get()), 0);
    return guard->evaluate(probe.get()) != 0;
  };
  Expression* without = collect.items[0].priorityGuard.get();
  Expression* with = collect.items[1].priorityGuard.get();
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(with, priority.get());
  EXPECT_TRUE(holdsAt(without, "x == 3"));
  EXPECT_FALSE(holdsAt(without, "x == 2"));
  EXPECT_FALSE(holdsAt(without, "x < 1"));
  EXPECT_TRUE(holdsAt(with, "x == 1"));
}

// A failed evaluation while a batch is collected gives back the item's
// state and every collected one; the next batch starts clean.
TEST_F(DirectPut, FailureInPutDropsTheCollectedBatch) {
  Successor kept(delayed(), tuple({sender(3), receiver(2)}));
  EXPECT_TRUE(stage.put(&kept));
  ASSERT_EQ(stage.groupCount(), 1u);
  SymbolicState* bad = delayed();
  ASSERT_TRUE(m.variable("i").setValue(bad, 5));  // a[5] does not exist
  Successor failing(bad, tuple({sender(3), receiver(2)}));
  EXPECT_ANY_THROW(stage.put(&failing));
  EXPECT_EQ(stage.groupCount(), 0u);
  EXPECT_EQ(pool.balance(), 0);
  EXPECT_FALSE(stage.put(nullptr));
  EXPECT_TRUE(sink.items.empty());
}

// An update that fails while the pieces are emitted: the pieces before it
// went on, the failing one's state and the later groups' go back to the
// pool, and the next batch starts clean.
TEST_F(DirectPut, FailureWhileEmittingGivesEveryRemainingStateBack) {
  Successor plain(delayed(), tuple({sender(0), receiver(0)}));
  Successor overflowing(delayed(), tuple({sender(0), receiver(3)}));  // n = n + 2 leaves the range of n
  Successor otherChannel(delayed(), tuple({sender(3), receiver(2)}));
  EXPECT_TRUE(stage.put(&plain));
  EXPECT_TRUE(stage.put(&overflowing));
  EXPECT_TRUE(stage.put(&otherChannel));
  // The first group's sender-alone piece lies in the second's and goes;
  // the second group's receiver piece fails.
  EXPECT_ANY_THROW(stage.put(nullptr));
  EXPECT_EQ(stage.groupCount(), 0u);
  EXPECT_EQ(sink.describe(m), (Strings{"S.B Q.D", "S.B Q.C"}));
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);

  Successor again(delayed(), tuple({sender(0), receiver(0)}));
  EXPECT_TRUE(stage.put(&again));
  EXPECT_FALSE(stage.put(nullptr));
  EXPECT_EQ(sink.describe(m), (Strings{"S.B Q.C", "S.B Q.D"}));
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

TEST_F(DirectPut, BroadcastWithReceiversBeforeTheSystemIsGivenRaisesBug) {
  SuccessorFilterBroadcast unset;
  unset.connect(&sink);
  Successor item(delayed(), tuple({sender(0), receiver(0)}));
  EXPECT_THROW(unset.put(&item), Bug);
  EXPECT_EQ(unset.groupCount(), 0u);
  EXPECT_EQ(pool.balance(), 0);
}

TEST(SuccessorFilterBroadcastTest, FactoryAndSettings) {
  CompiledModel m(
      "clock x; broadcast chan c;"
      "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
      "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
      "system S, Q;");
  PoolGuard pool(m.system());
  FilterConfiguration defaults;
  std::unique_ptr<pipeline::Connectable> plain(defaults.create(stages::SUCCESSOR_FILTER));
  EXPECT_EQ(dynamic_cast<SuccessorFilterBroadcast*>(plain.get()), nullptr);  // no default entry

  for (int level : {0, 3}) {
    Chain chain(m);
    EXPECT_EQ(chain.successor->reductionLevel(), 1);
    EXPECT_EQ(chain.successor->recordSource(), nullptr);
    EXPECT_EQ(chain.successor->edgeCapacity(), 3);
    pipeline::give(*chain.successor, verifier::SPACEOPT, &level);
    SymbolicStateHandle record(m.system().newState());
    pipeline::give(*chain.successor, verifier::RECORD_SOURCE, record.get());
    ASSERT_EQ(chain.expand(chain.delayedInitial()).size(), 2u);
    for (const CollectingSink::Item& item : chain.sink.states()) {
      EXPECT_EQ(item.state->keepInPassed, level == 0 ? 1 : 0) << "level " << level;
    }
    // The record source holds the source as the last piece restricted it.
    EXPECT_EQ(m.locations(*record), "S.A Q.C");
    EXPECT_EQ(chain.zoneText(*record), "(x<=2)");
    chain.sink.releaseAll();
  }
  EXPECT_EQ(pool.balance(), 0);
}

}  // namespace
