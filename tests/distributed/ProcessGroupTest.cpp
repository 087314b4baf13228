// Runs under the MPI launcher on several processes (see CMakeLists.txt):
// every process runs every case, in the same order.
#include "distributed/ProcessGroup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/Sanitizer.h"
#include "tests/distributed/MpiGroup.h"
#include "tests/support/AddressSpace.h"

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

// A process with no room for a notice's bytes throws std::bad_alloc, and
// still takes its part in sending them: the next notice reaches every
// process whole, where process 0 would otherwise wait for it forever.
TEST(ProcessGroup, AProcessWithoutRoomForANoticeLeavesTheNextWhole) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "address-space limits do not work under the sanitizer";
  }
  // A hang ends the process, and with it the run, instead of the test's time.
  ::alarm(30);
  constexpr std::size_t LARGE = std::size_t{96} << 20;
  rlimit before{};
  ::getrlimit(RLIMIT_AS, &before);
  if (group().rank() == 1) {
    rlimit limited = before;
    limited.rlim_cur = test_support::addressSpaceSize() + (std::size_t{32} << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
  }
  if (group().rank() == 0) {
    group().announce({5, 1, std::string(LARGE, 'x')});
    group().announce({6, 2, "after"});
  } else {
    if (group().rank() == 1) {
      EXPECT_THROW(group().await(), std::bad_alloc);
    } else {
      EXPECT_EQ(group().await().bytes.size(), LARGE);
    }
    const distributed::Notice next = group().await();
    EXPECT_EQ(next.kind, 6);
    EXPECT_EQ(next.bytes, "after");
  }
  ::setrlimit(RLIMIT_AS, &before);
  EXPECT_FALSE(group().any(false));
  ::alarm(0);
}
}  // namespace
