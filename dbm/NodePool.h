#pragma once
// A pool of small fixed-size items (federation records and list nodes): items
// are taken from chunks obtained from the heap in batches and are never given
// back to the heap while the server runs.

#include <cstddef>
#include <cstdint>

namespace dbm {

class NodePool {
 public:
  // itemSize is rounded up to a multiple of the pointer size; refill is the
  // number of items taken from the heap at a time.
  NodePool(std::size_t itemSize, uint32_t refill);
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  // Frees every chunk: only for pools whose items are all given back.
  ~NodePool();

  // An item whose first word is garbage (it held the free-list link) and
  // whose other bytes are what the last holder left (zero for a fresh chunk).
  void* take() {
    if (free_ == nullptr) refillPool();
    void* item = free_;
    free_ = *static_cast<void**>(item);
    return item;
  }
  void giveBack(void* item) {
    *static_cast<void**>(item) = free_;
    free_ = item;
  }

  // One chunk of refill items, zero-filled, chained in address order.
  void refillPool();

  std::size_t itemSize() const { return itemSize_; }
  uint32_t refill() const { return refill_; }
  std::size_t chunkCount() const;
  std::size_t freeCount() const;

 private:
  std::size_t itemSize_;
  uint32_t refill_;
  void* chunks_ = nullptr;  // linked through their first word
  void* free_ = nullptr;    // linked through the items' first word
};

}  // namespace dbm
