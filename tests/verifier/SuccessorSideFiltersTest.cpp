/*
 * Tests the stages around the successor computation: the two copy stages, the query filter, the
 * zone filter and the conversion from successors to plain states. A copy stage receives a batch in
 * which the items borrow one source state, followed by an item with the empty transition that
 * hands this state over. It holds each transition back by one step, so that the last successor can
 * take the source itself and the earlier ones get clones. The remaining filters are checked for
 * what they forward, which answer they pass back and who ends up with the state. One test chains
 * the real transition, copy and successor stages.
 */
#include "verifier/SuccessorSideFilters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "base/Exceptions.h"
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

// Three internal steps of P from A.
const char* const MODEL =
    "clock x; int[0,3] v; int a[2]; int[0,5] i = 3;"
    "process P() { state A, B, C, D; init A; trans A -> B { }, A -> C { }, A -> D { }; }"
    "system P;";

// Plays the part of the transition stage for the copy stages and turns what the sink received into
// short target names that can be compared as lists.
class CopyStages : public testing::Test {
 protected:
  // The batch of the transition stage for `targets` (each borrowing the
  // source state, with a tuple that lives only during the put), then the
  // closing item that hands the state over.
  void putBatch(pipeline::Sink<Successor>& stage, SymbolicState* source, const std::vector<const char*>& targets,
                std::vector<std::vector<std::string>>* afterEach = nullptr) {
    for (const char* target : targets) {
      // The array is cleared and goes out of scope after the put, so a stage that kept this
      // pointer would later forward a broken tuple.
      Edge* transient[] = {m.edge("P", "A", target), nullptr};
      Successor item(source, transient);
      EXPECT_TRUE(stage.put(&item));
      transient[0] = nullptr;  // the stage must have interned its own copy
      if (afterEach != nullptr) {
        // The snapshot is taken before the next item goes in, which makes visible which put
        // produced which successor.
        afterEach->push_back(sink.describe(m));
      }
    }
    // Only this item passes ownership of the source. Until then the stage may clone the state but
    // must neither forward nor release it.
    Successor closing(source, Successor::emptyTransition());
    EXPECT_TRUE(stage.put(&closing));
  }

  // The transitions the sink received, as target names ("null" for a null item).
  std::vector<std::string> transitions() const {
    std::vector<std::string> out;
    for (const CollectingSink::Item& item : sink.items) {
      out.push_back(item.isNull() ? "null" : targetOf(item.transition));
    }
    return out;
  }
  std::string targetOf(Edge* const* transition) const {
    for (const char* target : {"B", "C", "D"}) {
      // Compares addresses on purpose: tuple() yields the interned copy, so a stage that forwards
      // the transient array ends in "not interned" even if the edges are equal.
      if (transition == tuple({m.edge("P", "A", target)})) {
        return target;
      }
    }
    return "not interned";
  }

  // The pool guard is built from the model's system, so the model has to be declared before it.
  CompiledModel m{MODEL};
  PoolGuard pool{m.system()};
  CollectingSink sink;
};

// A batch that consists of the closing item alone means that the state has no successors. Neither
// stage may send anything, not even a null item, and the state must go back to the pool.
TEST_F(CopyStages, StateWithoutTransitionsGoesBackAndNothingIsPut) {
  LazyCopyFilter lazy;
  ReducingLazyCopyFilter reducing;
  for (pipeline::AbstractFilter<Successor, Successor>* stage :
       std::initializer_list<pipeline::AbstractFilter<Successor, Successor>*>{&lazy, &reducing}) {
    stage->connect(&sink);
    putBatch(*stage, m.initialState(), {});
    EXPECT_TRUE(sink.items.empty());
    EXPECT_EQ(pool.balance(), 0);
  }
}

