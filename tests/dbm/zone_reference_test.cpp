// Zone operations against a brute-force point-set reference: every zone is
// compared with the set of grid points (clock values in steps of 1/4) that
// satisfy its constraints, and every operation with the point set its meaning
// defines. Constants stay small so that the grid decides inclusion exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "dbm/dbm.h"

namespace dbm {
namespace {

// Applies zone operations to random zones and compares the grid points of the result with the
// points that the definition of the operation admits. The fixture builds the grid for the
// dimension under test; pointsOf() and expected() both return one flag per point in grid order, so
// two sets compare with ==. Quarter steps are exact in binary, so the comparisons need no
// tolerance. Handles share their matrix with their copies, and several tests also check that
// changing a copy leaves the original as it was.
constexpr double STEP = 0.25;

// Tests a point against all entries directly, closed matrix or not, which makes it independent of
// the operations under test. p[0] belongs to the reference clock and must be 0, so that row 0 and
// column 0 act as lower and upper bounds.
bool satisfies(const RawBound* m, uint32_t dim, const double* p) {
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      const RawBound b = m[i * dim + j];
      // An infinite entry bounds nothing and must be skipped, or it would be decoded as a finite,
      // though huge, value.
      if (b >= RAW_INFINITY)
        continue;
      const double d = p[i] - p[j];
      const double v = rawValue(b);
      if (isStrict(b) ? !(d < v) : !(d <= v))
        return false;
    }
  }
  return true;
}

// Writes the matrix on one line for failure messages, with rows separated by bars: the
// unconstrained zone of one clock reads "<=0 <=0 | inf <=0".
std::string show(const RawBound* m, uint32_t dim) {
  std::ostringstream out;
  for (uint32_t i = 0; i < dim; ++i) {
    out << (i ? " | " : "");
    for (uint32_t j = 0; j < dim; ++j) {
      const RawBound b = m[i * dim + j];
      out << (j ? " " : "");
      if (b == RAW_INFINITY) {
        out << "inf";
      } else {
        out << (isStrict(b) ? "<" : "<=") << rawValue(b);
      }
    }
  }
  return out.str();
}

