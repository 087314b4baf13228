// The coloured state set: the cost table of relateAndEliminate, covering by
// stored nodes, colours and counts, removal of held nodes, table growth,
// loading, meta variables outside identity, the convex-hull widening, and
// the whole release of every node when nothing outside the set holds one;
// in the plain and the compact representation.

#include "storage/CSS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/Exceptions.h"
#include "bench/support/OneLocationProcess.h"
#include "dbm/print.h"
#include "dbm/rawdbm.h"
#include "pipeline/keys.h"
#include "state_testutil.h"

using statetest::box;
using statetest::fed;

namespace {

class CSSTest : public statetest::SystemFixture, public testing::WithParamInterface<bool> {
 protected:
  ~CSSTest() override {
    if (css) {
      EXPECT_EQ(css->liveNodes(), css->size()) << "a node left the table without being freed";
    }
  }

  // Stores a state's single zone as a node of the colour and clears its referenced flag.
  storage::CSS::Node* store(SymbolicState* s, int colour) {
    storage::CSS::Node* node = css->newNode();
    css->insertNode(css->makeKey(*s), s->zone.firstNode()->zone, colour, node);
    css->releaseReference(node);
    return node;
  }

  ObjectRef<storage::CSS> css{new storage::CSS(system.get(), GetParam())};
};

TEST_P(CSSTest, RelateAndEliminateFollowsTheCostTable) {
  struct Case {
    const char* what;
    dbm::dbmref_t newZone;
    int32_t newCost;
    int32_t storedCost;
    int expected;
    int32_t zonesLeft;
  };
  // Stored zone: 2 <= x <= 5.
  const Case cases[] = {
      {"unrelated", box(6, 8), 3, 3, 0, 1},
      {"new includes stored, stored costs as much", box(0, 9), 3, 3, 1, 1},
      {"new includes stored, stored costs more", box(0, 9), 3, 4, 1, 1},
      {"new includes stored, stored cheaper", box(0, 9), 4, 3, 0, 1},
      {"stored includes new, new cheaper", box(3, 4), 2, 3, 0, 1},
      {"stored includes new, same cost", box(3, 4), 3, 3, 2, 0},
      {"stored includes new, new costlier", box(3, 4), 4, 3, 2, 0},
      {"equal, new cheaper", box(2, 5), 2, 3, 1, 1},
      {"equal, same cost", box(2, 5), 3, 3, 2, 0},
      {"equal, new costlier", box(2, 5), 4, 3, 2, 0},
  };
  SymbolicState::setCostFunction(statetest::costFromMeta);
  const int colour = css->newSet();
  for (const Case& c : cases) {
    SymbolicState* stored = state(0, 0, 1, 0, {box(2, 5)}, c.storedCost);
    storage::CSS::Node* node = store(stored, colour);
    dbm::fed_t federation = fed({c.newZone});
    EXPECT_EQ(css->relateAndEliminate(federation, c.newCost, node), c.expected) << c.what;
    EXPECT_EQ(federation.size(), c.zonesLeft) << c.what;
    css->moveToSet(node, 0);
    System::releaseState(stored);
  }
}

TEST_P(CSSTest, ZonesRemovedBeforeAnEarlyAnswerStayRemoved) {
  const int colour = css->newSet();
  SymbolicState* stored = state(0, 0, 1, 0, {box(2, 5)});
  storage::CSS::Node* node = store(stored, colour);
  // The list is walked from its front: the covered zone goes, then the
  // including one answers 1.
  dbm::fed_t federation = fed({box(3, 4), box(0, 9)});
  EXPECT_EQ(css->relateAndEliminate(federation, 0, node), 1);
  EXPECT_EQ(federation.size(), 1);
  System::releaseState(stored);
}

TEST_P(CSSTest, RelateWithStoredCoversRemovesAndReducesByColour) {
  const int mine = css->newSet();
  const int other = css->newSet();
  SymbolicState* small = state(1, 2, 7, 0, {box(2, 3)});
  SymbolicState* big = state(1, 2, 7, 0, {box(10, 20)});
  store(small, mine);
  store(small, other);
  store(big, mine);

  // Covers the small node of each colour; one of the new zones is covered by the big node.
  SymbolicState* s = state(1, 2, 7, 0, {box(0, 5), box(12, 13)});
  EXPECT_FALSE(css->relateWithStored(css->makeKey(*s), s->zone, {mine}, {mine}));
  EXPECT_EQ(s->zone.size(), 1) << "the zone inside the big node leaves";
  EXPECT_EQ(css->count(mine), 1) << "the small node of the removable colour goes";
  EXPECT_EQ(css->count(other), 1) << "the other colour is not looked at";

  // Only testing: nothing is removed, the state is covered.
  SymbolicState* inside = state(1, 2, 7, 0, {box(11, 12)});
  EXPECT_TRUE(css->relateWithStored(css->makeKey(*inside), inside->zone, {}, {mine}));
  EXPECT_EQ(css->count(mine), 1);

  // Another discrete part finds nothing.
  SymbolicState* elsewhere = state(1, 2, 8, 0, {box(11, 12)});
  EXPECT_FALSE(css->relateWithStored(css->makeKey(*elsewhere), elsewhere->zone, {}, {mine}));
  EXPECT_EQ(elsewhere->zone.size(), 1);
  for (SymbolicState* x : {small, big, s, inside, elsewhere}) {
    System::releaseState(x);
  }
}

// A list that must know whether a removed node had one of its colours (the
// sweep-line list: a state replacing a persistent node becomes persistent)
// watches that colour, whether the part is walked along its chain or
// through its zone index. The stored zones are x in [3k, 3k + 1], of the
// watched colour for odd k.
TEST_P(CSSTest, RelateWithStoredTellsWhetherANodeOfTheWatchedColourWent) {
  const int kept = css->newSet();
  const int watched = css->newSet();
  struct Case {
    const char* what;
    int stored;    // nodes of the part; INDEX_THRESHOLD or more get a zone index
    int lo, hi;    // the new zone
    bool removed;  // one watched node goes, or none
  };
  const Case cases[] = {
      {"chain: covers a watched node", 3, 2, 5, true},       {"chain: covers a kept node only", 3, 0, 2, false},
      {"chain: covers nothing", 3, 10, 11, false},           {"index: covers a watched node", 12, 20, 23, true},
      {"index: covers a kept node only", 12, 17, 20, false}, {"index: covers kept and watched nodes", 12, 0, 4, true},
  };
  std::vector<SymbolicState*> states;
  int part = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++part;
    for (int k = 0; k < c.stored; ++k) {
      states.push_back(state(0, 1, part, 0, {box(3 * k, 3 * k + 1)}));
      store(states.back(), k % 2 != 0 ? watched : kept);
    }
    const std::size_t indexedBefore = css->indexedParts();
    if (c.stored >= static_cast<int>(storage::CSS::INDEX_THRESHOLD)) {
      states.push_back(state(0, 1, part, 0, {box(1000, 1001)}));
      ASSERT_FALSE(css->relateWithStored(css->makeKey(*states.back()), states.back()->zone, {}, {}));
      ASSERT_EQ(indexedBefore + 1, css->indexedParts()) << "the part is walked through its index";
    }
    const int32_t watchedBefore = css->count(watched);
    states.push_back(state(0, 1, part, 0, {box(c.lo, c.hi)}));
    storage::CSS::Watch watch{watched};
    EXPECT_FALSE(css->relateWithStored(css->makeKey(*states.back()), states.back()->zone, {kept, watched},
                                       {kept, watched}, &watch));
    EXPECT_EQ(c.removed, watch.removed);
    EXPECT_EQ(c.removed ? 1 : 0, watchedBefore - css->count(watched));
  }
  for (SymbolicState* x : states) {
    System::releaseState(x);
  }
}

