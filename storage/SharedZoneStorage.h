#pragma once
// Zone storage shared by the state sets of a parallel search, so that a zone
// reached in the discrete states of several sets is stored once, as it is
// when one set holds every state.
//
// SharedZoneTable holds the nodes (detail/ZoneNodeTable.h) in STRIPES
// stripes, chosen by bits 28-31 of the zone's hash. Each stripe has its own
// node table and word allocator, made when its first zone arrives.
// SharedZoneStorage is one state set's view of the table: a ZoneStorage
// that interns into the shared stripes and keeps its own decoded-zone cache
// and scratch.
//
// Threads:
// - A stripe's lock guards its node table, its allocator and the links and
//   reference counts of its nodes: storing into or releasing from a stripe
//   takes that lock alone, so threads meet only on the same stripe.
// - The encoded words of a node never change while it is referenced, so a
//   thread that holds a reference reads them (decodes, relates, hulls)
//   without a lock. A node's hash bits, which name its stripe, are read the
//   same way (atomically, as the count beside them changes).
// - A view belongs to its state set and is used by whichever thread holds
//   that set, one at a time; the holder's lock on the set orders its users.
// - The table lives as long as its last view (std::shared_ptr, whose count
//   is atomic: views are made and dropped on worker threads).
//
// A view's cache may hold only zones that its set still references: another
// set may free a node, and its address be reused, as soon as no reference
// to it is left. A view therefore uncaches a zone whenever it releases a
// reference to it, not only when the node is freed.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/DataAllocator.h"
#include "storage/DBMStorage.h"
#include "storage/detail/ZoneNodeTable.h"

namespace storage {

class SharedZoneTable {
 public:
  static constexpr uint32_t STRIPES = 16;

  SharedZoneTable() = default;
  SharedZoneTable(const SharedZoneTable&) = delete;
  SharedZoneTable& operator=(const SharedZoneTable&) = delete;

  /**
   * Under the lock of the hash's stripe: the node whose encoded zone
   * satisfies matches(StoredZone), with one more reference; if there is
   * none, the block from encode(base::DataAllocator*) (RESERVED_WORDS
   * words, then the encoded zone, allocated from the given allocator)
   * linked as a new node with one reference. On std::bad_alloc nothing is
   * stored and no reference added.
   */
  template <class Matches, class Encode>
  StoredZone intern(uint32_t hash, Matches matches, Encode encode);
  /** Drops one reference to a stored zone of this table (not null); the last one frees its node. */
  void release(StoredZone stored) noexcept;

  /** Nodes in all stripes (tests and statistics; not while other threads store). */
  uint32_t nodeCount() const;

 private:
  using Node = detail::ZoneNodeTable::Node;

  struct alignas(64) Stripe {
    std::mutex lock;
    ObjectRef<base::DataAllocator> allocator;      // guarded by lock; null until the first store
    std::unique_ptr<detail::ZoneNodeTable> nodes;  // guarded by lock; null until the first store
  };

  static uint32_t stripeOf(uint32_t hash) { return hash >> 28; }
  static_assert(STRIPES == 16, "stripeOf takes four bits of the hash");

  /** Gives the stripe its allocator and table (its lock held). */
  static void open(Stripe& stripe);

  std::array<Stripe, STRIPES> stripes;
};

/**
 * One state set's zone storage on a shared table: the kinds "DBM copy" and
 * "DBM minimal graph reduction", each on int16 where the bounds fit. Every
 * answer is that of the storage of the same kind (createZoneStorage); only
 * the nodes live in the shared table. clear() empties the cache alone: the
 * set's references stay counted, and releasing them later is still right.
 */
class SharedZoneStorage final : public DBMStorage {
 public:
  /**
   * A view on the table; minimal chooses the minimal graph kind. The
   * storage it inherits a table from keeps that table empty; it takes the
   * allocator (null: a private one) only to make it.
   */
  SharedZoneStorage(std::shared_ptr<SharedZoneTable> table, base::DataAllocator* allocator, bool minimal, bool int16);

  StoredZone store(const dbm::dbmref_t& zone, uint32_t hash) override;
  void release(StoredZone stored) noexcept override;
  /** False: the nodes are the shared table's, and other sets' references to them count. */
  bool forgetAll() noexcept override { return false; }
  /** UNCOUNTED: the shared table counts the references of every set together. */
  uint64_t references() const override { return UNCOUNTED; }
  /** The table the view stores into. */
  const SharedZoneTable* sharedTable() const { return table.get(); }

 private:
  const std::shared_ptr<SharedZoneTable> table;
  const bool minimal;
};

template <class Matches, class Encode>
StoredZone SharedZoneTable::intern(uint32_t hash, Matches matches, Encode encode) {
  Stripe& stripe = stripes[stripeOf(hash)];
  const std::lock_guard<std::mutex> hold(stripe.lock);
  if (stripe.nodes == nullptr) {
    open(stripe);
  }
  if (Node* node = stripe.nodes->findNode(hash, matches)) {
    stripe.nodes->addReference(node);
    return detail::ZoneNodeTable::encodedOf(node);
  }
  return stripe.nodes->linkNode(encode(stripe.allocator.get()), hash);
}

}  // namespace storage
