// Federation extrapolation. The max-constant form respects the model's
// difference constraints: a zone is first split along every constraint that
// cuts it, each piece is extrapolated and then intersected again with the side
// of every constraint it lay on, so no widened piece crosses a constraint's
// boundary; the merge reduction joins pieces that became mergeable.
#include <vector>

#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawclocks.h"

namespace dbm {

Constraint constraintSide(const dbmref_t& zone, const Constraint& c) {
  const uint32_t dim = zone.dim();
  const RawBound* m = zone.matrix();
  const uint32_t i = static_cast<uint32_t>(c.i);
  const uint32_t j = static_cast<uint32_t>(c.j);
  if (c.bound >= m[i * dim + j] || 1 - c.bound < m[j * dim + i]) {
    return c;
  }
  return Constraint{c.j, c.i, 1 - c.bound};
}

void constrainNodeZone(FedNode* node, const Constraint& c) {
  if (!node->zone.isEmpty()) {
    node->zone.constrainEntry(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound);
  }
}

namespace {

// Splits every zone that c cuts into its part inside c (a new node right after
// it) and its part outside (its own node); the new piece is not split again.
void splitAlong(FederationRecord* rec, const Constraint& c) {
  const uint32_t dim = rec->dim;
  const uint32_t i = static_cast<uint32_t>(c.i);
  const uint32_t j = static_cast<uint32_t>(c.j);
  for (FedNode* node = rec->zones; node != nullptr;) {
    const RawBound* m = node->zone.matrix();
    if (c.bound < m[i * dim + j] && 1 - c.bound < m[j * dim + i]) {
      FedNode* inside = allocFedNode(node->next);
      inside->zone = node->zone;
      node->next = inside;
      ++rec->size;
      inside->zone.constrainEntry(i, j, c.bound);
      node->zone.constrainEntry(j, i, 1 - c.bound);
      node = inside->next;
    } else {
      node = node->next;
    }
  }
}

template <class Op>
void forEachWritable(FederationRecord* rec, Op op) {
  for (FedNode* node = rec->zones; node != nullptr; node = node->next) {
    op(node->zone.writableMatrix());
  }
}

}  // namespace

void fed_t::extrapolateMax(const Constraint* first, const Constraint* last, const int32_t* max) {
  const FederationCheck check(*this);
  unshare();
  const uint32_t dim = rec->dim;
  for (const Constraint* c = first; c != last; ++c) {
    splitAlong(rec, *c);
  }
  // The sides of a zone, in reverse constraint order.
  std::vector<Constraint> sides;
  sides.reserve(static_cast<size_t>(last - first));
  for (FedNode* node = rec->zones; node != nullptr; node = node->next) {
    sides.clear();
    for (const Constraint* c = last; c != first;) {
      sides.push_back(constraintSide(node->zone, *--c));
    }
    extrapolateMaxRaw(node->zone.writableMatrix(), dim, max);
    for (const Constraint& side : sides) {
      constrainNodeZone(node, side);
    }
  }
  mergeFrom(rec, dim, 0);
}

void fed_t::extrapolateMaxEach(const int32_t* max) {
  const FederationCheck check(*this);
  unshare();
  const uint32_t dim = rec->dim;
  forEachWritable(rec, [=](RawBound* m) { extrapolateMaxRaw(m, dim, max); });
}

void fed_t::extrapolateLocalMax(const int32_t* max) {
  const FederationCheck check(*this);
  unshare();
  const uint32_t dim = rec->dim;
  forEachWritable(rec, [=](RawBound* m) { extrapolateLocalMaxRaw(m, dim, max); });
}

void fed_t::extrapolateLU(const int32_t* lower, const int32_t* upper) {
  const FederationCheck check(*this);
  unshare();
  const uint32_t dim = rec->dim;
  forEachWritable(rec, [=](RawBound* m) { extrapolateLURaw(m, dim, lower, upper); });
}

void fed_t::extrapolateLocalLU(const int32_t* lower, const int32_t* upper) {
  const FederationCheck check(*this);
  unshare();
  const uint32_t dim = rec->dim;
  forEachWritable(rec, [=](RawBound* m) { extrapolateLocalLURaw(m, dim, lower, upper); });
}

}  // namespace dbm
