// Runs under the MPI launcher on several processes (see CMakeLists.txt):
// every process runs every case, in the same order.
#include "distributed/ProcessGroup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Sanitizer.h"
#include "distributed/ProcessExchange.h"

#if ZORVEL_ADDRESS_SANITIZER
// MPI unloads its components at MPI_Finalize without releasing what they
// allocated; the leak check at exit would count that as this program's.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {
distributed::ProcessGroup& group() {
  static distributed::ProcessGroup processes;
  return processes;
}

TEST(ProcessGroup, RunsOnSeveralProcesses) { ASSERT_GE(group().size(), 2) << "start this test with mpirun -np 2 or more"; }

// Notices arrive whole and in order, with and without bytes; the bytes may
// hold any value, zeros included.
TEST(ProcessGroup, NoticesReachEveryProcessInOrder) {
  std::string binary(100000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) {
    binary[i] = static_cast<char>(i * 131 % 256);
  }
  const std::vector<distributed::Notice> notices = {
      {1, 0, ""},
      {2, -5, "x"},
      {3, int64_t{1} << 40, binary},
      {4, 7, ""},
  };
  for (const distributed::Notice& sent : notices) {
    if (group().rank() == 0) {
      group().announce(sent);
    } else {
      const distributed::Notice got = group().await();
      EXPECT_EQ(got.kind, sent.kind);
      EXPECT_EQ(got.value, sent.value) << "notice of kind " << sent.kind;
      EXPECT_EQ(got.bytes, sent.bytes) << "notice of kind " << sent.kind;
    }
  }
}

// The sums and "any" of the search's collectives, through the interface the
// search will use; values beyond 32 bits must come through whole.
TEST(ProcessExchange, LevelCountsAndStopSignalsAgreeOnEveryProcess) {
  distributed::ProcessExchange exchange(group());
  const int64_t n = exchange.processes();
  const int64_t rank = exchange.process();
  EXPECT_EQ(exchange.processes(), group().size());
  EXPECT_EQ(exchange.process(), group().rank());
  EXPECT_EQ(exchange.levelCount(rank + 1), n * (n + 1) / 2);
  EXPECT_EQ(exchange.levelCount(0), 0);
  EXPECT_EQ(exchange.levelCount((int64_t{3} << 33) + rank), (int64_t{3} << 33) * n + n * (n - 1) / 2);
  EXPECT_EQ(exchange.levelCount(rank == 0 ? -7 : 1), n - 8);

  struct StopCase {
    const char* name;
    bool (*stops)(int64_t rank, int64_t processes);
    bool expected;
  };
  const StopCase cases[] = {
      {"no process stops", [](int64_t, int64_t) { return false; }, false},
      {"the last process stops", [](int64_t r, int64_t p) { return r == p - 1; }, true},
      {"process 0 stops", [](int64_t r, int64_t) { return r == 0; }, true},
      {"every process stops", [](int64_t, int64_t) { return true; }, true},
  };
  for (const StopCase& c : cases) {
    EXPECT_EQ(exchange.stopAny(c.stops(rank, n)), c.expected) << c.name << ", on process " << rank;
  }
}
}  // namespace
