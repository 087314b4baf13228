#pragma once
// Federations: finite unions of zones over one set of clocks.
//
// A federation is the clock part of every symbolic state. The handle fed_t is
// one pointer to a shared, counted FederationRecord that holds a singly linked
// list of FedNodes, each owning one reference to a zone block (dbmref_t).
// Records and nodes come from pools and are never returned to the heap while
// the server runs. Handles copy by sharing the record; every changing
// operation first makes the record private (unshare), which copies the node
// list in reverse order while the zone blocks stay shared (copy-on-write of the
// zones themselves is the zone handles' business).
//
// Invariants kept by every operation: `size` is the length of the list, every
// zone has dimension `dim`, and no zone in the list is the empty handle (an
// operation that empties a zone drops its node in the same pass). The list
// order carries no meaning for the denoted set, but it is observable (text,
// pickValuation, mergeByHull start positions): new zones go in front. Debug
// builds check these invariants, and that every zone is closed, after each
// changing operation.
//
// Callers outside the library use the handle and, to build or walk lists
// (the explored-state storage does), the record, the nodes and the few list
// functions declared here; the library's own list surgery is in
// detail/fedlist.h.

#include <cstdint>
#include <string>
#include <vector>

#include "dbm/bounds.h"
#include "dbm/dbmref.h"

namespace dbm {

// One list node: the following node and one counted zone handle. A node in
// the pool's free list holds the empty handle of dimension 1 and owns nothing.
struct FedNode {
  FedNode* next;
  dbmref_t zone;
};

// The shared record behind a fed_t. While it lies in the pool's free list its
// first word links the free list.
struct FederationRecord {
  int32_t size;      // number of nodes in the list
  FedNode* zones;    // first node, null when the federation is empty
  int32_t refCount;  // handles sharing the record
  uint32_t dim;      // clocks including the reference clock (>= 1)
};

// A record from the pool: given dimension, size and list (whose node references
// pass to the record), refCount 1.
FederationRecord* newFederationRecord(uint32_t dim, int32_t size = 0, FedNode* zones = nullptr);
// Releases every node's zone, gives the nodes and the record back to their
// pools; refCount is not looked at (the handle's release calls it at zero).
void freeFederationRecord(FederationRecord* rec);
// A node from the pool whose next is `next`; its zone is the empty handle of
// dimension 1, for the caller to set.
FedNode* allocFedNode(FedNode* next);
// Gives one node back to the pool, releasing its zone.
void freeFedNode(FedNode* node);

// Unlinks the node that *link points to (the record's `zones` or a node's
// `next`) from rec's list, releases its zone and gives the node back to the
// pool; size - 1. The caller has made the record private (fed_t::unshare).
inline void removeFedNode(FederationRecord* rec, FedNode** link) {
  FedNode* node = *link;
  *link = node->next;
  freeFedNode(node);
  --rec->size;
}

// Pool figures for tests and statistics: items taken from the heap so far by
// the calling thread's pools.
struct FedPoolFigures {
  size_t recordsAllocated;
  size_t nodesAllocated;
};
FedPoolFigures fedPoolFigures();

// Process-wide switch of the merge reduction: with it on (the default), mode 0
// tries to merge only pairs that agree on all but at most two columns.
void setMergeHeuristic(bool on);

class fed_t;

// A minus B as a new federation (refCount 1).
fed_t rawMinusRaw(const RawBound* a, const RawBound* b, uint32_t dim);
// The same for a zone handle A: A's block is shared where it is kept or cut.
fed_t zoneMinusRaw(const dbmref_t& a, const RawBound* b);
fed_t zoneMinusZone(const dbmref_t& a, const dbmref_t& b);
// Exact inclusion of one zone in the union of a federation's zones.
bool isSubsetOfFederation(const dbmref_t& zone, const fed_t& fed);

class fed_t {
 public:
  // Callers walk the list from firstNode() until they meet endMarker.
  static constexpr FedNode* endMarker = nullptr;

  // The empty federation of dimension dim.
  explicit fed_t(uint32_t dim = 1);
  // The federation holding exactly the zone (empty handle: empty federation
  // of its dimension).
  explicit fed_t(const dbmref_t& zone);
  // Adopts a record whose reference passes to the handle.
  explicit fed_t(FederationRecord* rec) : rec(rec) {}
  fed_t(const fed_t& other) : rec(other.rec) { ++rec->refCount; }
  fed_t& operator=(const fed_t& other);
  ~fed_t() { release(rec); }

