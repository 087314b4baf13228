#pragma once
// A pool of small fixed-size items (federation records and list nodes).
//
// Every explored state creates and drops federations, so items are taken from
// a free list refilled in chunks and never go back to the heap while the
// server runs. A chunk starts with one pointer-sized word that links the
// pool's chunks; the items follow, 8-byte aligned and chained in address
// order, and a free item links the free list through its first word.
//
// The constructor is constexpr so pools can be constant-initialised globals:
// no static-initialisation order can leave a caller with an unbuilt pool.

#include <cstddef>

namespace dbm {

class NodePool {
 public:
  // itemSize must be a multiple of 8; refill is the number of items taken
  // from the heap at a time.
  constexpr NodePool(std::size_t itemSize, std::size_t refill) : itemSize_(itemSize), refill_(refill) {}
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // An item whose first word is garbage (it held the free-list link) and
  // whose other bytes are what the last holder left (zero for a fresh chunk).
  void* take() {
    if (free_ == nullptr)
      grow();
    void* item = free_;
    free_ = *static_cast<void**>(item);
    ++outstanding_;
    return item;
  }

  void giveBack(void* item) {
    *static_cast<void**>(item) = free_;
    free_ = item;
    --outstanding_;
  }

  // Items obtained from the heap so far (a multiple of refill).
  std::size_t allocatedItems() const { return allocated_; }
  // Items taken and not given back.
  long outstandingItems() const { return outstanding_; }

  // Frees the chunks, unless some item is still held: an object with static
  // storage that outlives the pool may still release into it at exit.
  void releaseChunks();

 private:
  void grow();

  std::size_t itemSize_;
  std::size_t refill_;
  void* chunks_ = nullptr;  // linked through their first word
  void* free_ = nullptr;    // linked through the items' first word
  std::size_t allocated_ = 0;
  long outstanding_ = 0;
};

}  // namespace dbm
