// The compressed discrete storage against known answers: the handle words of
// the uniform, single-value and inline encodings, and the header and data
// words of records, for int, pointer and masked vectors, at the boundaries
// where the choice of encoding or width changes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/DataAllocator.h"
#include "storage/CompressIntStorage.h"

namespace storage {
namespace {

using Vector = std::vector<int32_t>;

// A record header keeps only the upper 16 bits of the hash, because its lower half holds the width
// code, flags and count. For 24 values of width 2 the lower half is 1 | (24 << 5) = 0x301, so the
// whole header reads 0x12340301.
constexpr uint32_t HASH = 0x12345678;
constexpr uint32_t HASH_BITS = 0x12340000;

std::string text(const Vector& v) {
  std::ostringstream out;
  for (int32_t x : v) {
    out << x << ' ';
  }
  return out.str();
}

// n ascending indices from first.
std::vector<uint32_t> ascending(uint32_t n, uint32_t first) {
  std::vector<uint32_t> v(n);
  for (uint32_t j = 0; j < n; ++j) {
    v[j] = first + j;
  }
  return v;
}

// The vector j -> f(j) of n values.
template <class F>
Vector generate(uint32_t n, F f) {
  Vector v(n);
  for (uint32_t j = 0; j < n; ++j) {
    v[j] = f(j);
  }
  return v;
}

// GoogleTest builds a new fixture for each test, so record counts start from zero and no test sees
// records of another. The allocator must stay declared before the storage, whose initializer uses
// it.
class CompressIntStorageTest : public ::testing::Test {
 protected:
  ObjectRef<base::DataAllocator> allocator{new base::DataAllocator()};
  ObjectRef<CompressIntStorage> storage{new CompressIntStorage(allocator, 0)};

