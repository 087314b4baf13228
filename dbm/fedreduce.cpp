// Heavier federation reductions: grouping zones whose hull they nearly fill
// (mergeGroups), re-expressing a federation through its hull (convexReduce),
// and doing both per group of touching zones (partitionedReduce). Each keeps
// the denoted set and trades a few exact subtractions for fewer zones.
#include <vector>

#include "dbm/detail/check.h"
#include "dbm/detail/fedlist.h"
#include "dbm/detail/rawhelpers.h"
#include "dbm/fed.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

struct GroupSummary {
  bool separated = false;
  bool hullContainsV = true;
  bool vContainsHull = true;
  bool bothEqual = false;  // some pair equal in both directions
  bool oneEqual = false;   // some pair equal in at least one direction
};

GroupSummary compareWithHull(const RawBound* h, const RawBound* v, uint32_t dim) {
  GroupSummary s;
  s.bothEqual = s.oneEqual = dim < 3;
  for (uint32_t k = 1; k < dim; ++k) {
    for (uint32_t r = 0; r < k; ++r) {
      const RawBound hrk = h[r * dim + k], hkr = h[k * dim + r];
      const RawBound vrk = v[r * dim + k], vkr = v[k * dim + r];
      if (apartOnPair(hrk, hkr, vrk, vkr)) {
        s.separated = true;
        return s;
      }
      s.hullContainsV = s.hullContainsV && hrk >= vrk && hkr >= vkr;
      s.vContainsHull = s.vContainsHull && vrk >= hrk && vkr >= hkr;
      s.bothEqual = s.bothEqual || (hrk == vrk && hkr == vkr);
      s.oneEqual = s.oneEqual || hrk == vrk || hkr == vkr;
    }
  }
  return s;
}

// Moves *link from rec's list to the front of dst.
void moveNode(FederationRecord* rec, FedNode** link, FederationRecord* dst) {
  FedNode* node = *link;
  *link = node->next;
  --rec->size;
  pushFront(dst, node);
}

// f minus every zone of a list, stopping once f is empty.
void subtractList(fed_t& f, const FedNode* list) {
  for (; list != nullptr && !f.isEmpty(); list = list->next) {
    f.subtractZone(list->zone);
  }
}

// Moves the whole list of `from` behind rec's list.
void appendAtEnd(FederationRecord* rec, FederationRecord* from) { appendBehind(rec, from); }

}  // namespace

void fed_t::convexReduce() {
  const FederationCheck check(*this);
  if (rec->size < 2) {
    return;
  }
  unshare();
  const uint32_t dim = rec->dim;
  dbmref_t hull = rec->zones->zone;
  for (const FedNode* node = rec->zones->next; node != nullptr; node = node->next) {
    hull.hullWith(node->zone);
  }
  fed_t outside(hull);
  outside.subtract(*this);
  if (5 * rec->size < outside.size()) {
    return;
  }
  outside.unshare();
  mergeFrom(outside.rec, dim, 0);
  if (rec->size < outside.size()) {
    return;
  }
  fed_t inside(hull);
  inside.subtract(outside);
  if (inside.size() >= 3 * rec->size + 3 * outside.size()) {
    return;
  }
  inside.unshare();
  mergeFrom(inside.rec, dim, 0);
  if (inside.size() < rec->size) {
    std::swap(rec->zones, inside.rec->zones);
    std::swap(rec->size, inside.rec->size);
  }
}

