#pragma once

// Releasing a model with its memory asked for ahead: long lists of records,
// and the work lists of the node release walks.

#include <cstddef>
#include <cstring>
#include <vector>

namespace ZYNT {

// Empties a list of records first to last, as its destructor would, but
// asks for memory ahead of the record going: the record three places on,
// what fetchNear(record) asks for of the one two places on (its direct
// references, once its own memory has come), and what fetchFar(record)
// asks for of the next one (what those references point at). Records,
// their bodies and the nodes below lie apart in memory; releasing many
// records one after the other otherwise waits for each of these in turn.
template <class List, class Near, class Far>
void releaseAhead(List& records, Near fetchNear, Far fetchFar) {
  auto at = [&](size_t places) {
    auto it = records.begin();
    for (size_t i = 0; i < places && it != records.end(); ++i) {
      ++it;
    }
    return it;
  };
  auto next = at(1);
  auto second = at(2);
  auto third = at(3);
  while (!records.empty()) {
    if (third != records.end()) {
      __builtin_prefetch(&*third);
      ++third;
    }
    if (second != records.end()) {
      fetchNear(*second);
      ++second;
    }
    if (next != records.end()) {
      fetchFar(*next);
      ++next;
    }
    records.pop_front();
  }
}

// The next node of a release walk: the newest one above base on the walk's
// work list, taken off it, or null when none is left. The node under it,
// the one after, is asked for meanwhile.
template <class Node>
Node* takeNextNode(std::vector<Node*>& work, size_t base) noexcept {
  if (work.size() == base) {
    return nullptr;
  }
  Node* next = work.back();
  work.pop_back();
  if (work.size() > base) {
    __builtin_prefetch(work.back());
  }
  return next;
}

// The body a handle points at, for a prefetch (a handle is one pointer).
template <class Handle>
inline const void* bodyOf(const Handle& handle) {
  const void* body = nullptr;
  std::memcpy(&body, &handle, sizeof body);
  return body;
}

}  // namespace ZYNT
