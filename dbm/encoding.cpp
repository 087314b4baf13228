#include "dbm/encoding.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Version.h"
#include "dbm/detail/ClockBits.h"
#include "dbm/detail/scratch.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

constexpr uint32_t KIND_SHIFT = 16;
constexpr uint32_t KIND_INVALID_PAIRS = 2;  // 010
constexpr uint32_t KIND_INVALID_PAIRS16 = 3;

inline uint32_t kindOf(uint32_t header) { return (header >> KIND_SHIFT) & 7; }
inline bool is16Bit(uint32_t header) { return (header & ENCODED_16BIT) != 0; }
inline bool isMinimal(uint32_t header) { return (header & ENCODED_MINIMAL) != 0; }
inline bool isPairList(uint32_t header) { return (header & ENCODED_PAIRS) != 0; }
inline uint32_t pairWidthCode(uint32_t header) { return (header >> 19) & 3; }
inline uint32_t matrixBitWords(uint32_t dim) { return (dim * dim + 31) / 32; }

// The analysis of zones up to 181 clocks fits on the stack.
using BitMatrixScratch = ScratchArray<uint32_t, 1024>;

[[noreturn]] void invalidEncoding(const char* what) {
  const std::string line = std::string("\033[1;31mZorvel ") + base::VERSION_TEXT +
                           " fatal error: invalid encoded DBM to " + what + "\033[0;0m\n";
  ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  (void)written;
  std::_Exit(2);
}

inline void checkKind(uint32_t header, const char* what) {
  const uint32_t kind = kindOf(header);
  if (kind == KIND_INVALID_PAIRS || kind == KIND_INVALID_PAIRS16)
    invalidEncoding(what);
}

// The constraint count and the first value word of a minimal-graph encoding.
inline uint32_t minimalCount(const uint32_t* encoded, const uint32_t** values) {
  if (encoded[0] & ENCODED_LONG_COUNT) {
    *values = encoded + 2;
    return encoded[1];
  }
  *values = encoded + 1;
  return encoded[0] >> 22;
}

inline RawBound readValue(const uint32_t* values, uint32_t n, bool b16) {
  if (!b16)
    return static_cast<RawBound>(values[n]);
  const uint32_t word = values[n >> 1];
  const int16_t half = static_cast<int16_t>((n & 1) ? word >> 16 : word & 0xffff);
  return half == ENCODED_16BIT_INFINITY ? RAW_INFINITY : half;
}

inline uint32_t to16(RawBound b) {
  return static_cast<uint16_t>(static_cast<int16_t>(b == RAW_INFINITY ? ENCODED_16BIT_INFINITY : b));
}

inline uint32_t valueWords(uint32_t count, bool b16) { return b16 ? (count + 1) / 2 : count; }

// Walks the kept constraints of a minimal-graph encoding in order, calling
// visit(i, j, bound) until it answers false; answers whether the walk ended.
template <typename Visit>
bool walkKept(const uint32_t* encoded, uint32_t dim, Visit visit) {
  const uint32_t header = encoded[0];
  const uint32_t* values;
  const uint32_t count = minimalCount(encoded, &values);
  const bool b16 = is16Bit(header);
  const uint32_t* structure = values + valueWords(count, b16);
  if (isPairList(header)) {
    const uint32_t fieldBits = 1u << (pairWidthCode(header) + 3);
    const uint32_t indexBits = fieldBits / 2;
    const uint32_t perWord = 32 / fieldBits;
    const uint64_t fieldMask = (uint64_t{1} << fieldBits) - 1;
    const uint32_t indexMask = (1u << indexBits) - 1;
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t field = static_cast<uint32_t>((structure[n / perWord] >> ((n % perWord) * fieldBits)) & fieldMask);
      const uint32_t i = field & indexMask;
      const uint32_t j = static_cast<uint32_t>(static_cast<uint64_t>(field) >> indexBits);
      if (!visit(i, j, readValue(values, n, b16)))
        return false;
    }
    return true;
  }
  const uint32_t cells = dim * dim;
  uint32_t n = 0;
  for (uint32_t w = 0; w * 32 < cells && n < count; ++w) {
    uint32_t bits = structure[w];
    while (bits != 0) {
      const uint32_t index = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      bits &= bits - 1;
      if (!visit(index / dim, index % dim, readValue(values, n, b16)))
        return false;
      ++n;
    }
  }
  return true;
}

