/*
 * Checks the hash functions, table-doubling helpers and word-array helpers against fixed answers,
 * hand-worked cases or a plain computation inside the test. The word, half-word and byte hashes
 * share the HashCase record; the rehash helpers run on small chains whose links are walked
 * afterwards. Several array helpers get a buffer one word longer than the length they are told,
 * and the sentinel in that word must survive. Tests of the random-bit helpers reseed std::srand()
 * with one value to replay the numbers drawn, so they depend on one rand() call per word, in
 * order.
 */
#include "base/hash.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {
// Known answers of the word hash over the words 1, 2, ..., n. They were
// computed once and agree with a separate spelling of the algorithm: the
// lookup2 mixing step, a = 0x9e3779b9, b = 0x9e3779b9 + n, c = initial;
// groups of nine words (three triples) front to back, then the remaining
// triples from the last, possibly partial, one down. Lengths around the
// multiples of nine and of three cover every tail shape.
struct HashCase {
  // Counted in units of the function under test: words in the table below, half words or bytes in
  // the later ones.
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

// Starts at 1, so that even the one-word input has a set bit to mix.
std::vector<uint32_t> countingWords(std::size_t n) {
  std::vector<uint32_t> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = static_cast<uint32_t>(i + 1);
  }
  return w;
}
}  // namespace

// Each length appears with initial 0 and with 0x2a, so a hash that ignored the initial value would
// fail on the second half of the table.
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
  // -1, INT32_MIN and INT32_MAX have the same bits as the first three unsigned words, so one
  // expected value serves both calls.
  const int32_t s[] = {-1, INT32_MIN, INT32_MAX, 0, static_cast<int32_t>(0xdeadbeefu)};
  EXPECT_EQ(base::hashWords(s, 5, 0), 0x8975a68au) << "the signed form must hash the same bits";
}

// With no words there is nothing to mix: the pointer must not be read, and a running hash stays as
// it was.
TEST(HashWordsTest, ZeroWordsReturnTheInitialValueWhateverThePointer) {
  for (uint32_t initial : {0u, 1u, 0xdeadbeefu}) {
    EXPECT_EQ(base::hashWords(static_cast<const uint32_t*>(nullptr), 0, initial), initial);
  }
}

namespace {
// The least an entry needs for the singly linked rehash: a next link and a stored hash, which
// spares hashing the contents again when the table grows.
struct Single {
  Single* next;
  uint32_t hash;
};

// Returns the hashes in chain order, so a test can check order as well as membership; a null head
// gives an empty vector.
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
  // The rehash gets the address of this pointer and leaves a larger array behind it; the delete[]
  // at the end therefore frees the new one. The entries are locals that are only relinked.
  Single** table = new Single*[4]();
  Single e6{nullptr, 6}, e2{nullptr, 2}, e10{nullptr, 10}, e5{nullptr, 5};
  // Bucket 2 holds 2 -> 6 -> 10, bucket 1 holds 5.
  table[2] = &e2;
  e2.next = &e6;
  e6.next = &e10;
  table[1] = &e5;
  base::rehashSinglyLinked(&table, &mask);
  // The new mask adds bit 2: hashes 2 and 10 (binary 1010) stay at index 2, 6 (0110) moves to 2 +
  // 4 = 6, and 5 moves from 1 to 5. Entries are pushed one by one at the head of their new chain,
  // so 10 ends up before 2.
  EXPECT_EQ(mask, 7u);
  EXPECT_EQ(chain(table[2]), (std::vector<uint32_t>{10, 2}));  // order reversed
  EXPECT_EQ(chain(table[6]), (std::vector<uint32_t>{6}));
  EXPECT_EQ(chain(table[5]), (std::vector<uint32_t>{5}));
  // Buckets that receive no entry must be null, or a later walk would follow a stray pointer.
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
  // Header 2 falls into bucket 0 under mask 1 and into bucket 2 under mask 3, so the node has to
  // move. Its back link points at a slot of the old array and must be redirected into the new one.
  Node a{nullptr, &table[0], 2};
  table[0] = &a;
  // Node has no member named hash, so the lambda tells the rehash where to read it.
  base::rehashDoublyLinked(&table, &mask, [](const Node* n) { return n->header; });
  EXPECT_EQ(mask, 3u);
  EXPECT_EQ(table[2], &a);
  EXPECT_EQ(a.back, &table[2]);
  delete[] table;
}

