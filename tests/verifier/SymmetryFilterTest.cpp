// The symmetry stage on small compiled models with a scalar set of process
// identities: representatives of states that differ by a permutation of the
// elements, the element order (locations, then variables, then clocks), one
// successor per zone, the pool, and a breadth-first walk of Fischer's
// protocol written over a scalar set.

#include "verifier/SymmetryFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/ScalarsetInfo.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/StateText.h"
#include "runtime/Variable.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ZoneBuilders.h"
#include "tests/verifier/SuccessorSinks.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;
using stagetest::Collect;

// Three identities; a global data variable `owner` laid out before every
// element variable; per element a clock x and a variable v. The global
// clock g belongs to no element.
const char* const ELEMENTS_MODEL =
    "typedef scalar[3] id_t; id_t owner; clock g;"
    "process P(const id_t pid) { clock x; int[0,9] v;"
    "  state L0, L1, L2; init L0; trans L0 -> L1 {}, L1 -> L2 {}, L2 -> L0 {}; }"
    "system P;";

// The same with an element variable peer that holds an identity, so that it
// is a data variable of the set as well.
const char* const PEERS_MODEL =
    "typedef scalar[3] id_t; id_t owner; clock g;"
    "process P(const id_t pid) { clock x; int[0,9] v; id_t peer;"
    "  state L0, L1, L2; init L0; trans L0 -> L1 {}, L1 -> L2 {}, L2 -> L0 {}; }"
    "system P;";

// What one element holds in a state of ELEMENTS_MODEL: the location's
// template index, v, and a clock reading offset: the zone lets all element
// clocks run together with x_e - x_f == t_e - t_f and x_e >= t_e.
struct Content {
  int location;
  int v;
  int t;
};

class SymmetryFilterTest : public ::testing::Test {
 protected:
  explicit SymmetryFilterTest(const char* model = ELEMENTS_MODEL) : m(model), withPeers(model == PEERS_MODEL) {
    connect(filter);
  }

  void connect(SymmetryFilter& stage) {
    stage.connect(&sink);
    pipeline::give(stage, verifier::SYSTEM, &m.system());
    pipeline::give(stage, verifier::SCALARSET_INFO, m.compiler().getScalarsetInfo());
    stage.prepare();
  }

  static std::string pname(int e) { return "P(" + std::to_string(e) + ")"; }

  uint32_t clockOf(int e) const {
    return static_cast<uint32_t>(static_cast<ClockVariable&>(m.variable(pname(e) + ".x")).clock);
  }

  // Position p holds contents[p]; owner names a position; the peers are
  // set when the model has them.
  SymbolicState* stateWith(const std::array<Content, 3>& contents, int owner, std::array<int, 3> peers = {0, 0, 0}) {
    SymbolicState* state = m.initialState();
    m.variable("owner").setValue(state, owner);
    const uint32_t dim = static_cast<uint32_t>(m.system().clockCount());
    dbm::dbmref_t z(dim);
    z.assignUnconstrained();
    for (int p = 0; p < 3; ++p) {
      state->setLocation(p, m.process(pname(p)).locations.at(static_cast<std::size_t>(contents[p].location)));
      m.variable(pname(p) + ".v").setValue(state, contents[p].v);
      if (withPeers) {
        m.variable(pname(p) + ".peer").setValue(state, peers[p]);
      }
      z.constrainEntry(0, clockOf(p), dbm::rawNonStrict(-contents[p].t));
      for (int q = 0; q < 3; ++q) {
        if (q != p) {
          z.constrainEntry(clockOf(p), clockOf(q), dbm::rawNonStrict(contents[p].t - contents[q].t));
        }
      }
    }
    state->zone = dbm::fed_t(z);
    return state;
  }

  bool put(SymbolicState* state, SymmetryFilter& stage) {
    Successor item(state, Successor::emptyTransition());
    return stage.put(&item);
  }

  static bool sameState(const SymbolicState& a, const SymbolicState& b) {
    return a.equalDiscrete(b) && a.zone.exactRelation(b.zone) == dbm::RELATION_EQUAL;
  }

  std::string text(const SymbolicState& state) const {
    auto& s = const_cast<SymbolicState&>(state);
    return m.locations(s) + " owner=" + std::to_string(m.value(s, "owner")) + " " +
           s.zone.text(SystemClockAccessor(&m.system(), &s));
  }

