// Federation constraints, tests and bounds.
#include <algorithm>
#include <climits>
#include <vector>

#include "dbm/fed.h"
#include "dbm/fedzone.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Applies a constraining zone operation (returning false when it empties the
// zone) to every zone, dropping the emptied ones; true if some zone is left.
template <class Op>
bool constrainEach(FederationRecord* rec, Op op) {
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    if (op((*link)->zone) && !zoneIsEmpty((*link)->zone)) {
      link = &(*link)->next;
    } else {
      removeNodeAt(rec, link);
    }
  }
  return rec->zones != nullptr;
}

}  // namespace

bool fed_t::addConstraint(uint32_t i, uint32_t j, RawBound bound) {
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.constrainEntry(i, j, bound); });
}

bool fed_t::addConstraints(const Constraint* cs, uint32_t n) {
  if (n == 1) {
    return addConstraint(cs[0].i, cs[0].j, cs[0].bound);
  }
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.constrainMany(cs, n); });
}

bool fed_t::addMappedConstraints(const uint32_t* table, const Constraint* cs, uint32_t n) {
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.constrainMapped(table, cs, n); });
}

bool fed_t::restrictClockToValue(uint32_t c, int32_t value) {
  unshare();
  return constrainEach(rec, [=](dbmref_t& z) { return z.restrictClockToValue(c, value); });
}

bool fed_t::canSatisfy(uint32_t i, uint32_t j, RawBound bound) const {
  const uint32_t dim = rec->dim;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (zoneIsEmpty(node->zone)) {
      continue;
    }
    const RawBound* m = zoneMatrix(node->zone);
    if (bound >= entry(m, dim, i, j) || 1 - bound < entry(m, dim, j, i)) {
      return true;
    }
  }
  return false;
}

bool fed_t::someZoneExceeds(uint32_t i, uint32_t j, RawBound bound) const {
  const uint32_t dim = rec->dim;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (!zoneIsEmpty(node->zone) && entry(zoneMatrix(node->zone), dim, i, j) > bound) {
      return true;
    }
  }
  return false;
}

bool fed_t::overlaps(const fed_t& other) const {
  if (rec == other.rec) {
    return true;
  }
  if (other.isEmpty()) {
    return false;
  }
  std::vector<const RawBound*> theirs(other.rec->size);
  other.zoneMatrices(theirs.data());
  const uint32_t dim = rec->dim;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    const RawBound* m = zoneMatrix(node->zone);
    for (const RawBound* t : theirs) {
      if (zonesIntersectRaw(m, t, dim)) {
        return true;
      }
    }
  }
  return false;
}

bool fed_t::intersectsZone(const dbmref_t& zone) const {
  if (zoneIsEmpty(zone)) {
    return false;
  }
  return intersectsRaw(zoneMatrix(zone), zoneDim(zone));
}

bool fed_t::intersectsRaw(const RawBound* matrix, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (zonesIntersectRaw(zoneMatrix(node->zone), matrix, dim)) {
      return true;
    }
  }
  return false;
}

bool dbmref_t::intersectsFederation(const fed_t& fed) const { return fed.intersectsZone(*this); }

bool fed_t::hasUnboundedZone() const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (isDelayClosedRaw(zoneMatrix(node->zone), rec->dim)) {
      return true;
    }
  }
  return false;
}

fed_t fed_t::unboundedZones() const {
  fed_t result(rec->dim);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (!zoneIsEmpty(node->zone) && isDelayClosedRaw(zoneMatrix(node->zone), rec->dim)) {
      result.addZoneIfNew(node->zone);
    }
  }
  return result;
}

fed_t fed_t::boundedZones() const {
  fed_t result(rec->dim);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (zoneIsEmpty(node->zone)) {
      if (result.isEmpty()) {
        result.makeEmpty(zoneDim(node->zone));
      }
    } else if (!isDelayClosedRaw(zoneMatrix(node->zone), rec->dim)) {
      result.addZoneIfNew(node->zone);
    }
  }
  return result;
}

dbmref_t fed_t::tightestLowerBoundZone(const int32_t* lower) const {
  const uint32_t dim = rec->dim;
  dbmref_t zone = dbmref_t::makeLowerBoundZone(lower, dim);
  RawBound* m = zoneWritable(zone);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    const RawBound* z = zoneMatrix(node->zone);
    for (uint32_t i = 1; i < dim; ++i) {
      if (z[i] < m[i]) {
        m[i] = z[i];
      }
    }
  }
  return zone;
}

RawBound fed_t::supBound(uint32_t c) const {
  RawBound best = INT32_MIN;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    best = std::max(best, entry(zoneMatrix(node->zone), rec->dim, c, 0));
  }
  return best;
}

RawBound fed_t::infBound(uint32_t c) const {
  RawBound best = INT32_MIN;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    best = std::max(best, entry(zoneMatrix(node->zone), rec->dim, 0, c));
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
    if (q <= 0x3ffffffe && (!found || q > best)) {
      best = q;
      found = true;
    }
  }
  return found ? best : BOUND_VALUE_INFINITY;
}

int32_t fed_t::zeroAllClocksExcept(uint32_t c) {
  unshare();
  constrainEach(rec, [c](dbmref_t& z) { return z.zeroAllClocksExcept(c); });
  int32_t best = 0;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    best = std::max(best, rawValue(entry(zoneMatrix(node->zone), rec->dim, c, 0)));
  }
  return best;
}

}  // namespace dbm