// Reads the entries off the diagonal of a full copy in row-major order.
template <typename Visit>
bool walkFull(const uint32_t* encoded, uint32_t dim, Visit visit) {
  const bool b16 = is16Bit(encoded[0]);
  const uint32_t* values = encoded + 1;
  uint32_t n = 0;
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      if (i == j)
        continue;
      if (!visit(i, j, readValue(values, n, b16)))
        return false;
      ++n;
    }
  }
  return true;
}

// The magnitude test of 16-bit values over the finite entries of the matrix.
bool fits16Bit(const RawBound* m, uint32_t dim) {
  uint32_t magnitudes = 0;
  const uint32_t n = dim * dim;
  for (uint32_t k = 0; k < n; ++k) {
    if (m[k] < RAW_INFINITY)
      magnitudes |= static_cast<uint32_t>(m[k] ^ (m[k] >> 31));
  }
  return magnitudes < static_cast<uint32_t>(ENCODED_16BIT_INFINITY);
}

uint32_t* allocateEncoding(uint32_t size, void* context, base::AllocateWordsFunction allocate, uint32_t offset,
                           uint32_t** encoding) {
  uint32_t* block = allocate(offset + size, context);
  *encoding = block + offset;
  return block;
}

uint32_t* encodeSingleWord(uint32_t word, void* context, base::AllocateWordsFunction allocate, uint32_t offset) {
  uint32_t* out;
  uint32_t* block = allocateEncoding(1, context, allocate, offset, &out);
  out[0] = word;
  return block;
}

uint32_t* encodeFull(const RawBound* m, uint32_t dim, bool b16, void* context, base::AllocateWordsFunction allocate,
                     uint32_t offset) {
  const uint32_t entries = dim * (dim - 1);
  uint32_t* out;
  uint32_t* block = allocateEncoding(1 + valueWords(entries, b16), context, allocate, offset, &out);
  out[0] = dim | (b16 ? ENCODED_16BIT : 0);
  uint32_t n = 0;
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      if (i == j)
        continue;
      const RawBound b = m[i * dim + j];
      if (!b16) {
        out[1 + n] = static_cast<uint32_t>(b);
      } else if (n & 1) {
        out[1 + (n >> 1)] |= to16(b) << 16;
      } else {
        out[1 + (n >> 1)] = to16(b);
      }
      ++n;
    }
  }
  return block;
}

// Dimensions 0 to 2 whatever the caller's flags.
uint32_t* encodeSmall(const RawBound* m, uint32_t dim, void* context, base::AllocateWordsFunction allocate,
                      uint32_t offset) {
  if (dim <= 1)
    return encodeSingleWord(dim, context, allocate, offset);
  if (m[1] == RAW_ZERO_WEAK && m[2] == RAW_INFINITY) {
    return encodeSingleWord(2 | ENCODED_MINIMAL | ENCODED_PAIRS, context, allocate, offset);
  }
  uint32_t magnitudes = static_cast<uint32_t>(m[1] ^ (m[1] >> 31));
  if (m[2] < RAW_INFINITY)
    magnitudes |= static_cast<uint32_t>(m[2] ^ (m[2] >> 31));
  return encodeFull(m, 2, magnitudes < static_cast<uint32_t>(ENCODED_16BIT_INFINITY), context, allocate, offset);
}

inline uint32_t pairWidthFor(uint32_t dim) { return dim <= 16 ? 0 : dim <= 256 ? 1 : 2; }

