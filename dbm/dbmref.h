#pragma once
// The zone handle: one machine word by which federations, the runtime model's
// states and the explored-state storage hold a zone.
//
// - An odd word is the empty zone of dimension word >> 1 (the empty zone of
//   dimension d is 2d + 1; 3 is the empty zone of dimension 1). It needs no
//   block.
// - An even word points to a DBMBlock (memory.h) holding a closed, non-empty
//   zone; the handle is one holder in the block's refCount.
//
// Handles are values: copying adds a holder, destruction removes one (the
// last holder's release recycles the block). Assignment takes the new holder
// before releasing the old.
//
// Copy-on-write: a changing operation writes into the block only when the
// handle is its sole holder (after unlinking it from the zone table); a shared
// block is copied first ("make private"). Operations marked lazy copy a shared
// block only when an entry really changes, so a constraint, delay or reset
// that changes nothing keeps the block shared. An operation whose result is
// empty releases the block and leaves the empty word of the same dimension.
//
// Operations marked "non-empty" must not receive the empty word; clock
// indices below the dimension and equal dimensions of two operands are the
// caller's duty as well. Debug builds assert them; release builds do not check.

#include <cassert>
#include <cstdint>
#include <string>

#include "dbm/bounds.h"
#include "dbm/memory.h"

namespace dbm {

class ClockAccessor;
class fed_t;

class dbmref_t {
 public:
  // The empty zone of dimension 1.
  dbmref_t() noexcept : word_(emptyWord(1)) {}
  // The empty zone of dimension dim.
  explicit dbmref_t(uint32_t dim) noexcept : word_(emptyWord(dim)) {}
  dbmref_t(const dbmref_t& other) noexcept : word_(other.word_) { retain(); }
  // The moved-from handle is left as the empty zone of its dimension.
  dbmref_t(dbmref_t&& other) noexcept : word_(other.word_) { other.word_ = emptyWord(other.dim()); }
  ~dbmref_t() { release(); }
  dbmref_t& operator=(const dbmref_t& other) noexcept {
    other.retain();
    release();
    word_ = other.word_;
    return *this;
  }
  dbmref_t& operator=(dbmref_t&& other) noexcept {
    if (this != &other) {
      release();
      word_ = other.word_;
      other.word_ = emptyWord(other.dim());
    }
    return *this;
  }

  // --- The handle word -----------------------------------------------------

  static constexpr uintptr_t emptyWord(uint32_t dim) { return 2 * static_cast<uintptr_t>(dim) + 1; }
  // A handle that takes over one holder count of the block.
  static dbmref_t adoptBlock(DBMBlock* block) noexcept { return dbmref_t(reinterpret_cast<uintptr_t>(block), 0); }
  // A handle that takes over the word (and, for a block, the count it carries).
  static dbmref_t adoptWord(uintptr_t word) noexcept { return dbmref_t(word, 0); }
  // Gives up the word with its count; the handle becomes the empty word 3.
  uintptr_t releaseWord() noexcept {
    const uintptr_t word = word_;
    word_ = emptyWord(1);
    return word;
  }
  uintptr_t word() const { return word_; }

  bool isEmpty() const { return (word_ & 1) != 0; }
  uint32_t dim() const { return isEmpty() ? static_cast<uint32_t>(word_ >> 1) : block()->dim(); }
  // The block of a non-empty handle.
  DBMBlock* block() const {
    assert(!isEmpty());
    return reinterpret_cast<DBMBlock*>(word_);
  }
  // The read-only matrix of a non-empty handle.
  const RawBound* matrix() const { return block()->matrix(); }
  // Entry (i,j) of a non-empty handle.
  RawBound operator()(uint32_t i, uint32_t j) const {
    assert(i < dim() && j < dim());
    return matrix()[i * block()->dim() + j];
  }
  // Holders of the block; 0 for the empty word.
  int32_t refCount() const { return isEmpty() ? 0 : block()->refCount; }
  bool isShared() const { return !isEmpty() && block()->refCount > 1; }

  // --- Sharing and writing -------------------------------------------------

  // Non-empty: enters the block into the zone table, or takes an equal block
  // already there.
  void shareInZoneTable();
  // Non-empty: makes the block private (eager copy-on-write) and returns its
  // matrix for the caller to change; the caller keeps it closed and non-empty.
  RawBound* writableMatrix();
  // Any handle: a writable zone of dimension dim. A handle of that dimension
  // is made private (its bounds kept); the empty word or a zone of another
  // dimension is released and replaced by a fresh block whose bounds are NOT
  // initialised.
  RawBound* writableMatrix(uint32_t dim);
  // Any handle: writableMatrix(dim()).
  RawBound* writableMatrixOrNew() { return writableMatrix(dim()); }

  // --- Assignment ----------------------------------------------------------