TEST(RehashTest, DoublyLinkedTableKeepsBackLinksConsistent) {
  uint32_t mask = 3;
  base::DoublyLinkedEntry** table = new base::DoublyLinkedEntry*[4]();
  // Sized once and for all: the chains hold addresses of the elements and of their next fields,
  // which a growing vector would invalidate.
  std::vector<base::DoublyLinkedEntry> entries(40);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    base::DoublyLinkedEntry& e = entries[i];
    e.hash = static_cast<uint32_t>(random());
    // Inserts at the head of the bucket. A back link holds the address of the pointer that leads
    // to its entry, so the former head must switch from the bucket slot to e.next.
    base::DoublyLinkedEntry** slot = &table[e.hash & mask];
    e.next = *slot;
    if (e.next != nullptr) {
      e.next->back = &e.next;
    }
    e.back = slot;
    *slot = &e;
  }
  // Three doublings take the mask from 3 through 7 and 15 to 31, each working on chains that the
  // one before has built.
  for (int round = 0; round < 3; ++round) {
    base::rehashDoublyLinked(&table, &mask);
    std::size_t seen = 0;
    for (uint32_t i = 0; i <= mask; ++i) {
      // Address of the pointer that leads to the entry visited next: the bucket slot at first,
      // then the next field of the predecessor.
      base::DoublyLinkedEntry** expectedBack = &table[i];
      for (base::DoublyLinkedEntry* e = table[i]; e != nullptr; e = e->next) {
        EXPECT_EQ(e->hash & mask, i) << "hash " << e->hash << " mask " << mask;
        EXPECT_EQ(e->back, expectedBack) << "hash " << e->hash << " mask " << mask;
        expectedBack = &e->next;
        ++seen;
      }
    }
    // Catches entries lost in the split, which a walk over the remaining ones cannot notice.
    EXPECT_EQ(seen, entries.size());
  }
  EXPECT_EQ(mask, 31u);
  delete[] table;
}

TEST(IntArrayTest, CopyFillCompareAcrossGroupBoundaries) {
  // The sizes lie on and beside multiples of eight, so full groups and leftovers are both
  // exercised.
  for (std::size_t n : {0, 1, 7, 8, 9, 16, 23}) {
    std::vector<int32_t> a(n + 1, -1), b(n + 1, -2);
    base::fillInts(a.data(), n, 42);
    EXPECT_EQ(a[n], -1) << "fill wrote past " << n << " words";
    EXPECT_EQ(base::differsFrom(a.data(), n, 42), 0) << "n=" << n;
    base::copyInts(b.data(), a.data(), n);
    EXPECT_EQ(b[n], -2) << "copy wrote past " << n << " words";
    EXPECT_TRUE(base::equalInts(a.data(), b.data(), n)) << "n=" << n;
    // Puts one difference at each position in turn and takes it back, so a comparison that skips
    // an element fails for that i.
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
  // Two null arrays count as equal whatever the length, without a read; a null and a real array
  // differ.
  EXPECT_TRUE(base::equalInts(static_cast<const int32_t*>(nullptr), nullptr, 4));
  EXPECT_FALSE(base::equalInts(static_cast<const int32_t*>(nullptr), &word, 1));
  EXPECT_FALSE(base::equalInts(&word, static_cast<const int32_t*>(nullptr), 1));
}

TEST(IntArrayTest, IndexSetBitsNumbersSetBitsInOrder) {
  uint32_t out[64];
  std::fill(std::begin(out), std::end(out), 99u);
  // Bits 1 and 3 are set, so entry 1 gets 0 and entry 3 gets 1: an entry is addressed by bit
  // position and holds the number of set bits below it.
  const uint32_t single = 0b1010;
  EXPECT_EQ(base::indexSetBits(&single, 1, out), 2u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[3], 1u);
  EXPECT_EQ(out[0], 99u) << "a clear bit's entry was written";

  // The numbering runs on across the word border: bits 0, 31, 32 and 33 get 0 to 3.
  const uint32_t two[2] = {0x80000001u, 0x3u};
  EXPECT_EQ(base::indexSetBits(two, 2, out), 4u);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[31], 1u);
  EXPECT_EQ(out[32], 2u);
  EXPECT_EQ(out[33], 3u);
}

