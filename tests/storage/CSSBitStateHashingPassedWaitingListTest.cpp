// The bit-state hashing passed/waiting list: the search words (trace index
// included) through the list and back, waiting zones sharing a bit, discarded
// states setting no bit, waiting-only counts and statistics.

#include "storage/CSSBitStateHashingPassedWaitingList.h"

#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "list_testutil.h"

using statetest::box;

namespace {

class CSSBitStateHashingPassedWaitingListTest : public statetest::ListFixture {
 protected:
  storage::CSSBitStateHashingPassedWaitingList* make(int32_t exponent = 27) {
    auto* list =
        configure<storage::CSSBitStateHashingPassedWaitingList>(storage::createCSSBitStateHashingPassedWaitingList());
    // The exponent is given before prepare. The pointer refers to this function's own parameter,
    // so it must not be used after make returns.
    pipeline::give(*list, verifier::PASSEDSIZE, &exponent);
    list->prepare();
    return list;
  }
};

TEST_P(CSSBitStateHashingPassedWaitingListTest, LoadRestoresTheTraceIndexAndTheKeepFlag) {
  auto* list = make();
  SymbolicState* s = state(1, 2, 3, 4, {box(0, 1)});
  s->traceIndex = 41;
  s->keepInPassed = 1;
  ASSERT_TRUE(put(*list, s));
  // get, load and done are called by hand here so that the target state can hold a stale trace
  // index first; load has to overwrite the 99 with 41.
  storage::SymbolicStateReference* ref = nullptr;
  ASSERT_TRUE(list->get(ref));
  SymbolicStateHandle loaded(state(0, 0, 0, 0, {}));
  loaded->traceIndex = 99;  // what a pooled state held before
  ref->load(loaded.get());
  EXPECT_EQ(loaded->traceIndex, 41) << "the trace store needs the parent's own index";
  EXPECT_EQ(loaded->keepInPassed, 1);
  EXPECT_EQ(loaded->variables.values[1], 4);
  // Declaring the entry done without discarding it sets the bit of its zone and takes the node out
  // of the state set, which is then empty.
  ref->done(false);
  EXPECT_EQ(css->size(), 0u) << "passed states live only as bits";
  EXPECT_TRUE(put(*list, state(1, 2, 3, 4, {box(0, 1)}))) << "put does not consult the bits";
  EXPECT_FALSE(take(*list)) << "but get skips the zone: its bit is set";
}

TEST_P(CSSBitStateHashingPassedWaitingListTest, ADiscardedStateSetsNoBit) {
  auto* list = make();
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)})));
  // The second argument discards the state, so its bit stays clear; otherwise the later take would
  // skip the same zone.
  ASSERT_TRUE(take(*list, true));
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)}))) << "reached again";
  EXPECT_TRUE(take(*list)) << "and explored again";
}

TEST_P(CSSBitStateHashingPassedWaitingListTest, ASecondWaitingZoneOnAKeptBitIsSkippedButStaysCounted) {
  auto* list = make(5);
  // Two disjoint zones of one discrete state on the same bit of the 32.
  SymbolicStateHandle probe(state(0, 0, 1, 0, {}));
  storage::detail::BitTable table;
  table.setExponent(5);
  const uint32_t discrete = table.discreteHash(*probe);
  int first = -1, second = -1;
  // Exponent 5 leaves 32 bits, so among the first 33 boxes, k = 0 to 32, two must share one, and
  // the bound of 40 is enough. The boxes [0,1], [2,3], [4,5] and so on are disjoint, so neither of
  // the pair covers the other. The inner break leaves only the inner loop; second >= 0 ends the
  // outer one.
  for (int k = 0; k < 40 && second < 0; ++k) {
    for (int j = 0; j < k; ++j) {
      if (table.indexOf(discrete, box(2 * j, 2 * j + 1)) == table.indexOf(discrete, box(2 * k, 2 * k + 1))) {
        first = j;
        second = k;
        break;
      }
    }
  }
  ASSERT_GE(second, 0);
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(2 * first, 2 * first + 1)})));
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(2 * second, 2 * second + 1)})));
  EXPECT_EQ(list->waitingSize(), 2);
  // Taking either zone sets the shared bit, so the next take finds no zone to explore although one
  // node is still counted as waiting.
  ASSERT_TRUE(take(*list));
  EXPECT_FALSE(take(*list)) << "the second zone's bit is set";
  EXPECT_EQ(list->waitingSize(), 1) << "it stays stored as waiting";
  EXPECT_EQ(list->getValue(1), 1);
  list->clear();
  EXPECT_EQ(list->waitingSize(), 0);
}

TEST_P(CSSBitStateHashingPassedWaitingListTest, WaitingNodesCoverAndOnlyWaitingStatesCount) {
  auto* list = make();
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 5)})));
  EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {box(1, 2)})));
  // [0,9] covers the waiting [0,5], which is removed, and each of the two new zones gets its own
  // node, so two are waiting.
  ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 9), box(20, 21)})));
  EXPECT_EQ(list->waitingSize(), 2) << "the covered waiting node went";
  EXPECT_EQ(list->stateCount(), 0);
  EXPECT_EQ(list->enumerate(), nullptr);
  EXPECT_THROW(list->getValue(2), Bug);

  ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
  pipeline::give(*list, verifier::STATISTICS, collector.get());
  // -1 is no possible count, so the 2 read below must have come from the collector; it equals the
  // number of waiting nodes.
  int32_t value = -1;
  ASSERT_TRUE(collector->valueOf("Load", value));
  EXPECT_EQ(value, 2);
}

// A state taken out whose load failed goes with the list all the same.
TEST_P(CSSBitStateHashingPassedWaitingListTest, AnEntryNeverDeclaredDoneGoesWithTheList) {
  expectEntryNeverDeclaredDoneGoesWithTheList([this] { return make(); });
}

TEST_P(CSSBitStateHashingPassedWaitingListTest, TheCostBoundDropsCostlyStates) {
  auto* list = make();
  pipeline::give(*list, verifier::PRUNING, statetest::costFromMeta);
  // The bound is exclusive: a state of cost 3 is already dropped at bound 3, while cost 2 passes.
  int32_t bound = 3;
  pipeline::give(*list, verifier::MINCOST, &bound);
  EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {box(0, 1)}, 3)));
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)}, 2)));
}

INSTANTIATE_TEST_SUITE_P(Representations, CSSBitStateHashingPassedWaitingListTest, testing::Values(false, true),
                         statetest::representationName);

}  // namespace