void fed_t::mergeGroups() {
  const FederationCheck check(*this);
  if (rec->size < 2) {
    return;
  }
  unshare();
  const uint32_t dim = rec->dim;
  FedNode** qLink = &rec->zones;
  while (*qLink != nullptr) {
    FedNode* q = *qLink;
    if (dim < 2) {
      // Every zone of dimension 1 equals every other.
      if (q->next != nullptr) {
        removeFedNode(rec, qLink);
        continue;
      }
      break;
    }
    FederationRecord group{0, nullptr, 1, dim};  // the zones T gathered with Q
    dbmref_t hull = q->zone;
    bool qRemoved = false;
    bool restart = false;
    for (FedNode** vLink = &q->next; *vLink != nullptr;) {
      FedNode* v = *vLink;
      const GroupSummary s = compareWithHull(hull.matrix(), v->zone.matrix(), dim);
      if (s.separated) {
        vLink = &v->next;
        continue;
      }
      if (s.vContainsHull) {
        removeFedNode(rec, qLink);
        appendAtEnd(rec, &group);
        qRemoved = true;
        break;
      }
      if (s.hullContainsV) {
        // V may hold points outside Q and the zones gathered so far
        // (the hull adds points): only a zone inside Q itself goes.
        if (isSubsetRaw(v->zone.matrix(), q->zone.matrix(), dim)) {
          removeFedNode(rec, vLink);
        } else {
          moveNode(rec, vLink, &group);
        }
        continue;
      }
      if (s.bothEqual) {
        dbmref_t pairHull = q->zone;
        pairHull.hullWith(v->zone);
        fed_t extra(pairHull);
        extra.subtractZone(q->zone);
        extra.subtractZone(v->zone);
        if (extra.isEmpty()) {
          q->zone = pairHull;
          removeFedNode(rec, vLink);
          appendAtEnd(rec, &group);
          restart = true;
          break;
        }
        hull.hullWith(v->zone);
        moveNode(rec, vLink, &group);
        continue;
      }
      if (s.oneEqual) {
        hull.hullWith(v->zone);
        moveNode(rec, vLink, &group);
        continue;
      }
      vLink = &v->next;
    }
    if (qRemoved || restart) {
      continue;
    }
    if (group.zones == nullptr) {
      qLink = &q->next;
      continue;
    }
    for (FedNode** vLink = &q->next; *vLink != nullptr;) {
      if (isSubsetRaw((*vLink)->zone.matrix(), hull.matrix(), dim)) {
        moveNode(rec, vLink, &group);
      } else {
        vLink = &(*vLink)->next;
      }
    }
    mergeFrom(&group, dim, 0);
    fed_t rest(hull);
    rest.subtractZone(q->zone);
    subtractList(rest, group.zones);
    if (rest.isEmpty()) {
      // The hull is exactly Q with the group.
      q->zone = hull;
      freeFedNodes(group.zones);
      if (rec->size == 1) {
        break;
      }
      continue;
    }
    rest.unshare();
    mergeFrom(rest.rec, dim, 0);
    fed_t united(hull);
    united.subtract(rest);
    united.unshare();
    mergeFrom(united.rec, dim, 0);
    if (group.size < united.size()) {
      FedNode* qCopy = allocFedNode(nullptr);
      qCopy->zone = q->zone;
      pushFront(&group, qCopy);
      fed_t kept(newFederationRecord(dim, group.size, group.zones));
      group.zones = nullptr;
      group.size = 0;
      kept.removeRedundantZones();
      if (kept.rec->zones->zone.word() == q->zone.word()) {
        removeFedNode(kept.rec, &kept.rec->zones);
        qLink = &q->next;
      } else {
        removeFedNode(rec, qLink);
      }
      appendAtEnd(rec, kept.rec);
    } else {
      removeFedNode(rec, qLink);
      freeFedNodes(group.zones);
      appendAtEnd(rec, united.rec);
    }
  }
}

void fed_t::partitionedReduce() {
  const FederationCheck check(*this);
  if (rec->size < 2) {
    return;
  }
  if (rec->size == 2) {
    mergeGroups();
    return;
  }
  unshare();
  const uint32_t dim = rec->dim;
  FederationRecord remaining{rec->size, rec->zones, 1, dim};
  rec->zones = nullptr;
  rec->size = 0;
  FederationRecord result{0, nullptr, 1, dim};
  std::vector<RawBound> scratch(static_cast<size_t>(dim) * dim);
  while (remaining.zones != nullptr) {
    fed_t group(dim);
    FederationRecord* g = group.rec;
    FedNode** tail = &g->zones;
    FedNode* first = remaining.zones;
    remaining.zones = first->next;
    --remaining.size;
    first->next = nullptr;
    *tail = first;
    tail = &first->next;
    ++g->size;
    // Members are examined in the order they joined the group.
    for (FedNode* member = g->zones; member != nullptr; member = member->next) {
      for (FedNode** link = &remaining.zones; *link != nullptr;) {
        if (intersectWeakenedRaw(scratch.data(), member->zone.matrix(), (*link)->zone.matrix(), dim)) {
          FedNode* joined = *link;
          *link = joined->next;
          --remaining.size;
          joined->next = nullptr;
          *tail = joined;
          tail = &joined->next;
          ++g->size;
        } else {
          link = &(*link)->next;
        }
      }
    }
    group.mergeGroups();
    group.convexReduce();
    joinShorterFirst(&result, g);
  }
  rec->zones = result.zones;
  rec->size = result.size;
}

}  // namespace dbm
