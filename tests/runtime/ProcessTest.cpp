// The process set-up: channel pairs and urgent lists, loop entries,
// extrapolation bounds to a fixed point, live variables and active clocks;
// IO channel sets, the model walk and the dump.

#include "runtime/Process.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/SmallStack.h"
#include "ModelParts.h"
#include "base/Exceptions.h"
#include "runtime/ChannelTable.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/System.h"

using modeltest::atMost;
using modeltest::effect;
using modeltest::makeEdge;

namespace {

class ProcessSetupTest : public testing::Test {
 protected:
  void SetUp() override {
    ChannelTable& channels = ChannelTable::global();
    channels.clear();
    plain = channels.add(false, false, "c");
    urgent = channels.add(true, false, "u");
    urgentBroadcast = channels.add(true, true, "ub");
    broadcast = channels.add(false, true, "b");

    system.addClockVariable("t(0)");
    x = system.addClockVariable("x")->index();  // clock 1
    y = system.addClockVariable("y")->index();  // clock 2
    n = system.addStateVariable("n", 0, 9, 0)->index();
    m = system.addStateVariable("m", 0, 9, 0)->index();
    system.reserveLocations(64);
  }
  void TearDown() override { ChannelTable::global().clear(); }

  Process* process(int locations) { return modeltest::addProcess(system, "P" + std::to_string(++made), locations); }