  // The handle holds a copy of the closed, non-empty matrix m of dimension
  // dim (nothing happens when it already holds an equal zone).
  void assignRaw(const RawBound* m, uint32_t dim);
  // A new handle on a new block (count 1) holding a copy of the closed,
  // non-empty matrix m of dimension dim.
  static dbmref_t fromRaw(const RawBound* m, uint32_t dim) {
    dbmref_t zone(dim);
    zone.assignRaw(m, dim);
    return zone;
  }
  // Copies the dim*dim bounds into dst; the empty word writes -1 into dst[0].
  void copyToRaw(RawBound* dst) const;
  // A new zone bounded only from below: (0,i) is x_i > lower[i], or x_i >= 0
  // for NO_BOUND; rows 1.. RAW_INFINITY; diagonal RAW_ZERO_WEAK.
  static dbmref_t makeLowerBoundZone(const int32_t* lower, uint32_t dim);
  // Any handle: the zone where every clock is 0 (dimension 1 gives the shared
  // dimension-one zone). A shared block that already is that zone is kept.
  void assignOrigin();
  // Any handle: the unconstrained zone (every clock >= 0, nothing else).
  void assignUnconstrained();

  // --- Comparison ----------------------------------------------------------

  // Empty: false; else no clock has a lower bound above 0.
  bool hasZeroLowerBounds() const;
  bool equals(const dbmref_t& other) const;
  bool equalsRaw(const RawBound* m) const;
  bool isSubsetOf(const dbmref_t& other) const;
  // Empty: true; else relationRaw(this, m) is Subset.
  bool isStrictSubsetOfRaw(const RawBound* m) const;
  // Empty: false; else relationRaw(this, m) is Superset.
  bool isStrictSupersetOfRaw(const RawBound* m) const;
  // Same word: Equal; other dimensions: Different; this empty: Subset; other
  // empty: Superset; else relationRaw.
  Relation relation(const dbmref_t& other) const;
  // This empty: Subset when dim is its dimension, else Different.
  Relation relationWithRaw(const RawBound* m, uint32_t dim) const;
  // The cheap, one-sided intersection tests (zonesIntersectRaw): false means
  // disjoint, true means the zones may intersect. Either handle empty: false.
  bool intersects(const dbmref_t& other) const;
  bool intersectsRaw(const RawBound* m, uint32_t dim) const;
  // Empty or a federation without zones: false; else whether some zone of it
  // may intersect this zone (fed_t::intersectsZone, one-sided as well).
  bool intersectsFederation(const fed_t& fed) const;
  // True exactly when both handles are non-empty and the zones share a point
  // (zonesIntersectExactRaw).
  bool intersectsExactly(const dbmref_t& other) const;
  // Empty: false; else true when bound < (i,j): the zone has points with
  // x_i - x_j beyond the bound.
  bool exceedsBound(uint32_t i, uint32_t j, RawBound bound) const;

  // --- Hull and intersection ----------------------------------------------

  // Convex hull with a matrix of the handle's dimension (lazy). The empty word
  // takes a copy of the matrix.
  void hullWithRaw(const RawBound* m);
  void hullWith(const dbmref_t& other);
  // Hull with every zone of the federation, in list order.
  void hullWithFederation(const fed_t& fed);
  // Intersection with a matrix or zone of the same dimension. A shared zone
  // contained in the other is kept; a shared zone containing it takes the
  // other's block (intersectWith) or a copy of the matrix (intersectWithRaw).
  void intersectWithRaw(const RawBound* m);
  void intersectWith(const dbmref_t& other);

  // --- Constraints (non-empty; false when the zone became empty) ----------

  // Adds x_i - x_j bound (lazy: a looser bound keeps the block as it is).
  bool constrainEntry(uint32_t i, uint32_t j, RawBound bound);
  // Intersects with x_c == v (lazy).
  bool restrictClockToValue(uint32_t c, int32_t v);
  // Adds n constraints (lazy).
  bool constrainMany(const Constraint* constraints, uint32_t n);
  // The same with the clock indices mapped through table.
  bool constrainMapped(const uint32_t* table, const Constraint* constraints, uint32_t n);
  // Forces every clock but k to 0.
  bool zeroAllClocksExcept(uint32_t k);
  // Every lower bound made strict, then every non-strict entry off the
  // diagonal raised by one raw unit (non-strict c becomes strict c + 1); the
  // result is not closed.
  void strictWidenBounds();
  // Empty: NO_BOUND; else the largest value(i,0) - value(i,k) over the clocks
  // i >= 1 with a finite upper bound, 0x3fffffff when there is none.
  int32_t maxUpperBoundEstimate(uint32_t k) const;

  // --- Clock operations (non-empty unless stated) -------------------------

