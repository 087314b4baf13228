// Federation union and zone-wise relations. Zones move between federations by
// sharing their blocks, never by copying them.
#include <vector>

#include "dbm/fed.h"
#include "dbm/fedzone.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Removes from rec every zone that m contains or equals; false (and the scan
// stops) as soon as a zone contains m.
bool removeWithin(FederationRecord* rec, const RawBound* m, uint32_t dim) {
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    switch (relationRaw(zoneMatrix((*link)->zone), m, dim)) {
      case RELATION_SUPERSET:
        return false;
      case RELATION_SUBSET:
      case RELATION_EQUAL:
        removeNodeAt(rec, link);
        break;
      default:
        link = &(*link)->next;
    }
  }
  return true;
}

}  // namespace

fed_t& fed_t::unionWith(const fed_t& other) {
  if (rec == other.rec) {
    return *this;
  }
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
    if (removeWithin(rec, zoneMatrix(q->zone), dim)) {
      FedNode* node = allocFedNode(nullptr);
      node->zone = q->zone;
      pushFront(rec, node);
    }
  }
  return *this;
}

void fed_t::addZoneIfNew(const dbmref_t& zone) {
  if (isEmpty()) {
    assignZone(zone);
    return;
  }
  if (zoneIsEmpty(zone)) {
    return;
  }
  // Keeps the zone's block alive should it be one of this list's zones,
  // which the scan removes as equal.
  const dbmref_t pinned = zone;
  if (removeZonesWithinRaw(zoneMatrix(pinned), zoneDim(pinned))) {
    FedNode* node = allocFedNode(nullptr);
    node->zone = pinned;
    pushFront(rec, node);
  }
}

void fed_t::addRawIfNew(const RawBound* matrix) {
  if (isEmpty()) {
    assignRaw(matrix);
    return;
  }
  if (removeZonesWithinRaw(matrix, rec->dim)) {
    FedNode* node = allocFedNode(nullptr);
    node->zone = zoneFromRaw(matrix, rec->dim);
    pushFront(rec, node);
  }
}

bool fed_t::removeZonesWithinRaw(const RawBound* matrix, uint32_t dim) {
  unshare();
  return removeWithin(rec, matrix, dim);
}

void fed_t::unionMoving(fed_t& other) {
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  other.unshare();
  removeMutuallyIncluded(rec, other.rec);
  joinShorterFirst(rec, other.rec);
}

void fed_t::removeMutuallyIncluded(FederationRecord* first, FederationRecord* second) {
  for (FedNode** zLink = &first->zones; *zLink != nullptr;) {
    bool zRemoved = false;
    for (FedNode** wLink = &second->zones; *wLink != nullptr;) {
      const Relation r = (*zLink)->zone.relation((*wLink)->zone);
      if (r == RELATION_SUPERSET) {
        removeNodeAt(second, wLink);
      } else if (r == RELATION_DIFFERENT) {
        wLink = &(*wLink)->next;
      } else {
        removeNodeAt(first, zLink);
        zRemoved = true;
        break;
      }
    }
    if (!zRemoved) {
      zLink = &(*zLink)->next;
    }
  }
}

