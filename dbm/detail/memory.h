#pragma once
// The zone library's own side of zone memory (see dbm/memory.h): the free
// lists per dimension, the zone table that lets equal zones share one block,
// the shared zone of dimension 1, the copy of bound words, and read access for
// tests and statistics.
//
// Every thread has its own free lists and zone table (see dbm/memory.h for
// which blocks may cross threads). They are built on the thread's first use
// and given back when a worker thread ends; the main thread's stay until the
// process ends, so handles held by static objects may still be released
// while the process exits. Everything below acts on the calling thread's
// lists and table.

#include <cstddef>
#include <cstdint>

#include "dbm/memory.h"

namespace dbm {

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

// A block of dimension dim held once: info dim (not linked), refCount 1, the
// bounds for the caller to write.
inline DBMBlock* newPrivateDBMBlock(uint32_t dim) {
  DBMBlock* block = allocDBMBlock(dim);
  block->info = dim;
  block->refCount = 1;
  return block;
}
// Pushes the block on the free list of its dimension (back to the heap when
// the calling thread has no list for it); allocates nothing.
void recycleDBMBlock(DBMBlock* block) noexcept;
// Removes a linked block from its chain and clears its linked bit; the block
// stays held. Nothing for a block that is not linked.
void unlinkDBMBlock(DBMBlock* block) noexcept;
// Enters the block into the zone table, or answers an equal linked block
// (whose count has risen by one; the given block then lost one count and went
// back to its free list when that was its last). Answers the block itself when
// it is new to the table or already linked.
DBMBlock* enterZoneTable(DBMBlock* block);
// Frees every block on every free list (the lists stay usable).
void freePooledBlocks();

// The calling thread's shared zone of dimension 1 (single entry
// RAW_ZERO_WEAK), linked in its zone table; built on first use. The caller
// adds its own count.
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
