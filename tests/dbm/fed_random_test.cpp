// Randomized federation tests against a brute-force point-set reference: each
// federation over one to three clocks is evaluated on a grid of quarter
// points, and every operation's result is compared with the same operation
// done on the point sets. Constants stay small, so the grid (up to twice the
// largest constant plus one) meets every region the zones can tell apart.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"
#include "tests/dbm/fed_testutil.h"

namespace {

using namespace fedtest;
using dbm::FedNode;
using dbm::RAW_INFINITY;
using dbm::RawBound;

// Clock values are kept in eighths: grid points are multiples of 2 (quarters),
// delays are searched in steps of 1 so that open intervals between grid
// points are visited too.
constexpr int SCALE = 8;
// SCALE has to be a multiple of this step. Otherwise whole-number bounds, such as x <= 3 at 24
// eighths, would fall between grid points and a closed bound would look like an open one.
constexpr int GRID_STEP = 2;

// Tests a point directly against each bound x_i - x_j, without needing a closed matrix. p is in
// eighths and p[0], the reference clock, must be 0 for the entries of row and column 0 to mean
// plain clock bounds.
bool inMatrix(const RawBound* m, uint32_t dim, const std::vector<int>& p) {
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      const RawBound b = m[i * dim + j];
      // Infinity is a marker for no bound, so it must be skipped before its value is scaled.
      if (i == j || b == RAW_INFINITY) {
        continue;
      }
      const int diff = p[i] - p[j];
      const int v = dbm::rawValue(b) * SCALE;
      // At p = 24 the bound x < 3 gives 24 >= 24 and rejects the point, while x <= 3 gives 24 > 24
      // and keeps it.
      if (dbm::isStrict(b) ? diff >= v : diff > v) {
        return false;
      }
    }
  }
  return true;
}

// A federation is the union of its zones, so the first zone holding the point decides, and an
// empty list holds no point.
bool inFed(const fed_t& f, const std::vector<int>& p) {
  for (const FedNode* n = f.firstNode(); n != nullptr; n = n->next) {
    if (inMatrix(n->zone.matrix(), f.getDimension(), p)) {
      return true;
    }
  }
  return false;
}

using Membership = std::function<bool(const std::vector<int>&)>;

