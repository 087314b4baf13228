/*
 * Pins down how DataAllocator hands out runs of 32-bit words: from a bump pointer inside
 * fixed-size pools, from free lists kept per block size, or as a dedicated block when a request
 * exceeds POOL_WORDS. The tests judge it by returned addresses, getWordsLeftInPool(),
 * getPoolCount() and owns(). Call order matters: a freed block that ends at the bump pointer
 * rejoins the pool, so tests that want it on a free list first allocate another block behind it.
 * The size is passed again on freeing because it selects the list.
 */
#include "base/DataAllocator.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>

using base::DataAllocator;

namespace {
class DataAllocatorTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for every TEST_F, so pool counts and addresses never carry
  // over between tests.
  ObjectRef<DataAllocator> allocator{new DataAllocator};
};
}  // namespace

// Zero words yield null and leave both the bump pointer and the free-list array alone, so an empty
// block can be given back without a special case.
TEST_F(DataAllocatorTest, ZeroWordsChangeNothing) {
  const uint32_t left = allocator->getWordsLeftInPool();
  EXPECT_EQ(allocator->allocate(0), nullptr);
  allocator->deallocate(nullptr, 0);
  EXPECT_EQ(allocator->getWordsLeftInPool(), left);
  EXPECT_EQ(left, DataAllocator::POOL_WORDS);
  EXPECT_EQ(allocator->getFreeListCount(), DataAllocator::INITIAL_FREE_LISTS);
}

// 3 + 1 + 5 = 9 words: word-aligned blocks have no header or padding between them.
TEST_F(DataAllocatorTest, BlocksAreContiguousAndCostExactlyTheirWords) {
  uint32_t* a = allocator->allocate(3);
  uint32_t* b = allocator->allocate(1);
  uint32_t* c = allocator->allocate(5);
  EXPECT_EQ(b, a + 3);
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(allocator->getWordsLeftInPool(), DataAllocator::POOL_WORDS - 9);
}

TEST_F(DataAllocatorTest, LastBlockReturnsToTheBumpAreaOthersToFreeLists) {
  uint32_t* a = allocator->allocate(4);
  uint32_t* b = allocator->allocate(6);
  const uint32_t left = allocator->getWordsLeftInPool();
  allocator->deallocate(b, 6);
  // b was the last block, so its six words rejoin the pool and the bump pointer stands at the end
  // of a again.
  EXPECT_EQ(allocator->getWordsLeftInPool(), left + 6);
  uint32_t* c = allocator->allocate(2);  // a no longer ends at the bump pointer
  allocator->deallocate(a, 4);
  // owns() denies a block that it finds on the free list of the given size. Asked with size 5 it
  // looks at another list and still says yes for a.
  EXPECT_FALSE(allocator->owns(a, 4));
  EXPECT_TRUE(allocator->owns(a, 5)) << "another size's list is not searched";
  EXPECT_EQ(allocator->allocate(4), a) << "a free block is reused for its exact size";
  EXPECT_TRUE(allocator->owns(a, 4));
  EXPECT_TRUE(allocator->owns(c, 2));
  uint32_t outside = 0;
  EXPECT_FALSE(allocator->owns(&outside, 1));
}

TEST_F(DataAllocatorTest, FreeListsOfEverySizeHoldOneWordBlocks) {
  // One-word blocks cannot hold a link: the lists must work without one.
  uint32_t* blocks[4];
  for (uint32_t*& block : blocks) {
    block = allocator->allocate(1);
    *block = 0xabcdef01;
  }
  allocator->allocate(1);  // keeps the others away from the bump pointer
  for (uint32_t* block : blocks) {
    allocator->deallocate(block, 1);
  }
  // Compared as sets, since only the four addresses matter here and not the order in which the
  // list returns them.
  std::set<uint32_t*> freed(std::begin(blocks), std::end(blocks));
  std::set<uint32_t*> reused;
  for (int i = 0; i < 4; ++i) {
    reused.insert(allocator->allocate(1));
  }
  EXPECT_EQ(reused, freed);
}