TEST_P(CSSTest, EqualZonesAtEqualCostKeepTheNodeAndAtLowerCostCoverIt) {
  SymbolicState::setCostFunction(statetest::costFromMeta);
  const int colour = css->newSet();
  SymbolicState* stored = state(0, 0, 1, 0, {box(2, 5)}, 5);
  store(stored, colour);
  SymbolicState* same = state(0, 0, 1, 0, {box(2, 5)}, 5);
  EXPECT_TRUE(css->relateWithStored(css->makeKey(*same), same->zone, {colour}, {colour}));
  EXPECT_EQ(css->count(colour), 1);
  SymbolicState* cheaper = state(0, 0, 1, 0, {box(2, 5)}, 4);
  EXPECT_FALSE(css->relateWithStored(css->makeKey(*cheaper), cheaper->zone, {colour}, {colour}));
  EXPECT_EQ(cheaper->zone.size(), 1);
  EXPECT_EQ(css->count(colour), 0) << "the costlier stored node is covered and removed";
  for (SymbolicState* x : {stored, same, cheaper}) {
    System::releaseState(x);
  }
}

// Many zones of one discrete state, as max-bound extrapolation leaves them,
// against federations of several zones: relateWithStored must relate,
// keep and remove exactly as the relations of the matrices say, walking the
// stored nodes in chain order, also when earlier zones of the federation
// leave it and later ones are still to be related; with few nodes (along
// the chain) and with many (through the zone index), and after the table
// has grown, which reverses the chains.
TEST_P(CSSTest, RelateWithStoredAgreesWithTheMatricesOnManyZonesOfOneState) {
  std::mt19937 rng(29);
  const auto randomZone = [&rng] {
    for (;;) {
      const int lo = static_cast<int>(rng() % 6), hi = lo + static_cast<int>(rng() % 8);
      const int loY = static_cast<int>(rng() % 6), hiY = loY + static_cast<int>(rng() % 8);
      const int difference = static_cast<int>(rng() % 9) - 4;
      const int i = 1 + static_cast<int>(rng() % 2);
      using statetest::atLeast;
      using statetest::le;
      using statetest::upTo;
      const dbm::dbmref_t z =
          rng() % 2 != 0
              ? statetest::zone({atLeast(1, lo), upTo(1, hi), atLeast(2, loY), upTo(2, hiY), le(i, 3 - i, difference)})
              : statetest::zone({atLeast(1, lo), upTo(1, hi), le(2, 1, difference)});
      if (!z.isEmpty()) {
        return z;
      }
    }
  };
  const auto same = [](const dbm::dbmref_t& a, const dbm::dbmref_t& b) {
    return std::equal(a.matrix(), a.matrix() + 9, b.matrix());
  };
  const int colour = css->newSet();
  std::vector<SymbolicState*> fillers;
  for (int round = 0; round < 400; ++round) {
    const std::string input = "round " + std::to_string(round);
    if (round == 200) {
      // Other discrete parts, enough to make the table grow once (twice
      // would restore the order).
      for (int k = 0; k < 10000; ++k) {
        fillers.push_back(state(0, 0, k, 1, {randomZone()}));
        store(fillers.back(), colour);
      }
      ASSERT_EQ(8192u, css->bucketCount());
    }
    // Parts 4 and 5 take their nodes two at a time, so that a growth in
    // between reverses the order of a part's older nodes.
    std::vector<SymbolicState*> states;
    const int part = 4 + round % 2;
    const int storedCount = round < 100 ? 1 + static_cast<int>(rng() % 6) : 6 + static_cast<int>(rng() % 10);
    for (int k = 0; k < storedCount; ++k) {
      states.push_back(state(2, 1, part, 0, {randomZone()}));
      store(states.back(), colour);
    }
    SymbolicState* s = state(2, 1, part, 0, {});
    const int zoneCount = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < zoneCount; ++k) {
      dbm::FedNode* fedNode = dbm::allocFedNode(nullptr);
      fedNode->zone = rng() % 3 == 0 ? states[rng() % states.size()]->zone.firstNode()->zone : randomZone();
      s->zone.pushNode(fedNode);
    }
    std::vector<dbm::dbmref_t> left;
    for (const dbm::FedNode* n = s->zone.firstNode(); n != nullptr; n = n->next) {
      left.push_back(n->zone);
    }

    // The expected outcome, walking the chain.
    std::vector<std::pair<storage::CSS::Node*, dbm::dbmref_t>> chain;
    for (storage::CSS::Node* n = css->find(css->makeKey(*s), {colour}); n != nullptr;
         n = css->nextSameDiscrete(n, {colour})) {
      dbm::dbmref_t z;
      css->zoneStorage().load(z, n->zone);
      chain.emplace_back(n, z);
    }
    std::vector<storage::CSS::Node*> expectedLeft;
    bool covered = false;
    for (const auto& [node, z] : chain) {
      bool removed = false;
      for (std::size_t k = 0; k < left.size() && !covered;) {
        const dbm::Relation r = dbm::relationRaw(left[k].matrix(), z.matrix(), 3);
        if (r == dbm::RELATION_SUPERSET) {
          removed = true;
          break;
        }
        if (r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL) {
          left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
          covered = left.empty();
        } else {
          ++k;
        }
      }
      if (!removed) {
        expectedLeft.push_back(node);
      }
    }

    EXPECT_EQ(covered, css->relateWithStored(css->makeKey(*s), s->zone, {colour}, {colour})) << input;
    if (!covered) {
      ASSERT_EQ(static_cast<int>(left.size()), s->zone.size()) << input;
      std::size_t k = 0;
      for (const dbm::FedNode* n = s->zone.firstNode(); n != nullptr; n = n->next, ++k) {
        EXPECT_TRUE(same(left[k], n->zone)) << input << ", zone " << k;
      }
    }
    // Which nodes went depends on the order when stored zones nest.
    std::vector<storage::CSS::Node*> found;
    for (storage::CSS::Node* n = css->find(css->makeKey(*s), {colour}); n != nullptr;
         n = css->nextSameDiscrete(n, {colour})) {
      found.push_back(n);
    }
    EXPECT_EQ(expectedLeft, found) << input;
    // The part keeps half of its nodes into the next rounds.
    for (storage::CSS::Node* n = css->find(css->makeKey(*s), {colour}); n != nullptr;) {
      storage::CSS::Node* following = css->nextSameDiscrete(n, {colour});
      if (rng() % 2 == 0) {
        css->moveToSet(n, 0);
      }
      n = following;
    }
    for (SymbolicState* x : states) {
      System::releaseState(x);
    }
    System::releaseState(s);
  }
  for (SymbolicState* x : fillers) {
    System::releaseState(x);
  }
}

