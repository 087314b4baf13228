// Federation subtraction and exact inclusion.
//
// A zone minus a zone is cut along the minimal constraints of the subtrahend:
// each cut peels off one disjoint piece (the part outside that constraint) and
// narrows the rest to the inside, until the rest lies inside the subtrahend or
// outside one of its constraints. The minimal constraints are computed once
// per subtrahend, disjoint zones are kept without copying, and the cut zone's
// own node and block carry the last piece. Disjointness is the cheap pairwise
// test (zonesIntersectRaw): a zone that is disjoint only through three clocks
// passes it and is cut, and the cut finds it outside one constraint; the
// pieces still cover exactly that zone.

#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/detail/scratch.h"
#include "dbm/encoding.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Scratch words on the stack for the usual dimensions, on the heap beyond.
using ScratchWords = ScratchArray<uint32_t, 256>;

// The minimal constraints of the subtrahend B: a bit matrix and its count,
// without the lower bounds that clock non-negativity implies.
struct MinimalConstraints {
  explicit MinimalConstraints(uint32_t dim) : bits((dim * dim + 31) / 32) {}

  void analyze(const RawBound* b, uint32_t dim) {
    count = analyzeMinimalGraph(b, dim, bits.data());
    count = dropTrivialLowerBounds(b, dim, bits.data(), count);
  }

  ScratchWords bits;
  uint32_t count = 0;
};

constexpr uint32_t candidateRow(uint32_t c) { return c & 0xffff; }

constexpr uint32_t candidateCol(uint32_t c) { return c >> 16; }

int32_t weakDifference(RawBound x, RawBound y, RawBound z) {
  // x - y - z on the weak forms, in 32-bit wrap-around arithmetic; only the
  // sign is used.
  return static_cast<int32_t>(static_cast<uint32_t>(x | 1) - static_cast<uint32_t>(y | 1) -
                              static_cast<uint32_t>(z | 1));
}

constexpr int32_t SCORE_UNBOUNDED = static_cast<int32_t>(0x80000002u);
constexpr int32_t SCORE_MAYBE_REDUNDANT = 0x7ffffffe;

// Score of cutting A along candidate (row, col) of B: an entry of A without
// bound first (the piece needs no other tightening), then constraints that a
// path through a third clock may make redundant last, else the deepest cut.
int32_t cutScore(const RawBound* a, const RawBound* b, uint32_t dim, uint32_t row, uint32_t col) {
  const RawBound brc = b[row * dim + col];
  for (uint32_t j = 0; j < dim; ++j) {
    if (j == row || j == col) {
      continue;
    }
    const RawBound bjc = b[j * dim + col];
    const RawBound arj = a[row * dim + j];
    if (bjc != RAW_INFINITY && arj != RAW_INFINITY && weakDifference(brc, bjc, arj) >= 0) {
      return SCORE_MAYBE_REDUNDANT;
    }
    const RawBound ajc = a[j * dim + col];
    const RawBound brj = b[row * dim + j];
    if (ajc != RAW_INFINITY && brj != RAW_INFINITY && weakDifference(brc, ajc, brj) >= 0) {
      return SCORE_MAYBE_REDUNDANT;
    }
  }
  return static_cast<int32_t>(static_cast<uint32_t>(brc | 1) - static_cast<uint32_t>(a[row * dim + col]));
}

void pushPiece(FedPieces& pieces, FedNode* node) {
  node->next = pieces.head;
  pieces.head = node;
  ++pieces.count;
}

}  // namespace