TEST(SortUIntsTest, SortsAsUnsignedValues) {
  // Compared as signed numbers, the values from 0x80000000 up would come out first.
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
      // Even rounds use the full range. Odd rounds draw from just 0, 0x40000000, 0x80000000 and
      // 0xc0000000, which gives many duplicates on both sides of the top bit.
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
  // Doubles near 1e17 lie 16 apart, so adding 2e-6 once rounds back to the same value.
  EXPECT_GT(base::nextDoubleAbove(large, 2e-6), large);
  EXPECT_LT(base::nextDoubleBelow(large, 2e-6), large);
  const double inf = std::numeric_limits<double>::infinity();
  // Nothing lies above infinity, so a search for a larger value could not end; the input has to
  // come back.
  EXPECT_EQ(base::nextDoubleAbove(inf, 2e-6), inf);
  EXPECT_EQ(base::nextDoubleBelow(-inf, 2e-6), -inf);
}

TEST(NextDoubleTest, NaNComesBackAndBadStepsAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(base::nextDoubleAbove(nan, 2e-6)));
  EXPECT_TRUE(std::isnan(base::nextDoubleBelow(nan, 2e-6)));
  // A zero step would never leave the value and a negative one would go the wrong way. A NaN step
  // compares false with everything, so a check written as step <= 0 would let it through.
  EXPECT_THROW(base::nextDoubleAbove(1.0, 0.0), Bug);
  EXPECT_THROW(base::nextDoubleBelow(1.0, -1.0), Bug);
  EXPECT_THROW(base::nextDoubleAbove(1.0, nan), Bug);
}

