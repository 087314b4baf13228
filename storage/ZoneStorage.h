#pragma once
// Interned, reference-counted storage of the zones of explored states in the
// zone library's encoded form (dbm/encoding.h), and the questions the state
// set asks about them: decode a stored zone, relate a zone to a stored one,
// widen a zone by a stored one.
//
// A zone handle is a dbm::dbmref_t; its dimension is the number of clocks
// plus one. A stored zone (StoredZone) is the address of the encoded zone
// inside a node of the storage's table (detail/ZoneNodeTable.h, which also
// gives the node's layout); null stands for the zone of dimension 1, which is
// never stored. Storing an equal zone again returns the same address and adds
// a reference; the node goes back to the word allocator when release has
// dropped every reference. A node's reference count is 16 bits; once it
// reaches 0xffff the node is permanent: never counted again and never freed.
//
// Relation codes (dbm::Relation) of a first zone with a second: 0 neither
// includes the other, 1 the first includes the second, 2 the second includes
// the first, 3 equal. With exact relations off (base::EXACT_RELATION) only
// inclusion is tested and the answers are 2 or 0.
//
// Preconditions, the caller's: the zones passed to store, relation, hull and
// mergeIfConvex hold a matrix unless their dimension is 1, and have the
// dimension of the stored zones they meet (a stored zone of another
// dimension relates as 0 and merges as false); stored handles come from this
// storage and are still referenced. An empty zone handle (no points) relates
// as included (2) and takes the stored zone in hull and mergeIfConvex.

#include <cstddef>
#include <cstdint>

#include "base/DataAllocator.h"
#include "base/Object.h"
#include "base/hash.h"
#include "dbm/bounds.h"
#include "dbm/dbmref.h"
#include "storage/detail/ZoneNodeTable.h"

namespace storage {

class ZoneStorage : public base::Object {
 public:
  /** Kinds of createZoneStorage. */
  static constexpr int COPY = 0;
  static constexpr int COPY_INT16 = 1;
  static constexpr int MINIMAL = 2;
  static constexpr int MINIMAL_INT16 = 3;

  ZoneStorage() = default;
  ZoneStorage(const ZoneStorage&) = delete;
  ZoneStorage& operator=(const ZoneStorage&) = delete;

  /** A setting; this class ignores every key. */
  virtual void setProperty(const char* key, const void* value);

