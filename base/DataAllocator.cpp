#include "base/DataAllocator.h"

#include "io/FileStreamBuffer.h"
#include "io/print.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace base {
namespace {
constexpr uint64_t POOL_BYTES = uint64_t{DataAllocator::POOL_WORDS} * 4;

bool isPointerAligned(const uint32_t* p) { return reinterpret_cast<std::uintptr_t>(p) % alignof(void*) == 0; }

bool takeFrom(std::vector<uint32_t*>& list, uint32_t*& block) {
  if (list.empty()) {
    return false;
  }
  block = list.back();
  list.pop_back();
  return true;
}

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
  // Held until the list has room for it: a pool the list cannot take is
  // freed, not lost.
  std::unique_ptr<uint32_t[]> pool(new uint32_t[POOL_WORDS]);
  pools.push_back(std::move(pool));
  bump = pools.back().get();
  end = bump + POOL_WORDS;
}

void DataAllocator::pushFree(uint32_t* p, uint32_t n) {
  // Giving a block back must not fail: when the free list cannot grow, the
  // block stays unused in its pool, which is freed with the allocator.
  try {
    if (n >= freeLists.size()) {
      freeLists.resize(std::size_t{n} + FREE_LIST_SLACK);
    }
    FreeList& list = freeLists[n];
    (isPointerAligned(p) ? list.even : list.odd).push_back(p);
  } catch (const std::bad_alloc&) {
  }
}

uint32_t* DataAllocator::allocate(uint32_t n, Alignment alignment) {
  if (n == 0) {
    return nullptr;
  }
  if (n > POOL_WORDS) {
    // Larger than a pool: a dedicated block (heap blocks are aligned
    // for any fundamental type).
    oversize.push_back(OversizeBlock{std::unique_ptr<uint32_t[]>(new uint32_t[n]), n});
    return oversize.back().words.get();
  }

  uint32_t* block = nullptr;
  if (n < freeLists.size()) {
    FreeList& list = freeLists[n];
    if (alignment == Alignment::pointer) {
      if (takeFrom(list.even, block)) {
        return block;
      }
    } else if (takeFrom(list.odd, block) || takeFrom(list.even, block)) {
      // Misaligned blocks are handed out first, keeping the aligned
      // ones for requests that need them.
      return block;
    }
  }

  const uint32_t padding = (alignment == Alignment::pointer && !isPointerAligned(bump)) ? 1 : 0;
  if (static_cast<std::size_t>(end - bump) < std::size_t{n} + padding) {
    // Close the current pool: its tail becomes a free block, once the new
    // pool is there (should opening it fail, the tail is still the bump
    // area, not also a free block).
    uint32_t* const tail = bump;
    uint32_t* const tailEnd = end;
    openPool();  // pools start 8-byte aligned: no padding needed
    if (tail != tailEnd) {
      pushFree(tail, static_cast<uint32_t>(tailEnd - tail));
    }
  } else if (padding != 0) {
    pushFree(bump, 1);
    ++bump;
  }
  block = bump;
  bump += n;
  return block;
}

void DataAllocator::deallocate(uint32_t* p, uint32_t n) {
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

void DataAllocator::reset() {
  pools.erase(pools.begin(), pools.end() - 1);
  oversize.clear();
  for (FreeList& list : freeLists) {
    list.even.clear();
    list.odd.clear();
  }
  bump = pools.back().get();
  end = bump + POOL_WORDS;
}

bool DataAllocator::isListed(const uint32_t* p, uint32_t n) const {
  if (n >= freeLists.size()) {
    return false;
  }
  const FreeList& list = freeLists[n];
  return std::find(list.even.begin(), list.even.end(), p) != list.even.end() ||
         std::find(list.odd.begin(), list.odd.end(), p) != list.odd.end();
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
    words += n * (freeLists[n].even.size() + freeLists[n].odd.size());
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
    const std::size_t blocks = freeLists[n].even.size() + freeLists[n].odd.size();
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
