#pragma once

// The span of document positions that a node's text covers.

#include <cstdint>

namespace ZYNT {

// A range of document positions (see PositionTable) covered by the text of a
// type or expression node. Positions are 32-bit because they travel through
// the position table and diagnostics in that width.
struct SourceSpan {
  int32_t start;
  int32_t end;

  // The span of a node made without a position.
  static constexpr int32_t unsetEnd = 0x7fffffff;

  constexpr SourceSpan() : start(0), end(unsetEnd) {}
  constexpr SourceSpan(int32_t s, int32_t e) : start(s), end(e) {}

  // Whether this is the span of a node made without a position.
  constexpr bool isUnset() const { return start == 0 && end == unsetEnd; }

  constexpr bool operator==(const SourceSpan&) const = default;
};

}  // namespace ZYNT