// The minimal-graph encoding of an analysis whose trivial lower bounds are
// already dropped (count > 0, dim >= 3).
uint32_t* encodeMinimal(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count, bool allow16,
                        void* context, base::AllocateWordsFunction allocate, uint32_t offset) {
  const uint32_t l = (allow16 && fits16Bit(m, dim)) ? 1 : 0;
  const uint32_t k = pairWidthFor(dim);
  const uint32_t headerWords = count >= 1024 ? 2 : 1;
  const uint32_t vw = (count + l) >> l;
  const uint32_t full = 1 + ((l + dim * (dim - 1)) >> l);
  const uint32_t bitWordsCount = matrixBitWords(dim);
  const uint32_t withBits = headerWords + vw + bitWordsCount;
  const uint64_t pairBits = static_cast<uint64_t>(count) << (k + 3);
  const uint32_t withPairs = headerWords + vw + static_cast<uint32_t>((pairBits + 31) / 32);
  bool pairs;
  if (full > withBits) {
    pairs = withBits > withPairs;
  } else if (full <= withPairs) {
    return encodeFull(m, dim, l != 0, context, allocate, offset);
  } else {
    pairs = true;
  }
  const uint32_t size = pairs ? withPairs : withBits;
  uint32_t* out;
  uint32_t* block = allocateEncoding(size, context, allocate, offset, &out);
  uint32_t header = dim | ENCODED_MINIMAL | (l ? ENCODED_16BIT : 0);
  if (pairs)
    header |= ENCODED_PAIRS | (k << 19);
  uint32_t* values;
  if (count >= 1024) {
    out[0] = header | ENCODED_LONG_COUNT;
    out[1] = count;
    values = out + 2;
  } else {
    out[0] = header | (count << 22);
    values = out + 1;
  }
  uint32_t* structure = values + vw;
  for (uint32_t w = 0; w < vw; ++w)
    values[w] = 0;
  const uint32_t structureWords = size - headerWords - vw;
  for (uint32_t w = 0; w < structureWords; ++w)
    structure[w] = 0;
  const uint32_t fieldBits = 1u << (k + 3);
  const uint32_t perWord = 32 / fieldBits;
  uint32_t n = 0;
  for (uint32_t w = 0; w < bitWordsCount; ++w) {
    uint32_t word = bits[w];
    while (word != 0) {
      const uint32_t index = w * 32 + static_cast<uint32_t>(__builtin_ctz(word));
      word &= word - 1;
      const RawBound b = m[index];
      if (l) {
        values[n >> 1] |= to16(b) << ((n & 1) * 16);
      } else {
        values[n] = static_cast<uint32_t>(b);
      }
      if (pairs) {
        const uint64_t field = (index / dim) | (static_cast<uint64_t>(index % dim) << (fieldBits / 2));
        structure[n / perWord] |= static_cast<uint32_t>(field << ((n % perWord) * fieldBits));
      }
      ++n;
    }
  }
  if (!pairs) {
    for (uint32_t w = 0; w < bitWordsCount; ++w)
      structure[w] = bits[w];
  }
  return block;
}

// Compares A with the stored entries of a full copy: exact relation or, with
// subsetOnly, Subset or Different.
Relation relationWithFull(const RawBound* m, uint32_t dim, const uint32_t* encoded, bool subsetOnly) {
  bool aLarger = false, aSmaller = false;
  walkFull(encoded, dim, [&](uint32_t i, uint32_t j, RawBound stored) {
    const RawBound a = m[i * dim + j];
    if (a > stored)
      aLarger = true;
    if (a < stored)
      aSmaller = true;
    return !(aLarger && (aSmaller || subsetOnly));
  });
  if (subsetOnly)
    return aLarger ? RELATION_DIFFERENT : RELATION_SUBSET;
  if (aLarger)
    return aSmaller ? RELATION_DIFFERENT : RELATION_SUPERSET;
  return aSmaller ? RELATION_SUBSET : RELATION_EQUAL;
}

