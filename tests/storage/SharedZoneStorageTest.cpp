// The zone table that the state sets of a parallel search share: each view
// answers as the storage of its kind, equal zones stored through different
// views are one node, a view never answers from the matrix of a node that
// another view freed, and threads storing and releasing at once leave the
// table consistent (this file also runs under ThreadSanitizer).

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/DataAllocator.h"
#include "dbm/encoding.h"
#include "storage/SharedZoneStorage.h"
#include "tests/storage/zone_testutil.h"

namespace storage {
namespace {

using dbm::dbmref_t;
using namespace zonetest;

std::vector<dbmref_t> randomZones(uint32_t seed, std::size_t count, uint32_t dim) {
  std::mt19937 rng(seed);
  std::vector<dbmref_t> zones;
  for (std::size_t i = 0; i < count; ++i) {
    zones.push_back(randomZone(rng, dim, 12));
  }
  return zones;
}

std::vector<dbm::RawBound> boundsOf(const dbmref_t& z) {
  return std::vector<dbm::RawBound>(z.matrix(), z.matrix() + std::size_t{z.dim()} * z.dim());
}

TEST(SharedZoneStorage, AnswersAsTheStorageOfItsKind) {
  struct Case {
    int kind;
    bool minimal;
    bool int16;
  };
  const Case cases[] = {{ZoneStorage::COPY, false, false},
                        {ZoneStorage::COPY_INT16, false, true},
                        {ZoneStorage::MINIMAL, true, false},
                        {ZoneStorage::MINIMAL_INT16, true, true}};
  const std::vector<dbmref_t> zones = randomZones(7, 24, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ObjectRef<ZoneStorage> own = createZoneStorage(nullptr, 0, c.kind);
    SharedZoneStorage shared(std::make_shared<SharedZoneTable>(), nullptr, c.minimal, c.int16);
    std::vector<StoredZone> ownHandles;
    std::vector<StoredZone> sharedHandles;
    for (const dbmref_t& z : zones) {
      ownHandles.push_back(own->store(z, hashOf(z)));
      sharedHandles.push_back(shared.store(z, hashOf(z)));
      // The encoding is the kind's: the same words, word for word.
      const uint32_t words = dbm::encodedSizeWords(ownHandles.back());
      ASSERT_EQ(words, dbm::encodedSizeWords(sharedHandles.back()));
      EXPECT_TRUE(std::equal(ownHandles.back(), ownHandles.back() + words, sharedHandles.back()));
    }
    for (std::size_t i = 0; i < zones.size(); ++i) {
      for (std::size_t j = 0; j < zones.size(); ++j) {
        SCOPED_TRACE(text(zones[i].matrix(), zones[i].dim()) + " with " + text(zones[j].matrix(), zones[j].dim()));
        ASSERT_EQ(own->relation(zones[i], ownHandles[j]), shared.relation(zones[i], sharedHandles[j]));
        ASSERT_EQ(own->relationOfStored(ownHandles[i], ownHandles[j]),
                  shared.relationOfStored(sharedHandles[i], sharedHandles[j]));
        dbmref_t a(zones[i]);
        dbmref_t b(zones[i]);
        own->hull(a, ownHandles[j]);
        shared.hull(b, sharedHandles[j]);
        ASSERT_EQ(boundsOf(a), boundsOf(b));
        a = zones[i];
        b = zones[i];
        ASSERT_EQ(own->mergeIfConvex(a, ownHandles[j]), shared.mergeIfConvex(b, sharedHandles[j]));
        ASSERT_EQ(boundsOf(a), boundsOf(b));
      }
      dbmref_t loaded(2);
      ASSERT_EQ(zones[i].dim(), shared.load(loaded, sharedHandles[i]));
      EXPECT_EQ(boundsOf(zones[i]), boundsOf(loaded));
      EXPECT_EQ(own->hasZeroLowerBounds(ownHandles[i]), shared.hasZeroLowerBounds(sharedHandles[i]));
    }
  }
}

TEST(SharedZoneStorage, ViewsShareOneNodePerZone) {
  auto table = std::make_shared<SharedZoneTable>();
  SharedZoneStorage first(table, nullptr, true, true);
  SharedZoneStorage second(table, nullptr, true, true);
  const dbmref_t z = zone(3, {upTo(1, 4), atLeast(2, 1), le(1, 2, 2)});
  const StoredZone a = first.store(z, hashOf(z));
  const StoredZone b = second.store(z, hashOf(z));
  EXPECT_EQ(a, b);
  EXPECT_EQ(1u, table->nodeCount());
  EXPECT_EQ(2u, detail::ZoneNodeTable::referenceCount(a));
  first.release(a);
  EXPECT_EQ(1u, table->nodeCount());
  dbmref_t loaded(2);
  second.load(loaded, b);
  EXPECT_EQ(boundsOf(z), boundsOf(loaded));
  second.release(b);
  EXPECT_EQ(0u, table->nodeCount());
  // Null stands for the zone of dimension 1 in every view.
  EXPECT_EQ(nullptr, first.store(dbmref_t(1), 0));
  first.release(nullptr);
}

TEST(SharedZoneStorage, AViewForgetsAZoneWhenItLetsGoOfIt) {
  // A view caches z and lets go of its reference; another view frees z,
  // and an equal-sized zone of the same stripe takes its words. The first
  // view must see the new zone there, not the cached matrix of z.
  auto table = std::make_shared<SharedZoneTable>();
  SharedZoneStorage first(table, nullptr, false, true);
  SharedZoneStorage second(table, nullptr, false, true);
  const dbmref_t z = zone(3, {upTo(1, 5), upTo(2, 5)});
  const StoredZone old = first.store(z, hashOf(z));
  ASSERT_EQ(old, second.store(z, hashOf(z)));
  first.release(old);
  second.release(old);
  ASSERT_EQ(0u, table->nodeCount());
  dbmref_t other(2);
  for (int i = 6;; ++i) {
    ASSERT_LT(i, 10000) << "no zone of z's stripe found";
    other = zone(3, {upTo(1, i), upTo(2, 5)});
    if (hashOf(other) >> 28 == hashOf(z) >> 28) {
      break;
    }
  }
  const StoredZone reused = second.store(other, hashOf(other));
  ASSERT_EQ(old, reused) << "the freed words were not reused; the case shows nothing";
  ASSERT_EQ(reused, first.store(other, hashOf(other)));
  EXPECT_EQ(dbm::RELATION_EQUAL, first.relation(other, reused));
  // z lies inside the new zone; z's cached matrix would have made them equal.
  EXPECT_EQ(dbm::RELATION_SUBSET, first.relation(z, reused));
  dbmref_t loaded(2);
  first.load(loaded, reused);
  EXPECT_EQ(boundsOf(other), boundsOf(loaded));
  first.release(reused);
  second.release(reused);
  EXPECT_EQ(0u, table->nodeCount());
}

TEST(SharedZoneStorage, ThreadsStoreAndReleaseAtOnce) {
  constexpr uint32_t THREADS = 6;
  constexpr std::size_t ZONES = 96;
  const std::vector<dbmref_t> zones = randomZones(11, ZONES, 6);
  auto table = std::make_shared<SharedZoneTable>();
  std::vector<std::unique_ptr<SharedZoneStorage>> views;
  for (uint32_t t = 0; t < THREADS; ++t) {
    views.push_back(std::make_unique<SharedZoneStorage>(table, nullptr, t % 2 == 0, true));
  }
  // Every thread stores every zone (each in its own order) and keeps it,
  // then stores and releases at random while the others do the same; each
  // answer is checked against the zone the handle stands for.
  std::vector<std::vector<StoredZone>> kept(THREADS, std::vector<StoredZone>(ZONES));
  std::vector<int> failures(THREADS, 0);
  auto work = [&](uint32_t t) {
    std::mt19937 rng(100 + t);
    SharedZoneStorage& view = *views[t];
    std::vector<std::size_t> order(ZONES);
    for (std::size_t i = 0; i < ZONES; ++i) {
      order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t i : order) {
      kept[t][i] = view.store(zones[i], hashOf(zones[i]));
    }
    std::vector<std::pair<std::size_t, StoredZone>> churn;
    dbmref_t loaded(2);
    for (int step = 0; step < 3000; ++step) {
      if (churn.empty() || rng() % 3 != 0) {
        const std::size_t i = rng() % ZONES;
        churn.emplace_back(i, view.store(zones[i], hashOf(zones[i])));
      } else {
        const std::size_t at = rng() % churn.size();
        const auto [i, stored] = churn[at];
        failures[t] += view.relation(zones[i], stored) != dbm::RELATION_EQUAL;
        view.load(loaded, stored);
        failures[t] += boundsOf(loaded) != boundsOf(zones[i]);
        view.release(stored);
        churn[at] = churn.back();
        churn.pop_back();
      }
    }
    for (const auto& [i, stored] : churn) {
      view.release(stored);
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < THREADS; ++t) {
    threads.emplace_back(work, t);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (uint32_t t = 0; t < THREADS; ++t) {
    EXPECT_EQ(0, failures[t]) << "thread " << t;
  }
  // What the threads kept: one node per zone, whichever kind encoded it
  // (each kind recognizes the other's encoding), one reference per thread.
  EXPECT_EQ(ZONES, table->nodeCount());
  for (std::size_t i = 0; i < ZONES; ++i) {
    for (uint32_t t = 1; t < THREADS; ++t) {
      EXPECT_EQ(kept[0][i], kept[t][i]) << "zone " << i << ", thread " << t;
    }
    EXPECT_EQ(THREADS, detail::ZoneNodeTable::referenceCount(kept[0][i])) << "zone " << i;
  }
  for (uint32_t t = 0; t < THREADS; ++t) {
    for (StoredZone stored : kept[t]) {
      views[t]->release(stored);
    }
  }
  EXPECT_EQ(0u, table->nodeCount());
}

}  // namespace
}  // namespace storage
