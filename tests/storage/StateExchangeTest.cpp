// States written into mail words and read back on another worker's pools:
// every part of the state comes back as it was, whether its bounds travel
// packed (16 bits) or whole or its zones as minimal graphs, and several
// states follow one another in one mailing. Which worker owns a state: the deciding processes' locations
// where they are many enough, else the whole key.

#include "storage/StateExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/support/OneLocationProcess.h"
#include "runtime/ChannelTable.h"
#include "runtime/System.h"
#include "state_testutil.h"
#include "storage/CSS.h"

namespace {

using statetest::atLeast;
using statetest::box;
using statetest::le;
using statetest::upTo;
using statetest::zone;

// The bounds of every zone of the federation, in list order.
std::vector<dbm::RawBound> boundsOf(const dbm::fed_t& fed) {
  std::vector<dbm::RawBound> bounds;
  const uint32_t dim = fed.getDimension();
  for (const dbm::FedNode* node = fed.firstNode(); node != nullptr; node = node->next) {
    bounds.insert(bounds.end(), node->zone.matrix(), node->zone.matrix() + std::size_t{dim} * dim);
  }
  return bounds;
}

struct ExchangeCase {
  const char* name;
  int lp, lq, a, b, m;
  std::vector<dbm::dbmref_t> zones;
};

class StateExchangeTest : public statetest::SystemFixture {
 protected:
  SymbolicState* make(const ExchangeCase& c) {
    SymbolicState* s = state(c.lp, c.lq, c.a, c.b, {}, c.m);
    s->zone = dbm::fed_t(3);
    for (auto z = c.zones.rbegin(); z != c.zones.rend(); ++z) {
      dbm::FedNode* node = dbm::allocFedNode(nullptr);
      node->zone = *z;
      s->zone.pushNode(node);
    }
    return s;
  }

  // Compares every part that travels; the state being read was filled with
  // other values first, so nothing passes by being left as it was.
  void expectSame(const SymbolicState& sent, const SymbolicState& read, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read.locations[0], sent.locations[0]);
    EXPECT_EQ(read.locations[1], sent.locations[1]);
    EXPECT_EQ(read.variables.values[0], sent.variables.values[0]);
    EXPECT_EQ(read.variables.values[1], sent.variables.values[1]);
    EXPECT_EQ(read.metaVariables.values[0], sent.metaVariables.values[0]);
    EXPECT_EQ(read.traceIndex, sent.traceIndex);
    EXPECT_EQ(read.keepInPassed, sent.keepInPassed);
    EXPECT_EQ(read.zone.size(), sent.zone.size());
    EXPECT_EQ(boundsOf(read.zone), boundsOf(sent.zone));
  }
};

// A raw bound is 2c + 1 for "<= c" and 2c for "< c": 16-bit raw bounds
// reach c = 16383 (non-strict) above and -16384 below.
const std::vector<ExchangeCase> cases = {
    {"small bounds, one zone", 1, 2, 3, -4, 2, {box(1, 5)}},
    {"unbounded above", 0, 0, 0, 0, 0, {zone({atLeast(1, 3)})}},
    {"several zones", 2, 1, -7, 100000, -5, {box(0, 1), box(3, 4), zone({le(1, 2, 2), upTo(2, 9)})}},
    {"largest packed upper bound", 0, 1, 0, 0, 0, {zone({upTo(1, 16382), atLeast(2, 16383)})}},
    // Raw 32767 is "<= 16383": it must not be taken for the packed infinity.
    {"upper bound just beyond 16 bits", 0, 1, 0, 0, 0, {zone({upTo(1, 16383)})}},
    {"lower bound beyond 16 bits", 1, 1, 0, 0, 0, {zone({atLeast(1, 40000)})}},
    {"one zone of several beyond 16 bits", 2, 2, 5, 6, 1, {box(1, 2), zone({upTo(2, 1000000)}), box(7, 8)}},
};

// The two ways to write a state: zones as bounds, or as minimal graphs.
struct Encoding {
  const char* name;
  void (*encode)(const SymbolicState&, std::vector<uint32_t>&);
};
const Encoding encodings[] = {{"bounds", storage::encodeState}, {"minimal graphs", storage::encodeStateMinimal}};

TEST_F(StateExchangeTest, EveryStateComesBackAsItWasSent) {
  for (const Encoding& encoding : encodings) {
    for (const ExchangeCase& c : cases) {
      const std::string name = std::string(c.name) + ", " + encoding.name;
      SymbolicStateHandle sent(make(c));
      sent->traceIndex = 12345;
      sent->keepInPassed = 1;
      std::vector<uint32_t> words;
      encoding.encode(*sent, words);
      SymbolicStateHandle read(state(0, 0, 99, 99, {box(20, 30), box(40, 50)}, 4));
      const uint32_t* end = storage::decodeState(words.data(), *read);
      EXPECT_EQ(end, words.data() + words.size()) << name;
      expectSame(*sent, *read, name);
    }
  }
}

