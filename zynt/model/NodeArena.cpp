#include "zynt/model/NodeArena.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>

#if ZORVEL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define ZYNT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZYNT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZYNT_POISON(p, n) ((void)(p), (void)(n))
#define ZYNT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ZYNT {

namespace {

thread_local NodeArena* currentArena = nullptr;
thread_local NodeArenaScope* newestScope = nullptr;

// The start of every chunk: the arena it belongs to. Blocks follow.
struct ChunkHeader {
  NodeArena* owner;
};

// Chunks that released arenas gave back, for the next arena of any thread:
// a model read after another one has gone then reuses memory that is
// already mapped instead of faulting in fresh pages, and releasing a model
// costs no unmapping. At most cachedChunkLimit chunks are kept; the rest go
// back to the C library, as all of them do on releaseCachedChunks (the
// server reads the next model before the current one goes, and empties the
// cache when it drops a model).
constexpr size_t cachedChunkLimit = 64;
std::mutex cacheLock;
std::vector<void*>& cachedChunks() {
  static auto* chunks = new std::vector<void*>();  // never destroyed: arenas may end after static destructors
  return *chunks;
}

// A chunk of chunkBytes aligned to chunkBytes: a cached one or one from the
// heap, so that the leak checker scans the pointers that nodes hold. A new
// chunk asks the kernel for one large page: a model's nodes spread over
// hundreds of megabytes, and with small pages building and checking spend a
// large share of their time in page faults and address translation. (The
// advice is a hint; where large pages are off it changes nothing.)
void* takeChunk() {
  {
    std::lock_guard<std::mutex> hold(cacheLock);
    if (!cachedChunks().empty()) {
      void* chunk = cachedChunks().back();
      cachedChunks().pop_back();
      ZYNT_UNPOISON(chunk, NodeArena::headerBytes);
      return chunk;
    }
  }
  void* p = std::aligned_alloc(NodeArena::chunkBytes, NodeArena::chunkBytes);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
#ifdef MADV_HUGEPAGE
  madvise(p, NodeArena::chunkBytes, MADV_HUGEPAGE);
#endif
  return p;
}

void returnChunk(void* chunk) noexcept {
  {
    std::lock_guard<std::mutex> hold(cacheLock);
    if (cachedChunks().size() < cachedChunkLimit) {
      try {
        cachedChunks().reserve(cachedChunkLimit);
      } catch (...) {
        // No room for the list: the chunk goes back to the heap below.
      }
      if (cachedChunks().capacity() >= cachedChunkLimit) {
#if ZORVEL_ADDRESS_SANITIZER
        // No stale node pointers for the leak checker to follow.
        ZYNT_UNPOISON(chunk, NodeArena::chunkBytes);
        std::memset(chunk, 0, NodeArena::chunkBytes);
#endif
        ZYNT_POISON(chunk, NodeArena::chunkBytes);
        cachedChunks().push_back(chunk);
        return;
      }
    }
  }
  ZYNT_UNPOISON(chunk, NodeArena::chunkBytes);
  std::free(chunk);
}

}  // namespace

NodeArena* NodeArena::create() { return new NodeArena(); }

NodeArena::~NodeArena() {
  for (void* chunk : chunks) {
    returnChunk(chunk);
  }
}

void NodeArena::drop() noexcept {
  if (--holders == 0 && !poisonsBlocks) {
    countdown = live;
    live = 0;
  }
  freeIfUnused();
}

void NodeArena::freeIfUnused() noexcept {
  if (holders == 0 && live == 0 && countdown == 0) {
    delete this;
  }
}

NodeArena* NodeArena::current() noexcept { return currentArena; }

void NodeArena::releaseCachedChunks() noexcept {
  std::vector<void*> released;
  {
    std::lock_guard<std::mutex> hold(cacheLock);
    released.swap(cachedChunks());
  }
  for (void* chunk : released) {
    ZYNT_UNPOISON(chunk, chunkBytes);
    std::free(chunk);
  }
}

size_t NodeArena::cachedChunkBytes() noexcept {
  std::lock_guard<std::mutex> hold(cacheLock);
  return cachedChunks().size() * chunkBytes;
}

const std::string* NodeArena::intern(std::string_view text) {
  auto found = labels.find(text);
  if (found == labels.end()) {
    found = labels.emplace(text).first;
  }
  return &*found;
}

void NodeArena::newChunk() {
  chunks.reserve(chunks.size() + 1);
  void* chunk = takeChunk();
  chunks.push_back(chunk);
  static_cast<ChunkHeader*>(chunk)->owner = this;
  next = static_cast<char*>(chunk) + headerBytes;
  limit = static_cast<char*>(chunk) + chunkBytes;
  ZYNT_POISON(next, size_t(limit - next));
}

void* NodeArena::allocate(size_t bytes) {
  void*& head = freeLists[bytes / 8];
  void* block = head;
  if (block != nullptr) {
    ZYNT_UNPOISON(block, bytes);
    head = *static_cast<void**>(block);
  } else {
    if (size_t(limit - next) < bytes) {
      newChunk();
    }
    block = next;
    next += bytes;
    ZYNT_UNPOISON(block, bytes);
  }
  ++live;
  return block;
}

void NodeArena::release(void* block, size_t bytes) noexcept {
  // Without holders nothing allocates from the arena any more (a scope
  // holds the arena it installs), so a block given back then is not worth
  // a free-list entry: the arena goes with its last block. That is the
  // common case: a model drops its hold before it releases its nodes.
  if (holders != 0) {
    void*& head = freeLists[bytes / 8];
    *static_cast<void**>(block) = head;
    head = block;
  }
  ZYNT_POISON(block, bytes);
  if (countdown != 0) {
    // The last block of an arena without holders (releaseBlock counts the
    // others down inline).
    countdown = 0;
    freeIfUnused();
  } else if (--live == 0) {
    freeIfUnused();
  }
}

void* NodeArena::allocateBlock(size_t bytes, bool& inArena) {
  NodeArena* arena = currentArena;
  if (arena != nullptr && bytes <= largestBlock) {
    inArena = true;
    return arena->allocate(bytes);
  }
  inArena = false;
  return ::operator new(bytes);
}

NodeArenaScope::NodeArenaScope(NodeArena* arena) noexcept : older(newestScope), installed(arena) {
  if (installed != nullptr) {
    installed->hold();
  }
  newestScope = this;
  currentArena = installed;
}

NodeArenaScope::~NodeArenaScope() {
  if (newestScope == this) {
    newestScope = older;
    currentArena = older != nullptr ? older->installed : nullptr;
  } else {
    NodeArenaScope* newer = newestScope;
    while (newer != nullptr && newer->older != this) {
      newer = newer->older;
    }
    if (newer != nullptr) {
      newer->older = older;
    }
  }
  if (installed != nullptr) {
    installed->drop();
  }
}

}  // namespace ZYNT
