#pragma once
// LiveSet: the live variables of a location, as an immutable sorted array of
// variable indices that copies share.
//
// Copying a LiveSet copies a pointer: the process set-up gives every
// location whose live set has the same contents one shared array, so a
// model whose edges read thousands of global variables keeps one copy of
// them per distinct set of a process instead of one per location. Adding
// elements builds a new array and leaves every other holder of the old one
// untouched. The empty set holds no array.

#include <cstddef>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

class LiveSet {
 public:
  using value_type = int;
  using const_iterator = const int*;
  using iterator = const_iterator;

  // The empty set.
  LiveSet() = default;
  // The set of `indices`, which must be sorted ascending without duplicates
  // (asserted in debug builds).
  static LiveSet fromSorted(std::vector<int> indices);

  const int* begin() const { return items_ ? items_->data() : nullptr; }
  const int* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  // Binary search: O(log size()).
  bool contains(int index) const;

  // Adds every element of `more` not in `excluded`; true when something was
  // new. Costs O(size() + |more| + |excluded|), and builds a new array only
  // when something is new.
  bool add(const std::set<int>& more, const std::set<int>& excluded = {});
  bool add(const LiveSet& more, const std::set<int>& excluded = {});

  // True when both hold the same array (not merely equal contents): the
  // sharing that the process set-up arranges.
  bool sharesArrayWith(const LiveSet& other) const { return items_ != nullptr && items_ == other.items_; }

  friend bool operator==(const LiveSet& a, const LiveSet& b);
  friend bool operator==(const LiveSet& a, const std::set<int>& b);
  // "{1, 4, 9}".
  friend std::ostream& operator<<(std::ostream& out, const LiveSet& set);

 private:
  template <class Range>
  bool addFiltered(const Range& more, const std::set<int>& excluded);

  std::shared_ptr<const std::vector<int>> items_;
};
