#pragma once
// Scratch arrays whose length follows the dimension: on the stack up to a
// fixed count, which covers the usual models, on the heap beyond it.

#include <cstddef>

namespace dbm {

// n items of T, uninitialised; at most N of them live on the stack.
template <typename T, std::size_t N>
class ScratchArray {
 public:
  explicit ScratchArray(std::size_t n) : data_(n <= N ? local_ : new T[n]) {}
  ~ScratchArray() {
    if (data_ != local_)
      delete[] data_;
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  T* data() { return data_; }
  T& operator[](std::size_t k) { return data_[k]; }

 private:
  T local_[N];
  T* data_;
};

}  // namespace dbm