  // --- record and list access -------------------------------------------
  uint32_t getDimension() const { return rec->dim; }
  int32_t size() const { return rec->size; }
  bool isEmpty() const { return rec->zones == nullptr; }
  FedNode* firstNode() const { return rec->zones; }
  FederationRecord* record() const { return rec; }
  // Makes the record private: a shared record is replaced by a copy whose node
  // list stands in reverse order and whose zones share the blocks.
  void unshare() {
    if (rec->refCount > 1) {
      unshareShared();
    }
  }

  // --- whole contents ----------------------------------------------------
  // These replace the whole content without copying a shared record: the
  // handle gives up its share and takes a fresh record.
  // Empty, with the given dimension.
  void makeEmpty(uint32_t dim);
  // Empty, same dimension (an already empty record is kept, even shared).
  void removeAll();
  // Exactly the zone (block shared), with its dimension; the empty handle
  // gives the empty federation of its dimension.
  void assignZone(const dbmref_t& zone);
  // One zone holding a copy of a closed, non-empty matrix of this dimension.
  void assignRaw(const RawBound* matrix);
  // The single zone where every clock is 0 / every clock >= 0 and nothing
  // else; kept as it is when it already is that zone.
  void assignOrigin();
  void assignUnconstrained();

  // --- list level ---------------------------------------------------------
  // Links a node (holding a non-empty zone of this dimension) in front.
  void pushNode(FedNode* node);
  // Take over the other's zones, leaving it empty: the shorter list first
  // (this one on equal sizes), the other's first, or this one's first. A
  // federation given itself is left as it is.
  void moveZonesFrom(fed_t& other);
  void moveZonesToFront(fed_t& other);
  void moveZonesToBack(fed_t& other);
  // Writes the nodes in list order into `out` (room for size() pointers) and
  // leaves the federation empty; the caller owns the nodes.
  int32_t releaseNodes(FedNode** out);
  // Replaces the content by the n nodes, in array order.
  void adoptNodes(FedNode* const* nodes, int32_t n);
  // Removes the first node holding this very block (identity, not equality).
  bool removeZone(const dbmref_t& zone);
  bool holdsZone(const dbmref_t& zone) const;
  // For lists that broke the no-empty-zone rule.
  void removeEmptyZones();
  bool hasEmptyZone() const;
  // Pointers to the zone matrices in list order (room for size() entries).
  void zoneMatrices(const RawBound** out) const;
  // Enters every zone into the zone table, so equal zones share one block.
  void shareZones();
  bool anyZoneHasZeroLowerBounds() const;
  // Order-independent hash of the zone matrices.
  uint32_t hashValue(uint32_t seed) const;

  // "false" when empty, else the zone texts joined by " || ".
  std::string text(const ClockAccessor& clocks, bool allBounds = false) const;

  // --- clocks and time (zone by zone) -------------------------------------
  // Each makes the record private once and applies the zone-handle operation
  // of the same name to every zone (dbmref.h). Clock indices are below the
  // dimension; a stopped-clock bit array covers the dimension, null meaning
  // no clock is stopped. Only the two strictness operations can empty zones,
  // whose nodes then go.
  void delay();
  void delayExcept(const uint32_t* stopped);
  void past();
  void pastExcept(const uint32_t* stopped);
  void unconstrainClock(uint32_t c);
  void removeUpperBounds(uint32_t c);
  void removeLowerBounds(uint32_t c);
  void keepLowerBoundsOnly();
  void removeAllLowerBounds();
  void resetClock(uint32_t c, int32_t value);
  void copyClock(uint32_t a, uint32_t b);
  void shiftClock(uint32_t c, int32_t value);
  void assignClockSum(uint32_t a, uint32_t b, int32_t value);
  void weakenRow(uint32_t c);
  void weakenColumn(uint32_t c);
  void weakenAll();
  void relaxUpperBounds();
  void makeLowerBoundsStrict();
  void makeUpperBoundsStrict();
  void exchangeClocks(uint32_t a, uint32_t b);
  // Moves the federation to the clock set newBits (n words); table[k] gets
  // the new index of every clock k set in newBits. Identical sets: nothing.
  void changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t n, uint32_t* table);
  // oldOfNew[i]: old index of new clock i, or -1 for a new free clock.
  void remapClocks(const int32_t* oldOfNew, uint32_t newDim);

