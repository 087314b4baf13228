// Internal helpers of the federation code: the few zone-handle accesses it
// needs in its loops, and list surgery on records. Not for callers outside
// the zone library.
#pragma once

#include <cstdint>

#include "dbm/fed.h"

namespace dbm {

inline dbmref_t emptyZone(uint32_t dim) { return dbmref_t(dim); }

inline bool zoneIsEmpty(const dbmref_t& z) { return z.isEmpty(); }

inline uint32_t zoneDim(const dbmref_t& z) { return z.dim(); }

// The zone's matrix (the zone must be non-empty).
inline const RawBound* zoneMatrix(const dbmref_t& z) { return z.matrix(); }

// Makes the block private (copy if shared, leave the zone table if linked).
inline RawBound* zoneWritable(dbmref_t& z) { return z.writableMatrix(); }

// A handle on a new block (count 1) holding a copy of m.
inline dbmref_t zoneFromRaw(const RawBound* m, uint32_t dim) {
  dbmref_t z(dim);
  z.assignRaw(m, dim);
  return z;
}

// Number of holders of the zone's block (1 for the sole holder).
inline int32_t zoneBlockCount(const dbmref_t& z) { return z.refCount(); }

// Identity of the block (or the empty word).
inline uintptr_t zoneWord(const dbmref_t& z) { return z.word(); }

// Drops the zone: the handle becomes the empty word of its dimension.
inline void zoneClear(dbmref_t& z) { z = dbmref_t(z.dim()); }

inline RawBound entry(const RawBound* m, uint32_t dim, uint32_t i, uint32_t j) { return m[i * dim + j]; }

// Unlinks *link from rec's list, gives it back to the pool, size - 1.
inline void removeNodeAt(FederationRecord* rec, FedNode** link) { removeFedNode(rec, link); }

// Links the node in front of rec's list, size + 1.
inline void pushFront(FederationRecord* rec, FedNode* node) {
  node->next = rec->zones;
  rec->zones = node;
  ++rec->size;
}

// Joins src's list to dst's with the shorter list first (dst's list first on
// equal sizes); src is left empty.
inline void joinShorterFirst(FederationRecord* dst, FederationRecord* src) {
  if (src->zones == nullptr) {
    return;
  }
  if (src->size < dst->size) {
    dst->zones = appendFedNodes(src->zones, dst->zones);
  } else {
    dst->zones = appendFedNodes(dst->zones, src->zones);
  }
  dst->size += src->size;
  src->zones = nullptr;
  src->size = 0;
}

// Appends src's list behind dst's; returns the position where it begins.
inline int32_t appendBehind(FederationRecord* dst, FederationRecord* src) {
  int32_t start = dst->size;
  dst->zones = appendFedNodes(dst->zones, src->zones);
  dst->size += src->size;
  src->zones = nullptr;
  src->size = 0;
  return start;
}

// A stack record for scratch lists: never shared, never from the pool. Its
// nodes are freed with it.
struct ScratchRecord : FederationRecord {
  explicit ScratchRecord(uint32_t d) : FederationRecord{0, nullptr, 1, d} {}
  ScratchRecord(const ScratchRecord&) = delete;
  ScratchRecord& operator=(const ScratchRecord&) = delete;
  ~ScratchRecord() { freeFedNodes(zones); }
};

}  // namespace dbm