// The kept constraints of a minimal-graph encoding as graph edges: entry
// (i,j) is an edge from i to j weighted by its bound, so that entry (s,v) of
// the closed matrix is the weight of the lightest path from s to v. Every
// decode starts from the unconstrained zone, whose lower bounds x_v >= 0 add
// an edge from 0 to each clock weighted <= 0; the kept constraints hold only
// the lower bounds tighter than that.
struct KeptEdge {
  uint32_t from;
  uint32_t to;
  RawBound bound;
};

// The edges of zones with up to this many kept constraints live on the
// stack; relations with larger zones decode them instead.
constexpr uint32_t LOCAL_EDGES = 128;
// Rows of zones up to this dimension live on the stack.
using RowScratch = ScratchArray<RawBound, 64>;

// Writes row s of the closure of the edges' zone (non-empty, dimension dim):
// Bellman-Ford from s, in rounds over every edge until a round changes
// nothing. A non-empty zone has no negative cycle, so dim rounds settle it;
// answers false, the row unspecified, if they did not.
bool closureRowOfEdges(const KeptEdge* edges, uint32_t count, uint32_t dim, uint32_t s, RawBound* row) {
  for (uint32_t v = 0; v < dim; ++v)
    row[v] = RAW_INFINITY;
  row[s] = RAW_ZERO_WEAK;
  for (uint32_t round = 0; round <= dim; ++round) {
    bool changed = false;
    if (row[0] < RAW_INFINITY) {
      // Through clock 0 and x_v >= 0: the sum with <= 0 is row[0] itself.
      for (uint32_t v = 1; v < dim; ++v) {
        if (row[0] < row[v]) {
          row[v] = row[0];
          changed = true;
        }
      }
    }
    for (uint32_t e = 0; e < count; ++e) {
      const RawBound from = row[edges[e].from];
      if (from >= RAW_INFINITY)
        continue;
      const RawBound through = rawSum(from, edges[e].bound);
      if (through < row[edges[e].to]) {
        row[edges[e].to] = through;
        changed = true;
      }
    }
    if (!changed)
      return true;
  }
  return false;
}

// Some entry of row s of B's closure is looser than A's: B is not inside A.
bool rowLeavesMatrix(const KeptEdge* edges, uint32_t count, const RawBound* m, uint32_t dim, uint32_t s) {
  RowScratch row(dim);
  if (!closureRowOfEdges(edges, count, dim, s, row.data()))
    return false;
  const RawBound* a = m + s * dim;
  for (uint32_t v = 0; v < dim; ++v) {
    if (row[v] > a[v])
      return true;
  }
  return false;
}

// The exact relation of A with a minimal-graph encoding B (dimensions
// equal, count kept constraints). A, being closed, lies in B exactly when
// it meets every kept constraint of B; B lies in A exactly when no entry of
// B's closure is looser than A's. Kept constraints are entries of B's
// closure, so one looser than A's entry shows that B is not inside A, and
// one tighter that A is not inside B. When the kept constraints leave the
// question "is B inside A" open, a row of B's closure (the lightest paths
// from one clock over the kept constraints) usually settles it: where B has
// a constraint tighter than A's on x_i - x_j, its points mostly leave A on
// the opposite side, in row j. Only what two rows do not settle is decoded.
Relation exactRelationWithMinimal(const RawBound* m, uint32_t dim, const uint32_t* encoded, uint32_t count,
                                  RawBound* scratch) {
  KeptEdge edges[LOCAL_EDGES];
  const bool collect = count <= LOCAL_EDGES;
  uint32_t n = 0;
  bool aOutside = false;  // some kept bound of B is tighter than A's entry
  bool bOutside = false;  // some kept bound of B is looser than A's entry
  walkKept(encoded, dim, [&](uint32_t i, uint32_t j, RawBound stored) {
    const RawBound a = m[i * dim + j];
    if (stored < a)
      aOutside = true;
    else if (stored > a)
      bOutside = true;
    if (collect)
      edges[n++] = KeptEdge{i, j, stored};
    return !(aOutside && bOutside);
  });
  if (bOutside)
    return aOutside ? RELATION_DIFFERENT : RELATION_SUBSET;
  if (aOutside && collect) {
    uint32_t first = dim;
    for (uint32_t e = 0; e < n; ++e) {
      const uint32_t s = edges[e].to;
      if (edges[e].bound >= m[edges[e].from * dim + s] || s == first)
        continue;
      if (rowLeavesMatrix(edges, n, m, dim, s))
        return RELATION_DIFFERENT;
      if (first != dim)
        break;
      first = s;
    }
  }
  decodeDBM(scratch, encoded);
  return relationRaw(m, scratch, dim);
}

