#pragma once
// The federation code's own list surgery on records (linking, joining and
// copying node lists, scratch records on the stack), the pieces of a zone
// difference, the constraint sides of the extrapolation, and the merge
// heuristic's switch. Not for callers outside the zone library: they use
// dbm/fed.h.

#include <cstdint>

#include "dbm/fed.h"

namespace dbm {

// Read by the mode-0 merge candidate test; set by setMergeHeuristic.
extern bool mergeHeuristic;

// A record from the pool with size 0, no list and refCount 1.
FederationRecord* newEmptyFederationRecord(uint32_t dim);
// Copies of the source nodes (zones shared, block count + 1) pushed in front of
// `dst` one by one, so they stand in reverse order; returns the new head.
FedNode* copyFedNodes(const FedNode* src, FedNode* dst);
// Releases the zones of a whole list and gives its nodes back to the pool.
void freeFedNodes(FedNode* list);
// Links b behind the last node of a and returns the joined list.
FedNode* appendFedNodes(FedNode* a, FedNode* b);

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

// Pieces of a difference: a list and its length.
struct FedPieces {
  FedNode* head;
  int32_t count;
};

// A minus B for a node whose zone A is non-empty, given B's minimal
// constraints (bit matrix `bits` with n >= 1 set bits). A's node is reused for
// one piece or given back to the pool. Pieces are disjoint, most recent first.
// A need not meet B: for an A that is disjoint from B the pieces cover all of
// A, possibly cut in several.
FedPieces subtractZonesCore(FedNode* node, const RawBound* b, uint32_t dim, const uint32_t* bits, uint32_t n);

// Extrapolation helpers. The side of a zone for constraint c: c itself when the
// zone has a point satisfying c, else its negation.
Constraint constraintSide(const dbmref_t& zone, const Constraint& c);
// Constrains the node's zone with c unless it is the empty handle.
void constrainNodeZone(FedNode* node, const Constraint& c);

}  // namespace dbm
