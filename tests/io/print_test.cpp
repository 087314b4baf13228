/*
 * Compares the exact text that the ostream printing helpers produce, colour escapes included, by
 * running each on a fresh string stream. Byte counts are checked from a table, the diagnostic
 * dumps one call at a time.
 */
#include "io/print.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

TEST(PrintMemorySizeTest, ReadableByteCounts) {
  struct Case {
    uint64_t bytes;
    const char* expected;
  };
  // 1024000 bytes are exactly 1000 kB, which already moves on to MB: 1000 of 1024 kB makes 9.8
  // tenths, printed as 10.
  const Case cases[] = {
      {0, "0B"},
      {999, "999B"},
      {1000, "0.10kB"},  // the tenth can print as 10
      {1536, "1.5kB"},
      {1023999, "999.10kB"},
      {1024000, "0.10MB"},
      {1048576, "1.0MB"},
      {1073741824, "1.0GB"},
      {4294967295u, "3.10GB"},
      {uint64_t{5} << 40, "5.0TB"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    io::printMemorySize(out, c.bytes);
    EXPECT_EQ(out.str(), c.expected) << "bytes " << c.bytes;
  }
}

TEST(DiagnosticPrintTest, ArraysAndBitSets) {
  const uint32_t oneZeroOne = 0b101;
  const int32_t ints[] = {3, -1, 7};
  const int32_t other[] = {3, 2, 7};
  const double doubles[] = {0.5, 2};
  const uint32_t matrix = 0b1001;  // 2 by 2 identity
  auto run = [](auto print) {
    std::ostringstream out;
    print(out);
    return out.str();
  };
  // The leading number is the count of 32-bit words passed, not of the bits set.
  EXPECT_EQ(run([&](std::ostream& o) { io::printBitSet(o, &oneZeroOne, 1); }), "(1){ 0 2 }");
  EXPECT_EQ(run([&](std::ostream& o) { io::printInts(o, ints, 3); }), "(3)[ 3 -1 7 ]");
  EXPECT_EQ(run([&](std::ostream& o) { io::printDoubles(o, doubles, 2); }), "(2)[ 0.5 2 ]");
  EXPECT_EQ(run([&](std::ostream& o) { io::printBitMatrix(o, &matrix, 2); }), "1 0 \n0 1 \n");
  // Red starts before the blank of a differing element, and the reset comes before the blank of
  // the next equal one.
  EXPECT_EQ(run([&](std::ostream& o) { io::printIntsDiff(o, ints, other, 3); }),
            "[ 3\033[1;31m -1\033[0;0m 7 ]\n[ 3\033[1;31m 2\033[0;0m 7 ]\n");
  const std::string reset = "\033[0;0m";
  const std::string blue = "\033[0;34m";
  const std::string expectedBits = reset + "1000" + blue + "0000" + reset + "0000" + blue + "0000" + reset + "0000" +
                                   blue + "0000" + reset + "0000" + blue + "0001" + reset;
  EXPECT_EQ(run([&](std::ostream& o) { io::printBits(o, 0x80000001u); }), expectedBits);
  const std::string bitsDiff = run([&](std::ostream& o) { io::printBitsDiff(o, 0x1u, 0x3u); });
  // Bit 1 differs between 1 and 3, so it is red and shows the first argument's 0; only this start
  // is compared.
  const std::string diffStart = reset + "1" + "\033[0;31m" + "0" + reset + "0";
  EXPECT_EQ(bitsDiff.substr(0, diffStart.size()), diffStart);
}
