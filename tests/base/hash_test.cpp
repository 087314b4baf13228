#include "base/hash.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {
// Known answers of the word hash over the words 1, 2, ..., n. They were
// computed once and agree with a separate spelling of the algorithm: the
// lookup2 mixing step, a = 0x9e3779b9, b = 0x9e3779b9 + n, c = initial;
// groups of nine words (three triples) front to back, then the remaining
// triples from the last, possibly partial, one down. Lengths around the
// multiples of nine and of three cover every tail shape.
struct HashCase {
  std::size_t n;
  uint32_t initial;
  uint32_t expected;
};

const HashCase hashCases[] = {
    {0, 0x0u, 0x00000000u},   {1, 0x0u, 0xaf93dea3u},   {2, 0x0u, 0x980e05a5u},   {3, 0x0u, 0x7c2ba399u},
    {4, 0x0u, 0x79ae3e94u},   {5, 0x0u, 0x006cf368u},   {8, 0x0u, 0x28f4831au},   {9, 0x0u, 0x3994fdf1u},
    {10, 0x0u, 0x2bbf4906u},  {11, 0x0u, 0x4846e8dcu},  {12, 0x0u, 0xe54dd946u},  {17, 0x0u, 0xbcfa71eau},
    {18, 0x0u, 0x2e5c494bu},  {19, 0x0u, 0x93bd7f12u},  {26, 0x0u, 0xf6b4ad54u},  {27, 0x0u, 0xace3f7e2u},
    {28, 0x0u, 0x7194be58u},  {30, 0x0u, 0x42228c47u},  {0, 0x2au, 0x0000002au},  {1, 0x2au, 0xf08bee65u},
    {2, 0x2au, 0x3ed05fadu},  {3, 0x2au, 0xad3e25bau},  {4, 0x2au, 0xc528be32u},  {5, 0x2au, 0x75a5bcefu},
    {8, 0x2au, 0x2b0c7949u},  {9, 0x2au, 0x077152f5u},  {10, 0x2au, 0xb7497a4au}, {11, 0x2au, 0x21fcee4eu},
    {12, 0x2au, 0xc2907975u}, {17, 0x2au, 0xb66faa94u}, {18, 0x2au, 0xc63e12f1u}, {19, 0x2au, 0x582c8302u},
    {26, 0x2au, 0x2a0767bbu}, {27, 0x2au, 0xde6cd339u}, {28, 0x2au, 0x8c666b75u}, {30, 0x2au, 0x15ca2fa1u},
};

std::vector<uint32_t> countingWords(std::size_t n) {
  std::vector<uint32_t> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = static_cast<uint32_t>(i + 1);
  }
  return w;
}
}  // namespace

TEST(HashWordsTest, KnownAnswers) {
  for (const HashCase& c : hashCases) {
    std::vector<uint32_t> w = countingWords(c.n);
    EXPECT_EQ(base::hashWords(w.data(), c.n, c.initial), c.expected) << "words 1.." << c.n << ", initial " << c.initial;
  }
}

TEST(HashWordsTest, HighBitsAreMixedAsUnsignedWords) {
  // A signed (arithmetic) right shift in the mixing step would change this.
  const uint32_t w[] = {0xffffffffu, 0x80000000u, 0x7fffffffu, 0u, 0xdeadbeefu};
  EXPECT_EQ(base::hashWords(w, 5, 0), 0x8975a68au);
  const int32_t s[] = {-1, INT32_MIN, INT32_MAX, 0, static_cast<int32_t>(0xdeadbeefu)};
  EXPECT_EQ(base::hashWords(s, 5, 0), 0x8975a68au) << "the signed form must hash the same bits";
}

TEST(HashWordsTest, ZeroWordsReturnTheInitialValueWhateverThePointer) {
  for (uint32_t initial : {0u, 1u, 0xdeadbeefu}) {
    EXPECT_EQ(base::hashWords(static_cast<const uint32_t*>(nullptr), 0, initial), initial);
  }
}