FedPieces subtractZonesCore(FedNode* node, const RawBound* b, uint32_t dim, const uint32_t* bits, uint32_t n) {
  ScratchWords cand(n);
  const RawBound* a = node->zone.matrix();
  uint32_t nc = 0;
  uint32_t seen = 0;
  for (uint32_t w = 0; seen < n; ++w) {
    for (uint32_t word = bits[w]; word != 0; word &= word - 1) {
      const uint32_t k = w * 32 + static_cast<uint32_t>(__builtin_ctz(word));
      ++seen;
      if (b[k] < a[k]) {
        cand[nc++] = (k / dim) | ((k % dim) << 16);
      }
    }
  }

  FedPieces pieces{nullptr, 0};
  if (nc == 0) {
    freeFedNode(node);
    return pieces;
  }

  RawBound* writable = nullptr;
  for (;;) {
    const RawBound* cur = writable != nullptr ? writable : node->zone.matrix();
    uint32_t chosen = 0;
    int32_t best = 0;
    bool haveChosen = false;
    bool unboundedChosen = false;
    for (uint32_t i = 0; i < nc;) {
      const uint32_t row = candidateRow(cand[i]);
      const uint32_t col = candidateCol(cand[i]);
      const RawBound brc = b[row * dim + col];
      if (1 - brc >= cur[col * dim + row]) {
        // A already lies outside this constraint of B: it is a piece.
        pushPiece(pieces, node);
        return pieces;
      }
      if (brc >= cur[row * dim + col]) {
        // No longer cuts; the last candidate takes its slot.
        cand[i] = cand[--nc];
        if (nc == 0) {
          freeFedNode(node);
          return pieces;
        }
        continue;
      }
      if (!unboundedChosen) {
        if (cur[row * dim + col] == RAW_INFINITY) {
          chosen = i;
          best = SCORE_UNBOUNDED;
          haveChosen = true;
          unboundedChosen = true;
        } else {
          const int32_t score = cutScore(cur, b, dim, row, col);
          if (!haveChosen || score < best) {
            chosen = i;
            best = score;
            haveChosen = true;
          }
        }
      }
      ++i;
    }

    const uint32_t row = candidateRow(cand[chosen]);
    const uint32_t col = candidateCol(cand[chosen]);
    const RawBound brc = b[row * dim + col];
    cand[chosen] = cand[--nc];
    if (writable == nullptr) {
      writable = node->zone.writableMatrix();
      cur = writable;
    }
    if (nc == 0) {
      // Last cut: A itself becomes the part outside the constraint.
      writable[col * dim + row] = 1 - brc;
      closeAfterEntryRaw(writable, dim, col, row);
      pushPiece(pieces, node);
      return pieces;
    }
    FedNode* piece = allocFedNode(nullptr);
    piece->zone = dbmref_t::fromRaw(cur, dim);
    RawBound* pm = piece->zone.writableMatrix();
    pm[col * dim + row] = 1 - brc;
    closeAfterEntryRaw(pm, dim, col, row);
    pushPiece(pieces, piece);
    writable[row * dim + col] = brc;
    closeAfterEntryRaw(writable, dim, row, col);
  }
}

fed_t zoneMinusRaw(const dbmref_t& a, const RawBound* b) {
  const uint32_t dim = a.dim();
  if (a.isEmpty() || dim < 2) {
    return fed_t(dim);
  }
  if (!zonesIntersectRaw(a.matrix(), b, dim)) {
    return fed_t(a);
  }
  MinimalConstraints mc(dim);
  mc.analyze(b, dim);
  if (mc.count == 0) {
    return fed_t(dim);
  }
  FedNode* node = allocFedNode(nullptr);
  node->zone = a;
  const FedPieces pieces = subtractZonesCore(node, b, dim, mc.bits.data(), mc.count);
  return fed_t(newFederationRecord(dim, pieces.count, pieces.head));
}

fed_t rawMinusRaw(const RawBound* a, const RawBound* b, uint32_t dim) {
  if (dim < 2) {
    return fed_t(dim);
  }
  return zoneMinusRaw(dbmref_t::fromRaw(a, dim), b);
}

fed_t zoneMinusZone(const dbmref_t& a, const dbmref_t& b) {
  if (b.isEmpty()) {
    return fed_t(a);
  }
  return zoneMinusRaw(a, b.matrix());
}

void fed_t::subtractRawFromEach(const RawBound* b, uint32_t dim) {
  const FederationCheck check(*this);
  if (dim < 2) {
    freeFedNodes(rec->zones);
    rec->zones = nullptr;
    rec->size = 0;
    return;
  }
  FederationRecord result{0, nullptr, 1, dim};
  FedNode* rest = rec->zones;
  rec->zones = nullptr;
  rec->size = 0;
  MinimalConstraints mc(dim);
  bool analyzed = false;
  while (rest != nullptr) {
    FedNode* node = rest;
    rest = rest->next;
    node->next = nullptr;
    if (!zonesIntersectRaw(node->zone.matrix(), b, dim)) {
      pushFront(&result, node);
      continue;
    }
    if (!analyzed) {
      mc.analyze(b, dim);
      analyzed = true;
      if (mc.count == 0) {
        // B is the whole clock space.
        freeFedNode(node);
        freeFedNodes(rest);
        freeFedNodes(result.zones);
        return;
      }
    }
    const FedPieces cut = subtractZonesCore(node, b, dim, mc.bits.data(), mc.count);
    FederationRecord pieces{cut.count, cut.head, 1, dim};
    removeMutuallyIncluded(&result, &pieces);
    joinShorterFirst(&result, &pieces);
  }
  rec->zones = result.zones;
  rec->size = result.size;
}

void fed_t::subtractRaw(const RawBound* b) {
  const FederationCheck check(*this);
  if (isEmpty()) {
    return;
  }
  if (rec->dim < 2) {
    removeAll();
    return;
  }
  unshare();
  subtractRawFromEach(b, rec->dim);
}

void fed_t::subtractZone(const dbmref_t& zone) {
  const FederationCheck check(*this);
  if (isEmpty() || zone.isEmpty()) {
    return;
  }
  if (rec->dim < 2) {
    removeAll();
    return;
  }
  // Keeps the subtrahend's block alive should it be one of this list's zones.
  const dbmref_t pinned = zone;
  unshare();
  subtractRawFromEach(pinned.matrix(), rec->dim);
}

