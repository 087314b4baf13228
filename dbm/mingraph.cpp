// The minimal constraint graph of a closed zone: the fewest entries from which
// closure gives back the whole matrix.

#include "dbm/detail/scratch.h"
#include "dbm/encoding.h"

namespace dbm {

namespace {

inline void setMatrixBit(uint32_t* bits, uint32_t index) { bits[index >> 5] |= 1u << (index & 31); }
inline bool testMatrixBit(const uint32_t* bits, uint32_t index) { return (bits[index >> 5] >> (index & 31)) & 1; }

// Small scratch arrays live on the stack; large dimensions use the heap.
using ScratchIndices = ScratchArray<uint32_t, 256>;

constexpr uint32_t NO_CLASS = 0xffffffff;

}  // namespace

uint32_t analyzeMinimalGraph(const RawBound* m, uint32_t dim, uint32_t* bits) {
  const uint32_t bitWordsCount = (dim * dim + 31) / 32;
  for (uint32_t w = 0; w < bitWordsCount; ++w)
    bits[w] = 0;
  if (dim <= 1)
    return 0;
  if (dim == 2) {
    setMatrixBit(bits, 1);
    if (m[2] < RAW_INFINITY) {
      setMatrixBit(bits, 2);
      return 2;
    }
    return 1;
  }
  // Equality classes: clocks at a constant distance from a smaller clock join
  // its class; nextInClass chains the members in increasing order.
  ScratchIndices classOf(dim), nextInClass(dim), representatives(dim);
  for (uint32_t u = 0; u < dim; ++u) {
    classOf[u] = NO_CLASS;
    nextInClass[u] = NO_CLASS;
  }
  uint32_t repCount = 0;
  for (uint32_t u = 0; u < dim; ++u) {
    if (classOf[u] != NO_CLASS)
      continue;
    classOf[u] = u;
    representatives[repCount++] = u;
    uint32_t last = u;
    for (uint32_t v = u + 1; v < dim; ++v) {
      if (classOf[v] == NO_CLASS && rawValue(m[u * dim + v]) == -rawValue(m[v * dim + u])) {
        classOf[v] = u;
        nextInClass[last] = v;
        last = v;
      }
    }
  }
  uint32_t count = 0;
  // Edges between classes that no path through a third class implies.
  for (uint32_t a = 0; a < repCount; ++a) {
    const uint32_t g = representatives[a];
    for (uint32_t b = 0; b < repCount; ++b) {
      if (a == b)
        continue;
      const uint32_t h = representatives[b];
      const RawBound gh = m[g * dim + h];
      if (gh >= RAW_INFINITY)
        continue;
      bool implied = false;
      for (uint32_t c = 0; c < repCount && !implied; ++c) {
        const uint32_t s = representatives[c];
        if (s == g || s == h)
          continue;
        const RawBound gs = m[g * dim + s], sh = m[s * dim + h];
        implied = gs < RAW_INFINITY && sh < RAW_INFINITY && gh >= rawSum(gs, sh);
      }
      if (!implied) {
        setMatrixBit(bits, g * dim + h);
        ++count;
      }
    }
  }
  // Each class of two or more members: a cycle through its members.
  for (uint32_t a = 0; a < repCount; ++a) {
    const uint32_t first = representatives[a];
    if (nextInClass[first] == NO_CLASS)
      continue;
    uint32_t member = first;
    while (nextInClass[member] != NO_CLASS) {
      setMatrixBit(bits, member * dim + nextInClass[member]);
      ++count;
      member = nextInClass[member];
    }
    setMatrixBit(bits, member * dim + first);
    ++count;
  }
  return count;
}

uint32_t dropTrivialLowerBounds(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count) {
  for (uint32_t i = 1; i < dim; ++i) {
    if (m[i] > 0 && testMatrixBit(bits, i)) {
      bits[i >> 5] &= ~(1u << (i & 31));
      --count;
    }
  }
  return count;
}

}  // namespace dbm