  // Checks one handle through load, equal and storedCount. The buffer starts filled with 99, so an
  // entry that load leaves unwritten shows up as a mismatch wherever the expected value is not 99.
  // The extra last entry is dropped before the comparison because vectors of different sizes are
  // never equal.
  void expectRoundTrip(const Vector& v, DiscreteHandle h) {
    Vector out(v.size() + 1, 99);
    EXPECT_EQ(v.size(), storage->load(out.data(), h));
    out.pop_back();
    EXPECT_EQ(v, out);
    EXPECT_TRUE(storage->equal(v.data(), static_cast<uint32_t>(v.size()), h));
    EXPECT_EQ(v.size(), storage->storedCount(h));
  }
};

TEST_F(CompressIntStorageTest, HandleWordsOfIntVectors) {
  struct Case {
    Vector values;
    // The low two bits are 1 for uniform and 2 for inline. A uniform handle is count << 2 | 1,
    // with the top bit set for -1. An inline handle has the width code in bits 2-3, then the
    // count, then the fields, which start at bit 9, 8, 7 or 6 for width 1, 2, 4 or 8. For {1, -2,
    // 0} that is 6 | (3 << 4) | (1 << 8) | (2 << 10) = 0x936. A single value is value << 6 | 0xe,
    // which is the width 8 form with count 0: 5 gives 0x14e.
    uint32_t handle;
  };
  const Case cases[] = {
      {{0, 0, 0}, 13},                                                         // uniform 0
      {{-1, -1}, 0x80000009},                                                  // uniform -1
      {Vector(1000, -1), 0x80000000 | 4001},                                   // uniform holds any count below 2^29
      {{5}, 0x14e},                                                            // single value
      {{-3}, 0xffffff4e},                                                      //
      {{128}, 0x200e},                                                         // a single value needs no small width
      {{(1 << 25) - 1}, 0x7fffffce},                                           // largest single value
      {{-(1 << 25)}, 0x8000000e},                                              // smallest single value
      {{1, -2, 0}, 0x936},                                                     // inline width 2
      {{0, -1, -1}, 0xc32},                                                    // inline width 1
      {generate(23, [](uint32_t j) { return -static_cast<int32_t>(j & 1); }),  // 23 fields of width 1
       (23 << 4) | 2 | 0x55555400u},
      {generate(12, [](uint32_t j) { return j % 2 ? 1 : -2; }), (12 << 4) | 6 | 0x66666600u},  // 12 of width 2
      {{-8, 7, 0, 1, 2, 3}, (6 << 4) | 0xa | (0x8u << 7) | (7u << 11) | (1u << 19) | (2u << 23) | (3u << 27)},
      {{127, -128, 1}, 0x601ffe},  // inline width 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.values));
    const DiscreteHandle h = storage->store(c.values.data(), static_cast<uint32_t>(c.values.size()), HASH);
    EXPECT_EQ(c.handle, h);
    expectRoundTrip(c.values, h);
  }
  // Must follow the loop: it shows that none of the cases above fell back to a record.
  EXPECT_EQ(0u, storage->recordCount()) << "handle encodings take no memory";
}

TEST_F(CompressIntStorageTest, RecordsOfIntVectors) {
  struct Case {
    const char* name;
    Vector values;
    // Bits 0-2 hold a code c for the field width 1 << c, bit 3 marks the long form and bits 5-15
    // hold a short count. Eleven bits reach 2047, so 2048 leaves the count bits zero and moves the
    // count to the word after the header.
    uint32_t header;              // without the hash bits
    std::vector<uint32_t> words;  // count word (long form) and the first data words
  };
  const Case cases[] = {
      // 24 values in {0, -1} that are not all equal: width 2, never width 1.
      {"24 values of width 2",
       generate(24, [](uint32_t j) { return -static_cast<int32_t>(j & 1); }),
       1 | (24 << 5),
       {0xcccccccc, 0x0000cccc}},
      {"13 values of width 2", generate(13, [](uint32_t j) { return j % 2 ? 1 : -2; }), 1 | (13 << 5), {0x02666666}},
      {"7 values of width 4", {-8, 7, 0, 1, 2, 3, 4}, 2 | (7 << 5), {0x4321078}},
      {"4 values of width 8", {127, -128, 1, 0}, 3 | (4 << 5), {0x0001807f}},
      {"n = 1 beyond a single value", {1 << 25}, 5 | (1 << 5), {1 << 25}},
      {"width 16", {200, -1}, 4 | (2 << 5), {0xffff00c8}},
      {"width 32", {0x8000, 0}, 5 | (2 << 5), {0x8000, 0}},
      {"2047 values stay short",
       generate(2047, [](uint32_t j) { return static_cast<int32_t>(j % 100); }),
       3 | (2047 << 5),
       {0x03020100}},
      {"2048 values take the long form",
       generate(2048, [](uint32_t j) { return static_cast<int32_t>(j % 100); }),
       3 | 8,
       {2048, 0x03020100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiscreteHandle h = storage->store(c.values.data(), static_cast<uint32_t>(c.values.size()), HASH);
    // Zero low bits tell a record from the tagged handle encodings. The check must be an ASSERT,
    // since the next step uses the handle as an address and a tagged value must not be
    // dereferenced.
    ASSERT_EQ(0u, h & 3);
    const uint32_t* w = reinterpret_cast<const uint32_t*>(h);
    EXPECT_EQ(c.header | HASH_BITS, w[0]);
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(c.words[i], w[1 + i]) << "word " << i + 1;
    }
    expectRoundTrip(c.values, h);
    // Storing equal values under the same hash must find the existing record. The final count
    // relies on this too: two stores per case still leave one record each.
    EXPECT_EQ(h, storage->store(c.values.data(), static_cast<uint32_t>(c.values.size()), HASH));
  }
  EXPECT_EQ(std::size(cases), storage->recordCount());
}

TEST_F(CompressIntStorageTest, EqualComparesWholeValuesNotFieldBits) {
  // Each pair agrees in the low bits that the stored width keeps.
  const Vector stored[] = {{1, -2, 0}, {200, 1}, {0, -1, -1}, {0, 0, 0}, {5}};
  // For example, 5 is binary 101 and its low two bits equal those of 1, while 5 + (1 << 26)
  // differs from 5 only above the 26 bits of a single value. Comparing packed fields alone would
  // call these pairs equal.
  const Vector other[] = {{5, -2, 0}, {200 + 65536, 1}, {0, 1, -1}, {0, 0, 4}, {5 + (1 << 26)}};
  for (std::size_t i = 0; i < std::size(stored); ++i) {
    SCOPED_TRACE(text(stored[i]));
    const DiscreteHandle h = storage->store(stored[i].data(), static_cast<uint32_t>(stored[i].size()), HASH);
    EXPECT_FALSE(storage->equal(other[i].data(), static_cast<uint32_t>(other[i].size()), h));
    // The second vector must also get a handle of its own; sharing one would make its load return
    // the first vector's values.
    EXPECT_NE(h, storage->store(other[i].data(), static_cast<uint32_t>(other[i].size()), HASH));
  }
}

TEST_F(CompressIntStorageTest, PointerVectors) {
  // A table of 1-byte records, so indices reach 0x400000.
  static std::vector<char> records(0x400001);
  const PointerTable bytes{records.data(), 1};
  struct Case {
    const char* name;
    std::vector<uint32_t> indices;
    // Pointers are stored as unsigned table indices. Low bits 3 mark a delta handle, whose first
    // field is the index and whose later fields are steps: {3, 4, 5} becomes 3, 1, 1 in width 2,
    // where absolute fields would need width 4. Low bits 2 mark absolute fields, as for {5, 3},
    // whose step is negative.
    uint32_t handle;  // 0: a record with the header below
    // Bit 4 marks a delta record. It is also set at width 32, although the data words there are
    // the indices themselves.
    uint32_t header;  // without the hash bits
    std::vector<uint32_t> data;
  };
  const Case cases[] = {
      {"delta wins over absolute", {3, 4, 5}, 0x1737, 0, {}},
      {"a decreasing step keeps absolute fields", {5, 3}, 0x1aaa, 0, {}},
      {"absolute width 1", {0, 1, 0, 1}, 0x1442, 0, {}},
      {"largest single index", {0x3fffff}, 0xfffffce, 0, {}},
      {"single index of 0x400000", {0x400000}, 0, 0x25, {0x400000}},
      {"delta record", ascending(24, 100), 0, 3 | 16 | (24 << 5), {0x01010164}},
      {"delta record of width 32 holds plain indices",
       {0x100000, 0x100001, 0x200000},
       0,
       5 | 16 | (3 << 5),
       {0x100000, 0x100001, 0x200000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = static_cast<uint32_t>(c.indices.size());
    std::vector<const void*> pointers(n);
    for (uint32_t j = 0; j < n; ++j) {
      pointers[j] = records.data() + c.indices[j];
    }
    const DiscreteHandle h = storage->storePointers(pointers.data(), n, HASH, bytes);
    if (c.handle != 0) {
      EXPECT_EQ(c.handle, h);
    } else {
      ASSERT_EQ(0u, h & 3);
      const uint32_t* w = reinterpret_cast<const uint32_t*>(h);
      EXPECT_EQ(c.header | HASH_BITS, w[0]);
      for (std::size_t i = 0; i < c.data.size(); ++i) {
        EXPECT_EQ(c.data[i], w[1 + i]) << "data word " << i;
      }
    }
    std::vector<const void*> out(n);
    EXPECT_EQ(n, storage->loadPointers(out.data(), h, bytes));
    EXPECT_EQ(pointers, out);
    EXPECT_TRUE(storage->equalPointers(pointers.data(), n, bytes, h));
    EXPECT_EQ(h, storage->storePointers(pointers.data(), n, HASH, bytes));
  }
}

TEST_F(CompressIntStorageTest, MaskedVectors) {
  struct Case {
    const char* name;
    Vector values;
    // Bit j selects values[j], and only selected values are packed. With mask 0x5, {7, 0, 9}
    // stores 7 and 9 with count 2: 0xe | (2 << 4) | (7 << 6) | (9 << 14) = 0x241ee.
    uint32_t mask;
    uint32_t handle;
  };
  const Case cases[] = {
      {"two selected values of width 8", {7, 0, 9}, 0x5, 0x241ee},
      {"one selected value", {0, -5, 0}, 0x2, 0xfffffece},
      {"all selected, all -1", {-1, -1, -1}, 0x7, 0x8000000d},
      {"two of five selected, all 0", {0, 0, 0, 0, 0}, 0x12, 9},
      {"uniform only when unselected entries share the value", {-1, 0, -1, 0}, 0x5, (2 << 4) | 2 | (3 << 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = static_cast<uint32_t>(c.values.size());
    const DiscreteHandle h = storage->storeMasked(c.values.data(), n, &c.mask, 1, HASH);
    EXPECT_EQ(c.handle, h);
    // Prefilled with 3, which no case contains, so the comparison also proves that loadMasked
    // writes 0 to the unselected entries instead of leaving them alone.
    Vector out(n, 3);
    storage->loadMasked(out.data(), n, h, &c.mask);
    EXPECT_EQ(c.values, out);
    EXPECT_TRUE(storage->equalMasked(c.values.data(), n, h, &c.mask, 1));
  }
}

}  // namespace
}  // namespace storage
