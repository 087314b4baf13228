// Federation handle: sharing, whole-content assignment, list-level operations,
// hash and text.
#include <algorithm>
#include <vector>

#include "base/hash.h"
#include "dbm/fed.h"
#include "dbm/fedzone.h"
#include "dbm/rawdbm.h"

namespace dbm {

fed_t::fed_t(uint32_t dim) : rec(newEmptyFederationRecord(dim)) {}

fed_t::fed_t(const dbmref_t& zone) : rec(newEmptyFederationRecord(zoneDim(zone))) {
  if (!zoneIsEmpty(zone)) {
    FedNode* node = allocFedNode(nullptr);
    node->zone = zone;
    rec->zones = node;
    rec->size = 1;
  }
}

fed_t& fed_t::operator=(const fed_t& other) {
  ++other.rec->refCount;
  release(rec);
  rec = other.rec;
  return *this;
}

void fed_t::unshareShared() {
  FederationRecord* shared = rec;
  --shared->refCount;
  rec = newFederationRecord(shared->dim, shared->size, copyFedNodes(shared->zones, nullptr));
}

void fed_t::resetTo(uint32_t dim) {
  if (rec->refCount == 1) {
    freeFedNodes(rec->zones);
    rec->zones = nullptr;
    rec->size = 0;
    rec->dim = dim;
  } else {
    --rec->refCount;
    rec = newEmptyFederationRecord(dim);
  }
}

void fed_t::makeEmpty(uint32_t dim) { resetTo(dim); }

void fed_t::removeAll() {
  if (rec->zones != nullptr) {
    resetTo(rec->dim);
  }
}

void fed_t::assignZone(const dbmref_t& zone) {
  const uint32_t dim = zoneDim(zone);
  if (zoneIsEmpty(zone)) {
    makeEmpty(dim);
    return;
  }
  // The node takes its reference before the old list goes, so a zone of this
  // very list may be assigned.
  FedNode* node = allocFedNode(nullptr);
  node->zone = zone;
  if (rec->refCount == 1) {
    freeFedNodes(rec->zones);
    rec->zones = node;
    rec->size = 1;
    rec->dim = dim;
  } else {
    --rec->refCount;
    rec = newFederationRecord(dim, 1, node);
  }
}

void fed_t::assignRaw(const RawBound* matrix) {
  const uint32_t dim = rec->dim;
  dbmref_t zone = zoneFromRaw(matrix, dim);
  if (rec->refCount == 1 && rec->size == 1) {
    rec->zones->zone = zone;
    return;
  }
  assignZone(zone);
}

void fed_t::assignOrigin() {
  const uint32_t dim = rec->dim;
  if (rec->size == 1) {
    const RawBound* m = zoneMatrix(rec->zones->zone);
    if (std::all_of(m, m + dim * dim, [](RawBound b) { return b == RAW_ZERO_WEAK; })) {
      return;
    }
  }
  dbmref_t zone = emptyZone(dim);
  zone.assignOrigin();
  assignZone(zone);
}

void fed_t::assignUnconstrained() {
  const uint32_t dim = rec->dim;
  if (rec->size == 1 && isUnconstrainedRaw(zoneMatrix(rec->zones->zone), dim)) {
    return;
  }
  dbmref_t zone = emptyZone(dim);
  zone.assignUnconstrained();
  assignZone(zone);
}

void fed_t::pushNode(FedNode* node) {
  unshare();
  pushFront(rec, node);
}

void fed_t::moveZonesFrom(fed_t& other) {
  // A federation moved into itself keeps its zones: linking its list behind
  // itself would close it into a ring.
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  other.unshare();
  joinShorterFirst(rec, other.rec);
}

void fed_t::moveZonesToFront(fed_t& other) {
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  other.unshare();
  rec->zones = appendFedNodes(other.rec->zones, rec->zones);
  rec->size += other.rec->size;
  other.rec->zones = nullptr;
  other.rec->size = 0;
}

void fed_t::moveZonesToBack(fed_t& other) {
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  other.unshare();
  appendBehind(rec, other.rec);
}

int32_t fed_t::releaseNodes(FedNode** out) {
  if (isEmpty()) {
    return 0;
  }
  unshare();
  int32_t n = 0;
  for (FedNode* node = rec->zones; node != nullptr; node = node->next) {
    out[n++] = node;
  }
  rec->zones = nullptr;
  rec->size = 0;
  return n;
}

void fed_t::adoptNodes(FedNode* const* nodes, int32_t n) {
  removeAll();
  unshare();
  for (int32_t k = 0; k < n; ++k) {
    nodes[k]->next = k + 1 < n ? nodes[k + 1] : nullptr;
  }
  rec->zones = n > 0 ? nodes[0] : nullptr;
  rec->size = n;
}

bool fed_t::removeZone(const dbmref_t& zone) {
  unshare();
  const uintptr_t word = zoneWord(zone);
  for (FedNode** link = &rec->zones; *link != nullptr; link = &(*link)->next) {
    if (zoneWord((*link)->zone) == word) {
      removeNodeAt(rec, link);
      return true;
    }
  }
  return false;
}

bool fed_t::holdsZone(const dbmref_t& zone) const {
  const uintptr_t word = zoneWord(zone);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (zoneWord(node->zone) == word) {
      return true;
    }
  }
  return false;
}

void fed_t::removeEmptyZones() {
  unshare();
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    if (zoneIsEmpty((*link)->zone)) {
      removeNodeAt(rec, link);
    } else {
      link = &(*link)->next;
    }
  }
}

bool fed_t::hasEmptyZone() const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (zoneIsEmpty(node->zone)) {
      return true;
    }
  }
  return false;
}

void fed_t::zoneMatrices(const RawBound** out) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    *out++ = zoneMatrix(node->zone);
  }
}

void fed_t::shareZones() {
  for (FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (!zoneIsEmpty(node->zone)) {
      node->zone.shareInZoneTable();
    }
  }
}

bool fed_t::anyZoneHasZeroLowerBounds() const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node->zone.hasZeroLowerBounds()) {
      return true;
    }
  }
  return false;
}

uint32_t fed_t::hashValue(uint32_t seed) const {
  const uint32_t words = rec->dim * rec->dim;
  std::vector<uint32_t> hashes;
  hashes.reserve(rec->size);
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    hashes.push_back(base::hashWords(zoneMatrix(node->zone), words, words));
  }
  base::sortUInts(hashes.data(), hashes.size());
  return base::hashWords(hashes.data(), hashes.size(), seed);
}

std::string fed_t::text(const ClockAccessor& clocks, bool allBounds) const {
  if (isEmpty()) {
    return "false";
  }
  std::string out;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node != rec->zones) {
      out += " || ";
    }
    out += node->zone.text(clocks, allBounds);
  }
  return out;
}

}  // namespace dbm