  void delay();                               // lazy
  void delayExcept(const uint32_t* stopped);  // the stopped clocks keep their values
  void past();                                // lazy
  void pastExcept(const uint32_t* stopped);
  void unconstrainClock(uint32_t c);                       // lazy
  void removeUpperBounds(uint32_t c);                      // lazy
  void removeLowerBounds(uint32_t c);                      // lazy
  void removeAllLowerBounds();                             // lazy
  void keepLowerBoundsOnly();                              // lazy
  void resetClock(uint32_t c, int32_t v);                  // x_c := v, lazy
  void copyClock(uint32_t a, uint32_t b);                  // x_a := x_b, lazy
  void assignClockSum(uint32_t a, uint32_t b, int32_t v);  // x_a := x_b + v (a != b, v != 0), lazy
  // Any handle: x_a := x_b + v for any a, b, v (the empty word: nothing).
  void assignClock(uint32_t a, uint32_t b, int32_t v);
  bool makeLowerBoundsStrict();
  bool makeUpperBoundsStrict();
  void weakenColumn(uint32_t c);  // lazy
  void weakenRow(uint32_t r);     // lazy
  void weakenAll();               // lazy
  // Kept shared when the two clocks are known equal.
  void exchangeClocks(uint32_t a, uint32_t b);
  // Any handle: moves the zone to the clocks of newBits (`words` words each);
  // newIndex receives the new index of every new clock (see rawclocks.h).
  void changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t words, uint32_t* newIndex);
  // Any handle: the zone over n clocks, new clock k taken from old clock
  // oldOfNew[k] or free for -1.
  void remapClocks(const int32_t* oldOfNew, uint32_t n);

  // --- Points (any handle; the zone is never changed) ---------------------

  bool containsIntPoint(const int32_t* point) const;
  bool containsPoint(const double* point) const;
  // The smallest delay after which the point (of dim values) lies in the
  // zone, letting every clock not set in stopped (null: none) advance. Answers
  // whether that delay is finite. distance (the gap to the lower bound that
  // decided it) and strict are written only when both are given.
  bool delayToEnter(const double* point, uint32_t dim, double* delay, double* distance, bool* strict,
                    const uint32_t* stopped) const;
  // The largest delay that keeps the point below every upper bound of the
  // running clocks; false when the point already exceeds one.
  bool delayWithinUpperBounds(const double* point, uint32_t dim, double* delay, double* distance, bool* strict,
                              const uint32_t* stopped) const;
  // The largest delay into the past, up to limit, that keeps the point inside;
  // answers whether it is above 0.
  bool pastToLeave(const double* point, uint32_t dim, double* delay, double limit) const;
  // Chooses a point of the zone clock by clock (only the clocks whose mask
  // byte is non-zero, all with a null mask) and returns point. Throws
  // std::out_of_range "No clock valuation for empty DBMs" on the empty word
  // and "Clock valuation" when the chosen point falls outside.
  double* pickValuation(double* point, const uint8_t* mask) const;

  // --- Text ----------------------------------------------------------------

  // "false" for the empty word, "true" without constraints, else
  // "(c1 && c2 ...)" over the minimal constraints (every finite bound off the
  // diagonal with allBounds), clocks named by the accessor.
  std::string text(const ClockAccessor& clocks, bool allBounds = false) const;

 private:
  dbmref_t(uintptr_t word, int) noexcept : word_(word) {}

  void retain() const noexcept {
    if (!isEmpty())
      ++block()->refCount;
  }
  void release() noexcept {
    if (isEmpty())
      return;
    DBMBlock* b = block();
    if (--b->refCount == 0)
      releaseDBMBlock(b);
  }
  // Releases the block and becomes the empty word of the same dimension.
  void becomeEmpty();
  // Recycles a private block whose zone turned out empty.
  void dropPrivateEmpty();
  // Take a new private block of dimension dim (count 1, bounds unset),
  // releasing the current one.
  RawBound* takeNewBlock(uint32_t dim);
  // Holds the given block (whose count is already this handle's), releasing
  // the current one.
  void holdBlock(DBMBlock* block) noexcept {
    release();
    word_ = reinterpret_cast<uintptr_t>(block);
  }
  // Any handle: becomes a holder of the shared dimension-one zone.
  void becomeDimensionOne();
  // Any handle: the zone that fill writes (origin or unconstrained), unless a
  // shared block already is that zone by test.
  void assignWholeZone(void (*fill)(RawBound*, uint32_t), bool (*test)(const RawBound*, uint32_t));
  // Shared-block intersection core: true when the handle must take m.
  bool intersectCore(const RawBound* m);

  uintptr_t word_;
};

static_assert(sizeof(dbmref_t) == sizeof(uintptr_t), "a zone handle is one word");

}  // namespace dbm
