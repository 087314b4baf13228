/*
 * Refills node pools and moves their memory to a shelf when they retire. A pool that runs dry
 * first tries to take one whole free list from its shelf and only then allocates a chunk. Chunks
 * and free lists travel separately, so a pool can hand out items whose chunk belongs to the shelf.
 * Chunks are freed only while the outstanding count is zero.
 */
#include "dbm/detail/NodePool.h"

#include <cstdlib>
#include <new>

namespace dbm {

namespace {

// Frees a chain of chunks linked through their first word.
void freeChunks(void* chunks) {
  while (chunks != nullptr) {
    // The link lies inside the chunk, so it must be read before the chunk is freed.
    void* next = *static_cast<void**>(chunks);
    std::free(chunks);
    chunks = next;
  }
}

}  // namespace

NodePoolShelf::~NodePoolShelf() {
  std::lock_guard<std::mutex> guard(lock_);
  if (outstanding_ != 0)
    return;
  freeChunks(chunks_);
  chunks_ = nullptr;
  freeLists_.clear();
  stocked_.store(false, std::memory_order_relaxed);
}

std::size_t NodePoolShelf::allocatedItems() {
  std::lock_guard<std::mutex> guard(lock_);
  return allocated_;
}

bool NodePool::takeFromShelf() {
  // The flag is only a hint: a stale value costs a lock or a new chunk, and the list itself is
  // checked again under the lock.
  if (!shelf_->stocked_.load(std::memory_order_relaxed))
    return false;
  std::lock_guard<std::mutex> guard(shelf_->lock_);
  if (shelf_->freeLists_.empty())
    return false;
  free_ = shelf_->freeLists_.back();
  shelf_->freeLists_.pop_back();
  shelf_->stocked_.store(!shelf_->freeLists_.empty(), std::memory_order_relaxed);
  return true;
}

void NodePool::grow() {
  if (shelf_ != nullptr) {
    if (shelf_->threadStarts_ != nullptr)
      shelf_->threadStarts_();
    // allocated_ stays as it is here, since the shelved items were counted by the pool that
    // allocated them.
    if (takeFromShelf())
      return;
  }
  constexpr std::size_t header = sizeof(void*);
  void* chunk = std::calloc(1, header + refill_ * itemSize_);
  if (chunk == nullptr)
    throw std::bad_alloc();
  *static_cast<void**>(chunk) = chunks_;
  chunks_ = chunk;
  char* first = static_cast<char*>(chunk) + header;
  for (std::size_t k = 0; k + 1 < refill_; ++k) {
    *reinterpret_cast<void**>(first + k * itemSize_) = first + (k + 1) * itemSize_;
  }
  *reinterpret_cast<void**>(first + (refill_ - 1) * itemSize_) = nullptr;
  free_ = first;
  allocated_ += refill_;
}

void NodePool::releaseChunks() {
  if (outstanding_ != 0)
    return;
  freeChunks(chunks_);
  chunks_ = nullptr;
  free_ = nullptr;
  allocated_ = 0;
}

void NodePool::retire() noexcept {
  if (shelf_ == nullptr)
    return;
  std::lock_guard<std::mutex> guard(shelf_->lock_);
  if (free_ != nullptr) {
    try {
      shelf_->freeLists_.push_back(free_);
      shelf_->stocked_.store(true, std::memory_order_relaxed);
    } catch (const std::bad_alloc&) {
      // No room to shelve the list: its items stay unused, their chunks
      // are shelved below all the same.
    }
  }
  if (chunks_ != nullptr) {
    void* last = chunks_;
    while (*static_cast<void**>(last) != nullptr)
      last = *static_cast<void**>(last);
    *static_cast<void**>(last) = shelf_->chunks_;
    shelf_->chunks_ = chunks_;
  }
  shelf_->allocated_ += allocated_;
  // Counts from different threads cancel out: an item taken in one pool (+1) and given back to
  // another (-1) adds up to 0 once both have retired.
  shelf_->outstanding_ += outstanding_;
  chunks_ = nullptr;
  free_ = nullptr;
  allocated_ = 0;
  outstanding_ = 0;
}

}  // namespace dbm