// Shared setup for the randomized tests; the parameter is the dimension, reference clock included.
// A test draws federations from rng, freezes their point sets with of, applies an operation to a
// copy and lets sameSet compare the two on the grid. The draws come from one seeded sequence, so
// an added or reordered pick changes the inputs that follow it.
class RandomFeds : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    dim = GetParam();
    // Constants shrink as clocks are added to keep the grid affordable. Dimension 4 has top = 7 *
    // 8 = 56, so 29 values per clock and 29^3 = 24389 points; dimension 3 has 37^2 = 1369 and
    // dimension 2 has 45.
    maxConst = dim == 2 ? 5 : dim == 3 ? 4 : 3;
    const int top = (2 * maxConst + 1) * SCALE;
    std::vector<int> p(dim, 0);
    // Recurses over the clocks, one level per clock, and stores a point once the last is set. It
    // starts at clock 1, so p[0] stays 0 as inMatrix requires.
    std::function<void(uint32_t)> fill = [&](uint32_t k) {
      if (k == dim) {
        grid.push_back(p);
        return;
      }
      for (int v = 0; v <= top; v += GRID_STEP) {
        p[k] = v;
        fill(k + 1);
      }
    };
    fill(1);
    // A fixed seed makes a failing round repeatable, and adding the dimension gives each instance
    // its own sequence.
    rng.seed(1234 + dim);
    rounds = dim > 3 ? 60 : 150;
  }

  // Both ends are included, so lo must not exceed hi.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  Constraint randomConstraint() {
    const int i = pick(0, static_cast<int>(dim) - 1);
    // Draws from one value fewer and steps over i, which gives two different clocks without
    // redrawing. In dimension 4 with i = 1, the draws 0, 1, 2 become 0, 2, 3.
    int j = pick(0, static_cast<int>(dim) - 2);
    if (j >= i) {
      ++j;
    }
    int c;
    // With j == 0 the entry is an upper bound and with i == 0 a negated lower bound, so the signs
    // keep them at clock values >= 0. A strict upper bound of 0 can still come out, which empties
    // a zone.
    if (j == 0) {
      c = pick(0, maxConst);
    } else if (i == 0) {
      c = -pick(0, maxConst);
    } else {
      c = pick(-maxConst, maxConst);
    }
    return pick(0, 1) != 0 ? le(i, j, c) : lt(i, j, c);
  }

  // Redraws until the constraints leave something, because pushNode must not be given an empty
  // zone. With n == 0 the result is the unconstrained zone.
  dbmref_t randomZone() {
    for (;;) {
      dbmref_t z(dim);
      z.assignUnconstrained();
      const int n = pick(0, 4);
      bool empty = false;
      for (int k = 0; k < n && !empty; ++k) {
        const Constraint c = randomConstraint();
        // constrainEntry returns false once the zone is empty, and the loop stops there instead of
        // constraining an empty handle.
        empty = !z.constrainEntry(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound);
      }
      if (!empty) {
        return z;
      }
    }
  }

  // May return a federation without zones, so the tests check isEmpty before they use firstNode.
  // Zones may overlap or contain one another, which gives the reductions something to remove.
  fed_t randomFed(int maxZones = 4) {
    fed_t f(dim);
    const int n = pick(0, maxZones);
    for (int k = 0; k < n; ++k) {
      FedNode* node = dbm::allocFedNode(nullptr);
      node->zone = randomZone();
      f.pushNode(node);
    }
    return f;
  }

  std::string describe(const fed_t& f) { return text(f); }

  // Compares a federation with a reference membership on every grid point.
  ::testing::AssertionResult sameSet(const fed_t& f, const Membership& ref) {
    // The record's structure is checked first, since a malformed list could still hold the right
    // points. Its own message is returned as the failure.
    if (!wellFormed(f)) {
      return wellFormed(f);
    }
    for (const auto& p : grid) {
      if (inFed(f, p) != ref(p)) {
        std::ostringstream where;
        for (uint32_t k = 1; k < dim; ++k) {
          where << (k > 1 ? ", " : "") << static_cast<double>(p[k]) / SCALE;
        }
        return ::testing::AssertionFailure()
               << "at (" << where.str() << ") federation says " << inFed(f, p) << ", reference " << ref(p);
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Inclusion as seen on the grid points; an empty a is included in everything.
  bool setIncluded(const Membership& a, const Membership& b) {
    for (const auto& p : grid) {
      if (a(p) && !b(p)) {
        return false;
      }
    }
    return true;
  }

  // The lambda captures its own copy of the federation, so the reference still works after a
  // temporary such as fedOf(dim, {z}) is gone and after the caller changes its variable.
  static Membership of(const fed_t& f) {
    return [f](const std::vector<int>& p) { return inFed(f, p); };
  }

  uint32_t dim = 0;
  int maxConst = 0;
  // Fewer rounds over three clocks, whose grid is large.
  int rounds = 150;
  // Points in eighths, indexed by clock, with entry 0 always 0.
  std::vector<std::vector<int>> grid;
  std::mt19937 rng;
};

TEST_P(RandomFeds, UnionSubtractIntersect) {
  for (int round = 0; round < rounds; ++round) {
    const fed_t a = randomFed(), b = randomFed();
    const auto ma = of(a), mb = of(b);
    const std::string input = "A = " + describe(a) + ", B = " + describe(b);

    fed_t u = a;
    u.unionWith(b);
    EXPECT_TRUE(sameSet(u, [&](const auto& p) { return ma(p) || mb(p); })) << "union of " << input;

    fed_t d = a;
    d.subtract(b);
    EXPECT_TRUE(sameSet(d, [&](const auto& p) { return ma(p) && !mb(p); })) << "difference of " << input;

    fed_t i = a;
    i.intersectWith(b);
    EXPECT_TRUE(sameSet(i, [&](const auto& p) { return ma(p) && mb(p); })) << "intersection of " << input;

    // The moving union empties its argument, so it gets a copy and b stays usable for the steps
    // below.
    fed_t moved = a, other = b;
    moved.unionMoving(other);
    EXPECT_TRUE(other.isEmpty());
    EXPECT_TRUE(sameSet(moved, [&](const auto& p) { return ma(p) || mb(p); })) << "moving union of " << input;

    if (!b.isEmpty()) {
      fed_t z = a;
      z.subtractZone(b.firstNode()->zone);
      // The reference covers the first zone of b alone, not the whole of b, to match the
      // single-zone operations.
      const auto mz = of(fedOf(dim, {b.firstNode()->zone}));
      EXPECT_TRUE(sameSet(z, [&](const auto& p) { return ma(p) && !mz(p); })) << "zone difference " << input;
      fed_t iz = a;
      iz.intersectZone(b.firstNode()->zone);
      EXPECT_TRUE(sameSet(iz, [&](const auto& p) { return ma(p) && mz(p); })) << "zone intersection " << input;
    }
  }
}

TEST_P(RandomFeds, InclusionAndRelations) {
  for (int round = 0; round < rounds; ++round) {
    fed_t a = randomFed(), b = randomFed();
    // Independent draws rarely contain one another, so the subset and equal answers would hardly
    // be tested without this.
    if (round % 3 == 0) {
      // Make inclusion likely: B is A plus more, or A cut.
      b = a;
      b.unionWith(randomFed(2));
    }
    const auto ma = of(a), mb = of(b);
    const std::string input = "A = " + describe(a) + ", B = " + describe(b);
    const bool ab = setIncluded(ma, mb), ba = setIncluded(mb, ma);
    EXPECT_EQ(a.isSubsetOf(b), ab) << input;
    // The relation is a pair of bits: 2 for subset and 1 for superset, so inclusion both ways
    // gives 3, equal, and neither gives 0, different.
    EXPECT_EQ(a.exactRelation(b), static_cast<dbm::Relation>((ab ? 2 : 0) | (ba ? 1 : 0))) << input;
    // Comparing zone by zone can miss an inclusion that needs several zones together, for example
    // x <= 2 inside x <= 1 joined with 1 <= x <= 3. So a claimed inclusion is checked, while a
    // missing claim is accepted.
    const dbm::Relation zw = a.zoneWiseRelation(b);
    if (zw & dbm::RELATION_SUBSET) {
      EXPECT_TRUE(ab) << "zone-wise subset claimed for " << input;
    }
    if (zw & dbm::RELATION_SUPERSET) {
      EXPECT_TRUE(ba) << "zone-wise superset claimed for " << input;
    }
    if (!b.isEmpty()) {
      const dbmref_t z = b.firstNode()->zone;
      const auto mz = of(fedOf(dim, {z}));
      EXPECT_EQ(dbm::isSubsetOfFederation(z, a), setIncluded(mz, ma)) << input;
      // The direction is the matrix inside a, not a inside the matrix, despite a being the object
      // called.
      EXPECT_EQ(a.isRawSubsetOf(z.matrix(), dim), !a.isEmpty() && setIncluded(mz, ma)) << input;
    }
    fed_t r = a;
    // r shares its record with a until here. The removal works on the record in place, so r needs
    // one of its own.
    r.unshare();
    r.removeRedundantZones();
    EXPECT_TRUE(sameSet(r, ma)) << "redundancy removal of " << input;
  }
}

TEST_P(RandomFeds, OverlapTestsMatchTheSets) {
  auto someCommonPoint = [this](const Membership& a, const Membership& b) {
    for (const auto& p : grid) {
      if (a(p) && b(p)) {
        return true;
      }
    }
    return false;
  };
  for (int round = 0; round < rounds; ++round) {
    const fed_t a = randomFed(), b = randomFed();
    const auto ma = of(a), mb = of(b);
    const std::string input = "A = " + describe(a) + ", B = " + describe(b);
    const bool meet = someCommonPoint(ma, mb);
    EXPECT_EQ(meet, a.overlapsExactly(b)) << input;
    // The cheap test may report an overlap where there is none, but it must not miss a real one;
    // hence the check in one direction.
    if (meet) {
      EXPECT_TRUE(a.overlaps(b)) << "the cheap test called " << input << " disjoint";
    }
    // Every non-empty federation meets itself, and an empty one meets nothing.
    EXPECT_EQ(!a.isEmpty(), a.overlapsExactly(a)) << input;
    for (const dbmref_t& z : zonesOf(b)) {
      const bool zoneMeets = someCommonPoint(ma, of(fedOf(dim, {z})));
      EXPECT_EQ(zoneMeets, a.intersectsZoneExactly(z)) << input << ", zone " << text(fedOf(dim, {z}));
      EXPECT_EQ(zoneMeets, a.intersectsRawExactly(z.matrix(), dim)) << input;
      if (zoneMeets) {
        EXPECT_TRUE(a.intersectsZone(z)) << input;
      }
    }
  }
}

TEST_P(RandomFeds, MergeKeepsTheSetAndHullsContainIt) {
  for (int round = 0; round < rounds; ++round) {
    const fed_t a = randomFed(6);
    const auto ma = of(a);
    for (int mode = 0; mode <= 2; ++mode) {
      for (bool heuristic : {true, false}) {
        // This setting is global and not part of the federation, so it is put back to true after
        // the loops; otherwise later tests would run with the last value tried.
        dbm::setMergeHeuristic(heuristic);
        fed_t m = a;
        // mergeByHull takes the bare record and changes it, so m must first stop sharing it with
        // a.
        m.unshare();
        fed_t::mergeByHull(m.record(), dim, 0, mode);
        EXPECT_TRUE(sameSet(m, ma)) << "mode " << mode << " heuristic " << heuristic << " of " << describe(a);
        EXPECT_LE(m.size(), a.size());
      }
    }
    dbm::setMergeHeuristic(true);
    fed_t h = a;
    h.replaceByHull();
    EXPECT_TRUE(wellFormed(h));
    // One convex zone remains, or none if a was empty.
    EXPECT_LE(h.size(), 1);
    EXPECT_TRUE(setIncluded(ma, of(h))) << "hull of " << describe(a);
    fed_t w = a;
    w.addStrictWidenedCopies();
    // One widened copy is added per zone and nothing is merged away, so the size doubles exactly.
    EXPECT_EQ(w.size(), 2 * a.size());
    const fed_t b = randomFed(3);
    const auto mb = of(b);
    fed_t hb = a;
    hb.convexHullWith(b);
    EXPECT_LE(hb.size(), 1);
    EXPECT_TRUE(setIncluded([&](const auto& p) { return ma(p) || mb(p); }, of(hb)))
        << "hull of " << describe(a) << " with " << describe(b);
    // An empty operand adds nothing, so the result must equal the hull of a alone.
    if (b.isEmpty()) {
      EXPECT_EQ(hb.exactRelation(h), dbm::RELATION_EQUAL) << describe(a);
    }
    if (!b.isEmpty()) {
      fed_t hz = a;
      hz.convexHullWithZone(b.firstNode()->zone);
      fed_t hr = a;
      hr.convexHullWithRaw(b.firstNode()->zone.matrix());
      EXPECT_EQ(hz.exactRelation(hr), dbm::RELATION_EQUAL);
      EXPECT_TRUE(setIncluded(ma, of(hz)));
      // hz takes in just the first zone of b, while hb takes in all of them, so hz cannot reach
      // outside hb.
      EXPECT_TRUE(hz.isSubsetOf(hb));
    }
  }
}

TEST_P(RandomFeds, DelayPastResetAndConstraints) {
  const int top = (2 * maxConst + 2) * SCALE;
  // A freed clock may need any value up to the grid's top plus a constant.
  const int far = (4 * maxConst + 4) * SCALE;
  for (int round = 0; round < rounds; ++round) {
    const fed_t a = randomFed();
    const auto ma = of(a);
    const std::string input = describe(a);

    fed_t d = a;
    d.delay();
    EXPECT_TRUE(sameSet(d,
                        [&](const std::vector<int>& p) {
                          // A delayed point is traced back by t, and no clock may go below 0, so
                          // the smallest clock value limits t. The start value top lies above the
                          // grid (64 against 56 in dimension 4), so the first clock always
                          // replaces it.
                          int lowest = top;
                          for (uint32_t k = 1; k < dim; ++k) {
                            lowest = std::min(lowest, p[k]);
                          }
                          std::vector<int> q = p;
                          for (int t = 0; t <= lowest; ++t) {
                            for (uint32_t k = 1; k < dim; ++k) {
                              q[k] = p[k] - t;
                            }
                            if (ma(q)) {
                              return true;
                            }
                          }
                          return false;
                        }))
        << "delay of " << input;

    fed_t past = a;
    past.past();
    EXPECT_TRUE(sameSet(past,
                        [&](const std::vector<int>& p) {
                          std::vector<int> q = p;
                          // Delay leaves clock differences alone, so what remains to be reached is
                          // a lower bound of at most maxConst. In dimension 4 that is 24 eighths,
                          // well inside top = 64.
                          for (int t = 0; t <= top; ++t) {
                            for (uint32_t k = 1; k < dim; ++k) {
                              q[k] = p[k] + t;
                            }
                            if (ma(q)) {
                              return true;
                            }
                          }
                          return false;
                        }))
        << "past of " << input;

    const uint32_t x = static_cast<uint32_t>(pick(1, static_cast<int>(dim) - 1));
    const int v = pick(0, maxConst);
    fed_t r = a;
    r.resetClock(x, v);
    EXPECT_TRUE(sameSet(r,
                        [&](const std::vector<int>& p) {
                          // A point after the reset has clock x at exactly v, and some earlier
                          // value of x, with the other clocks unchanged, must have been in a. For
                          // v = 2 only points with p[x] == 16 qualify.
                          if (p[x] != v * SCALE) {
                            return false;
                          }
                          std::vector<int> q = p;
                          for (int t = 0; t <= far; ++t) {
                            q[x] = t;
                            if (ma(q)) {
                              return true;
                            }
                          }
                          return false;
                        }))
        << "reset of clock " << x << " to " << v << " in " << input;

    fed_t free = a;
    free.unconstrainClock(x);
    EXPECT_TRUE(sameSet(free,
                        [&](const std::vector<int>& p) {
                          // As for the reset, but p[x] itself does not matter: the point belongs
                          // if any value of x puts it in a.
                          std::vector<int> q = p;
                          for (int t = 0; t <= far; ++t) {
                            q[x] = t;
                            if (ma(q)) {
                              return true;
                            }
                          }
                          return false;
                        }))
        << "freeing clock " << x << " in " << input;

    const Constraint c = randomConstraint();
    const dbmref_t cz = zone(dim, {c});
    const auto mc = of(fedOf(dim, {cz}));
    fed_t k = a;
    // The return value says whether anything is left, and has to agree with isEmpty afterwards.
    const bool left = k.addConstraint(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound);
    EXPECT_EQ(left, !k.isEmpty());
    EXPECT_TRUE(sameSet(k, [&](const auto& p) { return ma(p) && mc(p); }))
        << "constraint x" << c.i << "-x" << c.j << " raw " << c.bound << " on " << input;
    // canSatisfy asks the same question of the unchanged a, so it must predict the result of
    // adding the constraint.
    EXPECT_EQ(a.canSatisfy(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound), !k.isEmpty()) << input;
  }
}

TEST_P(RandomFeds, Extrapolations) {
  std::vector<int32_t> lower(dim), upper(dim), max(dim);
  for (int round = 0; round < rounds; ++round) {
    const fed_t a = randomFed();
    const auto ma = of(a);
    lower[0] = upper[0] = max[0] = 0;
    for (uint32_t k = 1; k < dim; ++k) {
      // A draw of -1 stands for a clock without a bound and becomes NO_BOUND below.
      const int l = pick(-1, maxConst), u = pick(-1, maxConst);
      lower[k] = l < 0 ? dbm::NO_BOUND : l;
      upper[k] = u < 0 ? dbm::NO_BOUND : u;
      // max is the larger of the two, and NO_BOUND only if both are missing: l = -1 and u = 2 give
      // 2.
      max[k] = std::max(l, u) < 0 ? dbm::NO_BOUND : std::max(l, u);
    }

    // Zone by zone, the raw extrapolation is the reference.
    fed_t lu = a;
    lu.extrapolateLU(lower.data(), upper.data());
    fed_t luRef(dim);
    for (const FedNode* n = a.firstNode(); n != nullptr; n = n->next) {
      // The raw functions rewrite their matrix, so each zone is copied out first and a is left as
      // it was.
      std::vector<RawBound> m(n->zone.matrix(), n->zone.matrix() + dim * dim);
      dbm::extrapolateLURaw(m.data(), dim, lower.data(), upper.data());
      luRef.addZoneIfNew(zoneFromMatrix(m));
    }
    EXPECT_TRUE(sameSet(lu, of(luRef))) << describe(a);
    // Extrapolation may widen a zone but must not lose points of it.
    EXPECT_TRUE(setIncluded(ma, of(lu))) << describe(a);

    // The local forms, zone by zone as well.
    using RawLU = void (*)(RawBound*, uint32_t, const int32_t*, const int32_t*);
    using RawMax = void (*)(RawBound*, uint32_t, const int32_t*);
    // Builds the reference federation by running a raw function on a copy of each zone of a and
    // collecting the results.
    auto zoneWise = [&](const auto& apply) {
      fed_t ref(dim);
      for (const FedNode* n = a.firstNode(); n != nullptr; n = n->next) {
        std::vector<RawBound> m(n->zone.matrix(), n->zone.matrix() + dim * dim);
        apply(m.data());
        ref.addZoneIfNew(zoneFromMatrix(m));
      }
      return ref;
    };
    const RawLU localLU = dbm::extrapolateLocalLURaw;
    const RawMax localMax = dbm::extrapolateLocalMaxRaw;
    fed_t llu = a;
    llu.extrapolateLocalLU(lower.data(), upper.data());
    EXPECT_TRUE(sameSet(llu, of(zoneWise([&](RawBound* m) { localLU(m, dim, lower.data(), upper.data()); }))))
        << describe(a);
    fed_t lmax = a;
    lmax.extrapolateLocalMax(max.data());
    EXPECT_TRUE(sameSet(lmax, of(zoneWise([&](RawBound* m) { localMax(m, dim, max.data()); })))) << describe(a);
    fed_t each = a;
    each.extrapolateMaxEach(max.data());
    EXPECT_TRUE(sameSet(each, of(zoneWise([&](RawBound* m) { dbm::extrapolateMaxRaw(m, dim, max.data()); }))))
        << describe(a);

    // With difference constraints: every zone is cut along them, each
    // piece extrapolated and intersected with its sides again.
    std::vector<Constraint> diffs;
    // A difference constraint needs two clocks besides the reference, so dimension 2 runs with an
    // empty list.
    if (dim > 2) {
      const int n = pick(0, 2);
      for (int k = 0; k < n; ++k) {
        const int i = pick(1, static_cast<int>(dim) - 1);
        // The same step-over as in randomConstraint, here without the reference clock: in
        // dimension 3, i = 1 gives j = 2 and i = 2 gives j = 1.
        int j = pick(1, static_cast<int>(dim) - 2);
        if (j >= i) {
          ++j;
        }
        diffs.push_back(pick(0, 1) ? le(i, j, pick(-maxConst, maxConst)) : lt(i, j, pick(-maxConst, maxConst)));
      }
    }
    fed_t em = a;
    em.extrapolateMax(diffs.data(), diffs.data() + diffs.size(), max.data());
    fed_t emRef(dim);
    for (const FedNode* n = a.firstNode(); n != nullptr; n = n->next) {
      // Begins with the whole zone. Each constraint then splits every piece in two, so two
      // constraints leave up to four pieces.
      std::vector<std::vector<RawBound>> pieces{std::vector<RawBound>(n->zone.matrix(), n->zone.matrix() + dim * dim)};
      for (const Constraint& c : diffs) {
        std::vector<std::vector<RawBound>> next;
        for (const auto& piece : pieces) {
          // The second side is the negation: swapping the clocks and taking 1 - bound flips both
          // the sign and the strictness. For x1 - x2 <= 2 the raw bound is 5, and 1 - 5 = -4 means
          // x2 - x1 < -2.
          for (const Constraint side : {c, Constraint{c.j, c.i, 1 - c.bound}}) {
            std::vector<RawBound> cut = piece;
            // A side that the piece does not reach comes out empty and is dropped.
            if (dbm::constrainEntryRaw(cut.data(), dim, static_cast<uint32_t>(side.i), static_cast<uint32_t>(side.j),
                                       side.bound)) {
              next.push_back(cut);
            }
          }
        }
        pieces = next;
      }
      for (auto& piece : pieces) {
        const dbmref_t pz = zoneFromMatrix(piece);
        // The sides are recorded before extrapolating, because the widened piece may cross a
        // constraint and would no longer tell on which side it began.
        std::vector<Constraint> sides;
        for (const Constraint& c : diffs) {
          sides.push_back(dbm::constraintSide(pz, c));
        }
        dbm::extrapolateMaxRaw(piece.data(), dim, max.data());
        for (const Constraint& s : sides) {
          dbm::constrainEntryRaw(piece.data(), dim, static_cast<uint32_t>(s.i), static_cast<uint32_t>(s.j), s.bound);
        }
        emRef.addZoneIfNew(zoneFromMatrix(piece));
      }
    }
    std::ostringstream cs;
    for (const Constraint& c : diffs) {
      cs << " x" << c.i << "-x" << c.j << " raw " << c.bound;
    }
    EXPECT_TRUE(sameSet(em, of(emRef))) << describe(a) << " with" << cs.str();
    EXPECT_TRUE(setIncluded(ma, of(em))) << describe(a) << " with" << cs.str();
  }
}

TEST_P(RandomFeds, DelayRangeMatchesSampledDelays) {
  // From a grid point, the delays of the window [entry, exit] keep the point
  // inside the federation; just outside the window it is not inside.
  for (int round = 0; round < rounds; ++round) {
    const fed_t a = randomFed();
    const auto ma = of(a);
    std::vector<double> point(dim, 0);
    std::vector<int> scaled(dim, 0);
    for (uint32_t k = 1; k < dim; ++k) {
      // The start is a quarter point with clocks between 0 and maxConst: in dimension 4, pick
      // gives 0 to 12 and the scaled value is 0 to 24.
      scaled[k] = GRID_STEP * pick(0, maxConst * SCALE / GRID_STEP);
      point[k] = static_cast<double>(scaled[k]) / SCALE;
    }
    double entry = 0, exit = 0, entryDistance = 0, exitDistance = 0;
    bool entryStrict = false, exitStrict = false;
    const bool enters =
        a.delayRange(point.data(), dim, &entry, &exit, &entryDistance, &entryStrict, &exitDistance, &exitStrict);
    std::vector<int> q(dim, 0);
    // Moves all clocks forward together by t eighths from the start point and asks the reference.
    auto insideAfter = [&](int t) {
      for (uint32_t k = 1; k < dim; ++k) {
        q[k] = scaled[k] + t;
      }
      return ma(q);
    };
    const int horizon = (2 * maxConst + 2) * SCALE;
    bool sampledEnters = false;
    for (int t = 0; t <= horizon && !sampledEnters; ++t) {
      sampledEnters = insideAfter(t);
    }
    // An assertion rather than an expectation, since entry and exit mean nothing for the checks
    // below if the two disagree on entering.
    ASSERT_EQ(enters, sampledEnters) << describe(a);
    if (!enters) {
      continue;
    }
    for (int t = 0; t <= horizon; ++t) {
      const double delay = static_cast<double>(t) / SCALE;
      // Leaves out the two ends, where membership depends on strictness; the margin of 1e-9
      // absorbs rounding.
      if (delay > entry + 1e-9 && delay < exit - 1e-9) {
        EXPECT_TRUE(insideAfter(t)) << "delay " << delay << " in [" << entry << ", " << exit << "] for " << describe(a);
      }
    }
    // Just before the entry and just after a finite exit the point is out.
    if (entry > 0) {
      // The last eighth strictly before the entry: an entry of 1.25 is 10 eighths, so 9 is tested.
      const int before = static_cast<int>(std::ceil(entry * SCALE)) - 1;
      if (before >= 0 && static_cast<double>(before) / SCALE < entry - 1e-9) {
        EXPECT_FALSE(insideAfter(before)) << describe(a);
      }
    }
    // Without a finite exit the point stays inside for good, and there is no later delay to test.
    if (std::isfinite(exit)) {
      // The first eighth past the exit: an exit of 2 is 16 eighths, so 17 is tested. The point
      // must be out there, so the window may not stop short where another zone carries on.
      const int after = static_cast<int>(std::floor(exit * SCALE)) + 1;
      if (static_cast<double>(after) / SCALE > exit + 1e-9 && after <= horizon) {
        EXPECT_FALSE(insideAfter(after)) << "delay " << static_cast<double>(after) / SCALE << " after exit " << exit
                                         << " for " << describe(a);
      }
    }
  }
}

TEST_P(RandomFeds, HeavierReductionsKeepTheSet) {
  // A third of the rounds, 50 or 20 by dimension, as these reductions cost more.
  for (int round = 0; round < rounds / 3; ++round) {
    const fed_t a = randomFed(5);
    const auto ma = of(a);
    fed_t g = a;
    g.mergeGroups();
    EXPECT_TRUE(sameSet(g, ma)) << "mergeGroups of " << describe(a);
    fed_t c = a;
    c.convexReduce();
    EXPECT_TRUE(sameSet(c, ma)) << "convexReduce of " << describe(a);
    fed_t p = a;
    p.partitionedReduce();
    EXPECT_TRUE(sameSet(p, ma)) << "partitionedReduce of " << describe(a);
  }
}

TEST_P(RandomFeds, PredecessorsAndFaces) {
  const int far = (4 * maxConst + 4) * SCALE;
  for (int round = 0; round < rounds / 3; ++round) {
    const fed_t good = randomFed(3), bad = randomFed(2);
    const auto mg = of(good), mb = of(bad);
    const std::string input = "good " + describe(good) + ", bad " + describe(bad);
    // p reaches good by some delay without meeting bad on the way
    // (delays sampled in eighths, which meets every region on the way).
    auto reference = [&](const std::vector<int>& p) {
      std::vector<int> q = p;
      for (int t = 0; t <= far; ++t) {
        for (uint32_t k = 1; k < dim; ++k) {
          q[k] = p[k] + t;
        }
        // bad is tested before good at each step, so a point lying in both does not count as
        // reaching good. With good x == 3 and bad 1 <= x <= 2, the point 2.5 qualifies and 0.5
        // does not.
        if (mb(q)) {
          return false;
        }
        if (mg(q)) {
          return true;
        }
      }
      return false;
    };
    fed_t pre = good;
    // predt works in place: pre starts as the goal and becomes its predecessors that avoid bad.
    pre.predt(bad);
    EXPECT_TRUE(sameSet(pre, reference)) << "predt of " << input;

    // The test compares zone-wise first and may answer false for a
    // federation that lies inside; a true answer must hold.
    const fed_t probe = randomFed(2);
    if (probe.isWithinPredt(good, bad)) {
      EXPECT_TRUE(probe.isSubsetOf(pre)) << "probe " << describe(probe) << ", " << input;
    }

    EXPECT_TRUE(sameSet(good.upperFaces(),
                        [&](const std::vector<int>& p) {
                          std::vector<int> q = p;
                          // An eighth is finer than the grid step, so closed and open bounds
                          // differ: x <= 3 has a face at 24, as 25 is out, while for x < 3 the
                          // last grid point 22 still has 23 inside and gives none.
                          for (uint32_t k = 1; k < dim; ++k) {
                            ++q[k];
                          }
                          return mg(p) && !mg(q);
                        }))
        << "upper faces of " << describe(good);
    EXPECT_TRUE(sameSet(good.lowerFaces(),
                        [&](const std::vector<int>& p) {
                          std::vector<int> q = p;
                          // A clock at 0 cannot go back any further, so a point of good with such
                          // a clock counts as a lower face without looking at the earlier point.
                          bool atZero = false;
                          for (uint32_t k = 1; k < dim; ++k) {
                            atZero = atZero || p[k] == 0;
                            --q[k];
                          }
                          return mg(p) && (atZero || !mg(q));
                        }))
        << "lower faces of " << describe(good);
  }
}

// Over more clocks the grid is too large; the operations must still agree
// with each other: (A - B) | (A & B) == A, (A - B) & B is empty, merging keeps
// the set and the union contains both operands.
TEST(RandomFedsLarge, AlgebraicLaws) {
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (uint32_t dim : {6u, 9u}) {
    auto randomZone = [&] {
      for (;;) {
        dbmref_t z(dim);
        z.assignUnconstrained();
        bool empty = false;
        // Every clock gets an interval of width 1 to 6, such as 4 <= x <= 10 for lo = 4, which
        // keeps the zones bounded. The || skips the upper bound if the lower one has already
        // emptied the zone.
        for (uint32_t i = 1; i < dim && !empty; ++i) {
          const int lo = pick(0, 6);
          empty = !z.constrainEntry(0, i, dbm::rawNonStrict(-lo)) ||
                  !z.constrainEntry(i, 0, dbm::rawBound(lo + pick(1, 6), pick(0, 1) != 0));
        }
        // Up to three differences tie the clocks together; these can contradict the intervals, in
        // which case the zone is redrawn. A draw with i == j is passed over.
        for (int k = 0; k < 3 && !empty; ++k) {
          const uint32_t i = static_cast<uint32_t>(pick(1, static_cast<int>(dim) - 1));
          const uint32_t j = static_cast<uint32_t>(pick(1, static_cast<int>(dim) - 1));
          if (i != j) {
            empty = !z.constrainEntry(i, j, dbm::rawBound(pick(-3, 3), pick(0, 1) != 0));
          }
        }
        if (!empty) {
          return z;
        }
      }
    };
    auto randomFed = [&](int n) {
      fed_t f(dim);
      for (int k = 0; k < n; ++k) {
        FedNode* node = dbm::allocFedNode(nullptr);
        node->zone = randomZone();
        f.pushNode(node);
      }
      return f;
    };
    for (int round = 0; round < 100; ++round) {
      // Both federations have at least one zone, so these laws are not met merely by empty
      // operands.
      const fed_t a = randomFed(pick(1, 5)), b = randomFed(pick(1, 3));
      fed_t diff = a;
      diff.subtract(b);
      fed_t meet = a;
      meet.intersectWith(b);
      // Structure comes first and stops the test on failure, because the steps below run further
      // operations on both records.
      ASSERT_TRUE(wellFormed(diff));
      ASSERT_TRUE(wellFormed(meet));
      // This is the cheap overlap test, which may err towards true, yet here it has to answer
      // false for the difference.
      EXPECT_FALSE(diff.overlaps(b)) << text(a) << " minus " << text(b);
      fed_t back = diff;
      // The cut pieces and the common part must add up to a again, so a point lost or gained by
      // either operation shows here.
      back.unionWith(meet);
      EXPECT_EQ(back.exactRelation(a), dbm::RELATION_EQUAL) << text(a) << " and " << text(b);
      fed_t both = a;
      both.unionWith(b);
      EXPECT_TRUE(a.isSubsetOf(both));
      EXPECT_TRUE(b.isSubsetOf(both));
      fed_t merged = both;
      // merged gets its own record before the in-place merge, as both is the yardstick for it and
      // for the reduction below.
      merged.unshare();
      fed_t::mergeByHull(merged.record(), dim, 0, pick(0, 2));
      EXPECT_EQ(merged.exactRelation(both), dbm::RELATION_EQUAL);
      fed_t reduced = both;
      reduced.partitionedReduce();
      EXPECT_EQ(reduced.exactRelation(both), dbm::RELATION_EQUAL);
    }
  }
}

// One, two and three clocks beside the reference. A value of 5 would keep the 29 values per clock
// and need 29^4 = 707281 grid points.
INSTANTIATE_TEST_SUITE_P(Dimensions, RandomFeds, ::testing::Values(2u, 3u, 4u));

}  // namespace
