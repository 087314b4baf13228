// The text of a zone: its minimal constraints (or every finite bound) in the
// modelling language's syntax, clocks named by the accessor.

#include <string>
#include <vector>

#include "dbm/ClockAccessor.h"
#include "dbm/dbmref.h"
#include "dbm/encoding.h"

namespace dbm {

namespace {

inline const char* comparison(RawBound b) { return isStrict(b) ? "<" : "<="; }

// The two bounds pin the difference to one value when they sum to exactly <=0, as <=3 and <=-3 do.
// A strict bound on either side makes the sum strict, so it does not match.
inline bool isEquality(RawBound b, RawBound opposite) {
  return opposite < RAW_INFINITY && rawSum(b, opposite) == RAW_ZERO_WEAK;
}

}  // namespace

// Marks the entries to print in a bit array with one bit per matrix entry, then walks it row by
// row. An empty zone gives "false", and one with nothing to print gives "true".
std::string dbmref_t::text(const ClockAccessor& clocks, bool allBounds) const {
  if (isEmpty())
    return "false";
  const uint32_t d = dim();
  const RawBound* m = matrix();
  std::vector<uint32_t> bits((d * d + 31) / 32, 0);
  auto isSet = [&bits](uint32_t index) { return (bits[index >> 5] >> (index & 31)) & 1; };
  auto clear = [&bits](uint32_t index) { bits[index >> 5] &= ~(1u << (index & 31)); };
  int64_t remaining;
  bool any = false;
  if (allBounds) {
    for (uint32_t i = 0; i < d; ++i) {
      for (uint32_t j = 0; j < d; ++j) {
        if (i != j && m[i * d + j] < RAW_INFINITY) {
          bits[(i * d + j) >> 5] |= 1u << ((i * d + j) & 31);
          any = true;
        }
      }
    }
    // This counts all entries off the diagonal, infinite ones included, so here it is only an
    // upper limit for the loops.
    remaining = d * (d - 1);
  } else {
    // The inner call fills the bits and its count is passed on, so it has to finish before the
    // trivial bounds are dropped.
    remaining = dropTrivialLowerBounds(m, d, bits.data(), analyzeMinimalGraph(m, d, bits.data()));
    any = remaining > 0;
  }
  if (!any)
    return "true";

  std::string text = "(";
  bool first = true;
  for (uint32_t j = 0; j < d && remaining > 0; ++j) {
    for (uint32_t i = 0; i < d && remaining > 0; ++i) {
      if (!isSet(j * d + i))
        continue;
      const RawBound f = m[j * d + i];
      const RawBound opposite = m[i * d + j];
      std::string constraint;
      // Row 0 bounds 0 - x_i, so the sign is turned and the constant goes first: <=-3 prints as
      // 3<=x.
      if (j == 0) {
        if (isEquality(f, opposite)) {
          constraint = clocks.clockName(i) + "==" + std::to_string(-rawValue(f));
          // An equality covers both directions, so the opposite bit is cleared to avoid printing
          // it twice. It is counted off only if it was set, or the loops would stop before the
          // last constraint.
          if (isSet(i * d))
            --remaining;
          clear(i * d);
        } else {
          constraint = std::to_string(-rawValue(f)) + comparison(f) + clocks.clockName(i);
        }
      } else {
        const std::string left = i >= 1 ? clocks.clockName(j) + "-" + clocks.clockName(i) : clocks.clockName(j);
        if (isEquality(f, opposite)) {
          if (isSet(i * d + j))
            --remaining;
          clear(i * d + j);
          if (i >= 1 && f == RAW_ZERO_WEAK) {
            constraint = clocks.clockName(j) + "==" + clocks.clockName(i);
          } else {
            constraint = left + "==" + std::to_string(rawValue(f));
          }
        } else if (i >= 1 && (f == 0 || f == 1)) {
          constraint = clocks.clockName(j) + comparison(f) + clocks.clockName(i);
        } else {
          constraint = left + comparison(f) + std::to_string(rawValue(f));
        }
      }
      if (!first)
        text += " && ";
      text += constraint;
      first = false;
      --remaining;
    }
  }
  return text + ")";
}

}  // namespace dbm
