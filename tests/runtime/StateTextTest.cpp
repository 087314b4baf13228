// Text forms of states: the protocol form in both zone formats (byte-exact,
// hidden clock left out, "#"-meta variables left out) read back as a zone,
// the diagnostic zone text and the clock accessor.

#include "runtime/StateText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "StateModel.h"
#include "base/Exceptions.h"
#include "dbm/rawdbm.h"
#include "runtime/SymbolicState.h"

using statetest::above;
using statetest::atLeast;
using statetest::below;
using statetest::upTo;
using statetest::zoneOf;

namespace {

// The constraint lines of a written zone section: (i, j, client bound).
struct Entry {
  uint32_t i, j;
  // The client's bound has its lowest bit flipped against the raw bound of the dbm library: x <= 5
  // arrives as 10, where rawNonStrict(5) is 11.
  int32_t bound;
};

// Splits the protocol text into its three sections and the constraint lines
// of the second; fails the test on a malformed text.
struct ProtocolText {
  std::string locations;
  std::vector<Entry> entries;
  std::string variables;

  // Reads strictly in order: the location line and a ".", constraint lines each followed by their
  // own ".", a lone "." in place of a constraint to close the section, and last the variable line
  // with its ".". A zone section without constraints is therefore well formed.
  explicit ProtocolText(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, locations);
    std::getline(in, line);
    EXPECT_EQ(line, ".");
    for (;;) {
      std::getline(in, line);
      if (line == ".") {
        break;
      }
      std::istringstream fields(line);
      Entry e{};
      fields >> e.i >> e.j >> e.bound;
      // The third number has to end the line: eof() is set when its extraction ran into the end,
      // so a missing number and trailing text both fail.
      EXPECT_TRUE(fields && fields.eof()) << "constraint line '" << line << "'";
      entries.push_back(e);
      std::getline(in, line);
      EXPECT_EQ(line, ".");
      // A truncated text brings no closing ".", so without this exit the loop could go on for ever
      // on a failed stream.
      if (!in) {
        ADD_FAILURE() << "unterminated zone section";
        return;
      }
    }
    std::getline(in, variables);
    std::getline(in, line);
    EXPECT_EQ(line, ".");
    EXPECT_FALSE(std::getline(in, line)) << "text after the variables";
  }

  // The zone the client rebuilds from the lines (every clock >= 0 besides).
  dbm::fed_t zone(uint32_t dim) const {
    std::vector<dbm::Constraint> constraints;
    for (const Entry& e : entries) {
      constraints.push_back({static_cast<int>(e.i), static_cast<int>(e.j), e.bound ^ 1});
    }
    return zoneOf(dim, constraints);
  }
};

// Clocks t(0), x, y; state variables a (initial 4) and "#x" (initial 5);
// meta variables m (initial 6) and "#depth"; processes P (l0, l1) and Q
// (q0), P in l1.
class StateTextTest : public statetest::StateTest {
 protected:
  // The order of the calls fixes the indexes that the tests write as numbers: x is clock 1 and y
  // is clock 2. It also fixes the order of a, "#x" and m in the variable line.
  StateTextTest() {
    system.addClockVariable("t(0)");
    system.addClockVariable("x");
    system.addClockVariable("y");
    system.addStateVariable("a", 0, 10, 4);
    system.addStateVariable("#x", 0, 10, 5);
    system.addMetaVariable("m", 0, 10, 6);
    system.addDepthVariable();
    system.reserveLocations(3);
    p = modeltest::addProcess(system, "P", 2);
    modeltest::addProcess(system, "Q", 1, "q");
    state.reset(system.initialState());
    state->setLocation(0, p->locations[1]);
  }
  // The hidden clock is a process-wide setting; put back here, it cannot leak into a later test
  // even when an assertion ends this one early.
  ~StateTextTest() override { tauClockIndex = -1; }

  std::string written(bool minimal) const {
    std::ostringstream out;
    state->writeZone(out, minimal);
    return out.str();
  }

  Process* p;
  // As a member of the derived class the handle is destroyed before the system in the base, so the
  // state goes back to a pool that still exists.
  SymbolicStateHandle state;
};

// Without processes and variables the two outer sections are blank lines. The full format lists
// all four pairs of the two clocks row by row, the diagonal included.
TEST_F(StateTextTest, FullFormatOfOneClockIsTheNineLinesOfTheClient) {
  System one;
  one.addClockVariable("t(0)");
  one.addClockVariable("x");
  SymbolicStateHandle s(one.newState());
  s->zone = zoneOf(2, {upTo(1, 5)});
  std::ostringstream out;
  s->writeZone(out, false);
  EXPECT_EQ(out.str(), "\n.\n0 0 0\n.\n0 1 0\n.\n1 0 10\n.\n1 1 0\n.\n.\n\n.\n");
}