  /**
   * The zone becomes a writable zone holding the stored zone (a zone of
   * another dimension, or the empty word, is replaced; a shared block is
   * copied); returns its dimension. Null gives a fresh zone of dimension 1
   * whose bound is <= 0.
   */
  virtual uint32_t load(dbm::dbmref_t& zone, StoredZone stored) = 0;
  /** No clock has a lower bound above 0 in the stored zone; true for null. */
  virtual bool hasZeroLowerBounds(StoredZone stored) const = 0;
  /**
   * Interns the zone and adds one reference to its node; a zone of
   * dimension 1 gives null. On std::bad_alloc nothing is stored and no
   * reference added.
   */
  virtual StoredZone store(const dbm::dbmref_t& zone, uint32_t hash) = 0;
  /** Drops one reference; the last one frees the node. Null and permanent nodes: nothing. Allocates nothing. */
  virtual void release(StoredZone stored) noexcept = 0;
  /**
   * Empties the table and the cache. The nodes stay in the allocator and
   * become permanent, so earlier handles can still be loaded and a later
   * release of one does nothing.
   */
  virtual void clear() noexcept = 0;
  /**
   * Empties the table and the cache without reading a node, when the nodes
   * live in the storage's own allocator: they are left to that allocator's
   * holder to give back with its pools (base::DataAllocator::reset), and no
   * handle of this storage may be used again. Answers whether it did so; a
   * storage whose nodes other storages share (a view on a shared table)
   * answers false and changes nothing, its references being released one
   * by one.
   */
  virtual bool forgetAll() noexcept = 0;
  /**
   * The references held on the stored zones: every store not yet
   * released, whoever made it, permanent nodes included (handles from
   * before clear() are not counted). UNCOUNTED when the storage cannot
   * tell: its nodes are in a table that other storages share.
   */
  virtual uint64_t references() const = 0;
  static constexpr uint64_t UNCOUNTED = UINT64_MAX;
  /** Relation of the zone (first) with the stored zone (second); null: 3 when exact, else 2. */
  virtual dbm::Relation relation(const dbm::dbmref_t& zone, StoredZone stored) = 0;
  /**
   * Relation of two stored zones. Both null: 3 when exact, else 2; only the
   * first null: 2; only the second null: 1 when exact, else 0.
   */
  virtual dbm::Relation relationOfStored(StoredZone first, StoredZone second) = 0;
  /**
   * Replaces the zone by the convex hull of itself and the stored zone when
   * that hull is exactly their union, and says whether it did. Zones that do
   * not meet are not merged. Null gives false.
   */
  virtual bool mergeIfConvex(dbm::dbmref_t& zone, StoredZone stored) = 0;
  /** Whether relations are exact. */
  virtual bool isExact() const = 0;
  /** Widens the zone (made writable) to the convex hull of itself and the stored zone. Null: nothing. */
  virtual void hull(dbm::dbmref_t& zone, StoredZone stored) = 0;
  /** The stored zone's dimension; 1 for null. */
  virtual uint32_t dimension(StoredZone stored) const = 0;
};

/**
 * A zone storage whose nodes live in a table of its own (detail::ZoneNodeTable):
 * 65536 buckets at construction unless asked for fewer, doubling (up to 2^26
 * buckets) when the nodes outnumber the buckets shifted right by the growth
 * shift.
 */
class AbstractZoneStorage : public ZoneStorage {
 public:
  /** The reference count that makes a node permanent. */
  static constexpr uint32_t PERMANENT = detail::ZoneNodeTable::PERMANENT;
  static constexpr uint32_t INITIAL_BUCKETS = detail::ZoneNodeTable::INITIAL_BUCKETS;
  static constexpr uint32_t GROWTH_LIMIT_MASK = detail::ZoneNodeTable::GROWTH_LIMIT_MASK;

  /** Nodes in the table (tests and statistics). */
  uint32_t nodeCount() const { return nodes.nodeCount(); }
  /** Buckets of the table (tests and statistics). */
  uint32_t bucketCount() const { return nodes.bucketCount(); }
  /** The reference count of a stored zone (PERMANENT once it got there); 0 for null. */
  uint32_t referenceCount(StoredZone stored) const { return detail::ZoneNodeTable::referenceCount(stored); }

 protected:
  using Table = detail::ZoneNodeTable;
  using Node = Table::Node;
  static constexpr uint32_t RESERVED_WORDS = Table::RESERVED_WORDS;

  /**
   * Holds a reference to the allocator (null: a private allocator);
   * growthShift 0..255; initialBuckets a power of two from
   * base::LEAST_KEPT_HASH_BUCKETS to INITIAL_BUCKETS.
   */
  AbstractZoneStorage(base::DataAllocator* allocator, uint32_t growthShift, uint32_t initialBuckets = INITIAL_BUCKETS);

  ObjectRef<base::DataAllocator> allocator;
  Table nodes;  // its nodes come from `allocator`
};

/**
 * A new zone storage on the allocator (which it holds a reference to; null:
 * a private allocator): kind
 * 0 a DBMStorage, 1 a DBMStorage on int16, 2 a MinDBMStorage, 3 a
 * MinDBMStorage on int16; any other kind is treated as 1. Only the low 8
 * bits of the growth shift count. Its table starts with initialBuckets
 * (see AbstractZoneStorage).
 */
ObjectRef<ZoneStorage> createZoneStorage(base::DataAllocator* allocator, int growthShift, int kind,
                                         uint32_t initialBuckets = AbstractZoneStorage::INITIAL_BUCKETS);

/**
 * "DBM copy without diagonal" (0), "DBM copy on int16 without diagonal" (1
 * and every unknown kind), "DBM minimal graph reduction" (2), "DBM minimal
 * graph reduction on int16" (3).
 */
const char* zoneStorageName(int kind);

}  // namespace storage