void fed_t::subtract(const fed_t& other) {
  const FederationCheck check(*this);
  if (rec == other.rec) {
    removeAll();
    return;
  }
  if (other.rec->size == 1) {
    subtractZone(other.rec->zones->zone);
    return;
  }
  if (isEmpty() || other.isEmpty()) {
    return;
  }
  unshare();
  for (const FedNode* node = other.rec->zones; node != nullptr && rec->zones != nullptr; node = node->next) {
    subtractRawFromEach(node->zone.matrix(), rec->dim);
  }
}

bool isSubsetOfFederation(const dbmref_t& zone, const fed_t& fed) {
  if (zone.isEmpty()) {
    return true;
  }
  if (fed.isEmpty()) {
    return false;
  }
  if (fed.someZoneContainsZone(zone)) {
    return true;
  }
  if (fed.size() == 1) {
    return false;
  }
  fed_t rest(zone);
  rest.subtract(fed);
  return rest.isEmpty();
}

bool fed_t::isSubsetOf(const fed_t& other) const {
  if (isEmpty() || rec == other.rec) {
    return true;
  }
  if (other.isEmpty()) {
    return false;
  }
  if (rec->size == 1) {
    return isSubsetOfFederation(rec->zones->zone, other);
  }
  const RawBound* first = other.rec->zones->zone.matrix();
  bool allInFirst = true;
  for (const FedNode* node = rec->zones; node != nullptr && allInFirst; node = node->next) {
    allInFirst = relationRaw(node->zone.matrix(), first, rec->dim) & RELATION_SUBSET;
  }
  if (allInFirst) {
    return true;
  }
  if (other.rec->size == 1) {
    return false;
  }
  fed_t rest(*this);
  rest.subtract(other);
  return rest.isEmpty();
}

Relation fed_t::exactRelation(const fed_t& other) const {
  if (rec == other.rec) {
    return RELATION_EQUAL;
  }
  if (rec->dim != other.rec->dim) {
    return RELATION_DIFFERENT;
  }
  return static_cast<Relation>((isSubsetOf(other) ? RELATION_SUBSET : 0) |
                               (other.isSubsetOf(*this) ? RELATION_SUPERSET : 0));
}

bool fed_t::isRawSubsetOf(const RawBound* matrix, uint32_t dim) const {
  if (isEmpty()) {
    return false;
  }
  if (dim < 2) {
    return true;
  }
  if (someZoneContainsRaw(matrix, dim)) {
    return true;
  }
  if (rec->size == 1) {
    return false;
  }
  fed_t rest(dbmref_t::fromRaw(matrix, dim));
  for (const FedNode* node = rec->zones; node != nullptr && !rest.isEmpty(); node = node->next) {
    rest.subtractRawFromEach(node->zone.matrix(), dim);
  }
  return rest.isEmpty();
}

Relation fed_t::relationWithRawExact(const RawBound* matrix, uint32_t dim) const {
  if (dim != rec->dim) {
    return RELATION_DIFFERENT;
  }
  return static_cast<Relation>((isWithinRaw(matrix, dim) ? RELATION_SUBSET : 0) |
                               (isRawSubsetOf(matrix, dim) ? RELATION_SUPERSET : 0));
}

Relation fed_t::relationWithZoneExact(const dbmref_t& zone) const {
  if (zone.dim() != rec->dim) {
    return RELATION_DIFFERENT;
  }
  const bool subset = isEmpty() || (!zone.isEmpty() && isWithinRaw(zone.matrix(), rec->dim));
  return static_cast<Relation>((subset ? RELATION_SUBSET : 0) |
                               (isSubsetOfFederation(zone, *this) ? RELATION_SUPERSET : 0));
}

void fed_t::removeRedundantZones() {
  const FederationCheck check(*this);
  if (rec->size < 2) {
    return;
  }
  const uint32_t dim = rec->dim;
  for (FedNode** link = &rec->zones; *link != nullptr;) {
    FedNode* z = *link;
    *link = z->next;
    --rec->size;
    bool containsAll = true;
    for (const FedNode* other = rec->zones; other != nullptr && containsAll; other = other->next) {
      containsAll = isSubsetRaw(other->zone.matrix(), z->zone.matrix(), dim);
    }
    if (containsAll) {
      freeFedNodes(rec->zones);
      z->next = nullptr;
      rec->zones = z;
      rec->size = 1;
      return;
    }
    if (isSubsetOfFederation(z->zone, *this)) {
      freeFedNode(z);
      if (rec->size < 2) {
        return;
      }
      continue;
    }
    z->next = *link;
    *link = z;
    ++rec->size;
    link = &z->next;
  }
}

}  // namespace dbm
