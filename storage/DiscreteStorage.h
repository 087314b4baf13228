#pragma once
// Interned storage of the integer vectors that make up the discrete part of
// explored states (location vectors, integer variables, meta variables).
//
// A vector is stored once: storing an equal vector again, with the same
// hash, gives back the same handle, so stored states compare their discrete
// parts by comparing handles. Records come from the word allocator that the
// storage shares with the zone storage of the same state set, and are never
// freed one by one: release does nothing and clear only empties the table;
// the allocator's last holder frees everything.
//
// Handles (64-bit hosts). A handle is one pointer-sized word
// (DiscreteHandle). A record handle is the address of the record's header
// word, which is 8-byte aligned, so its two low bits are 0; the handle 0 is
// the empty vector in every kind. The compressed kind also keeps whole
// vectors in the handle: those handles are 32-bit values (tag in the two low
// bits) held zero-extended in the low 32 bits, word for word as the codec
// defines them. Records begin with the pointer that links their bucket
// chain, so a record costs sizeof(void*) + 4 bytes before its values (12 on
// 64-bit hosts) plus the 8-byte alignment of its start.
//
// Three families share one table:
// - int vectors (store, load, equal): the values as they are;
// - pointer vectors (storePointers, loadPointers, equalPointers, loadLinked):
//   pointers to equal-sized records of one table, stored as their indices
//   (pointer - base) / record size;
// - masked int vectors (storeMasked, loadMasked, equalMasked): only the
//   entries that the mask selects (bit i of the vector is bit i mod 32 of
//   word i / 32), in ascending position order. Positions at or beyond the
//   vector's count are never selected, whatever the mask says.
// Interning holds per family: two equal vectors of one family stored with
// the same hash get the same handle, different vectors different handles.
// Equal vectors therefore need equal hashes; callers hash the 32-bit values
// with one fixed function (the state set uses base::hashWords, initial 0).
//
// Handles are valid until clear() or the storage's destruction. A handle
// that this storage did not return, or an output array without room for the
// stored count, is the caller's error and is not detected.

#include <cstddef>
#include <cstdint>

#include "base/DataAllocator.h"
#include "base/Object.h"
#include "base/hash.h"

namespace storage {

/** One stored discrete vector; 0 is the empty vector. */
using DiscreteHandle = std::uintptr_t;

/** An entry of the table that loadLinked writes from: output position and a further entry (or null). */
struct LinkedEntry {
  int32_t position;
  const LinkedEntry* link;
};

/** The table that pointer vectors point into: its first record and the size of every record. */
struct PointerTable {
  const void* base;
  std::size_t recordSize;
};

class DiscreteStorage : public base::Object {
 public:
  /** Kinds of createDiscreteStorage. */
  static constexpr int COPY = 0;
  static constexpr int COMPRESS = 1;

  /** Holds a reference to the allocator; without one (null) the storage makes a private allocator. */
  explicit DiscreteStorage(base::DataAllocator* allocator)
      : allocator(allocator != nullptr ? allocator : new base::DataAllocator()) {}
  ~DiscreteStorage() override = default;

  DiscreteStorage(const DiscreteStorage&) = delete;
  DiscreteStorage& operator=(const DiscreteStorage&) = delete;

  /**
   * For each stored index i in order: e := table[i], then out[e->position]
   * := e and e := e->link until e is null. The handle must hold a pointer
   * vector whose indices lie in the table.
   */
  virtual void loadLinked(const LinkedEntry** out, const LinkedEntry* table, DiscreteHandle handle) const = 0;
  /** Writes base + index * recordSize for each stored index; returns the count (handle 0: 0). */
  virtual uint32_t loadPointers(const void** out, DiscreteHandle handle, PointerTable table) const = 0;
  /** Interns the pointer vector; every pointer points at a record of the table. Count 0 gives 0. */
  virtual DiscreteHandle storePointers(const void* const* pointers, uint32_t count, uint32_t hash,
                                       PointerTable table) = 0;
  /** The stored pointer vector has this count and these pointers. */
  virtual bool equalPointers(const void* const* pointers, uint32_t count, PointerTable table,
                             DiscreteHandle handle) const = 0;

  /** Writes the stored vector into out and returns its count; handle 0 writes nothing and returns 0. */
  virtual uint32_t load(int32_t* out, DiscreteHandle handle) const = 0;
  /** The handle of the stored copy of the vector, made if absent. Count 0 gives 0 and stores nothing. */
  virtual DiscreteHandle store(const int32_t* values, uint32_t count, uint32_t hash) = 0;
  /** The stored vector has this count and these values; handle 0 equals exactly count 0. */
  virtual bool equal(const int32_t* values, uint32_t count, DiscreteHandle handle) const = 0;

  /**
   * out[0..count) receives the stored values at the positions the mask
   * selects, in ascending order, and 0 everywhere else; returns the stored
   * count. The mask has (count + 31) / 32 words. Handle 0 writes count zeros.
   */
  virtual uint32_t loadMasked(int32_t* out, uint32_t count, DiscreteHandle handle, const uint32_t* mask) const = 0;
  /**
   * Interns the entries of values[0..count) that the first maskWords words
   * of the mask select; nothing selected gives 0. The entries the mask does
   * not select should be 0 (loadMasked writes 0 there); the compressed kind
   * chooses its field width over all entries.
   */
  virtual DiscreteHandle storeMasked(const int32_t* values, uint32_t count, const uint32_t* mask, uint32_t maskWords,
                                     uint32_t hash) = 0;
  /** The selected entries, in order, are the stored ones (same number); handle 0: nothing selected. */
  virtual bool equalMasked(const int32_t* values, uint32_t count, DiscreteHandle handle, const uint32_t* mask,
                           uint32_t maskWords) const = 0;

  /** Empties the table; earlier handles must not be used afterwards. Records stay in the allocator. */
  virtual void clear() noexcept = 0;
  /** Does nothing: records are never freed one by one. */
  virtual void release(DiscreteHandle handle) noexcept = 0;
  /** The count of the stored vector; 0 for handle 0. */
  virtual uint32_t storedCount(DiscreteHandle handle) const = 0;

 protected:
  ObjectRef<base::DataAllocator> allocator;
};

/**
 * A new storage on the allocator (which it holds a reference to; null: a
 * private allocator): kind 1 a
 * CompressIntStorage, any other kind a CopyIntStorage. Only the low 8 bits of
 * the growth shift count: the table doubles when its records outnumber its
 * buckets shifted right by it. The table starts with initialBuckets (see
 * detail::RecordTable).
 */
ObjectRef<DiscreteStorage> createDiscreteStorage(base::DataAllocator* allocator, int growthShift, int kind,
                                                 uint32_t initialBuckets = base::KEPT_HASH_BUCKETS);

/** "Compress integers" for kind 1, "Copy integers" for any other. */
const char* discreteStorageName(int kind);

}  // namespace storage
