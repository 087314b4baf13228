#include "runtime/IndexSet.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <iterator>

IndexSet::size_type IndexSet::count(int index) const noexcept {
  return std::binary_search(begin(), end(), index) ? 1 : 0;
}

bool IndexSet::insert(int index) {
  if (size_ == 0) {
    one_ = index;
    size_ = 1;
    return true;
  }
  if (count(index) != 0) {
    return false;
  }
  if (size_ == 1) {
    many_ = std::make_shared<std::vector<int>>(
        std::initializer_list<int>{std::min(one_, index), std::max(one_, index)});
    size_ = 2;
    return true;
  }
  if (many_.use_count() > 1) {
    many_ = std::make_shared<std::vector<int>>(*many_);
  }
  many_->insert(std::lower_bound(many_->begin(), many_->end(), index), index);
  ++size_;
  return true;
}

IndexSet IndexSet::fromSorted(std::vector<int> indices) {
  assert(std::adjacent_find(indices.begin(), indices.end(), std::greater_equal<int>()) == indices.end());
  IndexSet set;
  set.size_ = static_cast<uint32_t>(indices.size());
  if (indices.size() == 1) {
    set.one_ = indices.front();
  } else if (indices.size() > 1) {
    set.many_ = std::make_shared<std::vector<int>>(std::move(indices));
  }
  return set;
}

bool IndexSet::merge(std::vector<int> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  if (items.empty()) {
    return false;
  }
  if (size_ == 0) {
    assignSorted(items.begin(), items.end(), items.size());
    return true;
  }
  if (std::includes(begin(), end(), items.begin(), items.end())) {
    return false;
  }
  std::vector<int> merged;
  merged.reserve(size_ + items.size());
  std::set_union(begin(), end(), items.begin(), items.end(), std::back_inserter(merged));
  assignSorted(merged.begin(), merged.end(), merged.size());
  return true;
}

bool IndexSet::operator==(const IndexSet& other) const noexcept {
  return size_ == other.size_ && std::equal(begin(), end(), other.begin());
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
  return *sets_.insert(set).first;
}
