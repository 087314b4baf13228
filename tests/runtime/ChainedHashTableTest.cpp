// ChainedHashTable: bucket choice by the top hash bits, growth by splitting
// chains, removal and bucket detachment.

#include "runtime/ChainedHashTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// The table handles plain ChainedHashNode pointers; casting back to Node is valid because these
// tests insert nothing else.
struct Node : ChainedHashNode {
  int payload;
};

// Hashes are derived from the index, so a test can place its nodes in chosen buckets. The table
// links the vector's own elements, which therefore must not move while they are linked.
std::vector<Node> makeNodes(std::size_t n, uint32_t (*hashOf)(std::size_t)) {
  std::vector<Node> nodes(n);
  for (std::size_t i = 0; i < n; ++i) {
    nodes[i].next = nullptr;
    nodes[i].hash = hashOf(i);
    nodes[i].payload = static_cast<int>(i);
  }
  return nodes;
}

// Spreads indices over the whole 32-bit range.
uint32_t spread(std::size_t i) { return static_cast<uint32_t>(i) * 2654435761u; }

// Lists the payloads from the head of the chain to its tail, so comparisons also check the link
// order.
std::vector<int> chainPayloads(const ChainedHashTable& table, std::size_t bucket) {
  std::vector<int> out;
  for (ChainedHashNode* n = table.bucket(bucket); n != nullptr; n = n->next) {
    out.push_back(static_cast<Node*>(n)->payload);
  }
  return out;
}

TEST(ChainedHashTableTest, ConstructorsSetGeometry) {
  ChainedHashTable byDefault;
  // 4096 buckets are 2^12, so a 32-bit hash is shifted right by 32 - 12 = 20. The limit is two
  // nodes per bucket.
  EXPECT_EQ(byDefault.shift(), 20u);
  EXPECT_EQ(byDefault.bucketCount(), 4096u);
  EXPECT_EQ(byDefault.limit(), 8192u);
  EXPECT_EQ(byDefault.count(), 0u);
  EXPECT_EQ(byDefault.begin(), byDefault.end());

  // The argument is the number of index bits: 3 gives 2^3 = 8 buckets, shift 29 and limit 16.
  ChainedHashTable small(3);
  EXPECT_EQ(small.shift(), 29u);
  EXPECT_EQ(small.bucketCount(), 8u);
  EXPECT_EQ(small.limit(), 16u);

  // With no index bits the shift would be 32, which C++ leaves undefined for a 32-bit value. The
  // largest hash must still map to bucket 0.
  ChainedHashTable single(0);
  EXPECT_EQ(single.bucketCount(), 1u);
  EXPECT_EQ(single.bucketOf(0xffffffffu), 0u);
}

TEST(ChainedHashTableTest, NodesGoToTheBucketOfTheirTopBits) {
  ChainedHashTable table(2);  // shift 30
  // The nodes share the low bits 0x1234, which must not influence the choice; shifting right by 30
  // leaves just i.
  std::vector<Node> nodes = makeNodes(4, [](std::size_t i) { return static_cast<uint32_t>(i) << 30 | 0x1234u; });
  for (Node& n : nodes) {
    table.insert(&n);
  }
  for (std::size_t b = 0; b < 4; ++b) {
    EXPECT_EQ(chainPayloads(table, b), std::vector<int>{static_cast<int>(b)}) << "bucket " << b;
  }
}

