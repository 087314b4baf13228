#pragma once
// IntArray: the fixed-length vector of 32-bit integers that holds a state's
// variable values or meta-variable values, and the copy rule shared by every
// state and decorator operation that moves such values around.

#include <cassert>
#include <cstdint>
#include <cstring>

// Copies n values: word by word below 180 values, with one block copy from
// 180 values on (short vectors are the common case and a call costs more than
// the loop there).
inline void copyIntValues(int32_t* destination, const int32_t* source, int n) {
  if (n < 180) {
    for (int k = 0; k < n; ++k) {
      destination[k] = source[k];
    }
  } else {
    std::memcpy(destination, source, static_cast<std::size_t>(n) * sizeof(int32_t));
  }
}

// A length and its owned values. The length never changes after
// construction: assignment copies into the existing storage and requires
// equal lengths (asserted in debug builds).
struct IntArray {
  int length;
  int32_t* values;

  // `length` values, not initialised.
  explicit IntArray(int length) : length(length), values(new int32_t[static_cast<std::size_t>(length)]) {}
  IntArray(const IntArray& other) : IntArray(other.length) { copyIntValues(values, other.values, length); }
  IntArray& operator=(const IntArray& other) {
    assert(length == other.length);
    if (this != &other) {
      copyIntValues(values, other.values, length);
    }
    return *this;
  }
  ~IntArray() { delete[] values; }

  // Sets every value to 0.
  void clear() {
    for (int k = 0; k < length; ++k) {
      values[k] = 0;
    }
  }

  // Equal lengths and equal values.
  bool operator==(const IntArray& other) const {
    return length == other.length &&
           std::memcmp(values, other.values, static_cast<std::size_t>(length) * sizeof(int32_t)) == 0;
  }
  bool operator!=(const IntArray& other) const { return !(*this == other); }
};