  System system;
  int plain = 0, urgent = 0, urgentBroadcast = 0, broadcast = 0;
  int x = 0, y = 0, n = 0, m = 0;
  int made = 0;
};

TEST_F(ProcessSetupTest, OutgoingIncomingAndOwner) {
  Process* p = process(3);
  Location** l = p->locations.data();
  ObjectRef<Edge> e0 = makeEdge(l[0], l[1]), e1 = makeEdge(l[1], l[2]), e2 = makeEdge(l[0], l[2]);
  p->setEdges({e0, e1, e2});
  system.setupProcesses();
  EXPECT_EQ(e1->process, p);
  ASSERT_EQ(p->outgoing.size(), 3u);
  EXPECT_EQ(p->outgoing[0], (std::vector<ObjectRef<Edge>>{e0, e2}));
  EXPECT_EQ(p->incoming[2], (std::vector<ObjectRef<Edge>>{e1, e2}));
  EXPECT_TRUE(p->incoming[0].empty());

  // A second set-up gives the same lists, not doubled ones.
  system.setupProcesses();
  EXPECT_EQ(p->outgoing[0].size(), 2u);
}

TEST_F(ProcessSetupTest, ChannelPairsAndUrgentLists) {
  struct Case {
    const char* name;
    std::set<int> ids;  // in terms of channel ids; negative receives
    bool urgentEdge;
    bool urgentBroadcastSend;
    std::vector<int> channelBits;  // marked syncs of the channel pair
    std::vector<int> urgentBits;   // marked syncs of the urgent pair
  };
  const Case cases[] = {
      {"plain send", {1}, false, false, {1}, {}},
      {"urgent binary receive", {-2}, true, false, {-2}, {-2}},
      {"urgent broadcast send", {3}, false, true, {}, {}},
      {"urgent broadcast receive", {-3}, false, false, {}, {}},
      {"plain broadcast send", {4}, false, false, {}, {}},
      {"array of plain and urgent", {-2, -1}, true, false, {-1, -2}, {-2}},
      {"array of urgent broadcast and plain", {1, 3}, false, true, {1}, {}},
      {"no synchronisation", {}, false, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process* p = process(2);
    Location* source = p->locations[0];
    ObjectRef<Edge> edge = makeEdge(source, p->locations[1], c.ids);
    p->setEdges({edge});
    p->setup(system, false);

    EXPECT_EQ(source->urgentEdges.size(), c.urgentEdge ? 1u : 0u);
    EXPECT_EQ(source->urgentBroadcastSends.size(), c.urgentBroadcastSend ? 1u : 0u);
    ChannelPair expected, expectedUrgent;
    expected.reset(4);
    expectedUrgent.reset(4);
    for (int id : c.channelBits) {
      expected.markSync(id);
    }
    for (int id : c.urgentBits) {
      expectedUrgent.markSync(id);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(source->channels.sends(k), expected.sends(k)) << "send position " << k;
      EXPECT_EQ(source->channels.receives(k), expected.receives(k)) << "receive position " << k;
      EXPECT_EQ(source->urgentChannels.sends(k), expectedUrgent.sends(k)) << "urgent send position " << k;
      EXPECT_EQ(source->urgentChannels.receives(k), expectedUrgent.receives(k)) << "urgent receive position " << k;
    }
    EXPECT_EQ(source->channels.anySet(), !c.channelBits.empty());
    // The target has no outgoing synchronisation.
    EXPECT_FALSE(p->locations[1]->channels.anySet());
    EXPECT_EQ(p->locations[1]->channels.size(), 4u);
  }
}

TEST_F(ProcessSetupTest, ChannelIdOutsideTheTableIsRefused) {
  Process* p = process(1);
  p->setEdges({makeEdge(p->locations[0], p->locations[0], {-5})});
  EXPECT_THROW(p->setup(system, false), Bug);
}

// Which locations a back edge of the search from the initial location enters.
TEST_F(ProcessSetupTest, LoopEntries) {
  struct Case {
    const char* name;
    int locations;
    std::vector<std::pair<int, int>> edges;
    std::vector<bool> loopEntry;
  };
  const Case cases[] = {
      {"self-loop on the initial location", 2, {{0, 1}, {0, 0}}, {true, false}},
      {"cycle back to the second location", 3, {{0, 1}, {1, 2}, {2, 1}}, {false, true, false}},
      // The search follows edges in edge order: l1 is entered first, so the
      // edge l2->l1 closes the cycle and l1 is the entry, not l2.
      {"edge order decides the entry", 3, {{0, 1}, {0, 2}, {1, 2}, {2, 1}}, {false, true, false}},
      {"edge order reversed", 3, {{0, 2}, {0, 1}, {1, 2}, {2, 1}}, {false, false, true}},
      {"diamond without cycle", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {false, false, false, false}},
      {"unreachable cycle is not searched", 3, {{0, 0}, {1, 2}, {2, 1}}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process* p = process(c.locations);
    std::vector<ObjectRef<Edge>> edges;
    for (auto [from, to] : c.edges) {
      edges.push_back(makeEdge(p->locations[from], p->locations[to]));
    }
    p->setEdges(edges);
    p->setup(system, false);
    for (int i = 0; i < c.locations; ++i) {
      EXPECT_EQ(p->locations[i]->loopEntry, c.loopEntry[i]) << "location " << i;
    }
  }
}

TEST_F(ProcessSetupTest, BoundsFlowBackwardsExceptForResetClocks) {
  Process* p = process(4);
  Location** l = p->locations.data();
  l[2]->setInvariant(atMost(1, 5), "x <= 5");
  l[3]->setInvariant(atMost(2, 7), "y <= 7");
  // l0 -> l1 resets x; l1 -> l2 -> l3 carry everything; l3 -> l1 loops.
  p->setEdges({makeEdge(l[0], l[1], {}, nullptr, effect({}, {x})), makeEdge(l[1], l[2]), makeEdge(l[2], l[3]),
               makeEdge(l[3], l[1], {}, atMost(1, 9))});
  system.setupProcesses();

  // l3's own guard bound (x <= 9) reaches l1 and l2 around the loop.
  EXPECT_EQ(l[3]->extrapolation.upper, (std::map<int, int32_t>{{0, 0}, {1, 9}, {2, 7}}));
  EXPECT_EQ(l[2]->extrapolation.upper, (std::map<int, int32_t>{{0, 0}, {1, 9}, {2, 7}}));
  EXPECT_EQ(l[1]->extrapolation.upper, (std::map<int, int32_t>{{0, 0}, {1, 9}, {2, 7}}));
  // The reset of x on l0 -> l1 keeps x's bounds from flowing back to l0.
  EXPECT_EQ(l[0]->extrapolation.upper, (std::map<int, int32_t>{{0, 0}, {2, 7}}));

  EXPECT_TRUE(l[0]->isClockActive(0));
  EXPECT_FALSE(l[0]->isClockActive(1));
  EXPECT_TRUE(l[0]->isClockActive(2));
  EXPECT_TRUE(l[1]->isClockActive(1));
}

// x := y at an edge into a location where x is bounded: with clock copies
// the bound moves to y at the source; without, nothing reaches the source.
TEST_F(ProcessSetupTest, ClockCopiesTransferBounds) {
  for (bool copies : {false, true}) {
    SCOPED_TRACE(copies ? "copies" : "no copies");
    Process* p = process(2);
    Location** l = p->locations.data();
    l[1]->setInvariant(atMost(1, 5), "x <= 5");
    p->setEdges({makeEdge(l[0], l[1], {}, nullptr, effect({y}, {x}))});
    p->setup(system, copies);
    EXPECT_EQ(l[0]->extrapolation.upper.count(1), 0u);
    EXPECT_EQ(l[0]->extrapolation.upper.count(2), copies ? 1u : 0u);
    if (copies) {
      EXPECT_EQ(l[0]->extrapolation.upper.at(2), 5);
    }
  }
}

// The query's bounds hold in every location; through x := y on l0 -> l1
// they become y's bounds in l0, where nothing of the model bounds y. The edge
// l1 -> l2 resets y, so y takes nothing back from l2 into l1.
TEST_F(ProcessSetupTest, QueryBoundsFlowBackThroughClockCopies) {
  Process* p = process(3);
  Location** l = p->locations.data();
  p->setEdges(
      {makeEdge(l[0], l[1], {}, nullptr, effect({y}, {x})), makeEdge(l[1], l[2], {}, nullptr, effect({}, {y}))});
  p->setup(system, true);
  ExtrapolationInfo query;
  query.raiseLowerBound(x, 4);
  query.raiseUpperBound(x, 8);
  const std::vector<ExtrapolationInfo> bounds = p->copiedQueryBounds(system, query);
  ASSERT_EQ(bounds.size(), 3u);
  struct Case {
    int location;
    std::map<int, int32_t> lower;
    std::map<int, int32_t> upper;
  } cases[] = {
      {0, {{0, 0}, {x, 4}, {y, 4}}, {{0, 0}, {x, 8}, {y, 8}}},
      {1, {{0, 0}, {x, 4}}, {{0, 0}, {x, 8}}},
      {2, {{0, 0}, {x, 4}}, {{0, 0}, {x, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("l" + std::to_string(c.location));
    EXPECT_EQ(bounds[static_cast<std::size_t>(c.location)].lower, c.lower);
    EXPECT_EQ(bounds[static_cast<std::size_t>(c.location)].upper, c.upper);
  }
  // The model's own bounds stay as the set-up left them: y is bounded nowhere.
  EXPECT_EQ(l[0]->extrapolation.upper.count(y), 0u);
}

// Two processes P (l0 -> l1) and Q (one location q0); x := y carries y's
// value into x, so y needs, before the copy, the bounds x is compared with
// after it, by any process. The bounds y gets in P's l0, P's l1 and Q's q0
// once the system is set up, for each way the copy can be made.
TEST(ProcessClockCopies, CopiedClockTakesTheBoundsOfWhereItsValueGoes) {
  struct Case {
    const char* name;
    bool copiesClocks;
    bool edgeCopies;          // P's edge makes the copy x := y
    bool untracedCopy;        // a copy x := y the edges do not show
    bool pComparesX;          // x <= 5 in P's l1, else in Q's q0
    std::vector<int> yBound;  // y's upper bound in l0, l1, q0; -1 none
  } cases[] = {
      // Only Q compares x: P's edge copy takes Q's bound back to l0.
      {"copy compared by another process", true, true, false, false, {5, -1, -1}},
      {"copy compared by its own process", true, true, false, true, {5, -1, -1}},
      // A copy the edges do not show keeps y at x's bound in every state:
      // in every location of the first process, P.
      {"untraced copy", true, false, true, false, {5, 5, -1}},
      {"untraced copy compared by its own process", true, false, true, true, {5, 5, -1}},
      {"no copy", false, false, false, false, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelTable::global().clear();
    System system;
    system.addClockVariable("t(0)");
    const int x = system.addClockVariable("x")->index();
    const int y = system.addClockVariable("y")->index();
    system.reserveLocations(8);
    system.copiesClocks = c.copiesClocks;
    Process* p = modeltest::addProcess(system, "P", 2);
    Process* q = modeltest::addProcess(system, "Q", 1, "q");
    Location* l0 = p->locations[0];
    Location* l1 = p->locations[1];
    Location* q0 = q->locations[0];
    (c.pComparesX ? l1 : q0)->setInvariant(atMost(1, 5), "x <= 5");
    p->setEdges({makeEdge(l0, l1, {}, nullptr, c.edgeCopies ? effect({y}, {x}) : nullptr)});
    if (c.untracedCopy) {
      system.untracedClockCopies.push_back({{1}, {2}, false, false});
    }
    system.setupProcesses();
    const Location* locations[] = {l0, l1, q0};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::map<int, int32_t>& upper = locations[k]->extrapolation.upper;
      const auto found = upper.find(2);
      EXPECT_EQ(found == upper.end() ? -1 : found->second, c.yBound[k]) << locations[k]->name;
      EXPECT_EQ(locations[k]->isClockActive(2), c.yBound[k] >= 0) << locations[k]->name;
    }
  }
  ChannelTable::global().clear();
}

// The query's bounds follow the same copies: a copy made by P's edge and
// compared only by the query, and one the edges do not show.
TEST(ProcessClockCopies, QueryBoundsFollowEveryCopyOfTheSystem) {
  for (bool untraced : {false, true}) {
    SCOPED_TRACE(untraced ? "untraced copy" : "edge copy");
    ChannelTable::global().clear();
    System system;
    system.addClockVariable("t(0)");
    const int x = system.addClockVariable("x")->index();
    const int y = system.addClockVariable("y")->index();
    system.reserveLocations(8);
    system.copiesClocks = true;
    Process* p = modeltest::addProcess(system, "P", 2);
    Process* q = modeltest::addProcess(system, "Q", 1, "q");
    p->setEdges({makeEdge(p->locations[0], p->locations[1], {}, nullptr, untraced ? nullptr : effect({y}, {x}))});
    if (untraced) {
      system.untracedClockCopies.push_back({{1}, {2}, false, false});
    }
    system.setupProcesses();
    ExtrapolationInfo query;
    query.raiseUpperBound(1, 8);
    const std::vector<ExtrapolationInfo> bounds = Process::systemCopiedQueryBounds(system, query);
    ASSERT_EQ(bounds.size(), 3u);
    const Location* locations[] = {p->locations[0], p->locations[1], q->locations[0]};
    const std::vector<bool> bounded =
        untraced ? std::vector<bool>{true, true, false} : std::vector<bool>{true, false, false};
    for (std::size_t k = 0; k < 3; ++k) {
      const ExtrapolationInfo& at = bounds.at(static_cast<std::size_t>(locations[k]->index));
      EXPECT_EQ(at.upper.at(1), 8) << locations[k]->name;
      EXPECT_EQ(at.upper.count(2) == 1 && at.upper.at(2) == 8, bounded[k]) << locations[k]->name;
    }
  }
  ChannelTable::global().clear();
}

TEST_F(ProcessSetupTest, LiveVariables) {
  Process* p = process(4);
  Location** l = p->locations.data();
  l[3]->setInvariant(effect({n, m}, {}), "n + m < 9");
  // l0 -(writes n)-> l1 -(reads m in its guard)-> l2 -> l3
  ObjectRef<Edge> write = makeEdge(l[0], l[1], {}, nullptr, effect({}, {n}));
  ObjectRef<Edge> read = makeEdge(l[1], l[2]);
  read->setGuard(effect({m}, {}, 1), modeltest::constant(1), "m > 0");
  p->setEdges({write, read, makeEdge(l[2], l[3]), makeEdge(l[2], l[2])});
  system.setupProcesses();
  EXPECT_EQ(l[3]->liveVariables, (std::set<int>{n, m}));
  EXPECT_EQ(l[2]->liveVariables, (std::set<int>{n, m}));
  EXPECT_EQ(l[1]->liveVariables, (std::set<int>{n, m}));
  EXPECT_EQ(l[0]->liveVariables, (std::set<int>{m}));
}

// Live sets pinned on a small network: global arrays read as a whole (as a
// call of a function that reads an array), locals, loops, self-loops, an
// unreachable location, writes that end liveness, and three processes that
// read the same globals.
TEST(ProcessLiveVariablesTest, PinnedNetwork) {
  ChannelTable::global().clear();
  System system;
  system.addClockVariable("t(0)");
  const int x = system.addClockVariable("x")->index();
  auto array = [&](const std::string& name, int size) {
    std::set<int> cells;
    for (int k = 0; k < size; ++k) {
      cells.insert(system.addStateVariable(name + "[" + std::to_string(k) + "]", 0, 9, 0)->index());
    }
    return cells;
  };
  const std::set<int> a = array("a", 40), b = array("b", 40);
  const int g = system.addStateVariable("g", 0, 9, 0)->index();
  const int h = system.addStateVariable("h", 0, 9, 0)->index();
  auto with = [](std::set<int> set, std::initializer_list<int> more) {
    set.insert(more);
    return set;
  };
  auto both = [](std::set<int> first, const std::set<int>& second) {
    first.insert(second.begin(), second.end());
    return first;
  };
  system.reserveLocations(16);

  // P: p0 -> p1 -> p2 -> p0 around a loop, a self-loop on p2, p3 unreachable
  // (its edge writes all of a), p4 without edges.
  Process* p = modeltest::addProcess(system, "P", 5, "p");
  Location** pl = p->locations.data();
  pl[4]->setInvariant(effect({h}, {}), "h > 0");
  pl[2]->setInvariant(effect({x}, {}), "x <= 3");
  p->setEdges({
      makeEdge(pl[0], pl[1], {}, nullptr, effect(a, {g})),       // g = sumA()
      makeEdge(pl[1], pl[2], {}, nullptr, effect({g, h}, {h})),  // h = g + h
      makeEdge(pl[2], pl[0], {}, nullptr, effect(b, {})),        // foldB()
      makeEdge(pl[2], pl[2], {}, nullptr, effect({h}, {*b.begin()})),
      makeEdge(pl[3], pl[0], {}, nullptr, effect({}, a)),  // clears a
  });

  // Q and R: the same shape, each with its own local k; the edge into q1
  // writes both arrays, the edge back reads a and g and writes k.
  auto loopOfTwo = [&](const std::string& name) {
    const int k = system.addStateVariable(name + ".k", 0, 9, 0)->index();
    Process* q = modeltest::addProcess(system, name, 2, "q");
    Location** ql = q->locations.data();
    q->setEdges({makeEdge(ql[0], ql[1], {}, nullptr, effect({k}, both(a, b))),
                 makeEdge(ql[1], ql[0], {}, nullptr, effect(with(a, {g}), {k}))});
    return std::pair{q, k};
  };
  auto [q, kq] = loopOfTwo("Q");
  auto [r, kr] = loopOfTwo("R");
  system.setupProcesses();

  const std::set<int> aAndB = both(a, b);
  struct Case {
    const char* name;
    const Location* location;
    std::set<int> live;
  };
  const Case cases[] = {
      {"P.p0", pl[0], with(aAndB, {h, x})},    {"P.p1", pl[1], with(aAndB, {g, h, x})},
      {"P.p2", pl[2], with(aAndB, {h, x})},    {"P.p3 (unreachable, writes a)", pl[3], with(b, {h, x})},
      {"P.p4 (no edges)", pl[4], {h}},         {"Q.q0", q->locations[0], {kq, g}},
      {"Q.q1", q->locations[1], with(a, {g})}, {"R.q0", r->locations[0], {kr, g}},
      {"R.q1", r->locations[1], with(a, {g})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.location->liveVariables, c.live) << c.name;
  }
  ChannelTable::global().clear();
}

// Locations of a process with equal live sets hold one array; a location
// whose set differs holds its own, and growing one later leaves the others.
TEST_F(ProcessSetupTest, EqualLiveSetsShareOneArray) {
  Process* p = process(4);
  Location** l = p->locations.data();
  // l0 <-> l1 read n and m; l2 -> l0 writes n; l3 has no edges.
  p->setEdges({makeEdge(l[0], l[1], {}, nullptr, effect({n}, {})), makeEdge(l[1], l[0], {}, nullptr, effect({m}, {})),
               makeEdge(l[2], l[0], {}, nullptr, effect({}, {n}))});
  system.setupProcesses();
  EXPECT_EQ(l[0]->liveVariables, (std::set<int>{n, m}));
  EXPECT_TRUE(l[0]->liveVariables.sharesStorageWith(l[1]->liveVariables));
  EXPECT_EQ(l[2]->liveVariables, (std::set<int>{m}));
  EXPECT_FALSE(l[2]->liveVariables.sharesStorageWith(l[0]->liveVariables));
  EXPECT_TRUE(l[3]->liveVariables.empty());

  EXPECT_TRUE(l[1]->addLiveVariables({x}));
  EXPECT_EQ(l[0]->liveVariables, (std::set<int>{n, m}));
  EXPECT_EQ(l[1]->liveVariables, (std::set<int>{n, m, x}));
}

// The set-up's live sets against the definition, computed here the plain
// way (whole passes over the edges until nothing changes), on seeded random
// processes: random edges (self-loops and unreachable locations included),
// invariants, reads and writes over a small pool of variables.
TEST(ProcessLiveVariablesTest, MatchPlainFixedPointOnRandomProcesses) {
  ChannelTable::global().clear();
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    System system;
    system.addClockVariable("t(0)");
    std::vector<int> pool;
    for (int v = 0; v < 70; ++v) {
      pool.push_back(system.addStateVariable("v" + std::to_string(v), 0, 9, 0)->index());
    }
    auto someVariables = [&](int upTo) {
      std::set<int> out;
      for (int n = below(upTo + 1); n > 0; --n) {
        out.insert(pool[static_cast<std::size_t>(below(static_cast<int>(pool.size())))]);
      }
      return out;
    };
    const int processes = 1 + below(3);
    int total = 0;
    std::vector<int> sizes;
    for (int i = 0; i < processes; ++i) {
      sizes.push_back(1 + below(9));
      total += sizes.back();
    }
    system.reserveLocations(static_cast<std::size_t>(total));

    std::ostringstream input;  // the case, printed when it fails
    input << "seed " << seed << "\n";
    std::vector<Process*> made;
    for (int i = 0; i < processes; ++i) {
      Process* p = modeltest::addProcess(system, "P" + std::to_string(i), sizes[static_cast<std::size_t>(i)]);
      for (Location* l : p->locations) {
        if (below(3) == 0) {
          std::set<int> reads = someVariables(4);
          input << p->name << "." << l->name << " invariant reads " << testing::PrintToString(reads) << "\n";
          l->setInvariant(effect(reads, {}), "inv");
        }
      }
      std::vector<ObjectRef<Edge>> edges;
      for (int e = below(2 * sizes[static_cast<std::size_t>(i)] + 3); e > 0; --e) {
        Location* from = p->locations[static_cast<std::size_t>(below(sizes[static_cast<std::size_t>(i)]))];
        Location* to = p->locations[static_cast<std::size_t>(below(sizes[static_cast<std::size_t>(i)]))];
        std::set<int> guardReads = someVariables(3), updateReads = someVariables(6), writes = someVariables(8);
        input << p->name << "." << from->name << "->" << to->name << " reads " << testing::PrintToString(guardReads)
              << " + " << testing::PrintToString(updateReads) << " writes " << testing::PrintToString(writes) << "\n";
        ObjectRef<Edge> edge = makeEdge(from, to, {}, nullptr, effect(updateReads, writes));
        edge->setGuard(effect(guardReads, {}, 1), modeltest::constant(1), "g");
        edges.push_back(edge);
      }
      p->setEdges(edges);
      made.push_back(p);
    }

    // Expected: invariant reads and outgoing reads, then passes.
    std::map<const Location*, std::set<int>> expected;
    for (Process* p : made) {
      for (Location* l : p->locations) {
        expected[l] = l->invariant != nullptr ? l->invariant->reads : std::set<int>{};
      }
      for (const ObjectRef<Edge>& e : p->edges) {
        std::set<int> reads = e->readVariables();
        expected[e->source].insert(reads.begin(), reads.end());
      }
      for (bool changed = true; changed;) {
        changed = false;
        for (const ObjectRef<Edge>& e : p->edges) {
          const std::set<int> written = e->writtenVariables();
          for (int v : std::set<int>(expected[e->target])) {
            if (written.count(v) == 0 && expected[e->source].insert(v).second) {
              changed = true;
            }
          }
        }
      }
    }

    system.setupProcesses();
    for (Process* p : made) {
      for (const Location* l : p->locations) {
        ASSERT_EQ(l->liveVariables, expected[l]) << p->name << "." << l->name << " of\n" << input.str();
      }
    }
    // A second set-up changes nothing.
    system.setupProcesses();
    for (Process* p : made) {
      for (const Location* l : p->locations) {
        ASSERT_EQ(l->liveVariables, expected[l]) << "second set-up, " << p->name << "." << l->name << " of\n"
                                                 << input.str();
      }
    }
  }
  ChannelTable::global().clear();
}

TEST_F(ProcessSetupTest, ProcessWithoutEdgesStillGetsActiveClocks) {
  Process* p = process(1);
  p->locations[0]->setInvariant(atMost(2, 3), "y <= 3");
  system.setupProcesses();
  ASSERT_EQ(p->locations[0]->activeClocks.size(), 1u);
  EXPECT_EQ(p->locations[0]->activeClocks[0], 0b101u);
  EXPECT_TRUE(p->outgoing[0].empty());
}

TEST_F(ProcessSetupTest, MissingLocationsAreRefused) {
  Process* p = new Process(2, "Broken");
  system.addProcess(p);
  EXPECT_THROW(system.setupProcesses(), Bug);
}

// The search for loop entries keeps its own stack: a template with a long
// chain of locations is set up on a small thread stack.
TEST(ProcessSetupDepthTest, LongChainOnASmallStack) {
  ChannelTable::global().clear();
  const int length = 20000;  // far deeper than a recursive search fits in the small stack
  System system;
  system.addClockVariable("t(0)");
  system.reserveLocations(length);
  Process* p = modeltest::addProcess(system, "Chain", length);
  std::vector<ObjectRef<Edge>> edges;
  for (int i = 0; i + 1 < length; ++i) {
    edges.push_back(makeEdge(p->locations[i], p->locations[i + 1]));
  }
  edges.push_back(makeEdge(p->locations[length - 1], p->locations[0]));
  p->setEdges(edges);
  test_support::runOnSmallStack([&] { system.setupProcesses(); });
  EXPECT_TRUE(p->locations[0]->loopEntry);
  EXPECT_FALSE(p->locations[length / 2]->loopEntry);
}

TEST(ProcessTest, IoChannelSets) {
  ChannelTable& channels = ChannelTable::global();
  channels.clear();
  for (int i = 0; i < 40; ++i) {
    channels.add(false, false, "c" + std::to_string(i));
  }
  Process p(0, "P");
  EXPECT_TRUE(p.inputChannels.empty());
  p.setIoChannelBit1(3);
  p.setIoChannelBit1(33);
  p.setIoChannelBit3(40);
  ASSERT_EQ(p.inputChannels.size(), 2u);  // 40/32 + 1 words, bit = channel id
  EXPECT_EQ(p.inputChannels[0], 1u << 3);
  EXPECT_EQ(p.inputChannels[1], 1u << 1);
  EXPECT_EQ(p.cspChannels[1], 1u << 8);
  EXPECT_TRUE(p.outputChannels.empty());
  EXPECT_THROW(p.setIoChannelBit2(41), Bug);
  EXPECT_THROW(p.setIoChannelBit2(0), Bug);

  uint32_t inputs[2] = {7, 7}, outputs[2] = {7, 7};
  p.copyIoChannelSets(inputs, outputs);
  EXPECT_EQ(inputs[0], 1u << 3);
  EXPECT_EQ(inputs[1], 1u << 1);
  EXPECT_EQ(outputs[0], 0u);
  EXPECT_EQ(outputs[1], 0u);
  channels.clear();
}

TEST(ProcessTest, WalkAndDump) {
  ChannelTable::global().clear();
  System system;
  system.addClockVariable("t(0)");
  system.reserveLocations(2);
  Process* p = modeltest::addProcess(system, "P", 2);
  p->locations[1]->setInvariant(modeltest::constant(1), "x <= 3");
  p->setEdges({makeEdge(p->locations[0], p->locations[1]), makeEdge(p->locations[1], p->locations[0])});
  p->setLocationAt(1, p->locations[1]);
  EXPECT_THROW(p->setLocationAt(2, p->locations[1]), Bug);
  system.setupProcesses();

  modeltest::WalkRecorder walk;
  p->accept(walk);
  EXPECT_EQ(walk.seen, (std::vector<std::string>{"l0", "l1", "l0->l1", "l1->l0", "P"}));

  std::ostringstream out;
  p->dump(out);
  EXPECT_EQ(out.str(),
            "Process: P\n  Process with 2 states.\nStates:\n  +l0+ { }\n\n  l1 { x <= 3}\n\n"
            "Edges: \n  P.l0->P.l1 { , tau,  }\n  P.l1->P.l0 { , tau,  }\n\n");
}

}  // namespace
