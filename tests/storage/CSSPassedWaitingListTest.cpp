// The exact passed/waiting list: covering and partial coverage, the search
// words through storage and back, equal zones at equal and lower cost, the
// cost bound and the delayed prune pass, skipped entries, two lists on one
// state set, enumeration, clear, statistics.

#include "storage/CSSPassedWaitingList.h"

#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "list_testutil.h"

using statetest::box;

namespace {

// Runs the exact list on one coloured state set, with the test parameter choosing how the set
// represents its states. States go in through put, which answers whether anything was stored, and
// come out through take, which gives an empty handle when nothing waits and keeps the state as
// passed unless told to discard it. Lists made in one test share css but hold their nodes under
// their own colours. The fixture's member lists owns them, so a pointer from make is dead once its
// list is popped or cleared.
class CSSPassedWaitingListTest : public statetest::ListFixture {
 protected:
  storage::CSSPassedWaitingList* make(int order = 0) {
    return configure<storage::CSSPassedWaitingList>(storage::createCSSPassedWaitingList(), order);
  }
};

TEST_P(CSSPassedWaitingListTest, CoveredZonesAreDroppedAndTheRestIsStoredZoneByZone) {
  auto* list = make();
  EXPECT_TRUE(put(*list, state(0, 1, 2, 3, {box(0, 5)})));
  EXPECT_FALSE(put(*list, state(0, 1, 2, 3, {box(1, 2), box(3, 4)}))) << "every zone covered";
  EXPECT_EQ(sink.zones, std::vector<int32_t>{1}) << "a dropped successor is not passed on";
  // Against the stored [0, 5], the zone [1, 2] is covered and leaves, while [7, 8] and [10, 11]
  // each become a node. That makes three nodes in all, and the sink sees two zones.
  EXPECT_TRUE(put(*list, state(0, 1, 2, 3, {box(1, 2), box(7, 8), box(10, 11)})));
  EXPECT_EQ(sink.zones, (std::vector<int32_t>{1, 2})) << "passed on with the reduced federation";
  EXPECT_EQ(list->stateCount(), 3);
  EXPECT_EQ(list->waitingSize(), 3);
  EXPECT_TRUE(put(*list, state(1, 1, 2, 3, {box(1, 2)}))) << "another discrete state";
}

TEST_P(CSSPassedWaitingListTest, LoadRestoresTheStateAndItsSearchWords) {
  auto* list = make();
  SymbolicState* s = state(2, 1, -70000, 12, {box(3, 9)}, 4);
  s->traceIndex = 17;
  s->keepInPassed = 1;
  // The copy is taken before put, because s is handed over there and may not be read afterwards.
  SymbolicStateHandle original(s->clone());
  ASSERT_TRUE(put(*list, s));

  SymbolicStateHandle loaded = take(*list);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->equalDiscrete(*original));
  EXPECT_EQ(loaded->metaVariables.values[0], 4);
  EXPECT_EQ(loaded->relation(*original), dbm::RELATION_EQUAL);
  EXPECT_EQ(loaded->traceIndex, 17);
  EXPECT_EQ(loaded->keepInPassed, 1);
  EXPECT_EQ(list->waitingSize(), 0);
  EXPECT_EQ(list->stateCount(), 1) << "done without discard keeps the state as passed";
  EXPECT_FALSE(take(*list));

  // The passed state still covers, and is enumerated without its meta variables.
  EXPECT_FALSE(put(*list, state(2, 1, -70000, 12, {box(4, 5)})));
  std::unique_ptr<pipeline::Source<storage::SymbolicStateReference*>> all(list->enumerate());
  storage::SymbolicStateReference* ref = nullptr;
  ASSERT_TRUE(all->next(ref));
  // The target starts with meta value 3, so the zero expected below can only come from load and
  // not from a fresh state.
  SymbolicStateHandle enumerated(state(0, 0, 0, 0, {}, 3));
  ref->load(enumerated.get());
  EXPECT_TRUE(enumerated->equalDiscrete(*original));
  EXPECT_EQ(enumerated->metaVariables.values[0], 0) << "passed states drop their meta variables";
  EXPECT_EQ(enumerated->traceIndex, 17);
  EXPECT_FALSE(all->next(ref));
}

TEST_P(CSSPassedWaitingListTest, ADiscardedStateIsForgotten) {
  auto* list = make();
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)})));
  ASSERT_TRUE(take(*list, true));
  EXPECT_EQ(list->stateCount(), 0);
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)}))) << "explored again";
}