// The parameter is the dimension, which counts the reference clock, so dimension 4 has three real
// clocks. GoogleTest makes a new fixture for each test and parameter, so the grid and the
// generator start afresh every time.
class ZoneReference : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    dim = GetParam();
    // The grid grows with the power dim - 1: 33 values per clock give 33 points in dimension 2 and
    // 1089 in dimension 3. In dimension 4 the lower top of 7 gives 29 values and 24389 points.
    const double top = dim == 4 ? 7.0 : 8.0;
    const int values = static_cast<int>(top / STEP) + 1;
    std::vector<double> p(dim, 0.0);
    std::vector<int> index(dim, 0);
    while (true) {
      for (uint32_t c = 1; c < dim; ++c)
        p[c] = index[c] * STEP;
      grid.push_back(p);
      uint32_t c = 1;
      // Counts like an odometer: a clock that reaches the end goes back to 0 and carries into the
      // next one. When the carry runs past the last clock, every combination has been stored.
      // Component 0 is never touched and stays 0.
      while (c < dim && ++index[c] == values)
        index[c++] = 0;
      if (c == dim)
        break;
    }
  }

  std::vector<bool> pointsOf(const RawBound* m) const {
    std::vector<bool> set(grid.size());
    for (size_t k = 0; k < grid.size(); ++k)
      set[k] = satisfies(m, dim, grid[k].data());
    return set;
  }
  std::vector<bool> pointsOf(const dbmref_t& z) const {
    // Emptiness is checked first, so the matrix is read only for a zone that has points.
    if (z.isEmpty())
      return std::vector<bool>(grid.size(), false);
    return pointsOf(z.matrix());
  }
  // Builds the reference set: pred gets a point after the operation and says whether the
  // operation's definition admits it.
  template <typename Pred>
  std::vector<bool> expected(Pred pred) const {
    std::vector<bool> set(grid.size());
    for (size_t k = 0; k < grid.size(); ++k)
      set[k] = pred(grid[k]);
    return set;
  }

  RawBound randomBound(int lo, int hi) {
    // Both ends of the range are included, and strict and non-strict bounds are equally likely.
    return rawBound(std::uniform_int_distribution<int>(lo, hi)(rng), std::uniform_int_distribution<int>(0, 1)(rng));
  }
  // The default also draws the reference clock 0, which gives bounds on a single clock; callers
  // that need a real clock pass 1.
  uint32_t randomClock(uint32_t from = 0) { return std::uniform_int_distribution<uint32_t>(from, dim - 1)(rng); }

  // A random non-empty closed zone from random constraints and clock operations.
  dbmref_t randomZone() {
    // Starts over whenever the constraints contradict each other, so the callers can rely on a
    // zone with points.
    while (true) {
      std::vector<RawBound> m(dim * dim);
      setUnconstrainedRaw(m.data(), dim);
      bool nonEmpty = true;
      const int n = std::uniform_int_distribution<int>(1, 4)(rng);
      for (int k = 0; k < n && nonEmpty; ++k) {
        const uint32_t i = randomClock(), j = randomClock();
        if (i == j)
          continue;
        // Small constants keep every non-empty zone's corner inside the grid.
        const int lo = dim == 4 ? (i == 0 ? -2 : -1) : (i == 0 ? -3 : -2);
        // The lowest constants limit how far lower bounds can add up. In dimension 4, x1 >= 2, x2
        // >= x1 + 1 and x3 >= x2 + 1 give x3 >= 4, below the grid's top of 7; in dimension 3 the
        // most is 3 + 2 = 5.
        nonEmpty = constrainEntryRaw(m.data(), dim, i, j, randomBound(lo, 3));
        // One time in four the upper bounds are dropped, so unbounded zones occur too. An empty
        // matrix is not delayed.
        if (nonEmpty && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
          delayRaw(m.data(), dim);
      }
      if (!nonEmpty)
        continue;
      dbmref_t z(dim);
      z.assignRaw(m.data(), dim);
      return z;
    }
  }

  // Whether some d in [0, 8] (in steps of 1/8) makes pred(d) true.
  template <typename Pred>
  static bool someDelay(Pred pred) {
    // The step is half the grid's. For a grid point and integer bounds the allowed delays form an
    // interval with ends on multiples of 1/4; if both ends are strict, as in 1/4 < d < 1/2, only a
    // finer step such as 3/8 finds a delay inside.
    for (int k = 0; k <= 64; ++k) {
      if (pred(k / 8.0))
        return true;
    }
    return false;
  }

  // A lazy operation that changed nothing keeps sharing the original block;
  // the original itself never changes.
  void expectCopyOnWrite(const dbmref_t& original, const std::vector<RawBound>& before, const dbmref_t& result,
                         const std::string& input) const {
    EXPECT_TRUE(original.equalsRaw(before.data())) << input;
    // Equal contents must mean the same block: a result that equals the old matrix but has a
    // different word was copied for nothing. An empty result has no matrix to compare and is left
    // out.
    if (!result.isEmpty() && result.equalsRaw(before.data())) {
      EXPECT_EQ(original.word(), result.word()) << input;
    }
  }

  // The grid of four clocks is large: fewer rounds there.
  int rounds(int n) const { return dim == 4 ? n / 4 : n; }

  uint32_t dim = 0;
  // One vector per point, indexed by clock, with component 0 always 0. The flags returned by
  // pointsOf() and expected() use the same positions.
  std::vector<std::vector<double>> grid;
  // The fixed seed makes a failing round repeatable, whichever other tests run. The standard
  // leaves the results of the distributions to the library, so another standard library may draw
  // different zones.
  std::mt19937 rng{20261214};
};

TEST_P(ZoneReference, ClosureKeepsThePointSetAndDetectsEmptiness) {
  for (int round = 0; round < rounds(300); ++round) {
    std::vector<RawBound> m(dim * dim);
    for (uint32_t i = 0; i < dim; ++i) {
      for (uint32_t j = 0; j < dim; ++j) {
        // The matrix is filled without any closing, so it may be loose, contradictory or both;
        // about a third of the other entries are infinite.
        m[i * dim + j] = i == j                                               ? RAW_ZERO_WEAK
                         : std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? RAW_INFINITY
                                                                              : randomBound(-3, 4);
      }
    }
    // Clocks are never negative, so row 0 may not exceed <=0. Without this a matrix could have
    // only solutions with negative clocks, which the grid does not contain.
    for (uint32_t j = 1; j < dim; ++j) {
      if (m[j] > RAW_ZERO_WEAK)
        m[j] = RAW_ZERO_WEAK;
    }
    const std::vector<RawBound> original = m;
    // The points are taken before closing, because closeRaw overwrites the matrix.
    const auto before = pointsOf(m.data());
    if (closeRaw(m.data(), dim)) {
      EXPECT_TRUE(isClosedRaw(m.data(), dim)) << show(original.data(), dim);
      EXPECT_EQ(before, pointsOf(m.data())) << show(original.data(), dim);
    } else {
      EXPECT_EQ(std::vector<bool>(grid.size(), false), before) << show(original.data(), dim);
      EXPECT_LT(m[0], RAW_ZERO_WEAK);
    }
  }
}