TEST_F(CopyStages, SingleTransitionTakesTheSourceStateWithoutClone) {
  LazyCopyFilter lazy;
  lazy.connect(&sink);
  SymbolicState* source = m.initialState();
  // Read after the source was taken, so any difference later counts only states the stage took
  // itself.
  const long before = pool.balance();
  putBatch(lazy, source, {"B"});
  EXPECT_EQ(pool.balance(), before);  // no state taken from the pool
  EXPECT_EQ(transitions(), (std::vector<std::string>{"B", "null"}));
  EXPECT_EQ(sink.items[0].state, source);
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

// The first put sends nothing, because the stage cannot know yet whether B is the last transition.
// Putting C sends B, putting D sends C, and the closing item sends D followed by the null that
// ends the batch.
TEST_F(CopyStages, SuccessorsFollowTheirTransitionsOneStepLate) {
  LazyCopyFilter lazy;
  lazy.connect(&sink);
  SymbolicState* source = m.initialState();
  source->traceIndex = 9;
  std::vector<std::vector<std::string>> seen;
  const long before = pool.balance();
  putBatch(lazy, source, {"B", "C", "D"}, &seen);
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{}, {"P.A"}, {"P.A", "P.A"}}));
  EXPECT_EQ(transitions(), (std::vector<std::string>{"B", "C", "D", "null"}));
  // Each state taken lowers the balance by one; three transitions need two clones.
  EXPECT_EQ(pool.balance(), before - 2);  // n - 1 clones
  // Clones carry the source's discrete part and share its zone; the last
  // transition takes the source itself.
  EXPECT_NE(sink.items[0].state, source);
  EXPECT_NE(sink.items[1].state, source);
  EXPECT_EQ(sink.items[2].state, source);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(sink.items[k].state->traceIndex, 9);
    EXPECT_EQ(sink.items[k].state->zone.exactRelation(source->zone), dbm::RELATION_EQUAL);
  }
  // The stage is ready for the next batch, whatever its output answered.
  sink.releaseAll();
  // putBatch() expects true from every put, so this also checks that a refusing output neither
  // changes the copy stage's answer nor cuts the batch short.
  sink.answer = false;
  putBatch(lazy, m.initialState(), {"C", "B"});
  EXPECT_EQ(transitions(), (std::vector<std::string>{"C", "B", "null"}));
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