TEST_P(CSSPassedWaitingListTest, EqualZonesAtEqualCostAreDroppedAndAtLowerCostReplaceTheStoredNode) {
  // The meta variable is now the cost. Zone [2, 5] is stored at 3, dropped when it comes again at
  // 3, and at 2 it replaces the node, so the count stays 1 while the old node's waiting entry is
  // still queued.
  SymbolicState::setCostFunction(statetest::costFromMeta);
  auto* list = make();
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(2, 5)}, 3)));
  EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {box(2, 5)}, 3)));
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(2, 5)}, 2)));
  EXPECT_EQ(list->stateCount(), 1);
  SymbolicStateHandle first = take(*list);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->metaVariables.values[0], 2) << "the removed node's entry was skipped";
  EXPECT_FALSE(take(*list));
}

TEST_P(CSSPassedWaitingListTest, EntriesOfRemovedNodesAreSkippedAndFreed) {
  for (int order : {0, 1, 2}) {
    auto* list = make(order);
    pipeline::give(*list, verifier::PRIORITYFUNCTION, statetest::costFromMeta);
    ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(1, 2)})));
    ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(3, 4)})));
    ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 9)}))) << "covers both";
    EXPECT_EQ(list->waitingSize(), 1);
    // size counts nodes in the table, liveNodes also those taken out but still held by an entry:
    // here 1 against 3. Freeing them at removal would leave their entries pointing at freed
    // memory.
    EXPECT_EQ(css->liveNodes(), css->size() + 2) << "the removed nodes wait for their entries";
    SymbolicStateHandle only = take(*list);
    ASSERT_TRUE(only) << order;
    EXPECT_EQ(only->zone.relationWithZone(box(0, 9)), dbm::RELATION_EQUAL);
    EXPECT_FALSE(take(*list));
    EXPECT_EQ(css->liveNodes(), css->size()) << order;

    // Every entry points at a removed node: get frees them all.
    ASSERT_TRUE(put(*list, state(0, 1, 1, 0, {box(1, 2)})));
    ASSERT_TRUE(put(*list, state(0, 2, 1, 0, {box(1, 2)})));
    // The set now holds the passed [0, 9] and two waiting nodes; the empty colour set accepts them
    // all. The successor is fetched first because moving n to colour 0 takes it out of the table,
    // and frees it when no entry holds it.
    for (storage::CSS::Node* n = css->first({}); n != nullptr;) {
      storage::CSS::Node* following = css->next(n, {});
      css->moveToSet(n, 0);
      n = following;
    }
    EXPECT_FALSE(take(*list));
    EXPECT_EQ(css->liveNodes(), 0u) << order;
  }
}

// The pruning cost of a state: its variable a.
int32_t costFromA(const SymbolicState& state) { return state.variables.values[0]; }

TEST_P(CSSPassedWaitingListTest, TheCostBoundDropsStatesAndThe1001stGetPrunesEveryList) {
  auto* list = make();
  // This list gets neither the cost function nor the bound, yet it loses a node below: the prune
  // pass covers the shared state set, not just the list that runs it.
  auto* other = make();
  pipeline::give(*list, verifier::PRUNING, costFromA);
  ASSERT_TRUE(put(*list, state(0, 0, 9, 0, {box(0, 1)})));
  ASSERT_TRUE(put(*other, state(0, 0, 8, 0, {box(0, 1)})));
  ASSERT_TRUE(put(*other, state(0, 0, 5, 0, {box(0, 1)})));

  int32_t bound = 7;
  pipeline::give(*list, verifier::MINCOST, &bound);
  // A cost equal to the bound is already too high: 7 is dropped, 6 is stored. The state of cost 9
  // came before the bound and stays until the prune pass, hence the count of 2.
  EXPECT_FALSE(put(*list, state(0, 0, 7, 0, {box(0, 1)})));
  EXPECT_TRUE(put(*list, state(0, 0, 6, 0, {box(0, 1)})));
  EXPECT_EQ(list->stateCount(), 2);

  // Two gets hand out both states (kept as passed), 998 more find nothing.
  ASSERT_TRUE(take(*list));
  ASSERT_TRUE(take(*list));
  // Two gets are done, so i from 2 to 999 brings the total to exactly 1000, the last one before
  // the pass.
  for (int i = 2; i < 1000; ++i) {
    EXPECT_FALSE(take(*list));
  }
  EXPECT_EQ(list->stateCount(), 2);
  EXPECT_EQ(other->stateCount(), 2);
  EXPECT_FALSE(take(*list)) << "the 1001st get";
  EXPECT_EQ(list->stateCount(), 1) << "the passed node of cost 9 is pruned";
  EXPECT_EQ(other->stateCount(), 1) << "the other list's waiting node of cost 8 too";
  SymbolicStateHandle left = take(*other);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->variables.values[0], 5);
  for (int i = 0; i < 1100; ++i) {
    take(*list);
  }
  EXPECT_EQ(list->stateCount(), 1) << "no second pass without a new bound";
}

