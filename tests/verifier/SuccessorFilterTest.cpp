/*
 * Exercises the successor stages one at a time: a test compiles a small model, puts hand-made
 * Successor items into a filter and looks at what the collecting sink received. An item carries a
 * state, a null-terminated edge tuple and, in some tests, a priority guard. Settings such as the
 * reduction level or the record source go in through pipeline::give before the put they affect.
 * Where a PoolGuard is read, zero means that every state taken is back, so accepted states must
 * first be released through the sink.
 */
#include "verifier/SuccessorFilter.h"

#include <gtest/gtest.h>

#include <memory>

#include "pipeline/keys.h"
#include "runtime/RuntimeErrors.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;
using stagetest::CollectingSink;
using stagetest::holdsSomewhere;
using stagetest::PoolGuard;
using stagetest::tuple;

// P: A is the loop-entry location (target of the back edge B -> A).
// Q: K is committed and not a loop entry; N is Q's loop entry.
const char* const REDUCTION_MODEL =
    "process P() { state A, B; init A; trans A -> B { }, B -> A { }; }"
    "process Q() { state N, K; commit K; init N; trans N -> K { }, K -> N { }; }"
    "system P, Q;";

// One row of the table: where P and Q stand, which edge P takes, and the expected answers. The
// array is indexed by the level itself, so it needs one entry for each level the loop visits.
struct ReductionCase {
  const char* name;
  const char* pFrom;  // P's location before the transition
  const char* pTo;    // P's edge target, or null for a transition without edges
  const char* q;      // Q's location (Q does not move)
  int keep[4];        // expected keepInPassed at levels 0 to 3
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const ReductionCase& c, std::ostream* out) { *out << c.name; }

class ReductionTable : public testing::TestWithParam<ReductionCase> {};

// Runs one row at each level with a new filter and sink, so no setting or received state carries
// over from the level before.
TEST_P(ReductionTable, KeepInPassedFollowsTheReductionLevel) {
  const ReductionCase& c = GetParam();
  CompiledModel m(REDUCTION_MODEL);
  Edge* const* transition = c.pTo == nullptr ? Successor::emptyTransition() : tuple({m.edge("P", c.pFrom, c.pTo)});
  for (int level = 0; level <= 3; ++level) {
    SuccessorFilter filter;
    CollectingSink sink;
    filter.connect(&sink);
    pipeline::give(filter, verifier::SPACEOPT, &level);
    SymbolicState* s = m.initialState();
    // The initial state has P in A and Q in N, so rows that start from B or need the committed K
    // have to place the processes by hand.
    s->setLocation(m.process("P").pid, &m.location("P", c.pFrom));
    s->setLocation(m.process("Q").pid, &m.location("Q", c.q));
    // A value that is neither 0 nor 1 shows that the filter writes the flag itself; a stage that
    // left it alone would fail at every level.
    s->keepInPassed = 7;
    Successor item(s, transition);
    ASSERT_TRUE(filter.put(&item));
    ASSERT_EQ(sink.states().size(), 1u);
    EXPECT_EQ(sink.states()[0].state->keepInPassed, c.keep[level]) << c.name << " at level " << level;
  }
}

