// Runs under the MPI launcher on several processes (see CMakeLists.txt):
// every process runs every case, in the same order.
#include "distributed/ProcessGroup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Sanitizer.h"
#include "tests/distributed/MpiGroup.h"

#if ZORVEL_ADDRESS_SANITIZER
// MPI unloads its components at MPI_Finalize without releasing what they
// allocated; the leak check at exit would count that as this program's.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {
distributed::ProcessGroup& group() { return testsupport::mpiGroup(); }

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
}  // namespace