// Through the zone index, relations are answered as the zone storage
// answers them: exact, or inclusion only when exact relations are off (a
// new zone around stored ones then removes none of them).
TEST_P(CSSTest, TheZoneIndexAnswersAsTheZoneStorageSetting) {
  for (const bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "inclusion only");
    css = new storage::CSS(system.get(), GetParam());
    css->zoneStorage().setProperty(base::EXACT_RELATION, &exact);
    const int colour = css->newSet();
    std::vector<SymbolicState*> states;
    for (int k = 0; k < 12; ++k) {
      states.push_back(state(2, 1, 4, 0, {box(3 * k, 3 * k + 1)}));
      store(states.back(), colour);
    }
    const auto nodesOfThePart = [&] {
      int count = 0;
      for (auto* n = css->find(css->makeKey(*states[0]), {colour}); n != nullptr;
           n = css->nextSameDiscrete(n, {colour})) {
        ++count;
      }
      return count;
    };
    // Related along all twelve nodes of the chain: the part gets its index.
    states.push_back(state(2, 1, 4, 0, {box(100, 101)}));
    EXPECT_FALSE(css->relateWithStored(css->makeKey(*states.back()), states.back()->zone, {colour}, {colour}));
    states.push_back(state(2, 1, 4, 0, {box(6, 7)}));
    EXPECT_TRUE(css->relateWithStored(css->makeKey(*states.back()), states.back()->zone, {colour}, {colour}));
    states.push_back(state(2, 1, 4, 0, {box(0, 40)}));
    EXPECT_FALSE(css->relateWithStored(css->makeKey(*states.back()), states.back()->zone, {colour}, {colour}));
    EXPECT_EQ(exact ? 0 : 12, nodesOfThePart());
    for (SymbolicState* x : states) {
      System::releaseState(x);
    }
  }
}

// Nested stored zones make the order count: walking the chain, a zone that
// includes one node and lies inside a later one first removes the inner
// node and is then covered. The table's growth reverses the chain, and the
// zone index of the discrete part must follow it.
TEST_P(CSSTest, TheZoneIndexFollowsTheChainWhenTheTableGrows) {
  using statetest::le;
  const int colour = css->newSet();
  std::vector<SymbolicState*> states;
  const auto add = [&](int a, const dbm::dbmref_t& z) {
    states.push_back(state(1, 1, a, 0, {z}));
    return store(states.back(), colour);
  };
  for (int k = 10; k < 18; ++k) {
    add(3, statetest::zone({le(2, 0, k), le(0, 2, -k)}));  // y == k: unrelated to the zones below
  }
  storage::CSS::Node* inner = add(3, box(2, 3));
  add(3, box(0, 9));
  // Relating along the chain with ten nodes indexes the part.
  SymbolicState* probe = state(1, 1, 3, 0, {box(20, 21)});
  EXPECT_FALSE(css->relateWithStored(css->makeKey(*probe), probe->zone, {colour}, {colour}));
  for (int k = 0; css->bucketCount() == 4096; ++k) {
    add(100 + k, box(0, 1));
  }
  ASSERT_EQ(8192u, css->bucketCount());
  // Chain now: y == 10 .. 17, then [2,3], then [0,9].
  SymbolicState* between = state(1, 1, 3, 0, {box(1, 5)});
  EXPECT_TRUE(css->relateWithStored(css->makeKey(*between), between->zone, {colour}, {colour}));
  std::size_t left = 0;
  for (storage::CSS::Node* n = css->find(css->makeKey(*between), {colour}); n != nullptr;
       n = css->nextSameDiscrete(n, {colour})) {
    EXPECT_NE(inner, n) << "the inner node comes first after the growth and is removed";
    ++left;
  }
  EXPECT_EQ(9u, left);
  for (SymbolicState* x : states) {
    System::releaseState(x);
  }
  System::releaseState(probe);
  System::releaseState(between);
}

// A federation whose record another handle shares is unshared while it is
// related, which copies its zone list; each zone must still be related by
// its own bound bytes: box(1,2) lies inside the stored box(0,3) and goes,
// box(5,6) is new and stays.
TEST_P(CSSTest, ASharedFederationMeetsAnIndexedPartZoneByZone) {
  using statetest::le;
  const int colour = css->newSet();
  std::vector<SymbolicState*> states;
  for (int k = 10; k < 18; ++k) {
    states.push_back(state(1, 1, 3, 0, {statetest::zone({le(2, 0, k), le(0, 2, -k)})}));  // y == k
    store(states.back(), colour);
  }
  states.push_back(state(1, 1, 3, 0, {box(0, 3)}));
  store(states.back(), colour);
  // Related along the chain of nine nodes: the part gets its index.
  states.push_back(state(1, 1, 3, 0, {box(20, 21)}));
  ASSERT_FALSE(css->relateWithStored(css->makeKey(*states.back()), states.back()->zone, {colour}, {colour}));
  ASSERT_EQ(1u, css->indexedParts());

  SymbolicState* s = state(1, 1, 3, 0, {box(1, 2), box(5, 6)});
  const dbm::fed_t sharer = s->zone;
  EXPECT_FALSE(css->relateWithStored(css->makeKey(*s), s->zone, {colour}, {colour}));
  ASSERT_EQ(1, s->zone.size());
  EXPECT_EQ(dbm::RELATION_EQUAL, dbm::relationRaw(s->zone.firstNode()->zone.matrix(), box(5, 6).matrix(), 3))
      << "the covered box(1,2) goes, the new box(5,6) stays";
  EXPECT_EQ(2, sharer.size()) << "the other handle keeps its zones";
  EXPECT_EQ(9, css->count(colour)) << "no stored node is covered";
  for (SymbolicState* x : states) {
    System::releaseState(x);
  }
  System::releaseState(s);
}

