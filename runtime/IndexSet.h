#pragma once
// IndexSet: the set of variable indices that a runtime expression reads or
// writes (Expression::reads and ::writes), and IndexSetPool, which lets equal
// sets share one array.
//
// A compiled model holds one such pair per expression and per variable: a
// million variables, and every guard and update of every unrolled edge. The
// set is therefore kept as a sorted array of ints rather than a tree: a set
// of at most one index lives in the object itself, a larger one in an array
// shared between copies (copied on the first change of a shared array), so
// copying a set between expressions costs no memory. The compiler hands
// equal sets of many expressions (an edge unrolled over a select, the same
// function called from many edges) through one IndexSetPool, so that they
// share one array too.
//
// Reading it: iteration in increasing order over plain `const int*`, size,
// count; it compares equal to a std::set<int> holding the same indices,
// converts to one and is assigned from one, so code written for
// std::set<int> reads the same.
// Changing it: insert of one index costs the size of the set; insert of a
// range costs a sort of the range and one merge. A change copies a shared
// array first (it tests the array's count), so copies on one thread never
// see each other's changes; the model is built and read on one thread.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

class IndexSet {
 public:
  using value_type = int;
  using size_type = std::size_t;
  using const_iterator = const int*;
  using iterator = const_iterator;

  IndexSet() noexcept = default;
  IndexSet(std::initializer_list<int> items) { insert(items.begin(), items.end()); }
  // Explicit, so that a conditional over an IndexSet and a std::set<int> has
  // the type std::set<int>; assignment from a std::set<int> is implicit.
  explicit IndexSet(const std::set<int>& items) { assignSorted(items.begin(), items.end(), items.size()); }
  IndexSet& operator=(const std::set<int>& items) {
    assignSorted(items.begin(), items.end(), items.size());
    return *this;
  }
  template <typename Iterator>
  IndexSet(Iterator first, Iterator last) {
    insert(first, last);
  }
  // The set of `indices`, which must be sorted ascending without
  // duplicates (asserted in debug builds); their array is taken over.
  static IndexSet fromSorted(std::vector<int> indices);
  IndexSet& operator=(std::initializer_list<int> items) {
    clear();
    insert(items.begin(), items.end());
    return *this;
  }

  const_iterator begin() const noexcept { return size_ <= 1 ? &one_ : many_->data(); }
  const_iterator end() const noexcept { return begin() + size_; }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // 1 when the index is in the set, 0 otherwise (binary search).
  size_type count(int index) const noexcept;
  bool contains(int index) const noexcept { return count(index) != 0; }

  // Adds one index; true when it was not in the set.
  bool insert(int index);
  // Adds every index of the range (any order, repeats allowed); true when
  // something was new. Adding nothing new leaves a shared array shared.
  template <typename Iterator>
  bool insert(Iterator first, Iterator last) {
    std::vector<int> items(first, last);
    return merge(std::move(items));
  }
  bool insert(const IndexSet& other) { return insert(other.begin(), other.end()); }
  void clear() noexcept {
    size_ = 0;
    one_ = 0;
    many_.reset();
  }

  // The indices as a std::set<int>; also implicitly, for code that takes one.
  std::set<int> toSet() const { return std::set<int>(begin(), end()); }
  operator std::set<int>() const { return toSet(); }  // NOLINT

  bool operator==(const IndexSet& other) const noexcept;
  friend bool operator==(const IndexSet& set, const std::set<int>& items) noexcept;

  // Whether this set shares its array with `other` (for the pool's tests).
  bool sharesStorageWith(const IndexSet& other) const noexcept {
    return many_ != nullptr && many_ == other.many_;
  }

 private:
  friend class IndexSetPool;

  // Replaces the contents by `n` sorted distinct indices.
  template <typename Iterator>
  void assignSorted(Iterator first, Iterator last, std::size_t n) {
    clear();
    if (n == 1) {
      one_ = *first;
    } else if (n > 1) {
      many_ = std::make_shared<std::vector<int>>(first, last);
    }
    size_ = static_cast<uint32_t>(n);
  }
  // Adds the indices of `items` (any order, repeats allowed); true when
  // something was new.
  bool merge(std::vector<int> items);

  uint32_t size_ = 0;
  // The one index of a set of size 1.
  int one_ = 0;
  // The indices of a set of size 2 or more, sorted and distinct; possibly
  // shared with copies of this set and with a pool.
  std::shared_ptr<std::vector<int>> many_;
};

// A table of the distinct sets handed to it: `share` answers a set equal to
// its argument whose array is shared with every equal set shared before.
// The arrays stay alive as long as the pool or any set sharing them does.
class IndexSetPool {
 public:
  IndexSet share(const IndexSet& set);
  // Number of distinct sets of two or more indices in the pool.
  std::size_t size() const { return sets_.size(); }

 private:
  struct Hash {
    std::size_t operator()(const IndexSet& set) const noexcept;
  };
  std::unordered_set<IndexSet, Hash> sets_;
};
