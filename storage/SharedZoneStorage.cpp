/*
 * Interns zones into a striped table shared by several state sets and drops their references
 * again. A store first turns the zone into a matcher and an encoder, which the table runs under
 * one stripe's lock, the encoder only when no node matches. The view then caches the zone outside
 * that lock. A release goes the opposite way, cache first and table second.
 */
#include "storage/SharedZoneStorage.h"

#include <cassert>
#include <utility>

#include "dbm/encoding.h"

namespace storage {

void SharedZoneTable::open(Stripe& stripe) {
  // The stripe's fields are set only once the table exists: if making it throws, nodes stays null
  // and the next intern opens the stripe again.
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  stripe.nodes = std::make_unique<detail::ZoneNodeTable>(allocator.get(), 0, base::LEAST_KEPT_HASH_BUCKETS);
  stripe.allocator = std::move(allocator);
}

void SharedZoneTable::release(StoredZone stored) noexcept {
  // The node's own hash bits lead back to the stripe that intern chose, e.g. 0xB1234567 >> 28
  // gives stripe 11.
  Stripe& stripe = stripes[stripeOf(detail::ZoneNodeTable::storedHashBits(stored))];
  const std::lock_guard<std::mutex> hold(stripe.lock);
  stripe.nodes->dropReference(stored);
}

uint32_t SharedZoneTable::nodeCount() const {
  uint32_t count = 0;
  for (const Stripe& stripe : stripes) {
    // A stripe that has never stored a zone has no table and counts as 0.
    count += stripe.nodes != nullptr ? stripe.nodes->nodeCount() : 0;
  }
  return count;
}

SharedZoneStorage::SharedZoneStorage(std::shared_ptr<SharedZoneTable> table, base::DataAllocator* allocator,
                                     bool minimal, bool int16)
    : DBMStorage(allocator, 0, int16, base::LEAST_KEPT_HASH_BUCKETS), table(std::move(table)), minimal(minimal) {}

StoredZone SharedZoneStorage::store(const dbm::dbmref_t& zone, uint32_t hash) {
  const uint32_t dim = zone.dim();
  // Null stands for every zone of dimension 0 or 1; release accepts it back without touching the
  // table.
  if (dim <= 1) {
    return nullptr;
  }
  assert(!zone.isEmpty() && "an empty zone cannot be stored");
  const dbm::RawBound* m = zone.matrix();
  StoredZone stored = nullptr;
  if (minimal) {
    // The minimal graph is found before the stripe is locked: it is the
    // costly part, and needs nothing of the table.
    MinimalGraph graph(m, dim);
    stored = table->intern(
        hash, [&graph](StoredZone encoded) { return graph.matches(encoded); },
        [&graph, this](base::DataAllocator* words) {
          return graph.encode(int16, words, detail::ZoneNodeTable::RESERVED_WORDS);
        });
  } else {
    stored = table->intern(
        hash, [m, dim](StoredZone encoded) { return dbm::equalsEncoded(m, dim, encoded); },
        [m, dim, this](base::DataAllocator* words) {
          return dbm::encodeDBM(m, dim, false, int16, words, &base::allocateAlignedFromDataAllocator,
                                &base::freeToDataAllocator, detail::ZoneNodeTable::RESERVED_WORDS);
        });
  }
  if (!holdsInCache(stored)) {
    cacheTakenZone(stored, m, dim);
  }
  return stored;
}

void SharedZoneStorage::release(StoredZone stored) noexcept {
  if (stored == nullptr) {
    return;
  }
  // Must come before the table's release, after which another thread may already reuse the node's
  // address.
  uncache(stored);
  table->release(stored);
}

}  // namespace storage
