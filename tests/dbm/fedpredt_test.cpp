// Federation timed predecessors, pasts of differences and faces.
#include <gtest/gtest.h>

#include "dbm/fed.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;

TEST(FedPredt, WorkedExamples) {
  fed_t g = fedOf(2, {zone(2, {atLeast(1, 5), upTo(1, 5)})});
  g.predtZone(zone(2, {atLeast(1, 2), upTo(1, 3)}));
  EXPECT_EQ(text(g), "(3<x && x<=5)");

  // An empty bad zone leaves the past within the invariant.
  const dbmref_t inv = zone(2, {upTo(1, 4)});
  fed_t p = fedOf(2, {zone(2, {atLeast(1, 3), upTo(1, 6)})});
  p.predtZone(dbmref_t(2), inv.matrix());
  EXPECT_EQ(text(p), "(x<=4)");

  // Two bad zones: both must be avoided.
  fed_t two = fedOf(2, {zone(2, {atLeast(1, 8), upTo(1, 8)})});
  two.predt(fedOf(2, {zone(2, {atLeast(1, 2), upTo(1, 3)}), zone(2, {atLeast(1, 5), below(1, 6)})}));
  EXPECT_EQ(text(two), "(6<=x && x<=8)");

  const fed_t good = fedOf(2, {zone(2, {atLeast(1, 8), upTo(1, 8)})});
  const fed_t bad = fedOf(2, {zone(2, {atLeast(1, 2), upTo(1, 3)})});
  EXPECT_TRUE(fedOf(2, {zone(2, {atLeast(1, 6), upTo(1, 7)})}).isWithinPredt(good, bad));
  EXPECT_FALSE(fedOf(2, {zone(2, {atLeast(1, 1), upTo(1, 7)})}).isWithinPredt(good, bad));
  EXPECT_TRUE(fed_t(2).isWithinPredt(good, bad));

  fed_t self = fedOf(2, {zone(2, {upTo(1, 3)})});
  self.predt(self);
  EXPECT_TRUE(self.isEmpty());
}

TEST(FedPredt, PastOfDifference) {
  // Some zone lies above the subtrahend: nothing is subtracted.
  fed_t f = fedOf(2, {zone(2, {atLeast(1, 4), upTo(1, 9)})});
  f.pastOfDifferenceRaw(zone(2, {atLeast(1, 5), upTo(1, 6)}).matrix());
  EXPECT_EQ(text(f), "(x<=9)");
  fed_t g = fedOf(2, {zone(2, {atLeast(1, 4), upTo(1, 6)})});
  g.pastOfDifferenceRaw(zone(2, {atLeast(1, 5), upTo(1, 9)}).matrix());
  EXPECT_EQ(text(g), "(x<5)");
}

TEST(FedPredt, Faces) {
  EXPECT_EQ(text(fedOf(2, {zone(2, {upTo(1, 5)})}).upperFaces()), "(x==5)");
  EXPECT_TRUE(fedOf(2, {zone(2, {below(1, 5)})}).upperFaces().isEmpty());
  EXPECT_EQ(text(fedOf(2, {zone(2, {upTo(1, 5)}), zone(2, {atLeast(1, 3), upTo(1, 8)})}).upperFaces()), "(x==8)");
  EXPECT_EQ(text(fedOf(2, {zone(2, {atLeast(1, 2), upTo(1, 5)})}).lowerFaces()), "(x==2)");
  EXPECT_EQ(fed_t(3).upperFaces().getDimension(), 3u);
  // Time moving on from y == 1 in the second zone enters the first at once,
  // though that zone's own lower bound on y is strict.
  const fed_t steps = fedOf(3, {zone(3, {above(2, 1), upTo(2, 2), lt(1, 2, 2)}), zone(3, {below(1, 2), upTo(2, 1)})});
  EXPECT_EQ(text(steps.upperFaces()), "(y==2 && x<4)") << text(steps);
}

}  // namespace