namespace {
// Known answers of the 16-bit and byte forms of the word hash, computed
// apart from this code: the units in blocks of nine words' worth (18
// units, 36 bytes) and a tail of fewer, each packed into words (first
// unit lowest, a missing unit adding no bits) and mixed as the word
// hash mixes its blocks and tail, with b = 0x9e3779b9 + the unit count.
// The inputs set the units' high bits at every other position; the
// lengths cover each tail shape, partial last words and the block
// boundaries (a block one unit short is a tail, not a block).
uint16_t halfWordInput(std::size_t i) { return static_cast<uint16_t>(0x1234 * (i + 1) + 0x8000 * (i % 2)); }
// Unit 1 is 74 + 128 = 202, or 0xca. The cast keeps the low eight bits, so unit 6 turns from 259
// into 3.
uint8_t byteInput(std::size_t i) { return static_cast<uint8_t>(37 * (i + 1) + 0x80 * (i % 2)); }

// 17 units are all tail, 18 are a bare block and 19 a block with one unit left over; 35, 36 and 37
// do the same around the second block.
const HashCase halfWordCases[] = {
    {0, 0x0u, 0x00000000u},   {1, 0x0u, 0xd339cc8au},   {2, 0x0u, 0xa1383d19u},   {3, 0x0u, 0x691b8a15u},
    {5, 0x0u, 0xe852aa79u},   {6, 0x0u, 0xaf5015a3u},   {7, 0x0u, 0x97cf8d74u},   {11, 0x0u, 0x2262fb25u},
    {12, 0x0u, 0x801b732bu},  {13, 0x0u, 0xa3189eb8u},  {17, 0x0u, 0xf61acb01u},  {18, 0x0u, 0x49eb0dd0u},
    {19, 0x0u, 0x07c5169du},  {20, 0x0u, 0xe95eb31au},  {35, 0x0u, 0x8fa3a17du},  {36, 0x0u, 0xf5d8a2dcu},
    {37, 0x0u, 0x61882f30u},  {0, 0x2au, 0x0000002au},  {1, 0x2au, 0x23db4b82u},  {2, 0x2au, 0xdf378dddu},
    {3, 0x2au, 0x749afe39u},  {5, 0x2au, 0x05b1a868u},  {6, 0x2au, 0x674f204du},  {7, 0x2au, 0xdd6c649bu},
    {11, 0x2au, 0x5c117865u}, {12, 0x2au, 0x5d37d46au}, {13, 0x2au, 0x1382a6b8u}, {17, 0x2au, 0xdd59a291u},
    {18, 0x2au, 0xbe31db2du}, {19, 0x2au, 0x83c1026fu}, {20, 0x2au, 0x0ec702f2u}, {35, 0x2au, 0x3020336au},
    {36, 0x2au, 0x729d33d5u}, {37, 0x2au, 0x3c1a5115u},
};

// 35 bytes are all tail, 36 make one block, 71 a block and a 35-byte tail, 72 two blocks.
const HashCase byteCases[] = {
    {0, 0x0u, 0x00000000u},   {1, 0x0u, 0x228622bcu},   {3, 0x0u, 0x2e78d0ebu},   {4, 0x0u, 0x898e60f5u},
    {5, 0x0u, 0xa835ed10u},   {11, 0x0u, 0xf18bf0f6u},  {12, 0x0u, 0x9800673du},  {13, 0x0u, 0xddb1d23fu},
    {23, 0x0u, 0x23fa9d64u},  {24, 0x0u, 0x74d67e34u},  {25, 0x0u, 0xfca65a51u},  {35, 0x0u, 0x32f560c0u},
    {36, 0x0u, 0x1e3fc738u},  {37, 0x0u, 0x94c89528u},  {40, 0x0u, 0xbbbccad1u},  {71, 0x0u, 0x4fce19f9u},
    {72, 0x0u, 0x3a529b55u},  {73, 0x0u, 0x4e8a1d02u},  {0, 0x2au, 0x0000002au},  {1, 0x2au, 0x3d1a31c2u},
    {3, 0x2au, 0x8a690f6eu},  {4, 0x2au, 0x82eddc3bu},  {5, 0x2au, 0x78234c30u},  {11, 0x2au, 0xc84ec291u},
    {12, 0x2au, 0xd8e4a09au}, {13, 0x2au, 0x631c6345u}, {23, 0x2au, 0x55c7b02bu}, {24, 0x2au, 0x5dae0f30u},
    {25, 0x2au, 0x65ebecd3u}, {35, 0x2au, 0xcd23f8e1u}, {36, 0x2au, 0x84fbccb2u}, {37, 0x2au, 0xe0485da0u},
    {40, 0x2au, 0x85a86b6du}, {71, 0x2au, 0xfa88f3f0u}, {72, 0x2au, 0x5dde5dd3u}, {73, 0x2au, 0x6c19393bu},
};
}  // namespace

namespace {
// Hashes the first c.n units of `input` with `hash` and compares with the case.
template <class Unit, std::size_t N, class Input, class Hash>
void expectKnownAnswers(const HashCase (&cases)[N], Input input, Hash hash, const char* unitName) {
  // Callers must name Unit, since no parameter type mentions it; the table length N is deduced
  // from the array.
  for (const HashCase& c : cases) {
    std::vector<Unit> units(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
      units[i] = input(i);
    }
    EXPECT_EQ(hash(units.data(), c.n, c.initial), c.expected) << c.n << " " << unitName << ", initial " << c.initial;
  }
}
}  // namespace