TEST_P(ZoneReference, ConstrainMatchesThePointSet) {
  for (int round = 0; round < rounds(200); ++round) {
    const dbmref_t zone = randomZone();
    const uint32_t i = randomClock(), j = randomClock();
    if (i == j)
      continue;
    const RawBound b = randomBound(dim == 4 ? -2 : -3, 3);
    // The reference keeps the points of the old zone that also meet the new bound; nothing is
    // closed here, so an error in the closure cannot hide in both sets.
    const auto want = expected([&](const std::vector<double>& p) {
      const double d = p[i] - p[j];
      return satisfies(zone.matrix(), dim, p.data()) && (isStrict(b) ? d < rawValue(b) : d <= rawValue(b));
    });
    const std::vector<RawBound> before(zone.matrix(), zone.matrix() + dim * dim);
    // Copying the handle shares the matrix, so the call below has to separate the two before it
    // writes.
    dbmref_t shared = zone;
    const bool nonEmpty = shared.constrainEntry(i, j, b);
    const std::string input = show(zone.matrix(), dim) + " with x" + std::to_string(i) + "-x" + std::to_string(j) +
                              (isStrict(b) ? "<" : "<=") + std::to_string(rawValue(b));
    EXPECT_EQ(want, pointsOf(shared)) << input;
    EXPECT_EQ(nonEmpty, !shared.isEmpty()) << input;
    expectCopyOnWrite(zone, before, shared, input);
    if (nonEmpty) {
      EXPECT_TRUE(isClosedRaw(shared.matrix(), dim)) << input;
    }
    // The array form and the raw form agree with the single constraint.
    std::vector<RawBound> raw(zone.matrix(), zone.matrix() + dim * dim);
    const Constraint c{static_cast<int>(i), static_cast<int>(j), b};
    // On an empty result only the return values are compared, since the raw matrix no longer
    // describes a zone then.
    EXPECT_EQ(nonEmpty, constrainManyRaw(raw.data(), dim, &c, 1)) << input;
    if (nonEmpty) {
      EXPECT_TRUE(shared.equalsRaw(raw.data())) << input;
    }
  }
}

TEST_P(ZoneReference, SeveralConstraintsAtOnceMatchThePointSet) {
  for (int round = 0; round < rounds(150); ++round) {
    const dbmref_t zone = randomZone();
    std::vector<Constraint> cs;
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = randomClock(), j = randomClock();
      // Pairs with equal indices are dropped, so the list holds zero to three constraints and the
      // empty list is tested as well; the same pair may occur twice.
      if (i != j)
        cs.push_back({static_cast<int>(i), static_cast<int>(j), randomBound(-2, 3)});
    }
    const auto want = expected([&](const std::vector<double>& p) {
      if (!satisfies(zone.matrix(), dim, p.data()))
        return false;
      for (const Constraint& c : cs) {
        const double d = p[c.i] - p[c.j];
        if (isStrict(c.bound) ? !(d < rawValue(c.bound)) : !(d <= rawValue(c.bound)))
          return false;
      }
      return true;
    });
    dbmref_t shared = zone;
    const bool nonEmpty = shared.constrainMany(cs.data(), static_cast<uint32_t>(cs.size()));
    EXPECT_EQ(want, pointsOf(shared)) << show(zone.matrix(), dim);
    EXPECT_EQ(nonEmpty, !shared.isEmpty());
    if (nonEmpty) {
      EXPECT_TRUE(isClosedRaw(shared.matrix(), dim)) << show(zone.matrix(), dim);
    }
    // If nothing changed, both handles share the block and its count is 2 + 0. If the copy moved
    // to another block or became empty, zone alone holds the old one, 1 + 1. A leaked or lost
    // reference would break the sum.
    EXPECT_EQ(2, zone.refCount() + (shared.word() == zone.word() ? 0 : 1));
  }
}

