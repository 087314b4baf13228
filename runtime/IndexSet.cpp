/*
 * Keeps sets of ints sorted, in one word or a counted array, and pools equal sets. Insertions look
 * for new indices first, so one that adds nothing keeps the array and its sharing. One that does
 * add something writes only to an array this set alone holds, so sets stored in the pool keep
 * their contents and hashes.
 */
#include "runtime/IndexSet.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <iterator>
#include <new>

IndexSet::size_type IndexSet::count(int index) const noexcept {
  return std::binary_search(begin(), end(), index) ? 1 : 0;
}

IndexSet::Array* IndexSet::Array::make(uint32_t capacity) {
  // Header and indices share one block, as items() points just past the header; the indices are
  // left uninitialised. The holder count starts at 1, so the caller stores the array without
  // retain().
  void* memory = ::operator new(sizeof(Array) + std::size_t{capacity} * sizeof(int));
  return new (memory) Array{1, 0, capacity};
}

void IndexSet::release() noexcept {
  Array* array = shared();
  if (array != nullptr && --array->holders == 0) {
    ::operator delete(array);
  }
}

bool IndexSet::insert(int index) {
  const uint64_t raw = bits();
  if (raw == 0) {
    holdOne(index);
    return true;
  }
  if (count(index) != 0) {
    return false;
  }
  if ((raw & 1) != 0) {
    const int one = words_[1];
    Array* array = Array::make(2);
    array->items()[0] = std::min(one, index);
    array->items()[1] = std::max(one, index);
    array->size = 2;
    holdArray(array);
    return true;
  }
  Array* array = toArray(raw);
  if (array->holders > 1 || array->size == array->capacity) {
    // Sets grown one index at a time get room to grow into.
    Array* grown = Array::make(array->size == array->capacity ? 2 * array->capacity : array->capacity);
    std::copy(array->items(), array->items() + array->size, grown->items());
    grown->size = array->size;
    // This may free the old array, so it comes after the copy; a failed allocation above leaves
    // the set unchanged.
    release();
    holdArray(grown);
    array = grown;
  }
  int* items = array->items();
  int* at = std::lower_bound(items, items + array->size, index);
  // Inserting 4 into [2,5,9] finds the place of 5; copying from the back moves 9 and then 5
  // without overwriting either.
  std::copy_backward(at, items + array->size, items + array->size + 1);
  *at = index;
  ++array->size;
  return true;
}

IndexSet IndexSet::fromSorted(std::vector<int> indices) {
  assert(std::adjacent_find(indices.begin(), indices.end(), std::greater_equal<int>()) == indices.end());
  IndexSet set;
  set.assignSorted(indices.begin(), indices.end(), indices.size());
  return set;
}

bool IndexSet::merge(std::vector<int> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  if (items.empty()) {
    return false;
  }
  if (empty()) {
    assignSorted(items.begin(), items.end(), items.size());
    return true;
  }
  if (std::includes(begin(), end(), items.begin(), items.end())) {
    return false;
  }
  // Merged into a separate vector, because assignSorted clears this set first and could free the
  // array being read.
  std::vector<int> merged;
  merged.reserve(size() + items.size());
  std::set_union(begin(), end(), items.begin(), items.end(), std::back_inserter(merged));
  assignSorted(merged.begin(), merged.end(), merged.size());
  return true;
}

bool IndexSet::operator==(const IndexSet& other) const noexcept {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

bool operator==(const IndexSet& set, const std::set<int>& items) noexcept {
  return set.size() == items.size() && std::equal(set.begin(), set.end(), items.begin());
}

std::size_t IndexSetPool::Hash::operator()(const IndexSet& set) const noexcept {
  // FNV-1a over the indices.
  uint64_t hash = 14695981039346656037ull;
  for (int index : set) {
    hash = (hash ^ static_cast<uint32_t>(index)) * 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

IndexSet IndexSetPool::share(const IndexSet& set) {
  if (set.size() <= 1) {
    return set;
  }
  // insert yields the equal set already pooled or stores a copy of this one. The returned copy
  // counts as another holder, so a later insertion into it copies the array first.
  return *sets_.insert(set).first;
}
