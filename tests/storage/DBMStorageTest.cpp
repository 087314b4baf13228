// The zone storages (full copy and minimal graph, with and without 16-bit
// values): the zone of dimension 1, interning with reference counts and the
// permanent count, the cache of decoded matrices and the scratch matrix, and
// relations, hulls and lower-bound tests checked against the same operations
// on the plain matrices, with the stored zones cached and not cached.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/DataAllocator.h"
#include "dbm/encoding.h"
#include "dbm/rawdbm.h"
#include "pipeline/keys.h"
#include "storage/DBMStorage.h"
#include "tests/storage/zone_testutil.h"

namespace storage {
namespace {

using dbm::dbmref_t;
using dbm::RawBound;
using dbm::Relation;
using namespace zonetest;

std::vector<RawBound> matrixOf(const dbmref_t& z) {
  return std::vector<RawBound>(z.matrix(), z.matrix() + z.dim() * z.dim());
}

class DBMStorageTest : public ::testing::TestWithParam<int> {
 protected:
  ObjectRef<base::DataAllocator> allocator{new base::DataAllocator()};
  ObjectRef<ZoneStorage> zones = createZoneStorage(allocator, 0, GetParam());
  DBMStorage& storage = dynamic_cast<DBMStorage&>(*zones);

  StoredZone store(const dbmref_t& z) { return storage.store(z, hashOf(z)); }

  void setExact(bool exact) { storage.setProperty(base::EXACT_RELATION, &exact); }

