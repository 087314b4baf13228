// Federation constraints, tests and bounds.
#include <algorithm>
#include <climits>

#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/detail/scratch.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Applies a constraining zone operation (returning false when it empties the
// zone) to every zone, dropping the emptied ones; true if some zone is left.
template <class Op>
bool constrainEach(FederationRecord* rec, Op op) {
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    // The zone goes if either sign of emptiness shows, the returned false or the handle itself.
    // After a removal the link already leads to the next node, so it advances only past zones that
    // stay.
    if (op((*link)->zone) && !(*link)->zone.isEmpty()) {
      link = &(*link)->next;
    } else {
      removeFedNode(rec, link);
    }
  }
  // A federation that was empty from the start also gives false, as the walk never runs.
  return rec->zones != nullptr;
}

}  // namespace

bool fed_t::addConstraint(uint32_t i, uint32_t j, RawBound bound) {
  const FederationCheck check(*this);
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.constrainEntry(i, j, bound); });
}

bool fed_t::addConstraints(const Constraint* cs, uint32_t n) {
  const FederationCheck check(*this);
  if (n == 1) {
    return addConstraint(cs[0].i, cs[0].j, cs[0].bound);
  }
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.constrainMany(cs, n); });
}

bool fed_t::addMappedConstraints(const uint32_t* table, const Constraint* cs, uint32_t n) {
  const FederationCheck check(*this);
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.constrainMapped(table, cs, n); });
}

bool fed_t::restrictClockToValue(uint32_t c, int32_t value) {
  const FederationCheck check(*this);
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.restrictClockToValue(c, value); });
}

// A zone qualifies if it lies wholly inside the constraint or if it is not contained in the
// opposite side, whose raw bound is 1 - bound. For i - j <= 3 the raw bound is 7 and the opposite
// is -6, meaning j - i < -3. A zone with i - j >= 3 has entry -5 at (j, i), and -6 < -5 accepts
// it; with i - j > 3 the entry is -6 and both tests fail.
bool fed_t::canSatisfy(uint32_t i, uint32_t j, RawBound bound) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node->zone.isEmpty()) {
      continue;
    }
    if (bound >= node->zone(i, j) || 1 - bound < node->zone(j, i)) {
      return true;
    }
  }
  return false;
}

bool fed_t::someZoneExceeds(uint32_t i, uint32_t j, RawBound bound) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    // Raw bounds order strictness as well as value, so an entry of i - j < 5 (10) exceeds a bound
    // of i - j <= 4 (9).
    if (!node->zone.isEmpty() && node->zone(i, j) > bound) {
      return true;
    }
  }
  return false;
}