// An index lives as long as its part has a node: removing the last one
// erases it, whether the nodes go one by one or with their colour, and a
// part that fills again is indexed again.
TEST_P(CSSTest, AnEmptiedPartLosesItsZoneIndex) {
  using statetest::le;
  const int colour = css->newSet();
  const int other = css->newSet();
  std::vector<SymbolicState*> states;
  const auto fill = [&](int part, int count) {
    std::vector<storage::CSS::Node*> nodes;
    for (int k = 0; k < count; ++k) {
      states.push_back(state(1, 1, part, 0, {statetest::zone({le(2, 0, k), le(0, 2, -k)})}));
      nodes.push_back(store(states.back(), k % 2 == 0 ? colour : other));
    }
    states.push_back(state(1, 1, part, 0, {box(20, 21)}));
    EXPECT_FALSE(css->relateWithStored(css->makeKey(*states.back()), states.back()->zone, {}, {}));
    return nodes;
  };
  for (const bool byColour : {false, true}) {
    SCOPED_TRACE(byColour ? "removed by colour" : "removed one by one");
    std::vector<storage::CSS::Node*> first = fill(5, 40);
    std::vector<storage::CSS::Node*> second = fill(6, 12);
    ASSERT_EQ(2u, css->indexedParts());
    if (byColour) {
      css->removeSets({colour}, 0);
      EXPECT_EQ(2u, css->indexedParts()) << "each part keeps the nodes of the other colour";
      css->removeSets({other}, 0);
      EXPECT_EQ(0u, css->indexedParts());
    } else {
      // Oldest first, then newest first.
      for (storage::CSS::Node* n : first) {
        css->moveToSet(n, 0);
      }
      EXPECT_EQ(1u, css->indexedParts());
      for (auto n = second.rbegin(); n != second.rend(); ++n) {
        css->moveToSet(*n, 0);
      }
      EXPECT_EQ(0u, css->indexedParts());
    }
    EXPECT_EQ(0u, css->size());
  }
  fill(5, 10);
  EXPECT_EQ(1u, css->indexedParts()) << "a part filled again is indexed again";
  css->removeSets({colour, other}, 0);
  for (SymbolicState* x : states) {
    System::releaseState(x);
  }
}

TEST_P(CSSTest, AnEmptyFederationIsCoveredExactlyWhenItsDiscretePartIsStored) {
  const int colour = css->newSet();
  SymbolicState* empty = state(0, 1, 3, 0, {});
  EXPECT_FALSE(css->relateWithStored(css->makeKey(*empty), empty->zone, {colour}, {colour}));
  SymbolicState* stored = state(0, 1, 3, 0, {box(0, 1)});
  store(stored, colour);
  EXPECT_TRUE(css->relateWithStored(css->makeKey(*empty), empty->zone, {colour}, {colour}));
  System::releaseState(empty);
  System::releaseState(stored);
}

TEST_P(CSSTest, MetaVariablesTakeNoPartInLookupsButAreLoaded) {
  const int colour = css->newSet();
  SymbolicState* stored = state(2, 1, -40000, 9, {box(1, 4)}, 3);
  storage::CSS::Node* node = store(stored, colour);
  SymbolicState* probe = state(2, 1, -40000, 9, {box(1, 4)}, -2);
  EXPECT_EQ(css->find(css->makeKey(*probe), {colour}), node);
  EXPECT_EQ(css->find(css->makeKey(*probe), {}), node) << "the empty set accepts every colour";
  EXPECT_EQ(css->find(css->makeKey(*probe), {colour + 1}), nullptr);

  SymbolicState* loaded = state(0, 0, 0, 0, {});
  css->load(node, *loaded);
  EXPECT_TRUE(loaded->equalDiscrete(*stored));
  EXPECT_EQ(loaded->metaVariables.values[0], 3);
  EXPECT_EQ(loaded->relation(*stored), dbm::RELATION_EQUAL);

  css->dropMetaVariables(node);
  EXPECT_EQ(css->find(css->makeKey(*probe), {colour}), node);
  css->load(node, *loaded);
  EXPECT_EQ(loaded->metaVariables.values[0], 0) << "dropped meta variables load as zeros";
  for (SymbolicState* x : {stored, probe, loaded}) {
    System::releaseState(x);
  }
}

TEST_P(CSSTest, ColoursAreNeverReusedAndCountsFollowMoves) {
  EXPECT_EQ(css->newSet(), 1);
  EXPECT_EQ(css->newSet(), 2);
  EXPECT_EQ(css->newSet(), 3) << "even though colours 1 and 2 hold nothing";
  SymbolicState* s = state(0, 0, 1, 0, {box(0, 1)});
  storage::CSS::Node* node = store(s, 1);
  css->moveToSet(node, 1);
  EXPECT_EQ(css->count(1), 1) << "moving to the same colour changes nothing";
  css->moveToSet(node, 3);
  EXPECT_EQ(css->count(1), 0);
  EXPECT_EQ(css->count(3), 1);
  css->removeSets({3}, 2);
  EXPECT_EQ(node->colour(), 2);
  EXPECT_EQ(css->count(2), 1);
  css->removeSets({2}, 0);
  EXPECT_EQ(css->size(), 0u);
  EXPECT_EQ(css->liveNodes(), 0u);
  System::releaseState(s);
}

TEST_P(CSSTest, ARemovedNodeIsKeptForItsHolder) {
  const int colour = css->newSet();
  SymbolicState* s = state(0, 0, 1, 0, {box(0, 1)});
  storage::CSS::Node* node = css->newNode();
  css->insertNode(css->makeKey(*s), s->zone.firstNode()->zone, colour, node);
  ASSERT_TRUE(node->referenced());
  css->moveToSet(node, 0);
  EXPECT_EQ(node->colour(), 0);
  EXPECT_TRUE(node->referenced());
  EXPECT_EQ(node->zone, nullptr) << "its storage handles are released";
  EXPECT_EQ(css->count(colour), 0);
  EXPECT_EQ(css->size(), 0u);
  EXPECT_EQ(css->liveNodes(), 1u);
  css->freeNode(node);
  EXPECT_EQ(css->liveNodes(), 0u);
  System::releaseState(s);
}