Relation relationImpl(const RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch, bool quick) {
  const uint32_t header = encoded[0];
  if (header <= 1) {
    if (dim != 1)
      return RELATION_DIFFERENT;
    if (m[0] == RAW_ZERO_WEAK)
      return scratch != nullptr ? RELATION_EQUAL : RELATION_SUBSET;
    return RELATION_DIFFERENT;
  }
  if (encodedDimension(encoded) != dim)
    return RELATION_DIFFERENT;
  checkKind(header, "compute relation with");
  if (!isMinimal(header))
    return relationWithFull(m, dim, encoded, scratch == nullptr);
  const uint32_t* values;
  const uint32_t count = minimalCount(encoded, &values);
  if (scratch != nullptr && !quick)
    return exactRelationWithMinimal(m, dim, encoded, count, scratch);
  bool storedLooser = false;
  const bool inside = walkKept(encoded, dim, [&](uint32_t i, uint32_t j, RawBound stored) {
    const RawBound a = m[i * dim + j];
    if (stored < a)
      return false;
    if (stored > a)
      storedLooser = true;
    return true;
  });
  // A stored bound looser than A's entry means B holds points outside A, so
  // Subset and Different are final; otherwise only the decoded zone decides.
  if (scratch == nullptr || storedLooser || inside) {
    return inside ? RELATION_SUBSET : RELATION_DIFFERENT;
  }
  decodeDBM(scratch, encoded);
  return relationRaw(m, scratch, dim);
}

}  // namespace

uint32_t encodedDimension(const uint32_t* encoded) { return encoded[0] & 0xffff; }

uint32_t encodedSizeWords(const uint32_t* encoded) {
  const uint32_t header = encoded[0];
  const uint32_t dim = header & 0xffff;
  const uint32_t b16 = is16Bit(header) ? 1 : 0;
  if (header <= 1)
    return 1;
  if (!isMinimal(header))
    return 1 + ((b16 + dim * (dim - 1)) >> b16);
  const uint32_t* values;
  const uint32_t count = minimalCount(encoded, &values);
  const uint32_t longCount = (header & ENCODED_LONG_COUNT) ? 1 : 0;
  const uint32_t structure =
      isPairList(header)
          ? static_cast<uint32_t>(((static_cast<uint64_t>(count) << (pairWidthCode(header) + 3)) + 31) / 32)
          : matrixBitWords(dim);
  return 1 + longCount + ((b16 + count) >> b16) + structure;
}

uint32_t* encodeDBM(const RawBound* m, uint32_t dim, bool minimal, bool allow16, void* context,
                    base::AllocateWordsFunction allocate, base::FreeWordsFunction release, uint32_t offset) {
  (void)release;
  if (dim < 3)
    return encodeSmall(m, dim, context, allocate, offset);
  if (!minimal)
    return encodeFull(m, dim, allow16 && fits16Bit(m, dim), context, allocate, offset);
  BitMatrixScratch bits(matrixBitWords(dim));
  const uint32_t count = analyzeMinimalGraph(m, dim, bits.data());
  return encodeAnalyzedDBM(m, dim, bits.data(), count, allow16, context, allocate, release, offset);
}