TEST_F(StateExchangeTest, StatesOfOneMailingAreReadInTurn) {
  // Both ways in one mailing, in turn.
  std::vector<uint32_t> words;
  std::vector<SymbolicStateHandle> sent;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    sent.emplace_back(make(cases[k]));
    encodings[k % 2].encode(*sent.back(), words);
  }
  const uint32_t* at = words.data();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SymbolicStateHandle read(state(0, 0, 0, 0, {box(0, 1)}));
    at = storage::decodeState(at, *read);
    expectSame(*sent[k], *read, cases[k].name);
  }
  EXPECT_EQ(at, words.data() + words.size());
}

TEST_F(StateExchangeTest, PackedBoundsTakeHalfTheWords) {
  // The same state with bounds that fit 16 bits and with one that does not.
  std::vector<uint32_t> packed;
  std::vector<uint32_t> whole;
  SymbolicStateHandle small(make({"", 0, 0, 0, 0, 0, {box(1, 2), box(3, 4)}}));
  SymbolicStateHandle large(make({"", 0, 0, 0, 0, 0, {box(1, 2), box(3, 40000)}}));
  storage::encodeState(*small, packed);
  storage::encodeState(*large, whole);
  // Two zones of nine bounds: five words each packed, nine whole.
  EXPECT_EQ(whole.size() - packed.size(), 2U * (9 - 5));
}

// A zone of twelve clocks (144 bounds, read in pieces) whose only bound
// that decides the packing sits at the given entry: every bound comes back,
// and the state takes half the words exactly when that bound fits 16 bits.
TEST(StateExchangeLargeZoneTest, OneBoundAnywhereDecidesThePacking) {
  constexpr uint32_t DIM = 12;
  ChannelTable::global().clear();
  ObjectRef<System> system(new System());
  for (uint32_t c = 0; c < DIM; ++c) {
    system->addClockVariable(c == 0 ? "t(0)" : "x" + std::to_string(c));
  }
  system->addStateVariable("v", 0, 10, 0);
  Process* process = benchmodels::addOneLocationProcess(*system);
  struct Case {
    const char* name;
    uint32_t i, j;      // the entry
    dbm::RawBound raw;  // its bound (the zone stays closed: no other bound depends on it)
    bool packs;
  };
  const Case bigCases[] = {
      {"first piece, fits", 3, 0, dbm::rawNonStrict(16382), true},
      {"first piece, too large", 3, 0, dbm::rawNonStrict(16383), false},
      {"last piece, fits", 11, 0, dbm::rawNonStrict(16382), true},
      {"last piece, too large", 11, 0, dbm::rawNonStrict(100000), false},
      {"lowest that fits", 0, 11, -32768, true},
      {"just below", 0, 11, -32769, false},
  };
  std::vector<uint32_t> sizes;
  for (const Case& c : bigCases) {
    dbm::dbmref_t zone(DIM);
    zone.assignUnconstrained();
    zone.constrainEntry(c.i, c.j, c.raw);
    SymbolicStateHandle sent(system->newState());
    sent->setLocation(0, process->locations[0]);
    sent->variables.values[0] = 4;
    sent->zone = dbm::fed_t(zone);
    std::vector<uint32_t> words;
    storage::encodeState(*sent, words);
    SymbolicStateHandle read(system->newState());
    read->zone = dbm::fed_t(DIM);
    EXPECT_EQ(storage::decodeState(words.data(), *read), words.data() + words.size()) << c.name;
    EXPECT_EQ(boundsOf(read->zone), boundsOf(sent->zone)) << c.name;
    EXPECT_EQ(read->variables.values[0], 4) << c.name;
    // Header, location, variable; then 72 words packed or 144 whole.
    EXPECT_EQ(words.size(), 3U + 1U + 1U + (c.packs ? 72U : 144U)) << c.name;
    // As a minimal graph the zone is its one constraint: a few words, whatever the bound.
    std::vector<uint32_t> minimal;
    storage::encodeStateMinimal(*sent, minimal);
    SymbolicStateHandle again(system->newState());
    again->zone = dbm::fed_t(DIM);
    EXPECT_EQ(storage::decodeState(minimal.data(), *again), minimal.data() + minimal.size()) << c.name;
    EXPECT_EQ(boundsOf(again->zone), boundsOf(sent->zone)) << c.name;
    EXPECT_LT(minimal.size(), 3U + 1U + 1U + 8U) << c.name;
  }
  ChannelTable::global().clear();
}