TEST_P(CSSTest, TheTableDoublesAtThe8193rdNodeAndIterationSeesEveryNode) {
  const int colour = css->newSet();
  const int other = css->newSet();
  EXPECT_EQ(css->bucketCount(), 4096u);
  SymbolicState* s = state(0, 0, 0, 0, {box(0, 1)});
  for (int i = 0; i < 8193; ++i) {
    s->variables.values[0] = i;
    store(s, i % 2 == 0 ? colour : other);
    if (i == 8191) {
      EXPECT_EQ(css->bucketCount(), 4096u);
      EXPECT_EQ(css->limit(), 8192u);
    }
  }
  EXPECT_EQ(css->bucketCount(), 8192u);
  EXPECT_EQ(css->limit(), 16384u);
  int seen = 0;
  for (storage::CSS::Node* n = css->first({other}); n != nullptr; n = css->next(n, {other})) {
    EXPECT_EQ(n->colour(), other);
    ++seen;
  }
  EXPECT_EQ(seen, 4096);
  for (int i : {0, 4000, 8192}) {
    s->variables.values[0] = i;
    EXPECT_NE(css->find(css->makeKey(*s), {}), nullptr) << i;
  }
  System::releaseState(s);
}

TEST_P(CSSTest, WidenWithNodeMakesTheHull) {
  const int colour = css->newSet();
  SymbolicState* stored = state(0, 0, 1, 0, {box(6, 8)});
  storage::CSS::Node* node = store(stored, colour);
  dbm::fed_t federation = fed({box(0, 1), box(2, 3)});
  css->widenWithNode(federation, node);
  ASSERT_EQ(federation.size(), 1);
  EXPECT_EQ(federation.relationWithZone(box(0, 8)), dbm::RELATION_EQUAL);
  System::releaseState(stored);
}

TEST_P(CSSTest, RelationWithNodeAsksForAnIncludedZoneAtNoHigherCost) {
  SymbolicState::setCostFunction(statetest::costFromMeta);
  const int colour = css->newSet();
  SymbolicState* stored = state(0, 0, 1, 0, {box(2, 5)}, 5);
  storage::CSS::Node* node = store(stored, colour);
  EXPECT_TRUE(css->relationWithNode(fed({box(0, 9), box(3, 4)}), 5, node));
  EXPECT_FALSE(css->relationWithNode(fed({box(3, 4)}), 4, node)) << "the node costs more";
  EXPECT_FALSE(css->relationWithNode(fed({box(0, 9)}), 5, node));
  System::releaseState(stored);
}

// What may still point into a set when all its nodes are removed, and
// whether the removal then releases them whole. A whole release empties
// the tables and restarts the word pool; a walk leaves the pool's bump
// about where it was (freed nodes go to its free lists).
enum class Holder {
  NOTHING,            // every node released by its list
  WAITING_ENTRY,      // a list still holds a node in the table
  TAKEN_OUT_ENTRY,    // a list holds a node already taken out of the table
  NODE_NOT_STORED,    // a node made for a store that has not happened yet
  OTHER_COLOUR,       // a node of a colour not removed stays in the table
  ZONE_STORAGE_USER,  // someone else holds the zone storage and a zone of it
  ZONE_STORED_APART,  // a zone stored through the zone storage, not by a node
};

TEST_P(CSSTest, RemovingEveryNodeReleasesThemWholeOnlyWhenNothingOutsideHoldsOne) {
  struct Case {
    const char* what;
    Holder holder;
    bool whole;
  };
  const Case cases[] = {
      {"nothing held", Holder::NOTHING, true},
      {"a waiting entry holds a node", Holder::WAITING_ENTRY, false},
      {"a list holds a node taken out", Holder::TAKEN_OUT_ENTRY, false},
      {"a node is made and not stored", Holder::NODE_NOT_STORED, false},
      {"a node of another colour stays", Holder::OTHER_COLOUR, false},
      {"another holder stored into the zone storage", Holder::ZONE_STORAGE_USER, false},
      {"a zone is stored apart from the nodes", Holder::ZONE_STORED_APART, false},
  };
  const uint32_t poolWords = base::DataAllocator::POOL_WORDS;
  for (const Case& c : cases) {
    css = new storage::CSS(system.get(), GetParam());
    const int passed = css->newSet();
    const int waiting = css->newSet();
    const int other = css->newSet();
    // Ten discrete parts of twelve zones x == i each (none includes
    // another), alternately passed and waiting; part 0 gets a zone index.
    std::vector<SymbolicState*> states;
    for (int part = 0; part < 10; ++part) {
      for (int i = 0; i < 12; ++i) {
        states.push_back(state(part % 3, 0, part, 0, {box(i, i)}));
        store(states.back(), i % 2 == 0 ? passed : waiting);
      }
    }
    SymbolicState* probe = state(0, 0, 0, 0, {box(100, 100)});
    dbm::fed_t probeZones = probe->zone;
    EXPECT_FALSE(css->relateWithStored(css->makeKey(*probe), probeZones, {}, {}));
    ASSERT_EQ(css->indexedParts(), 1u) << c.what;

    SymbolicState* extra = state(2, 2, 50, 0, {box(7, 9)});
    storage::CSS::Node* held = nullptr;
    ObjectRef<storage::ZoneStorage> zoneUser;
    storage::StoredZone usersZone = nullptr;
    switch (c.holder) {
      case Holder::NOTHING:
        break;
      case Holder::WAITING_ENTRY:
        held = css->storeNode(css->makeKey(*extra), extra->zone.firstNode()->zone, waiting);
        break;
      case Holder::TAKEN_OUT_ENTRY:
        held = css->storeNode(css->makeKey(*extra), extra->zone.firstNode()->zone, passed);
        css->moveToSet(held, 0);
        break;
      case Holder::NODE_NOT_STORED:
        held = css->newNode();
        break;
      case Holder::OTHER_COLOUR:
        store(extra, other);
        break;
      case Holder::ZONE_STORAGE_USER:
        zoneUser = &css->zoneStorage();
        usersZone = zoneUser->store(extra->zone.firstNode()->zone, 77);
        break;
      case Holder::ZONE_STORED_APART:
        usersZone = css->zoneStorage().store(extra->zone.firstNode()->zone, 77);
        break;
    }
    EXPECT_EQ(css->wholeReleaseAllowed({passed, waiting}), c.whole) << c.what;

    css->removeSets({passed, waiting}, 0);

    EXPECT_EQ(css->count(passed), 0) << c.what;
    EXPECT_EQ(css->count(waiting), 0) << c.what;
    EXPECT_EQ(css->indexedParts(), 0u) << c.what;
    if (c.whole) {
      EXPECT_EQ(css->size(), 0u) << c.what;
      EXPECT_EQ(css->liveNodes(), 0u) << c.what;
      EXPECT_EQ(css->wordAllocator().getPoolCount(), 1u) << c.what;
      EXPECT_EQ(css->wordAllocator().getWordsLeftInPool(), poolWords) << c.what << ": the pool starts over";
    } else {
      EXPECT_LT(css->wordAllocator().getWordsLeftInPool(), poolWords) << c.what << ": the nodes were walked";
    }
    // New states take the words the removed ones had; what is held must
    // still read as it was.
    for (SymbolicState* s : states) {
      s->variables.values[1] = 1;
      store(s, passed);
    }
    switch (c.holder) {
      case Holder::NOTHING:
        break;
      case Holder::WAITING_ENTRY:
      case Holder::TAKEN_OUT_ENTRY:
        EXPECT_EQ(held->colour(), 0) << c.what;
        EXPECT_TRUE(held->referenced()) << c.what;
        EXPECT_EQ(css->liveNodes(), css->size() + 1) << c.what;
        css->releaseReference(held);
        break;
      case Holder::NODE_NOT_STORED:
        css->freeNode(held);
        break;
      case Holder::OTHER_COLOUR: {
        storage::CSS::Node* kept = css->find(css->makeKey(*extra), {other});
        ASSERT_NE(kept, nullptr) << c.what;
        SymbolicState* loaded = state(0, 0, 0, 0, {});
        css->load(kept, *loaded);
        EXPECT_EQ(loaded->relation(*extra), dbm::RELATION_EQUAL) << c.what;
        EXPECT_EQ(css->count(other), 1) << c.what;
        System::releaseState(loaded);
        break;
      }
      case Holder::ZONE_STORAGE_USER:
      case Holder::ZONE_STORED_APART: {
        dbm::dbmref_t loaded;
        css->zoneStorage().load(loaded, usersZone);
        EXPECT_EQ(dbm::relationRaw(loaded.matrix(), extra->zone.firstNode()->zone.matrix(), 3), dbm::RELATION_EQUAL)
            << c.what;
        css->zoneStorage().release(usersZone);
        break;
      }
    }
    EXPECT_EQ(css->heldNodes(), 0u) << c.what;
    // The set works on: every state stored again is found and covers itself.
    for (SymbolicState* s : states) {
      dbm::fed_t zones = s->zone;
      EXPECT_TRUE(css->relateWithStored(css->makeKey(*s), zones, {}, {passed})) << c.what;
      System::releaseState(s);
    }
    System::releaseState(probe);
    System::releaseState(extra);
    EXPECT_EQ(css->liveNodes(), css->size()) << c.what;
  }
}

