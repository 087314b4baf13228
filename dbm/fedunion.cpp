// Federation union and zone-wise relations. Zones move between federations by
// sharing their blocks, never by copying them.
#include <vector>

#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Removes from rec every zone that m contains or equals; false (and the scan
// stops) as soon as a zone contains m.
bool removeWithin(FederationRecord* rec, const RawBound* m, uint32_t dim) {
  // After a removal *link already names the successor, so link advances only in the default case.
  // Zones removed before a false return lie within m and so within the zone that contains it, so
  // the union loses nothing.
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    switch (relationRaw((*link)->zone.matrix(), m, dim)) {
      case RELATION_SUPERSET:
        return false;
      case RELATION_SUBSET:
      case RELATION_EQUAL:
        removeFedNode(rec, link);
        break;
      default:
        link = &(*link)->next;
    }
  }
  return true;
}

}  // namespace

// Zones added for earlier q sit at the front of rec and are scanned again for later ones, so a
// wider zone of other also displaces a narrower one just added.
fed_t& fed_t::unionWith(const fed_t& other) {
  const FederationCheck check(*this);
  if (rec == other.rec) {
    return *this;
  }
  // Taking over other's value also takes its dimension, so the scan below runs only when both
  // sides hold zones.
  if (isEmpty()) {
    *this = other;
    return *this;
  }
  if (other.isEmpty()) {
    return *this;
  }
  unshare();
  const uint32_t dim = rec->dim;
  for (const FedNode* q = other.rec->zones; q != nullptr; q = q->next) {
    if (removeWithin(rec, q->zone.matrix(), dim)) {
      FedNode* node = allocFedNode(nullptr);
      node->zone = q->zone;
      pushFront(rec, node);
    }
  }
  return *this;
}

// An equal zone already in the list is not kept: the scan removes it and the new node at the front
// replaces it. Only a zone strictly containing the argument prevents the insertion.
void fed_t::addZoneIfNew(const dbmref_t& zone) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    assignZone(zone);
    return;
  }
  if (zone.isEmpty()) {
    return;
  }
  // Keeps the zone's block alive should it be one of this list's zones,
  // which the scan removes as equal.
  const dbmref_t pinned = zone;
  if (removeZonesWithinRaw(pinned.matrix(), pinned.dim())) {
    FedNode* node = allocFedNode(nullptr);
    node->zone = pinned;
    pushFront(rec, node);
  }
}

void fed_t::addRawIfNew(const RawBound* matrix) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    assignRaw(matrix);
    return;
  }
  if (removeZonesWithinRaw(matrix, rec->dim)) {
    FedNode* node = allocFedNode(nullptr);
    node->zone = dbmref_t::fromRaw(matrix, rec->dim);
    pushFront(rec, node);
  }
}

// Unshares even if nothing is removed in the end, so a caller may push a node straight into rec
// afterwards. On false the matrix is already covered and must not be added.
bool fed_t::removeZonesWithinRaw(const RawBound* matrix, uint32_t dim) {
  const FederationCheck check(*this);
  unshare();
  return removeWithin(rec, matrix, dim);
}

void fed_t::unionMoving(fed_t& other) {
  const FederationCheck check(*this), checkOther(other);
  // The test is on the object, not on the record: two federations sharing one record are separated
  // by the unshare calls below and can then be merged like others.
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  other.unshare();
  removeMutuallyIncluded(rec, other.rec);
  joinShorterFirst(rec, other.rec);
}

// Compares across the two lists only; inclusions inside one list stay. Of two equal zones the one
// in second survives. With first {A} and second {B, C}, where A strictly contains B and equals C,
// B is removed, then A, and C remains.
void fed_t::removeMutuallyIncluded(FederationRecord* first, FederationRecord* second) {
  const FederationCheck check(first), checkSecond(second);
  for (FedNode** zLink = &first->zones; *zLink != nullptr;) {
    bool zRemoved = false;
    for (FedNode** wLink = &second->zones; *wLink != nullptr;) {
      const Relation r = (*zLink)->zone.relation((*wLink)->zone);
      if (r == RELATION_SUPERSET) {
        removeFedNode(second, wLink);
      } else if (r == RELATION_DIFFERENT) {
        wLink = &(*wLink)->next;
      } else {
        removeFedNode(first, zLink);
        zRemoved = true;
        // *zLink is now the next zone of first, which must be compared with second from its
        // beginning.
        break;
      }
    }
    if (!zRemoved) {
      zLink = &(*zLink)->next;
    }
  }
}

