// The sweep-line passed/waiting lists: layers by progress value, transient
// states forgotten once the sweep has passed their layer (memory given
// back), persistent states of backward steps visited by the next sweep,
// incomparable values, the first layer kept, pruning, a successor without
// zones, and the convex-hull kind.

#include "storage/CSSSweepLinePassedWaitingList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "list_testutil.h"
#include "runtime/Variable.h"
#include "storage/CHSweepLinePassedWaitingList.h"

using statetest::box;
using storage::CSSSweepLinePassedWaitingList;
using storage::ProgressValue;

namespace {

constexpr int32_t LOW = ProgressValue::LOWEST;

using Maker = storage::PassedWaitingList* (*)();

class SweepLineTest : public statetest::ListFixture {
 protected:
  using Layer = CSSSweepLinePassedWaitingList::Layer;

  // The named variables of the system become its progress measures, in
  // order; a guard variable, when given, guards every one of them.
  void measures(std::initializer_list<const char*> names, const char* guard = nullptr) {
    for (const char* name : names) {
      ExpressionRef g = guard != nullptr ? ExpressionRef(system->findVariable(guard)) : ExpressionRef();
      system->progressMeasures.push_back({g, ExpressionRef(system->findVariable(name))});
    }
  }

  CSSSweepLinePassedWaitingList* make(int order = 0) {
    return make(storage::createCSSSweepLinePassedWaitingList, order);
  }
  CSSSweepLinePassedWaitingList* make(Maker maker, int order = 0) {
    return configure<CSSSweepLinePassedWaitingList>(maker(), order);
  }

  static std::vector<std::vector<int32_t>> values(const CSSSweepLinePassedWaitingList& list) {
    std::vector<std::vector<int32_t>> out;
    for (const Layer& layer : list.layers()) {
      out.push_back(layer.value.components());
    }
    return out;
  }

  // The layer with the value (the test fails when there is none).
  static const Layer& layer(const CSSSweepLinePassedWaitingList& list, const std::vector<int32_t>& value) {
    for (const Layer& l : list.layers()) {
      if (l.value.components() == value) {
        return l;
      }
    }
    ADD_FAILURE() << "no layer with that value";
    return list.layers().front();
  }

  int32_t persistent(const CSSSweepLinePassedWaitingList& list, const std::vector<int32_t>& value) {
    return css->count(layer(list, value).persistentColour);
  }
  int32_t transient(const CSSSweepLinePassedWaitingList& list, const std::vector<int32_t>& value) {
    return css->count(layer(list, value).transientColour);
  }

  // P in l0, Q in l0, variables a and b, meta m, the zone x in [lo, hi].
  SymbolicState* at(int a, int b, int lo = 0, int hi = 5, int m = 0) { return state(0, 0, a, b, {box(lo, hi)}, m); }

  // The variable a of the next waiting state, taken and kept; -1 when none is left.
  int takeA(storage::PassedWaitingList& list, bool discard = false) {
    SymbolicStateHandle s = take(list, discard);
    return s ? s->variables.values[0] : -1;
  }
};

const Maker kinds[] = {storage::createCSSSweepLinePassedWaitingList, storage::createCHSweepLinePassedWaitingList};
const char* const kindNames[] = {"exact", "convex hull"};

TEST_P(SweepLineTest, AGrowingMeasureForgetsEveryPassedLayerAndKeepsOnlyTheFirst) {
  measures({"a"});
  constexpr int LAST = 30;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(kindNames[k]);
    auto* list = make(kinds[k]);
    // From a = 0 breadth first: a state with a < LAST leads to a + 1 with b
    // = 0, 1, 2, so every layer but the first holds three states.
    ASSERT_TRUE(put(*list, at(0, 0)));
    int explored = 0;
    int previousA = -1;
    int32_t mostStored = 0;
    for (SymbolicStateHandle s = take(*list); s; s = take(*list)) {
      ++explored;
      const int a = s->variables.values[0];
      if (a != previousA) {
        // The layer of a has just been entered: the layers before it are gone.
        EXPECT_EQ(list->getValue(1), a == 0 ? 1 : 3) << "at a = " << a;
        EXPECT_EQ(static_cast<int32_t>(css->size()), list->getValue(1));
        previousA = a;
      }
      if (a < LAST) {
        for (int b = 0; b < 3; ++b) {
          put(*list, at(a + 1, b));
        }
      }
      mostStored = std::max(mostStored, list->getValue(1));
    }
    EXPECT_EQ(explored, 3 * LAST + 1);
    EXPECT_EQ(mostStored, 6) << "one layer and the next one";
    EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW}}));
    EXPECT_EQ(list->getValue(1), 0);
    EXPECT_EQ(css->size(), 0u);
    EXPECT_EQ(css->liveNodes(), 0u) << "the memory of every passed state was given back";
    lists.clear();
  }
}