TEST(HashWordsTest, HalfWordFormKnownAnswers) {
  expectKnownAnswers<uint16_t>(halfWordCases, halfWordInput, base::hashHalfWords, "units");
  // Units with the top bit set: widened as signed values they would spill ones into the upper half
  // of a word and change the result.
  const uint16_t high[] = {0xffff, 0x8000, 0x7fff, 0, 0xbeef};
  EXPECT_EQ(base::hashHalfWords(high, 5, 0), 0xfc29b9c4u);
}

TEST(HashWordsTest, ByteFormKnownAnswers) {
  expectKnownAnswers<uint8_t>(byteCases, byteInput, base::hashBytes, "bytes");
  // Nine bytes fill two words and leave a single byte for a third.
  const uint8_t high[] = {0xff, 0x80, 0x7f, 0, 0xef, 0xbe, 0xad, 0xde, 0x01};
  EXPECT_EQ(base::hashBytes(high, 9, 0), 0x040f7d13u);
}

TEST(RandomBitsTest, FillRandomIntsStoresRandValuesInOrder) {
  for (std::size_t n : {0, 1, 9}) {
    std::vector<uint32_t> words(n + 1, 0xdeadbeefu);
    std::srand(17);
    base::fillRandomInts(words.data(), n);
    // The same seed replays the sequence, so word i must equal the rand() call number i of this
    // second pass.
    std::srand(17);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(words[i], static_cast<uint32_t>(std::rand())) << "n=" << n << " word " << i;
    }
    EXPECT_EQ(words[n], 0xdeadbeefu) << "wrote past " << n << " words";
  }
}

namespace {
unsigned bitCount(const std::vector<uint32_t>& words) {
  unsigned count = 0;
  for (uint32_t w : words) {
    count += static_cast<unsigned>(std::popcount(w));
  }
  return count;
}

// True if every bit set in a is also set in b; b needs at least as many words as a.
bool isSubset(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] & ~b[i]) != 0) {
      return false;
    }
  }
  return true;
}

// Bits are numbered through the array from the lowest bit of word 0: bit 37 is bit 5 of word 1.
bool bitAt(const std::vector<uint32_t>& words, std::size_t bit) { return ((words[bit / 32] >> (bit % 32)) & 1) != 0; }
}  // namespace

