#pragma once
// The zone storages: DBMStorage keeps a full copy of the matrix without its
// diagonal, MinDBMStorage only the constraints of its minimal graph; either
// may keep the bounds as 16-bit values where all of them fit ("on int16").
//
// Both keep decoded matrices of recently used stored zones in a cache of 373
// slots (the slot of a stored zone is its address modulo 373), so the many
// comparisons of the zones of one discrete state with the same few stored
// zones decode each stored zone once, and decode into a scratch matrix that
// grows (to dimension + 2) and never shrinks, so a decode needs no
// allocation. store, load and mergeIfConvex leave the stored zone in the
// cache; relation and relationOfStored cache what they had to decode; hull
// and hasZeroLowerBounds only read it; freeing a node empties its slot.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbm/encoding.h"
#include "storage/ZoneStorage.h"

namespace storage {

class DBMStorage : public AbstractZoneStorage {
 public:
  static constexpr uint32_t CACHE_SLOTS = 373;
  static constexpr uint32_t INITIAL_SCRATCH_DIMENSION = 13;

  /** An empty storage on the allocator; int16 lets the encoder use 16-bit values. Relations start exact. */
  DBMStorage(base::DataAllocator* allocator, uint32_t growthShift, bool int16,
             uint32_t initialBuckets = INITIAL_BUCKETS);

  /** Answers base::EXACT_RELATION with a non-null bool*: exact := *value. */
  void setProperty(const char* key, const void* value) override;
  uint32_t load(dbm::dbmref_t& zone, StoredZone stored) override;
  bool hasZeroLowerBounds(StoredZone stored) const override;
  StoredZone store(const dbm::dbmref_t& zone, uint32_t hash) override;
  void release(StoredZone stored) noexcept override;
  void clear() noexcept override;
  bool forgetAll() noexcept override;
  uint64_t references() const override { return nodes.references(); }
  dbm::Relation relation(const dbm::dbmref_t& zone, StoredZone stored) override;
  dbm::Relation relationOfStored(StoredZone first, StoredZone second) override;
  bool mergeIfConvex(dbm::dbmref_t& zone, StoredZone stored) override;
  bool isExact() const override { return exact; }
  void hull(dbm::dbmref_t& zone, StoredZone stored) override;
  uint32_t dimension(StoredZone stored) const override;

  /** The dimension the scratch matrix has room for (tests). */
  uint32_t scratchDimension() const { return scratchDim; }
  /** Whether the stored zone's decoded matrix is in the cache (tests). */
  bool isCached(StoredZone stored) const { return stored != nullptr && cachedMatrix(stored) != nullptr; }

 protected:
  /** The end of a store that found the zone's node: one more reference, the matrix cached. */
  StoredZone storeFound(Node* node, const dbm::RawBound* m, uint32_t dim);
  /** The end of a store that encoded a new node into block: linked, the matrix cached. */
  StoredZone storeNew(uint32_t* block, uint32_t hash, const dbm::RawBound* m, uint32_t dim);

  const bool int16;

  /** Whether the stored zone's decoded matrix is in the cache and its slot holds it. */
  bool holdsInCache(StoredZone stored) const { return slotOf(stored).handle == stored; }
  /** Puts a copy of m (which must not be a cache block) into the stored zone's slot. */
  void cacheMatrix(StoredZone stored, const dbm::RawBound* m, uint32_t dim);
  /** Empties the stored zone's slot if it holds that zone. */
  void uncache(StoredZone stored) noexcept;
  /**
   * Caches m as the matrix of a stored zone whose reference the caller has
   * just taken; when that fails, releases the reference and passes the
   * failure on, so that a store that throws leaves nothing stored.
   */
  void cacheTakenZone(StoredZone stored, const dbm::RawBound* m, uint32_t dim);

 private:
  struct CacheSlot {
    StoredZone handle = nullptr;
    uint32_t dim = 0;
    std::unique_ptr<dbm::RawBound[]> matrix;  // dim * dim bounds
  };

  CacheSlot& slotOf(StoredZone stored) { return cache[reinterpret_cast<uintptr_t>(stored) % CACHE_SLOTS]; }
  const CacheSlot& slotOf(StoredZone stored) const { return cache[reinterpret_cast<uintptr_t>(stored) % CACHE_SLOTS]; }
  /** The cached matrix of the stored zone, or null. */
  const dbm::RawBound* cachedMatrix(StoredZone stored) const;
  /** The scratch matrix, grown to dimension dim + 2 when it is smaller than dim. */
  dbm::RawBound* scratchFor(uint32_t dim);

  bool exact = true;
  uint32_t scratchDim = INITIAL_SCRATCH_DIMENSION;
  std::unique_ptr<dbm::RawBound[]> scratch;
  std::array<CacheSlot, CACHE_SLOTS> cache;
};

/**
 * The constraints that a zone's minimal graph keeps
 * (dbm::analyzeMinimalGraph), found once for both the search for an equal
 * stored zone and the encoding of a new one. The bit matrix lives inside
 * this object up to dimension 45, the largest that realistic models reach.
 * The zone's matrix must outlive it.
 */
class MinimalGraph {
 public:
  MinimalGraph(const dbm::RawBound* m, uint32_t dim);
  MinimalGraph(const MinimalGraph&) = delete;
  MinimalGraph& operator=(const MinimalGraph&) = delete;

  /** Whether the encoded zone is this zone (dbm::equalsEncodedAnalyzed). */
  bool matches(StoredZone encoded) { return dbm::equalsEncodedAnalyzed(m, dim, bits, &kept, encoded); }
  /** The zone's minimal encoding after `reserved` words, from the allocator (dbm::encodeAnalyzedDBM). */
  uint32_t* encode(bool int16, base::DataAllocator* allocator, uint32_t reserved);

 private:
  static constexpr std::size_t LOCAL_WORDS = 64;

  const dbm::RawBound* m;
  uint32_t dim;
  uint32_t local[LOCAL_WORDS];
  std::vector<uint32_t> large;
  uint32_t* bits;
  uint32_t kept;
};

class MinDBMStorage : public DBMStorage {
 public:
  MinDBMStorage(base::DataAllocator* allocator, uint32_t growthShift, bool int16,
                uint32_t initialBuckets = INITIAL_BUCKETS);

  /** Stores the minimal graph of the zone; otherwise as DBMStorage::store. */
  StoredZone store(const dbm::dbmref_t& zone, uint32_t hash) override;
};

}  // namespace storage
