// Federation hulls, the merge reduction and intersection.
//
// The reduction keeps federations small after intersections and
// extrapolations: a zone contained in another goes, and a pair whose hull adds
// no point outside what the federation already covers becomes that hull. A
// cheap pass over the clock pairs rejects most pairs before any hull or
// subtraction is computed.
#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/detail/rawhelpers.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Result of comparing two zones entry by entry. If separated is set, the pass stopped early, so
// the other fields cover only part of the pairs and must not be used. equalColumns counts the
// columns k in which at least one pair (r, k) has the same bounds both ways in both zones.
struct PairSummary {
  bool separated;
  bool aContainsB;
  bool bContainsA;
  uint32_t equalColumns;
};

// One pass over the clock pairs (r, k), r < k, of zones a and b.
PairSummary comparePairs(const RawBound* a, const RawBound* b, uint32_t dim) {
  PairSummary s{false, true, true, dim <= 2 ? 1u : 0u};
  for (uint32_t k = 1; k < dim; ++k) {
    bool columnEqual = false;
    for (uint32_t r = 0; r < k; ++r) {
      const RawBound ark = a[r * dim + k];
      const RawBound akr = a[k * dim + r];
      const RawBound brk = b[r * dim + k];
      const RawBound bkr = b[k * dim + r];
      if (apartOnPair(ark, akr, brk, bkr)) {
        s.separated = true;
        return s;
      }
      s.aContainsB = s.aContainsB && ark >= brk && akr >= bkr;
      s.bContainsA = s.bContainsA && brk >= ark && bkr >= akr;
      columnEqual = columnEqual || (ark == brk && akr == bkr);
    }
    if (columnEqual) {
      ++s.equalColumns;
    }
  }
  return s;
}

// Decides whether the hull of a and b may replace the pair; on success b's
// node holds the hull.
bool tryMerge(FederationRecord* rec, uint32_t dim, FedNode* a, FedNode* b, int mode) {
  dbmref_t hull = b->zone;
  hull.hullWith(a->zone);
  fed_t extra(hull);
  // What remains of the hull outside b must lie in a if the hull is to add no point. With a as 0
  // <= x <= 3 and b as 2 <= x <= 6, the hull is 0 <= x <= 6, the rest is 0 <= x < 2, and a covers
  // it.
  extra.subtractZone(b->zone);
  bool accepted = extra.isWithinZone(a->zone);
  if (!accepted && mode != 0) {
    // With a nonzero mode the other zones of the list may cover the rest as well, so a is
    // subtracted and the remainder is checked against them one by one. The loop ends early once
    // nothing remains.
    extra.subtractZone(a->zone);
    for (FedNode* g = rec->zones; g != nullptr && !extra.isEmpty(); g = g->next) {
      if (g == a || g == b) {
        continue;
      }
      const RawBound* gm = g->zone.matrix();
      // Mode 1 only drops pieces that lie within a single zone, so it never splits a piece; other
      // nonzero modes subtract exactly, which can accept more merges but may create more pieces.
      if (mode == 1) {
        FederationRecord* er = extra.record();
        for (FedNode** link = &er->zones; *link != nullptr;) {
          if (relationRaw((*link)->zone.matrix(), gm, dim) & RELATION_SUBSET) {
            removeFedNode(er, link);
          } else {
            link = &(*link)->next;
          }
        }
      } else {
        extra.subtractRawFromEach(gm, dim);
      }
    }
    accepted = extra.isEmpty();
  }
  if (accepted) {
    b->zone = hull;
  }
  return accepted;
}

// The zone-handle intersection with a matrix for every zone of an unshared
// list: a shared zone that contains the operand is replaced by the operand
// itself, once; later such zones would only repeat it and are dropped.
template <class TakeOperand>
void intersectEach(FederationRecord* rec, const RawBound* m, TakeOperand takeOperand) {
  const uint32_t dim = rec->dim;
  bool operandTaken = false;
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    dbmref_t& z = (*link)->zone;
    if (z.refCount() > 1 && relationRaw(z.matrix(), m, dim) == RELATION_SUPERSET) {
      if (operandTaken) {
        z = dbmref_t(z.dim());
      } else {
        takeOperand(z);
        operandTaken = true;
      }
    } else {
      z.intersectWithRaw(m);
    }
    if (z.isEmpty()) {
      removeFedNode(rec, link);
    } else {
      link = &(*link)->next;
    }
  }
}

