#include "base/hash.h"

#include "base/Exceptions.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace base {
namespace {
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b;
  a -= c;
  a ^= (c >> 13);
  b -= c;
  b -= a;
  b ^= (a << 8);
  c -= a;
  c -= b;
  c ^= (b >> 13);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 16);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 3);
  b -= c;
  b -= a;
  b ^= (a << 10);
  c -= a;
  c -= b;
  c ^= (b >> 15);
}

constexpr uint32_t GOLDEN_RATIO = 0x9e3779b9;

void sortRange(uint32_t* v, std::size_t lo, std::size_t hi) {
  // Quicksort on inclusive bounds; recursion on the left part,
  // iteration on the right one.
  for (;;) {
    if (hi - lo < 2) {
      if (v[lo] > v[hi]) {
        std::swap(v[lo], v[hi]);
      }
      return;
    }
    const uint32_t pivot = v[lo + (hi - lo) / 2];
    // Signed indices: j may step below lo (to lo - 1).
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(lo);
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(hi);
    do {
      while (v[i] < pivot) {
        ++i;
      }
      while (v[j] > pivot) {
        --j;
      }
      if (j < i) {
        break;
      }
      std::swap(v[i], v[j]);
      ++i;
      --j;
    } while (j >= i);
    if (static_cast<std::ptrdiff_t>(lo) < j) {
      sortRange(v, lo, static_cast<std::size_t>(j));
    }
    if (i >= static_cast<std::ptrdiff_t>(hi)) {
      return;
    }
    lo = static_cast<std::size_t>(i);
  }
}

void checkStep(double step) {
  if (!(step > 0.0) || std::isinf(step)) {
    throw Bug("the step of nextDoubleAbove/nextDoubleBelow must be positive and finite");
  }
}
}  // namespace

uint32_t hashWords(const uint32_t* k, std::size_t n, uint32_t initial) {
  uint32_t a = GOLDEN_RATIO;
  uint32_t b = GOLDEN_RATIO + static_cast<uint32_t>(n);
  uint32_t c = initial;
  std::size_t len = n;

  while (len >= 9) {
    a += k[0];
    b += k[1];
    c += k[2];
    mix(a, b, c);
    a += k[3];
    b += k[4];
    c += k[5];
    mix(a, b, c);
    a += k[6];
    b += k[7];
    c += k[8];
    mix(a, b, c);
    k += 9;
    len -= 9;
  }

  // The tail: the last (possibly partial) triple first, then each
  // full triple below it, each followed by a mix.
  switch (len) {
    case 8:
      b += k[7];
      [[fallthrough]];
    case 7:
      a += k[6];
      mix(a, b, c);
      [[fallthrough]];
    case 6:
      c += k[5];
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += k[3];
      mix(a, b, c);
      [[fallthrough]];
    case 3:
      c += k[2];
      [[fallthrough]];
    case 2:
      b += k[1];
      [[fallthrough]];
    case 1:
      a += k[0];
      mix(a, b, c);
      [[fallthrough]];
    case 0:
      break;
  }
  return c;
}

