// The bit-state passed list and its bit table: the index as the top n bits
// (exponents 5 and 32), the exponent setting, put removing zones whose bit is
// set without setting any, add setting bits.

#include "storage/BitStatePassedList.h"

#include <gtest/gtest.h>

#include "list_testutil.h"

using statetest::box;

namespace {

TEST(BitTableTest, TheIndexIsTheTopNBitsOfTheHash) {
  struct Case {
    uint32_t hash;
    int32_t n;
    uint32_t index;
  };
  // The index is the hash shifted right by 32 - n. With n = 5 the shift is 27, so 0xf8000000 gives
  // 31, the last of 32 bits, and 0x07ffffff, with its top five bits zero, gives 0. With n = 32
  // nothing is shifted and the hash is the index itself.
  const Case cases[] = {
      {0xf8000000u, 5, 31},
      {0x07ffffffu, 5, 0},
      {0x12345678u, 27, 0x12345678u >> 5},
      {0x12345678u, 32, 0x12345678u},
      {0xffffffffu, 32, 0xffffffffu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storage::detail::BitTable::indexOf(c.hash, c.n), c.index) << std::hex << c.hash << " n=" << c.n;
  }
}

TEST(BitTableTest, TheExponentIsKeptBetween5And32AndANewOneDropsTheBits) {
  storage::detail::BitTable table;
  EXPECT_EQ(table.exponent(), 27);
  table.setExponent(5);
  table.set(31);
  table.setExponent(5);
  EXPECT_TRUE(table.test(31)) << "the same exponent keeps the table";
  // 3 is raised to 5, the exponent already in place, yet the bits are expected to go: only a
  // repeated request for 5 counts as unchanged.
  table.setExponent(3);
  EXPECT_EQ(table.exponent(), 5);
  EXPECT_FALSE(table.test(31)) << "another value drops the bits";
  table.setExponent(40);
  EXPECT_EQ(table.exponent(), 32);
}

class BitStatePassedListTest : public statetest::ListFixture {
 protected:
  ~BitStatePassedListTest() override { list.reset(); }
  // The default initialiser of list runs before this body, so the list already exists when it is
  // connected and prepared.
  BitStatePassedListTest() {
    list->connect(&sink);
    list->prepare();
  }
  bool put(SymbolicState* s) {
    Successor item(s, Successor::emptyTransition());
    return list->put(&item);
  }

  std::unique_ptr<storage::PassedList> list{storage::createBitStatePassedList()};
};

TEST_P(BitStatePassedListTest, PutRemovesZonesWhoseBitIsSetAndNeverSetsBits) {
  EXPECT_TRUE(put(state(0, 0, 1, 0, {box(0, 1)})));
  EXPECT_TRUE(put(state(0, 0, 1, 0, {box(0, 1)}))) << "put sets no bit";
  // A handle keeps this state alive across add, so its zone can be checked afterwards.
  SymbolicStateHandle explored(state(0, 0, 1, 0, {box(0, 1)}));
  list->add(explored.get());
  EXPECT_EQ(explored->zone.size(), 1) << "the state stays with the caller, unchanged";
  EXPECT_FALSE(put(state(0, 0, 1, 0, {box(0, 1)})));
  // Earlier puts also reached the sink; without the reset, the comparison with a single entry
  // would fail.
  sink.reset();
  EXPECT_TRUE(put(state(0, 0, 1, 0, {box(0, 1), box(5, 6)})));
  EXPECT_EQ(sink.zones, std::vector<int32_t>{1}) << "passed on with the other zone only";
  EXPECT_TRUE(put(state(0, 1, 1, 0, {box(0, 1)}))) << "another discrete state hashes elsewhere";
  list->clear();
  EXPECT_TRUE(put(state(0, 0, 1, 0, {box(0, 1)})));
}

TEST_P(BitStatePassedListTest, ANewExponentDropsTheBits) {
  auto* bitState = static_cast<storage::BitStatePassedList*>(list.get());
  int32_t exponent = 27;
  SymbolicStateHandle explored(state(0, 0, 1, 0, {box(0, 1)}));
  list->add(explored.get());
  // Giving 27 again after the add must keep the table, so the zone recorded before it is still
  // refused.
  pipeline::give(*list, verifier::PASSEDSIZE, &exponent);
  EXPECT_TRUE(bitState->tableAllocated());
  EXPECT_FALSE(put(state(0, 0, 1, 0, {box(0, 1)})));
  exponent = 2;
  pipeline::give(*list, verifier::PASSEDSIZE, &exponent);
  EXPECT_EQ(bitState->exponent(), 5);
  EXPECT_FALSE(bitState->tableAllocated());
  // The smaller exponent released the table, so the list is prepared again before the next put.
  list->prepare();
  EXPECT_TRUE(put(state(0, 0, 1, 0, {box(0, 1)})));
}

INSTANTIATE_TEST_SUITE_P(Representations, BitStatePassedListTest, testing::Values(false),
                         statetest::representationName);

}  // namespace
