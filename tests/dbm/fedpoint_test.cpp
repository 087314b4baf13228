// Federation points, valuations and delays: the delay windows of a point,
// chained across zones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;
using dbm::FedNode;

// Follows a point along the time direction and checks where it enters a federation, how long it
// can stay and how far back it can go. Each row of the delay table gives the zones, the starting
// value of the one clock and the expected window; a loop builds the federation and compares all
// outputs of delayRange. Windows run on through zones that touch, whatever their order in the
// list, and end at the first gap. The later tests cover past delays, membership and picking a
// valuation.
struct DelayCase {
  const char* name;
  std::vector<dbmref_t> zones;
  double x;
  bool enters;
  double entryDistance;
  bool entryStrict;
  double exitDistance;
  bool exitStrict;
};

TEST(FedPoint, DelayRangeChainsAcrossZones) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<DelayCase> cases = {
      {"inside an unbounded zone", {zone(2, {atLeast(1, 0)})}, 0.0, true, 0, false, inf, true},
      {"second zone continues the first",
       {zone(2, {atLeast(1, 1), upTo(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"strict bound followed by the next zone",
       {zone(2, {atLeast(1, 1), below(1, 3)}), zone(2, {atLeast(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"strict bound, zones listed the other way",
       {zone(2, {atLeast(1, 3), upTo(1, 5)}), zone(2, {atLeast(1, 1), below(1, 3)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"non-strict bound followed by a zone opening at it",
       {zone(2, {atLeast(1, 1), upTo(1, 3)}), zone(2, {above(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       5,
       false},
      {"open interval", {zone(2, {above(1, 1), below(1, 2)})}, 0.0, true, 1, true, 2, true},
      {"gap ends the window",
       {zone(2, {atLeast(1, 1), below(1, 3)}), zone(2, {above(1, 3), upTo(1, 5)})},
       0.0,
       true,
       1,
       false,
       3,
       true},
      {"never enters", {zone(2, {upTo(1, 2)})}, 4.0, false, 0, false, 0, false},
  };
  for (const DelayCase& c : cases) {
    fed_t f(2);
    // Nodes are pushed from last to first so that the list ends up in the order of the table,
    // which matters for the rows that differ in zone order.
    for (auto it = c.zones.rbegin(); it != c.zones.rend(); ++it) {
      FedNode* node = dbm::allocFedNode(nullptr);
      node->zone = *it;
      f.pushNode(node);
    }
    const double point[2] = {0, c.x};
    // No expected value is -1, so an output that was left unwritten shows up as a mismatch.
    double entry = -1, exit = -1, entryDistance = -1, exitDistance = -1;
    bool entryStrict = false, exitStrict = false;
    const bool enters = f.delayRange(point, 2, &entry, &exit, &entryDistance, &entryStrict, &exitDistance, &exitStrict);
    ASSERT_EQ(enters, c.enters) << c.name;
    // Without an entry only the exit delay is checked, which must be 0; the remaining outputs are
    // not looked at.
    if (!enters) {
      EXPECT_EQ(exit, 0) << c.name;
      continue;
    }
    EXPECT_EQ(entryDistance, c.entryDistance) << c.name;
    EXPECT_EQ(entryStrict, c.entryStrict) << c.name;
    EXPECT_EQ(exitDistance, c.exitDistance) << c.name;
    EXPECT_EQ(exitStrict, c.exitStrict) << c.name;
    // The delays lie inside the window, nudged off strict ends.
    if (c.entryStrict) {
      EXPECT_GT(entry, c.entryDistance - c.x) << c.name;
    } else {
      EXPECT_EQ(entry, c.entryDistance - c.x) << c.name;
    }
    // An infinite exit is reported as strict too, but there is no finite end to step back from, so
    // it takes the equality branch.
    if (c.exitStrict && std::isfinite(c.exitDistance)) {
      EXPECT_LT(exit, c.exitDistance - c.x) << c.name;
      // The step back from a strict end must stay small: for 1<x<2 the exit delay lies between
      // 1.999 and 2.
      EXPECT_GT(exit, c.exitDistance - c.x - 1e-3) << c.name;
    } else {
      EXPECT_EQ(exit, c.exitDistance - c.x) << c.name;
    }
  }
}

TEST(FedPoint, PastDelayInsideContinuesIntoEarlierZones) {
  const double inSecond[2] = {0, 4};
  EXPECT_EQ(fedOf(2, {zone(2, {atLeast(1, 3), upTo(1, 5)})}).pastDelayInside(inSecond, 2), 1.0L);
  // From x=4 the first zone allows going back to 3 and the second goes on from there to 1, which
  // makes 3 in all.
  EXPECT_EQ(fedOf(2, {zone(2, {atLeast(1, 3), upTo(1, 5)}), zone(2, {atLeast(1, 1), upTo(1, 3)})})
                .pastDelayInside(inSecond, 2),
            3.0L);
  // The bound 3<x is never reached, so a delay of 1 would leave the zone; half of it is returned.
  EXPECT_EQ(fedOf(2, {zone(2, {above(1, 3), upTo(1, 5)})}).pastDelayInside(inSecond, 2), 0.5L);
  const double outside[2] = {0, 9};
  // A point outside gives 0, even though going back from 9 would reach x<=5.
  EXPECT_EQ(fedOf(2, {zone(2, {upTo(1, 5)})}).pastDelayInside(outside, 2), 0.0L);
}

TEST(FedPoint, PointsAndValuations) {
  const fed_t f = fedOf(3, {zone(3, {above(1, 1), below(1, 2), upTo(2, 0)})});
  const double in[3] = {0, 1.5, 0};
  const double out[3] = {0, 2, 0};
  EXPECT_TRUE(f.containsPoint(in, 3));
  EXPECT_FALSE(f.containsPoint(out, 3));
  const int32_t ip[3] = {0, 1, 0};
  EXPECT_FALSE(f.containsIntPoint(ip, 3));
  double pick[3] = {0, 0, 0};
  // The open interval 1<x<2 holds no integer, so the pick has to be a fraction; the middle is
  // expected.
  f.pickValuation(pick);
  EXPECT_EQ(pick[1], 1.5);
  try {
    fed_t(3).pickValuation(pick);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "No clock valuation for empty federations");
  }
  double delay = -1, distance = -1;
  bool strict = true;
  const double zero[3] = {0, 0, 0};
  // The nearer zone is listed second, so the expected delay of 1 shows that the search does not
  // stop at the first zone it could enter, which needs 2.
  const fed_t g = fedOf(3, {zone(3, {atLeast(1, 2), atLeast(2, 2)}), zone(3, {atLeast(1, 1), atLeast(2, 1)})});
  EXPECT_TRUE(g.delayToEnter(zero, 3, &delay, &distance, &strict));
  EXPECT_EQ(delay, 1);
  EXPECT_FALSE(strict);
}

}  // namespace
