#pragma once
// IndexSet: the set of variable indices that a runtime expression reads or
// writes (Expression::reads and ::writes), and IndexSetPool, which lets equal
// sets share one array.
//
// A compiled model holds one such pair per expression and per variable: a
// million variables, and every guard and update of every unrolled edge. The
// set is therefore one machine word rather than a tree: a set of at most one
// index lives in the word itself, a larger one in a sorted array of ints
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
// see each other's changes; the model is built and read on one thread, so
// the array's count is a plain integer.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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
  IndexSet(const IndexSet& other) noexcept : words_{other.words_[0], other.words_[1]} { retain(); }
  IndexSet(IndexSet&& other) noexcept : words_{other.words_[0], other.words_[1]} { other.forget(); }
  IndexSet& operator=(const IndexSet& other) noexcept {
    other.retain();
    release();
    words_[0] = other.words_[0];
    words_[1] = other.words_[1];
    return *this;
  }
  IndexSet& operator=(IndexSet&& other) noexcept {
    if (this != &other) {
      release();
      words_[0] = other.words_[0];
      words_[1] = other.words_[1];
      other.forget();
    }
    return *this;
  }
  ~IndexSet() { release(); }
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
  // duplicates (asserted in debug builds).
  static IndexSet fromSorted(std::vector<int> indices);
  IndexSet& operator=(std::initializer_list<int> items) {
    clear();
    insert(items.begin(), items.end());
    return *this;
  }

  const_iterator begin() const noexcept {
    const Array* array = shared();
    return array == nullptr ? &words_[1] : array->items();
  }
  const_iterator end() const noexcept { return begin() + size(); }
  size_type size() const noexcept {
    const uint64_t raw = bits();
    return (raw & 1) != 0 ? 1 : raw == 0 ? 0 : toArray(raw)->size;
  }
  bool empty() const noexcept { return bits() == 0; }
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
    release();
    forget();
  }

  // The indices as a std::set<int>; also implicitly, for code that takes one.
  std::set<int> toSet() const { return std::set<int>(begin(), end()); }
  operator std::set<int>() const { return toSet(); }  // NOLINT

  bool operator==(const IndexSet& other) const noexcept;
  friend bool operator==(const IndexSet& set, const std::set<int>& items) noexcept;

  // Whether this set shares its array with `other` (for the pool's tests).
  bool sharesStorageWith(const IndexSet& other) const noexcept {
    return shared() != nullptr && shared() == other.shared();
  }

 private:
  friend class IndexSetPool;

  // The array of a set of two or more indices: a count of the sets holding
  // it, the number of indices, the room for them, then the indices.
  struct Array {
    uint32_t holders;
    uint32_t size;
    uint32_t capacity;

    int* items() noexcept { return reinterpret_cast<int*>(this + 1); }
    const int* items() const noexcept { return reinterpret_cast<const int*>(this + 1); }
    // Room for `capacity` indices, held by one set, none stored yet.
    static Array* make(uint32_t capacity);
  };
  static_assert(alignof(Array) <= alignof(int) && sizeof(Array) % alignof(int) == 0);
  // The array's address shares the word with the tag bit of a single index.
  static_assert(std::endian::native == std::endian::little && sizeof(Array*) == sizeof(uint64_t));

  uint64_t bits() const noexcept {
    uint64_t raw;
    std::memcpy(&raw, words_, sizeof raw);
    return raw;
  }
  static Array* toArray(uint64_t raw) noexcept {
    Array* array;
    std::memcpy(&array, &raw, sizeof array);
    return array;
  }
  // The array of a set of two or more indices, else null.
  Array* shared() const noexcept {
    const uint64_t raw = bits();
    return (raw & 1) != 0 || raw == 0 ? nullptr : toArray(raw);
  }
  void holdArray(Array* array) noexcept { std::memcpy(words_, &array, sizeof array); }
  void holdOne(int index) noexcept {
    words_[0] = 1;
    words_[1] = index;
  }
  void retain() const noexcept {
    if (Array* array = shared()) {
      ++array->holders;
    }
  }
  // Gives up this set's hold on its array (the words are left as they are).
  void release() noexcept;
  // The empty set, without releasing anything.
  void forget() noexcept {
    words_[0] = 0;
    words_[1] = 0;
  }

  // Replaces the contents by `n` sorted distinct indices.
  template <typename Iterator>
  void assignSorted(Iterator first, Iterator last, std::size_t n) {
    clear();
    if (n == 1) {
      holdOne(*first);
    } else if (n > 1) {
      Array* array = Array::make(static_cast<uint32_t>(n));
      int* out = array->items();
      for (; first != last; ++first) {
        *out++ = *first;
      }
      array->size = static_cast<uint32_t>(n);
      holdArray(array);
    }
  }
  // Adds the indices of `items` (any order, repeats allowed); true when
  // something was new.
  bool merge(std::vector<int> items);

  // Empty: both words 0. One index: words_[0] is 1 and words_[1] the index.
  // Two or more: the bytes of the Array* (even, being aligned, so the low
  // word never has the tag bit).
  alignas(uint64_t) int32_t words_[2] = {0, 0};
};

// Every expression holds two sets: each costs one word.
static_assert(sizeof(IndexSet) == sizeof(uint64_t));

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