TEST_F(StateTextTest, BothFormatsDescribeTheZoneAndTheMinimalOneIsPartOfTheFull) {
  const std::vector<std::vector<dbm::Constraint>> zones = {
      {upTo(1, 5)},
      {above(1, 1), {1, 2, dbm::rawNonStrict(3)}},
      {upTo(1, 4), atLeast(1, 4), upTo(2, 7), {2, 1, dbm::rawStrict(2)}},
      {},
  };
  for (const auto& constraints : zones) {
    state->zone = zoneOf(3, constraints);
    const ProtocolText full(written(false));
    const ProtocolText minimal(written(true));
    EXPECT_EQ(full.locations, "1 0 ");
    EXPECT_EQ(full.variables, "4 5 6 ") << "\"#x\" is shown, \"#depth\" is not";
    EXPECT_EQ(full.zone(3).exactRelation(state->zone), dbm::RELATION_EQUAL);
    EXPECT_EQ(minimal.zone(3).exactRelation(state->zone), dbm::RELATION_EQUAL);
    EXPECT_LE(minimal.entries.size(), full.entries.size());
    // The minimal format may leave out constraints that the others imply, but it keeps the bounds
    // of the rest, so each of its lines has to recur unchanged in the full one.
    for (const Entry& e : minimal.entries) {
      bool inFull = false;
      for (const Entry& f : full.entries) {
        inFull = inFull || (f.i == e.i && f.j == e.j && f.bound == e.bound);
      }
      EXPECT_TRUE(inFull) << e.i << " " << e.j << " " << e.bound;
    }
    std::size_t diagonal = 0;
    for (const Entry& f : full.entries) {
      if (f.i == f.j) {
        ++diagonal;
        EXPECT_EQ(f.bound, 0);
      }
    }
    EXPECT_EQ(diagonal, 3u);
  }
}

TEST_F(StateTextTest, TheHiddenClockNeverAppears) {
  tauClockIndex = 1;
  // x == 3 and y - x <= 2: without x the zone is y <= 5.
  state->zone = zoneOf(3, {upTo(1, 3), atLeast(1, 3), {2, 1, dbm::rawNonStrict(2)}});
  const dbm::fed_t shown = zoneOf(3, {upTo(2, 5)});
  for (bool minimal : {false, true}) {
    const ProtocolText text(written(minimal));
    for (const Entry& e : text.entries) {
      EXPECT_TRUE(e.i != 1 && e.j != 1) << (minimal ? "minimal" : "full") << ": " << e.i << " " << e.j;
    }
    dbm::fed_t hidden = state->zone;
    // The text says nothing about x, so the rebuilt zone leaves x free; the state's zone needs the
    // same freedom before the two can be equal.
    hidden.unconstrainClock(1);
    EXPECT_EQ(text.zone(3).exactRelation(hidden), dbm::RELATION_EQUAL) << (minimal ? "minimal" : "full");
  }
  EXPECT_EQ(ProtocolText(written(true)).zone(3).exactRelation(shown), dbm::RELATION_EQUAL);
}

TEST_F(StateTextTest, OnlyTheFirstZoneIsWrittenAndAStateWithoutZonesIsRefused) {
  state->zone = zoneOf(3, {upTo(1, 1)});
  state->zone.unionWith(zoneOf(3, {atLeast(1, 4)}));
  ASSERT_EQ(state->zone.size(), 2);
  // Taken from the federation itself, because a union need not keep the zones in the order in
  // which they were added.
  dbm::fed_t first(state->zone.firstNode()->zone);
  EXPECT_EQ(ProtocolText(written(false)).zone(3).exactRelation(first), dbm::RELATION_EQUAL);

  state->zone = dbm::fed_t(3);
  EXPECT_THROW(written(false), Bug);
}

TEST_F(StateTextTest, DiagnosticZoneText) {
  struct Case {
    std::vector<std::vector<dbm::Constraint>> zones;
    const char* text;
  };
  // The expected texts carry bounds that follow from the given ones: y < 4 with x > 0 gives y-x<4,
  // and x <= 1 with y >= 0 gives x-y<=1. An empty federation and an unconstrained zone both print
  // as nothing.
  const Case cases[] = {
      {{{above(1, 1), {1, 2, dbm::rawNonStrict(3)}}}, "x>1, x-y<=3"},
      {{{above(1, 0), atLeast(2, 2), below(2, 4)}}, "x>0, y>=2, y<4, y-x<4"},
      {{{}}, ""},
      {{{upTo(1, 1)}, {atLeast(1, 4), upTo(2, 0)}}, "(x>=4, y<=0, y-x<=-4) or (x<=1, x-y<=1)"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    state->zone = dbm::fed_t(3);
    for (const auto& zone : c.zones) {
      state->zone.unionWith(zoneOf(3, zone));
    }
    std::ostringstream out;
    state->printZone(out);
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST_F(StateTextTest, TheAccessorNamesTheSystemsClocks) {
  ObjectRef<SystemClockAccessor> names(new SystemClockAccessor(&system, state.get()));
  EXPECT_EQ(names->clockName(0), "t(0)");
  EXPECT_EQ(names->clockName(2), "y");
  // Index 3 is the first one past the three clocks.
  EXPECT_THROW(names->clockName(3), Bug);
  const dbm::fed_t zone = zoneOf(3, {upTo(2, 4)});
  EXPECT_NE(zone.text(*names).find("y"), std::string::npos) << zone.text(*names);
}

}  // namespace
