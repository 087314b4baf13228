// Federation clock and time operations: each makes the record private once and
// applies the zone-handle operation of the same meaning to every zone, so a
// chain of updates on a fresh successor copies each zone block at most once.
#include <cstring>
#include <vector>

#include "base/hash.h"
#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Applies op to every zone of the (unshared) record.
template <class Op>
void forEachZone(FederationRecord* rec, Op op) {
  for (FedNode* node = rec->zones; node != nullptr; node = node->next) {
    op(node->zone);
  }
}

// Applies op to every zone and drops the zones it empties.
template <class Op>
void forEachZoneDropEmpty(FederationRecord* rec, Op op) {
  // link addresses the pointer that leads to the current node, either the head or a predecessor's
  // next, so removal needs no search for the predecessor. After a removal the link already leads
  // to the following node and must not advance, or that node would be skipped.
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    op((*link)->zone);
    if ((*link)->zone.isEmpty()) {
      removeFedNode(rec, link);
    } else {
      link = &(*link)->next;
    }
  }
}

}  // namespace

void fed_t::delay() {
  const FederationCheck check(*this);
  // The walk below writes through rec, so the record has to be private first; otherwise the change
  // would show in every federation that shares it. The other updates here keep the same order.
  unshare();
  forEachZone(rec, [](dbmref_t& z) { z.delay(); });
}

void fed_t::delayExcept(const uint32_t* stopped) {
  const FederationCheck check(*this);
  if (stopped == nullptr) {
    delay();
    return;
  }
  unshare();
  forEachZone(rec, [stopped](dbmref_t& z) { z.delayExcept(stopped); });
}

void fed_t::past() {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [](dbmref_t& z) { z.past(); });
}

void fed_t::pastExcept(const uint32_t* stopped) {
  const FederationCheck check(*this);
  if (stopped == nullptr) {
    past();
    return;
  }
  unshare();
  forEachZone(rec, [stopped](dbmref_t& z) { z.pastExcept(stopped); });
}

void fed_t::unconstrainClock(uint32_t c) {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [c](dbmref_t& z) { z.unconstrainClock(c); });
}

void fed_t::removeUpperBounds(uint32_t c) {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [c](dbmref_t& z) { z.removeUpperBounds(c); });
}

void fed_t::removeLowerBounds(uint32_t c) {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [c](dbmref_t& z) { z.removeLowerBounds(c); });
}

void fed_t::keepLowerBoundsOnly() {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [](dbmref_t& z) { z.keepLowerBoundsOnly(); });
}

void fed_t::removeAllLowerBounds() {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [](dbmref_t& z) { z.removeAllLowerBounds(); });
}

void fed_t::resetClock(uint32_t c, int32_t value) {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [c, value](dbmref_t& z) { z.resetClock(c, value); });
}

void fed_t::copyClock(uint32_t a, uint32_t b) {
  const FederationCheck check(*this);
  if (a == b) {
    return;
  }
  unshare();
  forEachZone(rec, [a, b](dbmref_t& z) { z.copyClock(a, b); });
}

void fed_t::shiftClock(uint32_t c, int32_t value) {
  const FederationCheck check(*this);
  if (value == 0) {
    return;
  }
  unshare();
  const uint32_t dim = rec->dim;
  forEachZone(rec, [c, value, dim](dbmref_t& z) { shiftClockRaw(z.writableMatrix(), dim, c, value); });
}

void fed_t::assignClockSum(uint32_t a, uint32_t b, int32_t value) {
  const FederationCheck check(*this);
  // With a equal to b the assignment is a shift of one clock by value, which shiftClock does in
  // place; a zero value then ends there without unsharing.
  if (a == b) {
    shiftClock(a, value);
    return;
  }
  unshare();
  if (value != 0) {
    forEachZone(rec, [a, b, value](dbmref_t& z) { z.assignClockSum(a, b, value); });
  } else {
    forEachZone(rec, [a, b](dbmref_t& z) { z.copyClock(a, b); });
  }
}

void fed_t::weakenRow(uint32_t c) {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [c](dbmref_t& z) { z.weakenRow(c); });
}

void fed_t::weakenColumn(uint32_t c) {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [c](dbmref_t& z) { z.weakenColumn(c); });
}