namespace {
struct Single {
  Single* next;
  uint32_t hash;
};

std::vector<uint32_t> chain(Single* head) {
  std::vector<uint32_t> hashes;
  for (; head != nullptr; head = head->next) {
    hashes.push_back(head->hash);
  }
  return hashes;
}
}  // namespace

TEST(RehashTest, SinglyLinkedTableDoublesAndSplitsByTheNewBit) {
  uint32_t mask = 3;
  Single** table = new Single*[4]();
  Single e6{nullptr, 6}, e2{nullptr, 2}, e10{nullptr, 10}, e5{nullptr, 5};
  // Bucket 2 holds 2 -> 6 -> 10, bucket 1 holds 5.
  table[2] = &e2;
  e2.next = &e6;
  e6.next = &e10;
  table[1] = &e5;
  base::rehashSinglyLinked(&table, &mask);
  EXPECT_EQ(mask, 7u);
  EXPECT_EQ(chain(table[2]), (std::vector<uint32_t>{10, 2}));  // order reversed
  EXPECT_EQ(chain(table[6]), (std::vector<uint32_t>{6}));
  EXPECT_EQ(chain(table[5]), (std::vector<uint32_t>{5}));
  for (int i : {0, 1, 3, 4, 7}) {
    EXPECT_EQ(table[i], nullptr) << "bucket " << i;
  }
  delete[] table;
}

TEST(RehashTest, HashWordCanBeReadThroughAnAccessor) {
  struct Node {
    Node* next;
    Node** back;
    uint32_t header;
  };
  uint32_t mask = 1;
  Node** table = new Node*[2]();
  Node a{nullptr, &table[0], 2};
  table[0] = &a;
  base::rehashDoublyLinked(&table, &mask, [](const Node* n) { return n->header; });
  EXPECT_EQ(mask, 3u);
  EXPECT_EQ(table[2], &a);
  EXPECT_EQ(a.back, &table[2]);
  delete[] table;
}

TEST(RehashTest, DoublyLinkedTableKeepsBackLinksConsistent) {
  uint32_t mask = 3;
  base::DoublyLinkedEntry** table = new base::DoublyLinkedEntry*[4]();
  std::vector<base::DoublyLinkedEntry> entries(40);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    base::DoublyLinkedEntry& e = entries[i];
    e.hash = static_cast<uint32_t>(random());
    base::DoublyLinkedEntry** slot = &table[e.hash & mask];
    e.next = *slot;
    if (e.next != nullptr) {
      e.next->back = &e.next;
    }
    e.back = slot;
    *slot = &e;
  }
  for (int round = 0; round < 3; ++round) {
    base::rehashDoublyLinked(&table, &mask);
    std::size_t seen = 0;
    for (uint32_t i = 0; i <= mask; ++i) {
      base::DoublyLinkedEntry** expectedBack = &table[i];
      for (base::DoublyLinkedEntry* e = table[i]; e != nullptr; e = e->next) {
        EXPECT_EQ(e->hash & mask, i) << "hash " << e->hash << " mask " << mask;
        EXPECT_EQ(e->back, expectedBack) << "hash " << e->hash << " mask " << mask;
        expectedBack = &e->next;
        ++seen;
      }
    }
    EXPECT_EQ(seen, entries.size());
  }
  EXPECT_EQ(mask, 31u);
  delete[] table;
}

TEST(IntArrayTest, CopyFillCompareAcrossGroupBoundaries) {
  for (std::size_t n : {0, 1, 7, 8, 9, 16, 23}) {
    std::vector<int32_t> a(n + 1, -1), b(n + 1, -2);
    base::fillInts(a.data(), n, 42);
    EXPECT_EQ(a[n], -1) << "fill wrote past " << n << " words";
    EXPECT_EQ(base::differsFrom(a.data(), n, 42), 0) << "n=" << n;
    base::copyInts(b.data(), a.data(), n);
    EXPECT_EQ(b[n], -2) << "copy wrote past " << n << " words";
    EXPECT_TRUE(base::equalInts(a.data(), b.data(), n)) << "n=" << n;
    for (std::size_t i = 0; i < n; ++i) {
      b[i] = 41;
      EXPECT_FALSE(base::equalInts(a.data(), b.data(), n)) << "n=" << n << " differs at " << i;
      EXPECT_NE(base::differsFrom(b.data(), n, 42), 0) << "n=" << n << " differs at " << i;
      b[i] = 42;
    }
  }
}

