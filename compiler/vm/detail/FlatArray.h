#pragma once
// FlatArray: a growing array of trivially copyable elements in one block of
// C heap memory, for the program's code words and packed spans.
//
// A std::vector grows by allocating a block twice as large, copying, and
// freeing the old one: while it copies, both blocks are alive, and once it
// has grown the new one is up to half empty. A large program's code is the
// largest array of an upload, so this array grows with realloc instead,
// which glibc serves for large blocks by remapping their pages (no copy, and
// no second block alive), and by a quarter of its capacity at a time, so
// that little address space is reserved ahead. shrinkToFit gives back what
// is left over once the owner knows the array has stopped growing.
//
// The elements live at data() as a plain array: readers index it directly.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace vmdetail {

template <class T>
class FlatArray {
  static_assert(std::is_trivially_copyable_v<T>, "FlatArray moves its elements as bytes");

 public:
  FlatArray() noexcept = default;
  FlatArray(const FlatArray&) = delete;
  FlatArray& operator=(const FlatArray&) = delete;
  ~FlatArray() { std::free(data_); }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  // The last element; the array must not be empty.
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }
  // Element i; std::out_of_range for i >= size().
  T& at(std::size_t i) {
    if (i >= size_) {
      throw std::out_of_range("FlatArray::at");
    }
    return data_[i];
  }
  const T& at(std::size_t i) const {
    if (i >= size_) {
      throw std::out_of_range("FlatArray::at");
    }
    return data_[i];
  }

  // Appends one element; std::bad_alloc when the array cannot grow (it is
  // unchanged then).
  void push_back(T value) {
    if (size_ == capacity_) {
      grow(size_ + 1);
    }
    data_[size_++] = value;
  }
  // Appends the n elements at `values` (which must not lie in this array);
  // std::bad_alloc as push_back.
  void append(const T* values, std::size_t n) {
    if (n > capacity_ - size_) {
      grow(size_ + n);
    }
    if (n != 0) {
      std::memcpy(data_ + size_, values, n * sizeof(T));
    }
    size_ += n;
  }
  // Appends the first n of the N elements at `values` (n <= N), copying
  // all N when there is room for them (a fixed-size copy, no call), and
  // leaving the ones after the n-th beyond the end; std::bad_alloc as
  // push_back.
  template <std::size_t N>
  void appendFirst(const T (&values)[N], std::size_t n) {
    if (N > capacity_ - size_) {
      grow(size_ + N);
    }
    for (std::size_t i = 0; i < N; ++i) {
      data_[size_ + i] = values[i];
    }
    size_ += n;
  }
  // Drops the last element; the array must not be empty.
  void pop_back() noexcept { --size_; }
  // Drops the elements at n and beyond (n <= size()); keeps the capacity.
  void truncate(std::size_t n) noexcept { size_ = n < size_ ? n : size_; }
  // Makes the capacity the size, giving the rest of the block back. Keeps
  // the old block when the allocator cannot shrink it.
  void shrinkToFit() noexcept {
    if (capacity_ == size_) {
      return;
    }
    if (size_ == 0) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    if (void* block = std::realloc(data_, size_ * sizeof(T))) {
      data_ = static_cast<T*>(block);
      capacity_ = size_;
    }
  }

 private:
  static constexpr std::size_t FIRST_CAPACITY = 256;

  // Makes room for at least `needed` elements: the capacity grows by a
  // quarter, at least to FIRST_CAPACITY and to `needed`.
  void grow(std::size_t needed) {
    std::size_t capacity = capacity_ + capacity_ / 4;
    if (capacity < FIRST_CAPACITY) {
      capacity = FIRST_CAPACITY;
    }
    if (capacity < needed) {
      capacity = needed;
    }
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) {
      throw std::bad_alloc();
    }
    void* block = std::realloc(data_, capacity * sizeof(T));
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    data_ = static_cast<T*>(block);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vmdetail
