// Federation handle: sharing, whole-content assignment, list-level operations,
// hash and text.
#include <algorithm>
#include <vector>

#include "base/hash.h"
#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"

namespace dbm {

fed_t::fed_t(uint32_t dim) : rec(newEmptyFederationRecord(dim)) {}

// An empty handle leaves the record without a node, because no node may hold an empty zone.
// Otherwise the node is linked straight in: the record is new, so no other handle can see the
// change.
fed_t::fed_t(const dbmref_t& zone) : rec(newEmptyFederationRecord(zone.dim())) {
  if (!zone.isEmpty()) {
    FedNode* node = allocFedNode(nullptr);
    node->zone = zone;
    rec->zones = node;
    rec->size = 1;
  }
}

fed_t& fed_t::operator=(const fed_t& other) {
  // Counting up before the release makes self-assignment work: a count of 1 goes to 2 and back to
  // 1. Releasing first would free the record that is about to be taken.
  ++other.rec->refCount;
  release(rec);
  rec = other.rec;
  return *this;
}

void fed_t::unshareShared() {
  // The copy is whole before the shared record loses this holder: a failure
  // to get memory leaves the handle sharing it as before.
  FederationRecord* shared = rec;
  FedNode* zones = copyFedNodes(shared->zones, nullptr);
  FederationRecord* own = nullptr;
  try {
    own = newFederationRecord(shared->dim, shared->size, zones);
  } catch (...) {
    // Until a record takes them, the copied nodes belong to nobody, so they have to be given back
    // here.
    freeFedNodes(zones);
    throw;
  }
  // A plain decrement is enough, without a test for zero: unshare() calls this only with a count
  // above 1.
  --shared->refCount;
  rec = own;
}

void fed_t::resetTo(uint32_t dim) {
  if (rec->refCount == 1) {
    freeFedNodes(rec->zones);
    rec->zones = nullptr;
    rec->size = 0;
    rec->dim = dim;
  } else {
    // The new record is obtained before the share is given up, so a failed allocation leaves the
    // handle as it was.
    FederationRecord* own = newEmptyFederationRecord(dim);
    --rec->refCount;
    rec = own;
  }
}

void fed_t::makeEmpty(uint32_t dim) { resetTo(dim); }

void fed_t::removeAll() {
  const FederationCheck check(*this);
  if (rec->zones != nullptr) {
    resetTo(rec->dim);
  }
}

void fed_t::assignZone(const dbmref_t& zone) {
  const FederationCheck check(*this);
  // Read before anything is freed, since the argument may be a handle inside this list.
  const uint32_t dim = zone.dim();
  if (zone.isEmpty()) {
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
    FederationRecord* own = nullptr;
    try {
      own = newFederationRecord(dim, 1, node);
    } catch (...) {
      freeFedNode(node);
      throw;
    }
    // The old list is not freed here, as the count was above 1 and the other holders still use it.
    --rec->refCount;
    rec = own;
  }
}

void fed_t::assignRaw(const RawBound* matrix) {
  const FederationCheck check(*this);
  const uint32_t dim = rec->dim;
  // Built while the old zones are still alive, so the matrix may belong to this federation.
  dbmref_t zone = dbmref_t::fromRaw(matrix, dim);
  if (rec->refCount == 1 && rec->size == 1) {
    rec->zones->zone = zone;
    return;
  }
  assignZone(zone);
}

void fed_t::assignOrigin() {
  const FederationCheck check(*this);
  const uint32_t dim = rec->dim;
  // The origin has RAW_ZERO_WEAK in every entry, which is 9 equal words for dimension 3. Returning
  // early also keeps a shared record shared.
  if (rec->size == 1) {
    const RawBound* m = rec->zones->zone.matrix();
    if (std::all_of(m, m + dim * dim, [](RawBound b) { return b == RAW_ZERO_WEAK; })) {
      return;
    }
  }
  dbmref_t zone = dbmref_t(dim);
  zone.assignOrigin();
  assignZone(zone);
}

void fed_t::assignUnconstrained() {
  const FederationCheck check(*this);
  const uint32_t dim = rec->dim;
  if (rec->size == 1 && isUnconstrainedRaw(rec->zones->zone.matrix(), dim)) {
    return;
  }
  dbmref_t zone = dbmref_t(dim);
  zone.assignUnconstrained();
  assignZone(zone);
}

void fed_t::pushNode(FedNode* node) {
  const FederationCheck check(*this);
  unshare();
  pushFront(rec, node);
}

void fed_t::moveZonesFrom(fed_t& other) {
  const FederationCheck check(*this), checkOther(other);
  // A federation moved into itself keeps its zones: linking its list behind
  // itself would close it into a ring.
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  // If both handles share one record with a count of 2, the first unshare gives this one a copy
  // and drops the count to 1, so this call then does nothing.
  other.unshare();
  joinShorterFirst(rec, other.rec);
}

void fed_t::moveZonesToFront(fed_t& other) {
  const FederationCheck check(*this), checkOther(other);
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  other.unshare();
  // With zones a, b here and c there, both records private, the list becomes c, a, b.
  rec->zones = appendFedNodes(other.rec->zones, rec->zones);
  rec->size += other.rec->size;
  // The nodes now belong to this record; leaving them linked here as well would free them twice.
  other.rec->zones = nullptr;
  other.rec->size = 0;
}

void fed_t::moveZonesToBack(fed_t& other) {
  const FederationCheck check(*this), checkOther(other);
  if (other.isEmpty() || &other == this) {
    return;
  }
  unshare();
  other.unshare();
  appendBehind(rec, other.rec);
}

int32_t fed_t::releaseNodes(FedNode** out) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    return 0;
  }
  // The caller will own the nodes, so they must not be ones that other handles still reach. For a
  // shared record the array therefore follows the reversed order of the copy.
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
  const FederationCheck check(*this, FedRules::mayHoldEmpty);
  removeAll();
  // Still needed after removeAll(), which leaves an already empty record shared; without it the
  // adopted nodes would show up in the other handles.
  unshare();
  for (int32_t k = 0; k < n; ++k) {
    nodes[k]->next = k + 1 < n ? nodes[k + 1] : nullptr;
  }
  rec->zones = n > 0 ? nodes[0] : nullptr;
  rec->size = n;
}