TEST_F(DataAllocatorTest, OneWordBlocksOfDifferentPoolsShareTheirList) {
  // A one-word block links to the next by pool and offset: blocks of the
  // first and of the second pool on one list come back, and only they.
  uint32_t* first = allocator->allocate(1);
  allocator->allocate(DataAllocator::POOL_WORDS - 1);  // fills the first pool
  uint32_t* second = allocator->allocate(1);           // opens the second
  uint32_t* last = allocator->allocate(1);             // keeps `second` off the bump pointer
  ASSERT_EQ(allocator->getPoolCount(), 2u);
  allocator->deallocate(first, 1);
  allocator->deallocate(second, 1);
  EXPECT_FALSE(allocator->owns(first, 1));
  EXPECT_FALSE(allocator->owns(second, 1));
  // The list reads second, then first. Once both are taken, a one-word request falls through to
  // the bump pointer, which stands just behind last.
  EXPECT_EQ(allocator->allocate(1), second) << "the block freed last comes first";
  EXPECT_EQ(allocator->allocate(1), first) << "its link led back into the first pool";
  EXPECT_EQ(allocator->allocate(1), last + 1) << "the list is empty again";
}

TEST_F(DataAllocatorTest, EverySizeHandedOutHasItsFreeListBeforeTheBlockComesBack) {
  // Giving a block back must not need memory: the list of a new size is made
  // when the first block of that size is handed out.
  uint32_t* big = allocator->allocate(300);
  // The list for size 300 must exist at this point, before any block is freed; 308 lists cover
  // that index.
  EXPECT_EQ(allocator->getFreeListCount(), 308u);
  allocator->allocate(1);
  allocator->deallocate(big, 300);
  EXPECT_EQ(allocator->getFreeListCount(), 308u);
  EXPECT_EQ(allocator->allocate(300), big);
}

// Reads the count only after the block has come back. It is the same 308 that the test above finds
// straight after allocate(300), where the growth takes place.
TEST_F(DataAllocatorTest, LargeFreedBlockGrowsTheFreeListArray) {
  uint32_t* big = allocator->allocate(300);
  allocator->allocate(1);
  allocator->deallocate(big, 300);
  EXPECT_EQ(allocator->getFreeListCount(), 308u);
  EXPECT_EQ(allocator->allocate(300), big);
}

TEST_F(DataAllocatorTest, PointerAlignedBlocksAreEightByteAligned) {
  allocator->allocate(1);  // puts the bump pointer on an odd word
  for (uint32_t n : {1u, 2u, 3u, 6u}) {
    uint32_t* p = allocator->allocate(n, DataAllocator::Alignment::pointer);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u) << "n=" << n;
    void* pointer = allocator.get();
    // A 64-bit pointer takes two words, so the one-word block is checked for alignment but not
    // written.
    if (n >= 2) {
      *reinterpret_cast<void**>(p) = pointer;  // UBSan checks the alignment
    }
  }
  // A misaligned free block is not handed to an aligned request.
  uint32_t* odd = allocator->allocate(3);
  // If the first try lands on an 8-byte boundary, the next block starts 12 bytes later, which
  // leaves 4 modulo 8.
  if (reinterpret_cast<std::uintptr_t>(odd) % 8 == 0) {
    odd = allocator->allocate(3);  // three words later: misaligned
  }
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(odd) % 8, 0u);
  allocator->allocate(5);  // keeps odd away from the bump pointer
  allocator->deallocate(odd, 3);
  // The list for size 3 now holds odd; the aligned request must pass it over and leave it there
  // for the last allocate(3).
  uint32_t* aligned = allocator->allocate(3, DataAllocator::Alignment::pointer);
  EXPECT_NE(aligned, odd);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 8, 0u);
  EXPECT_EQ(allocator->allocate(3), odd) << "a word-aligned request takes it";
}

