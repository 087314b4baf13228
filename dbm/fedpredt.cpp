// Backward operations: timed predecessors avoiding bad zones, pasts of
// differences, and the boundary faces where time cannot move on (or back)
// without leaving the federation.
//
// For zones g and b, predt(g, b) = (past(g) - past(b)) | past((g & past(b)) - b):
// the points from which some delay reaches g without passing through b.
#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// past(z), intersected with the invariant when given (may become empty).
dbmref_t pastWithin(const dbmref_t& z, const RawBound* invariant) {
  dbmref_t p = z;
  if (!p.isEmpty()) {
    p.past();
    if (invariant != nullptr) {
      p.intersectWithRaw(invariant);
    }
  }
  return p;
}

// Every zone's past, intersected with the invariant when given and reduced.
void pastEachWithin(fed_t& f, const RawBound* invariant) {
  f.past();
  if (invariant != nullptr) {
    f.intersectRaw(invariant);
  }
}

// The past of the bad zone within the invariant, computed at first need.
class BadPast {
 public:
  BadPast(const dbmref_t& bad, const RawBound* invariant) : bad(bad), invariant(invariant) {}
  const dbmref_t& get() {
    if (!done) {
      value = pastWithin(bad, invariant);
      done = true;
    }
    return value;
  }

 private:
  const dbmref_t& bad;
  const RawBound* invariant;
  dbmref_t value;
  bool done = false;
};

// predt(z, bad) within the invariant, for one good zone.
fed_t predtOfZone(const dbmref_t& z, const dbmref_t& bad, BadPast& badPast, const RawBound* invariant) {
  const uint32_t dim = z.dim();
  const dbmref_t x = pastWithin(z, invariant);
  fed_t part(x);
  // A good zone that the cheap test finds disjoint from bad needs no cut; the
  // general form below is exact for the others, disjoint or not.
  if (x.isEmpty() || !x.intersects(bad)) {
    return part;
  }
  const dbmref_t& pb = badPast.get();
  if (pb.isEmpty()) {
    return part;
  }
  part.subtractZone(pb);
  fed_t through(pb);
  through.intersectRaw(z.matrix());
  through.subtractZone(bad);
  through.past();
  if (invariant != nullptr) {
    through.intersectRaw(invariant);
  } else if (!through.isEmpty()) {
    through.unshare();
    fed_t::mergeFrom(through.record(), dim, 0);
  }
  const int32_t start = part.size();
  part.moveZonesToBack(through);
  part.unshare();
  fed_t::mergeFrom(part.record(), dim, start);
  return part;
}

// Appends a part behind the result and reduces from where it begins.
void collect(fed_t& result, fed_t& part) {
  const int32_t start = result.size();
  result.moveZonesToBack(part);
  if (!result.isEmpty()) {
    result.unshare();
    fed_t::mergeFrom(result.record(), result.getDimension(), start);
  }
}

// (PQ - past(b)) joined with past((Q & past(b)) - b), mutually included
// zones removed.
fed_t avoiding(const fed_t& pastGood, const fed_t& good, const dbmref_t& bad) {
  dbmref_t pb = bad;
  pb.past();
  fed_t first = pastGood;
  first.subtractZone(pb);
  fed_t second = good;
  second.intersectZone(pb);
  second.subtractZone(bad);
  second.past();
  first.unshare();
  second.unshare();
  fed_t::removeMutuallyIncluded(first.record(), second.record());
  first.moveZonesToBack(second);
  return first;
}

bool zoneWiseInside(const fed_t& p, const fed_t& w) { return (p.zoneWiseRelation(w) & RELATION_SUBSET) != 0; }

bool isAboveRaw(const RawBound* z, const RawBound* m, uint32_t dim) {
  for (uint32_t i = 1; i < dim; ++i) {
    if (!(m[i * dim] < z[i * dim])) {
      return false;
    }
  }
  return true;
}

// The faces of every zone on one kind of non-strict bound, less the points
// from which time moving on (back) enters some zone at once.
fed_t faces(const fed_t& f, bool upper) {
  const uint32_t dim = f.getDimension();
  if (f.isEmpty()) {
    return f;
  }
  if (dim < 2) {
    return fed_t(dim);
  }
  fed_t result(dim);
  for (const FedNode* node = f.firstNode(); node != nullptr; node = node->next) {
    fed_t zoneFaces(dim);
    const RawBound* m = node->zone.matrix();
    for (uint32_t c = 1; c < dim; ++c) {
      const RawBound b = upper ? m[c * dim] : m[c];
      if (b == RAW_INFINITY || isStrict(b)) {
        continue;
      }
      dbmref_t face = node->zone;
      const bool nonEmpty = upper ? face.constrainEntry(0, c, 2 - b) : face.constrainEntry(c, 0, 2 - b);
      if (nonEmpty) {
        fed_t one(face);
        zoneFaces.moveZonesToBack(one);
      }
    }
    collect(result, zoneFaces);
  }
  if (f.size() >= 2) {
    // A face point stays in the federation when time moving on (back)
    // takes it into another zone at once: the points p with p + e (p - e)
    // in zone Z for all small e > 0 are Z with the bounds in the direction
    // of time made strict and the opposite bounds made non-strict.
    for (const FedNode* node = f.firstNode(); node != nullptr && !result.isEmpty(); node = node->next) {
      dbmref_t strictForm = node->zone;
      if (upper) {
        strictForm.weakenRow(0);
      } else {
        strictForm.weakenColumn(0);
      }
      const bool nonEmpty = upper ? strictForm.makeUpperBoundsStrict() : strictForm.makeLowerBoundsStrict();
      if (nonEmpty && !strictForm.isEmpty()) {
        result.subtractZone(strictForm);
      }
    }
  }
  return result;
}

}  // namespace