// In a large search one zone is the zone of many states, more than a zone
// node's own count can tell (it stays permanent at 0xffff).
TEST_P(CSSTest, AZoneOfMoreNodesThanItsCountTellsIsStillReleasedWhole) {
  const int colour = css->newSet();
  SymbolicState* s = state(0, 0, 0, 0, {box(0, 1)});
  for (int i = 0; i < 0x10001; ++i) {
    s->variables.values[0] = i;
    store(s, colour);
  }
  EXPECT_TRUE(css->wholeReleaseAllowed({colour}));
  css->removeSets({colour}, 0);
  EXPECT_EQ(css->liveNodes(), 0u);
  EXPECT_EQ(css->wordAllocator().getWordsLeftInPool(), base::DataAllocator::POOL_WORDS);
  System::releaseState(s);
}

TEST_P(CSSTest, HeldNodesFollowEveryWayAListLetsGo) {
  const int colour = css->newSet();
  SymbolicState* s = state(0, 0, 1, 0, {box(0, 1)});
  const storage::CSS::Key key = css->makeKey(*s);
  const dbm::dbmref_t& zone = s->zone.firstNode()->zone;
  storage::CSS::Node* released = css->storeNode(key, zone, colour);
  storage::CSS::Node* takenOut = css->storeNode(key, box(0, 2), colour);
  storage::CSS::Node* freed = css->storeNode(key, box(0, 3), colour);
  EXPECT_EQ(css->heldNodes(), 3u);
  css->releaseReference(released);
  css->releaseReference(released);
  EXPECT_EQ(css->heldNodes(), 2u) << "a second release of a node in the table counts once";
  css->moveToSet(takenOut, 0);
  css->moveToSet(freed, 0);
  EXPECT_EQ(css->heldNodes(), 2u) << "taken out, they are still held";
  css->releaseReference(takenOut);
  css->freeNode(freed);
  EXPECT_EQ(css->heldNodes(), 0u);
  css->withdrawNode(css->storeNode(key, box(0, 4), colour));
  EXPECT_EQ(css->heldNodes(), 0u);
  EXPECT_TRUE(css->wholeReleaseAllowed({colour}));
  System::releaseState(s);
}

