#include "runtime/ChainedHashTable.h"

#include <cassert>

namespace {
constexpr uint32_t DEFAULT_BITS = 12;
}

ChainedHashTable::ChainedHashTable() : ChainedHashTable(DEFAULT_BITS) {}

ChainedHashTable::ChainedHashTable(uint32_t bits)
    : table_(nullptr), bucketCount_(std::size_t{1} << bits), limit_(2 * bucketCount_), shift_(32 - bits), count_(0) {
  assert(bits < 32);
  table_ = new ChainedHashNode*[bucketCount_]();
}

ChainedHashTable::~ChainedHashTable() { delete[] table_; }

void ChainedHashTable::insert(ChainedHashNode* node) {
  // The larger bucket array is taken before the node goes in, so that a
  // failure to get it leaves the table as it was; the node is then
  // linked and the chains split exactly as if it had been there before.
  ChainedHashNode** larger = nullptr;
  if (count_ + 1 > limit_ && shift_ > 0) {
    larger = new ChainedHashNode*[2 * bucketCount_]();
  }
  ChainedHashNode** head = &table_[bucketOf(node->hash)];
  node->next = *head;
  *head = node;
  ++count_;
  if (larger != nullptr) {
    grow(larger);
  }
}

void ChainedHashTable::remove(ChainedHashNode* node) noexcept {
  ChainedHashNode** link = &table_[bucketOf(node->hash)];
  while (*link != node) {
    assert(*link != nullptr && "node is not in the table");
    link = &(*link)->next;
  }
  *link = node->next;
  node->next = nullptr;
  --count_;
}

void ChainedHashTable::removeAt(ChainedHashNode** link) noexcept {
  ChainedHashNode* node = *link;
  assert(node != nullptr && "no node at the link");
  *link = node->next;
  node->next = nullptr;
  --count_;
}

ChainedHashNode* ChainedHashTable::takeBucket(std::size_t i) noexcept {
  ChainedHashNode* chain = table_[i];
  table_[i] = nullptr;
  for (ChainedHashNode* node = chain; node != nullptr; node = node->next) {
    --count_;
  }
  return chain;
}

void ChainedHashTable::clearBuckets() noexcept {
  for (std::size_t i = 0; i < bucketCount_; ++i) {
    table_[i] = nullptr;
  }
  count_ = 0;
}

// Old bucket i covers the hashes whose top bits are i; with one more bit it
// splits into new buckets 2i and 2i + 1. Nodes move to the front of their new
// bucket in chain order, so each half comes out reversed.
void ChainedHashTable::grow(ChainedHashNode** larger) noexcept {
  const std::size_t oldCount = bucketCount_;
  ChainedHashNode** oldTable = table_;
  --shift_;
  bucketCount_ *= 2;
  limit_ *= 2;
  table_ = larger;
  const uint32_t splitBit = uint32_t{1} << shift_;
  for (std::size_t i = 0; i < oldCount; ++i) {
    ChainedHashNode* node = oldTable[i];
    while (node != nullptr) {
      ChainedHashNode* following = node->next;
      ChainedHashNode** head = &table_[2 * i + ((node->hash & splitBit) != 0 ? 1 : 0)];
      node->next = *head;
      *head = node;
      node = following;
    }
  }
  delete[] oldTable;
}

ChainedHashTable::iterator ChainedHashTable::begin() const {
  iterator it(this, 0, table_[0]);
  it.skipEmptyBuckets();
  return it;
}

void ChainedHashTable::iterator::skipEmptyBuckets() {
  while (node == nullptr && ++index < table->bucketCount_) {
    node = table->table_[index];
  }
}

ChainedHashTable::iterator& ChainedHashTable::iterator::operator++() {
  node = node->next;
  skipEmptyBuckets();
  return *this;
}