// Each z is compared only with the zones behind it, since one relation answers both directions of
// a pair. Of equal zones the earlier stays. A zone covered only by several others together is not
// detected here; removeRedundantZones does that.
void fed_t::removeIncludedZones(FederationRecord* rec, uint32_t dim) {
  const FederationCheck check(rec);
  if (rec->size < 2) {
    return;
  }
  for (FedNode** zLink = &rec->zones; *zLink != nullptr;) {
    bool zRemoved = false;
    for (FedNode** wLink = &(*zLink)->next; *wLink != nullptr;) {
      const Relation r = relationRaw((*zLink)->zone.matrix(), (*wLink)->zone.matrix(), dim);
      if (r == RELATION_SUPERSET || r == RELATION_EQUAL) {
        removeFedNode(rec, wLink);
      } else if (r == RELATION_SUBSET) {
        removeFedNode(rec, zLink);
        zRemoved = true;
        // wLink may point into the node just freed, so the inner loop must end here.
        break;
      } else {
        wLink = &(*wLink)->next;
      }
    }
    if (!zRemoved) {
      zLink = &(*zLink)->next;
    }
  }
}

void fed_t::removeZonesCoveredBy(const fed_t& other) {
  const FederationCheck check(*this);
  if (rec == other.rec) {
    removeAll();
    return;
  }
  if (other.isEmpty()) {
    return;
  }
  unshare();
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    const dbmref_t& z = (*link)->zone;
    bool covered = z.isEmpty();
    if (!covered && z.dim() == other.rec->dim) {
      // Needs a single zone of other that contains z; a z covered only by several of them jointly
      // is kept.
      covered = (other.relationWithRaw(z.matrix(), z.dim()) & RELATION_SUPERSET) != 0;
    }
    if (covered) {
      removeFedNode(rec, link);
    } else {
      link = &(*link)->next;
    }
  }
}

Relation fed_t::zoneWiseRelation(const fed_t& other) const {
  if (rec == other.rec) {
    return RELATION_EQUAL;
  }
  if (rec->dim != other.rec->dim) {
    return RELATION_DIFFERENT;
  }
  if (isEmpty()) {
    return other.isEmpty() ? RELATION_EQUAL : RELATION_SUBSET;
  }
  if (other.isEmpty()) {
    return RELATION_SUPERSET;
  }
  const uint32_t dim = rec->dim;
  if (other.rec->size == 1) {
    return relationWithRaw(other.rec->zones->zone.matrix(), dim);
  }
  // Word i: value 2 once zone i of this is inside some zone of other; word j:
  // value 1 once zone j of other is inside some zone of this.
  std::vector<int> marks(std::max(rec->size, other.rec->size), 0);
  int i = 0;
  for (const FedNode* a = rec->zones; a != nullptr; a = a->next, ++i) {
    int j = 0;
    for (const FedNode* b = other.rec->zones; b != nullptr; b = b->next, ++j) {
      // Both bits this pair could set are known already, so the comparison can be skipped.
      if ((marks[j] & RELATION_SUPERSET) != 0 && (marks[i] & RELATION_SUBSET) != 0) {
        continue;
      }
      const Relation r = relationRaw(a->zone.matrix(), b->zone.matrix(), dim);
      marks[i] |= r & RELATION_SUBSET;
      marks[j] |= r & RELATION_SUPERSET;
    }
  }
  // Starts from equality and drops a bit for the first unmarked zone. For {A, B} against {C, D}
  // with A strictly inside C, B equal to D and no other inclusions, marks become 2 and 3; word 0
  // lacks value 1, so the result is RELATION_SUBSET.
  int result = RELATION_SUBSET | RELATION_SUPERSET;
  for (int k = 0; k < rec->size; ++k) {
    if ((marks[k] & RELATION_SUBSET) == 0) {
      result &= ~RELATION_SUBSET;
    }
  }
  for (int k = 0; k < other.rec->size; ++k) {
    if ((marks[k] & RELATION_SUPERSET) == 0) {
      result &= ~RELATION_SUPERSET;
    }
  }
  return static_cast<Relation>(result);
}