namespace {
// The word hash over units smaller than a word: each group of `PER_WORD`
// units forms one word, the first unit in the low bits (the words a
// little-endian host would read), and a unit absent from a partial word
// adds nothing. Blocks and tail are those of hashWords, in words.
template <class Unit>
uint32_t hashUnits(const Unit* k, std::size_t n, uint32_t initial) {
  constexpr std::size_t PER_WORD = sizeof(uint32_t) / sizeof(Unit);
  constexpr std::size_t UNIT_BITS = 8 * sizeof(Unit);
  // Word j of the units that remain (len of them), zero beyond their end.
  const auto word = [&k](std::size_t j, std::size_t len) {
    uint32_t w = 0;
    for (std::size_t u = 0; u < PER_WORD && j * PER_WORD + u < len; ++u) {
      w |= static_cast<uint32_t>(k[j * PER_WORD + u]) << (UNIT_BITS * u);
    }
    return w;
  };
  uint32_t a = GOLDEN_RATIO;
  uint32_t b = GOLDEN_RATIO + static_cast<uint32_t>(n);
  uint32_t c = initial;
  std::size_t len = n;

  while (len >= 9 * PER_WORD) {
    for (std::size_t j = 0; j < 9; j += 3) {
      a += word(j, len);
      b += word(j + 1, len);
      c += word(j + 2, len);
      mix(a, b, c);
    }
    k += 9 * PER_WORD;
    len -= 9 * PER_WORD;
  }

  // The tail, as in hashWords: the last (possibly partial) triple of
  // words first, then each full triple below it.
  const std::size_t words = (len + PER_WORD - 1) / PER_WORD;
  for (std::size_t j = (words + 2) / 3 * 3; j != 0;) {
    j -= 3;
    a += word(j, len);
    b += word(j + 1, len);
    c += word(j + 2, len);
    mix(a, b, c);
  }
  return c;
}
}  // namespace

uint32_t hashHalfWords(const uint16_t* units, std::size_t n, uint32_t initial) { return hashUnits(units, n, initial); }

uint32_t hashBytes(const uint8_t* bytes, std::size_t n, uint32_t initial) { return hashUnits(bytes, n, initial); }

// The array helpers below run on every zone operation: the n mod 8
// leading words first, then groups of 8 per iteration.

void copyInts(int32_t* dst, const int32_t* src, std::size_t n) {
  if (n != 0) {
    std::memcpy(dst, src, n * sizeof(int32_t));
  }
}

void fillInts(int32_t* dst, std::size_t n, int32_t value) {
  std::size_t head = n & 7;
  for (std::size_t i = 0; i < head; ++i) {
    dst[i] = value;
  }
  for (std::size_t i = head; i < n; i += 8) {
    dst[i] = value;
    dst[i + 1] = value;
    dst[i + 2] = value;
    dst[i + 3] = value;
    dst[i + 4] = value;
    dst[i + 5] = value;
    dst[i + 6] = value;
    dst[i + 7] = value;
  }
}

int differsFrom(const int32_t* words, std::size_t n, int32_t value) {
  uint32_t diff = 0;
  std::size_t head = n & 7;
  for (std::size_t i = 0; i < head; ++i) {
    diff |= static_cast<uint32_t>(words[i] ^ value);
  }
  for (std::size_t i = head; i < n && diff == 0; i += 8) {
    diff |= static_cast<uint32_t>(words[i] ^ value) | static_cast<uint32_t>(words[i + 1] ^ value) |
            static_cast<uint32_t>(words[i + 2] ^ value) | static_cast<uint32_t>(words[i + 3] ^ value) |
            static_cast<uint32_t>(words[i + 4] ^ value) | static_cast<uint32_t>(words[i + 5] ^ value) |
            static_cast<uint32_t>(words[i + 6] ^ value) | static_cast<uint32_t>(words[i + 7] ^ value);
  }
  return diff != 0 ? 1 : 0;
}

bool equalInts(const int32_t* a, const int32_t* b, std::size_t n) {
  if (a == b) {
    return true;
  }
  if (a == nullptr || b == nullptr) {
    return false;
  }
  std::size_t head = n & 7;
  uint32_t diff = 0;
  for (std::size_t i = 0; i < head; ++i) {
    diff |= static_cast<uint32_t>(a[i] ^ b[i]);
  }
  if (diff != 0) {
    return false;
  }
  for (std::size_t i = head; i < n; i += 8) {
    diff = static_cast<uint32_t>(a[i] ^ b[i]) | static_cast<uint32_t>(a[i + 1] ^ b[i + 1]) |
           static_cast<uint32_t>(a[i + 2] ^ b[i + 2]) | static_cast<uint32_t>(a[i + 3] ^ b[i + 3]) |
           static_cast<uint32_t>(a[i + 4] ^ b[i + 4]) | static_cast<uint32_t>(a[i + 5] ^ b[i + 5]) |
           static_cast<uint32_t>(a[i + 6] ^ b[i + 6]) | static_cast<uint32_t>(a[i + 7] ^ b[i + 7]);
    if (diff != 0) {
      return false;
    }
  }
  return true;
}

