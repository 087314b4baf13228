// Locations (channel pairs, live variables, active clocks) and the location
// store (limit, indices, stable addresses).

#include "runtime/Location.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "base/Exceptions.h"
#include "runtime/RuntimeErrors.h"

using modeltest::atLeast;
using modeltest::atMost;
using modeltest::effect;

namespace {

TEST(LocationTest, ChannelPairMarksByPositionAndSyncId) {
  ChannelPair pair;
  // Forty positions take two 32-bit words, so the marks below land in different words.
  pair.reset(40);
  EXPECT_EQ(pair.size(), 40u);
  EXPECT_FALSE(pair.anySet());
  pair.markSync(-3);  // receive on channel 3: position 2
  pair.markSync(34);  // send on channel 34: position 33, second word
  EXPECT_TRUE(pair.receives(2));
  EXPECT_FALSE(pair.sends(2));
  EXPECT_TRUE(pair.sends(33));
  EXPECT_TRUE(pair.anySet());
  // The clear calls take a position and not a sync id: the mark made with -3 is removed with 2.
  // Each clears one direction only, so both calls are needed before anySet() turns false.
  pair.clearReceive(2);
  pair.clearSend(33);
  EXPECT_FALSE(pair.anySet());
}

TEST(LocationTest, ChannelPairsMeetWhenASendMeetsAReceive) {
  struct Case {
    const char* name;
    std::vector<int> first;
    std::vector<int> second;
    bool meets;
  };
  const Case cases[] = {
      {"send meets receive", {5}, {-5}, true},
      {"receive meets send", {-5}, {5}, true},
      {"two sends", {5}, {5}, false},
      {"two receives", {-5}, {-5}, false},
      {"different channels", {5}, {-6}, false},
      {"second word", {-40, 2}, {40}, true},
      {"empty", {}, {}, false},
  };
  for (const Case& c : cases) {
    // Both pairs get the same size. In the "second word" case, id -40 marks receive position 39,
    // which is bit 7 of word 1, and id 40 marks the send at that same position.
    ChannelPair a, b;
    a.reset(64);
    b.reset(64);
    for (int id : c.first) {
      a.markSync(id);
    }
    for (int id : c.second) {
      b.markSync(id);
    }
    EXPECT_EQ(a.meets(b), c.meets) << c.name;
    // Meeting is symmetric: whichever side sends, both call directions must agree.
    EXPECT_EQ(b.meets(a), c.meets) << c.name;
  }
}

TEST(LocationTest, SendsMeetTestsOnlyTheSendBits) {
  ChannelPair pair;
  pair.reset(40);
  pair.markSync(-1);
  pair.markSync(36);            // send position 35
  // Position 0 is marked in the pair, but as a receive, so a set bit there must not count as a
  // meeting.
  uint32_t bits[2] = {1u, 0u};  // position 0
  EXPECT_FALSE(pair.sendsMeet(bits));
  // Position 35 is bit 35 - 32 = 3 of word 1. The array must have as many words as the pair, two
  // for 40 positions.
  bits[1] = 1u << 3;  // position 35
  EXPECT_TRUE(pair.sendsMeet(bits));
}

// What is live after an edge and not written by it becomes live before it.
TEST(LocationTest, AddLiveFromCarriesWhatIsNotWritten) {
  // The written set only filters what is added and takes nothing out of the start set: with start
  // {1, 3}, live {1} and written {1}, variable 1 stays. In "some written", {1, 2, 7} without {1,
  // 8} leaves {2, 7}, which joins 3 to give {2, 3, 7}.
  struct Case {
    const char* name;
    std::set<int> start;
    IndexSet live;
    std::set<int> written;
    bool grew;
    std::set<int> result;
  };
  const Case cases[] = {
      {"into empty", {}, {4, 1}, {}, true, {1, 4}},
      {"nothing new", {1, 4, 9}, {4, 9}, {}, false, {1, 4, 9}},
      {"interleaved", {2, 6}, {1, 4, 9}, {}, true, {1, 2, 4, 6, 9}},
      {"everything written", {3}, {1, 2}, {1, 2, 5}, false, {3}},
      {"some written", {3}, {1, 2, 7}, {1, 8}, true, {2, 3, 7}},
      {"written but already live", {1, 3}, {1}, {1}, false, {1, 3}},
      {"nothing live after", {5}, {}, {}, false, {5}},
      {"beyond its own", {0}, {100, 200, 300}, {200}, true, {0, 100, 300}},
  };
  for (const Case& c : cases) {
    // A fresh location for each case, because live sets only grow and would carry over.
    Location location(0, 0, 0, "l", false, false);
    location.addLiveVariables(c.start);
    // The answer tells whether the set gained a member, not whether anything was passed in.
    EXPECT_EQ(location.addLiveFrom(c.live, c.written), c.grew) << c.name;
    EXPECT_EQ(location.liveVariables, c.result) << c.name;
    EXPECT_EQ(location.liveVariables.size(), c.result.size()) << c.name;
  }
  // A location's own set adds nothing to it.
  Location location(0, 0, 0, "l", false, false);
  location.addLiveVariables({2, 7});
  // Here the argument is the very set being added to, so the call must cope with reading its own
  // target.
  EXPECT_FALSE(location.addLiveFrom(location.liveVariables, {}));
  EXPECT_EQ(location.liveVariables, (std::set<int>{2, 7}));
}

TEST(LocationTest, LabelsAndLiveVariables) {
  Location location(4, 1, 0, "idle", true, false);
  EXPECT_EQ(location.index, 4);
  EXPECT_EQ(location.processIndex, 1);
  EXPECT_TRUE(location.committed);
  EXPECT_FALSE(location.loopEntry);
  EXPECT_EQ(location.distance, -1);
  EXPECT_EQ(location.entries, 0);

  // Setting an invariant also makes the variables it reads live, so 3 and 7 need no call of their
  // own.
  location.setInvariant(effect({3, 7}, {}), "x <= n");
  EXPECT_EQ(location.invariantText, "x <= n");
  EXPECT_EQ(location.liveVariables, (std::set<int>{3, 7}));

  EXPECT_TRUE(location.addLiveVariables({7, 9}));
  EXPECT_FALSE(location.addLiveVariables({3, 9}));
  EXPECT_FALSE(location.addLiveFrom({1, 2}, {1, 2, 5}));  // everything written
  // Only 2 is left after removing the written 1, and it is new, so the set grows.
  EXPECT_TRUE(location.addLiveFrom({1, 2}, {1}));
  EXPECT_EQ(location.liveVariables, (std::set<int>{2, 3, 7, 9}));

  location.addClockRate(modeltest::constant(1), modeltest::constant(0), false);
  ASSERT_EQ(location.rates.size(), 1u);
  EXPECT_FALSE(location.rates[0].realRate);

  std::ostringstream out;
  location.dump(out);
  // The dump holds just the invariant text: neither the name, the live variables nor the rate
  // added above appears.
  EXPECT_EQ(out.str(), "{ x <= n}\n");
}

TEST(LocationTest, ActiveClocksAreThoseWithABound) {
  Location location(0, 0, 0, "l", false, false);
  // An upper bound on clock 2 and a lower bound on clock 33: a bound of either kind makes a clock
  // active.
  location.extrapolation.collect(atMost(2, 5));
  location.extrapolation.collect(atLeast(33, 1));
  location.computeActiveClocks(40);
  ASSERT_EQ(location.activeClocks.size(), 2u);
  // Clock 0 has the bound 0 from the start; clock 1 has no bound at all.
  EXPECT_EQ(location.activeClocks[0], 0b101u);
  // Clock 33 is bit 33 - 32 = 1 of the second word; 40 clocks need two words.
  EXPECT_EQ(location.activeClocks[1], 0b10u);
  EXPECT_TRUE(location.isClockActive(33));
  EXPECT_FALSE(location.isClockActive(1));
}

TEST(LocationTest, StoreLimitIs16777216Locations) {
  {
    // The inner scope releases this large reservation before the second store is made.
    LocationStore store;
    // The limit is inclusive: exactly 16777216 is accepted, one more is refused below.
    EXPECT_NO_THROW(store.reserve(16777216));
    EXPECT_EQ(store.capacity(), 16777216u);
  }
  LocationStore store;
  // Caught by hand because the exact message is checked as well as the type.
  try {
    store.reserve(16777217);
    FAIL() << "no RuntimeError";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Cannot handle systems with more than 16777216 locations");
  }
  // A refused reservation leaves the store as it was, with no capacity.
  EXPECT_EQ(store.capacity(), 0u);
}

TEST(LocationTest, StoreGivesIndicesAndNeverMovesLocations) {
  LocationStore store;
  store.reserve(3);
  // The references kept here stay valid only because add() stays within the reserved room. The
  // index counts through the whole store while localIndex is the caller's number within the
  // process, so "c" gets index 2 and localIndex 0.
  Location& first = store.add(0, 0, "a", false, false);
  Location& second = store.add(0, 1, "b", false, true);
  Location& other = store.add(1, 0, "c", true, false);
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(second.index, 1);
  EXPECT_EQ(second.localIndex, 1);
  EXPECT_EQ(other.index, 2);
  EXPECT_EQ(other.localIndex, 0);
  EXPECT_EQ(&store.at(1), &second);
  EXPECT_EQ(store.size(), 3u);

  // Beyond the reservation, and reserving again, would move the locations.
  EXPECT_THROW(store.add(1, 1, "d", false, false), Bug);
  EXPECT_THROW(store.reserve(10), Bug);
  // Both refusals must leave the existing locations at their addresses and the count unchanged.
  EXPECT_EQ(&store.at(0), &first);
  EXPECT_EQ(store.size(), 3u);

  std::vector<std::string> names;
  // Iteration follows the order of the add() calls, across processes.
  for (const Location& location : store) {
    names.push_back(location.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
