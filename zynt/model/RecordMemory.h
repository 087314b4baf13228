#pragma once

// Memory for the parsed model's records that are not nodes (statements,
// scope frames, function and local variable records, the lists and buffers
// that hold them): blocks from the node arena of the running thread
// (NodeArena) when one is installed, else from the heap, each marked with
// its origin so that it is given back to the right place from any thread
// state. RecordAllocator puts standard containers on the same blocks.

#include "zynt/model/NodeArena.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace ZYNT {

// A block of at least `bytes` bytes, aligned to 8, from the current arena
// (or the heap when none is installed or the block is large). The word
// before the block records where it came from; releaseRecordBlock reads it.
// Throws std::bad_alloc when no memory is left.
inline void* allocateRecordBlock(std::size_t bytes) {
  const std::size_t total = (bytes + 7) / 8 * 8 + 8;
  bool inArena = false;
  auto* word = static_cast<std::uint64_t*>(NodeArena::allocateBlock(total, inArena));
  *word = inArena ? 1 : 0;
  return word + 1;
}

// Gives back a block of allocateRecordBlock with the same `bytes`; null is
// ignored. Costs no call into the C library for a block of an arena.
inline void releaseRecordBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) {
    return;
  }
  const std::size_t total = (bytes + 7) / 8 * 8 + 8;
  auto* word = static_cast<std::uint64_t*>(block) - 1;
  NodeArena::releaseBlock(word, total, *word != 0);
}

// A standard allocator on record blocks. Stateless: any two compare equal,
// so containers move, swap and free their elements whatever arena (or
// none) was installed when each element was made.
template <class T>
struct RecordAllocator {
  static_assert(alignof(T) <= 8, "record blocks are aligned to 8");
  using value_type = T;

  RecordAllocator() noexcept = default;
  template <class U>
  RecordAllocator(const RecordAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / 2 / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(allocateRecordBlock(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { releaseRecordBlock(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const RecordAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace ZYNT