uint32_t indexSetBits(const uint32_t* bits, std::size_t n, uint32_t* out) {
  uint32_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t word = bits[i];
    for (uint32_t j = 0; word != 0; ++j, word >>= 1) {
      if ((word & 1) != 0) {
        out[32 * i + j] = count++;
      }
    }
  }
  return count;
}

void sortUInts(uint32_t* words, std::size_t n) {
  if (n >= 2) {
    sortRange(words, 0, n - 1);
  }
}

double nextDoubleAbove(double x, double step) {
  if (std::isnan(x) || std::isinf(x)) {
    return x;
  }
  checkStep(step);
  double r = x + step;
  while (!(r > x)) {
    step *= 2;
    r = x + step;
  }
  return r;
}

double nextDoubleBelow(double x, double step) {
  if (std::isnan(x) || std::isinf(x)) {
    return x;
  }
  checkStep(step);
  double r = x - step;
  while (!(r < x)) {
    step *= 2;
    r = x - step;
  }
  return r;
}

// Test utilities: random word and bit arrays for exercising the helpers
// above and the zone library's bit-array code.

void fillRandomInts(uint32_t* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i] = static_cast<uint32_t>(std::rand());
  }
}

void makeRandomBits(uint32_t* bits, std::size_t n, uint32_t k, uint32_t mask) {
  if (k > 32 * n) {
    throw Bug("makeRandomBits: more set bits asked for than the array holds");
  }
  uint32_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t word = mask | static_cast<uint32_t>(std::rand());
    // Keep the lowest set bits of the word that would go beyond k;
    // words after it get none.
    const uint32_t room = k - count;
    while (static_cast<uint32_t>(std::popcount(word)) > room) {
      word &= ~(uint32_t{0x80000000u} >> std::countl_zero(word));
    }
    bits[i] = word;
    count += static_cast<uint32_t>(std::popcount(word));
  }
  for (std::size_t bit = 0; count < k; ++bit) {
    const uint32_t b = uint32_t{1} << (bit % 32);
    if ((bits[bit / 32] & b) == 0) {
      bits[bit / 32] |= b;
      ++count;
    }
  }
}

void moveBitsBelow(uint32_t* bits, std::size_t n, std::size_t position) {
  uint32_t moved = 0;
  for (std::size_t i = position / 32; i < n; ++i) {
    const uint32_t above = i == position / 32 ? ~uint32_t{0} << (position % 32) : ~uint32_t{0};
    moved += static_cast<uint32_t>(std::popcount(bits[i] & above));
    bits[i] &= ~above;
  }
  for (std::size_t bit = position; moved != 0 && bit != 0;) {
    --bit;
    const uint32_t b = uint32_t{1} << (bit % 32);
    if ((bits[bit / 32] & b) == 0) {
      bits[bit / 32] |= b;
      --moved;
    }
  }
}

bool checkIndexSetBits(const uint32_t* bits, std::size_t n, const uint32_t* indices, uint32_t count) {
  uint32_t running = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (uint32_t word = bits[i]; word != 0; word &= word - 1) {
      if (indices[32 * i + static_cast<std::size_t>(std::countr_zero(word))] != running++) {
        return false;
      }
    }
  }
  return running == count;
}

uint32_t initialIndexShift(uint32_t buckets) {
  if (buckets < LEAST_KEPT_HASH_BUCKETS || buckets > KEPT_HASH_BUCKETS || !std::has_single_bit(buckets)) {
    throw Bug("A hash table cannot start with " + std::to_string(buckets) + " buckets");
  }
  return static_cast<uint32_t>(16 - std::countr_zero(buckets));
}

}  // namespace base
