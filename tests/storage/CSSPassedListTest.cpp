// The passed lists on the state set: put drops covered successors and
// reduces partly covered ones without touching the record; add records,
// replaces covered nodes and ignores covered states; the convex-hull kind
// keeps one hull per discrete state; a new state set forgets everything.

#include "storage/CSSPassedList.h"

#include <gtest/gtest.h>

#include "list_testutil.h"

using statetest::box;

namespace {

class CSSPassedListTest : public statetest::ListFixture {
 protected:
  // The lists are connected to the base fixture's sink and use its state set, so they are
  // destroyed while both still exist.
  ~CSSPassedListTest() override { passedLists.clear(); }

  // Takes ownership of the list and returns a plain pointer that stays valid until the fixture is
  // destroyed. The cast is unchecked, so the factory passed in must make a CSSPassedList.
  storage::CSSPassedList* make(storage::PassedList* made) {
    passedLists.emplace_back(made);
    made->connect(&sink);
    pipeline::give(*made, verifier::COLOR_STATE_SET, css.get());
    made->prepare();
    return static_cast<storage::CSSPassedList*>(made);
  }
  static bool put(storage::PassedList& list, SymbolicState* s) {
    Successor item(s, Successor::emptyTransition());
    return list.put(&item);
  }
  void add(storage::PassedList& list, std::initializer_list<dbm::dbmref_t> zones, int a = 1) {
    SymbolicStateHandle s(state(0, 0, a, 0, zones));
    list.add(s.get());
  }

  std::vector<std::unique_ptr<storage::PassedList>> passedLists;
};

TEST_P(CSSPassedListTest, PutDropsCoveredSuccessorsInBothKinds) {
  for (storage::PassedList* made : {storage::createCSSPassedList(), storage::createCHPassedList()}) {
    storage::CSSPassedList* list = make(made);
    add(*list, {box(0, 5)});
    // Both rounds share one sink, and the first ends with an accepted put. Without the reset, the
    // check for an empty sink would fail in the second.
    sink.reset();
    EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {box(1, 2)})));
    EXPECT_TRUE(sink.zones.empty());
    EXPECT_TRUE(put(*list, state(0, 0, 2, 0, {box(1, 2)}))) << "another discrete state";
    EXPECT_EQ(list->recorded(), 1) << "put records nothing";
  }
}

TEST_P(CSSPassedListTest, PutPassesOnTheUncoveredZonesOnly) {
  storage::CSSPassedList* list = make(storage::createCSSPassedList());
  add(*list, {box(0, 5)});
  // [1,2] lies inside the recorded [0,5] and is removed, so the successor goes on with [7,8]
  // alone.
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(1, 2), box(7, 8)})));
  EXPECT_EQ(sink.zones, std::vector<int32_t>{1});
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 9)})));
  EXPECT_EQ(list->recorded(), 1) << "a covering put removes no recorded node";
}

TEST_P(CSSPassedListTest, AddReplacesCoveredNodesAndIgnoresCoveredStates) {
  storage::CSSPassedList* list = make(storage::createCSSPassedList());
  add(*list, {box(2, 3)});
  add(*list, {box(10, 11)});
  // [0,5] covers the recorded [2,3] and takes its place, while [10,10] lies inside [10,11] and is
  // dropped: 2 - 1 + 1 = 2 nodes.
  SymbolicStateHandle s(state(0, 0, 1, 0, {box(0, 5), box(10, 10)}));
  list->add(s.get());
  EXPECT_EQ(list->recorded(), 2) << "the node inside [0,5] goes, [0,5] is recorded, [10,10] is covered";
  EXPECT_EQ(s->zone.size(), 1) << "the state stays with the caller, without its covered zone";
  add(*list, {box(1, 4)});
  EXPECT_EQ(list->recorded(), 2) << "a covered state records nothing";
}

TEST_P(CSSPassedListTest, TheHullListKeepsOneNodePerDiscreteState) {
  storage::CSSPassedList* list = make(storage::createCHPassedList());
  add(*list, {box(0, 1)});
  add(*list, {box(4, 5)});
  EXPECT_EQ(list->recorded(), 1);
  EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {box(2, 3)}))) << "inside the hull [0,5]";
  add(*list, {box(1, 2)});
  EXPECT_EQ(list->recorded(), 1);
  // [4,9] reaches beyond the hull [0,5], so it is accepted and widened to [0,9], still one zone.
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(4, 9)})));
  EXPECT_EQ(sink.zones, std::vector<int32_t>{1}) << "goes on as the hull of itself and the node";
}

TEST_P(CSSPassedListTest, ANewStateSetForgetsTheRecordAndTakesANewColour) {
  storage::CSSPassedList* list = make(storage::createCSSPassedList());
  add(*list, {box(0, 5)});
  // Giving the very same state set again counts as a new one: the record is emptied, and [1,2],
  // which [0,5] covered, is accepted again.
  pipeline::give(*list, verifier::COLOR_STATE_SET, css.get());
  EXPECT_EQ(list->recorded(), 0);
  EXPECT_EQ(css->size(), 0u);
  EXPECT_TRUE(put(*list, state(0, 0, 1, 0, {box(1, 2)})));
  add(*list, {box(0, 5)});
  EXPECT_EQ(css->count(2), 1) << "the second colour";
  list->clear();
  EXPECT_EQ(list->recorded(), 0);
}

INSTANTIATE_TEST_SUITE_P(Representations, CSSPassedListTest, testing::Values(false, true),
                         statetest::representationName);

}  // namespace
