// The contract that both discrete storage kinds keep: interning per family,
// the empty vector, clear, masked loads, linked loads, and a seeded random
// round trip of int, pointer and masked vectors of every shape the codecs
// distinguish (uniform, single value, each inline width, each record width,
// short and long records).

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/DataAllocator.h"
#include "base/hash.h"
#include "storage/DiscreteStorage.h"

namespace storage {
namespace {

using Vector = std::vector<int32_t>;

// Storage calls take their hash from the caller, so every store of the same contents has to pass
// the same hash. The fixed third argument 0 makes the result depend on the values and their count
// alone.
uint32_t hashOf(const Vector& v) { return base::hashWords(v.data(), v.size(), 0); }

// Used in failure messages. The count comes last so that a long vector still shows its length,
// which decides the record shape.
std::string text(const Vector& v) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    out << (i ? ", " : "") << v[i];
  }
  out << "] (" << v.size() << " values)";
  return out.str();
}

// The parameter is the storage kind, so each TEST_P runs once for kind 0 and once for kind 1.
// Every test gets a fresh allocator and storage; allocator is declared first because the
// initializer of storage uses it.
class DiscreteStorageTest : public ::testing::TestWithParam<int> {
 protected:
  ObjectRef<base::DataAllocator> allocator{new base::DataAllocator()};
  ObjectRef<DiscreteStorage> storage = createDiscreteStorage(allocator, 0, GetParam());

  DiscreteHandle store(const Vector& v) { return storage->store(v.data(), static_cast<uint32_t>(v.size()), hashOf(v)); }

  Vector load(DiscreteHandle h) {
    // The buffer is one longer than the stored count and filled with 12345. If load writes one
    // entry too many, the spare entry changes and the check on out[n] reports it; the resize then
    // drops the spare, so callers can compare whole vectors.
    Vector out(storage->storedCount(h) + 1, 12345);  // one spare entry must stay untouched
    const uint32_t n = storage->load(out.data(), h);
    EXPECT_EQ(12345, out[n]) << "load wrote past the stored count";
    out.resize(n);
    return out;
  }
};

TEST_P(DiscreteStorageTest, EmptyVectorIsHandleZero) {
  const int32_t value = 7;
  // The hash 99 shows that a count of 0 gives handle 0 whatever hash comes with it.
  EXPECT_EQ(0u, storage->store(&value, 0, 99));
  int32_t out = 42;
  EXPECT_EQ(0u, storage->load(&out, 0));
  EXPECT_EQ(42, out);
  EXPECT_TRUE(storage->equal(&value, 0, 0));
  EXPECT_FALSE(storage->equal(&value, 1, 0));
  EXPECT_EQ(0u, storage->storedCount(0));

  const void* pointer = nullptr;
  // The second member of PointerTable is the size of one record in bytes, here 4 for an int32_t.
  // The pointer vector follows the same rule as the int vector: count 0 gives handle 0, and
  // loading that writes nothing.
  EXPECT_EQ(0u, storage->storePointers(&pointer, 0, 5, PointerTable{&value, 4}));
  EXPECT_EQ(0u, storage->loadPointers(&pointer, 0, PointerTable{&value, 4}));
}

TEST_P(DiscreteStorageTest, EqualVectorsShareOneHandleAndRecord) {
  // Vectors chosen to need records in both kinds.
  const Vector a = {1000, -70000, 3, 123456789, 0, 0, 0, 5};
  // Differs from a in the last entry only, so a comparison that stops early would give both
  // vectors one handle.
  const Vector b = {1000, -70000, 3, 123456789, 0, 0, 0, 6};
  const DiscreteHandle ha = store(a);
  EXPECT_EQ(ha, store(a));
  // The copy lies at another address, so finding ha again shows that vectors are matched by
  // contents.
  EXPECT_EQ(ha, store(Vector(a)));
  const DiscreteHandle hb = store(b);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(a, load(ha));
  EXPECT_EQ(b, load(hb));
  EXPECT_TRUE(storage->equal(a.data(), 8, ha));
  EXPECT_FALSE(storage->equal(b.data(), 8, ha));
  // The first seven entries agree with the record, so only the length can tell the two apart.
  EXPECT_FALSE(storage->equal(a.data(), 7, ha));
  // Records are never freed one by one.
  storage->release(ha);
  EXPECT_EQ(a, load(ha));
  EXPECT_EQ(ha, store(a));
}