// Level 0 keeps every state. For A -> B with Q in N the flag drops to 0 from level 2 on, and with
// Q in the committed K already from level 1. Entering the loop entry A, or taking no edge at all,
// keeps the state at all four levels, even when Q is committed.
INSTANTIATE_TEST_SUITE_P(SuccessorFilterTest, ReductionTable,
                         testing::Values(ReductionCase{"plain", "A", "B", "N", {1, 1, 0, 0}},
                                         ReductionCase{"entersLoop", "B", "A", "N", {1, 1, 1, 1}},
                                         ReductionCase{"committed", "A", "B", "K", {1, 0, 0, 0}},
                                         ReductionCase{"committedEntersLoop", "B", "A", "K", {1, 1, 1, 1}},
                                         ReductionCase{"noEdges", "B", nullptr, "N", {1, 1, 1, 1}},
                                         ReductionCase{"noEdgesCommitted", "B", nullptr, "K", {1, 1, 1, 1}}),
                         [](const testing::TestParamInfo<ReductionCase>& info) {
                           // The returned text becomes part of the test name, so row names must be
                           // unique and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(SuccessorFilterTest, DefaultLevelIsConservativeAndUnknownLevelsKeepEveryState) {
  CompiledModel m(REDUCTION_MODEL);
  for (int level : {-1, 1, 4}) {
    SuccessorFilter filter;
    CollectingSink sink;
    filter.connect(&sink);
    // Level 1 is never given, so that round checks the value the filter starts with.
    if (level != 1) {
      pipeline::give(filter, verifier::SPACEOPT, &level);
    }
    SymbolicState* s = m.initialState();
    // Q in K with P moving to B is the row that tells level 1 from level 0: level 1 answers 0 and
    // level 0 answers 1. A wrong starting level of 0 would therefore show up here.
    s->setLocation(m.process("Q").pid, &m.location("Q", "K"));
    Successor item(s, tuple({m.edge("P", "A", "B")}));
    ASSERT_TRUE(filter.put(&item));
    EXPECT_EQ(sink.states()[0].state->keepInPassed, level == 1 ? 0 : 1) << "level " << level;
  }
  // The factory's stage starts at level 1 without a record source.
  FilterConfiguration table;
  std::unique_ptr<SuccessorFilter> made = table.createAs<SuccessorFilter>(stages::SUCCESSOR_FILTER);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->reductionLevel(), 1);
  EXPECT_EQ(made->recordSource(), nullptr);
}

// A binary synchronisation whose guards each hold somewhere but not
// together, one whose guards overlap, and an update that overflows.
const char* const GUARD_MODEL =
    "clock x; int[0,3] v; chan c, d, e;"
    "process P() { state A, B; init A;"
    "  trans A -> B { guard x > 2; sync c!; assign v = 1; },"
    "        A -> B { guard x > 1; sync d!; assign v = 2, x = 0; },"
    "        A -> B { sync e!; assign v = v + 3; }; }"
    "process Q() { state C, D; init C;"
    "  trans C -> D { guard x < 1; sync c?; },"
    "        C -> D { guard x < 4; sync d?; assign v = v + 1; },"
    "        C -> D { sync e?; assign v = v + 1; }; }"
    "system P, Q;";

// Shared setup for the synchronisation tests. A test picks one of the three edge pairs with
// step(), puts it into a filter of its own and checks the shared sink and pool.
class GuardModel : public testing::Test {
 protected:
  // The initial state after a delay: P.A Q.C, v = 0, x >= 0.
  SymbolicState* delayedInitial() {
    SymbolicState* s = m.initialState();
    s->delay();
    return s;
  }
  // Pairs the nth A -> B edge of P with the nth C -> D edge of Q, counting from 0, which matches
  // the channels c, d and e. P comes first in the tuple, and the update order depends on that.
  Successor step(SymbolicState* s, int nth) {
    return Successor(s, tuple({m.edge("P", "A", "B", nth), m.edge("Q", "C", "D", nth)}));
  }

  // Members are built in this order and destroyed in reverse: the pool guard needs the compiled
  // system, so the model has to come first.
  CompiledModel m{GUARD_MODEL};
  PoolGuard pool{m.system()};
  CollectingSink sink;
};

// Pair 0 asks for x > 2 and x < 1. After the delay each guard alone can be met, so the refusal
// comes only once both have been applied to the same zone. The zero balance shows that the filter
// gave the state back.
TEST_F(GuardModel, SecondEdgeGuardFailingRefusesTheTransition) {
  SuccessorFilter filter;
  filter.connect(&sink);
  Successor item = step(delayedInitial(), 0);
  EXPECT_FALSE(filter.put(&item));
  EXPECT_TRUE(sink.items.empty());
  EXPECT_EQ(pool.balance(), 0);
}