// The fixture's two processes (of one template) have three locations each:
// the fewest first processes whose location vectors reach spread * workers
// decide, and none (the whole key) when both together stay below it.
TEST_F(StateExchangeTest, TheFirstProcessesDecideWhereTheyAreManyEnough) {
  struct OwnershipCase {
    uint32_t workers;
    uint64_t spread;
    uint32_t leading;
  };
  const OwnershipCase ownershipCases[] = {
      {2, 1, 1}, {3, 1, 1}, {2, 2, 2}, {4, 2, 2}, {2, 5, 0}, {8, 2, 0}, {2, storage::Ownership::SPREAD, 0},
  };
  ObjectRef<storage::CSS> css(new storage::CSS(system.get(), false));
  for (const OwnershipCase& c : ownershipCases) {
    const storage::Ownership ownership(*system, c.workers, c.spread);
    const std::string where = std::to_string(c.workers) + " workers, spread " + std::to_string(c.spread);
    EXPECT_EQ(ownership.decidingProcesses().size(), c.leading) << where;
    // The owner seen first for each vector of the deciding locations.
    std::vector<uint32_t> ownerOfVector(9, c.workers);
    for (int lp = 0; lp < 3; ++lp) {
      for (int lq = 0; lq < 3; ++lq) {
        for (int a : {0, 7, -40}) {
          SymbolicStateHandle s(state(lp, lq, a, a + 1, {box(0, 1)}));
          const uint32_t owner = ownership.ownerOf(*s, [&] { return css->makeKey(*s); });
          ASSERT_LT(owner, c.workers) << where;
          if (c.leading == 0) {
            EXPECT_EQ(owner, storage::ownerOf(css->makeKey(*s), c.workers)) << where;
          } else {
            // The variables (and with one deciding process Q) change nothing.
            uint32_t& seen = ownerOfVector[static_cast<std::size_t>(c.leading == 1 ? lp : 3 * lp + lq)];
            if (seen == c.workers) {
              seen = owner;
            }
            EXPECT_EQ(owner, seen) << where << ", P in l" << lp << ", Q in l" << lq;
          }
        }
      }
    }
  }
}

// The whole key decides even where the first process's locations could: the
// owner is the key's, and states that differ only in their variables spread
// over the workers.
TEST_F(StateExchangeTest, TheWholeKeyDecidesWhenAsked) {
  ObjectRef<storage::CSS> css(new storage::CSS(system.get(), false));
  const uint32_t workers = 4;
  ASSERT_FALSE(storage::Ownership(*system, workers, 1).decidingProcesses().empty());
  const storage::Ownership ownership = storage::Ownership::wholeKey(*system, workers);
  EXPECT_TRUE(ownership.decidingProcesses().empty());
  std::vector<bool> used(workers, false);
  for (int a = -20; a <= 20; ++a) {
    SymbolicStateHandle s(state(1, 2, a, a + 1, {box(0, 1)}));
    const uint32_t owner = ownership.ownerOf(*s, [&] { return css->makeKey(*s); });
    EXPECT_EQ(owner, storage::ownerOf(css->makeKey(*s), workers)) << "a = " << a;
    used[owner] = true;
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), true), static_cast<std::ptrdiff_t>(workers));
}

// Mail moves in whole batches: the owner reads them in the order sent, and
// the room of read batches goes back to senders, as much as the inbox keeps.
TEST(InboxTest, BatchesComeInTurnAndTheirRoomGoesBackToSenders) {
  storage::Inbox inbox;
  std::vector<uint32_t> first{1, 2, 3};
  inbox.append(first, 2);
  EXPECT_TRUE(first.empty());
  std::vector<uint32_t> second{4};
  inbox.append(second, 1);
  EXPECT_EQ(inbox.pending(), 3);

  storage::Inbox::Batches read;
  EXPECT_EQ(inbox.take(read), 3);
  EXPECT_EQ(inbox.pending(), 0);
  EXPECT_EQ(read, (storage::Inbox::Batches{{1, 2, 3}, {4}}));
  inbox.recycle(read);
  EXPECT_TRUE(read.empty());

  // Both read batches come back to senders with their room, then none is left.
  for (int sender = 0; sender < 3; ++sender) {
    std::vector<uint32_t> words{5};
    inbox.append(words, 1);
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(words.capacity() > 0, sender < 2) << "sender " << sender;
  }
  EXPECT_EQ(inbox.take(read), 3);
  EXPECT_EQ(read, (storage::Inbox::Batches{{5}, {5}, {5}}));

  // A burst of mail: only SPARE_KEPT batches are kept for senders.
  const std::size_t burst = storage::Inbox::SPARE_KEPT + 3;
  read.clear();
  for (std::size_t k = 0; k < burst; ++k) {
    read.push_back(std::vector<uint32_t>(16, 7));
  }
  inbox.recycle(read);
  std::size_t withRoom = 0;
  for (std::size_t k = 0; k < burst; ++k) {
    std::vector<uint32_t> words{8};
    inbox.append(words, 1);
    withRoom += words.capacity() >= 16 ? 1 : 0;
  }
  EXPECT_EQ(withRoom, storage::Inbox::SPARE_KEPT);

  inbox.clear();
  EXPECT_EQ(inbox.pending(), 0);
  EXPECT_EQ(inbox.take(read), 0);
  EXPECT_TRUE(read.empty());
}

}  // namespace
