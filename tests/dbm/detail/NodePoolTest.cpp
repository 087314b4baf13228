// The node pools of federation records and list nodes: refills in chunks,
// reuse of given-back items, and release of the chunks.

#include "dbm/detail/NodePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace dbm {
namespace {

// The pool has no destructor (global pools must stay usable by objects
// released late at exit), so each test gives every item back and releases.
TEST(NodePoolTest, RefillsInChunksAndReusesGivenBackItems) {
  for (std::size_t refill : {200u, 600u}) {
    NodePool pool(16, refill);
    EXPECT_EQ(0u, pool.allocatedItems());
    std::vector<void*> held{pool.take()};
    EXPECT_EQ(refill, pool.allocatedItems());
    held.push_back(pool.take());
    EXPECT_EQ(static_cast<char*>(held[0]) + 16, held[1]);  // chained in address order
    pool.giveBack(held[0]);
    EXPECT_EQ(held[0], pool.take());
    while (held.size() < refill)
      held.push_back(pool.take());
    EXPECT_EQ(refill, pool.allocatedItems());
    held.push_back(pool.take());
    EXPECT_EQ(2 * refill, pool.allocatedItems());
    EXPECT_EQ(static_cast<long>(refill + 1), pool.outstandingItems());
    pool.releaseChunks();  // items still held: the chunks stay
    EXPECT_EQ(2 * refill, pool.allocatedItems());
    for (void* item : held)
      pool.giveBack(item);
    pool.releaseChunks();
    EXPECT_EQ(0u, pool.allocatedItems());
  }
}

TEST(NodePoolTest, IsUsableAgainAfterReleasingItsChunks) {
  NodePool pool(24, 4);
  std::vector<void*> held;
  for (int k = 0; k < 5; ++k)
    held.push_back(pool.take());
  for (void* item : held)
    pool.giveBack(item);
  EXPECT_EQ(0, pool.outstandingItems());
  pool.releaseChunks();
  EXPECT_EQ(0u, pool.allocatedItems());
  void* again = pool.take();
  EXPECT_EQ(4u, pool.allocatedItems());
  pool.giveBack(again);
  pool.releaseChunks();
}

// A pool that ends (its thread ends) leaves its chunks and free items on the
// shelf; the next pool of the shelf takes them before it asks the heap. An
// item may be given back to another pool than the one it came from.
TEST(NodePoolTest, RetiredPoolsLeaveTheirItemsToTheNextPool) {
  NodePoolShelf shelf(nullptr);
  std::vector<void*> held;
  {
    NodePool first(16, 8, &shelf);
    for (int k = 0; k < 3; ++k)
      held.push_back(first.take());
    first.giveBack(held.back());
    held.pop_back();
    first.retire();
    EXPECT_EQ(0u, first.allocatedItems());
  }
  EXPECT_EQ(8u, shelf.allocatedItems());
  NodePool second(16, 8, &shelf);
  void* reused = second.take();
  EXPECT_EQ(0u, second.allocatedItems()) << "took the shelved free list instead of a new chunk";
  std::thread([&] {
    NodePool other(16, 8, &shelf);
    for (void* item : held)
      other.giveBack(item);
    EXPECT_EQ(-2, other.outstandingItems());
    other.retire();
  }).join();
  second.giveBack(reused);
  second.retire();
}

}  // namespace
}  // namespace dbm