TEST_P(CSSPassedWaitingListTest, NoBoundStartsNoCountdown) {
  auto* list = make();
  pipeline::give(*list, verifier::PRUNING, costFromA);
  int32_t bound = storage::CSSPassedWaitingList::NO_COST_BOUND;
  pipeline::give(*list, verifier::MINCOST, &bound);
  ASSERT_TRUE(put(*list, state(0, 0, 1000000000, 0, {box(0, 1)})));
  // More gets than the 1001 that trigger a pass. The first takes the state and keeps it as passed,
  // where a pass would find it.
  for (int i = 0; i < 1100; ++i) {
    take(*list);
  }
  EXPECT_EQ(list->stateCount(), 1);
}

TEST_P(CSSPassedWaitingListTest, TwoListsOnOneStateSetKeepTheirStatesApart) {
  auto* first = make();
  auto* second = make();
  EXPECT_TRUE(put(*first, state(1, 1, 1, 1, {box(0, 3)})));
  // [1, 2] lies inside the first list's [0, 3], so it would be dropped if lists related states
  // across each other's colours.
  EXPECT_TRUE(put(*second, state(1, 1, 1, 1, {box(1, 2)})));
  EXPECT_EQ(first->stateCount(), 1);
  EXPECT_EQ(second->stateCount(), 1);
  EXPECT_EQ(css->size(), 2u);
  lists.pop_back();
  EXPECT_EQ(css->size(), 1u) << "a destroyed list removes its colours";
}

TEST_P(CSSPassedWaitingListTest, ClearAndANewStateSetForgetEverything) {
  auto* list = make();
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)})));
  ASSERT_TRUE(put(*list, state(0, 0, 2, 0, {box(0, 1)})));
  // Leaves one state passed and one waiting, so that clear has to empty both colours.
  take(*list);
  list->clear();
  EXPECT_EQ(list->stateCount(), 0);
  EXPECT_FALSE(take(*list));
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)})));

  ObjectRef<storage::CSS> fresh(new storage::CSS(system.get(), GetParam()));
  // Switching sets must remove the list's nodes from the old set, which still holds the state put
  // just above, and draw new colours from the new one.
  pipeline::give(*list, verifier::COLOR_STATE_SET, fresh.get());
  EXPECT_EQ(css->size(), 0u);
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)})));
  EXPECT_EQ(fresh->count(2), 1) << "waiting colour of the new set";
  lists.clear();
  EXPECT_EQ(fresh->liveNodes(), 0u);
}

// A state taken out whose load failed goes with the list all the same.
TEST_P(CSSPassedWaitingListTest, AnEntryNeverDeclaredDoneGoesWithTheList) {
  expectEntryNeverDeclaredDoneGoesWithTheList([this] { return make(); });
}

TEST_P(CSSPassedWaitingListTest, StatisticsReportSizeAndLoad) {
  auto* list = make();
  ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
  pipeline::give(*list, verifier::STATISTICS, collector.get());
  // Each zone is a node of its own, so Size is 2. After one take that node stays as passed: Size
  // remains 2 and Load, the waiting part, falls to 1.
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1), box(3, 4)})));
  take(*list);
  int32_t value = -1;
  ASSERT_TRUE(collector->valueOf("Size", value));
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(collector->valueOf("Load", value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(collector->getEntries().front().group, "Passed/Waiting set");
  EXPECT_THROW(list->getValue(3), Bug);
  lists.clear();
  EXPECT_TRUE(collector->getEntries().empty()) << "a destroyed list withdraws its entries";
}

INSTANTIATE_TEST_SUITE_P(Representations, CSSPassedWaitingListTest, testing::Values(false, true),
                         statetest::representationName);

}  // namespace
