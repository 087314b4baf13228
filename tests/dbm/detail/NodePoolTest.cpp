// The node pools of federation records and list nodes: refills in chunks,
// reuse of given-back items, and release of the chunks.

#include "dbm/detail/NodePool.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dbm