void fed_t::weakenAll() {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [](dbmref_t& z) { z.weakenAll(); });
}

void fed_t::relaxUpperBounds() {
  const FederationCheck check(*this);
  unshare();
  const uint32_t dim = rec->dim;
  forEachZone(rec, [dim](dbmref_t& z) {
    RawBound* m = z.writableMatrix();
    // x <= c and x < c both become x < c + 1: (b | 1) + 1 is strict c + 1.
    for (uint32_t i = 1; i < dim; ++i) {
      // Column 0 holds the upper bounds against the reference clock. With raw values of 2c + 1 for
      // <= c and 2c for < c, x <= 4 is 9 and x < 4 is 8, and both become 10, which is x < 5.
      RawBound& b = m[i * dim];
      // An infinite bound stays as it is, since adding to it would yield a value that no longer
      // reads as infinity.
      if (b != RAW_INFINITY) {
        b = (b | 1) + 1;
      }
    }
    closeRaw(m, dim);
  });
}

void fed_t::makeLowerBoundsStrict() {
  const FederationCheck check(*this);
  unshare();
  // Strictness can empty a zone: 3 <= x <= 3 has no point once x > 3 is required, hence the walk
  // that drops emptied zones.
  forEachZoneDropEmpty(rec, [](dbmref_t& z) { z.makeLowerBoundsStrict(); });
}

void fed_t::makeUpperBoundsStrict() {
  const FederationCheck check(*this);
  unshare();
  forEachZoneDropEmpty(rec, [](dbmref_t& z) { z.makeUpperBoundsStrict(); });
}

void fed_t::exchangeClocks(uint32_t a, uint32_t b) {
  const FederationCheck check(*this);
  unshare();
  forEachZone(rec, [a, b](dbmref_t& z) { z.exchangeClocks(a, b); });
}

namespace {

// Rebuilds every zone of the unshared record over `newDim` clocks.
void remapZones(FederationRecord* rec, const int32_t* oldOfNew, uint32_t newDim) {
  // The old dimension is read before the walk, and rec->dim changes only after it, since each old
  // matrix still has the old width while it is read.
  const uint32_t oldDim = rec->dim;
  forEachZone(rec, [&](dbmref_t& z) {
    dbmref_t remapped = dbmref_t(newDim);
    remapClocksRaw(remapped.writableMatrixOrNew(), z.matrix(), newDim, oldDim, oldOfNew);
    z = remapped;
  });
  rec->dim = newDim;
}

// The federation holding the shared zone of dimension 1.
void assignDimensionOne(fed_t& fed) {
  dbmref_t one = dbmref_t(1);
  one.assignOrigin();
  fed.assignZone(one);
}

}  // namespace

void fed_t::changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t n, uint32_t* table) {
  const FederationCheck check(*this);
  // Equal sets leave both the zones and table untouched, so a caller must not expect table to be
  // filled in that case.
  if (std::memcmp(oldBits, newBits, n * sizeof(uint32_t)) == 0) {
    return;
  }
  uint32_t newDim = 0;
  for (uint32_t w = 0; w < n; ++w) {
    // Each set bit is one clock of the new set, so a single word 0b1011 gives a dimension of 3.
    newDim += static_cast<uint32_t>(__builtin_popcount(newBits[w]));
  }
  // The empty case comes before the small dimension case, or an empty federation would gain the
  // origin as a point. The table is filled here too, though no matrix is remapped.
  if (isEmpty()) {
    base::indexSetBits(newBits, n, table);
    makeEmpty(newDim);
    return;
  }
  // Without clocks besides the reference, a nonempty federation is the single zone of dimension 1,
  // however many zones it had.
  if (newDim < 2) {
    assignDimensionOne(*this);
    table[0] = 0;
    return;
  }
  std::vector<int32_t> oldOfNew(newDim);
  buildClockMap(oldBits, newBits, n, table, oldOfNew.data());
  unshare();
  remapZones(rec, oldOfNew.data(), newDim);
}

void fed_t::remapClocks(const int32_t* oldOfNew, uint32_t newDim) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    makeEmpty(newDim);
    return;
  }
  if (newDim < 2) {
    assignDimensionOne(*this);
    return;
  }
  unshare();
  remapZones(rec, oldOfNew, newDim);
}

}  // namespace dbm
