#include "base/DataAllocator.h"

#include "io/FileStreamBuffer.h"
#include "io/print.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace base {
namespace {
constexpr uint64_t POOL_BYTES = uint64_t{DataAllocator::POOL_WORDS} * 4;

bool isPointerAligned(const uint32_t* p) { return reinterpret_cast<std::uintptr_t>(p) % alignof(void*) == 0; }

// A one-word free block links to the next one by pool number + 1 (10 bits,
// 0 for none) and word offset in that pool (22 bits): on 64-bit hosts an
// address does not fit its one word.
constexpr uint32_t OFFSET_BITS = 22;
static_assert(DataAllocator::POOL_WORDS == uint32_t{1} << OFFSET_BITS);
constexpr std::size_t LINKABLE_POOLS = (std::size_t{1} << (32 - OFFSET_BITS)) - 1;
// Whether a one-word block holds an address.
constexpr bool WORD_HOLDS_ADDRESS = sizeof(uint32_t*) <= sizeof(uint32_t);

void printLine(std::ostream& out, const char* label, uint64_t bytes) {
  out << label << ": " << bytes << 'B';
  if (bytes > 1024) {
    out << "\t= ";
    io::printMemorySize(out, bytes);
  }
  out << '\n';
}
}  // namespace

DataAllocator::DataAllocator() : freeLists(INITIAL_FREE_LISTS) { openPool(); }

DataAllocator::~DataAllocator() = default;

void DataAllocator::openPool() {
  // Room in the pool list first: once the pool exists, nothing can fail.
  pools.reserve(pools.size() + 1);
  std::unique_ptr<uint32_t[]> pool(new uint32_t[POOL_WORDS]);
  bump = pool.get();
  end = bump + POOL_WORDS;
  pools.push_back(std::move(pool));
}

uint32_t* DataAllocator::nextFree(const uint32_t* block, uint32_t n) const noexcept {
  if (WORD_HOLDS_ADDRESS || n >= 2) {
    uint32_t* next;
    std::memcpy(&next, block, sizeof next);
    return next;
  }
  const uint32_t link = *block;
  if (link == 0) {
    return nullptr;
  }
  return pools[(link >> OFFSET_BITS) - 1].get() + (link & (POOL_WORDS - 1));
}

void DataAllocator::pushFree(uint32_t* p, uint32_t n) noexcept {
  if (n >= freeLists.size()) {
    return;  // no block of this size was handed out: nothing will ask for it
  }
  FreeList& list = freeLists[n];
  uint32_t*& head = isPointerAligned(p) ? list.even : list.odd;
  if (WORD_HOLDS_ADDRESS || n >= 2) {
    std::memcpy(p, &head, sizeof head);
    head = p;
    return;
  }
  uint32_t link = 0;
  if (head != nullptr) {
    // The head's pool, newest first: one-word blocks are mostly pool tails
    // and alignment padding of recent pools.
    std::less<const uint32_t*> below;
    std::size_t i = std::min(pools.size(), LINKABLE_POOLS);
    while (i > 0 && (below(head, pools[i - 1].get()) || !below(head, pools[i - 1].get() + POOL_WORDS))) {
      --i;
    }
    if (i == 0) {
      return;  // the head lies in a pool past the linkable ones: p stays unlisted
    }
    link = static_cast<uint32_t>(i << OFFSET_BITS) | static_cast<uint32_t>(head - pools[i - 1].get());
  }
  *p = link;
  head = p;
}

bool DataAllocator::popFree(uint32_t*& head, uint32_t n, uint32_t*& block) noexcept {
  if (head == nullptr) {
    return false;
  }
  block = head;
  head = nextFree(block, n);
  return true;
}

uint32_t* DataAllocator::allocate(uint32_t n, Alignment alignment) {
  if (n == 0) {
    return nullptr;
  }
  if (n > POOL_WORDS) {
    // Larger than a pool: a dedicated block (heap blocks are aligned
    // for any fundamental type).
    std::unique_ptr<uint32_t[]> words(new uint32_t[n]);
    oversize.push_back(OversizeBlock{std::move(words), n});
    return oversize.back().words.get();
  }

  uint32_t* block = nullptr;
  if (n < freeLists.size()) {
    FreeList& list = freeLists[n];
    if (alignment == Alignment::pointer) {
      if (popFree(list.even, n, block)) {
        return block;
      }
    } else if (popFree(list.odd, n, block) || popFree(list.even, n, block)) {
      // Misaligned blocks are handed out first, keeping the aligned
      // ones for requests that need them.
      return block;
    }
  } else {
    // Every size handed out gets its list now, so that giving the block
    // back needs no memory. A pool tail is never longer than the request
    // that closes the pool, so it has its list too.
    freeLists.resize(std::size_t{n} + FREE_LIST_SLACK);
  }

  const uint32_t padding = (alignment == Alignment::pointer && !isPointerAligned(bump)) ? 1 : 0;
  if (static_cast<std::size_t>(end - bump) < std::size_t{n} + padding) {
    // Close the current pool once the new one exists: its tail becomes a
    // free block.
    uint32_t* tail = bump;
    const auto tailWords = static_cast<uint32_t>(end - bump);
    openPool();  // pools start 8-byte aligned: no padding needed
    if (tailWords != 0) {
      pushFree(tail, tailWords);
    }
  } else if (padding != 0) {
    pushFree(bump, 1);
    ++bump;
  }
  block = bump;
  bump += n;
  return block;
}

