#include "dbm/memory.h"

#include <cassert>
#include <cstring>
#include <new>

#include "base/ThreadExit.h"
#include "base/hash.h"
#include "dbm/detail/memory.h"

namespace dbm {

namespace {

// Each thread's own free lists and zone table: plain records with constant
// initialisation, so that reaching them costs no initialisation test and
// they are usable before and after any static constructor or destructor
// runs.
constinit thread_local BlockFreeLists freeLists = {nullptr, 0, nullptr};
constinit thread_local ZoneTable table = {0, 0, 0, 0, nullptr};

void releaseThreadMemory() noexcept;

// Arms releaseThreadMemory for the end of the thread. Called on the paths
// that build the lists or the table, so the paths that use them test
// nothing.
void releaseAtThreadExit() {
  static base::ThreadExit exit(releaseThreadMemory);
  exit.arm();
}

// The end of a worker thread: the blocks of its free lists go back to the heap,
// and every block linked in its table (the shared zone of dimension 1 among
// them) leaves the table and becomes an ordinary block, so that its holders
// can release it on any thread. The shared zone loses the library's count.
// A block released on this thread afterwards goes straight back to the heap.
void releaseThreadMemory() noexcept {
  freePooledBlocks();
  delete[] freeLists.heads;
  freeLists.heads = nullptr;
  freeLists.size = 0;
  if (table.buckets != nullptr) {
    for (uint32_t i = 0; i <= table.mask; ++i) {
      for (DBMBlock* block = table.buckets[i]; block != nullptr; block = block->next) {
        block->info &= ~DBMBlock::INFO_LINKED;
      }
    }
    delete[] table.buckets;
    table = {0, 0, 0, 0, nullptr};
  }
  DBMBlock* one = freeLists.dimensionOneZone;
  freeLists.dimensionOneZone = nullptr;
  if (one != nullptr && --one->refCount == 0) {
    ::operator delete(one);
  }
}

constexpr uint32_t INITIAL_FREE_LISTS = 16;
constexpr uint32_t INITIAL_TABLE_MASK = 0x7fff;
constexpr uint32_t MAX_TABLE_MASK = 0x3ffffff;
constexpr std::size_t BULK_COPY_THRESHOLD = 180;

void growFreeLists(uint32_t needed) {
  releaseAtThreadExit();
  const uint32_t size = needed < INITIAL_FREE_LISTS ? INITIAL_FREE_LISTS : needed;
  DBMBlock** heads = new DBMBlock*[size]();
  for (uint32_t d = 0; d < freeLists.size; ++d)
    heads[d] = freeLists.heads[d];
  delete[] freeLists.heads;
  freeLists.heads = heads;
  freeLists.size = size;
}

void ensureTable() {
  if (table.buckets != nullptr)
    return;
  releaseAtThreadExit();
  table.count = 0;
  table.mask = INITIAL_TABLE_MASK;
  table.shift = 0;
  table.mayGrow = 1;
  table.buckets = new DBMBlock*[INITIAL_TABLE_MASK + 1]();
}

// Doubles the bucket array: a block of bucket i stays there or moves to
// i + old size by the hash bit of its info word that the new mask adds.
void doubleTable() {
  const uint32_t oldCount = table.mask + 1;
  DBMBlock** buckets = new DBMBlock*[2 * static_cast<std::size_t>(oldCount)]();
  for (uint32_t i = 0; i < oldCount; ++i) {
    DBMBlock* block = table.buckets[i];
    while (block != nullptr) {
      DBMBlock* following = block->next;
      DBMBlock** slot = &buckets[(block->info & oldCount) == 0 ? i : i + oldCount];
      block->next = *slot;
      if (block->next != nullptr)
        block->next->prev = &block->next;
      block->prev = slot;
      *slot = block;
      block = following;
    }
  }
  delete[] table.buckets;
  table.buckets = buckets;
  table.mask = 2 * table.mask + 1;
}

}  // namespace

void copyWordsBulk(int32_t* dst, const int32_t* src, std::size_t n) { std::memcpy(dst, src, n * sizeof(int32_t)); }

void copyMatrixWords(RawBound* dst, const RawBound* src, std::size_t n) {
  if (n < BULK_COPY_THRESHOLD) {
    base::copyInts(dst, src, n);
  } else {
    copyWordsBulk(dst, src, n);
  }
}

DBMBlock* allocDBMBlock(uint32_t dim) {
  assert(dim >= 1 && dim <= MAX_DIMENSION);
  if (dim < freeLists.size) {
    DBMBlock* block = freeLists.heads[dim];
    if (block != nullptr) {
      freeLists.heads[dim] = block->next;
      return block;
    }
  } else {
    // The list of a dimension exists before its first block, so that
    // recycling a block never needs memory.
    growFreeLists(dim + 8);
  }
  return static_cast<DBMBlock*>(::operator new(dbmBlockBytes(dim)));
}

void recycleDBMBlock(DBMBlock* block) noexcept {
  const uint32_t dim = block->dim();
  if (dim >= freeLists.size) {
    // Made on another thread, or released after this thread gave its lists
    // back: this thread keeps no list for the dimension.
    ::operator delete(block);
    return;
  }
  block->next = freeLists.heads[dim];
  freeLists.heads[dim] = block;
}

void unlinkDBMBlock(DBMBlock* block) noexcept {
  if (!block->isLinked())
    return;
  *block->prev = block->next;
  if (block->next != nullptr)
    block->next->prev = block->prev;
  block->info &= ~DBMBlock::INFO_LINKED;
  --table.count;
}

void releaseDBMBlock(DBMBlock* block) noexcept {
  unlinkDBMBlock(block);
  recycleDBMBlock(block);
}

DBMBlock* enterZoneTable(DBMBlock* block) {
  if (block->isLinked())
    return block;
  ensureTable();
  const uint32_t dim = block->dim();
  const std::size_t words = static_cast<std::size_t>(dim) * dim;
  const uint32_t hash = base::hashWords(block->matrix(), words, 0);
  block->info = DBMBlock::INFO_LINKED | (hash & DBMBlock::INFO_HASH_MASK) | dim;
  DBMBlock** slot = &table.buckets[hash & table.mask];
  for (DBMBlock* other = *slot; other != nullptr; other = other->next) {
    if (other->info == block->info && base::equalInts(other->matrix(), block->matrix(), words)) {
      ++other->refCount;
      block->info &= ~DBMBlock::INFO_LINKED;
      if (--block->refCount == 0)
        recycleDBMBlock(block);
      return other;
    }
  }
  block->prev = slot;
  block->next = *slot;
  if (block->next != nullptr)
    block->next->prev = &block->next;
  *slot = block;
  ++table.count;
  if (table.mayGrow && (table.mask >> table.shift) < table.count) {
    doubleTable();
    table.mayGrow = table.mask < MAX_TABLE_MASK;
  }
  return block;
}

void freePooledBlocks() {
  for (uint32_t d = 0; d < freeLists.size; ++d) {
    DBMBlock* block = freeLists.heads[d];
    while (block != nullptr) {
      DBMBlock* following = block->next;
      ::operator delete(block);
      block = following;
    }
    freeLists.heads[d] = nullptr;
  }
}

DBMBlock* dimensionOneZone() {
  if (freeLists.dimensionOneZone == nullptr) {
    DBMBlock* block = newPrivateDBMBlock(1);
    block->matrix()[0] = RAW_ZERO_WEAK;
    // The library's own count keeps the zone alive for the whole run.
    freeLists.dimensionOneZone = enterZoneTable(block);
  }
  return freeLists.dimensionOneZone;
}

const ZoneTable& zoneTable() {
  ensureTable();
  return table;
}

const BlockFreeLists& blockFreeLists() { return freeLists; }

std::size_t freeBlockCount(uint32_t dim) {
  if (dim >= freeLists.size)
    return 0;
  std::size_t n = 0;
  for (DBMBlock* block = freeLists.heads[dim]; block != nullptr; block = block->next)
    ++n;
  return n;
}

}  // namespace dbm