TEST_P(ZoneReference, IntersectionAndRelationMatchThePointSets) {
  for (int round = 0; round < rounds(200); ++round) {
    const dbmref_t a = randomZone(), b = randomZone();
    const auto pa = pointsOf(a), pb = pointsOf(b);
    const std::string input = show(a.matrix(), dim) + " and " + show(b.matrix(), dim);
    bool aInB = true, bInA = true, meet = false;
    std::vector<bool> both(grid.size());
    for (size_t k = 0; k < grid.size(); ++k) {
      // Inclusion is an implication at each point: a point outside a says nothing, a point inside
      // a must also be in b.
      aInB &= !pa[k] || pb[k];
      bInA &= !pb[k] || pa[k];
      both[k] = pa[k] && pb[k];
      meet |= both[k];
    }
    // The relation is read from a's side: b inside a makes a the superset, and both bits together
    // mean equal.
    const int want = (bInA ? RELATION_SUPERSET : 0) | (aInB ? RELATION_SUBSET : 0);
    EXPECT_EQ(want, a.relation(b)) << input;
    EXPECT_EQ(aInB, isSubsetRaw(a.matrix(), b.matrix(), dim)) << input;
    EXPECT_EQ(meet, a.intersectsExactly(b)) << input;
    // The cheap test is checked in one direction only, because it may answer "may intersect" for
    // disjoint zones.
    if (meet) {
      EXPECT_TRUE(a.intersects(b)) << input << ": the cheap test called meeting zones disjoint";
    }

    dbmref_t viaHandle = a;
    viaHandle.intersectWith(b);
    EXPECT_EQ(both, pointsOf(viaHandle)) << input;
    EXPECT_EQ(meet, !viaHandle.isEmpty()) << input;
    // The raw form writes into its first operand, so it works on a copy of a's matrix. The copy is
    // inspected only if the zones meet.
    std::vector<RawBound> raw(a.matrix(), a.matrix() + dim * dim);
    EXPECT_EQ(meet, intersectWithRaw(raw.data(), b.matrix(), dim)) << input;
    if (meet) {
      EXPECT_TRUE(isClosedRaw(raw.data(), dim)) << input;
      EXPECT_EQ(both, pointsOf(raw.data())) << input;
    }
  }
}

// Two zones can be disjoint through three clocks at once, which the pairwise
// test does not see: the pairs here take turns in the bounds around a random
// cycle through all clocks (x1 >= 3, x1 <= x2, x2 <= x3, x3 <= 2 around 0, 1,
// 2, 3), so that many are disjoint only along the whole cycle.
TEST_P(ZoneReference, ExactIntersectionTestMatchesThePointSets) {
  for (int round = 0; round < rounds(800); ++round) {
    std::vector<uint32_t> cycle(dim);
    for (uint32_t k = 0; k < dim; ++k)
      cycle[k] = k;
    std::shuffle(cycle.begin(), cycle.end(), rng);
    std::vector<RawBound> ma(dim * dim), mb(dim * dim);
    setUnconstrainedRaw(ma.data(), dim);
    setUnconstrainedRaw(mb.data(), dim);
    bool nonEmpty = true;
    for (uint32_t k = 0; k < dim && nonEmpty; ++k) {
      const uint32_t i = cycle[k], j = cycle[(k + 1) % dim];
      // The range depends on the kind of entry: from the reference clock it is a lower bound of 0
      // to 3, to it an upper bound of 0 to 3, and between clocks a difference of -2 to 2. The sums
      // around the cycle thus fall on both sides of 0.
      const RawBound b = i == 0 ? randomBound(-3, 0) : j == 0 ? randomBound(0, 3) : randomBound(-2, 2);
      // Even steps go to the first zone and odd ones to the second, so neither holds the whole
      // cycle. The constraints of one zone can still contradict each other, and such a round is
      // skipped.
      nonEmpty = constrainEntryRaw(k % 2 == 0 ? ma.data() : mb.data(), dim, i, j, b);
    }
    if (!nonEmpty)
      continue;
    const dbmref_t a = dbmref_t::fromRaw(ma.data(), dim), b = dbmref_t::fromRaw(mb.data(), dim);
    const auto pa = pointsOf(a), pb = pointsOf(b);
    bool meet = false;
    for (size_t k = 0; k < grid.size() && !meet; ++k)
      meet = pa[k] && pb[k];
    const std::string input = show(ma.data(), dim) + " and " + show(mb.data(), dim);
    EXPECT_EQ(meet, zonesIntersectExactRaw(ma.data(), mb.data(), dim)) << input;
    // The handle form is called with the operands swapped, which also checks that the answer does
    // not depend on their order.
    EXPECT_EQ(meet, b.intersectsExactly(a)) << input;
    if (meet) {
      EXPECT_TRUE(zonesIntersectRaw(ma.data(), mb.data(), dim)) << input;
    }
  }
}

