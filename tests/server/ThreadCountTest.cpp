// How the server and the verifier choose the number of worker threads: the
// accepted texts, the refusals with their one-line messages, the flag before
// the environment, and the default from the affinity mask.
#include "server/ThreadCount.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/SavedAffinity.h"

namespace server {
namespace {
std::string shownArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += " '" + argument + "'";
  }
  return text;
}

TEST(ThreadCountTest, OnlyDecimalNumbersFromOneToTheLimitAreThreadCounts) {
  struct Case {
    std::string text;
    std::optional<int32_t> count;
  };
  const std::vector<Case> cases = {
      {"1", 1},
      {"8", 8},
      {"64", 64},
      {"1024", 1024},
      {"007", 7},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"-1", std::nullopt},
      {"+4", std::nullopt},
      {"", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"abc", std::nullopt},
      {"3x", std::nullopt},
      {"0x10", std::nullopt},
      {"2.0", std::nullopt},
      {"1025", std::nullopt},
      {"4294967297", std::nullopt},  // 2^32 + 1: wraps to 1 in 32 bits
      {"99999999999999999999999999", std::nullopt},
      {std::string("4\0", 2), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseThreadCount(c.text), c.count) << "text '" << c.text << "' (" << c.text.size() << " bytes)";
  }
}

TEST(ThreadCountTest, TheFlagWinsOverTheEnvironmentAndEachRefusalIsOneLine) {
  const std::string expected = " (expected an integer from 1 to 1024)";
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;  // ZORVEL_THREADS; null when unset
    int32_t count;            // 0: refused
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--threads", "4"}, nullptr, 4, ""},
      {{"--threads=4"}, nullptr, 4, ""},
      {{}, "6", 6, ""},
      {{"--threads", "4"}, "6", 4, ""},
      // With the flag the variable is not read, so its bad value does no harm.
      {{"--threads", "2"}, "abc", 2, ""},
      {{"--threads", "2", "--threads=3"}, nullptr, 3, ""},
      // Other arguments are ignored, as before the flag existed.
      {{"--verbose", "5", "--threads", "5", "-x"}, nullptr, 5, ""},
      {{"--threads", "0"}, "6", 0, "invalid value '0' for --threads" + expected},
      {{"--threads=-1"}, nullptr, 0, "invalid value '-1' for --threads" + expected},
      {{"--threads", ""}, nullptr, 0, "invalid value '' for --threads" + expected},
      {{"--threads="}, nullptr, 0, "invalid value '' for --threads" + expected},
      {{"--threads", "abc"}, nullptr, 0, "invalid value 'abc' for --threads" + expected},
      {{"--threads", "3x"}, nullptr, 0, "invalid value '3x' for --threads" + expected},
      {{"--threads", "99999999999"}, nullptr, 0, "invalid value '99999999999' for --threads" + expected},
      // Every value given is checked, also one that a later flag replaces.
      {{"--threads", "x", "--threads", "3"}, nullptr, 0, "invalid value 'x' for --threads" + expected},
      {{"--threads"}, nullptr, 0, "missing value for --threads"},
      {{}, "0", 0, "invalid value '0' for ZORVEL_THREADS" + expected},
      {{}, "", 0, "invalid value '' for ZORVEL_THREADS" + expected},
      {{}, "-2", 0, "invalid value '-2' for ZORVEL_THREADS" + expected},
      {{}, "2000", 0, "invalid value '2000' for ZORVEL_THREADS" + expected},
      {{"--threadsX=2"}, "eight", 0, "invalid value 'eight' for ZORVEL_THREADS" + expected},
      {{}, "2\nok", 0, "invalid value '2\\x0aok' for ZORVEL_THREADS" + expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("arguments" + shownArguments(c.arguments) + " ZORVEL_THREADS " +
                 (c.environment == nullptr ? std::string("unset") : "'" + std::string(c.environment) + "'"));
    try {
      const int32_t count = serverThreadCount(c.arguments, c.environment);
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(c.message, "") << "accepted as " << count;
    } catch (const ThreadCountError& refusal) {
      EXPECT_EQ(refusal.what(), c.message);
      EXPECT_EQ(c.count, 0);
    }
  }
}

TEST(ThreadCountTest, WithoutFlagOrVariableTheCoresOfTheAffinityMaskCount) {
  EXPECT_EQ(serverThreadCount({}, nullptr), availableCores());
  EXPECT_EQ(chooseThreadCount(std::nullopt, nullptr), availableCores());
  EXPECT_EQ(chooseThreadCount(7, nullptr), 7);
  EXPECT_EQ(chooseThreadCount(7, "junk"), 7);
}

using test_support::SavedAffinity;

// The default is the cores this process may run on, not the machine's: a
// mask narrowed to one or two of them gives one or two.
TEST(ThreadCountTest, AvailableCoresAreThoseOfTheAffinityMask) {
  const SavedAffinity saved;
  ASSERT_TRUE(saved.ok);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved.mask)) {
      allowed.push_back(cpu);
    }
  }
  ASSERT_FALSE(allowed.empty());
  const int32_t all = availableCores();
  EXPECT_GE(all, 1);
  EXPECT_LE(all, MAX_WORKER_THREADS);
  for (std::size_t size = 1; size <= 2 && size <= allowed.size(); ++size) {
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (std::size_t k = 0; k < size; ++k) {
      CPU_SET(allowed[k], &narrow);
    }
    if (sched_setaffinity(0, sizeof narrow, &narrow) != 0) {
      GTEST_SKIP() << "the affinity mask cannot be narrowed here";
    }
    EXPECT_EQ(availableCores(), static_cast<int32_t>(size)) << "mask of " << size << " cores";
    EXPECT_EQ(serverThreadCount({}, nullptr), static_cast<int32_t>(size)) << "mask of " << size << " cores";
  }
}
}  // namespace
}  // namespace server
