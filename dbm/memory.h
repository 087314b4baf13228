#pragma once
// Zone memory: every zone lives in a counted block of its own layout; blocks
// are recycled through one free list per dimension, and equal zones can share
// one block through the zone table. Process-wide state without locks: the
// zone library is used by one thread.
//
// The free lists and the zone table are built on first use and never freed
// while the process runs: handles held by static objects may still be released
// during exit.

#include <cstddef>
#include <cstdint>

#include "dbm/bounds.h"

namespace dbm {

// One zone: the header below followed by dim*dim raw bounds.
struct DBMBlock {
  // Next block in the same zone-table bucket; the free-list link while the
  // block lies on a free list.
  DBMBlock* next;
  // The word that points to this block: the bucket slot for the first block of
  // a chain, else the `next` field of the previous block.
  DBMBlock** prev;
  // Bits 0-14 the dimension, bits 15-30 bits 15-30 of the zone's hash (written
  // when the block enters the zone table), bit 31 set while linked there.
  uint32_t info;
  // Holders (handles and federation nodes). Count 1 may change the block in
  // place; count 2 or more never changes it.
  int32_t refCount;

  RawBound* matrix() { return reinterpret_cast<RawBound*>(this + 1); }
  const RawBound* matrix() const { return reinterpret_cast<const RawBound*>(this + 1); }
  uint32_t dim() const { return info & INFO_DIM_MASK; }
  bool isLinked() const { return (info & INFO_LINKED) != 0; }

  static constexpr uint32_t INFO_DIM_MASK = 0x7fff;
  static constexpr uint32_t INFO_HASH_MASK = 0x7fff8000;
  static constexpr uint32_t INFO_LINKED = 0x80000000;
};
static_assert(sizeof(DBMBlock) % alignof(RawBound) == 0, "bounds follow the header");

// Bytes of a block of the given dimension.
constexpr std::size_t dbmBlockBytes(uint32_t dim) {
  return sizeof(DBMBlock) + sizeof(RawBound) * static_cast<std::size_t>(dim) * dim;
}

// The per-dimension free lists and the shared zone of dimension 1.
struct BlockFreeLists {
  DBMBlock** heads;  // one list per dimension, linked through `next`
  uint32_t size;     // entries of heads
  DBMBlock* dimensionOneZone;
};

// The zone table: a hash table of shared blocks, chained through next/prev.
struct ZoneTable {
  uint32_t count;  // linked blocks
  uint32_t mask;   // bucket index mask (0x7fff at start)
  uint32_t shift;
  uint8_t mayGrow;
  DBMBlock** buckets;  // mask + 1 chain heads
};

// A block of dimension dim from its free list, or a new heap block. The caller
// sets info (to dim: not linked), refCount (to 1) and the bounds.
DBMBlock* allocDBMBlock(uint32_t dim);
// Pushes the block on the free list of its dimension.
void recycleDBMBlock(DBMBlock* block);
// For a block whose count reached zero: unlinks it from the zone table if it
// is linked, then recycles it.
void releaseDBMBlock(DBMBlock* block);
// Removes a linked block from its chain and clears its linked bit; the block
// stays held. Nothing for a block that is not linked.
void unlinkDBMBlock(DBMBlock* block);
// Enters the block into the zone table, or answers an equal linked block
// (whose count has risen by one; the given block then lost one count and went
// back to its free list when that was its last). Answers the block itself when
// it is new to the table or already linked.
DBMBlock* enterZoneTable(DBMBlock* block);
// Frees every block on every free list (the lists stay usable).
void freePooledBlocks();

// The shared zone of dimension 1 (single entry RAW_ZERO_WEAK), linked in the
// zone table; built on first use. The caller adds its own count.
DBMBlock* dimensionOneZone();

// Read access for tests and statistics.
const ZoneTable& zoneTable();
const BlockFreeLists& blockFreeLists();
// Number of blocks on the free list of dimension dim.
std::size_t freeBlockCount(uint32_t dim);

// Copies n bound words: the word copy below 180 words, the bulk copy above.
void copyWordsBulk(int32_t* dst, const int32_t* src, std::size_t n);
void copyMatrixWords(RawBound* dst, const RawBound* src, std::size_t n);

}  // namespace dbm
