/*
 * Cuts heap chunks into equal items and keeps the idle ones on a free list, using the first word
 * of each chunk or idle item as its link.
 */
#include "dbm/NodePool.h"

#include <cstring>
#include <new>

namespace dbm {

namespace {

constexpr std::size_t WORD = sizeof(void*);

}  // namespace

NodePool::NodePool(std::size_t itemSize, uint32_t refill)
    : itemSize_((itemSize + WORD - 1) / WORD * WORD), refill_(refill) {}

NodePool::~NodePool() {
  while (chunks_ != nullptr) {
    void* next = *static_cast<void**>(chunks_);
    ::operator delete(chunks_);
    chunks_ = next;
  }
  free_ = nullptr;
}

void NodePool::refillPool() {
  // One link word precedes the items: with 8-byte pointers, size 20 rounds to 24, and 4 items need
  // 8 + 96 = 104 bytes.
  const std::size_t bytes = WORD + refill_ * itemSize_;
  char* chunk = static_cast<char*>(::operator new(bytes));
  std::memset(chunk, 0, bytes);
  *reinterpret_cast<void**>(chunk) = chunks_;
  chunks_ = chunk;
  char* first = chunk + WORD;
  for (uint32_t k = 0; k + 1 < refill_; ++k) {
    *reinterpret_cast<void**>(first + k * itemSize_) = first + (k + 1) * itemSize_;
  }
  // Keeps idle items when called before the list runs out.
  if (refill_ > 0) *reinterpret_cast<void**>(first + (refill_ - 1) * itemSize_) = free_;
  free_ = first;
}

std::size_t NodePool::chunkCount() const {
  std::size_t n = 0;
  for (void* c = chunks_; c != nullptr; c = *static_cast<void**>(c)) ++n;
  return n;
}

std::size_t NodePool::freeCount() const {
  std::size_t n = 0;
  for (void* f = free_; f != nullptr; f = *static_cast<void**>(f)) ++n;
  return n;
}

}  // namespace dbm
