#pragma once

// The checked operand stacks of the builders (expressions, types, scope
// frames).

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/Exceptions.h"

namespace ZYNT {

// One of the builders' operand stacks (expressions, types, scope frames).
// Every access is checked: a callback that finds fewer entries than the
// reading protocol promises raises Bug naming the stack and the operation,
// instead of reading past the end of a vector. The builders' callbacks keep
// these stacks balanced on every path, so a Bug here means a reader that
// broke the protocol (or a builder fault), never a model error.
template <typename T>
class BuilderStack {
 public:
  // `what` names the stack in failure texts ("expression stack").
  explicit BuilderStack(const char* what) : what_(what) {}

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  void push(T value) { items_.push_back(std::move(value)); }

  // Removes and returns the top entry.
  T pop(const char* operation = "pop") {
    require(1, operation);
    T value = std::move(items_.back());
    items_.pop_back();
    return value;
  }

  // Removes the top n entries (n may be 0).
  void drop(std::size_t n, const char* operation = "drop") {
    require(n, operation);
    items_.resize(items_.size() - n);
  }

  // The entry `depth` places below the top (0: the top itself).
  T& top(std::size_t depth = 0, const char* operation = "top") {
    require(depth + 1, operation);
    return items_[items_.size() - 1 - depth];
  }
  const T& top(std::size_t depth = 0, const char* operation = "top") const {
    require(depth + 1, operation);
    return items_[items_.size() - 1 - depth];
  }

  // Removes the top n entries and returns them in the order they were
  // pushed (deepest first).
  std::vector<T> take(std::size_t n, const char* operation = "take") {
    require(n, operation);
    std::vector<T> result(std::make_move_iterator(items_.end() - static_cast<std::ptrdiff_t>(n)),
                          std::make_move_iterator(items_.end()));
    items_.resize(items_.size() - n);
    return result;
  }

  // Removes entries until only `depth` remain; nothing when there are fewer.
  void unwindTo(std::size_t depth) {
    if (items_.size() > depth) {
      items_.resize(depth);
    }
  }

  // The entries, bottom first.
  const std::vector<T>& entries() const { return items_; }

 private:
  void require(std::size_t n, const char* operation) const {
    if (items_.size() < n) {
      throw Bug(std::string("builder ") + what_ + ": " + operation + " needs " + std::to_string(n) +
                " entries but holds " + std::to_string(items_.size()));
    }
  }

  const char* what_;
  std::vector<T> items_;
};

// A count of operands announced by a reader; a negative one breaks the
// reading protocol.
inline std::size_t announcedCount(int count, const char* callback) {
  if (count < 0) {
    throw Bug(std::string(callback) + ": negative operand count " + std::to_string(count));
  }
  return static_cast<std::size_t>(count);
}

}  // namespace ZYNT