TEST(RandomBitsTest, MakeRandomBitsKnownAnswersWhereTheMaskDecides) {
  struct Case {
    std::size_t n;
    uint32_t k;
    uint32_t mask;
    std::vector<uint32_t> expected;
  };
  // The results do not depend on rand(): a mask of all ones makes every drawn word all ones, and a
  // request for no bits or for all of them leaves no choice. For 40 of 96 bits, word 0 supplies
  // 32, word 1 its lowest 8, and word 2 is cleared.
  const Case cases[] = {
      {1, 0, 0, {0}},
      {3, 0, 0xffffffffu, {0, 0, 0}},
      {1, 32, 0, {0xffffffffu}},  // whatever rand() gives, the rest is set from bit 0
      {3, 96, 0, {0xffffffffu, 0xffffffffu, 0xffffffffu}},
      {3, 40, 0xffffffffu, {0xffffffffu, 0xffu, 0}},  // the second word keeps its lowest bits
      {2, 5, 0xffffffffu, {0x1fu, 0}},
      {2, 64, 0xffffffffu, {0xffffffffu, 0xffffffffu}},
      {0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> bits(c.n + 1, 0xdeadbeefu);
    base::makeRandomBits(bits.data(), c.n, c.k, c.mask);
    EXPECT_EQ(bits[c.n], 0xdeadbeefu) << "wrote past " << c.n << " words";
    bits.pop_back();
    EXPECT_EQ(bits, c.expected) << "n=" << c.n << " k=" << c.k << " mask=" << c.mask;
  }
}

TEST(RandomBitsTest, MakeRandomBitsCutsOrFillsTheRandWords) {
  // The words as drawn are mask | rand(), one rand() per word; the result
  // holds exactly k bits and is either a cut of them (whole words, then
  // the lowest bits of one word, then zeros) or the drawn words plus the
  // lowest clear bits.
  struct Case {
    std::size_t n;
    uint32_t k;
    uint32_t mask;
  };
  // Both outcomes are certain to occur. With mask 0x80000000, five words have at least five bits
  // set, so 3 is reached by cutting; with mask 0, four 31-bit values give at most 124 bits, so 127
  // needs filling.
  const Case cases[] = {
      {1, 1, 0},     {3, 20, 0}, {3, 45, 0}, {3, 70, 0}, {4, 127, 0}, {5, 3, 0x80000000u}, {5, 100, 0x0f0f0f0fu},
      {7, 150, 0x1u}};
  for (const Case& c : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      std::srand(seed);
      std::vector<uint32_t> drawn(c.n);
      // Repeats the helper's draws to obtain the words as they were before any bit was cut or
      // added.
      for (uint32_t& w : drawn) {
        w = c.mask | static_cast<uint32_t>(std::rand());
      }
      std::srand(seed);
      std::vector<uint32_t> bits(c.n);
      base::makeRandomBits(bits.data(), c.n, c.k, c.mask);
      const std::string input = "n=" + std::to_string(c.n) + " k=" + std::to_string(c.k) +
                                " mask=" + std::to_string(c.mask) + " seed=" + std::to_string(seed);
      EXPECT_EQ(bitCount(bits), c.k) << input;
      if (bitCount(drawn) >= c.k) {
        EXPECT_TRUE(isSubset(bits, drawn)) << input;
        bool cut = false;
        for (std::size_t i = 0; i < c.n; ++i) {
          // Bits that were drawn but are missing from the result. The first word with such a bit
          // is where the cut lies, and the words after it must be zero.
          const uint32_t dropped = drawn[i] & ~bits[i];
          if (cut) {
            EXPECT_EQ(bits[i], 0u) << input << " word " << i << " after the cut";
          } else if (dropped != 0) {
            cut = true;
            // dropped & -dropped isolates the lowest lost bit. With 10110 drawn and 00110 kept it
            // is 10000, and the kept value being smaller shows that no bit above a lost one
            // survived.
            EXPECT_LT(bits[i], dropped & -dropped) << input << " word " << i << " lost a low bit";
          }
        }
      } else {
        EXPECT_TRUE(isSubset(drawn, bits)) << input;
        // 32 * n, one past the last bit, means that no clear bit has been found yet.
        std::size_t highestAdded = 0, lowestClear = 32 * c.n;
        for (std::size_t bit = 0; bit < 32 * c.n; ++bit) {
          if (bitAt(bits, bit) && !bitAt(drawn, bit)) {
            highestAdded = bit;
          } else if (!bitAt(bits, bit) && lowestClear == 32 * c.n) {
            lowestClear = bit;
          }
        }
        EXPECT_LT(highestAdded, lowestClear) << input << ": bits were added above a clear bit";
      }
    }
  }
}

TEST(RandomBitsTest, MakeRandomBitsRefusesMoreBitsThanTheArrayHolds) {
  uint32_t word = 0;
  // One word cannot hold 33 bits, and no words cannot hold even one, so there is no valid result
  // to return.
  EXPECT_THROW(base::makeRandomBits(&word, 1, 33, 0), Bug);
  EXPECT_THROW(base::makeRandomBits(nullptr, 0, 1, 0), Bug);
}

