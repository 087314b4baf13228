#pragma once
// Source spans in the pattern that compiled expressions give their code:
// each expression's code moves among the spans of its subexpressions (a few
// distinct spans at small distances from each other), now and then one far
// away or the no-position span. The benchmarks of the program's span table
// and its tests draw their codes from it.

#include <cstdint>
#include <random>

#include "zynt/model/SourceSpan.h"

namespace benchmodels {

class SpanPattern {
 public:
  explicit SpanPattern(uint32_t seed) : random_(seed) {}

  // A number in [0, n) from the pattern's own generator, for the caller's
  // other choices (instructions, repeats).
  int32_t pick(uint32_t n) { return static_cast<int32_t>(random_() % n); }

  ZYNT::SourceSpan next() {
    const int32_t kind = pick(100);
    if (kind < 2) {
      return ZYNT::SourceSpan(0, 0x7fffffff);
    }
    if (kind < 4) {
      base_ = pick(20000000);
      return ZYNT::SourceSpan(base_, base_ + pick(40));
    }
    if (kind < 30) {
      base_ += pick(40);
    }
    const int32_t start = base_ + pick(24) - 12;
    return ZYNT::SourceSpan(start, start + pick(4) * 11 + 1);
  }

 private:
  std::mt19937 random_;
  int32_t base_ = 0;
};

}  // namespace benchmodels