TEST_P(DiscreteStorageTest, ClearForgetsRecordsButKeepsThemReadable) {
  const Vector a = {1000, -70000, 3, 123456789};
  const DiscreteHandle before = store(a);
  // After clear the lookup no longer finds a, so the same contents and hash lead to a new handle.
  // Interning then starts over: the last store has to find that new handle again.
  storage->clear();
  const DiscreteHandle after = store(a);
  EXPECT_NE(before, after);
  EXPECT_EQ(a, load(after));
  EXPECT_EQ(after, store(a));
}

TEST_P(DiscreteStorageTest, MaskedLoadsWriteZerosWhereTheMaskSelectsNothing) {
  // Entries 1, 4 and 33 of a 40-entry vector.
  const uint32_t mask[2] = {(1u << 1) | (1u << 4), 1u << 1};
  // Entries that the mask leaves out are 0 here, which is what loadMasked writes for them. That is
  // why the loaded vector can be compared with v as a whole.
  Vector v(40, 0);
  v[1] = 300;
  v[4] = -2;
  v[33] = 77777;
  // Entry 33 is bit 1 of the second word, as 33 = 32 + 1, so 40 entries need two mask words. The
  // hash 11 is arbitrary, but the repeated store below has to pass it again to find the same
  // handle.
  const DiscreteHandle h = storage->storeMasked(v.data(), 40, mask, 2, 11);
  EXPECT_EQ(3u, storage->storedCount(h));
  // Filled with 9 so that the zeros found afterwards must have been written by loadMasked.
  Vector out(40, 9);
  EXPECT_EQ(3u, storage->loadMasked(out.data(), 40, h, mask));
  EXPECT_EQ(v, out);
  EXPECT_TRUE(storage->equalMasked(v.data(), 40, h, mask, 2));
  EXPECT_EQ(h, storage->storeMasked(v.data(), 40, mask, 2, 11));

  // Only the first mask word: entry 33 is not selected.
  EXPECT_FALSE(storage->equalMasked(v.data(), 40, h, mask, 1));

  // Handle 0: count zeros.
  Vector zeros(40, 9);
  // The mask still selects three entries, but handle 0 holds no values, so all 40 entries become 0
  // and the returned count is 0.
  EXPECT_EQ(0u, storage->loadMasked(zeros.data(), 40, 0, mask));
  EXPECT_EQ(Vector(40, 0), zeros);
  const uint32_t none[2] = {0, 0};
  // An empty selection yields handle 0 even though v has nonzero entries and the hash is not 0.
  EXPECT_EQ(0u, storage->storeMasked(v.data(), 40, none, 2, 11));
  EXPECT_TRUE(storage->equalMasked(v.data(), 40, 0, none, 2));
  EXPECT_FALSE(storage->equalMasked(v.data(), 40, 0, mask, 2));
}

TEST_P(DiscreteStorageTest, MaskBitsBeyondTheVectorSelectNothing) {
  // Bits 5-31 lie beyond a 5-entry vector: only entries 0 and 2 count.
  const uint32_t mask[1] = {0xffffffe5u};
  const Vector v = {4, 0, -9, 0, 0};
  const DiscreteHandle h = storage->storeMasked(v.data(), 5, mask, 1, 3);
  // The mask word has 29 bits set: bits 0 and 2, and the 27 bits from 5 to 31. Counting bits
  // without cutting the word to five entries would give 29 instead of 2.
  EXPECT_EQ(2u, storage->storedCount(h));
  Vector out(5, 1);
  EXPECT_EQ(2u, storage->loadMasked(out.data(), 5, h, mask));
  EXPECT_EQ(v, out);
  EXPECT_TRUE(storage->equalMasked(v.data(), 5, h, mask, 1));
}