uint32_t* encodeAnalyzedDBM(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count, bool allow16,
                            void* context, base::AllocateWordsFunction allocate, base::FreeWordsFunction release,
                            uint32_t offset) {
  (void)release;
  count = dropTrivialLowerBounds(m, dim, bits, count);
  if (count == 0)
    return encodeSingleWord(dim | ENCODED_MINIMAL | ENCODED_PAIRS, context, allocate, offset);
  if (dim < 3)
    return encodeSmall(m, dim, context, allocate, offset);
  return encodeMinimal(m, dim, bits, count, allow16, context, allocate, offset);
}

uint32_t decodeDBM(RawBound* m, const uint32_t* encoded) {
  const uint32_t header = encoded[0];
  if (header <= 1) {
    // Dimension 0 has no entry to write.
    if (header == 1)
      m[0] = RAW_ZERO_WEAK;
    return header;
  }
  checkKind(header, "read");
  const uint32_t dim = encodedDimension(encoded);
  if (!isMinimal(header)) {
    for (uint32_t i = 0; i < dim; ++i)
      m[i * dim + i] = RAW_ZERO_WEAK;
    walkFull(encoded, dim, [m, dim](uint32_t i, uint32_t j, RawBound b) {
      m[i * dim + j] = b;
      return true;
    });
    return dim;
  }
  setUnconstrainedRaw(m, dim);
  LocalClockBits touched(dim);
  bool anyTouched = false;
  walkKept(encoded, dim, [&](uint32_t i, uint32_t j, RawBound b) {
    m[i * dim + j] = b;
    if (i >= 1) {
      touched.set(i);
      touched.set(j);
      anyTouched = true;
    }
    return true;
  });
  if (anyTouched)
    closeThroughClocksRaw(m, dim, touched.data());
  return dim;
}

uint32_t decodeRowDBM(RawBound* row, const uint32_t* encoded, uint32_t i) {
  const uint32_t header = encoded[0];
  if (header <= 1) {
    if (header == 1)
      row[0] = RAW_ZERO_WEAK;
    return header;
  }
  checkKind(header, "read");
  const uint32_t dim = encodedDimension(encoded);
  if (!isMinimal(header)) {
    row[i] = RAW_ZERO_WEAK;
    walkFull(encoded, dim, [row, i](uint32_t r, uint32_t j, RawBound b) {
      if (r == i)
        row[j] = b;
      return r <= i;
    });
    return dim;
  }
  const uint32_t* values;
  std::vector<KeptEdge> edges(minimalCount(encoded, &values));
  uint32_t n = 0;
  walkKept(encoded, dim, [&](uint32_t from, uint32_t to, RawBound b) {
    edges[n++] = KeptEdge{from, to, b};
    return true;
  });
  if (!closureRowOfEdges(edges.data(), n, dim, i, row)) {
    std::vector<RawBound> m(std::size_t{dim} * dim);
    decodeDBM(m.data(), encoded);
    std::copy_n(m.data() + std::size_t{i} * dim, dim, row);
  }
  return dim;
}

bool equalsEncodedAnalyzed(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t* count, const uint32_t* encoded) {
  const uint32_t header = encoded[0];
  if (header <= 1)
    return dim == 1 && m[0] == RAW_ZERO_WEAK;
  if (encodedDimension(encoded) != dim)
    return false;
  checkKind(header, "compare with");
  if (!isMinimal(header)) {
    return walkFull(encoded, dim, [m, dim](uint32_t i, uint32_t j, RawBound b) { return m[i * dim + j] == b; });
  }
  *count = dropTrivialLowerBounds(m, dim, bits, *count);
  const uint32_t* values;
  const uint32_t storedCount = minimalCount(encoded, &values);
  if (storedCount != *count)
    return false;
  if (storedCount == 0)
    return isUnconstrainedRaw(m, dim);
  if (!isPairList(header)) {
    const uint32_t* storedBits = values + valueWords(storedCount, is16Bit(header));
    const uint32_t bitWordsCount = matrixBitWords(dim);
    for (uint32_t w = 0; w < bitWordsCount; ++w) {
      if (storedBits[w] != bits[w])
        return false;
    }
  }
  return walkKept(encoded, dim, [&](uint32_t i, uint32_t j, RawBound b) {
    const uint32_t index = i * dim + j;
    return i < dim && j < dim && ((bits[index >> 5] >> (index & 31)) & 1) && m[index] == b;
  });
}

