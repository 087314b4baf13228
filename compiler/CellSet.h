#pragma once
// The cells (variable-table indices) that the analysis of an expression
// finds: what it may read, what it certainly writes.
//
// Cells are added in any order and repeats are allowed; the set sorts them
// and drops the repeats when it is read. An expression that calls a function
// over an array adds the array's every cell, for every call site: a tree set
// paid an allocation and a rebalancing for each, this set pays an append.
// The unsorted tail is folded in whenever it has grown as long as the sorted
// part, so repeats never hold more than about twice the set's size.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "runtime/IndexSet.h"

class CellSet {
 public:
  using value_type = int;
  using const_iterator = std::vector<int>::const_iterator;
  using iterator = const_iterator;

  CellSet() = default;
  CellSet(std::initializer_list<int> cells) { insert(cells.begin(), cells.end()); }

  void insert(int cell) {
    cells_.push_back(cell);
    if (cells_.size() >= foldAt_) {
      normalise();
    }
  }
  // Adds every cell of the range (any order, repeats allowed).
  template <typename Iterator>
  void insert(Iterator first, Iterator last) {
    cells_.insert(cells_.end(), first, last);
    if (cells_.size() >= foldAt_) {
      normalise();
    }
  }

  // Reading sorts the set: the iterators run over the cells in increasing
  // order, each once, and stay valid until the next insert.
  const_iterator begin() const {
    normalise();
    return cells_.cbegin();
  }
  const_iterator end() const {
    normalise();
    return cells_.cend();
  }
  std::size_t size() const {
    normalise();
    return cells_.size();
  }
  bool empty() const { return cells_.empty(); }
  bool contains(int cell) const {
    normalise();
    return std::binary_search(cells_.cbegin(), cells_.cend(), cell);
  }
  std::size_t count(int cell) const { return contains(cell) ? 1 : 0; }

  IndexSet toIndexSet() const {
    normalise();
    return IndexSet::fromSorted(cells_);
  }

  friend bool operator==(const CellSet& a, const CellSet& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Sorts the tail added since the last call into the sorted part and drops
  // the repeats.
  void normalise() const {
    if (sorted_ == cells_.size()) {
      return;
    }
    const auto middle = cells_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::sort(middle, cells_.end());
    std::inplace_merge(cells_.begin(), middle, cells_.end());
    cells_.erase(std::unique(cells_.begin(), cells_.end()), cells_.end());
    sorted_ = cells_.size();
    foldAt_ = 2 * sorted_ + FOLD_SLACK;
  }

  static constexpr std::size_t FOLD_SLACK = 1024;

  // Sorted and unique up to sorted_; anything after it is in the order added.
  mutable std::vector<int> cells_;
  mutable std::size_t sorted_ = 0;
  mutable std::size_t foldAt_ = FOLD_SLACK;
};