TEST_P(ZoneReference, DelayAndPastMatchThePointSets) {
  // Few rounds, because each grid point may try 65 delays, twice per round; dimension 4 runs only
  // 12.
  for (int round = 0; round < rounds(48); ++round) {
    const dbmref_t zone = randomZone();
    const RawBound* m = zone.matrix();
    auto shiftedBy = [this](const std::vector<double>& p, double d) {
      std::vector<double> q = p;
      for (uint32_t c = 1; c < dim; ++c)
        q[c] += d;
      return q;
    };
    const auto wantDelay = expected([&](const std::vector<double>& p) {
      // A point is in the delayed zone if going back by some d leads into the old zone. The past
      // below goes forward instead, and the grid itself limits it to non-negative clocks.
      return someDelay([&](double d) { return satisfies(m, dim, shiftedBy(p, -d).data()); });
    });
    const auto wantPast = expected([&](const std::vector<double>& p) {
      return someDelay([&](double d) { return satisfies(m, dim, shiftedBy(p, d).data()); });
    });
    const std::vector<RawBound> before(m, m + dim * dim);
    dbmref_t delayed = zone, past = zone;
    delayed.delay();
    past.past();
    expectCopyOnWrite(zone, before, delayed, show(m, dim));
    expectCopyOnWrite(zone, before, past, show(m, dim));
    EXPECT_EQ(wantDelay, pointsOf(delayed)) << show(m, dim);
    EXPECT_EQ(wantPast, pointsOf(past)) << show(m, dim);
    EXPECT_TRUE(isClosedRaw(delayed.matrix(), dim)) << show(m, dim);
    EXPECT_TRUE(isClosedRaw(past.matrix(), dim)) << show(m, dim);
  }
}

// With stopped clocks the earlier points of a zone need not form a zone, so
// the past may add points; it must keep every earlier point and stay closed.
TEST_P(ZoneReference, PastWithStoppedClocksKeepsEveryEarlierPoint) {
  for (int round = 0; round < rounds(120); ++round) {
    const dbmref_t zone = randomZone();
    const RawBound* m = zone.matrix();
    // Any set of real clocks may be stopped, none and all included. Bit 0 is cleared because it
    // stands for the reference clock: in dimension 3 a draw of 5 becomes 4 and stops clock 2 only.
    const uint32_t stopped = std::uniform_int_distribution<uint32_t>(0, (1u << dim) - 1)(rng) & ~1u;
    const auto earlier = expected([&](const std::vector<double>& p) {
      return someDelay([&](double d) {
        std::vector<double> q = p;
        for (uint32_t c = 1; c < dim; ++c) {
          // Only running clocks advance with the delay; a stopped one had the same value at the
          // earlier point.
          if (!testBit(&stopped, c))
            q[c] += d;
        }
        return satisfies(m, dim, q.data());
      });
    });
    const std::string input = show(m, dim) + " stopped " + std::to_string(stopped);
    dbmref_t past = zone;
    past.pastExcept(&stopped);
    // A delay of 0 is allowed, so the zone itself belongs to its past and the result cannot be
    // empty.
    ASSERT_FALSE(past.isEmpty()) << input;
    EXPECT_TRUE(isClosedRaw(past.matrix(), dim)) << input;
    const auto got = pointsOf(past);
    for (size_t k = 0; k < grid.size(); ++k) {
      // Only lost points count as errors; extra ones are accepted. The loop stops at the first, so
      // a bad round reports once and not for thousands of points.
      if (earlier[k] && !got[k]) {
        ADD_FAILURE() << input << ": the past lost an earlier point";
        break;
      }
    }
  }
}

