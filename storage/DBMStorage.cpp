/*
 * Interns zones as encoded nodes with reference counts and answers relation, hull and merge
 * queries against them. Beside the nodes it keeps decoded matrices in cache slots found from the
 * handle; queries prefer a cached matrix, else work on the encoding and often cache what they had
 * to decode. One scratch matrix serves the queries in turn, so its content lasts only until the
 * next use. Null stands for a zone of dimension 1 or less. Since handles are node addresses, a
 * slot must stop answering for a node that goes away.
 */
#include "storage/DBMStorage.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "dbm/encoding.h"
#include "dbm/fed.h"
#include "dbm/memory.h"
#include "dbm/rawdbm.h"
#include "pipeline/keys.h"

namespace storage {

using dbm::RawBound;
using dbm::Relation;

DBMStorage::DBMStorage(base::DataAllocator* allocator, uint32_t growthShift, bool int16, uint32_t initialBuckets)
    : AbstractZoneStorage(allocator, growthShift, initialBuckets),
      int16(int16),
      scratch(new RawBound[INITIAL_SCRATCH_DIMENSION * INITIAL_SCRATCH_DIMENSION]) {}

void DBMStorage::setProperty(const char* key, const void* value) {
  // Other keys and a null value leave the setting as it was. The value must point to a bool.
  if (key == base::EXACT_RELATION && value != nullptr) {
    exact = *static_cast<const bool*>(value);
  }
}

// --- Cache and scratch ------------------------------------------------------

const RawBound* DBMStorage::cachedMatrix(StoredZone stored) const {
  // Different handles can fall on one slot, so the matrix counts only if the slot names this very
  // handle. An empty slot has a null handle, which is why callers must deal with null before
  // asking.
  const CacheSlot& slot = slotOf(stored);
  return slot.handle == stored ? slot.matrix.get() : nullptr;
}

void DBMStorage::cacheMatrix(StoredZone stored, const RawBound* m, uint32_t dim) {
  CacheSlot& slot = slotOf(stored);
  // A slot of the right dimension keeps its block, so replacing one zone by another of equal size
  // allocates nothing.
  if (slot.matrix == nullptr || slot.dim != dim) {
    // If this allocation throws, the slot still holds its old matrix, dimension and handle, which
    // belong together.
    slot.matrix.reset(new RawBound[std::size_t{dim} * dim]);
    slot.dim = dim;
  }
  std::copy_n(m, std::size_t{dim} * dim, slot.matrix.get());
  slot.handle = stored;
}

void DBMStorage::uncache(StoredZone stored) noexcept {
  CacheSlot& slot = slotOf(stored);
  // Another zone may have taken over the slot since, and its matrix must stay.
  if (slot.handle == stored) {
    slot.handle = nullptr;
    slot.dim = 0;
    slot.matrix.reset();
  }
}

RawBound* DBMStorage::scratchFor(uint32_t dim) {
  if (dim > scratchDim) {
    // Leaves room for two more clocks: outgrowing the block with dimension 20 makes it 22 by 22,
    // which also serves 21 and 22. The old block goes, and with it pointers from earlier calls.
    scratchDim = dim + 2;
    scratch.reset(new RawBound[std::size_t{scratchDim} * scratchDim]);
  }
  return scratch.get();
}

// --- Interning --------------------------------------------------------------

StoredZone DBMStorage::storeFound(Node* node, const RawBound* m, uint32_t dim) {
  // Caching may fail for want of memory: before the reference is taken.
  const StoredZone stored = Table::encodedOf(node);
  // The matrix equals the stored zone, so it can fill the slot without decoding anything.
  if (slotOf(stored).handle != stored) {
    cacheMatrix(stored, m, dim);
  }
  nodes.addReference(node);
  return stored;
}

StoredZone DBMStorage::storeNew(uint32_t* block, uint32_t hash, const RawBound* m, uint32_t dim) {
  const StoredZone stored = nodes.linkNode(block, hash);
  cacheTakenZone(stored, m, dim);
  return stored;
}

// The reference is already taken at this point. If caching fails it must be given back before the
// exception travels on, or the node would keep a reference that nobody holds.
void DBMStorage::cacheTakenZone(StoredZone stored, const RawBound* m, uint32_t dim) {
  try {
    cacheMatrix(stored, m, dim);
  } catch (...) {
    release(stored);
    throw;
  }
}

StoredZone DBMStorage::store(const dbm::dbmref_t& zone, uint32_t hash) {
  const uint32_t dim = zone.dim();
  if (dim <= 1) {
    return nullptr;
  }
  assert(!zone.isEmpty() && "an empty zone cannot be stored");
  const RawBound* m = zone.matrix();
  // The hash only narrows the search; the comparison with the encoding decides, so zones whose
  // hashes collide stay apart.
  Node* node = nodes.findNode(hash, [m, dim](StoredZone encoded) { return dbm::equalsEncoded(m, dim, encoded); });
  if (node != nullptr) {
    return storeFound(node, m, dim);
  }
  uint32_t* block = dbm::encodeDBM(m, dim, false, int16, allocator.get(), &base::allocateAlignedFromDataAllocator,
                                   &base::freeToDataAllocator, RESERVED_WORDS);
  return storeNew(block, hash, m, dim);
}

MinDBMStorage::MinDBMStorage(base::DataAllocator* allocator, uint32_t growthShift, bool int16, uint32_t initialBuckets)
    : DBMStorage(allocator, growthShift, int16, initialBuckets) {}

// Works like the base version but encodes the minimal graph. The analysis is made once, before the
// search, and serves both the comparison with stored nodes and the encoding. The cache still
// receives the full matrix.
StoredZone MinDBMStorage::store(const dbm::dbmref_t& zone, uint32_t hash) {
  const uint32_t dim = zone.dim();
  if (dim <= 1) {
    return nullptr;
  }
  assert(!zone.isEmpty() && "an empty zone cannot be stored");
  const RawBound* m = zone.matrix();
  MinimalGraph graph(m, dim);
  Node* node = nodes.findNode(hash, [&graph](StoredZone encoded) { return graph.matches(encoded); });
  if (node != nullptr) {
    return storeFound(node, m, dim);
  }
  return storeNew(graph.encode(int16, allocator.get(), RESERVED_WORDS), hash, m, dim);
}

// Holds one bit per matrix entry, rounded up to words: dimension 10 takes (100 + 31) / 32 = 4. Up
// to LOCAL_WORDS the bits lie inside the object itself, so a plain memberwise copy would point
// into the old object.
MinimalGraph::MinimalGraph(const RawBound* m, uint32_t dim) : m(m), dim(dim), bits(local) {
  const std::size_t words = (std::size_t{dim} * dim + 31) / 32;
  if (words > LOCAL_WORDS) {
    large.resize(words);
    bits = large.data();
  }
  kept = dbm::analyzeMinimalGraph(m, dim, bits);
}

// Relies on the bits and the count the constructor left. The matrix is borrowed, so it must still
// be alive and unchanged.
uint32_t* MinimalGraph::encode(bool int16, base::DataAllocator* allocator, uint32_t reserved) {
  return dbm::encodeAnalyzedDBM(m, dim, bits, kept, int16, allocator, &base::allocateAlignedFromDataAllocator,
                                &base::freeToDataAllocator, reserved);
}

void DBMStorage::release(StoredZone stored) noexcept {
  if (stored == nullptr) {
    return;
  }
  if (nodes.dropReference(stored)) {
    // A later node at the same address must not meet this zone's matrix.
    uncache(stored);
  }
}

// Unlike forgetAll(), this also gives back the memory of the cached matrices.
void DBMStorage::clear() noexcept {
  nodes.clear();
  for (CacheSlot& slot : cache) {
    slot.handle = nullptr;
    slot.dim = 0;
    slot.matrix.reset();
  }
}

bool DBMStorage::forgetAll() noexcept {
  nodes.forgetAll();
  // The words of the forgotten nodes will be handed out again: no slot may
  // still answer for one of their addresses. The matrices stay for reuse.
  for (CacheSlot& slot : cache) {
    // The dimension has to stay with the matrix, because cacheMatrix() judges by it whether the
    // old block fits.
    slot.handle = nullptr;
  }
  return true;
}

// --- Reading ----------------------------------------------------------------

uint32_t DBMStorage::dimension(StoredZone stored) const {
  return stored == nullptr ? 1 : dbm::encodedDimension(stored);
}

uint32_t DBMStorage::load(dbm::dbmref_t& zone, StoredZone stored) {
  if (stored == nullptr) {
    // Null is the zone of the reference clock alone, whose single bound is <= 0.
    zone.writableMatrix(1)[0] = dbm::RAW_ZERO_WEAK;
    return 1;
  }
  const CacheSlot& slot = slotOf(stored);
  if (slot.handle == stored) {
    const uint32_t dim = slot.dim;
    std::copy_n(slot.matrix.get(), std::size_t{dim} * dim, zone.writableMatrix(dim));
    return dim;
  }
  const uint32_t dim = dbm::encodedDimension(stored);
  // Decodes straight into the caller's matrix and then copies it to the slot, so a repeated load
  // is a plain copy.
  RawBound* m = zone.writableMatrix(dim);
  dbm::decodeDBM(m, stored);
  cacheMatrix(stored, m, dim);
  return dim;
}

bool DBMStorage::hasZeroLowerBounds(StoredZone stored) const {
  if (stored == nullptr) {
    return true;
  }
  const RawBound* cached = cachedMatrix(stored);
  return cached != nullptr ? dbm::hasZeroLowerBoundsRaw(cached, slotOf(stored).dim)
                           : dbm::hasZeroLowerBoundsEncoded(stored);
}

// --- Relations --------------------------------------------------------------

Relation DBMStorage::relation(const dbm::dbmref_t& zone, StoredZone stored) {
  if (stored == nullptr) {
    // Without exact, only subset and different are told apart, and an equal zone counts as a
    // subset.
    return exact ? dbm::RELATION_EQUAL : dbm::RELATION_SUBSET;
  }
  if (zone.isEmpty()) {
    return dbm::RELATION_SUBSET;
  }
  const uint32_t dim = zone.dim();
  const RawBound* z = zone.matrix();
  const CacheSlot& slot = slotOf(stored);
  if (slot.handle == stored) {
    if (slot.dim != dim) {
      return dbm::RELATION_DIFFERENT;
    }
    if (exact) {
      return dbm::relationRaw(z, slot.matrix.get(), dim);
    }
    return dbm::isSubsetRaw(z, slot.matrix.get(), dim) ? dbm::RELATION_SUBSET : dbm::RELATION_DIFFERENT;
  }
  if (!exact) {
    return dbm::relationWithEncoded(z, dim, stored, nullptr);
  }
  RawBound* s = scratchFor(dim);
  // The first entry doubles as a signal that a whole matrix was decoded. It must be cleared
  // beforehand, or a 1 left from an earlier use would put a stale matrix into the cache.
  s[0] = 0;
  const Relation r = dbm::relationWithEncoded(z, dim, stored, s);
  if (s[0] == 1) {
    // The stored zone was decoded into the scratch on the way.
    cacheMatrix(stored, s, dim);
  }
  return r;
}

namespace {

// Turns a relation round; equal and different read the same in both directions.
Relation swapped(Relation r) {
  if (r == dbm::RELATION_SUPERSET) {
    return dbm::RELATION_SUBSET;
  }
  if (r == dbm::RELATION_SUBSET) {
    return dbm::RELATION_SUPERSET;
  }
  return r;
}

}  // namespace

// Answers how first relates to second. The work depends on which of the two is cached: both, first
// alone, second alone or neither.
Relation DBMStorage::relationOfStored(StoredZone first, StoredZone second) {
  if (first == nullptr) {
    return second == nullptr && exact ? dbm::RELATION_EQUAL : dbm::RELATION_SUBSET;
  }
  if (second == nullptr) {
    return exact ? dbm::RELATION_SUPERSET : dbm::RELATION_DIFFERENT;
  }
  const uint32_t dim = dbm::encodedDimension(first);
  if (dbm::encodedDimension(second) != dim) {
    return dbm::RELATION_DIFFERENT;
  }
  const auto answer = [this, dim](const RawBound* a, const RawBound* b) {
    if (exact) {
      return dbm::relationRaw(a, b, dim);
    }
    return dbm::isSubsetRaw(a, b, dim) ? dbm::RELATION_SUBSET : dbm::RELATION_DIFFERENT;
  };
  // Every answer is computed before anything is cached: caching one zone may
  // reuse the slot block that holds the other.
  const RawBound* a = cachedMatrix(first);
  const RawBound* b = cachedMatrix(second);
  if (a != nullptr && b != nullptr) {
    return answer(a, b);
  }
  RawBound* s = scratchFor(dim);
  if (a != nullptr) {
    if (!exact) {
      return dbm::relationWithEncoded(a, dim, second, nullptr);
    }
    s[0] = 0;
    const Relation r = dbm::relationWithEncoded(a, dim, second, s);
    if (s[0] == 1) {
      cacheMatrix(second, s, dim);
    }
    return r;
  }
  if (b != nullptr) {
    if (exact) {
      s[0] = 0;
      // The comparison takes its matrix on the left, and here the cached one is second. The
      // question is put backwards and its answer turned round.
      const Relation r = swapped(dbm::relationWithEncoded(b, dim, first, s));
      if (s[0] == 1) {
        cacheMatrix(first, s, dim);
      }
      return r;
    }
    // A backwards subset test would tell whether second lies within first, which is not what was
    // asked, so first has to be decoded.
    dbm::decodeDBM(s, first);
    const Relation r = answer(s, b);
    cacheMatrix(first, s, dim);
    return r;
  }
  // Two decoded matrices are needed at once and there is one scratch, so first gets a buffer of
  // its own.
  std::vector<RawBound> decoded(std::size_t{dim} * dim);
  dbm::decodeDBM(decoded.data(), first);
  dbm::decodeDBM(s, second);
  const Relation r = answer(decoded.data(), s);
  // If both handles share a slot, second ends up in it.
  cacheMatrix(first, decoded.data(), dim);
  cacheMatrix(second, s, dim);
  return r;
}

// --- Widening ---------------------------------------------------------------

void DBMStorage::hull(dbm::dbmref_t& zone, StoredZone stored) {
  if (stored == nullptr) {
    return;
  }
  // The hull with an empty zone is the other zone itself, so loading it is enough.
  if (zone.isEmpty()) {
    load(zone, stored);
    return;
  }
  const uint32_t dim = zone.dim();
  // Zones of different dimension have no hull here; zone stays as it is.
  if (dimension(stored) != dim) {
    return;
  }
  RawBound* m = zone.writableMatrix();
  if (const RawBound* cached = cachedMatrix(stored)) {
    dbm::hullRaw(m, cached, dim);
  } else {
    dbm::hullWithEncoded(m, dim, stored, scratchFor(dim));
  }
}

// Replaces zone by its union with the stored zone if that union is convex, and answers whether it
// did. On false the zone is unchanged. Cheap tests on pairs of bounds come first, because the
// exact test needs a subtraction.
bool DBMStorage::mergeIfConvex(dbm::dbmref_t& zone, StoredZone stored) {
  if (stored == nullptr) {
    return false;
  }
  if (zone.isEmpty()) {
    load(zone, stored);
    return true;
  }
  const uint32_t dim = zone.dim();
  if (dimension(stored) != dim) {
    return false;
  }
  const RawBound* s = cachedMatrix(stored);
  if (s == nullptr) {
    RawBound* decoded = scratchFor(dim);
    dbm::decodeDBM(decoded, stored);
    cacheMatrix(stored, decoded, dim);
    // This points into the scratch, not the slot, so nothing further down may ask for the scratch
    // again.
    s = decoded;
  }
  const RawBound* z = zone.matrix();
  // The zones must meet in every plane of two clocks (a sum of opposite
  // bounds below <= 0 leaves no point), and agree on the bounds of at least
  // one pair of clocks, or their union cannot be convex.
  bool same = dim <= 2;
  // Up to dimension 2 the flag starts out true: with one clock, overlapping ranges such as 0 to 3
  // and 2 to 5 unite to 0 to 5 without sharing a bound.
  for (uint32_t k = 1; k < dim; ++k) {
    for (uint32_t j = 0; j < k; ++j) {
      const RawBound sjk = s[j * dim + k];
      const RawBound skj = s[k * dim + j];
      const RawBound zjk = z[j * dim + k];
      const RawBound zkj = z[k * dim + j];
      // A stored x >= 5 against x <= 3 in the zone sums -5 and 3 to -2, so they cannot meet.
      // Infinite bounds exclude nothing and are kept out of the sum.
      if (dbm::isFinite(sjk) && dbm::isFinite(zkj) && dbm::rawSum(sjk, zkj) <= dbm::RAW_ZERO_STRICT) {
        return false;
      }
      if (dbm::isFinite(skj) && dbm::isFinite(zjk) && dbm::rawSum(skj, zjk) <= dbm::RAW_ZERO_STRICT) {
        return false;
      }
      // One agreeing pair is enough, but the loop goes on, as a later pair may still show that the
      // zones do not meet.
      if (!same) {
        same = sjk == zjk && skj == zkj;
      }
    }
  }
  if (!same) {
    return false;
  }
  // Exact test: the hull adds nothing outside the union when hull minus the
  // zone lies within the stored zone.
  dbm::dbmref_t hullZone(zone);
  // The hull is built in a copy, so zone is still whole for the subtraction and for every early
  // return.
  hullZone.hullWithRaw(s);
  dbm::fed_t rest(hullZone);
  rest.subtractZone(zone);
  if (!rest.isWithinRaw(s, dim)) {
    return false;
  }
  zone = hullZone;
  return true;
}

}  // namespace storage
