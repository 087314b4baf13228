#pragma once
// Test support: failure injection into the process's allocations.
//
// Linking the allocation_failure library into a test executable replaces
// the global operator new and operator delete (every form: plain, array,
// sized, aligned, nothrow) with versions that count each allocation and can
// be told to fail one of them: the N-th allocation from now throws
// std::bad_alloc (or, for the nothrow forms, answers null), as it would when
// memory is exhausted. In builds without AddressSanitizer the C allocation
// functions of the whole process (malloc, calloc, realloc, aligned_alloc,
// posix_memalign, memalign, also those called by libxml2 and the C++
// runtime) are counted and failed the same way (null and ENOMEM). Under
// AddressSanitizer the sanitizer owns those functions; there only the C
// allocations of the program's own code are counted, through the linker's
// symbol wrapping (see tests/support/CMakeLists.txt), and those of shared
// libraries are not (in a sanitizer build that does not wrap them, none).
//
// The counters are process-wide atomics: allocations of every thread are
// counted, and the armed failure hits exactly one of them (on several
// threads, whichever makes the n-th allocation). Never link this into the
// server.

#include <cstdint>

namespace allocation_failure {

/** The allocations counted since the process started (those made while counting is paused excluded). */
std::uint64_t allocationCount() noexcept;

/**
 * Arms the failure: the n-th counted allocation from now fails, once; every
 * other allocation succeeds. n = 0 disarms. Clears allocationFailed().
 */
void failAllocation(std::uint64_t n) noexcept;

/** True when the armed failure has happened since the last failAllocation. */
bool allocationFailed() noexcept;

/** True when the C allocation functions of the whole process are counted (false under AddressSanitizer). */
bool countsEveryMalloc() noexcept;

/**
 * While an object of this class lives, allocations are neither counted nor
 * failed: for the test's own bookkeeping between the steps it measures.
 * Pauses nest.
 */
class PauseCounting {
 public:
  PauseCounting() noexcept;
  ~PauseCounting();
  PauseCounting(const PauseCounting&) = delete;
  PauseCounting& operator=(const PauseCounting&) = delete;
};

}  // namespace allocation_failure