TEST(IntArrayTest, EqualIntsOnNullArrays) {
  int32_t word = 0;
  EXPECT_TRUE(base::equalInts(static_cast<const int32_t*>(nullptr), nullptr, 4));
  EXPECT_FALSE(base::equalInts(static_cast<const int32_t*>(nullptr), &word, 1));
  EXPECT_FALSE(base::equalInts(&word, static_cast<const int32_t*>(nullptr), 1));
}

TEST(IntArrayTest, IndexSetBitsNumbersSetBitsInOrder) {
  uint32_t out[64];
  std::fill(std::begin(out), std::end(out), 99u);
  const uint32_t single = 0b1010;
  EXPECT_EQ(base::indexSetBits(&single, 1, out), 2u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[3], 1u);
  EXPECT_EQ(out[0], 99u) << "a clear bit's entry was written";

  const uint32_t two[2] = {0x80000001u, 0x3u};
  EXPECT_EQ(base::indexSetBits(two, 2, out), 4u);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[31], 1u);
  EXPECT_EQ(out[32], 2u);
  EXPECT_EQ(out[33], 3u);
}

TEST(SortUIntsTest, SortsAsUnsignedValues) {
  const std::vector<std::vector<uint32_t>> cases = {
      {},
      {5},
      {0xFFFFFFFFu, 1},
      {1, 0xFFFFFFFFu},
      {0x80000000u, 0x7FFFFFFFu, 0, 0xFFFFFFFFu, 0x80000001u},
      {3, 3, 3, 1, 1, 2, 0x90000000u, 3},
  };
  for (const auto& input : cases) {
    std::vector<uint32_t> v = input;
    base::sortUInts(v.data(), v.size());
    std::vector<uint32_t> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(v, expected) << "input size " << input.size();
  }
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    std::vector<uint32_t> v(random() % 200);
    for (uint32_t& x : v) {
      x = round % 2 == 0 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random() % 4) << 30;
    }
    std::vector<uint32_t> expected = v;
    std::sort(expected.begin(), expected.end());
    base::sortUInts(v.data(), v.size());
    EXPECT_EQ(v, expected) << "random round " << round;
  }
}

TEST(NextDoubleTest, StepsToTheNextDistinguishableValue) {
  EXPECT_DOUBLE_EQ(base::nextDoubleAbove(1.0, 2e-6), 1.000002);
  EXPECT_DOUBLE_EQ(base::nextDoubleBelow(1.0, 2e-6), 0.999998);
  // At 1e17 the step must grow until it crosses one unit in the last place.
  const double large = 1e17;
  EXPECT_GT(base::nextDoubleAbove(large, 2e-6), large);
  EXPECT_LT(base::nextDoubleBelow(large, 2e-6), large);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(base::nextDoubleAbove(inf, 2e-6), inf);
  EXPECT_EQ(base::nextDoubleBelow(-inf, 2e-6), -inf);
}

TEST(NextDoubleTest, NaNComesBackAndBadStepsAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(base::nextDoubleAbove(nan, 2e-6)));
  EXPECT_TRUE(std::isnan(base::nextDoubleBelow(nan, 2e-6)));
  EXPECT_THROW(base::nextDoubleAbove(1.0, 0.0), Bug);
  EXPECT_THROW(base::nextDoubleBelow(1.0, -1.0), Bug);
  EXPECT_THROW(base::nextDoubleAbove(1.0, nan), Bug);
}
