// The pool of mail blocks of a search across processes: blocks are the
// caller's alone until given back, come back for later mail instead of new
// room, fit what does not fit in one, and fail as memory does under a limit.
#include "verifier/SearchExchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <set>
#include <vector>

namespace {
using verifier::MailBlock;
using verifier::MailPool;

/** Fills the block's room with words that name it and their place. */
void fill(const MailBlock& block, uint32_t name) {
  for (std::size_t i = 0; i < block.capacity; ++i) {
    block.words[i] = name * 0x9E3779B1u ^ static_cast<uint32_t>(i);
  }
}

bool holds(const MailBlock& block, uint32_t name) {
  for (std::size_t i = 0; i < block.capacity; ++i) {
    if (block.words[i] != (name * 0x9E3779B1u ^ static_cast<uint32_t>(i))) {
      return false;
    }
  }
  return true;
}

// Blocks in use never share room; once given back they serve the next
// takes (the pool makes no more), level after level.
TEST(MailPoolTest, BlocksGivenBackServeLaterMail) {
  for (const std::size_t blockWords : {std::size_t{1}, std::size_t{100}, MailPool::BLOCK_WORDS}) {
    MailPool pool(blockWords);
    std::set<uint32_t*> first;
    for (uint32_t level = 0; level < 3; ++level) {
      std::vector<MailBlock> blocks;
      for (uint32_t b = 0; b < 5; ++b) {
        blocks.push_back(pool.take(b % 2 == 0 ? blockWords : 1));
        EXPECT_EQ(blocks.back().size, 0u) << blockWords;
        EXPECT_EQ(blocks.back().capacity, blockWords) << blockWords;
        fill(blocks.back(), level * 10 + b);
      }
      for (uint32_t b = 0; b < blocks.size(); ++b) {
        EXPECT_TRUE(holds(blocks[b], level * 10 + b)) << "block " << b << " of " << blockWords << " words";
        if (level == 0) {
          first.insert(blocks[b].words);
        } else {
          EXPECT_EQ(first.count(blocks[b].words), 1u) << "level " << level << " took new room";
        }
      }
      EXPECT_EQ(pool.wordsMade(), 5 * blockWords) << "level " << level;
      pool.give(blocks);
      EXPECT_TRUE(blocks.empty());
    }
  }
}

// Mail larger than a block takes one block of its own size, which goes back
// to the system when given back; blocks of the usual size stay.
TEST(MailPoolTest, MailLargerThanABlockTakesABlockOfItsOwn) {
  MailPool pool(64);
  MailBlock usual = pool.take(10);
  MailBlock large = pool.take(1000);
  EXPECT_EQ(large.capacity, 1000u);
  fill(usual, 1);
  fill(large, 2);
  EXPECT_TRUE(holds(usual, 1));
  EXPECT_TRUE(holds(large, 2));
  EXPECT_EQ(pool.wordsMade(), 1064u);
  pool.give(large);
  EXPECT_EQ(large.words, nullptr);
  EXPECT_EQ(pool.wordsMade(), 64u);
  pool.give(usual);
  EXPECT_EQ(pool.wordsMade(), 64u);
}

// Under a limit, a take that would pass it fails as memory that ran out
// does, also when a block given back waits; giving back makes room again.
TEST(MailPoolTest, ATakeBeyondTheLimitFailsAsMemoryDoes) {
  MailPool pool(64);
  MailBlock kept = pool.take(64);
  MailBlock spare = pool.take(64);
  pool.give(spare);
  pool.limit(100);
  EXPECT_THROW(pool.take(64), std::bad_alloc);
  EXPECT_THROW(pool.take(200), std::bad_alloc);
  pool.give(kept);
  MailBlock again = pool.take(64);
  EXPECT_NE(again.words, nullptr);
  EXPECT_EQ(pool.wordsMade(), 128u);
  pool.give(again);
}
}  // namespace
