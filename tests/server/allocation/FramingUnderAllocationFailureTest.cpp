// Reading a text block from the client while the allocation that grows its
// text fails: each allocation of the read in turn, until the block fits.
// The failure passes on, and only after the rest of the block has been read
// up to and including its terminator, with no further allocation: nothing of
// the block is left for the command loop, which reads the line after it.
#include "server/Framing.h"
#include "tests/support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace server::testing {
namespace {
struct DrainCase {
  const char* name;
  std::string input;     // the block, its terminator and what follows it
  std::string block;     // what the block yields when it fits
  std::string after;     // what is left for the loop once the block is read (or skipped)
  bool complete = true;  // the block has its terminator
};

std::string lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += line;
  }
  return text;
}

/** The allocations counted while a std::bad_alloc is thrown and caught (the exception's own memory). */
std::uint64_t allocationsOfAThrow() {
  const std::uint64_t before = allocation_failure::allocationCount();
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  return allocation_failure::allocationCount() - before;
}

TEST(FramingUnderAllocationFailure, BlockThatCannotBeKeptIsReadToItsTerminator) {
  const std::string document = lines("<!-- quit\nmodelCheck\nE<> true\n-->\n", 60);
  const std::vector<DrainCase> cases = {
      {"document with commands inside", document + ".\nversion\n", document, "version\n"},
      {"carriage returns", lines("quit\r\n", 40) + ".\r\nversion\n", lines("quit\n", 40), "version\n"},
      // The text is full when the block's last line end is appended.
      {"last line end", "fifteen chars!!\n.\nversion\n", "fifteen chars!!\n", "version\n"},
      {"dots inside", lines("..\n. \n", 30) + ".\n\n", lines("..\n. \n", 30), "\n"},
      {"no terminator", lines("quit\n", 30), lines("quit\n", 30).substr(0, 148), "", false},
  };
  const std::uint64_t throwing = allocationsOfAThrow();
  for (const DrainCase& c : cases) {
    bool fitted = false;
    for (std::uint64_t failAt = 1; !fitted && failAt < 64; ++failAt) {
      std::istringstream in(c.input);
      std::string text;
      bool complete = false;
      bool failed = false;
      const std::uint64_t before = allocation_failure::allocationCount();
      allocation_failure::failAllocation(failAt);
      try {
        complete = readDotTerminatedText(in, text);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      const bool armedFailed = allocation_failure::allocationFailed();
      allocation_failure::failAllocation(0);
      const std::uint64_t used = allocation_failure::allocationCount() - before;
      const allocation_failure::PauseCounting pause;
      std::string rest(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(failed, armedFailed) << c.name << ", allocation " << failAt << " failing";
      if (failed) {
        EXPECT_EQ(used, failAt + throwing)
            << c.name << ", allocation " << failAt << " failing: the rest of the block was read with allocations";
      } else {
        fitted = true;
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_EQ(text, c.block) << c.name;
      }
      EXPECT_EQ(rest, c.after) << c.name << ", allocation " << failAt << (failed ? " failing" : " not failing");
    }
    EXPECT_TRUE(fitted) << c.name << ": the block never fitted";
  }
}
}  // namespace
}  // namespace server::testing