TEST_P(SweepLineTest, ABackwardStepIsPersistentInALayerBeforeTheSweepAndVisitedByTheNextSweep) {
  measures({"a"});
  auto* list = make();
  ASSERT_TRUE(put(*list, at(0, 0)));
  ASSERT_EQ(takeA(*list), 0);
  ASSERT_TRUE(put(*list, at(5, 0)));
  ASSERT_EQ(takeA(*list), 5);
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW}, {5}})) << "layer (0) was passed and removed";

  // From the layer (5): a step back to 3 and a step forward to 7.
  ASSERT_TRUE(put(*list, at(3, 0)));
  ASSERT_TRUE(put(*list, at(7, 0)));
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW}, {3}, {5}, {7}}));
  EXPECT_EQ(persistent(*list, {3}), 1);
  EXPECT_EQ(transient(*list, {3}), 0);
  EXPECT_EQ(transient(*list, {7}), 1);

  EXPECT_EQ(takeA(*list), 7) << "the sweep runs to the end of the list first";
  EXPECT_EQ(takeA(*list, true), 3) << "then restarts from the first layer";
  EXPECT_EQ(persistent(*list, {3}), 1) << "a persistent state is kept even when discarded";
  EXPECT_EQ(takeA(*list), -1);
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW}, {3}}))
      << "only the first layer and the one holding a persistent state are left";
  EXPECT_EQ(list->getValue(1), 1);
  EXPECT_FALSE(put(*list, at(3, 0, 1, 2))) << "the persistent state still covers";
}

TEST_P(SweepLineTest, AStateCoveringAPersistentNodeBecomesPersistentItself) {
  measures({"a"});
  auto* list = make();
  ASSERT_TRUE(put(*list, at(5, 0)));
  ASSERT_EQ(takeA(*list), 5);
  ASSERT_TRUE(put(*list, at(3, 0)));
  ASSERT_EQ(takeA(*list), 3);
  ASSERT_EQ(list->sweepLayer(), &layer(*list, {3}));

  // A step within the layer (3) leads forward, but its state replaces the persistent one.
  ASSERT_TRUE(put(*list, at(3, 0, 0, 10)));
  EXPECT_EQ(persistent(*list, {3}), 1);
  EXPECT_EQ(transient(*list, {3}), 0);
  ASSERT_TRUE(put(*list, at(3, 1)));
  EXPECT_EQ(transient(*list, {3}), 1) << "another discrete state of the layer stays transient";
}

TEST_P(SweepLineTest, IncomparableValuesGetTheirOwnLayers) {
  measures({"a", "b"});
  auto* list = make();
  ASSERT_TRUE(put(*list, at(2, 5)));
  ASSERT_TRUE(put(*list, at(3, 1)));
  ASSERT_TRUE(put(*list, at(1, 1)));
  ASSERT_TRUE(put(*list, at(2, 0)));
  // Each new layer goes before the first later layer whose value is at least its own.
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW, LOW}, {1, 1}, {2, 0}, {2, 5}, {3, 1}}));

  ASSERT_EQ(takeA(*list), 1);
  ASSERT_EQ(takeA(*list), 2);
  ASSERT_EQ(list->sweepLayer(), &layer(*list, {2, 0}));
  // (1, 4) is not at least (2, 0), nor below it: a backward step, stored before the sweep.
  ASSERT_TRUE(put(*list, at(1, 4)));
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW, LOW}, {1, 4}, {2, 0}, {2, 5}, {3, 1}}));
  EXPECT_EQ(persistent(*list, {1, 4}), 1);
  // (2, 7) is at least (2, 0), and no later layer is at least (2, 7): it goes at the end.
  ASSERT_TRUE(put(*list, at(2, 7)));
  EXPECT_EQ(values(*list).back(), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(transient(*list, {2, 7}), 1);
}