void DataAllocator::deallocate(uint32_t* p, uint32_t n) noexcept {
  if (n == 0) {
    return;
  }
  if (n > POOL_WORDS) {
    auto it =
        std::find_if(oversize.begin(), oversize.end(), [p](const OversizeBlock& b) { return b.words.get() == p; });
    if (it != oversize.end()) {
      oversize.erase(it);
    }
    return;
  }
  if (p + n == bump) {
    bump = p;
  } else {
    pushFree(p, n);
  }
}

void DataAllocator::reset() noexcept {
  pools.erase(pools.begin(), pools.end() - 1);
  oversize.clear();
  for (FreeList& list : freeLists) {
    list.even = nullptr;
    list.odd = nullptr;
  }
  bump = pools.back().get();
  end = bump + POOL_WORDS;
}

bool DataAllocator::isListed(const uint32_t* p, uint32_t n) const {
  if (n >= freeLists.size()) {
    return false;
  }
  for (const uint32_t* head : {freeLists[n].even, freeLists[n].odd}) {
    for (const uint32_t* block = head; block != nullptr; block = nextFree(block, n)) {
      if (block == p) {
        return true;
      }
    }
  }
  return false;
}

std::size_t DataAllocator::freeBlocks(uint32_t n) const {
  std::size_t blocks = 0;
  for (const uint32_t* head : {freeLists[n].even, freeLists[n].odd}) {
    for (const uint32_t* block = head; block != nullptr; block = nextFree(block, n)) {
      ++blocks;
    }
  }
  return blocks;
}

bool DataAllocator::owns(const uint32_t* p, uint32_t n) const {
  for (const OversizeBlock& block : oversize) {
    if (block.words.get() == p) {
      return true;
    }
  }
  // Pointers into different arrays are compared through std::less,
  // which gives a total order.
  std::less<const uint32_t*> below;
  bool inPool = false;
  for (std::size_t i = 0; i < pools.size() && !inPool; ++i) {
    const uint32_t* start = pools[i].get();
    const uint32_t* limit = (i + 1 == pools.size()) ? bump : start + POOL_WORDS;
    inPool = !below(p, start) && below(p, limit);
  }
  return inPool && !isListed(p, n);
}

uint64_t DataAllocator::freeWords() const {
  uint64_t words = 0;
  for (std::size_t n = 0; n < freeLists.size(); ++n) {
    words += n * freeBlocks(static_cast<uint32_t>(n));
  }
  return words;
}

void DataAllocator::printStatistics(std::ostream& out) const {
  uint64_t oversizeWords = 0;
  for (const OversizeBlock& block : oversize) {
    oversizeWords += block.size;
  }
  const uint64_t left = static_cast<uint64_t>(end - bump);
  const uint64_t total = pools.size() * POOL_BYTES + oversizeWords * 4;
  const uint64_t used = (pools.size() * uint64_t{POOL_WORDS} + oversizeWords - freeWords() - left) * 4;

  out << "DataAllocator stats: " << pools.size() << " pools allocated\n";
  printLine(out, "Total memory             ", total);
  printLine(out, "Memory allocated         ", used);
  printLine(out, "Available in current pool", left * 4);
  printLine(out, "Deallocated available    ", freeWords() * 4);
  out << "Details of deallocated memory:";
  for (std::size_t n = 0; n < freeLists.size(); ++n) {
    const std::size_t blocks = freeBlocks(static_cast<uint32_t>(n));
    if (blocks != 0) {
      out << " [" << n << "]=";
      io::printMemorySize(out, uint64_t{blocks} * n * 4);
    }
  }
  out << '\n';
}

void DataAllocator::printStatistics(std::FILE* file) const {
  io::FileStreamBuffer buffer(file);
  std::ostream out(&buffer);
  printStatistics(out);
}

uint32_t* allocateFromDataAllocator(uint32_t n, void* allocator) {
  return static_cast<DataAllocator*>(allocator)->allocate(n);
}

uint32_t* allocateAlignedFromDataAllocator(uint32_t n, void* allocator) {
  return static_cast<DataAllocator*>(allocator)->allocate(n, DataAllocator::Alignment::pointer);
}

void freeToDataAllocator(uint32_t* p, uint32_t n, void* allocator) {
  static_cast<DataAllocator*>(allocator)->deallocate(p, n);
}

uint32_t* defaultAllocateWords(uint32_t n, void*) { return n == 0 ? nullptr : new uint32_t[n]; }

void defaultFreeWords(uint32_t* p, uint32_t, void*) { delete[] p; }
}  // namespace base