void fed_t::removeIncludedZones(FederationRecord* rec, uint32_t dim) {
  if (rec->size < 2) {
    return;
  }
  for (FedNode** zLink = &rec->zones; *zLink != nullptr;) {
    bool zRemoved = false;
    for (FedNode** wLink = &(*zLink)->next; *wLink != nullptr;) {
      const Relation r = relationRaw(zoneMatrix((*zLink)->zone), zoneMatrix((*wLink)->zone), dim);
      if (r == RELATION_SUPERSET || r == RELATION_EQUAL) {
        removeNodeAt(rec, wLink);
      } else if (r == RELATION_SUBSET) {
        removeNodeAt(rec, zLink);
        zRemoved = true;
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
    bool covered = zoneIsEmpty(z);
    if (!covered && zoneDim(z) == other.rec->dim) {
      covered = (other.relationWithRaw(zoneMatrix(z), zoneDim(z)) & RELATION_SUPERSET) != 0;
    }
    if (covered) {
      removeNodeAt(rec, link);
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
    return relationWithRaw(zoneMatrix(other.rec->zones->zone), dim);
  }
  // Word i: value 2 once zone i of this is inside some zone of other; word j:
  // value 1 once zone j of other is inside some zone of this.
  std::vector<int> marks(std::max(rec->size, other.rec->size), 0);
  int i = 0;
  for (const FedNode* a = rec->zones; a != nullptr; a = a->next, ++i) {
    int j = 0;
    for (const FedNode* b = other.rec->zones; b != nullptr; b = b->next, ++j) {
      if ((marks[j] & RELATION_SUPERSET) != 0 && (marks[i] & RELATION_SUBSET) != 0) {
        continue;
      }
      const Relation r = relationRaw(zoneMatrix(a->zone), zoneMatrix(b->zone), dim);
      marks[i] |= r & RELATION_SUBSET;
      marks[j] |= r & RELATION_SUPERSET;
    }
  }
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

Relation fed_t::relationWithRaw(const RawBound* matrix, uint32_t dim) const {
  if (dim != rec->dim) {
    return RELATION_DIFFERENT;
  }
  if (isEmpty()) {
    return RELATION_SUBSET;
  }
  if (rec->size == 1) {
    return relationRaw(zoneMatrix(rec->zones->zone), matrix, dim);
  }
  bool allSubset = true;
  bool someSuperset = false;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    const Relation r = relationRaw(zoneMatrix(node->zone), matrix, dim);
    allSubset = allSubset && (r & RELATION_SUBSET) != 0;
    someSuperset = someSuperset || (r & RELATION_SUPERSET) != 0;
  }
  return static_cast<Relation>((allSubset ? RELATION_SUBSET : 0) | (someSuperset ? RELATION_SUPERSET : 0));
}

Relation fed_t::relationWithZone(const dbmref_t& zone) const {
  if (zoneDim(zone) != rec->dim) {
    return RELATION_DIFFERENT;
  }
  if (isEmpty()) {
    return zoneIsEmpty(zone) ? RELATION_EQUAL : RELATION_SUBSET;
  }
  if (zoneIsEmpty(zone)) {
    return RELATION_SUPERSET;
  }
  return relationWithRaw(zoneMatrix(zone), rec->dim);
}

bool fed_t::isWithinZone(const dbmref_t& zone) const {
  if (isEmpty()) {
    return true;
  }
  if (zoneIsEmpty(zone)) {
    return false;
  }
  return isWithinRaw(zoneMatrix(zone), zoneDim(zone));
}

bool fed_t::isWithinRaw(const RawBound* matrix, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (!isSubsetRaw(zoneMatrix(node->zone), matrix, dim)) {
      return false;
    }
  }
  return true;
}

bool fed_t::someZoneContainsZone(const dbmref_t& zone) const {
  if (zoneIsEmpty(zone)) {
    return true;
  }
  return someZoneContainsRaw(zoneMatrix(zone), zoneDim(zone));
}

bool fed_t::someZoneContainsRaw(const RawBound* matrix, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (isSubsetRaw(matrix, zoneMatrix(node->zone), dim)) {
      return true;
    }
  }
  return false;
}

bool fed_t::noZoneWithinRaw(const RawBound* matrix, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (isSubsetRaw(zoneMatrix(node->zone), matrix, dim)) {
      return false;
    }
  }
  return true;
}

bool fed_t::someZoneEquals(const dbmref_t& zone) const {
  if (zoneIsEmpty(zone)) {
    return zoneDim(zone) == rec->dim;
  }
  if (zoneDim(zone) != rec->dim) {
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
    if (relationRaw(zoneMatrix(node->zone), matrix, dim) == RELATION_EQUAL) {
      return true;
    }
  }
  return false;
}

}  // namespace dbm