void intersectListWithRaw(FederationRecord* rec, const RawBound* m) {
  intersectEach(rec, m, [m, rec](dbmref_t& z) { z = dbmref_t::fromRaw(m, rec->dim); });
}

void intersectListWithZone(FederationRecord* rec, const dbmref_t& zone) {
  intersectEach(rec, zone.matrix(), [&zone](dbmref_t& z) { z = zone; });
}

}  // namespace

void fed_t::mergeFrom(FederationRecord* rec, uint32_t dim, int32_t start) { mergeByHull(rec, dim, start, 0); }

void fed_t::mergeByHull(FederationRecord* rec, uint32_t dim, int32_t start, int mode) {
  const FederationCheck check(rec);
  if (rec->size < 2) {
    return;
  }
  FedNode** bLink = &rec->zones;
  // Zones before start are taken as already reduced among themselves: they serve as partners a but
  // are not tried as b.
  for (int32_t k = 0; k < start; ++k) {
    if (*bLink == nullptr) {
      return;
    }
    bLink = &(*bLink)->next;
  }
  const bool heuristic = mode == 0 && mergeHeuristic;
  while (*bLink != nullptr) {
    FedNode* b = *bLink;
    if (b == rec->zones) {
      bLink = &b->next;
      continue;
    }
    if (dim < 2) {
      removeFedNode(rec, bLink);
      continue;
    }
    bool bRemoved = false;
    for (FedNode** aLink = &rec->zones; *aLink != b;) {
      FedNode* a = *aLink;
      const PairSummary s = comparePairs(a->zone.matrix(), b->zone.matrix(), dim);
      if (s.separated) {
        aLink = &a->next;
        continue;
      }
      if (s.aContainsB) {
        removeFedNode(rec, bLink);
        bRemoved = true;
        break;
      }
      // Of the dim - 1 columns the heuristic lets one lack an equal pair: at dimension 5 it needs
      // 3 of 4. The other form asks for just one equal column and leaves more pairs to tryMerge.
      const bool candidate = heuristic ? s.equalColumns + 2 >= dim : s.equalColumns >= 1;
      if (s.bContainsA || (candidate && tryMerge(rec, dim, a, b, mode))) {
        // A goes; after a merge the scan restarts with the grown B.
        if (bLink == &a->next) {
          // When a directly precedes b, bLink points into the node about to be removed, so it
          // moves to the link that leads to a and will then lead to b.
          bLink = aLink;
        }
        removeFedNode(rec, aLink);
        // If b already contained a, b is unchanged and earlier comparisons still hold, so the scan
        // just goes on. A grown b must face the earlier zones again.
        if (!s.bContainsA) {
          aLink = &rec->zones;
        }
        continue;
      }
      aLink = &a->next;
    }
    if (!bRemoved) {
      bLink = &b->next;
    }
  }
}

void fed_t::replaceByHull() {
  const FederationCheck check(*this);
  if (rec->size < 2) {
    return;
  }
  unshare();
  FedNode* first = rec->zones;
  while (first->next != nullptr) {
    first->zone.hullWith(first->next->zone);
    removeFedNode(rec, &first->next);
  }
}

void fed_t::convexHullWith(const fed_t& other) {
  const FederationCheck check(*this);
  replaceByHull();
  if (other.isEmpty()) {
    return;
  }
  dbmref_t hull = other.rec->zones->zone;
  for (const FedNode* node = other.rec->zones->next; node != nullptr; node = node->next) {
    hull.hullWith(node->zone);
  }
  convexHullWithZone(hull);
}