TEST_P(SweepLineTest, TheFirstLayerIsNeverRemoved) {
  measures({"a", "b"}, "a");
  auto* list = make();
  EXPECT_EQ(takeA(*list), -1);
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW, LOW}}));

  // With a = 0 the guard fails: the state has the lowest value and joins the first layer.
  ASSERT_TRUE(put(*list, at(0, 3)));
  EXPECT_EQ(values(*list).size(), 1u);
  EXPECT_EQ(transient(*list, {LOW, LOW}), 1);
  EXPECT_EQ(takeA(*list), 0);
  EXPECT_EQ(takeA(*list), -1);
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW, LOW}}));
  EXPECT_EQ(css->size(), 0u) << "its transient states are forgotten all the same";

  // A put after the sweep ran out is placed for the next sweep, which starts at the first layer.
  ASSERT_TRUE(put(*list, at(2, 2)));
  EXPECT_EQ(transient(*list, {2, 2}), 1);
  EXPECT_EQ(takeA(*list), 2);
}

TEST_P(SweepLineTest, WaitingEntriesKeepTheirSearchWordsAndEachZoneIsOneEntry) {
  measures({"a"});
  auto* list = make();
  SymbolicState* s = state(1, 2, 4, 0, {box(0, 1), box(3, 4)}, 2);
  s->traceIndex = 9;
  s->keepInPassed = 1;
  ASSERT_TRUE(put(*list, s));
  EXPECT_EQ(sink.zones, std::vector<int32_t>{2});
  EXPECT_EQ(list->waitingSize(), 2);
  EXPECT_EQ(list->getValue(2), 2);
  for (int i = 0; i < 2; ++i) {
    SymbolicStateHandle loaded = take(*list, i == 1);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->variables.values[0], 4);
    EXPECT_EQ(loaded->metaVariables.values[0], 2);
    EXPECT_EQ(loaded->zone.size(), 1);
    EXPECT_EQ(loaded->traceIndex, 9);
    EXPECT_EQ(loaded->keepInPassed, 1);
    EXPECT_EQ(list->getValue(1), i == 0 ? 2 : 1) << "a kept state stays, a discarded transient one goes at once";
  }
}

TEST_P(SweepLineTest, CoveredStatesAreDroppedAndCoveringStatesReplaceWaitingOnes) {
  measures({"a"});
  auto* list = make();
  ASSERT_TRUE(put(*list, at(1, 0, 0, 5)));
  EXPECT_FALSE(put(*list, at(1, 0, 1, 2)));
  ASSERT_TRUE(put(*list, at(1, 0, 0, 10)));
  EXPECT_EQ(list->getValue(1), 1);
  EXPECT_EQ(sink.zones.size(), 2u) << "a dropped successor is not passed on";
  SymbolicStateHandle s = take(*list);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->relation(*SymbolicStateHandle(at(1, 0, 0, 10))), dbm::RELATION_EQUAL)
      << "the entry of the replaced node is skipped";
  EXPECT_FALSE(take(*list));
}

// A discrete state with many zones, as max-bound extrapolation leaves
// them, is related through the state set's zone index, with the answers of
// a walk along its nodes: a new zone inside a stored one is dropped, stored
// zones inside a new one go. Nodes of the same discrete state that another
// list of the state set holds are neither related nor removed.
TEST_P(SweepLineTest, ALongZoneListIsRelatedThroughTheZoneIndex) {
  measures({"a"});
  auto* list = make();
  const int foreign = css->newSet();
  for (const auto& [lo, hi] : {std::pair{50, 51}, std::pair{200, 210}}) {
    SymbolicStateHandle s(at(1, 0, lo, hi));
    css->releaseReference(css->storeNode(css->makeKey(*s), s->zone.firstNode()->zone, foreign));
  }
  // Twelve zones x in [3k, 3k + 1].
  for (int k = 0; k < 12; ++k) {
    ASSERT_TRUE(put(*list, at(1, 0, 3 * k, 3 * k + 1))) << "k = " << k;
  }
  EXPECT_EQ(css->indexedParts(), 1u) << "a new zone was related with more than a few nodes of the part";

  struct Step {
    const char* what;
    int lo, hi;
    bool stored;
    int32_t size;  // states of the list afterwards
  };
  const Step steps[] = {
      {"equal to a stored zone", 6, 7, false, 12},      {"inside a stored zone", 9, 9, false, 12},
      {"around four stored zones", 0, 10, true, 9},     {"inside the zone that replaced them", 2, 8, false, 9},
      {"apart from all", 100, 101, true, 10},           {"inside another list's zone", 201, 202, true, 11},
      {"around another list's zone", 49, 52, true, 12},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.stored, put(*list, at(1, 0, step.lo, step.hi))) << step.what;
    EXPECT_EQ(step.size, list->getValue(1)) << step.what;
  }
  EXPECT_EQ(css->count(foreign), 2);
  int taken = 0;
  while (takeA(*list) == 1) {
    ++taken;
  }
  EXPECT_EQ(taken, 12) << "the entries of replaced nodes are skipped";
  lists.clear();
  EXPECT_EQ(css->indexedParts(), 1u) << "the other list's nodes keep the part's index";
  css->removeSets({foreign}, 0);
  EXPECT_EQ(css->indexedParts(), 0u);
}