// The first put only stores B. The second sends a clone with B, and the sink throws. A transition
// that stayed stored after that would appear as an extra entry before D in the next batch.
TEST_F(CopyStages, FailingOutputDoesNotLeaveAStaleTransitionForTheNextBatch) {
  LazyCopyFilter lazy;
  lazy.connect(&sink);
  SymbolicState* source = m.initialState();
  Edge* first[] = {m.edge("P", "A", "B"), nullptr};
  Edge* second[] = {m.edge("P", "A", "C"), nullptr};
  Successor one(source, first);
  Successor two(source, second);
  EXPECT_TRUE(lazy.put(&one));
  sink.throwOnPut = true;
  EXPECT_THROW(lazy.put(&two), std::runtime_error);  // the clone went to the sink, which gave it back
  // The closing item was never put, so the source still belongs to the caller and has to be
  // released here.
  System::releaseState(source);                      // the transition stage's part on its exception path
  EXPECT_EQ(pool.balance(), 0);

  sink.throwOnPut = false;
  putBatch(lazy, m.initialState(), {"D"});
  EXPECT_EQ(transitions(), (std::vector<std::string>{"D", "null"}));
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

// This variant puts a null item before the first successor and after each one, giving seven items
// for three transitions. The number of clones stays at two.
TEST_F(CopyStages, ReducingCopyEndsABatchAfterEverySuccessor) {
  ReducingLazyCopyFilter reducing;
  reducing.connect(&sink);
  SymbolicState* source = m.initialState();
  const long before = pool.balance();
  putBatch(reducing, source, {"B", "C", "D"});
  EXPECT_EQ(transitions(), (std::vector<std::string>{"null", "B", "null", "C", "null", "D", "null"}));
  EXPECT_EQ(pool.balance(), before - 2);
  // Index 5 is D, the last successor, which takes the source just as in the lazy stage.
  EXPECT_EQ(sink.items[5].state, source);
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

TEST_F(CopyStages, FactoriesMakeFreshStages) {
  FilterConfiguration table;
  std::unique_ptr<pipeline::Connectable> lazy(createLazyCopyFilter(table, stages::COPY_FILTER));
  std::unique_ptr<pipeline::Connectable> reducing(createReducingLazyCopyFilter(table, "reducing"));
  std::unique_ptr<pipeline::Connectable> toState(createSuccessorToSymbolicStateFilter(table, "to-state"));
  EXPECT_NE(dynamic_cast<LazyCopyFilter*>(lazy.get()), nullptr);
  EXPECT_NE(dynamic_cast<ReducingLazyCopyFilter*>(reducing.get()), nullptr);
  // The reducing stage is a type of its own, not a kind of LazyCopyFilter, so this check would
  // catch a factory that makes the wrong one.
  EXPECT_EQ(dynamic_cast<LazyCopyFilter*>(reducing.get()), nullptr);
  EXPECT_NE(dynamic_cast<SuccessorToSymbolicStateFilter*>(toState.get()), nullptr);
}

// The copy stage behind the real transition stage: each successor leaves
// with a state of its own, one clone fewer than successors, in the
// transition stage's order (internal steps, then channels).
TEST(CopyChainTest, TransitionCopyAndSuccessorStages) {
  CompiledModel m(
      "int[0,3] v; chan c;"
      "process P() { state A, B, C; init A; trans A -> B { assign v = 1; }, A -> C { sync c!; assign v = 2; }; }"
      "process Q() { state K, L; init K; trans K -> L { sync c?; }; }"
      "system P, Q;");
  PoolGuard pool(m.system());
  FilterConfiguration table;
  auto transition = table.createAs<pipeline::Filter<SymbolicState, Successor>>(stages::TRANSITION_FILTER);
  auto copy = table.createAs<pipeline::Filter<Successor, Successor>>(stages::COPY_FILTER);
  auto successor = table.createAs<pipeline::Filter<Successor, Successor>>(stages::SUCCESSOR_FILTER);
  ASSERT_TRUE(transition && copy && successor);
  CollectingSink sink;
  // Connects the stages from source to sink by plain pointers; the unique_ptrs above keep
  // ownership and must outlive the put.
  transition->connect(copy.get());
  copy->connect(successor.get());
  successor->connect(&sink);
  for (pipeline::Connectable* stage :
       {static_cast<pipeline::Connectable*>(transition.get()), static_cast<pipeline::Connectable*>(copy.get()),
        static_cast<pipeline::Connectable*>(successor.get())}) {
    // Each stage gets the system before prepare() is called on it, and both happen before the
    // first state goes in.
    pipeline::give(*stage, verifier::SYSTEM, &m.system());
    stage->prepare();
  }
  SymbolicState* source = m.initialState();
  const long before = pool.balance();
  transition->put(source);
  // The internal step moves P alone, while the synchronisation on c moves both processes.
  EXPECT_EQ(sink.describe(m), (std::vector<std::string>{"P.B Q.K", "P.C Q.L"}));
  ASSERT_EQ(sink.states().size(), 2u);
  // The two values differ because each successor is updated in its own state; if the clone shared
  // its variables with the source, the second update would overwrite the first.
  EXPECT_EQ(m.value(*sink.states()[0].state, "v"), 1);
  EXPECT_EQ(m.value(*sink.states()[1].state, "v"), 2);
  EXPECT_EQ(sink.states()[1].state, source);
  EXPECT_EQ(pool.balance(), before - 1);
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

TEST(QueryFilterTest, PassesSatisfyingStatesAndGivesTheOthersBack) {
  CompiledModel m(MODEL);
  PoolGuard pool(m.system());
  CollectingSink sink;
  QueryFilter query;
  query.connect(&sink);
  // A new filter has no query, and putting a state before one is set raises Bug, as the next test
  // checks.
  EXPECT_EQ(query.queryExpression(), nullptr);

  struct Case {
    const char* formula;
    bool passes;
  };
  // The location and variable formulas are decided by the initial values, P in A and v = 0. The
  // clock formula x > 2 can be met only because the state is delayed before the put.
  const Case cases[] = {{"P.A && v == 0", true}, {"P.B", false}, {"x > 2", true}, {"v == 1", false}};
  for (const Case& c : cases) {
    pipeline::give(query, verifier::EXPRESSION, m.formula(c.formula).get());
    SymbolicState* s = m.initialState();
    s->delay();
    Successor item(s, Successor::emptyTransition());
    EXPECT_EQ(query.put(&item), c.passes) << c.formula;
  }
  // The first and third cases pass, so index 1 below is the state that went through x > 2.
  ASSERT_EQ(sink.states().size(), 2u);
  // The clock constraint narrowed the state that passed.
  EXPECT_FALSE(holdsSomewhere(m, *sink.states()[1].state, "x <= 2"));
  // The output's answer is the stage's.
  sink.answer = false;
  pipeline::give(query, verifier::EXPRESSION, m.formula("v == 0").get());
  // The state satisfies v == 0, so the false answer can only come from the sink.
  Successor refused(m.initialState(), Successor::emptyTransition());
  EXPECT_FALSE(query.put(&refused));
  EXPECT_TRUE(query.put(nullptr));
  sink.releaseAll();
  EXPECT_EQ(pool.balance(), 0);
}

// Covers two ways to fail: no query set, and a query that reads a[3] from an array of two. In both
// the filter must return the state before the exception leaves put().
TEST(QueryFilterTest, FailuresGiveTheStateBack) {
  CompiledModel m(MODEL);
  PoolGuard pool(m.system());
  CollectingSink sink;
  QueryFilter query;
  query.connect(&sink);
  Successor unset(m.initialState(), Successor::emptyTransition());
  EXPECT_THROW(query.put(&unset), Bug);
  pipeline::give(query, verifier::EXPRESSION, m.formula("a[i] == 0").get());
  Successor failing(m.initialState(), Successor::emptyTransition());
  EXPECT_THROW(query.put(&failing), CannotEvaluateExpression);
  EXPECT_TRUE(sink.items.empty());
  EXPECT_EQ(pool.balance(), 0);
}

// State and transition must arrive as the same pointers. The null item is answered with true but
// not forwarded, which is why the sink still holds a single item.
TEST(CanonizeZoneFilterTest, PassesSuccessorsUnchanged) {
  CompiledModel m(MODEL);
  CollectingSink sink;
  CanonizeZoneFilter canonize;
  canonize.connect(&sink);
  SymbolicState* s = m.initialState();
  Edge* const* transition = tuple({m.edge("P", "A", "C")});
  Successor item(s, transition);
  EXPECT_TRUE(canonize.put(&item));
  EXPECT_TRUE(canonize.put(nullptr));
  ASSERT_EQ(sink.items.size(), 1u);
  EXPECT_EQ(sink.items[0].state, s);
  EXPECT_EQ(sink.items[0].transition, transition);
  sink.answer = false;
  Successor refused(m.initialState(), transition);
  EXPECT_FALSE(canonize.put(&refused));
}

TEST(SuccessorToSymbolicStateFilterTest, PassesTheStateWithTheOutputsAnswer) {
  CompiledModel m(MODEL);
  // This sink only records pointers and never releases a state, so ownership stays with the handle
  // below.
  struct StateSink : pipeline::Sink<SymbolicState> {
    bool put(SymbolicState* state) override {
      received.push_back(state);
      return answer;
    }
    std::vector<SymbolicState*> received;
    bool answer = true;
  } states;
  SuccessorToSymbolicStateFilter filter;
  filter.connect(&states);
  SymbolicStateHandle s(m.initialState());
  Successor item(s.get(), tuple({m.edge("P", "A", "B")}));
  EXPECT_TRUE(filter.put(&item));
  states.answer = false;
  // Here a null item does reach the output, as a null state, and the false answer is the output's
  // own.
  EXPECT_FALSE(filter.put(nullptr));
  EXPECT_EQ(states.received, (std::vector<SymbolicState*>{s.get(), nullptr}));
}

}  // namespace