  // --- constraints, tests and bounds --------------------------------------
  // Intersect every zone with x_i - x_j bound (several constraints; the
  // clocks mapped through table; x_c == value), dropping emptied zones; true
  // if some zone is left. A zone that already satisfies the constraint keeps
  // its block.
  bool addConstraint(uint32_t i, uint32_t j, RawBound bound);
  bool addConstraints(const Constraint* cs, uint32_t n);
  bool addMappedConstraints(const uint32_t* table, const Constraint* cs, uint32_t n);
  bool addMappedConstraints(const uint32_t* table, const Constraint* first, const Constraint* last) {
    return addMappedConstraints(table, first, static_cast<uint32_t>(last - first));
  }
  bool addMappedConstraints(const uint32_t* table, const std::vector<Constraint>& cs) {
    return addMappedConstraints(table, cs.data(), static_cast<uint32_t>(cs.size()));
  }
  bool restrictClockToValue(uint32_t c, int32_t value);
  // Some zone has a point with x_i - x_j within the bound / beyond it.
  bool canSatisfy(uint32_t i, uint32_t j, RawBound bound) const;
  bool someZoneExceeds(uint32_t i, uint32_t j, RawBound bound) const;
  // Cheap, one-sided tests (zonesIntersectRaw): false means that no zone here
  // meets the other federation, zone or matrix; true means that some pair
  // may meet. overlaps answers true for the same record, even an empty one;
  // an empty zone handle meets nothing.
  bool overlaps(const fed_t& other) const;
  bool intersectsZone(const dbmref_t& zone) const;
  bool intersectsRaw(const RawBound* matrix, uint32_t dim) const;
  // The exact forms (zonesIntersectExactRaw): true exactly when some zone
  // here and some zone of the other federation, the zone or the matrix share
  // a point. The same record overlaps itself exactly when it holds a zone.
  bool overlapsExactly(const fed_t& other) const;
  bool intersectsZoneExactly(const dbmref_t& zone) const;
  bool intersectsRawExactly(const RawBound* matrix, uint32_t dim) const;
  // Some zone has no upper bound on any clock.
  bool hasUnboundedZone() const;
  // New federations of the zones without / with some upper bound.
  fed_t unboundedZones() const;
  fed_t boundedZones() const;
  // A zone bounded only from below: x_i > lower[i] (x_i >= 0 for NO_BOUND),
  // lowered to the smallest (0,i) entry of the zones.
  dbmref_t tightestLowerBoundZone(const int32_t* lower) const;
  // The largest raw (c,0) / (0,c) over the zones: the weakest upper bound /
  // the weakest lower bound in its negated form; INT32_MIN when empty.
  RawBound supBound(uint32_t c) const;
  RawBound infBound(uint32_t c) const;
  // Largest finite estimate over the zones (dbmref_t::maxUpperBoundEstimate);
  // 0x3fffffff when none is finite, NO_BOUND when empty.
  int32_t maxUpperBoundEstimate(uint32_t k) const;
  // Forces every clock but c to 0 in every zone, dropping emptied zones;
  // answers the largest upper bound value of c left (0 when none).
  int32_t zeroAllClocksExcept(uint32_t c);