TEST(ChainedHashTableTest, InsertionLinksAtTheFront) {
  ChainedHashTable table(1);
  // Equal hashes put the three nodes into one bucket, and three stay below the limit of 4, so no
  // growth disturbs the order.
  std::vector<Node> nodes = makeNodes(3, [](std::size_t) { return 0u; });
  for (Node& n : nodes) {
    table.insert(&n);
  }
  EXPECT_EQ(chainPayloads(table, 0), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(table.count(), 3u);
}

TEST(ChainedHashTableTest, The8193rdInsertionDoublesTheDefaultTable) {
  ChainedHashTable table;
  std::vector<Node> nodes = makeNodes(8193, spread);
  for (std::size_t i = 0; i < 8192; ++i) {
    table.insert(&nodes[i]);
  }
  // 8192 nodes equal the limit exactly, and the table grows when the count exceeds it, not when it
  // reaches it.
  EXPECT_EQ(table.bucketCount(), 4096u);
  EXPECT_EQ(table.shift(), 20u);

  table.insert(&nodes[8192]);
  EXPECT_EQ(table.bucketCount(), 8192u);
  EXPECT_EQ(table.shift(), 19u);
  EXPECT_EQ(table.limit(), 16384u);
  EXPECT_EQ(table.count(), 8193u);

  // Every node is reachable, once, from the bucket of its hash.
  std::set<int> seen;
  for (ChainedHashNode* n : table) {
    // insert() reports false for a payload seen before, which would mean that a node is linked
    // twice.
    EXPECT_TRUE(seen.insert(static_cast<Node*>(n)->payload).second);
  }
  EXPECT_EQ(seen.size(), 8193u);
  for (Node& node : nodes) {
    bool found = false;
    // Looks the node up by its hash after the growth, which fails if the split left it in a bucket
    // that no longer fits the new shift.
    for (ChainedHashNode* n = table.chainOf(node.hash); n != nullptr && !found; n = n->next) {
      found = n == &node;
    }
    EXPECT_TRUE(found) << "node " << node.payload << " hash " << node.hash;
  }
}

// One old bucket splits into buckets 2i and 2i+1 by the next hash bit, and
// each half comes out in reversed chain order.
TEST(ChainedHashTableTest, GrowthSplitsChainsAndReversesThem) {
  ChainedHashTable table(1);          // 2 buckets, limit 4, shift 31
  const uint32_t low = 0x80000000u;   // old bucket 1, new bucket 2
  const uint32_t high = 0xC0000000u;  // old bucket 1, new bucket 3
  const uint32_t hashes[] = {low, high, low, high, low};
  std::vector<Node> nodes(5);
  for (int i = 0; i < 5; ++i) {
    nodes[i].hash = hashes[i];
    nodes[i].payload = i;
  }
  for (int i = 0; i < 4; ++i) {
    table.insert(&nodes[i]);
  }
  // Both hashes have their top bit set, so with shift 31 the four nodes share bucket 1.
  EXPECT_EQ(chainPayloads(table, 1), (std::vector<int>{3, 2, 1, 0}));
  table.insert(&nodes[4]);  // count 5 > limit 4
  ASSERT_EQ(table.bucketCount(), 4u);
  // With shift 30 the hash 0x80000000 gives 2 and 0xC0000000 gives 3.
  EXPECT_EQ(table.shift(), 30u);
  EXPECT_EQ(table.limit(), 8u);
  // Old chain 4,3,2,1,0: the "low" nodes 4,2,0 reverse into 0,2,4.
  EXPECT_EQ(chainPayloads(table, 2), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(chainPayloads(table, 3), (std::vector<int>{1, 3}));
  // Buckets 0 and 1 come from old bucket 0, which held nothing.
  EXPECT_TRUE(chainPayloads(table, 0).empty());
  EXPECT_TRUE(chainPayloads(table, 1).empty());
}

TEST(ChainedHashTableTest, RemoveUnlinksFromAnyChainPosition) {
  ChainedHashTable table(2);
  // 0x40000000 shifted right by 30 is 1, so node 3 sits alone in bucket 1 while the others share
  // bucket 0.
  std::vector<Node> nodes = makeNodes(4, [](std::size_t i) { return i == 3 ? 0x40000000u : 0u; });
  for (Node& n : nodes) {
    table.insert(&n);
  }
  // The only node of bucket 1.
  table.remove(&nodes[3]);
  EXPECT_EQ(table.bucket(1), nullptr);
  // A removed node has its link reset, so it no longer points into a chain.
  EXPECT_EQ(nodes[3].next, nullptr);
  EXPECT_EQ(table.count(), 3u);
  // Middle, then head, then last of the chain 2,1,0.
  table.remove(&nodes[1]);
  EXPECT_EQ(chainPayloads(table, 0), (std::vector<int>{2, 0}));
  table.remove(&nodes[2]);
  EXPECT_EQ(chainPayloads(table, 0), (std::vector<int>{0}));
  table.remove(&nodes[0]);
  EXPECT_EQ(table.bucket(0), nullptr);
  EXPECT_EQ(table.count(), 0u);
}

TEST(ChainedHashTableTest, TakeBucketDetachesOneChain) {
  ChainedHashTable table(1);
  std::vector<Node> nodes = makeNodes(3, [](std::size_t i) { return i == 0 ? 0x80000000u : 0u; });
  for (Node& n : nodes) {
    table.insert(&n);
  }
  // The detached chain keeps its links, 2 then 1, and the count falls by the chain's length, from
  // 3 to 1.
  ChainedHashNode* chain = table.takeBucket(0);
  ASSERT_EQ(chain, &nodes[2]);
  EXPECT_EQ(chain->next, &nodes[1]);
  EXPECT_EQ(table.bucket(0), nullptr);
  EXPECT_EQ(table.count(), 1u);
  // Taking an empty bucket gives null and leaves the count alone.
  EXPECT_EQ(table.takeBucket(0), nullptr);
  EXPECT_EQ(table.count(), 1u);

  table.clearBuckets();
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.bucket(1), nullptr);
  EXPECT_EQ(table.begin(), table.end());
}

TEST(ChainedHashTableTest, IteratorWalksBucketsInIndexOrder) {
  ChainedHashTable table(2);
  // For even i the expression 3 - i % 2 * 3 is 3, for odd i it is 0.
  std::vector<Node> nodes = makeNodes(4, [](std::size_t i) { return static_cast<uint32_t>(3 - i % 2 * 3) << 30; });
  for (Node& n : nodes) {
    table.insert(&n);  // nodes 0 and 2 in bucket 3, nodes 1 and 3 in bucket 0
  }
  std::vector<int> order;
  for (ChainedHashNode* n : table) {
    order.push_back(static_cast<Node*>(n)->payload);
  }
  // Bucket 0 comes first with its chain 3, 1, then bucket 3 with 2, 0; the empty buckets 1 and 2
  // are skipped.
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));
}

}  // namespace