bool fed_t::removeZone(const dbmref_t& zone) {
  const FederationCheck check(*this);
  unshare();
  const uintptr_t word = zone.word();
  // Walking the links instead of the nodes lets the first node be unlinked in the same way as a
  // later one.
  for (FedNode** link = &rec->zones; *link != nullptr; link = &(*link)->next) {
    if ((*link)->zone.word() == word) {
      removeFedNode(rec, link);
      return true;
    }
  }
  return false;
}

bool fed_t::holdsZone(const dbmref_t& zone) const {
  const uintptr_t word = zone.word();
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node->zone.word() == word) {
      return true;
    }
  }
  return false;
}

void fed_t::removeEmptyZones() {
  const FederationCheck check(*this);
  unshare();
  // The link advances only past a node that stays. After a removal it already points to the
  // successor, so runs of empty zones are caught too.
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    if ((*link)->zone.isEmpty()) {
      removeFedNode(rec, link);
    } else {
      link = &(*link)->next;
    }
  }
}

bool fed_t::hasEmptyZone() const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node->zone.isEmpty()) {
      return true;
    }
  }
  return false;
}

void fed_t::zoneMatrices(const RawBound** out) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    *out++ = node->zone.matrix();
  }
}

// Works without unshare(): a zone may move to another block with an equal matrix, so the other
// holders of the record see the same set.
void fed_t::shareZones() {
  const FederationCheck check(*this);
  for (FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (!node->zone.isEmpty()) {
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
    hashes.push_back(base::hashWords(node->zone.matrix(), words, words));
  }
  // Sorting removes the influence of list order, which unshare() alone can reverse. Duplicates
  // still count, and the same set cut into different zones can hash differently.
  base::sortUInts(hashes.data(), hashes.size());
  return base::hashWords(hashes.data(), hashes.size(), seed);
}

// The zones appear in list order, so equal federations can give different texts.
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