  // --- union and zone-wise relations --------------------------------------
  // Adds the other's zones in its order, each in front unless a zone here
  // contains it, removing the zones it contains or equals. An empty receiver
  // takes the other's record. Blocks are shared, never copied.
  fed_t& unionWith(const fed_t& other);
  // Adds one zone the same way (an empty federation is assigned the zone).
  // The matrix of addRawIfNew is not one of this federation's own zones.
  void addZoneIfNew(const dbmref_t& zone);
  void addRawIfNew(const RawBound* matrix);
  // Removes the zones the matrix contains or equals; false, stopping at once,
  // when a zone contains the matrix.
  bool removeZonesWithinRaw(const RawBound* matrix, uint32_t dim);
  // Union taking over the other's nodes; the other is left empty (a
  // federation given itself is left as it is).
  void unionMoving(fed_t& other);
  // On two private records: zones of `second` inside a zone of `first` go,
  // and zones of `first` inside or equal to a zone of `second` go.
  static void removeMutuallyIncluded(FederationRecord* first, FederationRecord* second);
  // On a private record: every zone inside or equal to another goes.
  static void removeIncludedZones(FederationRecord* rec, uint32_t dim);
  // Removes the zones that some zone of the other contains.
  void removeZonesCoveredBy(const fed_t& other);
  // Zone-wise relations, sound but incomplete: Subset when every zone here
  // lies in one zone of the other, Superset the other way round.
  Relation zoneWiseRelation(const fed_t& other) const;
  Relation relationWithRaw(const RawBound* matrix, uint32_t dim) const;
  Relation relationWithZone(const dbmref_t& zone) const;
  bool isWithinZone(const dbmref_t& zone) const;
  bool isWithinRaw(const RawBound* matrix, uint32_t dim) const;
  bool someZoneContainsZone(const dbmref_t& zone) const;
  bool someZoneContainsRaw(const RawBound* matrix, uint32_t dim) const;
  bool noZoneWithinRaw(const RawBound* matrix, uint32_t dim) const;
  bool someZoneEquals(const dbmref_t& zone) const;
  bool someZoneEqualsRaw(const RawBound* matrix, uint32_t dim) const;

  // --- subtraction and exact inclusion ------------------------------------
  // The federation minus the zone: disjoint zones are kept as they are, the
  // others are cut into disjoint pieces along the zone's minimal
  // constraints. Requires a private, non-empty federation.
  void subtractRawFromEach(const RawBound* b, uint32_t dim);
  // Public forms (any federation): minus a matrix, a zone, a federation.
  // A matrix operand must not be one of this federation's own zones, whose
  // block the cut may release; the zone and federation forms allow that.
  void subtractRaw(const RawBound* b);
  void subtractZone(const dbmref_t& zone);
  void subtract(const fed_t& other);
  // Exact inclusion and relation of the denoted sets.
  bool isSubsetOf(const fed_t& other) const;
  Relation exactRelation(const fed_t& other) const;
  // The matrix's zone lies in the union of the zones.
  bool isRawSubsetOf(const RawBound* matrix, uint32_t dim) const;
  Relation relationWithRawExact(const RawBound* matrix, uint32_t dim) const;
  Relation relationWithZoneExact(const dbmref_t& zone) const;
  // Exact reduction; the caller has unshared the federation.
  void removeRedundantZones();

  // --- hulls, merging and intersection ------------------------------------
  // The convex hull of all zones (grows the set); with another federation,
  // a zone or a matrix the hull covers that as well.
  void replaceByHull();
  void convexHullWith(const fed_t& other);
  void convexHullWithZone(const dbmref_t& zone);
  void convexHullWithRaw(const RawBound* matrix);
  // Keeps every zone and adds its strictly widened copy (not closed).
  void addStrictWidenedCopies();
  // Merge reduction of an unshared record from position `start` on; mode 0
  // joins a pair only when its hull adds no point outside the pair, mode 1
  // also accepts points of zones contained zone-wise, mode 2 points anywhere
  // in the federation. The denoted set never changes.
  static void mergeFrom(FederationRecord* rec, uint32_t dim, int32_t start);
  static void mergeByHull(FederationRecord* rec, uint32_t dim, int32_t start, int mode);
  // Heavier reductions (the federation is made private first): gather the
  // zones whose hull they nearly fill; re-express the federation through its
  // hull when that gives fewer zones; both per group of touching zones.
  void mergeGroups();
  void convexReduce();
  void partitionedReduce();
  // Intersection with another federation, a matrix or a zone, reduced by
  // mergeFrom; an empty operand empties the federation (dimension kept).
  void intersectWith(const fed_t& other);
  void intersectRaw(const RawBound* matrix);
  void intersectZone(const dbmref_t& zone);
  // On an unshared record; zones that become empty are dropped.
  void intersectEachWithRaw(const RawBound* matrix, uint32_t dim);
  void intersectEachWithZone(const dbmref_t& zone, uint32_t dim);