TEST_P(ZoneReference, ResetCopyAndShiftMatchThePointSets) {
  for (int round = 0; round < rounds(100); ++round) {
    const dbmref_t zone = randomZone();
    const RawBound* m = zone.matrix();
    // Both are real clocks and may be the same one, which makes the copy below leave the zone
    // unchanged.
    const uint32_t a = randomClock(1), b = randomClock(1);
    const int v = std::uniform_int_distribution<int>(0, 2)(rng);
    const int shift = std::uniform_int_distribution<int>(-1, 2)(rng);
    auto anyValueOf = [&](const std::vector<double>& p, uint32_t c) {
      // Asks whether clock c could have had some old value, as the new value says nothing about
      // it. The search goes up to 12, since the old value can exceed the grid: with another clock
      // at 8 and a difference of 2 it is at least 10.
      for (int k = 0; k <= 96; ++k) {
        std::vector<double> q = p;
        q[c] = k / 8.0;
        if (satisfies(m, dim, q.data()))
          return true;
      }
      return false;
    };
    const std::string input = show(m, dim) + " a=" + std::to_string(a) + " b=" + std::to_string(b);

    const std::vector<RawBound> before(m, m + dim * dim);
    dbmref_t reset = zone;
    reset.resetClock(a, v);
    expectCopyOnWrite(zone, before, reset, input);
    // After the reset the clock has exactly the value v, and the other clocks must fit some old
    // value of it.
    EXPECT_EQ(expected([&](const std::vector<double>& p) { return p[a] == v && anyValueOf(p, a); }), pointsOf(reset))
        << input << " v=" << v;
    EXPECT_TRUE(isClosedRaw(reset.matrix(), dim)) << input;

    dbmref_t copy = zone;
    copy.copyClock(a, b);
    expectCopyOnWrite(zone, before, copy, input);
    EXPECT_EQ(expected([&](const std::vector<double>& p) {
                // After copying b into a the two are equal, and a's old value is forgotten as in a
                // reset.
                return a == b ? satisfies(m, dim, p.data()) : p[a] == p[b] && anyValueOf(p, a);
              }),
              pointsOf(copy))
        << input;

    dbmref_t shifted = zone;
    shifted.assignClock(a, a, shift);
    expectCopyOnWrite(zone, before, shifted, input);
    EXPECT_EQ(expected([&](const std::vector<double>& p) {
                std::vector<double> q = p;
                // Undoes the assignment: a point after a := a + shift came from the one with shift
                // taken off again. With shift 2, a new value of 5 must have been 3 in the old
                // zone.
                q[a] -= shift;
                return satisfies(m, dim, q.data());
              }),
              pointsOf(shifted))
        << input << " shift=" << shift;
    EXPECT_TRUE(isClosedRaw(shifted.matrix(), dim)) << input;
  }
}

TEST_P(ZoneReference, PointContainmentMatchesTheConstraints) {
  for (int round = 0; round < rounds(100); ++round) {
    const dbmref_t zone = randomZone();
    const auto set = pointsOf(zone);
    // Every seventh point is enough here. Neither 33 nor 29 is a multiple of 7, so in the larger
    // grids the samples still run through all values of the first clock.
    for (size_t k = 0; k < grid.size(); k += 7) {
      EXPECT_EQ(set[k], zone.containsPoint(grid[k].data())) << show(zone.matrix(), dim) << " point " << k;
      std::vector<int32_t> ip(dim);
      bool integral = true;
      for (uint32_t c = 0; c < dim; ++c) {
        ip[c] = static_cast<int32_t>(grid[k][c]);
        // The cast cuts off the fraction, so 1.75 becomes 1 and differs from the original; only
        // points with whole values in all components go to the integer test.
        integral &= ip[c] == grid[k][c];
      }
      if (integral) {
        EXPECT_EQ(set[k], zone.containsIntPoint(ip.data())) << show(zone.matrix(), dim);
      }
    }
  }
}

// Runs each test in dimensions 2, 3 and 4, that is, with one to three real clocks. The lambda
// makes the test names end in dim2, dim3 and dim4; these endings must be unique and may not
// contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(SmallDimensions, ZoneReference, ::testing::Values(2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "dim" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace dbm