void fed_t::convexHullWithZone(const dbmref_t& zone) {
  const FederationCheck check(*this);
  replaceByHull();
  if (zone.isEmpty()) {
    return;
  }
  if (isEmpty()) {
    assignZone(zone);
  } else {
    // replaceByHull returns without unsharing when there are fewer than two zones, so the record
    // may still be shared here. At this point it holds exactly one zone.
    unshare();
    rec->zones->zone.hullWith(zone);
  }
}

void fed_t::convexHullWithRaw(const RawBound* matrix) {
  const FederationCheck check(*this);
  replaceByHull();
  if (isEmpty()) {
    assignRaw(matrix);
  } else {
    unshare();
    rec->zones->zone.hullWithRaw(matrix);
  }
}

void dbmref_t::hullWithFederation(const fed_t& fed) {
  for (const FedNode* node = fed.firstNode(); node != nullptr; node = node->next) {
    if (isEmpty()) {
      *this = node->zone;
    } else {
      hullWith(node->zone);
    }
  }
}

void fed_t::addStrictWidenedCopies() {
  const FederationCheck check(*this, FedRules::unclosed);
  unshare();
  FederationRecord copies{0, nullptr, 1, rec->dim};
  for (FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (node->zone.isEmpty()) {
      continue;
    }
    FedNode* copy = allocFedNode(nullptr);
    // The copy is taken before widening, so the new node keeps the original zone while the node in
    // the list gets the wider one.
    copy->zone = node->zone;
    pushFront(&copies, copy);
    node->zone.strictWidenBounds();
  }
  joinShorterFirst(rec, &copies);
}

void fed_t::intersectEachWithRaw(const RawBound* matrix, uint32_t) {
  const FederationCheck check(*this);
  intersectListWithRaw(rec, matrix);
}

void fed_t::intersectEachWithZone(const dbmref_t& zone, uint32_t) {
  const FederationCheck check(*this);
  intersectListWithZone(rec, zone);
}

void fed_t::intersectRaw(const RawBound* matrix) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    return;
  }
  unshare();
  intersectListWithRaw(rec, matrix);
  mergeFrom(rec, rec->dim, 0);
}

void fed_t::intersectZone(const dbmref_t& zone) {
  const FederationCheck check(*this);
  if (zone.isEmpty()) {
    removeAll();
    return;
  }
  if (isEmpty()) {
    return;
  }
  // zone may refer to a handle inside this federation, which the walk can overwrite or remove, so
  // a separate handle keeps the operand alive.
  const dbmref_t pinned = zone;
  unshare();
  intersectListWithZone(rec, pinned);
  mergeFrom(rec, rec->dim, 0);
}

void fed_t::intersectWith(const fed_t& other) {
  const FederationCheck check(*this);
  if (rec == other.rec) {
    return;
  }
  if (other.isEmpty()) {
    removeAll();
    return;
  }
  if (isEmpty()) {
    return;
  }
  unshare();
  const uint32_t dim = rec->dim;
  ScratchRecord result(dim);
  const FedNode* first = other.rec->zones;
  // Each further zone of other gets its own copy of rec's list, while the first zone is left for
  // rec itself. With 3 zones in other only 2 copies are made, and rec's list must stay unchanged
  // until they are.
  for (const FedNode* q = first->next; q != nullptr; q = q->next) {
    FederationRecord part{rec->size, copyFedNodes(rec->zones, nullptr), 1, dim};
    intersectListWithZone(&part, q->zone);
    // start tells the reduction where the new zones begin, so pairs within the part already
    // reduced are not compared again.
    const int32_t start = appendBehind(&result, &part);
    mergeFrom(&result, dim, start);
  }
  intersectListWithZone(rec, first->zone);
  const int32_t start = appendBehind(&result, rec);
  rec->zones = result.zones;
  rec->size = result.size;
  // The nodes now belong to rec; clearing result keeps it from also holding the same list.
  result.zones = nullptr;
  result.size = 0;
  mergeFrom(rec, dim, start);
}

}  // namespace dbm
