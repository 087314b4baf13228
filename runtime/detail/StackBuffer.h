#pragma once
// StackBuffer: scratch space for the state operations that need a short-lived
// array sized by the model (bit sets over the clocks, candidate processes,
// copies of a state's variables). Up to N elements live inside the object, so
// a local StackBuffer costs no allocation for the sizes models have; larger
// requests fall back to one heap block, so a model with huge arrays cannot
// overflow the thread's stack. The elements are not initialised.

#include <cstddef>
#include <memory>

namespace runtime::detail {

template <typename T, std::size_t N>
class StackBuffer {
 public:
  explicit StackBuffer(std::size_t count) : data_(count <= N ? inline_ : nullptr) {
    if (data_ == nullptr) {
      heap_.reset(new T[count]);
      data_ = heap_.get();
    }
  }
  StackBuffer(const StackBuffer&) = delete;
  StackBuffer& operator=(const StackBuffer&) = delete;

  T* data() { return data_; }
  T& operator[](std::size_t k) { return data_[k]; }

 private:
  T inline_[N];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

}  // namespace runtime::detail
