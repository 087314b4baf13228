// The plain discrete storage: the record layout word by word (short and long
// counts, the hash bits in the header) and the doubling of the table.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "base/DataAllocator.h"
#include "base/Exceptions.h"
#include "base/hash.h"
#include "storage/CopyIntStorage.h"

namespace storage {
namespace {

const uint32_t* words(DiscreteHandle h) { return reinterpret_cast<const uint32_t*>(h); }

class CopyIntStorageTest : public ::testing::Test {
 protected:
  ObjectRef<base::DataAllocator> allocator{new base::DataAllocator()};
  ObjectRef<CopyIntStorage> storage{new CopyIntStorage(allocator, 0)};
};

TEST_F(CopyIntStorageTest, RecordHoldsCountHashBitsAndValues) {
  const int32_t values[] = {-1, 0, 70000};
  const DiscreteHandle h = storage->store(values, 3, 0xabcd1234);
  ASSERT_NE(0u, h);
  EXPECT_EQ(0u, h % 8) << "record handles are 8-byte aligned";
  EXPECT_EQ(0xabcd0003u, words(h)[0]);
  EXPECT_EQ(0xffffffffu, words(h)[1]);
  EXPECT_EQ(0u, words(h)[2]);
  EXPECT_EQ(70000u, words(h)[3]);
  EXPECT_EQ(1u, storage->recordCount());
  // The same values under another hash are another record.
  EXPECT_NE(h, storage->store(values, 3, 0xabce1234));
  EXPECT_EQ(2u, storage->recordCount());
}

TEST_F(CopyIntStorageTest, LongFormStartsAt32768Values) {
  struct Case {
    uint32_t count;
    uint32_t headerLow;  // bits 0-15
    bool countWord;
  };
  const Case cases[] = {{32767, 32767, false}, {32768, 0x8000, true}, {40000, 0x8000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<int32_t> values(c.count);
    std::iota(values.begin(), values.end(), -5);
    const uint32_t hash = base::hashWords(values.data(), c.count, 0);
    const DiscreteHandle h = storage->store(values.data(), c.count, hash);
    EXPECT_EQ(c.headerLow, words(h)[0] & 0xffff);
    EXPECT_EQ(hash & 0xffff0000, words(h)[0] & 0xffff0000);
    const uint32_t* data = words(h) + 1;
    if (c.countWord) {
      EXPECT_EQ(c.count, words(h)[1]);
      ++data;
    }
    EXPECT_EQ(-5, static_cast<int32_t>(data[0]));
    EXPECT_EQ(static_cast<int32_t>(c.count) - 6, static_cast<int32_t>(data[c.count - 1]));
    EXPECT_EQ(c.count, storage->storedCount(h));
    std::vector<int32_t> out(c.count);
    EXPECT_EQ(c.count, storage->load(out.data(), h));
    EXPECT_EQ(values, out);
    EXPECT_EQ(h, storage->store(values.data(), c.count, hash));
  }
}

TEST_F(CopyIntStorageTest, TableDoublesWhenRecordsOutnumberBuckets) {
  struct Case {
    int growthShift;
    uint32_t initialBuckets;
    uint32_t recordsBeforeDoubling;  // to 131072 buckets
  };
  // A table that starts small doubles several times on the way, each time
  // by a hash bit that its records' headers must have kept.
  for (const Case c : {Case{0, 65536, 65536}, Case{1, 65536, 32768}, Case{0, 8192, 65536}, Case{0, 1024, 65536}}) {
    SCOPED_TRACE(testing::Message() << c.growthShift << " " << c.initialBuckets);
    ObjectRef<CopyIntStorage> table(new CopyIntStorage(allocator, c.growthShift, c.initialBuckets));
    EXPECT_EQ(c.initialBuckets, table->bucketCount());
    std::vector<DiscreteHandle> handles;
    for (int32_t i = 0; i <= static_cast<int32_t>(c.recordsBeforeDoubling); ++i) {
      if (static_cast<uint32_t>(i) == c.recordsBeforeDoubling) {
        ASSERT_EQ(65536u, table->bucketCount());
      }
      handles.push_back(table->store(&i, 1, base::hashWords(&i, 1, 0)));
    }
    EXPECT_EQ(c.recordsBeforeDoubling + 1, table->recordCount());
    EXPECT_EQ(131072u, table->bucketCount());
    // Every record is still found after the doubling.
    for (int32_t i = 0; i <= static_cast<int32_t>(c.recordsBeforeDoubling); ++i) {
      ASSERT_EQ(handles[i], table->store(&i, 1, base::hashWords(&i, 1, 0))) << i;
    }
    EXPECT_EQ(c.recordsBeforeDoubling + 1, table->recordCount());
  }
}

TEST_F(CopyIntStorageTest, TableRefusesAFirstSizeItCouldNotDouble) {
  for (const uint32_t buckets : {0u, 512u, 3000u, 131072u}) {
    EXPECT_THROW(CopyIntStorage(allocator, 0, buckets), Bug) << buckets;
  }
}

}  // namespace
}  // namespace storage
