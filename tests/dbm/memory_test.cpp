// Zone memory: free lists per dimension and the zone table's chains.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dbm/dbmref.h"
#include "dbm/detail/memory.h"
#include "dbm/rawdbm.h"

namespace dbm {
namespace {

dbmref_t unconstrainedZone(uint32_t dim) {
  dbmref_t z(dim);
  z.assignUnconstrained();
  return z;
}

TEST(ZoneMemory, ReleasedBlocksAreReusedForTheirDimension) {
  dbmref_t z = unconstrainedZone(7);
  DBMBlock* block = z.block();
  const size_t before = freeBlockCount(7);
  z = dbmref_t(7);
  EXPECT_EQ(before + 1, freeBlockCount(7));
  EXPECT_EQ(block, allocDBMBlock(7));
  block->info = 7;
  block->refCount = 1;
  setUnconstrainedRaw(block->matrix(), 7);
  dbmref_t again = dbmref_t::adoptBlock(block);
  EXPECT_EQ(before, freeBlockCount(7));
}

TEST(ZoneMemory, FreeListsGrowForLargeDimensionsAndKeepTheOthers) {
  dbmref_t small = unconstrainedZone(5);
  small = dbmref_t(5);  // at least one block on the list of dimension 5
  const BlockFreeLists& lists = blockFreeLists();
  std::vector<DBMBlock*> heads(lists.heads, lists.heads + 16);
  const uint32_t dim = lists.size + 24;
  DBMBlock* block = allocDBMBlock(dim);
  block->info = dim;
  recycleDBMBlock(block);
  EXPECT_EQ(dim + 8, lists.size);
  EXPECT_EQ(heads, std::vector<DBMBlock*>(lists.heads, lists.heads + 16));
  EXPECT_EQ(block, lists.heads[dim]);
}

TEST(ZoneMemory, UnlinkingTheOnlyBlockOfABucketEmptiesIt) {
  dbmref_t z = unconstrainedZone(6);
  z.constrainEntry(2, 3, rawStrict(17));
  z.shareInZoneTable();
  DBMBlock* block = z.block();
  ASSERT_TRUE(block->isLinked());
  DBMBlock** slot = block->prev;
  const ZoneTable& table = zoneTable();
  ASSERT_GE(slot, table.buckets);
  ASSERT_LE(slot, table.buckets + table.mask);
  const bool alone = *slot == block && block->next == nullptr;
  const uint32_t count = table.count;
  z = dbmref_t(6);
  EXPECT_EQ(count - 1, table.count);
  if (alone) {
    EXPECT_EQ(nullptr, *slot);
  }
}

TEST(ZoneMemory, TableChainsStayConsistentThroughGrowth) {
  const uint32_t start = zoneTable().count;
  std::vector<dbmref_t> zones;
  // More distinct zones than buckets at start: the table doubles on the way.
  for (int k = 0; k < 40000; ++k) {
    dbmref_t z = unconstrainedZone(3);
    z.constrainEntry(1, 0, rawNonStrict(k + 1));
    z.shareInZoneTable();
    zones.push_back(z);
  }
  EXPECT_EQ(start + 40000, zoneTable().count);
  EXPECT_GE(zoneTable().mask, 0xffffu);
  // Equal zones find the linked block in the grown table.
  for (int k = 0; k < 40000; k += 997) {
    dbmref_t twin = unconstrainedZone(3);
    twin.constrainEntry(1, 0, rawNonStrict(k + 1));
    twin.shareInZoneTable();
    EXPECT_EQ(zones[k].word(), twin.word()) << k;
  }
  zones.clear();
  EXPECT_EQ(start, zoneTable().count);
}

// Every thread has its own free lists: a block released on a worker thread
// goes to the worker's list, not to the main thread's.
TEST(ZoneMemory, BlocksReleasedOnAnotherThreadJoinThatThreadsLists) {
  dbmref_t z = unconstrainedZone(9);
  const size_t before = freeBlockCount(9);
  size_t workerBefore = 0;
  size_t workerAfter = 0;
  std::thread([&] {
    dbmref_t own = unconstrainedZone(9);  // the worker's list of dimension 9 exists
    own = dbmref_t(9);
    workerBefore = freeBlockCount(9);
    z = dbmref_t(9);
    workerAfter = freeBlockCount(9);
  }).join();
  EXPECT_EQ(workerBefore + 1, workerAfter);
  EXPECT_EQ(before, freeBlockCount(9));
}

// A zone of dimension 1 made on a worker thread shares the worker's zone;
// after the worker ended, its holder may still read and release it here.
TEST(ZoneMemory, DimensionOneZoneOutlivesTheThreadThatMadeIt) {
  dbmref_t kept(1);
  const DBMBlock* mainOne = dimensionOneZone();
  const DBMBlock* workerOne = nullptr;
  std::thread([&] {
    kept.assignOrigin();
    workerOne = dimensionOneZone();
  }).join();
  EXPECT_NE(mainOne, workerOne);
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_FALSE(kept.block()->isLinked()) << "the worker's table let it go";
  EXPECT_EQ(1, kept.block()->refCount);
  EXPECT_EQ(RAW_ZERO_WEAK, kept.matrix()[0]);
  kept = dbmref_t(1);
}

}  // namespace
}  // namespace dbm
