#pragma once

// The memory of one parsed model's nodes: NodeArena hands out the blocks of
// expression and type nodes (operands and children included) and of symbols
// from large chunks instead of one heap call per node, and gives the chunks
// back all at once. NodeArenaScope chooses the arena that the node factories
// of the running thread allocate from.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/Sanitizer.h"

namespace ZYNT {

// Blocks of one model's nodes, carved from 2 MB chunks aligned to their
// size, so that a block finds its arena from its address. A block handed
// back goes on a free list of its size and is reused by the next block of
// that size, unless the arena has no holder left (the model that owned it
// is going): then nothing will allocate from it again, and the block only
// counts down the arena's live blocks. The chunks of a freed arena go to a process-wide cache of up to
// 64 chunks (128 MB, kept mapped), from which new arenas take theirs first.
//
// Lifetime: the arena counts its holders (the model that owns it) and its
// live blocks; it frees its chunks and itself when both are gone. A node
// that outlives its model (a handle kept by a caller) therefore stays valid,
// and the model's release costs one walk over its nodes without a call into
// the C library per node.
//
// Threads: counts and free lists are not synchronised. An arena is used by
// one thread at a time, like the model's node handles themselves.
class NodeArena {
 public:
  // A new arena with one holder, the caller's.
  static NodeArena* create();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  void hold() noexcept {
    if (holders++ == 0 && countdown != 0) {
      live = countdown;
      countdown = 0;
    }
  }
  // The last holder's drop frees the arena once no block is live.
  void drop() noexcept;

  // Blocks larger than this come from the heap.
  static constexpr size_t largestBlock = 4096;
  static constexpr size_t chunkBytes = size_t(2) << 20;
  // The start of every chunk records the arena it belongs to.
  static constexpr size_t headerBytes = 64;
  // Sanitizer builds poison every block given back, so that a use after
  // release is reported.
  static constexpr bool poisonsBlocks = base::ADDRESS_SANITIZER;

  // A block of bytes (a multiple of 8) for a node: from the thread's current
  // arena when one is installed and the block is small enough, else from the
  // heap. inArena tells releaseBlock where it came from.
  static void* allocateBlock(size_t bytes, bool& inArena);
  // Gives back a block from allocateBlock with the same size and origin.
  // The common case, a block of an arena whose model is going, only counts
  // the block down (inline, for the release walks).
  static void releaseBlock(void* block, size_t bytes, bool inArena) noexcept {
    if (!inArena) {
      ::operator delete(block);
      return;
    }
    NodeArena* arena = owning(block);
    if (arena->countdown > 1) {
      --arena->countdown;
      return;
    }
    arena->release(block, bytes);
  }

  // The arena that allocateBlock uses on this thread, or null.
  static NodeArena* current() noexcept;

  // Gives the chunks of the process-wide cache back to the C library. For a
  // caller that has just released a model and is about to need much memory
  // of other kinds, which the cache's chunks (up to 128 MB) cannot serve.
  static void releaseCachedChunks() noexcept;
  // The bytes of chunks that the cache holds now (for tests and figures).
  static size_t cachedChunkBytes() noexcept;
  // The arena of a block that allocateBlock took from one: the first word
  // of the block's chunk.
  static NodeArena* owning(const void* block) noexcept {
    const auto chunk = reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(chunkBytes) - 1);
    return *reinterpret_cast<NodeArena* const*>(chunk);
  }

  // The arena's one copy of text (not empty): the same address for the same
  // text, valid while the arena lives. Type nodes keep their child labels
  // so, one word each, and the many nodes that share a label (parameter,
  // field and type names) share one string.
  const std::string* intern(std::string_view text);

  // Chunks taken so far (for tests and figures).
  size_t chunkCount() const { return chunks.size(); }
  // Blocks handed out and not given back.
  size_t liveBlocks() const { return countdown != 0 ? countdown : live; }

 private:
  NodeArena() = default;
  ~NodeArena();
  void* allocate(size_t bytes);
  void release(void* block, size_t bytes) noexcept;
  void newChunk();
  void freeIfUnused() noexcept;

  size_t holders = 1;
  size_t live = 0;
  // Without holders (and without poisoning), the live blocks are counted
  // here instead of in live, so that a block given back is one test and one
  // decrement; 0 otherwise.
  size_t countdown = 0;
  char* next = nullptr;  // free space of the newest chunk
  char* limit = nullptr;
  std::vector<void*> freeLists = std::vector<void*>(largestBlock / 8 + 1, nullptr);
  std::vector<void*> chunks;
  struct LabelHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
  };
  std::unordered_set<std::string, LabelHash, std::equal_to<>> labels;
  friend class NodeArenaScope;
};

// Makes arena the one that node factories on this thread allocate from, for
// the scope's life (null: the heap). Scopes nest; the newest live scope
// decides, and a scope may end before a newer one does (a builder released
// before another): it then only leaves the chain. The scope holds its arena.
// A scope ends on the thread that made it.
class NodeArenaScope {
 public:
  explicit NodeArenaScope(NodeArena* arena) noexcept;
  ~NodeArenaScope();
  NodeArenaScope(const NodeArenaScope&) = delete;
  NodeArenaScope& operator=(const NodeArenaScope&) = delete;

 private:
  NodeArenaScope* older;
  NodeArena* installed;
};

}  // namespace ZYNT