bool equalsEncoded(const RawBound* m, uint32_t dim, const uint32_t* encoded) {
  const uint32_t header = encoded[0];
  if (header <= 1 || encodedDimension(encoded) != dim || !isMinimal(header)) {
    return equalsEncodedAnalyzed(m, dim, nullptr, nullptr, encoded);
  }
  checkKind(header, "compare with");
  BitMatrixScratch bits(matrixBitWords(dim));
  uint32_t count = analyzeMinimalGraph(m, dim, bits.data());
  return equalsEncodedAnalyzed(m, dim, bits.data(), &count, encoded);
}

bool equalsEncodedFull(const RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch) {
  const uint32_t header = encoded[0];
  if (header <= 1 || encodedDimension(encoded) != dim || !isMinimal(header)) {
    return equalsEncodedAnalyzed(m, dim, nullptr, nullptr, encoded);
  }
  checkKind(header, "compare with");
  decodeDBM(scratch, encoded);
  for (uint32_t k = 0; k < dim * dim; ++k) {
    if (m[k] != scratch[k])
      return false;
  }
  return true;
}

Relation relationWithEncoded(const RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch) {
  return relationImpl(m, dim, encoded, scratch, false);
}

Relation relationWithEncodedQuick(const RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch) {
  return relationImpl(m, dim, encoded, scratch, true);
}

bool hasZeroLowerBoundsEncoded(const uint32_t* encoded) {
  const uint32_t header = encoded[0];
  if (header <= 1)
    return false;
  checkKind(header, "test");
  const uint32_t dim = encodedDimension(encoded);
  if (!isMinimal(header)) {
    const bool b16 = is16Bit(header);
    for (uint32_t n = 0; n < dim; ++n) {
      if (readValue(encoded + 1, n, b16) <= 0)
        return false;
    }
    return true;
  }
  return walkKept(encoded, dim, [](uint32_t, uint32_t, RawBound b) { return b > 0; });
}

void hullWithEncoded(RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch) {
  if (dim < 2)
    return;
  const uint32_t header = encoded[0];
  checkKind(header, "read");
  if (!isMinimal(header)) {
    walkFull(encoded, dim, [m, dim](uint32_t i, uint32_t j, RawBound b) {
      if (b > m[i * dim + j])
        m[i * dim + j] = b;
      return true;
    });
    return;
  }
  const uint32_t* values;
  if (minimalCount(encoded, &values) == 0) {
    setUnconstrainedRaw(m, dim);
    return;
  }
  decodeDBM(scratch, encoded);
  hullRaw(m, scratch, dim);
}

uint32_t decodeAnalyzedDBM(uint32_t* bits, const uint32_t* encoded, bool decoded, RawBound* m) {
  const uint32_t dim = decoded ? encodedDimension(encoded) : decodeDBM(m, encoded);
  return analyzeMinimalGraph(m, dim, bits);
}

void bitMatrixToPairs(const uint32_t* bits, uint32_t n, uint32_t* out, uint32_t dim) {
  const uint32_t cells = dim * dim;
  uint32_t written = 0;
  for (uint32_t index = 0; index < cells && written < n; ++index) {
    if ((bits[index >> 5] >> (index & 31)) & 1)
      out[written++] = (index / dim) | (index % dim) << 16;
  }
}

uint32_t encodedKindCode(const uint32_t* encoded) {
  static constexpr uint32_t codes[8] = {1, 4, 7, 7, 2, 5, 3, 6};
  if (encoded[0] == 1)
    return 0;
  return codes[kindOf(encoded[0])];
}

}  // namespace dbm