TEST_P(DiscreteStorageTest, LoadLinkedFollowsEveryLinkOfEachStoredIndex) {
  // Entry 0 fills positions 0 and 3 (through entry 4), entry 2 fills position 1.
  LinkedEntry table[5] = {{0, nullptr}, {2, nullptr}, {1, nullptr}, {5, nullptr}, {3, nullptr}};
  table[0].link = &table[4];
  // Only entries 0 and 2 are stored. Entries 1 and 3, which name positions 2 and 5, are in the
  // table but reached neither by a stored index nor by a link, so those positions have to stay
  // null.
  const void* pointers[2] = {&table[0], &table[2]};
  const PointerTable entries{table, sizeof(LinkedEntry)};
  const DiscreteHandle h = storage->storePointers(pointers, 2, 1, entries);
  const LinkedEntry* out[6] = {};
  storage->loadLinked(out, table, h);
  EXPECT_EQ(&table[0], out[0]);
  EXPECT_EQ(&table[2], out[1]);
  EXPECT_EQ(nullptr, out[2]);
  EXPECT_EQ(&table[4], out[3]);
  EXPECT_EQ(nullptr, out[5]);
}

// --- Random round trip --------------------------------------------------------

// Values of one shape: the ranges at which the encodings change.
Vector randomInts(std::mt19937& rng, uint32_t n) {
  // From {-1, 0} on, the pairs sit at the limits of signed widths: {-8, 7} just fits 4 bits,
  // {-128, 127} just fits 8, and {-129, 128} is one too wide on both sides. The same is done for
  // 16 and 26 bits. The first two pairs give uniform vectors.
  static const int32_t ranges[][2] = {
      {0, 0},
      {-1, -1},
      {-1, 0},
      {-2, 1},
      {-8, 7},
      {-128, 127},
      {-129, 128},
      {-32768, 32767},
      {-32769, 32768},
      {-(1 << 25), (1 << 25) - 1},
      {-(1 << 25) - 1, 1 << 25},
      {INT_MIN, INT_MAX},
  };
  const auto& r = ranges[rng() % std::size(ranges)];
  std::uniform_int_distribution<int32_t> value(r[0], r[1]);
  Vector v(n);
  for (int32_t& x : v) {
    x = value(rng);
  }
  // A uniform draw from a wide range hardly ever hits its ends, so about one vector in four gets
  // an end value placed at a random position.
  if (n > 0 && rng() % 4 == 0) {
    v[rng() % n] = r[rng() % 2];  // the range's edges
  }
  return v;
}

// About one length in three comes from the table, which includes 2047, 2048 and 2049; the others
// are 1 to 30. The result is never 0, and callers rely on that when they take a remainder by the
// length or subtract 1 from it.
uint32_t randomLength(std::mt19937& rng) {
  static const uint32_t lengths[] = {1, 2, 3, 4, 6, 7, 12, 13, 23, 24, 31, 100, 2047, 2048, 2049};
  return rng() % 3 == 0 ? lengths[rng() % std::size(lengths)] : 1 + rng() % 30;
}

