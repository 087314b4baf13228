#pragma once
// A clock bit array on the stack, zeroed over the words its dimension needs.

#include <cstdint>
#include <cstring>

#include "dbm/bounds.h"

namespace dbm {

class LocalClockBits {
 public:
  explicit LocalClockBits(uint32_t dim) : words_(bitWords(dim)) { std::memset(bits_, 0, words_ * sizeof(uint32_t)); }
  void set(uint32_t k) { setBit(bits_, k); }
  bool test(uint32_t k) const { return testBit(bits_, k); }
  uint32_t* data() { return bits_; }
  const uint32_t* data() const { return bits_; }

 private:
  uint32_t words_;
  uint32_t bits_[bitWords(MAX_DIMENSION)];
};

}  // namespace dbm