namespace {

using MeetTest = bool (*)(const RawBound*, const RawBound*, uint32_t);

// Whether some zone of a and some zone of b meet by the given test; b's
// matrices are gathered first.
bool anyPairMeets(const fed_t& a, const fed_t& b, MeetTest meet) {
  // The array spares a new walk of b's list for every zone of a. If b is empty, the inner loop
  // never runs and the answer is false.
  ScratchArray<const RawBound*, 64> theirs(static_cast<size_t>(b.size()));
  b.zoneMatrices(theirs.data());
  const uint32_t dim = a.getDimension();
  for (const FedNode* node = a.firstNode(); node != nullptr; node = node->next) {
    for (int32_t k = 0; k < b.size(); ++k) {
      if (meet(node->zone.matrix(), theirs[k], dim)) {
        return true;
      }
    }
  }
  return false;
}

bool anyZoneMeets(const fed_t& f, const RawBound* matrix, uint32_t dim, MeetTest meet) {
  for (const FedNode* node = f.firstNode(); node != nullptr; node = node->next) {
    if (meet(node->zone.matrix(), matrix, dim)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool fed_t::overlaps(const fed_t& other) const {
  if (rec == other.rec) {
    return true;
  }
  return anyPairMeets(*this, other, zonesIntersectRaw);
}

bool fed_t::overlapsExactly(const fed_t& other) const {
  // A shared record means equal sets, which have a point in common exactly when they are not
  // empty.
  if (rec == other.rec) {
    return !isEmpty();
  }
  return anyPairMeets(*this, other, zonesIntersectExactRaw);
}

bool fed_t::intersectsZone(const dbmref_t& zone) const {
  return !zone.isEmpty() && anyZoneMeets(*this, zone.matrix(), zone.dim(), zonesIntersectRaw);
}

bool fed_t::intersectsZoneExactly(const dbmref_t& zone) const {
  return !zone.isEmpty() && anyZoneMeets(*this, zone.matrix(), zone.dim(), zonesIntersectExactRaw);
}

bool fed_t::intersectsRaw(const RawBound* matrix, uint32_t dim) const {
  return anyZoneMeets(*this, matrix, dim, zonesIntersectRaw);
}

bool fed_t::intersectsRawExactly(const RawBound* matrix, uint32_t dim) const {
  return anyZoneMeets(*this, matrix, dim, zonesIntersectExactRaw);
}

bool dbmref_t::intersectsFederation(const fed_t& fed) const { return fed.intersectsZone(*this); }

bool fed_t::hasUnboundedZone() const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (isDelayClosedRaw(node->zone.matrix(), rec->dim)) {
      return true;
    }
  }
  return false;
}

fed_t fed_t::unboundedZones() const {
  fed_t result(rec->dim);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (!node->zone.isEmpty() && isDelayClosedRaw(node->zone.matrix(), rec->dim)) {
      result.addZoneIfNew(node->zone);
    }
  }
  return result;
}

fed_t fed_t::boundedZones() const {
  fed_t result(rec->dim);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node->zone.isEmpty()) {
      if (result.isEmpty()) {
        result.makeEmpty(node->zone.dim());
      }
    } else if (!isDelayClosedRaw(node->zone.matrix(), rec->dim)) {
      result.addZoneIfNew(node->zone);
    }
  }
  return result;
}

dbmref_t fed_t::tightestLowerBoundZone(const int32_t* lower) const {
  const uint32_t dim = rec->dim;
  dbmref_t zone = dbmref_t::makeLowerBoundZone(lower, dim);
  RawBound* m = zone.writableMatrix();
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    const RawBound* z = node->zone.matrix();
    for (uint32_t i = 1; i < dim; ++i) {
      // Row 0 holds lower bounds negated, so the smaller raw entry is the stronger bound: x >= 5
      // (-9) replaces x >= 2 (-3).
      if (z[i] < m[i]) {
        m[i] = z[i];
      }
    }
  }
  return zone;
}

// An empty federation yields INT32_MIN, so a caller has to tell that apart from a real bound.
RawBound fed_t::supBound(uint32_t c) const {
  RawBound best = INT32_MIN;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    best = std::max(best, node->zone(c, 0));
  }
  return best;
}

// The largest raw entry of row 0 is the weakest lower bound: zones with x >= 2 (-3) and x >= 5
// (-9) give -3, the infimum of their union.
RawBound fed_t::infBound(uint32_t c) const {
  RawBound best = INT32_MIN;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    best = std::max(best, node->zone(0, c));
  }
  return best;
}

int32_t fed_t::maxUpperBoundEstimate(uint32_t k) const {
  if (isEmpty()) {
    return NO_BOUND;
  }
  bool found = false;
  int32_t best = 0;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    const int32_t q = node->zone.maxUpperBoundEstimate(k);
    // Estimates above the limit are left out of the maximum. The found flag lets the first
    // accepted estimate replace the initial 0 even when it is negative.
    if (q <= 0x3ffffffe && (!found || q > best)) {
      best = q;
      found = true;
    }
  }
  return found ? best : BOUND_VALUE_INFINITY;
}

int32_t fed_t::zeroAllClocksExcept(uint32_t c) {
  const FederationCheck check(*this);
  unshare();
  // The result can be ignored: if no zone is left, the loop below does not run and 0 is returned.
  constrainEach(rec, [c](dbmref_t& z) { return z.zeroAllClocksExcept(c); });
  int32_t best = 0;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    best = std::max(best, rawValue(node->zone(c, 0)));
  }
  return best;
}

}  // namespace dbm