// The sweep removes the transient states of a layer it leaves, and with
// them their places in the zone index of their discrete state; the
// persistent states of the same discrete state stay indexed, and later
// states are related with them alone.
TEST_P(SweepLineTest, TheZoneIndexLosesTheTransientStatesOfALayerTheSweepLeaves) {
  measures({"a"});
  auto* list = make();
  ASSERT_TRUE(put(*list, at(5, 0)));
  ASSERT_EQ(takeA(*list), 5);
  // Backward steps from the layer (5): ten persistent zones x in [3k, 3k + 1] of one discrete state.
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(put(*list, at(3, 0, 3 * k, 3 * k + 1))) << "k = " << k;
  }
  ASSERT_EQ(persistent(*list, {3}), 10);
  ASSERT_EQ(css->indexedParts(), 1u);

  // The next sweep reaches the layer (3); forward steps within it are transient.
  ASSERT_EQ(takeA(*list), 3);
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(put(*list, at(3, 0, 100 + 3 * k, 101 + 3 * k))) << "k = " << k;
  }
  ASSERT_TRUE(put(*list, at(3, 0, 26, 29))) << "replaces the persistent [27, 28]";
  EXPECT_EQ(persistent(*list, {3}), 10) << "and becomes persistent itself";
  EXPECT_EQ(transient(*list, {3}), 4);
  int taken = 0;
  while (takeA(*list) == 3) {
    ++taken;
  }
  EXPECT_EQ(taken, 13);
  EXPECT_EQ(persistent(*list, {3}), 10);
  EXPECT_EQ(transient(*list, {3}), 0) << "the sweep left the layer";
  EXPECT_EQ(css->indexedParts(), 1u);

  struct Step {
    const char* what;
    int lo, hi;
    bool stored;
    int32_t persistentAfter, transientAfter;
  };
  const Step steps[] = {
      {"equal to a forgotten transient zone", 100, 101, true, 10, 1},
      {"inside a persistent zone", 4, 4, false, 10, 1},
      {"around three persistent zones", 0, 7, true, 8, 1},
      {"inside the zone that replaced them", 1, 6, false, 8, 1},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.stored, put(*list, at(3, 0, step.lo, step.hi))) << step.what;
    EXPECT_EQ(step.persistentAfter, persistent(*list, {3})) << step.what;
    EXPECT_EQ(step.transientAfter, transient(*list, {3})) << step.what;
  }
  EXPECT_EQ(takeA(*list), 3);
  EXPECT_EQ(takeA(*list), 3);
  EXPECT_EQ(takeA(*list), -1);
  EXPECT_EQ(css->indexedParts(), 1u) << "the persistent states stay";
  lists.clear();
  EXPECT_EQ(css->indexedParts(), 0u);
  EXPECT_EQ(css->liveNodes(), 0u);
}

TEST_P(SweepLineTest, TheCostBoundDropsStatesThatReachIt) {
  measures({"a"});
  auto* list = make();
  pipeline::give(*list, verifier::PRUNING, statetest::costFromMeta);
  int32_t bound = 3;
  pipeline::give(*list, verifier::MINCOST, &bound);
  SymbolicState* costly = at(1, 0, 0, 5, 3);
  const std::size_t pooled = system->pooledStates();
  EXPECT_FALSE(put(*list, costly));
  EXPECT_EQ(system->pooledStates(), pooled + 1) << "the pruned state was given back";
  EXPECT_TRUE(sink.zones.empty());
  EXPECT_TRUE(put(*list, at(1, 0, 0, 5, 2)));
  EXPECT_EQ(list->getValue(1), 1);
}

TEST_P(SweepLineTest, ASuccessorWithoutZonesIsGivenBackAndNotPassedOn) {
  measures({"a"});
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(kindNames[k]);
    auto* list = make(kinds[k]);
    SymbolicState* empty = state(0, 0, 4, 0, {});
    const std::size_t pooled = system->pooledStates();
    EXPECT_FALSE(put(*list, empty));
    EXPECT_EQ(system->pooledStates(), pooled + 1);
    EXPECT_TRUE(sink.zones.empty()) << "the query stage must not see a state that does not exist";
    EXPECT_EQ(list->getValue(1), 0);
    EXPECT_EQ(values(*list).size(), 1u) << "no layer is made for it";
  }
}