TEST_P(DiscreteStorageTest, RandomIntVectorsRoundTripAndIntern) {
  const unsigned seed = 20240611;
  std::mt19937 rng(seed);
  // The two maps check interning in both directions: stored finds equal vectors with different
  // handles, byHandle finds different vectors with the same handle.
  std::map<Vector, DiscreteHandle> stored;
  std::map<DiscreteHandle, Vector> byHandle;
  for (int round = 0; round < 3000; ++round) {
    const Vector v = randomInts(rng, randomLength(rng));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": " + text(v));
    const DiscreteHandle h = store(v);
    ASSERT_EQ(v, load(h));
    ASSERT_TRUE(storage->equal(v.data(), static_cast<uint32_t>(v.size()), h));
    ASSERT_EQ(v.size(), storage->storedCount(h));
    Vector changed = v;
    // Flipping a single bit always changes the entry, so the vectors must compare unequal wherever
    // the flip lands, sign bit included.
    changed[rng() % v.size()] ^= 1 << (rng() % 32);
    ASSERT_FALSE(storage->equal(changed.data(), static_cast<uint32_t>(v.size()), h));
    ASSERT_FALSE(storage->equal(v.data(), static_cast<uint32_t>(v.size()) - 1, h));

    // When v was stored in an earlier round, emplace keeps the old element and fresh is false, so
    // it->second is the handle from that earlier round.
    const auto [it, fresh] = stored.emplace(v, h);
    ASSERT_EQ(it->second, h) << "an equal vector got another handle";
    if (fresh) {
      ASSERT_TRUE(byHandle.emplace(h, v).second) << "a different vector got the same handle";
    }
  }
  // Loads everything again after the last round, to show that later stores did not disturb earlier
  // records.
  for (const auto& [v, h] : stored) {
    ASSERT_EQ(v, load(h)) << text(v);
  }
}

TEST_P(DiscreteStorageTest, RandomPointerVectorsRoundTripAndIntern) {
  // One byte per record, so indices reach past 2^22 without a large array of records.
  static std::vector<char> records(0x500000);
  const PointerTable table{records.data(), 1};
  const unsigned seed = 77;
  std::mt19937 rng(seed);
  std::map<std::vector<uint32_t>, DiscreteHandle> stored;
  for (int round = 0; round < 3000; ++round) {
    const uint32_t n = randomLength(rng);
    // Limits are exclusive: 2 allows the indices 0 and 1, and 0x500000 reaches the last record.
    static const uint32_t limits[] = {2, 4, 16, 256, 0x10000, 0x3fffff, 0x500000};
    const uint32_t limit = limits[rng() % std::size(limits)];
    std::vector<uint32_t> indices(n);
    const int pattern = static_cast<int>(rng() % 3);
    uint32_t next = rng() % limit;
    for (uint32_t& x : indices) {
      if (pattern == 0) {
        x = rng() % limit;  // scattered
      } else {
        x = next;  // ascending (pattern 1) or descending (pattern 2) in small steps
        // Steps are 0 to 2, so neighbours may repeat. Ascending wraps at the limit: with limit 4,
        // 3 plus 2 becomes 1. Descending subtracts only from 3 upwards, because the unsigned value
        // would otherwise pass below 0; from 2 or less it jumps to limit - 1.
        next = pattern == 1 ? (next + rng() % 3) % limit : (next >= 3 ? next - rng() % 3 : limit - 1);
      }
    }
    std::ostringstream trace;
    trace << "seed " << seed << ", round " << round << ", indices";
    for (uint32_t x : indices) {
      trace << ' ' << x;
    }
    SCOPED_TRACE(trace.str());

    std::vector<const void*> pointers(n);
    for (uint32_t j = 0; j < n; ++j) {
      pointers[j] = records.data() + indices[j];
    }
    // Hashes the indices rather than the addresses, so the hashes do not depend on where records
    // was allocated.
    const uint32_t hash = base::hashWords(indices.data(), n, 0);
    const DiscreteHandle h = storage->storePointers(pointers.data(), n, hash, table);
    std::vector<const void*> out(n + 1, nullptr);
    ASSERT_EQ(n, storage->loadPointers(out.data(), h, table));
    out.resize(n);
    ASSERT_EQ(pointers, out);
    ASSERT_TRUE(storage->equalPointers(pointers.data(), n, table, h));
    ASSERT_EQ(n, storage->storedCount(h));
    std::vector<const void*> changed = pointers;
    const uint32_t at = rng() % n;
    // The next record, wrapping from the last to the first, is always a different one, so exactly
    // one pointer changes.
    changed[at] = records.data() + (indices[at] + 1) % records.size();
    ASSERT_FALSE(storage->equalPointers(changed.data(), n, table, h));

    const auto [it, fresh] = stored.emplace(indices, h);
    ASSERT_EQ(it->second, h) << "an equal vector got another handle";
    ASSERT_EQ(h, storage->storePointers(pointers.data(), n, hash, table));
  }
}