void fed_t::predtZone(const dbmref_t& bad, const RawBound* invariant) {
  const FederationCheck check(*this);
  if (bad.isEmpty()) {
    pastEachWithin(*this, invariant);
    return;
  }
  const dbmref_t pinned = bad;
  BadPast badPast(pinned, invariant);
  fed_t result(rec->dim);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    fed_t part = predtOfZone(node->zone, pinned, badPast, invariant);
    collect(result, part);
  }
  *this = result;
}

void fed_t::predtRaw(const RawBound* bad, uint32_t dim, const RawBound* invariant) {
  const FederationCheck check(*this);
  predtZone(dbmref_t::fromRaw(bad, dim), invariant);
}

void fed_t::predt(const fed_t& bad, const RawBound* invariant) {
  const FederationCheck check(*this);
  if (rec == bad.rec) {
    removeAll();
    return;
  }
  if (bad.size() == 1) {
    predtZone(bad.rec->zones->zone, invariant);
    return;
  }
  if (bad.isEmpty()) {
    pastEachWithin(*this, invariant);
    return;
  }
  fed_t result(rec->dim);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    const dbmref_t x = pastWithin(node->zone, invariant);
    fed_t part(x);
    for (const FedNode* b = bad.rec->zones; b != nullptr && !part.isEmpty(); b = b->next) {
      if (x.isEmpty() || !x.intersects(b->zone)) {
        continue;
      }
      BadPast badPast(b->zone, invariant);
      fed_t avoid = predtOfZone(node->zone, b->zone, badPast, invariant);
      if (b == bad.rec->zones) {
        part = avoid;
      } else {
        part.intersectWith(avoid);
      }
    }
    collect(result, part);
  }
  *this = result;
}

bool fed_t::isWithinPredt(const fed_t& good, const fed_t& bad) const {
  if (isEmpty()) {
    return true;
  }
  if (good.isEmpty() || good.rec == bad.rec) {
    return false;
  }
  fed_t pastGood = good;
  pastGood.past();
  const bool inside = zoneWiseInside(*this, pastGood);
  if (bad.isEmpty() || !inside) {
    return inside;
  }
  const FedNode* b = bad.rec->zones;
  fed_t w = avoiding(pastGood, good, b->zone);
  if (b->next == nullptr) {
    return isSubsetOf(w);
  }
  if (!zoneWiseInside(*this, w)) {
    return false;
  }
  for (b = b->next; b != nullptr; b = b->next) {
    if (w.isEmpty()) {
      return false;
    }
    const fed_t wk = avoiding(pastGood, good, b->zone);
    if (!zoneWiseInside(*this, wk)) {
      return false;
    }
    w.intersectWith(wk);
  }
  return isSubsetOf(w);
}

bool fed_t::someZoneAboveRaw(const RawBound* matrix, uint32_t dim) const {
  if (isEmpty()) {
    return false;
  }
  if (dim < 2) {
    return true;
  }
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (isAboveRaw(node->zone.matrix(), matrix, dim)) {
      return true;
    }
  }
  return false;
}

void fed_t::pastOfDifferenceRaw(const RawBound* matrix) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    return;
  }
  const uint32_t dim = rec->dim;
  if (dim >= 2 && !someZoneAboveRaw(matrix, dim)) {
    unshare();
    subtractRawFromEach(matrix, dim);
  }
  past();
}

void fed_t::pastOfDifferenceZone(const dbmref_t& zone) {
  const FederationCheck check(*this);
  if (zone.isEmpty()) {
    past();
    return;
  }
  const dbmref_t pinned = zone;
  pastOfDifferenceRaw(pinned.matrix());
}

void fed_t::pastOfDifference(const fed_t& other) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    return;
  }
  const uint32_t dim = rec->dim;
  // The subtrahends are read from a handle of their own, so that a
  // federation given itself walks its original list while its private copy
  // is cut.
  const fed_t bad = other;
  unshare();
  if (dim >= 2) {
    for (const FedNode* b = bad.rec->zones; b != nullptr; b = b->next) {
      if (!someZoneAboveRaw(b->zone.matrix(), dim)) {
        subtractRawFromEach(b->zone.matrix(), dim);
        if (isEmpty()) {
          return;
        }
      }
    }
  }
  past();
}

fed_t fed_t::upperFaces() const { return faces(*this, true); }

fed_t fed_t::lowerFaces() const { return faces(*this, false); }

}  // namespace dbm
