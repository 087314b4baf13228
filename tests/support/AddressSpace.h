#pragma once
// Test support: the address space of a process and the limit on it
// (RLIMIT_AS) beyond which its allocations fail as they do when memory is
// exhausted, for tests of what a failed allocation leaves behind and of
// releasing with no memory left.
//
// AddressSanitizer reserves its shadow memory up front and ends the process
// when its allocator runs out, so tests that limit the address space skip
// themselves in sanitizer builds (ADDRESS_SPACE_LIMITS_WORK).

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "base/Sanitizer.h"

namespace test_support {

inline constexpr bool ADDRESS_SPACE_LIMITS_WORK = !base::ADDRESS_SANITIZER;

/** The size of the address space of process pid (0: this one) now, in bytes (its VmSize); 0 when unreadable. */
inline std::size_t addressSpaceSize(pid_t pid = 0) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;  // "VmSize:   64720 kB"
    }
  }
  return 0;
}

/**
 * This process's address space may not grow beyond `bytes` (the soft
 * limit; the hard one stays, so the limit can be lifted again); false when
 * it cannot be set.
 */
inline bool limitAddressSpace(std::size_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) {
    return false;
  }
  limit.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

/** Lifts the soft limit of limitAddressSpace up to the hard one. */
inline bool liftAddressSpaceLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) {
    return false;
  }
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace test_support
