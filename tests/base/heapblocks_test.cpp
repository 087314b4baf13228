/*
 * Checks the global word callbacks and renewBuffer by using the memory they hand out. The callback
 * test allocates and releases with the same word count, while the buffer tests compare size,
 * address and contents to tell a replaced buffer from one left alone.
 */
#include "base/heapblocks.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(WordCallbacksTest, GlobalPairStartsOnTheHeap) {
  EXPECT_EQ(base::defaultWordCallbacks.allocate, &base::defaultAllocateWords);
  EXPECT_EQ(base::defaultWordCallbacks.release, &base::defaultFreeWords);
  uint32_t* words = base::defaultWordCallbacks.allocate(5, nullptr);
  ASSERT_NE(words, nullptr);
  for (uint32_t i = 0; i < 5; ++i) {
    words[i] = i;  // all five words are usable
  }
  base::defaultWordCallbacks.release(words, 5, nullptr);
  // A count of zero yields null, and release has to accept that null in return.
  EXPECT_EQ(base::defaultWordCallbacks.allocate(0, nullptr), nullptr);
  base::defaultWordCallbacks.release(nullptr, 0, nullptr);
}

TEST(SizedBufferTest, RenewsOnlyFromSixteenBytes) {
  struct Case {
    std::size_t n;
    bool renewed;
  };
  const Case cases[] = {{0, false}, {1, false}, {15, false}, {16, true}, {17, true}, {4096, true}};
  for (const Case& c : cases) {
    base::SizedBuffer record;
    // Starting from a live 20-byte buffer makes a skipped renewal visible: n = 17 must shrink size
    // to 17, while n = 15 must leave it at 20.
    base::renewBuffer(record, 20);
    std::memset(record.bytes.get(), 0x5a, 20);
    const std::byte* before = record.bytes.get();
    base::renewBuffer(record, c.n);
    if (c.renewed) {
      EXPECT_EQ(record.size, c.n) << "n=" << c.n;
      ASSERT_NE(record.bytes, nullptr) << "n=" << c.n;
      // The new buffer is taken before the old one is freed, so it is another block.
      EXPECT_NE(record.bytes.get(), before) << "n=" << c.n;
      std::memset(record.bytes.get(), 0xa5, c.n);  // all n bytes are usable
    } else {
      EXPECT_EQ(record.size, 20u) << "n=" << c.n;
      EXPECT_EQ(record.bytes.get(), before) << "n=" << c.n;
      EXPECT_EQ(record.bytes[19], std::byte{0x5a}) << "n=" << c.n;
    }
  }
}

TEST(SizedBufferTest, EmptyRecordStaysEmptyBelowSixteen) {
  base::SizedBuffer record;
  base::renewBuffer(record, 15);
  EXPECT_EQ(record.size, 0u);
  EXPECT_EQ(record.bytes, nullptr);
  // The previous call left the record null, so this one must allocate with no old buffer to
  // replace.
  base::renewBuffer(record, 16);
  EXPECT_EQ(record.size, 16u);
  EXPECT_NE(record.bytes, nullptr);
}