TEST(RandomBitsTest, MoveBitsBelowKeepsTheCountWhereThereIsRoom) {
  struct Case {
    std::vector<uint32_t> bits;
    std::size_t position;
    std::vector<uint32_t> expected;
  };
  // Bits at or above the position move into the highest clear bits below it. With 0xe0 in word 1
  // and position 37, bits 37 to 39 become 34 to 36, which is 0x1c. Where room runs out the count
  // falls: 0xf at position 2 keeps two of its four bits.
  const Case cases[] = {
      {{0xffff0000u}, 16, {0x0000ffffu}},
      {{0x000000a5u | 0x300u}, 8, {0xf5u}},  // bits 8, 9 fill the clear bits 6 and 4
      {{0x1u, 0x1u}, 32, {0x80000001u, 0}},
      {{0, 0xffffffffu}, 40, {0xffffff00u, 0xffu}},  // bits 32 to 39 are set already
      {{0, 0xe0u}, 37, {0, 0x1cu}},                  // a position inside the second word
      {{0xfu}, 2, {0x3u}},                           // no clear bit below: the moved bits are dropped
      {{0xf0u, 0x1u}, 0, {0, 0}},                    // nothing lies below bit 0
      {{0x5u}, 8, {0x5u}},                           // nothing to move
      {{0x80000000u, 0x80000000u}, 64, {0x80000000u, 0x80000000u}},
      {{0x80000000u}, 100, {0x80000000u}},
      {{0x80000000u, 0x80000000u}, 63, {0x80000000u, 0x40000000u}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> bits = c.bits;
    bits.push_back(0xdeadbeefu);
    // Passes the length without the sentinel. A position at or past the end, such as 64 for two
    // words, leaves the bits unchanged.
    base::moveBitsBelow(bits.data(), c.bits.size(), c.position);
    EXPECT_EQ(bits.back(), 0xdeadbeefu) << "wrote past the array, position " << c.position;
    bits.pop_back();
    EXPECT_EQ(bits, c.expected) << "first word " << c.bits[0] << ", position " << c.position;
  }
}

TEST(RandomBitsTest, CheckIndexSetBitsAcceptsOnlyTheRunningIndices) {
  const uint32_t bits[2] = {0x80000005u, 0x3u};
  uint32_t out[64];
  std::fill(std::begin(out), std::end(out), 77u);  // the entries of clear bits hold junk
  // Bits 0, 2, 31, 32 and 33 are set, hence 5.
  ASSERT_EQ(base::indexSetBits(bits, 2, out), 5u);
  EXPECT_TRUE(base::checkIndexSetBits(bits, 2, out, 5));
  EXPECT_FALSE(base::checkIndexSetBits(bits, 2, out, 4));
  EXPECT_FALSE(base::checkIndexSetBits(bits, 2, out, 6));
  // Goes through the entries of the set bits; one wrong entry is enough for a refusal, and each is
  // restored before the next.
  for (std::size_t entry : {0, 2, 31, 32, 33}) {
    ++out[entry];
    EXPECT_FALSE(base::checkIndexSetBits(bits, 2, out, 5)) << "entry " << entry << " off by one";
    --out[entry];
  }
  // Zero words contain zero set bits, so null arrays pass with count 0 and fail with 1.
  EXPECT_TRUE(base::checkIndexSetBits(nullptr, 0, nullptr, 0));
  EXPECT_FALSE(base::checkIndexSetBits(nullptr, 0, nullptr, 1));
}

TEST(RandomBitsTest, RandomArraysIndexAndCheck) {
  std::srand(29);
  // 0 and 96 are the empty and the full array; 31, 33, 64 and 95 lie on or beside word borders.
  for (uint32_t k : {0u, 1u, 31u, 33u, 64u, 95u, 96u}) {
    uint32_t bits[3];
    // Left uninitialised, since only the entries of set bits are written and later checked.
    uint32_t out[96];
    base::makeRandomBits(bits, 3, k, 0);
    EXPECT_EQ(base::indexSetBits(bits, 3, out), k);
    EXPECT_TRUE(base::checkIndexSetBits(bits, 3, out, k)) << "k=" << k;
  }
}