TEST_F(DataAllocatorTest, FullPoolLeavesItsTailOnTheFreeList) {
  const uint32_t tail = 10;
  allocator->allocate(DataAllocator::POOL_WORDS - tail);
  // 11 words do not fit into the 10 left, so a second pool opens and the old tail is filed as a
  // free block of size 10.
  uint32_t* fresh = allocator->allocate(tail + 1);
  EXPECT_EQ(allocator->getPoolCount(), 2u);
  EXPECT_EQ(allocator->getWordsLeftInPool(), DataAllocator::POOL_WORDS - tail - 1);
  uint32_t* reused = allocator->allocate(tail);
  EXPECT_TRUE(allocator->owns(reused, tail));
  EXPECT_NE(reused + tail, fresh) << "the tail is in the old pool";
  EXPECT_EQ(allocator->getWordsLeftInPool(), DataAllocator::POOL_WORDS - tail - 1)
      << "the tail came from the free list";
}

TEST_F(DataAllocatorTest, OversizeRequestGetsADedicatedBlock) {
  const uint32_t n = DataAllocator::POOL_WORDS + 5;
  uint32_t* big = allocator->allocate(n);
  ASSERT_NE(big, nullptr);
  big[0] = 1;
  big[n - 1] = 2;  // AddressSanitizer catches an overflow here
  EXPECT_EQ(allocator->getPoolCount(), 1u);
  EXPECT_EQ(allocator->getWordsLeftInPool(), DataAllocator::POOL_WORDS);
  EXPECT_TRUE(allocator->owns(big, n));
  allocator->deallocate(big, n);
  EXPECT_FALSE(allocator->owns(big, n));
  allocator->allocate(n);  // released by the allocator's destructor
}

TEST_F(DataAllocatorTest, ResetKeepsOnlyTheNewestPool) {
  allocator->allocate(DataAllocator::POOL_WORDS);
  allocator->allocate(DataAllocator::POOL_WORDS);
  uint32_t* last = allocator->allocate(7);
  uint32_t* freed = allocator->allocate(3);
  allocator->allocate(1);
  allocator->deallocate(freed, 3);
  allocator->allocate(DataAllocator::POOL_WORDS + 1);
  // Dedicated blocks are not counted as pools: the two full ones and the one that holds last make
  // three.
  ASSERT_EQ(allocator->getPoolCount(), 3u);
  allocator->reset();
  EXPECT_EQ(allocator->getPoolCount(), 1u);
  EXPECT_EQ(allocator->getWordsLeftInPool(), DataAllocator::POOL_WORDS);
  // Had the size-3 list survived the reset, this would return freed, seven words further on.
  EXPECT_EQ(allocator->allocate(3), last) << "free lists are empty, the bump pointer restarted";
}

TEST_F(DataAllocatorTest, CallbacksServeTheGivenAllocator) {
  uint32_t* p = base::allocateFromDataAllocator(4, allocator.get());
  EXPECT_TRUE(allocator->owns(p, 4));
  base::freeToDataAllocator(p, 4, allocator.get());
  EXPECT_EQ(allocator->getWordsLeftInPool(), DataAllocator::POOL_WORDS);
  // Moves the bump pointer to an odd word, so the aligned request below has something to correct.
  allocator->allocate(1);
  uint32_t* aligned = base::allocateAlignedFromDataAllocator(5, allocator.get());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 8, 0u);
  uint32_t* heap = base::defaultAllocateWords(3, nullptr);
  heap[2] = 1;
  base::defaultFreeWords(heap, 3, nullptr);
  EXPECT_EQ(base::defaultAllocateWords(0, nullptr), nullptr);
  base::defaultFreeWords(nullptr, 0, nullptr);
}

// 302 words, or 1208 bytes, have left the bump area: 16777216 - 1208 = 16776008. The two-word
// block behind a keeps its 1200 bytes from rejoining the pool, so they are listed under size 300,
// and the two words themselves are the 8 bytes in use.
TEST_F(DataAllocatorTest, StatisticsReport) {
  uint32_t* a = allocator->allocate(300);
  allocator->allocate(2);
  allocator->deallocate(a, 300);
  std::ostringstream out;
  allocator->printStatistics(out);
  EXPECT_EQ(out.str(),
            "DataAllocator stats: 1 pools allocated\n"
            "Total memory             : 16777216B\t= 16.0MB\n"
            "Memory allocated         : 8B\n"
            "Available in current pool: 16776008B\t= 15.10MB\n"
            "Deallocated available    : 1200B\t= 1.2kB\n"
            "Details of deallocated memory: [300]=1.2kB\n");
}
