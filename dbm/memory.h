#pragma once
// Zone blocks: every zone lives in a counted block of its own layout. Zone
// handles (dbmref.h) are the usual holders; the explored-state storage takes
// blocks directly when it decodes stored zones. Blocks are recycled through one
// free list per dimension and never go back to the heap while the server runs;
// equal zones can share one block through the zone table. The free lists and
// the table are the library's own (detail/memory.h).
//
// Threads: every thread has its own free lists and its own zone table, so
// no lock is taken anywhere. A block may be released on another thread than
// the one that made it as long as it is not linked in a zone table: it then
// goes on the free list of the releasing thread (or back to the heap when
// that thread keeps no list for its dimension). A linked block (made shared
// by dbmref_t::shareInZoneTable or fed_t::shareZones, and the shared zone of
// dimension 1) belongs to the thread that linked it: only that thread may
// copy, change or release its handles while it runs. When a worker thread
// ends (not the main thread), its free lists go back to the heap and its linked blocks leave its table and
// become ordinary blocks, which their holders may then release on any
// thread. The searches never link blocks outside the shared zone of
// dimension 1, and hand their zones to another thread only as raw bounds or
// after the thread that made them has stopped.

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

// A block of dimension dim (1..MAX_DIMENSION, asserted in debug builds) from
// the calling thread's free list, or a new heap block. The caller sets info (to dim: not
// linked), refCount (to 1) and the bounds. The free list of the dimension
// is made here when it is missing, so that releasing never allocates; on
// heap exhaustion std::bad_alloc, with nothing changed.
DBMBlock* allocDBMBlock(uint32_t dim);
// For a block whose count reached zero: unlinks it from the zone table if it
// is linked, then puts it on the calling thread's free list of its
// dimension (back to the heap when the thread has none for it). Allocates
// nothing, so handles can be dropped in destructors and while an allocation
// failure unwinds.
void releaseDBMBlock(DBMBlock* block) noexcept;

}  // namespace dbm
