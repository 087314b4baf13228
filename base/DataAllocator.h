#pragma once
// The word pool allocator: blocks of 32-bit words for the explored-state
// storage, carved from pools and recycled through free lists by exact size.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <vector>

#include "base/Object.h"

namespace base {
/**
 * Pool allocator for the many small blocks of 32-bit words of the
 * explored-state storage (encoded zones, compressed discrete states),
 * which are allocated often, rarely freed and all freed together at the
 * end of a query.
 *
 * Blocks are carved from pools of POOL_WORDS words with a bump pointer;
 * freed blocks go on free lists indexed by their exact size in words and
 * are reused only by requests of exactly that size (never split or
 * merged). A block of n words costs exactly n words: there is no block
 * header. A free block holds its own free-list link: a block of two words
 * or more keeps the address of the next free block of its list in its
 * first two words; a one-word block, too small for an address on 64-bit
 * hosts, keeps the next block's pool number and word offset packed into
 * its word (one-word blocks in pools past the 1023rd are not recycled).
 * Giving a block back therefore never allocates: deallocate and reset are
 * noexcept, and a block can be released inside a destructor or while an
 * allocation failure unwinds.
 *
 * Alignment: blocks are 4-byte aligned. A caller that stores pointers in
 * a block asks for Alignment::pointer and gets an 8-byte aligned block
 * (when the bump pointer sits on an odd word, that word is put on the
 * free list of one-word blocks). Freed blocks keep track of their
 * alignment, so an aligned request never receives a misaligned block.
 *
 * Requests larger than one pool are served by a dedicated heap block of
 * exactly that size, released by deallocate, reset or destruction.
 *
 * Counted (shared by the storages of one state set); single-threaded.
 * Heap exhaustion raises std::bad_alloc from allocate, which then leaves
 * the allocator as it was.
 */
class DataAllocator : public Object {
 public:
  /** Payload of one pool: 16 MiB of 32-bit words. */
  static constexpr uint32_t POOL_WORDS = 4194304;
  /** Free lists at construction: block sizes 0 to 144 (0 is never used). */
  static constexpr uint32_t INITIAL_FREE_LISTS = 145;
  /** Slack added when the free-list array has to grow. */
  static constexpr uint32_t FREE_LIST_SLACK = 8;

  enum class Alignment {
    word,    ///< 4-byte aligned
    pointer  ///< 8-byte aligned: the block may hold pointers
  };

  /** One pool, empty free lists. */
  DataAllocator();
  ~DataAllocator() override;

  /**
   * n fresh words (contents undefined), or null for n = 0. Takes a block
   * of exactly n words from the free list for n when there is one,
   * otherwise from the current pool, opening a new pool when it is full
   * (the old pool's tail goes on the free list of its size). The first
   * request of a size not below getFreeListCount() grows the free-list
   * array to that size plus FREE_LIST_SLACK, so every block handed out
   * has a list to go back to.
   */
  uint32_t* allocate(uint32_t n, Alignment alignment = Alignment::word);

  /**
   * Gives back the n words at p, which must come from allocate(n) of
   * this allocator and not have been given back since. n = 0 does
   * nothing. The most recent block of the current pool returns to the
   * bump area; any other goes on the free list for n. Allocates nothing.
   */
  void deallocate(uint32_t* p, uint32_t n) noexcept;

  /**
   * Frees every pool but the most recent one and every oversize block,
   * empties the free lists and restarts the current pool. All blocks
   * handed out before are invalid afterwards. Allocates nothing.
   */
  void reset() noexcept;

  /**
   * Consistency test: p lies in the used part of a pool (or is an
   * oversize block) and is not on the free list for n.
   */
  bool owns(const uint32_t* p, uint32_t n) const;

  /** A debugging report: pools, memory in use, free-list contents. */
  void printStatistics(std::ostream& out) const;
  void printStatistics(std::FILE* file) const;

  /** Number of pools (oversize blocks not included). */
  std::size_t getPoolCount() const noexcept { return pools.size(); }
  /** Number of entries of the free-list array (block sizes 0 to count - 1). */
  uint32_t getFreeListCount() const noexcept { return static_cast<uint32_t>(freeLists.size()); }
  /** Words left between the bump pointer and the end of the current pool. */
  uint32_t getWordsLeftInPool() const noexcept { return static_cast<uint32_t>(end - bump); }

 private:
  // Free blocks of one size, split by alignment, each list linked through
  // its blocks (null: empty). Used as stacks: the block freed last is
  // reused first.
  struct FreeList {
    uint32_t* even = nullptr;  // 8-byte aligned
    uint32_t* odd = nullptr;   // 4 bytes past an 8-byte boundary
  };

  struct OversizeBlock {
    std::unique_ptr<uint32_t[]> words;
    uint32_t size;
  };

  void pushFree(uint32_t* p, uint32_t n) noexcept;
  bool popFree(uint32_t*& head, uint32_t n, uint32_t*& block) noexcept;
  uint32_t* nextFree(const uint32_t* block, uint32_t n) const noexcept;
  void openPool();
  uint64_t freeWords() const;
  bool isListed(const uint32_t* p, uint32_t n) const;
  std::size_t freeBlocks(uint32_t n) const;

  std::vector<FreeList> freeLists;
  std::vector<std::unique_ptr<uint32_t[]>> pools;  // oldest first; back() is current
  std::vector<OversizeBlock> oversize;
  uint32_t* bump = nullptr;
  uint32_t* end = nullptr;
};

/** Word allocation callbacks of the zone encoder; `context` is theirs to interpret. */
using AllocateWordsFunction = uint32_t* (*)(uint32_t n, void* context);
using FreeWordsFunction = void (*)(uint32_t* p, uint32_t n, void* context);

/** allocate(n) on the DataAllocator given as context. */
uint32_t* allocateFromDataAllocator(uint32_t n, void* allocator);
/** allocate(n, Alignment::pointer) on the DataAllocator given as context. */
uint32_t* allocateAlignedFromDataAllocator(uint32_t n, void* allocator);
/** deallocate(p, n) on the DataAllocator given as context. */
void freeToDataAllocator(uint32_t* p, uint32_t n, void* allocator);

/** n words from the general-purpose heap (new[]; null for n = 0); context ignored. */
uint32_t* defaultAllocateWords(uint32_t n, void* context);
/** Frees a block of defaultAllocateWords; null is ignored. */
void defaultFreeWords(uint32_t* p, uint32_t n, void* context);
}  // namespace base