  CompiledModel m;
  bool withPeers;
  SymmetryFilter filter;
  Collect sink;
};

class SymmetryPeersTest : public SymmetryFilterTest {
 protected:
  SymmetryPeersTest() : SymmetryFilterTest(PEERS_MODEL) {}
};

// Every arrangement of the same three elements has one representative: the
// state with the elements in key order (location; the element the data
// variable owner names; v; clock reading). Each case's contents have
// distinct keys, so the representative is the sorted arrangement, built here
// directly; the owner follows its element.
TEST_F(SymmetryFilterTest, EveryPermutationOfAStateHasTheSortedRepresentative) {
  struct Case {
    const char* what;
    std::array<Content, 3> contents;  // element e's content
    int owner;                        // an element
    std::array<int, 3> order;         // the elements in key order
  } cases[] = {
      {"locations decide", {{{2, 0, 0}, {0, 0, 0}, {1, 0, 0}}}, 0, {1, 2, 0}},
      {"locations tie: the owner, then the smaller v", {{{1, 3, 0}, {1, 1, 0}, {1, 2, 0}}}, 2, {2, 1, 0}},
      {"locations and v tie: the owner, then the earlier clock", {{{1, 4, 2}, {1, 4, 0}, {1, 4, 1}}}, 1, {1, 2, 0}},
      {"the owner goes first whatever v holds", {{{0, 5, 0}, {0, 0, 0}, {0, 9, 0}}}, 2, {2, 1, 0}},
      {"a location, then clocks", {{{1, 2, 3}, {1, 2, 0}, {0, 2, 1}}}, 2, {2, 1, 0}},
      {"v before clocks", {{{1, 2, 1}, {1, 1, 3}, {1, 3, 0}}}, 1, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<Content, 3> sorted{};
    int ownerPosition = 0;
    for (int p = 0; p < 3; ++p) {
      sorted[p] = c.contents[c.order[p]];
      if (c.order[p] == c.owner) {
        ownerPosition = p;
      }
    }
    SymbolicStateHandle expected(stateWith(sorted, ownerPosition));
    std::array<int, 3> sigma = {0, 1, 2};  // element e stands at position sigma[e]
    do {
      std::array<Content, 3> arranged{};
      for (int e = 0; e < 3; ++e) {
        arranged[sigma[e]] = c.contents[e];
      }
      put(stateWith(arranged, sigma[c.owner]), filter);
      ASSERT_EQ(sink.items.size(), 1u);
      EXPECT_TRUE(sameState(sink.last(), *expected.get()))
          << "arrangement " << sigma[0] << sigma[1] << sigma[2] << ": " << text(sink.last()) << " expected "
          << text(*expected.get());
      for (std::size_t r = 0; r < filter.scalarsetCount(); ++r) {
        EXPECT_TRUE(std::ranges::equal(filter.permutation(r), std::array{0, 1, 2}));
      }
      System::releaseState(sink.items.back().state);
      sink.items.clear();
    } while (std::next_permutation(sigma.begin(), sigma.end()));
  }
}

// Ties in every key keep the elements where they are: equal locations and
// variables, and clocks that no zone bound orders.
TEST_F(SymmetryFilterTest, ElementsWithTiedKeysKeepTheirOrder) {
  SymbolicState* state = stateWith({{{1, 2, 0}, {1, 2, 0}, {0, 2, 0}}}, 2);
  dbm::dbmref_t z = zone(static_cast<uint32_t>(m.system().clockCount()),
                         {upTo(static_cast<int>(clockOf(0)), 5), upTo(static_cast<int>(clockOf(1)), 7)});
  state->zone = dbm::fed_t(z);
  put(state, filter);
  // Element 2 (L0) goes first; 0 and 1 tie and keep their order, so P(1)
  // holds element 0's clock bound and P(2) element 1's.
  SymbolicState& out = sink.last();
  EXPECT_EQ(m.locations(out), "P(0).L0 P(1).L1 P(2).L1");
  EXPECT_EQ(m.value(out, "owner"), 0);
  const dbm::dbmref_t expected = zone(static_cast<uint32_t>(m.system().clockCount()),
                                      {upTo(static_cast<int>(clockOf(1)), 5), upTo(static_cast<int>(clockOf(2)), 7)});
  EXPECT_EQ(out.zone.exactRelation(dbm::fed_t(expected)), dbm::RELATION_EQUAL) << text(out);
}

TEST_F(SymmetryFilterTest, AFederationLeavesAsOneSuccessorPerZoneWithTheIncomingItemLast) {
  const uint32_t dim = static_cast<uint32_t>(m.system().clockCount());
  const int g = static_cast<ClockVariable&>(m.variable("g")).clock;
  const int x0 = static_cast<int>(clockOf(0));
  const int x1 = static_cast<int>(clockOf(1));
  struct Case {
    std::array<bool, 3> answers;  // of the output, in the order of the puts
    bool expected;
  } cases[] = {
      {{false, false, false}, false},
      {{true, false, false}, true},
      {{false, true, false}, true},
      {{false, false, true}, true},
  };
  for (const Case& c : cases) {
    // Locations and v tie; the zones order x0 and x1 differently in g's
    // ranges [0,1], [2,3] and [4,5], so each piece gets its own
    // permutation and all come out as x at position 0 below position 1.
    SymbolicState* state = stateWith({{{1, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, 2);
    state->zone = dbm::fed_t(zone(dim, {upTo(g, 1), lt(x0, x1, 0)}));
    state->zone.addZoneIfNew(zone(dim, {atLeast(g, 2), upTo(g, 3), lt(x1, x0, 0)}));
    state->zone.addZoneIfNew(zone(dim, {atLeast(g, 4), upTo(g, 5), lt(x0, x1, 0)}));
    ASSERT_EQ(state->zone.size(), 3);
    std::vector<int> lowerG;  // of z1, z2, z3 in list order
    for (const dbm::FedNode* node = state->zone.firstNode(); node != nullptr; node = node->next) {
      lowerG.push_back(-dbm::rawValue(node->zone(0, static_cast<uint32_t>(g))));
    }
    ExpressionRef guard = m.formula("g < 100");
    Edge* const* transition = stagetest::tuple({m.edge("P(0)", "L1", "L2")});
    Successor item(state, transition, guard);

    struct Record : pipeline::Sink<Successor> {
      std::vector<Successor> items;
      std::vector<bool> isIncoming;
      const Successor* incoming = nullptr;
      std::array<bool, 3> answers{};
      bool put(Successor* s) override {
        isIncoming.push_back(s == incoming);
        items.push_back(*s);
        return answers[items.size() - 1];
      }
      ~Record() override {
        for (const Successor& s : items) {
          System::releaseState(s.state);
        }
      }
    } out;
    out.incoming = &item;
    out.answers = c.answers;
    filter.connect(&out);
    EXPECT_EQ(filter.put(&item), c.expected);

    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.isIncoming, (std::vector<bool>{false, false, true}));
    const int expectedOrder[] = {lowerG[1], lowerG[2], lowerG[0]};
    for (std::size_t k = 0; k < 3; ++k) {
      const SymbolicState& s = *out.items[k].state;
      ASSERT_EQ(s.zone.size(), 1);
      EXPECT_EQ(-dbm::rawValue(s.zone.firstNode()->zone(0, static_cast<uint32_t>(g))), expectedOrder[k]);
      EXPECT_TRUE(clockBelow(s.zone, clockOf(0), clockOf(1))) << text(s);
      EXPECT_EQ(m.locations(s), "P(0).L1 P(1).L1 P(2).L2");
      EXPECT_EQ(out.items[k].transition, transition);
    }
    EXPECT_EQ(out.items[0].priorityGuard.get(), nullptr);
    EXPECT_EQ(out.items[1].priorityGuard.get(), nullptr);
    EXPECT_EQ(out.items[2].priorityGuard.get(), guard.get());
    filter.connect(&sink);
  }
}

// Every state goes back to the pool exactly once, whether the output keeps,
// refuses or raises, with one zone or several.
TEST_F(SymmetryFilterTest, EveryStateGoesBackToThePoolExactlyOnce) {
  const uint32_t dim = static_cast<uint32_t>(m.system().clockCount());
  const int g = static_cast<ClockVariable&>(m.variable("g")).clock;
  enum class Output { Keep, Refuse, Raise };
  for (const Output mode : {Output::Keep, Output::Refuse, Output::Raise}) {
    for (const int zones : {1, 3}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " with zones " + std::to_string(zones));
      stagetest::PoolGuard pool(m.system());
      {
        stagetest::CollectingSink out;
        out.answer = mode != Output::Refuse;
        out.throwOnPut = mode == Output::Raise;
        filter.connect(&out);
        SymbolicState* state = stateWith({{{2, 1, 0}, {0, 1, 0}, {1, 1, 0}}}, 0);
        for (int k = 1; k < zones; ++k) {
          state->zone.addZoneIfNew(zone(dim, {atLeast(g, 10 * k), upTo(g, 10 * k + 1)}));
        }
        Successor item(state, Successor::emptyTransition());
        if (mode == Output::Raise) {
          EXPECT_THROW(filter.put(&item), std::runtime_error);
        } else {
          EXPECT_EQ(filter.put(&item), mode == Output::Keep);
          EXPECT_EQ(out.states().size(), mode == Output::Keep ? static_cast<std::size_t>(zones) : 0u);
        }
      }
      filter.connect(&sink);
      EXPECT_EQ(pool.balance(), 0);
    }
  }
  EXPECT_TRUE(filter.put(nullptr));
  EXPECT_TRUE(sink.items.empty());
}

TEST_F(SymmetryPeersTest, VariablesCompareByIdsOfTheDataVariablesThenByValue) {
  // The walk for elements A = 0 and B = 1: owner (data), P(0).v against
  // P(1).v, P(0).peer (data and A's variable: against P(1).peer with the
  // ids 0 and 1 exchanged), then the data variables P(1).peer and
  // P(2).peer by the ids they hold.
  struct Case {
    int owner;
    std::array<int, 2> v;
    std::array<int, 3> peers;
    int expected;
  } cases[] = {
      {0, {9, 0}, {2, 2, 2}, 1},   // owner names A, whatever follows
      {1, {0, 9}, {2, 2, 2}, -1},  // owner names B
      {2, {3, 5}, {2, 2, 2}, 1},   // A's v smaller
      {2, {5, 3}, {2, 2, 2}, -1},  // B's v smaller
      {2, {4, 4}, {2, 0, 2}, -1},  // A's peer 2 against B's 0 read as 1
      {2, {4, 4}, {0, 2, 2}, 1},   // A's peer 0 against B's 2
      {2, {4, 4}, {1, 0, 2}, 1},   // each names the other: tie, then P(1).peer names A
      {2, {4, 4}, {0, 1, 2}, -1},  // each names itself: tie, then P(1).peer names B
      {2, {4, 4}, {2, 2, 2}, 0},   // nothing decides
      {2, {4, 4}, {2, 2, 0}, 1},   // P(2).peer names A
  };
  for (const Case& c : cases) {
    SymbolicStateHandle state(stateWith({{{0, c.v[0], 0}, {0, c.v[1], 0}, {0, 0, 0}}}, c.owner, c.peers));
    EXPECT_EQ(filter.compareByVariables(*state.get(), 0, 0, 1), c.expected)
        << "owner " << c.owner << " v " << c.v[0] << "," << c.v[1] << " peers " << c.peers[0] << c.peers[1]
        << c.peers[2];
  }
}

TEST(SymmetryClockBelowTest, ReadsTheBoundsOfTheSingleZone) {
  struct Case {
    const char* what;
    std::initializer_list<Constraint> constraints;
    bool oneBelowTwo;
    bool twoBelowOne;
  } cases[] = {
      {"x1 < x2", {lt(1, 2, 0)}, true, false},
      {"x1 <= x2 - 1", {le(1, 2, -1)}, true, false},
      {"x1 <= x2, not equal throughout", {le(1, 2, 0)}, true, false},
      {"x1 == x2", {le(1, 2, 0), le(2, 1, 0)}, false, false},
      {"x2 <= x1 <= x2 + 1", {le(1, 2, 1), le(2, 1, 0)}, false, true},
      {"unrelated", {upTo(1, 3), upTo(2, 3)}, false, false},
  };
  for (const Case& c : cases) {
    const dbm::fed_t f(zone(3, c.constraints));
    EXPECT_EQ(clockBelow(f, 1, 2), c.oneBelowTwo) << c.what;
    EXPECT_EQ(clockBelow(f, 2, 1), c.twoBelowOne) << c.what;
  }
  EXPECT_FALSE(clockBelow(dbm::fed_t(3), 1, 2));
}

// Three processes of one template and no element variables or clocks, in
// the locations with template indices 2, 0, 1: the representative has them
// in 0, 1, 2, and the data variable follows its element.
class SymmetryLocationsTest : public SymmetryFilterTest {
 protected:
  SymmetryLocationsTest()
      : SymmetryFilterTest(
            "typedef scalar[3] id_t; id_t d;"
            "process P(const id_t pid) { state L0, L1, L2; init L0; } system P;") {}
};

TEST_F(SymmetryLocationsTest, PutsTheProcessesInLocationOrderAndRenamesTheDataVariable) {
  const std::pair<int, int> renamed[] = {{1, 0}, {2, 1}, {0, 2}};
  for (const auto& [before, after] : renamed) {
    SymbolicState* state = m.initialState();
    const int locations[] = {2, 0, 1};
    for (int p = 0; p < 3; ++p) {
      state->setLocation(p, m.process(pname(p)).locations.at(static_cast<std::size_t>(locations[p])));
    }
    m.variable("d").setValue(state, before);
    put(state, filter);
    EXPECT_EQ(m.locations(sink.last()), "P(0).L0 P(1).L1 P(2).L2");
    EXPECT_EQ(m.value(sink.last(), "d"), after) << "d was " << before;
  }
}

// Four elements in seeded random states whose keys differ: all 24
// arrangements of one state have the same representative, and in it the
// locations never decrease from one element to the next.
TEST(SymmetryRandomStatesTest, AllArrangementsOfFourElementsMeetInOneRepresentative) {
  CompiledModel m(
      "typedef scalar[4] id_t; id_t owner;"
      "process P(const id_t pid) { int[0,9] v; state L0, L1, L2; init L0; } system P;");
  SymmetryFilter filter;
  Collect sink;
  filter.connect(&sink);
  pipeline::give(filter, verifier::SYSTEM, &m.system());
  pipeline::give(filter, verifier::SCALARSET_INFO, m.compiler().getScalarsetInfo());
  filter.prepare();
  auto pname = [](int e) { return "P(" + std::to_string(e) + ")"; };

  std::mt19937 random(20240611);
  for (int round = 0; round < 40; ++round) {
    std::array<std::pair<int, int>, 4> contents;  // location, v
    std::set<std::pair<int, int>> distinct;
    for (auto& content : contents) {
      do {
        content = {static_cast<int>(random() % 3), static_cast<int>(random() % 10)};
      } while (!distinct.insert(content).second);
    }
    const int owner = static_cast<int>(random() % 4);
    SCOPED_TRACE("round " + std::to_string(round));

    SymbolicStateHandle first;
    std::array<int, 4> sigma = {0, 1, 2, 3};
    do {
      SymbolicState* state = m.initialState();
      for (int e = 0; e < 4; ++e) {
        const auto& [location, v] = contents[e];
        state->setLocation(sigma[e], m.process(pname(sigma[e])).locations.at(static_cast<std::size_t>(location)));
        m.variable(pname(sigma[e]) + ".v").setValue(state, v);
      }
      m.variable("owner").setValue(state, sigma[owner]);
      Successor item(state, Successor::emptyTransition());
      filter.put(&item);
      SymbolicStateHandle out(sink.items.back().state);
      sink.items.clear();
      for (int p = 1; p < 4; ++p) {
        EXPECT_LE(out.get()->locations[p - 1]->localIndex, out.get()->locations[p]->localIndex)
            << m.locations(*out.get());
      }
      if (first.get() == nullptr) {
        first = std::move(out);
      } else {
        EXPECT_TRUE(out.get()->equalDiscrete(*first.get()))
            << "arrangement " << sigma[0] << sigma[1] << sigma[2] << sigma[3] << ": " << m.locations(*out.get())
            << " against " << m.locations(*first.get());
      }
    } while (std::next_permutation(sigma.begin(), sigma.end()));
  }
}

// Fischer's protocol over a scalar set of identities.
const char* const FISCHER =
    "typedef scalar[3] id_t; const int k = 2; id_t id; bool set;"
    "process P(const id_t pid) { clock x;"
    "  state A, req { x <= k }, wait, cs; init A;"
    "  trans A -> req { guard !set; assign x = 0; },"
    "        req -> wait { guard x <= k; assign x = 0, id = pid, set = true; },"
    "        wait -> req { guard !set; assign x = 0; },"
    "        wait -> cs { guard x > k && set && id == pid; },"
    "        cs -> A { assign set = false; }; }"
    "system P;";

// A breadth-first walk through the real successor chain, keeping one state
// per discrete part (locations and variables): the number of distinct
// discrete parts it meets, and whether some state has two processes in cs.
struct WalkResult {
  std::size_t discreteParts;
  bool csReached;
  bool mutualExclusionBroken;
};

WalkResult walk(const CompiledModel& m, bool symmetry) {
  using StateStage = pipeline::Filter<SymbolicState, Successor>;
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  FilterConfiguration table;
  if (symmetry) {
    table.setFactory(stages::SYMMETRY_FILTER, createSymmetryFilter);
  }
  std::unique_ptr<StateStage> transition = table.createAs<StateStage>(stages::TRANSITION_FILTER);
  std::vector<std::unique_ptr<SuccessorStage>> chain;
  for (const char* name : {stages::COPY_FILTER, stages::SUCCESSOR_FILTER, stages::DELAY_FILTER, stages::CANONIZE_FILTER,
                           stages::SYMMETRY_FILTER, stages::EXTRAPOLATION_FILTER}) {
    if (auto stage = table.createAs<SuccessorStage>(name)) {
      chain.push_back(std::move(stage));
    }
  }
  Collect queue;
  transition->connect(chain.front().get());
  for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
    chain[k]->connect(chain[k + 1].get());
  }
  chain.back()->connect(&queue);
  ExtrapolationInfo noQueryBounds;
  int32_t spaceOptimisation = 1;
  std::vector<pipeline::Connectable*> all = {transition.get()};
  for (auto& stage : chain) {
    all.push_back(stage.get());
  }
  for (pipeline::Connectable* stage : all) {
    pipeline::give(*stage, verifier::SYSTEM, &m.system());
    pipeline::give(*stage, verifier::EXPRESSION_INFO, &noQueryBounds);
    pipeline::give(*stage, verifier::SPACEOPT, &spaceOptimisation);
    pipeline::give(*stage, verifier::SCALARSET_INFO, m.compiler().getScalarsetInfo());
  }
  for (pipeline::Connectable* stage : all) {
    stage->prepare();
  }

  auto key = [](const SymbolicState& s) {
    std::vector<int32_t> k;
    for (int p = 0; p < s.processCount; ++p) {
      k.push_back(s.locations[p]->localIndex);
    }
    k.insert(k.end(), s.variables.values, s.variables.values + s.variables.length);
    return k;
  };
  WalkResult result{0, false, false};
  std::set<std::vector<int32_t>> seen;
  std::deque<SymbolicState*> waiting;
  auto admit = [&](SymbolicState* s) {
    if (seen.insert(key(*s)).second) {
      waiting.push_back(s);
    } else {
      System::releaseState(s);
    }
  };
  admit(m.initialState());
  while (!waiting.empty()) {
    SymbolicState* s = waiting.front();
    waiting.pop_front();
    int inCs = 0;
    for (int p = 0; p < s->processCount; ++p) {
      inCs += s->locations[p]->name == "cs" ? 1 : 0;
    }
    result.csReached |= inCs > 0;
    result.mutualExclusionBroken |= inCs > 1;
    transition->put(s);
    for (const Successor& successor : queue.items) {
      if (successor.state != nullptr) {
        admit(successor.state);
      }
    }
    queue.items.clear();
  }
  for (pipeline::Connectable* stage : all) {
    stage->finish();
  }
  result.discreteParts = seen.size();
  return result;
}

TEST(SymmetryFischerWalkTest, TheStageMeetsFewerDiscretePartsAndTheSameVerdicts) {
  CompiledModel m(FISCHER);
  ASSERT_TRUE(m.compiler().hasScalarsets());
  stagetest::PoolGuard pool(m.system(), 4096);
  const WalkResult plain = walk(m, false);
  const WalkResult reduced = walk(m, true);
  EXPECT_LT(reduced.discreteParts, plain.discreteParts);
  EXPECT_TRUE(plain.csReached);
  EXPECT_TRUE(reduced.csReached);
  EXPECT_FALSE(plain.mutualExclusionBroken);
  EXPECT_FALSE(reduced.mutualExclusionBroken);
  EXPECT_EQ(pool.balance(), 0);
  ::testing::Test::RecordProperty("discretePartsWithout", static_cast<int>(plain.discreteParts));
  ::testing::Test::RecordProperty("discretePartsWith", static_cast<int>(reduced.discreteParts));
}

}  // namespace