  // --- extrapolation ------------------------------------------------------
  // Per-clock constant arrays of the federation's dimension, NO_BOUND for a
  // clock without constant. extrapolateMax first splits every zone along the
  // difference constraints [first, last) that cut it, extrapolates each
  // piece and intersects it again with its sides, then merges; the others
  // extrapolate zone by zone and neither split nor merge.
  void extrapolateMax(const Constraint* first, const Constraint* last, const int32_t* max);
  void extrapolateMaxEach(const int32_t* max);
  void extrapolateLocalMax(const int32_t* max);
  void extrapolateLU(const int32_t* lower, const int32_t* upper);
  void extrapolateLocalLU(const int32_t* lower, const int32_t* upper);

  // --- points and delays --------------------------------------------------
  // A point holds dim values, index 0 the reference clock. A delay advances
  // every clock not set in `stopped`. Distances are exact bound values
  // measured from the given point, with their strictness; delays at strict
  // ends are moved just inside.
  // Some zone contains the point (tolerance 1e-14 for real points).
  bool containsPoint(const double* point, uint32_t dim) const;
  bool containsIntPoint(const int32_t* point, uint32_t dim) const;
  // Writes a point of the first zone (only the clocks whose mask byte is
  // non-zero; all with a null mask) and returns it; throws std::out_of_range
  // "No clock valuation for empty federations".
  double* pickValuation(double* point, const uint8_t* mask = nullptr) const;
  // The smallest delay after which the point lies in some zone; false when
  // no delay gets it in. distance and strict are written when both given.
  bool delayToEnter(const double* point, uint32_t dim, double* delay, double* distance = nullptr,
                    bool* strict = nullptr, const uint32_t* stopped = nullptr) const;
  // The largest delay back in time, up to limit, that keeps the point in
  // some zone; true if it is above 0.
  bool pastToLeave(const double* point, uint32_t dim, double* delay, double limit) const;
  // How far back in time the point may go inside the federation, continuing
  // into zones that reach the current one's lower bounds.
  long double pastDelayInside(const double* point, uint32_t dim) const;
  // The window [entry, exit] of delays during which the point lies inside,
  // chained across zones that continue one another (also across a strict
  // upper bound followed by a zone starting at it, and a non-strict one
  // followed by a zone opening just above it); an unbounded exit is
  // +infinity, strict. False (exit 0) when the point never enters. The exit
  // pair is written only when all four distance outputs are given.
  bool delayRange(const double* point, uint32_t dim, double* entry, double* exit, double* entryDistance = nullptr,
                  bool* entryStrict = nullptr, double* exitDistance = nullptr, bool* exitStrict = nullptr,
                  const uint32_t* stopped = nullptr) const;

  // --- timed predecessors and faces ---------------------------------------
  // The federation becomes predt(itself, bad): the points from which some
  // delay reaches it without passing through bad, every delay staying
  // inside the invariant (a matrix of the federation's dimension) when given.
  void predtZone(const dbmref_t& bad, const RawBound* invariant = nullptr);
  void predtRaw(const RawBound* bad, uint32_t dim, const RawBound* invariant = nullptr);
  void predt(const fed_t& bad, const RawBound* invariant = nullptr);
  // Conservative test that this federation lies inside predt(good, bad): a
  // zone-wise comparison comes first and may answer false although the set
  // lies inside; a true answer always holds.
  bool isWithinPredt(const fed_t& good, const fed_t& bad) const;
  // True if some zone's upper bounds all lie strictly above the matrix's.
  bool someZoneAboveRaw(const RawBound* matrix, uint32_t dim) const;
  // Past of the federation minus the zone, the subtraction skipped when some
  // zone lies above it (the matrix, as for subtractRaw, not one of its own).
  void pastOfDifferenceRaw(const RawBound* matrix);
  void pastOfDifferenceZone(const dbmref_t& zone);
  void pastOfDifference(const fed_t& other);
  // The points where letting time pass (upper) or going back in time
  // (lower) leaves the federation at once.
  fed_t upperFaces() const;
  fed_t lowerFaces() const;

 private:
  static void release(FederationRecord* r) {
    if (--r->refCount == 0) {
      freeFederationRecord(r);
    }
  }
  void unshareShared();
  // Gives up the share of a shared record for a fresh empty one, or empties a
  // private record; keeps or sets the dimension.
  void resetTo(uint32_t dim);

  FederationRecord* rec;
};

}  // namespace dbm
