/*
 * Compares the exact text of the io helpers: byte counts, dumps of bits and numbers, shortened
 * source paths, and output to a C FILE*. The ostream cases collect their output in a string
 * stream. The FILE* cases read a temporary file back by name, so they see only what has left the
 * stdio buffer.
 */
#include "io/FileStreamBuffer.h"
#include "io/console.h"
#include "io/print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

TEST(PrintMemorySizeTest, ReadableByteCounts) {
  struct Case {
    uint64_t bytes;
    const char* expected;
  };
  // A unit is left once its count reaches 1000, yet each step divides by 1024, and the tenth is
  // rounded without a carry: 1000 bytes are 0 kB with 1000 over, 9.8 tenths, hence 0.10kB.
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

namespace {
// A temporary file written through a FILE*, read back by its name.
class TempFile {
 public:
  TempFile() {
    // mkstemp writes the final name over the X's, so this must be a writable array, and path is
    // copied only afterwards.
    char name[] = "/tmp/zorvel-io-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    // The stream takes over the descriptor, so fclose closes both; a failure gives null, which the
    // destructor allows for.
    file = fdopen(fd, "w+");
  }
  ~TempFile() {
    if (file != nullptr) {
      std::fclose(file);
    }
    std::remove(path.c_str());
  }
  std::string contents() const {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string path;
  std::FILE* file;
};
}  // namespace

TEST(FileStreamBufferTest, FlushesButNeverClosesTheFile) {
  TempFile temp;
  ASSERT_NE(temp.file, nullptr);
  {
    io::FileStreamBuffer buffer(temp.file);
    std::ostream out(&buffer);
    out << "zone " << 42;
  }
  EXPECT_EQ(temp.contents(), "zone 42") << "destruction must flush";
  EXPECT_NE(std::fputs(" more", temp.file), EOF) << "the file must stay open";
  // The test does not flush after fputs, so the next check also needs this call to push both texts
  // out.
  io::printMemorySize(temp.file, 1536);
  EXPECT_EQ(temp.contents(), "zone 42 more1.5kB");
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
  EXPECT_EQ(run([&](std::ostream& o) { io::printBitSet(o, &oneZeroOne, 1); }), "(1){ 0 2 }");
  EXPECT_EQ(run([&](std::ostream& o) { io::printInts(o, ints, 3); }), "(3)[ 3 -1 7 ]");
  EXPECT_EQ(run([&](std::ostream& o) { io::printDoubles(o, doubles, 2); }), "(2)[ 0.5 2 ]");
  // The entry at (row, column) is bit row * 2 + column, so bits 0 and 3 form the diagonal.
  EXPECT_EQ(run([&](std::ostream& o) { io::printBitMatrix(o, &matrix, 2); }), "1 0 \n0 1 \n");
  EXPECT_EQ(run([&](std::ostream& o) { io::printIntsDiff(o, ints, other, 3); }),
            "[ 3\033[1;31m -1\033[0;0m 7 ]\n[ 3\033[1;31m 2\033[0;0m 7 ]\n");
  const std::string reset = "\033[0;0m";
  const std::string blue = "\033[0;34m";
  // Lowest bit first, in groups of four with alternating colours: bit 0 leads the first group and
  // bit 31 ends the last.
  const std::string expectedBits = reset + "1000" + blue + "0000" + reset + "0000" + blue + "0000" + reset + "0000" +
                                   blue + "0000" + reset + "0000" + blue + "0001" + reset;
  EXPECT_EQ(run([&](std::ostream& o) { io::printBits(o, 0x80000001u); }), expectedBits);
  const std::string bitsDiff = run([&](std::ostream& o) { io::printBitsDiff(o, 0x1u, 0x3u); });
  const std::string diffStart = reset + "1" + "\033[0;31m" + "0" + reset + "0";
  EXPECT_EQ(bitsDiff.substr(0, diffStart.size()), diffStart);
}

TEST(ShortenSourcePathTest, KeepsTheLastComponents) {
  struct Case {
    const char* path;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"", "dbm", ""},
      {"hash.cpp", "dbm", "hash.cpp"},
      {"base/hash.cpp", "dbm", "base/hash.cpp"},
      {"/src/zorvel/base/hash.cpp", "dbm", "base/hash.cpp"},
      {"/src/zorvel/dbm/fed.cpp", "dbm", "zorvel/dbm/fed.cpp"},
      {"/src/zorvel/dbmlib/fed.cpp", "dbm", "zorvel/dbmlib/fed.cpp"},
      {"dbm/fed.cpp", "dbm", "dbm/fed.cpp"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(io::shortenSourcePath(c.path, c.name), c.expected) << "path " << c.path;
  }
}

TEST(SpinnerTest, WritesNothingToAFileThatIsNoTerminal) {
  TempFile temp;
  io::showSpinner(temp.file);
  EXPECT_EQ(temp.contents(), "");
}
