// The convex-hull passed/waiting list: one node per discrete state holding
// the hull of every zone reached, covered successors dropped, and the two
// trace refinement hooks.

#include "storage/CHPassedWaitingList.h"

#include <gtest/gtest.h>

#include "list_testutil.h"

using statetest::box;

namespace {

class CHPassedWaitingListTest : public statetest::ListFixture {
 protected:
  storage::PassedWaitingList* make() { return configure(storage::createCHPassedWaitingList()); }
};

TEST_P(CHPassedWaitingListTest, IncomparableZonesOfOneDiscreteStateBecomeOneHull) {
  storage::PassedWaitingList* list = make();
  // Neither zone contains the other, so the second put replaces the first node by the hull [0,5],
  // leaving one node stored and one waiting.
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)})));
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(4, 5)})));
  EXPECT_EQ(list->stateCount(), 1);
  EXPECT_EQ(list->waitingSize(), 1);
  SymbolicStateHandle hull = take(*list);
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->zone.relationWithZone(box(0, 5)), dbm::RELATION_EQUAL);
  EXPECT_FALSE(take(*list)) << "the replaced node's entry is skipped";

  // [2,3] lies in the gap between [0,1] and [4,5], so no put ever brought it; it is refused
  // because coverage is tested against the hull, not the zones reached.
  EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {box(2, 3)}))) << "inside the passed hull";
  // The hull of [0,9] and [20,21] is [0,21]. It contains the earlier [0,5], so the node is
  // replaced and the count stays at 1.
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 9), box(20, 21)}))) << "a federation enters as its hull";
  EXPECT_EQ(list->stateCount(), 1);
  SymbolicStateHandle grown = take(*list);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->zone.relationWithZone(box(0, 21)), dbm::RELATION_EQUAL);
  // One entry for each of the three accepted puts, each with a single zone: even the put of two
  // zones goes on as one.
  EXPECT_EQ(sink.zones, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {}))) << "no zone: covered";
}

TEST_P(CHPassedWaitingListTest, KeepExactRemovesAndReopenExactRestoresTheExactZones) {
  storage::PassedWaitingList* list = make();
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1), box(4, 5)})));
  SymbolicStateHandle exact(state(0, 0, 1, 0, {box(0, 1), box(4, 5)}));
  // The index 9 is set only on the exact state, so finding it on the state taken out shows that it
  // came from reopenExact and not from the earlier put.
  exact->traceIndex = 9;
  list->reopenExact(exact.get());
  EXPECT_EQ(list->stateCount(), 2) << "one node per exact zone";
  EXPECT_EQ(list->waitingSize(), 2);
  SymbolicStateHandle first = take(*list);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->traceIndex, 9);
  EXPECT_EQ(first->keepInPassed, 1);
  EXPECT_FALSE(take(*list)) << "only the last new node is in the order";

  list->keepExact(exact.get());
  EXPECT_EQ(list->stateCount(), 1);
  // No put used this discrete state, so both hooks must leave the one remaining node alone.
  SymbolicStateHandle elsewhere(state(2, 2, 1, 0, {box(0, 1)}));
  list->keepExact(elsewhere.get());
  list->reopenExact(elsewhere.get());
  EXPECT_EQ(list->stateCount(), 1) << "nothing stored for that discrete state: nothing happens";
}

INSTANTIATE_TEST_SUITE_P(Representations, CHPassedWaitingListTest, testing::Values(false, true),
                         statetest::representationName);

}  // namespace