TEST_P(CSSTest, SetsOnASharedZoneTableReleaseTheirOwnReferencesWhole) {
  const auto shared = std::make_shared<storage::SharedZoneTable>();
  ObjectRef<storage::CSS> first(new storage::CSS(system.get(), GetParam(), 1024, shared));
  ObjectRef<storage::CSS> second(new storage::CSS(system.get(), GetParam(), 1024, shared));
  const int firstColour = first->newSet();
  const int secondColour = second->newSet();
  std::vector<SymbolicState*> states;
  for (int i = 0; i < 40; ++i) {
    states.push_back(state(i % 3, 0, i, 0, {box(i % 10, i % 10 + 1)}));
    for (storage::CSS* set : {first.get(), second.get()}) {
      set->releaseReference(set->storeNode(set->makeKey(*states.back()), states.back()->zone.firstNode()->zone,
                                           set == first.get() ? firstColour : secondColour));
    }
  }
  ASSERT_EQ(shared->nodeCount(), 10u) << "both sets store the same ten zones";
  ASSERT_TRUE(first->wholeReleaseAllowed({firstColour}));

  first->removeSets({firstColour}, 0);

  EXPECT_EQ(first->size(), 0u);
  EXPECT_EQ(first->wordAllocator().getWordsLeftInPool(), base::DataAllocator::POOL_WORDS);
  EXPECT_EQ(shared->nodeCount(), 10u) << "the other set still references every zone";
  for (SymbolicState* s : states) {
    storage::CSS::Node* node = second->find(second->makeKey(*s), {secondColour});
    ASSERT_NE(node, nullptr);
    SymbolicState* loaded = state(0, 0, 0, 0, {});
    second->load(node, *loaded);
    EXPECT_EQ(loaded->relation(*s), dbm::RELATION_EQUAL);
    System::releaseState(loaded);
  }
  // Destroyed with its nodes still stored, the other set gives back its
  // references too: nothing is left in the shared table.
  second = nullptr;
  EXPECT_EQ(shared->nodeCount(), 0u);
  for (SymbolicState* s : states) {
    System::releaseState(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Representations, CSSTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Compact" : "Plain"; });

}  // namespace

namespace {

// relateWithStored against a plain list of the part's nodes related with the
// exact relation of the matrices, in every dimension from one clock to
// eight: bound bytes while they are at most 48 (up to seven clocks), the
// summaries beyond; constants small enough for exact bytes, near where the
// bytes clamp, and up to several thousand; strict and non-strict bounds,
// unbounded clocks; stored zones that nest, new zones equal to, inside and
// around stored ones; federations of up to four zones, in half the rounds
// shared with another handle; costs; colour sets with and without removable
// colours; nodes removed one by one and by colour between the rounds, and
// the table's growth, which reverses the chains and the indexes with them.
class CSSRandomTest : public testing::TestWithParam<std::tuple<uint32_t, bool>> {
 protected:
  CSSRandomTest() {
    ChannelTable::global().clear();
    system->addClockVariable("t(0)");
    for (uint32_t c = 1; c < dim; ++c) {
      system->addClockVariable("x" + std::to_string(c));
    }
    system->addStateVariable("part", 0, 1 << 20, 0);
    system->addMetaVariable("m", -5, 5, 0);
    process = benchmodels::addOneLocationProcess(*system);
    css = new storage::CSS(system.get(), std::get<1>(GetParam()));
  }
  ~CSSRandomTest() override {
    EXPECT_EQ(css->liveNodes(), css->size()) << "a node left the table without being freed";
    css = nullptr;
    SymbolicState::setCostFunction(nullptr);
    ChannelTable::global().clear();
  }

  /** A pooled state of the part, with the zones in list order and the cost; the caller releases it. */
  SymbolicState* state(int part, const std::vector<dbm::dbmref_t>& zones, int cost) {
    SymbolicState* s = system->newState();
    s->setLocation(0, process->locations[0]);
    s->variables.values[0] = part;
    s->metaVariables.values[0] = cost;
    dbm::fed_t federation(dim);
    for (auto z = zones.rbegin(); z != zones.rend(); ++z) {
      dbm::FedNode* node = dbm::allocFedNode(nullptr);
      node->zone = *z;
      federation.pushNode(node);
    }
    s->zone = federation;
    s->keepInPassed = 0;
    s->traceIndex = -1;
    return s;
  }

  /** A bound of magnitude below the scale, strict or not. */
  dbm::RawBound bound(int32_t value) { return dbm::rawBound(value, rng() % 3 == 0); }

  /** A non-empty random zone: bounded and unbounded clocks, lower bounds, differences. */
  dbm::dbmref_t randomZone(int32_t scale) {
    for (;;) {
      dbm::dbmref_t z(dim);
      z.assignUnconstrained();
      bool empty = false;
      const auto constrain = [&](uint32_t i, uint32_t j, dbm::RawBound b) {
        empty = empty || !z.constrainEntry(i, j, b);
      };
      for (uint32_t c = 1; c < dim; ++c) {
        const int32_t low = static_cast<int32_t>(rng() % static_cast<uint32_t>(scale));
        if (rng() % 4 != 0) {
          constrain(c, 0, bound(low + static_cast<int32_t>(rng() % static_cast<uint32_t>(scale))));
        }
        if (rng() % 3 != 0) {
          constrain(0, c, bound(-low));
        }
      }
      for (uint32_t k = rng() % dim; k > 0; --k) {
        const uint32_t i = 1 + static_cast<uint32_t>(rng() % (dim - 1)), j = static_cast<uint32_t>(rng() % dim);
        if (i != j) {
          const dbm::RawBound b = bound(static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * scale)) - scale);
          if (rng() % 2 == 0) {
            constrain(i, j, b);
          } else {
            constrain(j, i, b);
          }
        }
      }
      if (!empty && !z.isEmpty()) {
        return z;
      }
    }
  }

  /** A zone equal to, inside or around the given one, or unrelated to it. */
  dbm::dbmref_t relatedZone(const dbm::dbmref_t& of, const dbm::dbmref_t& other, int32_t scale) {
    dbm::dbmref_t z = of;
    switch (rng() % 5) {
      case 0:  // equal
        return z;
      case 1: {  // inside: one bound tightened
        const uint32_t c = 1 + static_cast<uint32_t>(rng() % (dim - 1));
        dbm::dbmref_t inside = z;
        const dbm::RawBound upper = z(c, 0);
        const dbm::RawBound tighter =
            dbm::isFinite(upper) ? upper - 1 - static_cast<dbm::RawBound>(rng() % 4) : bound(scale);
        if (inside.constrainEntry(c, 0, tighter) && !inside.isEmpty()) {
          return inside;
        }
        return z;
      }
      case 2:  // around: a clock freed, or the zone delayed
        if (rng() % 2 == 0) {
          z.unconstrainClock(1 + static_cast<uint32_t>(rng() % (dim - 1)));
        } else {
          z.delay();
        }
        return z;
      case 3:  // around both
        z.hullWith(other);
        return z;
      default:
        return randomZone(scale);
    }
  }

  bool same(const dbm::dbmref_t& a, const dbm::dbmref_t& b) const {
    return std::equal(a.matrix(), a.matrix() + dim * dim, b.matrix());
  }

  static std::string text(const dbm::dbmref_t& zone) {
    std::ostringstream os;
    dbm::printZone(os, zone);
    return os.str();
  }

  const uint32_t dim = std::get<0>(GetParam());
  std::mt19937 rng{std::get<0>(GetParam()) * 2 + (std::get<1>(GetParam()) ? 1 : 0)};
  ObjectRef<System> system{new System()};
  Process* process = nullptr;
  ObjectRef<storage::CSS> css;
};

TEST_P(CSSRandomTest, RelateWithStoredAgreesWithAPlainListOfTheNodes) {
  SymbolicState::setCostFunction(statetest::costFromMeta);
  const int first = css->newSet(), second = css->newSet();
  const int32_t scales[] = {8, 70, 5000};
  std::vector<SymbolicState*> held;  // states whose zones are stored, released at the end
  std::vector<dbm::dbmref_t> seen;   // zones of the round's part
  for (int round = 0; round < 240; ++round) {
    const int part = 1 + round % 3;
    const int32_t scale = scales[(round / 3) % 3];
    const bool shared = rng() % 2 == 0;
    const bool withCosts = round % 4 == 3;
    std::string input = "dim " + std::to_string(dim) + ", round " + std::to_string(round) + ", scale " +
                        std::to_string(scale) + (shared ? ", shared" : "") + (withCosts ? ", costs" : "");
    if (round == 120) {
      // Other parts, enough to make the table grow once.
      while (css->bucketCount() == 4096) {
        held.push_back(state(1000 + static_cast<int>(held.size()), {randomZone(8)}, 0));
        css->releaseReference(css->storeNode(css->makeKey(*held.back()), held.back()->zone.firstNode()->zone, second));
      }
    }
    // New zones are mostly made from zones the part holds, so that they nest.
    {
      SymbolicStateHandle probe(state(part, {}, 0));
      seen.clear();
      for (storage::CSS::Node* n = css->find(css->makeKey(*probe), {}); n != nullptr;
           n = css->nextSameDiscrete(n, {})) {
        dbm::dbmref_t z;
        css->zoneStorage().load(z, n->zone);
        seen.push_back(z);
      }
    }
    const auto anySeen = [&] { return seen.empty() ? randomZone(scale) : seen[rng() % seen.size()]; };
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) {
      const dbm::dbmref_t z = rng() % 2 == 0 ? randomZone(scale) : relatedZone(anySeen(), anySeen(), scale);
      held.push_back(state(part, {z}, withCosts ? static_cast<int>(rng() % 3) : 0));
      css->releaseReference(css->storeNode(css->makeKey(*held.back()), z, rng() % 3 == 0 ? second : first));
      seen.push_back(z);
    }
    std::vector<dbm::dbmref_t> zones;
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      zones.push_back(rng() % 4 == 0 ? randomZone(scale) : relatedZone(anySeen(), anySeen(), scale));
    }
    const int cost = withCosts ? static_cast<int>(rng() % 3) : 0;
    SymbolicState* s = state(part, zones, cost);
    const storage::ColourSet colours = rng() % 2 == 0 ? storage::ColourSet{first} : storage::ColourSet{first, second};
    const storage::ColourSet removable = rng() % 4 == 0 ? storage::ColourSet{} : colours;
    for (const dbm::dbmref_t& z : zones) {
      input += "\n  new zone " + text(z);
    }

    // The plain list: the part's nodes in chain order, the new zones in the
    // order in which the federation is related once it is unshared.
    const dbm::fed_t sharer = shared ? s->zone : dbm::fed_t(dim);
    std::vector<dbm::dbmref_t> left;
    {
      dbm::fed_t order = s->zone;
      if (shared) {
        order.unshare();
      }
      for (const dbm::FedNode* n = order.firstNode(); n != nullptr; n = n->next) {
        left.push_back(n->zone);
      }
    }
    const storage::CSS::Key key = css->makeKey(*s);
    std::vector<storage::CSS::Node*> expectedNodes;
    bool covered = false;
    for (storage::CSS::Node* n = css->find(key, {}); n != nullptr; n = css->nextSameDiscrete(n, {})) {
      if (covered || !colours.accepts(n->colour())) {
        expectedNodes.push_back(n);
        continue;
      }
      dbm::dbmref_t stored;
      css->zoneStorage().load(stored, n->zone);
      bool nodeCovered = false;
      for (std::size_t k = 0; k < left.size() && !nodeCovered;) {
        bool remove = false;
        switch (dbm::relationRaw(left[k].matrix(), stored.matrix(), dim)) {
          case dbm::RELATION_SUPERSET:
            nodeCovered = n->cost >= cost;
            break;
          case dbm::RELATION_SUBSET:
            remove = cost >= n->cost;
            break;
          case dbm::RELATION_EQUAL:
            nodeCovered = cost < n->cost;
            remove = !nodeCovered;
            break;
          default:
            break;
        }
        if (remove) {
          left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (!nodeCovered) {
          ++k;
        }
      }
      if (!(nodeCovered && removable.holds(n->colour()))) {
        expectedNodes.push_back(n);
      }
      covered = !nodeCovered && left.empty();
    }

    EXPECT_EQ(covered, css->relateWithStored(key, s->zone, removable, colours)) << input;
    if (!covered) {
      // The zones left, in any order: a federation related with no node
      // keeps its record, shared or not.
      ASSERT_EQ(static_cast<int32_t>(left.size()), s->zone.size()) << input;
      for (const dbm::FedNode* n = s->zone.firstNode(); n != nullptr; n = n->next) {
        const auto match =
            std::find_if(left.begin(), left.end(), [&](const dbm::dbmref_t& z) { return same(z, n->zone); });
        EXPECT_NE(left.end(), match) << input << "\n  zone left that should have gone: " << text(n->zone);
        if (match != left.end()) {
          left.erase(match);
        }
      }
    }
    if (shared) {
      EXPECT_EQ(static_cast<int32_t>(zones.size()), sharer.size()) << input << "\n  the other handle keeps its zones";
    }
    std::vector<storage::CSS::Node*> found;
    for (storage::CSS::Node* n = css->find(key, {}); n != nullptr; n = css->nextSameDiscrete(n, {})) {
      found.push_back(n);
    }
    EXPECT_EQ(expectedNodes, found) << input;
    System::releaseState(s);
    if (HasFailure()) {
      break;
    }

    // Between the rounds nodes go: one by one, or a whole colour.
    if (round % 40 == 39) {
      css->removeSets({second}, 0);
    } else {
      for (storage::CSS::Node* n = css->find(key, {}); n != nullptr;) {
        storage::CSS::Node* following = css->nextSameDiscrete(n, {});
        if (rng() % 3 == 0) {
          css->moveToSet(n, 0);
        }
        n = following;
      }
    }
  }
  css->removeSets({first, second}, 0);
  EXPECT_EQ(0u, css->indexedParts()) << "every emptied part's index is gone";
  for (SymbolicState* x : held) {
    System::releaseState(x);
  }
}

INSTANTIATE_TEST_SUITE_P(DimensionsAndRepresentations, CSSRandomTest,
                         testing::Combine(testing::Range(2u, 10u), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return "Dim" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Compact" : "Plain");
                         });

}  // namespace