TEST_P(SweepLineTest, LayersRankTheirEntriesByThePriorityFunction) {
  measures({"a"});
  auto* list = make(2);
  pipeline::give(*list, verifier::PRIORITYFUNCTION, statetest::costFromMeta);
  for (int m : {3, 1, 2}) {
    ASSERT_TRUE(put(*list, at(1, m, 0, 5, m)));
  }
  std::vector<int> order;
  for (SymbolicStateHandle s = take(*list); s; s = take(*list)) {
    order.push_back(s->metaVariables.values[0]);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "a new layer's order ranks as the prototype does";
}

TEST_P(SweepLineTest, StatisticsAndWhatTheListDoesNotOffer) {
  auto* list = make();
  ASSERT_TRUE(put(*list, at(0, 0)));
  EXPECT_EQ(list->getValue(1), 1);
  EXPECT_EQ(list->getValue(2), 1);
  EXPECT_EQ(list->stateCount(), 0);
  EXPECT_EQ(list->enumerate(), nullptr);
  try {
    list->getValue(3);
    FAIL() << "no exception";
  } catch (const Bug& bug) {
    EXPECT_STREQ(bug.what(), "Unknown statistics ID");
  }
}

TEST_P(SweepLineTest, ANewStateSetOrSystemOnAPreparedListStartsAfresh) {
  measures({"a"});
  auto* list = make();
  ASSERT_TRUE(put(*list, at(1, 0)));
  ASSERT_TRUE(put(*list, at(2, 0)));
  ObjectRef<storage::CSS> other(new storage::CSS(system.get(), GetParam()));
  pipeline::give(*list, verifier::COLOR_STATE_SET, other.get());
  EXPECT_EQ(css->size(), 0u);
  EXPECT_EQ(css->liveNodes(), 0u) << "the old set got its nodes back";
  EXPECT_EQ(list->waitingSize(), 0);
  ASSERT_TRUE(put(*list, at(1, 0)));
  EXPECT_EQ(other->size(), 1u);

  measures({"b"});
  pipeline::give(*list, verifier::SYSTEM, system.get());
  EXPECT_EQ(other->size(), 0u);
  EXPECT_EQ(values(*list), (std::vector<std::vector<int32_t>>{{LOW, LOW}}));
  ASSERT_TRUE(put(*list, at(1, 2)));
  EXPECT_EQ(takeA(*list), 1);
  lists.clear();
  EXPECT_EQ(other->liveNodes(), 0u);
}

TEST_P(SweepLineTest, PrepareNeedsAStateSetAndAnOrder) {
  std::unique_ptr<storage::PassedWaitingList> list(storage::createCSSSweepLinePassedWaitingList());
  pipeline::give(*list, verifier::COLOR_STATE_SET, css.get());
  EXPECT_THROW(list->prepare(), Bug);
}

// The convex-hull kind: one node per discrete state and layer.

TEST_P(SweepLineTest, TheHullListMergesTheZonesOfADiscreteStateWithinItsLayer) {
  measures({"a"});
  auto* list = make(storage::createCHSweepLinePassedWaitingList);
  ASSERT_TRUE(put(*list, at(1, 0, 0, 1)));
  ASSERT_TRUE(put(*list, at(1, 0, 3, 4)));
  EXPECT_EQ(list->getValue(1), 1);
  EXPECT_FALSE(put(*list, at(1, 0, 2, 3))) << "inside the hull";
  EXPECT_FALSE(put(*list, state(0, 0, 1, 0, {box(0, 1), box(3, 4)}))) << "the hull of both zones is covered";
  SymbolicStateHandle s = take(*list);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->relation(*SymbolicStateHandle(at(1, 0, 0, 4))), dbm::RELATION_EQUAL);
  EXPECT_FALSE(take(*list));

  // Merging with a persistent node makes the hull persistent.
  ASSERT_TRUE(put(*list, at(4, 0)));
  ASSERT_EQ(takeA(*list), 4);
  ASSERT_TRUE(put(*list, at(2, 0, 0, 1)));
  ASSERT_EQ(takeA(*list), 2);
  ASSERT_TRUE(put(*list, at(2, 0, 5, 6)));
  EXPECT_EQ(persistent(*list, {2}), 1);
  EXPECT_EQ(transient(*list, {2}), 0);
}

INSTANTIATE_TEST_SUITE_P(Representations, SweepLineTest, testing::Values(false, true), statetest::representationName);

}  // namespace
