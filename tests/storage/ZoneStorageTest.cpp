// The zone storage factory (kinds, names, encodings) and the node table: the
// header word in front of each encoded zone, the words a freed node gives
// back, and the doubling of the buckets.

#include <gtest/gtest.h>

#include <vector>

#include "base/DataAllocator.h"
#include "dbm/encoding.h"
#include "storage/DBMStorage.h"
#include "tests/storage/zone_testutil.h"

namespace storage {
namespace {

using dbm::dbmref_t;
using namespace zonetest;

TEST(ZoneStorageFactory, KindsNamesAndEncodings) {
  struct Case {
    int kind;
    const char* name;
    bool minimal;
    bool int16;
  };
  const Case cases[] = {
      {0, "DBM copy without diagonal", false, false},          {1, "DBM copy on int16 without diagonal", false, true},
      {2, "DBM minimal graph reduction", true, false},         {3, "DBM minimal graph reduction on int16", true, true},
      {-1, "DBM copy on int16 without diagonal", false, true}, {4, "DBM copy on int16 without diagonal", false, true},
  };
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  // Four clocks with several constraints each, so every kind keeps enough
  // bounds to pick its own encoding.
  const dbmref_t z =
      zone(5, {upTo(1, 9), upTo(2, 8), upTo(3, 7), upTo(4, 6), atLeast(1, 1), atLeast(2, 2), le(1, 2, 3), le(3, 4, 1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_STREQ(c.name, zoneStorageName(c.kind));
    ObjectRef<ZoneStorage> zones = createZoneStorage(allocator, 0, c.kind);
    EXPECT_EQ(c.minimal, dynamic_cast<MinDBMStorage*>(zones.get()) != nullptr);
    EXPECT_TRUE(zones->isExact());
    const StoredZone h = zones->store(z, hashOf(z));
    EXPECT_EQ(c.minimal, (h[0] & dbm::ENCODED_MINIMAL) != 0);
    EXPECT_EQ(c.int16, (h[0] & dbm::ENCODED_16BIT) != 0);
    dbmref_t back;
    EXPECT_EQ(5u, zones->load(back, h));
    EXPECT_TRUE(back.equals(z));

    // Without an allocator a storage makes its own.
    ObjectRef<ZoneStorage> own = createZoneStorage(nullptr, 0, c.kind);
    dbmref_t again;
    own->load(again, own->store(z, hashOf(z)));
    EXPECT_TRUE(again.equals(z));
  }
}

TEST(ZoneStorageTable, NodeHeaderHoldsCountAndHashBits) {
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  ObjectRef<ZoneStorage> zones = createZoneStorage(allocator, 0, 1);
  EXPECT_EQ(2, allocator->referenceCount());
  const dbmref_t z = zone(3, {upTo(1, 4)});
  const StoredZone h = zones->store(z, 0xbeef1234);
  EXPECT_EQ(0xbeef0001u, h[-1]);
  zones->store(z, 0xbeef1234);
  EXPECT_EQ(0xbeef0002u, h[-1]);
  // The same zone under hash bits that differ above bit 15 is another node.
  EXPECT_NE(h, zones->store(z, 0xbeee1234));
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(h - 5) % 8) << "nodes holding pointers are 8-byte aligned";
}

TEST(ZoneStorageTable, FreedNodeGivesItsWordsBack) {
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  ObjectRef<ZoneStorage> zones = createZoneStorage(allocator, 0, 0);
  const dbmref_t a = zone(4, {upTo(1, 4)});
  const dbmref_t b = zone(4, {upTo(2, 4)});
  const uint32_t left = allocator->getWordsLeftInPool();
  const StoredZone h = zones->store(a, hashOf(a));
  zones->release(h);
  // The node was the last block of the pool: its words return to it, and
  // an equal-sized zone takes the same place.
  EXPECT_EQ(left, allocator->getWordsLeftInPool());
  EXPECT_EQ(h, zones->store(b, hashOf(b)));
}

TEST(ZoneStorageTable, BucketsDoubleAtThe65537thNode) {
  // From the default size, and from smaller first sizes that double several
  // times on the way, each time by a hash bit the nodes' headers kept.
  for (const uint32_t initialBuckets : {65536u, 8192u, 1024u}) {
    SCOPED_TRACE(initialBuckets);
    ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
    ObjectRef<ZoneStorage> zones = createZoneStorage(allocator, 0, 3, initialBuckets);
    auto& table = dynamic_cast<AbstractZoneStorage&>(*zones);
    EXPECT_EQ(initialBuckets, table.bucketCount());
    std::vector<StoredZone> handles;
    for (int i = 0; i <= 65536; ++i) {
      if (i == 65536) {
        ASSERT_EQ(65536u, table.bucketCount());
      }
      const dbmref_t z = zone(2, {upTo(1, i)});
      handles.push_back(zones->store(z, hashOf(z)));
    }
    EXPECT_EQ(65537u, table.nodeCount());
    EXPECT_EQ(131072u, table.bucketCount());
    // Every node is found after the doubling, and releases unlink through the
    // rewritten back links.
    for (int i = 0; i <= 65536; ++i) {
      const dbmref_t z = zone(2, {upTo(1, i)});
      ASSERT_EQ(handles[i], zones->store(z, hashOf(z))) << i;
      zones->release(handles[i]);
      zones->release(handles[i]);
    }
    EXPECT_EQ(0u, table.nodeCount());
  }
}

}  // namespace
}  // namespace storage