  // The stored zone as a matrix, through load.
  std::vector<RawBound> loaded(StoredZone h) {
    dbmref_t z;
    storage.load(z, h);
    return matrixOf(z);
  }
};

TEST_P(DBMStorageTest, ZoneOfDimensionOneIsNull) {
  const dbmref_t one = zone(1, {});
  EXPECT_EQ(nullptr, store(one));
  EXPECT_EQ(nullptr, storage.store(dbmref_t(1), 3));
  EXPECT_EQ(0u, storage.nodeCount());

  dbmref_t loadedZone = zone(3, {upTo(1, 4)});
  EXPECT_EQ(1u, storage.load(loadedZone, nullptr));
  ASSERT_EQ(1u, loadedZone.dim());
  EXPECT_EQ(dbm::RAW_ZERO_WEAK, loadedZone.matrix()[0]);
  EXPECT_EQ(1, loadedZone.refCount()) << "a fresh zone";
  EXPECT_EQ(1u, storage.dimension(nullptr));
  EXPECT_TRUE(storage.hasZeroLowerBounds(nullptr));
  EXPECT_FALSE(storage.mergeIfConvex(loadedZone, nullptr));
  storage.hull(loadedZone, nullptr);
  storage.release(nullptr);

  const StoredZone h = store(zone(2, {upTo(1, 1)}));
  struct Case {
    bool exact;
    Relation zoneWithNull, nullWithNull, nullWithStored, storedWithNull;
  };
  const Case cases[] = {
      {true, dbm::RELATION_EQUAL, dbm::RELATION_EQUAL, dbm::RELATION_SUBSET, dbm::RELATION_SUPERSET},
      {false, dbm::RELATION_SUBSET, dbm::RELATION_SUBSET, dbm::RELATION_SUBSET, dbm::RELATION_DIFFERENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exact ? "exact" : "inclusion only");
    setExact(c.exact);
    EXPECT_EQ(c.exact, storage.isExact());
    EXPECT_EQ(c.zoneWithNull, storage.relation(one, nullptr));
    EXPECT_EQ(c.nullWithNull, storage.relationOfStored(nullptr, nullptr));
    EXPECT_EQ(c.nullWithStored, storage.relationOfStored(nullptr, h));
    EXPECT_EQ(c.storedWithNull, storage.relationOfStored(h, nullptr));
  }
  // A null value and other keys are ignored.
  const bool yes = true;
  storage.setProperty(base::EXACT_RELATION, nullptr);
  storage.setProperty(verifier::SYSTEM, &yes);
  EXPECT_FALSE(storage.isExact());
}

TEST_P(DBMStorageTest, EqualZonesShareOneCountedNode) {
  const dbmref_t a = zone(3, {upTo(1, 5), atLeast(2, 1), lt(1, 2, 3)});
  const dbmref_t sameAsA = zone(3, {upTo(1, 5), atLeast(2, 1), lt(1, 2, 3)});
  ASSERT_NE(a.word(), sameAsA.word());
  const StoredZone h = store(a);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(h, store(sameAsA));
  EXPECT_NE(h, store(zone(3, {upTo(1, 6)})));
  EXPECT_EQ(2u, storage.nodeCount());
  EXPECT_EQ(2u, storage.referenceCount(h));
  EXPECT_TRUE(storage.isCached(h));

  storage.release(h);
  EXPECT_EQ(1u, storage.referenceCount(h));
  EXPECT_EQ(2u, storage.nodeCount());
  EXPECT_TRUE(storage.isCached(h));
  EXPECT_EQ(matrixOf(a), loaded(h));

  storage.release(h);
  EXPECT_EQ(1u, storage.nodeCount());
  EXPECT_FALSE(storage.isCached(h)) << "freeing the node empties its cache slot";
  const StoredZone again = store(a);
  EXPECT_EQ(1u, storage.referenceCount(again));
  EXPECT_EQ(matrixOf(a), loaded(again));
}

TEST_P(DBMStorageTest, CountReaching0xffffIsPermanent) {
  const dbmref_t a = zone(2, {upTo(1, 2)});
  StoredZone h = nullptr;
  for (int i = 0; i < 0xffff; ++i) {
    h = store(a);
  }
  EXPECT_EQ(0xffffu, storage.referenceCount(h));
  EXPECT_EQ(h, store(a));
  EXPECT_EQ(0xffffu, storage.referenceCount(h));
  for (int i = 0; i < 0x10005; ++i) {
    storage.release(h);
  }
  EXPECT_EQ(1u, storage.nodeCount());
  EXPECT_EQ(0xffffu, storage.referenceCount(h));
  EXPECT_EQ(matrixOf(a), loaded(h));
}

// The references counted over the table tell a state set whether anyone
// but its nodes holds a stored zone; they go on past a node's permanent
// count, since many states share one zone in large searches.
TEST_P(DBMStorageTest, ReferencesCountEveryStoreNotReleased) {
  const dbmref_t a = zone(3, {upTo(1, 5), upTo(2, 3)});
  const dbmref_t b = zone(3, {upTo(1, 7)});
  EXPECT_EQ(0u, storage.references());
  const StoredZone h = store(a);
  store(a);
  const StoredZone k = store(b);
  EXPECT_EQ(3u, storage.references());
  storage.release(k);
  storage.release(h);
  EXPECT_EQ(1u, storage.references());
  storage.clear();
  EXPECT_EQ(0u, storage.references());
  storage.release(h);
  EXPECT_EQ(0u, storage.references()) << "a handle from before clear is no longer counted";

  const StoredZone p = store(b);
  for (int i = 1; i < 0x10002; ++i) {
    store(b);
  }
  ASSERT_EQ(0xffffu, storage.referenceCount(p));
  EXPECT_EQ(0x10002u, storage.references());
  storage.release(p);
  EXPECT_EQ(0x10001u, storage.references()) << "a permanent node's references are still counted";

  // Forgetting every node starts the count over and empties the cache.
  EXPECT_TRUE(storage.forgetAll());
  EXPECT_EQ(0u, storage.references());
  EXPECT_EQ(0u, storage.nodeCount());
  EXPECT_FALSE(storage.isCached(p));
  const StoredZone again = store(b);
  EXPECT_EQ(1u, storage.references());
  EXPECT_EQ(1u, storage.referenceCount(again));
}

TEST_P(DBMStorageTest, LoadWritesAPrivateZoneOfTheStoredDimension) {
  std::mt19937 rng(5);
  for (uint32_t dim : {2u, 3u, 5u, 9u}) {
    // Constants beyond 16 bits too, so the int16 kinds fall back to 32-bit values.
    for (int maxConstant : {10, 40000}) {
      const dbmref_t z = randomZone(rng, dim, maxConstant);
      SCOPED_TRACE(text(z.matrix(), dim));
      const StoredZone h = store(z);
      EXPECT_EQ(dim, storage.dimension(h));

      dbmref_t fresh;  // the empty word of dimension 1
      EXPECT_EQ(dim, storage.load(fresh, h));
      EXPECT_EQ(matrixOf(z), matrixOf(fresh));

      // A shared block is copied, never written.
      const dbmref_t other = zone(dim, {upTo(1, 1)});
      dbmref_t sharing = other;
      storage.load(sharing, h);
      EXPECT_EQ(matrixOf(z), matrixOf(sharing));
      EXPECT_EQ(matrixOf(zone(dim, {upTo(1, 1)})), matrixOf(other));

      // Decoded when not cached.
      storage.clear();
      ASSERT_FALSE(storage.isCached(h));
      dbmref_t decoded(7);
      EXPECT_EQ(dim, storage.load(decoded, h));
      EXPECT_EQ(matrixOf(z), matrixOf(decoded));
      EXPECT_TRUE(storage.isCached(h));
    }
  }
}

TEST_P(DBMStorageTest, ClearKeepsEarlierHandlesReadableAndInert) {
  const dbmref_t a = zone(3, {upTo(1, 5), upTo(2, 3)});
  const StoredZone h = store(a);
  storage.clear();
  EXPECT_EQ(0u, storage.nodeCount());
  EXPECT_FALSE(storage.isCached(h));
  // A release of an earlier handle neither frees the node nor touches the table.
  storage.release(h);
  storage.release(h);
  const StoredZone again = store(a);
  EXPECT_NE(h, again);
  EXPECT_EQ(1u, storage.nodeCount());
  EXPECT_EQ(1u, storage.referenceCount(again));
  EXPECT_EQ(matrixOf(a), loaded(h));
  EXPECT_EQ(Relation::RELATION_EQUAL, storage.relationOfStored(h, again));
}

TEST_P(DBMStorageTest, ScratchGrowsToTwoBeyondALargerDimension) {
  std::mt19937 rng(9);
  EXPECT_EQ(13u, storage.scratchDimension());
  for (uint32_t dim : {13u, 14u, 12u}) {
    const dbmref_t z = randomZone(rng, dim, 20);
    const StoredZone h = store(z);
    storage.clear();  // not cached: relation decodes into the scratch
    EXPECT_EQ(dbm::RELATION_EQUAL, storage.relation(z, h));
    EXPECT_EQ(dim == 13 ? 13u : 16u, storage.scratchDimension()) << dim;
  }
}

// Relations, hulls and lower-bound tests agree with the plain matrices
// whether the stored zone is cached or not, in exact and inclusion-only mode.
TEST_P(DBMStorageTest, OperationsMatchThePlainMatrices) {
  const unsigned seed = 31;
  std::mt19937 rng(seed);
  for (uint32_t dim : {2u, 3u, 5u}) {
    std::vector<dbmref_t> zs;
    std::vector<StoredZone> hs;
    for (int i = 0; i < 8; ++i) {
      zs.push_back(randomZone(rng, dim, 6));
      hs.push_back(store(zs.back()));
      // A few zones equal to others, a few included in others.
      if (i % 3 == 2) {
        zs.push_back(zs[rng() % zs.size()]);
        hs.push_back(store(zs.back()));
      }
    }
    for (bool exact : {true, false}) {
      setExact(exact);
      const auto expected = [exact, dim](const dbmref_t& a, const dbmref_t& b) {
        if (exact) {
          return dbm::relationRaw(a.matrix(), b.matrix(), dim);
        }
        return dbm::isSubsetRaw(a.matrix(), b.matrix(), dim) ? dbm::RELATION_SUBSET : dbm::RELATION_DIFFERENT;
      };
      for (std::size_t a = 0; a < zs.size(); ++a) {
        for (std::size_t b = 0; b < zs.size(); ++b) {
          SCOPED_TRACE("seed " + std::to_string(seed) + (exact ? ", exact" : ", inclusion only") + "\nA " +
                       text(zs[a].matrix(), dim) + "\nB " + text(zs[b].matrix(), dim));
          const Relation want = expected(zs[a], zs[b]);
          // Cache states: neither, A only, B only, both (slot sharing may evict).
          for (int state = 0; state < 4; ++state) {
            storage.clear();
            dbmref_t scratchZone;
            if (state == 1 || state == 3) {
              storage.load(scratchZone, hs[a]);
            }
            if (state == 2 || state == 3) {
              storage.load(scratchZone, hs[b]);
            }
            ASSERT_EQ(want, storage.relationOfStored(hs[a], hs[b])) << "cache state " << state;
          }
          storage.clear();
          ASSERT_EQ(want, storage.relation(zs[a], hs[b])) << "not cached";
          ASSERT_EQ(want, storage.relation(zs[a], hs[b])) << "cached or decoded again";
          dbmref_t loadedB;
          storage.load(loadedB, hs[b]);
          ASSERT_EQ(want, storage.relation(zs[a], hs[b])) << "cached by load";

          std::vector<RawBound> hull = matrixOf(zs[a]);
          dbm::hullRaw(hull.data(), zs[b].matrix(), dim);
          for (bool cached : {true, false}) {
            if (!cached) {
              storage.clear();
            }
            dbmref_t widened = zs[a];  // shares the block: hull must copy it
            storage.hull(widened, hs[b]);
            ASSERT_EQ(hull, matrixOf(widened)) << (cached ? "cached" : "not cached");
            ASSERT_EQ(dbm::hasZeroLowerBoundsRaw(zs[b].matrix(), dim), storage.hasZeroLowerBounds(hs[b]));
          }
          ASSERT_EQ(matrixOf(zs[a]), std::vector<RawBound>(zs[a].matrix(), zs[a].matrix() + dim * dim));
        }
      }
    }
  }
}

// mergeIfConvex: the one-clock examples, the L-shaped union, a pair that
// agrees on one clock but whose hull adds points, and intervals that touch.
TEST_P(DBMStorageTest, MergeIfConvex) {
  struct Case {
    const char* name;
    dbmref_t zone;
    dbmref_t stored;
    bool merged;
    dbmref_t result;  // when merged
  };
  const Case cases[] = {
      {"0<=x<=1 with 1<=x<=2", zone(2, {upTo(1, 1)}), zone(2, {atLeast(1, 1), upTo(1, 2)}), true,
       zone(2, {upTo(1, 2)})},
      {"0<=x<=1 with 2<=x<=3", zone(2, {upTo(1, 1)}), zone(2, {atLeast(1, 2), upTo(1, 3)}), false, {}},
      {"closed intervals touching at 2", zone(2, {upTo(1, 2)}), zone(2, {atLeast(1, 2), upTo(1, 3)}), true,
       zone(2, {upTo(1, 3)})},
      // x < 2 and x >= 2 share no point: the sum of the non-strict -2 and the
      // strict 2 is the strict 0, so they do not meet and are not merged.
      {"0<=x<2 with 2<=x<=3", zone(2, {below(1, 2)}), zone(2, {atLeast(1, 2), upTo(1, 3)}), false, {}},
      {"0<=x<=2 with 2<x<=3", zone(2, {upTo(1, 2)}), zone(2, {above(1, 2), upTo(1, 3)}), false, {}},
      {"stored zone inside", zone(2, {upTo(1, 3)}), zone(2, {atLeast(1, 1), upTo(1, 2)}), true, zone(2, {upTo(1, 3)})},
      {"zone inside the stored one", zone(2, {atLeast(1, 1), upTo(1, 2)}), zone(2, {upTo(1, 3)}), true,
       zone(2, {upTo(1, 3)})},
      {"L-shaped union", zone(3, {upTo(1, 1), upTo(2, 2)}), zone(3, {upTo(1, 2), upTo(2, 1)}), false, {}},
      {"rectangles sharing a side", zone(3, {upTo(1, 2), upTo(2, 2)}), zone(3, {atLeast(1, 2), upTo(1, 4), upTo(2, 2)}),
       true, zone(3, {upTo(1, 4), upTo(2, 2)})},
      {"same bounds on y, hull adds (3,2)",
       zone(3, {upTo(1, 2), upTo(2, 2)}),
       zone(3, {upTo(1, 4), upTo(2, 2), le(2, 1, -2)}),
       false,
       {}},
  };
  for (const Case& c : cases) {
    for (bool cached : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (cached ? ", cached" : ", not cached"));
      const StoredZone h = store(c.stored);
      if (!cached) {
        storage.clear();
      }
      dbmref_t z = c.zone;
      EXPECT_EQ(c.merged, storage.mergeIfConvex(z, h));
      EXPECT_EQ(matrixOf(c.merged ? c.result : c.zone), matrixOf(z));
      EXPECT_TRUE(storage.isCached(h));
    }
  }
}

std::string kindName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"Copy", "CopyInt16", "Minimal", "MinimalInt16"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, DBMStorageTest, ::testing::Values(0, 1, 2, 3), kindName);

}  // namespace
}  // namespace storage