// The subset bit is exact, but the superset bit needs one zone containing the whole matrix. Zones
// x <= 3 and x >= 2 against x >= 0 give only RELATION_SUBSET, although together they cover it;
// relationWithRawExact settles such cases.
Relation fed_t::relationWithRaw(const RawBound* matrix, uint32_t dim) const {
  if (dim != rec->dim) {
    return RELATION_DIFFERENT;
  }
  if (isEmpty()) {
    // The matrix is taken to be non-empty; relationWithZone handles empty zones before calling.
    return RELATION_SUBSET;
  }
  if (rec->size == 1) {
    return relationRaw(rec->zones->zone.matrix(), matrix, dim);
  }
  bool allSubset = true;
  bool someSuperset = false;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    const Relation r = relationRaw(node->zone.matrix(), matrix, dim);
    allSubset = allSubset && (r & RELATION_SUBSET) != 0;
    someSuperset = someSuperset || (r & RELATION_SUPERSET) != 0;
  }
  return static_cast<Relation>((allSubset ? RELATION_SUBSET : 0) | (someSuperset ? RELATION_SUPERSET : 0));
}

Relation fed_t::relationWithZone(const dbmref_t& zone) const {
  if (zone.dim() != rec->dim) {
    return RELATION_DIFFERENT;
  }
  if (isEmpty()) {
    return zone.isEmpty() ? RELATION_EQUAL : RELATION_SUBSET;
  }
  if (zone.isEmpty()) {
    return RELATION_SUPERSET;
  }
  return relationWithRaw(zone.matrix(), rec->dim);
}

bool fed_t::isWithinZone(const dbmref_t& zone) const {
  // Must precede the test of zone: an empty federation is within an empty zone too.
  if (isEmpty()) {
    return true;
  }
  if (zone.isEmpty()) {
    return false;
  }
  return isWithinRaw(zone.matrix(), zone.dim());
}

bool fed_t::isWithinRaw(const RawBound* matrix, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (!isSubsetRaw(node->zone.matrix(), matrix, dim)) {
      return false;
    }
  }
  return true;
}

bool fed_t::someZoneContainsZone(const dbmref_t& zone) const {
  if (zone.isEmpty()) {
    return true;
  }
  return someZoneContainsRaw(zone.matrix(), zone.dim());
}

// False does not prove that the matrix is uncovered, as several zones may cover it jointly;
// isRawSubsetOf then goes on to subtract.
bool fed_t::someZoneContainsRaw(const RawBound* matrix, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (isSubsetRaw(matrix, node->zone.matrix(), dim)) {
      return true;
    }
  }
  return false;
}

// Not the negation of isWithinRaw: one zone inside the matrix is enough for false, and for an
// empty federation both return true.
bool fed_t::noZoneWithinRaw(const RawBound* matrix, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (isSubsetRaw(node->zone.matrix(), matrix, dim)) {
      return false;
    }
  }
  return true;
}

bool fed_t::someZoneEquals(const dbmref_t& zone) const {
  // An empty zone counts as present in any federation of its dimension, whatever the list holds.
  if (zone.isEmpty()) {
    return zone.dim() == rec->dim;
  }
  if (zone.dim() != rec->dim) {
    return false;
  }
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node->zone.equals(zone)) {
      return true;
    }
  }
  return false;
}

bool fed_t::someZoneEqualsRaw(const RawBound* matrix, uint32_t dim) const {
  if (dim != rec->dim) {
    return false;
  }
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (relationRaw(node->zone.matrix(), matrix, dim) == RELATION_EQUAL) {
      return true;
    }
  }
  return false;
}

}  // namespace dbm