TEST_P(DiscreteStorageTest, RandomMaskedVectorsRoundTripAndIntern) {
  const unsigned seed = 4242;
  std::mt19937 rng(seed);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t n = randomLength(rng);
    const uint32_t words = (n + 31) / 32;
    std::vector<uint32_t> mask(words);
    const int density = static_cast<int>(rng() % 4);  // none, sparse, dense, all
    for (uint32_t& w : mask) {
      // The AND of three draws sets about one bit in eight, the OR of two about three in four.
      // Bits past n in the last word are left as drawn, so they must be ignored by the storage
      // too.
      w = density == 0 ? 0 : density == 3 ? 0xffffffffu : density == 1 ? rng() & rng() & rng() : rng() | rng();
    }
    Vector v = randomInts(rng, n);
    for (uint32_t i = 0; i < n; ++i) {
      if (((mask[i / 32] >> (i % 32)) & 1) == 0) {
        v[i] = 0;  // the contract: entries the mask does not select are 0
      }
    }
    std::ostringstream trace;
    trace << "seed " << seed << ", round " << round << ", mask";
    for (uint32_t w : mask) {
      trace << std::hex << " 0x" << w;
    }
    SCOPED_TRACE(trace.str() + ", values " + text(v));

    const uint32_t hash = hashOf(v);
    const DiscreteHandle h = storage->storeMasked(v.data(), n, mask.data(), words, hash);
    Vector out(n, 5);
    const uint32_t selected = storage->loadMasked(out.data(), n, h, mask.data());
    ASSERT_EQ(storage->storedCount(h), selected);
    ASSERT_EQ(v, out);
    ASSERT_TRUE(storage->equalMasked(v.data(), n, h, mask.data(), words));
    ASSERT_EQ(h, storage->storeMasked(v.data(), n, mask.data(), words, hash));
    // With nothing selected, the scan below would find no set bit among the entries and run off
    // the mask. A nonzero count guarantees a selected entry below n, so first stays in range.
    if (selected > 0) {
      Vector changed = v;
      uint32_t first = 0;
      while (((mask[first / 32] >> (first % 32)) & 1) == 0) {
        ++first;
      }
      changed[first] ^= 1;
      ASSERT_FALSE(storage->equalMasked(changed.data(), n, h, mask.data(), words));
    }
  }
}

// Covers the factory itself: the kinds it knows, its fallback for other numbers, and who holds the
// allocator.
TEST(DiscreteStorageFactory, KindsAndNames) {
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  EXPECT_STREQ("Compress integers", discreteStorageName(1));
  EXPECT_STREQ("Copy integers", discreteStorageName(0));
  EXPECT_STREQ("Copy integers", discreteStorageName(7));
  // The compressed kind keeps a single small value in the handle word.
  const int32_t five = 5;
  EXPECT_EQ(0x14eu, createDiscreteStorage(allocator, 0, 1)->store(&five, 1, 0));
  // Kind 2 is neither 0 nor 1. Its handle has the two low bits clear, whereas the compressed
  // handle 0x14e above has the value 2 there.
  EXPECT_EQ(0u, createDiscreteStorage(allocator, 0, 2)->store(&five, 1, 0) & 3);
  // Every storage holds the allocator.
  ObjectRef<DiscreteStorage> held = createDiscreteStorage(allocator, 0, 0);
  // One reference is the local one and one belongs to held; the two temporary storages above have
  // already given theirs back.
  EXPECT_EQ(2, allocator->referenceCount());
  // Without an allocator a storage makes its own.
  for (int kind : {0, 1}) {
    ObjectRef<DiscreteStorage> own = createDiscreteStorage(nullptr, 0, kind);
    const int32_t values[] = {100000, -3, 7};
    int32_t out[3] = {};
    EXPECT_EQ(3u, own->load(out, own->store(values, 3, 1)));
    EXPECT_EQ(-3, out[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscreteStorageTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "Compress" : "Copy");
                         });

}  // namespace
}  // namespace storage
