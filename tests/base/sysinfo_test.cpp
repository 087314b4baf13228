/*
 * Checks the readers of memory, process and token data against fixture files with known contents
 * and against the running host. The fixtures give exact figures, including for absent or cut-off
 * files, while the host tests can only ask for plausible values. Process figures depend on the
 * tick length and page size, so those tests call initSysInfo before anything else.
 */
#include "base/sysinfo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {
// ZORVEL_TEST_DATA has to be defined by the build as the fixture directory. The result is a
// temporary, so a c_str() taken from it is valid only until the end of the calling expression.
std::string fixture(const char* name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

std::string describe(const base::MemoryFigures& m) {
  return std::to_string(m.total) + " " + std::to_string(m.free) + " " + std::to_string(m.cached) + " " +
         std::to_string(m.swapTotal) + " " + std::to_string(m.swapFree) + " " + std::to_string(m.virtualTotal) + " " +
         std::to_string(m.virtualFree);
}
}  // namespace

TEST(ReadMemInfoTest, FixtureFiles) {
  struct Case {
    const char* file;
    const char* expected;  // total free cached swapTotal swapFree virtualTotal virtualFree
  };
  // The virtual figures are sums of memory and swap: in the first row 8000000 + 2000000 = 10000000
  // and 120000 + 5000 = 125000. An unusable file gives zeros throughout, not a partial result.
  const Case cases[] = {
      {"meminfo_full", "8000000 120000 3000000 2000000 5000 10000000 125000"},
      {"meminfo_no_swapfree", "0 0 0 0 0 0 0"},
      // "mb" and "gb" scale up, "b" down; a value without digits is
      // skipped and its key found on a later line.
      {"meminfo_units", "2097152 120 3145728 4 5 2097156 125"},
      {"does_not_exist", "0 0 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    base::MemoryFigures figures;
    figures.total = 99;  // stale values must not survive a failed read
    base::readMemInfo(figures, fixture(c.file).c_str());
    EXPECT_EQ(describe(figures), c.expected) << "file " << c.file;
  }
}

TEST(ReadMemInfoTest, HostFileHasAllKeys) {
  base::MemoryFigures figures;
  base::readMemInfo(figures);
  EXPECT_GT(figures.total, 0u);
  EXPECT_EQ(figures.virtualTotal, figures.total + figures.swapTotal);
}

TEST(ReadProcessStatTest, FieldsAreCountedAfterTheProcessName) {
  base::initSysInfo();
  // Taken from the host, since the expected times and sizes below scale with it.
  const uint64_t tick = base::getMsPerTick();
  const uint64_t page = base::getPageSize();
  ASSERT_GT(tick, 0u);
  ASSERT_GT(page, 0u);
  // Both files hold the same fields; the second process name contains
  // spaces and a ')' that would shift fields counted from the start.
  for (const char* file : {"stat_plain", "stat_spaces"}) {
    base::ProcessFigures figures;
    base::readProcessStat(figures, fixture(file).c_str());
    // User time adds two fields, 100 and 7 ticks; with a tick of 10 ms that makes 1070.
    EXPECT_EQ(figures.userTime, (100 + 7) * tick) << "file " << file;
    EXPECT_EQ(figures.systemTime, (50 + 3) * tick) << "file " << file;
    EXPECT_EQ(figures.virtualSize, 204800000u / 1024) << "file " << file;
    // Page counts become units of 1024 bytes: with 4096-byte pages, 1000 pages give 4000, and the
    // 2 + 6 swapped pages below give 32.
    EXPECT_EQ(figures.resident, 1000 * page / 1024) << "file " << file;
    EXPECT_EQ(figures.swapped, (2 + 6) * page / 1024) << "file " << file;
    // The bound is a millisecond count since 1970 that falls in 2020, so a timestamp in seconds or
    // counted from boot would fail.
    EXPECT_GT(figures.timestamp, 1600000000000u) << "file " << file;
  }
}

TEST(ReadProcessStatTest, UnreadableFileUpdatesOnlyTheTimestamp) {
  base::initSysInfo();
  for (const char* file : {"does_not_exist", "stat_truncated"}) {
    base::ProcessFigures figures;
    // Nonzero starting values reveal a failed read that clears the fields as well as one that
    // stores partial results.
    figures.userTime = 11;
    figures.resident = 22;
    base::readProcessStat(figures, fixture(file).c_str());
    EXPECT_EQ(figures.userTime, 11u) << "file " << file;
    EXPECT_EQ(figures.resident, 22u) << "file " << file;
    EXPECT_GT(figures.timestamp, 0u) << "file " << file;
  }
}

TEST(ReadProcessStatTest, OwnProcess) {
  base::initSysInfo();
  base::ProcessFigures figures;
  base::readProcessStat(figures);
  EXPECT_GT(figures.virtualSize, 0u);
  EXPECT_GT(figures.resident, 0u);
}

TEST(ReadStatTokenTest, LongTokenIsCutAndItsRestReadNext) {
  std::FILE* file = std::fopen(fixture("stat_tokens").c_str(), "r");
  ASSERT_NE(file, nullptr);
  char buffer[64];
  ASSERT_TRUE(base::readStatToken(file, 2, buffer));  // skips "a" and "bb"
  // The token has 70 characters and the buffer 64, so 63 fit beside the terminating zero. The
  // remaining 7, "3456789", come back from the next call as a token of their own.
  EXPECT_EQ(std::string(buffer),
            std::string("0123456789012345678901234567890123456789012345678901234567890123456789").substr(0, 63));
  ASSERT_TRUE(base::readStatToken(file, 0, buffer));
  EXPECT_EQ(std::string(buffer), "3456789");
  ASSERT_TRUE(base::readStatToken(file, 0, buffer));
  EXPECT_EQ(std::string(buffer), "tail\n") << "a newline belongs to the token before it";
  // With the input used up there is no token left, which is reported as false.
  EXPECT_FALSE(base::readStatToken(file, 0, buffer));
  std::fclose(file);
}

TEST(SysInfoTest, ErrorTextAndProcessorTime) {
  EXPECT_FALSE(base::systemErrorText(ENOENT).empty());
  EXPECT_GE(base::cpuSeconds(), 0.0);
}