// Pair 1 leaves 1 < x < 4, so the transition fires. The filter changes the state it was given
// instead of making a new one, which is why the sink must hold the same pointer. With the updates
// in the other order v would end as 2, not 3.
TEST_F(GuardModel, GuardsNarrowTargetsMoveAndUpdatesRunInTupleOrder) {
  SuccessorFilter filter;
  filter.connect(&sink);
  SymbolicState* s = delayedInitial();
  Successor item = step(s, 1);
  ASSERT_TRUE(filter.put(&item));
  ASSERT_EQ(sink.states().size(), 1u);
  EXPECT_EQ(sink.states()[0].state, s);
  EXPECT_EQ(sink.states()[0].transition, item.transition);
  EXPECT_EQ(m.locations(*s), "P.B Q.D");
  // P's update (v = 2) runs before Q's (v = v + 1); x was reset by P.
  EXPECT_EQ(m.value(*s, "v"), 3);
  EXPECT_TRUE(holdsSomewhere(m, *s, "x == 0"));
  EXPECT_FALSE(holdsSomewhere(m, *s, "x > 0"));
  // The sink holds the accepted state until this call, so the balance can only be zero afterwards.
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

// The record must be written after both guards have narrowed the zone but before locations move
// and updates run; the checks below fail if it is taken earlier or later.
TEST_F(GuardModel, RecordSourceHoldsTheGuardRestrictedSource) {
  SuccessorFilter filter;
  filter.connect(&sink);
  SymbolicStateHandle record(m.system().newState());
  // A marker that the refused put must leave untouched and the successful one must replace with
  // the source's 5.
  record->traceIndex = 77;
  pipeline::give(filter, verifier::RECORD_SOURCE, record.get());

  // A refused transition records nothing.
  Successor refused = step(delayedInitial(), 0);
  EXPECT_FALSE(filter.put(&refused));
  EXPECT_EQ(record->traceIndex, 77);

  SymbolicState* s = delayedInitial();
  s->traceIndex = 5;
  Successor item = step(s, 1);
  ASSERT_TRUE(filter.put(&item));
  EXPECT_EQ(m.locations(*record), "P.A Q.C");
  EXPECT_EQ(m.value(*record, "v"), 0);
  EXPECT_EQ(record->traceIndex, 5);
  // The source zone restricted by both guards: 1 < x < 4.
  EXPECT_TRUE(holdsSomewhere(m, *record, "x > 1 && x < 4"));
  EXPECT_FALSE(holdsSomewhere(m, *record, "x <= 1"));
  EXPECT_FALSE(holdsSomewhere(m, *record, "x >= 4"));
  // The successor itself moved on and reset x.
  EXPECT_EQ(m.locations(*s), "P.B Q.D");
  EXPECT_FALSE(holdsSomewhere(m, *s, "x > 0"));
}

// The failure comes after P's update has already changed the state, so the filter has to return a
// half-updated state to the pool before the exception leaves put().
TEST_F(GuardModel, UpdateRaisingGivesTheStateBackOnce) {
  SuccessorFilter filter;
  filter.connect(&sink);
  Successor item = step(delayedInitial(), 2);  // v = 0 + 3, then v = 3 + 1 overflows [0,3]
  EXPECT_THROW(filter.put(&item), CannotEvaluateExpression);
  EXPECT_TRUE(sink.items.empty());
  EXPECT_EQ(pool.balance(), 0);
}

TEST_F(GuardModel, OutputAnswerIsPassedBackAndNullItemIsNotForwarded) {
  SuccessorFilter filter;
  filter.connect(&sink);
  EXPECT_TRUE(filter.put(nullptr));
  EXPECT_TRUE(sink.items.empty());
  // No releaseAll() follows, yet the balance must be zero: once the output has answered false, the
  // state is already back in the pool.
  sink.answer = false;
  Successor item = step(delayedInitial(), 1);
  EXPECT_FALSE(filter.put(&item));
  EXPECT_EQ(pool.balance(), 0);
}

// Priority guards are honoured by the blocking variant only, and before
// any clock guard: the clock guard of R's edge indexes out of range.
const char* const PRIORITY_MODEL =
    "clock x; int[0,9] v; int a[2]; int[0,5] i = 3;"
    "process P() { state A, B; init A; trans A -> B { guard x > 1; assign v = 1; }; }"
    "process R() { state A, B; init A; trans A -> B { guard x > a[i]; }; }"
    "system P, R;";

// Puts each case through both variants, which share one sink. Since v is 0, the guard v == 5 is
// false: the blocking filter refuses, while the plain one ignores it and goes on to the clock
// guards.
TEST(BlockingSuccessorFilterTest, PriorityGuardIsCheckedFirst) {
  CompiledModel m(PRIORITY_MODEL);
  PoolGuard pool(m.system());
  CollectingSink sink;
  BlockingSuccessorFilter blocking;
  blocking.connect(&sink);
  SuccessorFilter plain;
  plain.connect(&sink);

  struct Case {
    const char* process;
    const char* guard;  // null: no priority guard
    bool blockingPasses;
    bool plainPasses;
  };
  const Case cases[] = {
      {"P", nullptr, true, true},
      {"P", "v == 0", true, true},
      {"P", "v == 5", false, true},
      {"R", "v == 5", false, false},  // plain: the clock guard raises (checked below)
  };
  for (const Case& c : cases) {
    for (bool useBlocking : {true, false}) {
      SymbolicState* s = m.initialState();
      s->delay();
      Successor item(s, tuple({m.edge(c.process, "A", "B")}),
                     c.guard == nullptr ? ExpressionRef() : m.formula(c.guard));
      // Binding by reference keeps the call virtual, so the blocking variant runs its own put()
      // through the base type.
      SuccessorFilter& filter = useBlocking ? blocking : plain;
      const bool expected = useBlocking ? c.blockingPasses : c.plainPasses;
      // With i = 3 the clock guard reads a[3] from an array of two, so the plain filter raises.
      // The blocking filter never gets that far, and a clean false from it proves the order of the
      // checks.
      if (!useBlocking && std::string(c.process) == "R") {
        EXPECT_THROW(filter.put(&item), CannotEvaluateExpression);
      } else {
        EXPECT_EQ(filter.put(&item), expected)
            << c.process << " guard " << (c.guard ? c.guard : "none") << (useBlocking ? " blocking" : " plain");
      }
    }
  }
  EXPECT_TRUE(blocking.put(nullptr));
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

// Here the priority guard itself reads a[3]. The exception must pass through, and the state must
// still go back to the pool.
TEST(BlockingSuccessorFilterTest, PriorityGuardRaisingGivesTheStateBack) {
  CompiledModel m(PRIORITY_MODEL);
  PoolGuard pool(m.system());
  CollectingSink sink;
  BlockingSuccessorFilter filter;
  filter.connect(&sink);
  Successor item(m.initialState(), tuple({m.edge("P", "A", "B")}), m.formula("a[i] == 0"));
  EXPECT_THROW(filter.put(&item), CannotEvaluateExpression);
  EXPECT_EQ(pool.balance(), 0);
}

// Tuples are compared edge by edge, in order and up to the terminating null, not by address. A
// null item is answered with false here, unlike in the other two filters.
TEST(FilterSuccessorByTransitionTest, PassesOnlyTheExpectedTransition) {
  CompiledModel m(GUARD_MODEL);
  PoolGuard pool(m.system());
  CollectingSink sink;
  FilterSuccessorByTransition filter;
  filter.connect(&sink);
  Edge* p = m.edge("P", "A", "B", 1);
  Edge* q = m.edge("Q", "C", "D", 1);
  filter.expected = tuple({p, q});

  EXPECT_FALSE(filter.put(nullptr));
  // An equal tuple that is not the interned copy passes too.
  Edge* equal[] = {p, q, nullptr};
  Successor same(m.initialState(), equal);
  EXPECT_TRUE(filter.put(&same));
  // The near misses are a prefix, the same edges swapped, one different edge, and the empty tuple.
  // Their states must be returned by the filter, or the final balance would not be zero.
  for (Edge* const* other :
       {tuple({p}), tuple({q, p}), tuple({p, m.edge("Q", "C", "D", 0)}), Successor::emptyTransition()}) {
    Successor item(m.initialState(), other);
    EXPECT_FALSE(filter.put(&item));
  }
  ASSERT_EQ(sink.states().size(), 1u);
  // The item's own tuple pointer is forwarded, not the filter's expected one.
  EXPECT_EQ(sink.states()[0].transition, static_cast<Edge* const*>(equal));
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

}  // namespace
