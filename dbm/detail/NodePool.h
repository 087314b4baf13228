#pragma once
// A pool of small fixed-size items (federation records and list nodes).
//
// Every explored state creates and drops federations, so items are taken from
// a free list refilled in chunks and never go back to the heap while the
// server runs. A chunk starts with one pointer-sized word that links the
// pool's chunks; the items follow, 8-byte aligned and chained in address
// order, and a free item links the free list through its first word.
//
// The constructors are constexpr so pools can be constant-initialised
// globals or thread-locals: no static-initialisation order can leave a caller
// with an unbuilt pool, and a thread-local pool costs no initialisation test.
//
// Threads: a pool is used by one thread. The federation pools are
// thread-locals, one pair per thread, so take and giveBack need no lock. An
// item may be given back on another thread than the one that took it: it
// joins the free list of the pool it is given to (its chunk stays where it
// was). So the chunks of a pool cannot be freed when its thread ends; the
// thread hands them, with its free items, to the pool's shelf
// (NodePoolShelf) under the shelf's lock, and a pool that runs dry takes a
// free list from the shelf before it asks the heap.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace dbm {

class NodePool;

// Where the pools of ended threads leave their chunks and free lists for the
// pools of later threads; one per kind of item, a constant-initialised
// global shared by the thread-local pools of that kind. Its lock is taken
// only when a thread ends and when a pool runs dry while the shelf holds
// items. The chunks go back to the heap when the shelf is destroyed at the
// end of the process, unless some item is still held.
class NodePoolShelf {
 public:
  // `threadStarts` (may be null) is called whenever a pool of the shelf
  // grows: the pool's owner arranges there that its thread's pools reach
  // the shelf when the thread ends.
  constexpr explicit NodePoolShelf(void (*threadStarts)()) : threadStarts_(threadStarts) {}
  NodePoolShelf(const NodePoolShelf&) = delete;
  NodePoolShelf& operator=(const NodePoolShelf&) = delete;
  ~NodePoolShelf();

  // Items obtained from the heap by the pools that ended here.
  std::size_t allocatedItems();

 private:
  friend class NodePool;

  void (*threadStarts_)();
  std::mutex lock_;
  // Whether freeLists_ holds a list (read without the lock first).
  std::atomic<bool> stocked_{false};
  std::vector<void*> freeLists_;  // heads of the free lists handed over
  void* chunks_ = nullptr;        // linked through their first word
  std::size_t allocated_ = 0;
  long outstanding_ = 0;
};

class NodePool {
 public:
  // itemSize must be a multiple of 8; refill is the number of items taken
  // from the heap at a time. With a shelf, the pool takes free lists from
  // it before it grows, and retire hands everything to it.
  constexpr NodePool(std::size_t itemSize, std::size_t refill, NodePoolShelf* shelf = nullptr)
      : itemSize_(itemSize), refill_(refill), shelf_(shelf) {}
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

  // Items obtained from the heap so far by this pool (a multiple of refill).
  std::size_t allocatedItems() const { return allocated_; }
  // Items taken from this pool and not given back to it (negative when
  // items taken elsewhere came back here).
  long outstandingItems() const { return outstanding_; }

  // Frees the chunks, unless some item is still held: an object with static
  // storage that outlives the pool may still release into it at exit. For a
  // pool without shelf.
  void releaseChunks();
  // Hands the chunks, the free list and the counts to the shelf and starts
  // empty (the end of the pool's thread). The pool stays usable: items
  // given back afterwards form a new free list. Nothing without a shelf.
  void retire() noexcept;

 private:
  void grow();
  // Takes one free list from the shelf; false when it has none.
  bool takeFromShelf();

  std::size_t itemSize_;
  std::size_t refill_;
  NodePoolShelf* shelf_;
  void* chunks_ = nullptr;  // linked through their first word
  void* free_ = nullptr;    // linked through the items' first word
  std::size_t allocated_ = 0;
  long outstanding_ = 0;
};

}  // namespace dbm
