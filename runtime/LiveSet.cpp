/*
 * Builds, grows and compares sets of variable indices kept as shared sorted arrays. Both forms of
 * add run through one merge, and a new array replaces the old one only when an index is new.
 * Lookup and comparison rely on the ascending order that fromSorted asserts.
 */
#include "runtime/LiveSet.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <iterator>
#include <utility>

LiveSet LiveSet::fromSorted(std::vector<int> indices) {
  // greater_equal also stops at equal neighbours, so {1, 4, 4} fails as well as {4, 1}.
  assert(std::adjacent_find(indices.begin(), indices.end(), std::greater_equal<int>()) == indices.end());
  LiveSet set;
  if (!indices.empty()) {
    set.items_ = std::make_shared<const std::vector<int>>(std::move(indices));
  }
  return set;
}

bool LiveSet::contains(int index) const { return std::binary_search(begin(), end(), index); }

template <class Range>
bool LiveSet::addFiltered(const Range& more, const std::set<int>& excluded) {
  // Both inputs are sorted: one merge gives the union in order.
  std::vector<int> merged;
  merged.reserve(size() + static_cast<std::size_t>(std::distance(more.begin(), more.end())));
  const int* own = begin();
  const int* ownEnd = end();
  auto skip = excluded.begin();
  bool grew = false;
  // With own {1, 4}, more {2, 4, 9} and excluded {9}, 2 is new, 4 matches and 9 is skipped, giving
  // {1, 2, 4}.
  for (int candidate : more) {
    while (skip != excluded.end() && *skip < candidate) {
      ++skip;
    }
    // Exclusion only prevents adding: an excluded index this set already holds stays.
    if (skip != excluded.end() && *skip == candidate) {
      continue;
    }
    while (own != ownEnd && *own < candidate) {
      merged.push_back(*own++);
    }
    if (own != ownEnd && *own == candidate) {
      merged.push_back(*own++);
    } else {
      merged.push_back(candidate);
      grew = true;
    }
  }
  // Without a new index the merged copy is dropped, so the array stays shared.
  if (grew) {
    merged.insert(merged.end(), own, ownEnd);
    *this = fromSorted(std::move(merged));
  }
  return grew;
}

bool LiveSet::add(const std::set<int>& more, const std::set<int>& excluded) { return addFiltered(more, excluded); }

bool LiveSet::add(const LiveSet& more, const std::set<int>& excluded) {
  // Two empty sets also match here, both holding null.
  if (&more == this || more.items_ == items_) {
    return false;  // nothing of a set is new to itself
  }
  return addFiltered(more, excluded);
}

bool operator==(const LiveSet& a, const LiveSet& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool operator==(const LiveSet& a, const std::set<int>& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

std::ostream& operator<<(std::ostream& out, const LiveSet& set) {
  out << "{";
  const char* separator = "";
  for (int index : set) {
    out << separator << index;
    separator = ", ";
  }
  return out << "}";
}
