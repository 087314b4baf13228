#include "tests/support/AllocationFailure.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/Sanitizer.h"

// Under AddressSanitizer the C allocation functions are counted only where
// the build wraps them at link time (ZORVEL_WRAP_MALLOC, set with the
// linker options by tests/support/CMakeLists.txt); otherwise only operator
// new is.
#if ZORVEL_ADDRESS_SANITIZER && defined(ZORVEL_WRAP_MALLOC)
#define ALLOCATION_FAILURE_WRAP 1
#endif

namespace {
// Constant-initialised: allocations happen before main.
constinit std::atomic<std::uint64_t> counted{0};
constinit std::atomic<std::uint64_t> countdown{0};  // 0: disarmed
constinit std::atomic<bool> failed{false};
constinit std::atomic<int> pauseDepth{0};

/** Counts one allocation; true when it is the one that is to fail. */
bool failThisOne() noexcept {
  if (pauseDepth.load(std::memory_order_relaxed) > 0) {
    return false;
  }
  counted.fetch_add(1, std::memory_order_relaxed);
  // Only the allocation that takes the countdown from 1 to 0 fails.
  for (std::uint64_t left = countdown.load(std::memory_order_relaxed); left != 0;) {
    if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) {
        failed.store(true, std::memory_order_relaxed);
        return true;
      }
      return false;
    }
  }
  return false;
}

/**
 * A C allocation through `allocate`, or null with errno ENOMEM when it is
 * the one that is to fail. `counts` false: the call allocates nothing
 * (realloc to size 0) and is neither counted nor failed.
 */
template <class Allocate>
void* countedCAllocation(Allocate allocate, bool counts = true) {
  if (counts && failThisOne()) {
    errno = ENOMEM;
    return nullptr;
  }
  return allocate();
}
}  // namespace

// The allocation functions the counting versions hand on to: glibc's own
// entry points, which the replacements of malloc below do not reach again,
// or, under AddressSanitizer, the sanitizer's.
#if ZORVEL_ADDRESS_SANITIZER
namespace {
void* rawAligned(std::size_t alignment, std::size_t size) noexcept {
  void* p = nullptr;
  if (alignment < sizeof(void*)) {
    alignment = sizeof(void*);
  }
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
}  // namespace
#endif

#if defined(ALLOCATION_FAILURE_WRAP)
// The program's own C allocations reach the __wrap_ functions through the
// linker's --wrap option; the __real_ names are the sanitizer's functions.
extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void* __real_aligned_alloc(std::size_t, std::size_t);
}

namespace {
void* rawMalloc(std::size_t size) noexcept { return __real_malloc(size); }
}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) {
  return countedCAllocation([&] { return __real_malloc(size); });
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  return countedCAllocation([&] { return __real_calloc(count, size); });
}

// realloc(p, 0) gives the block back: nothing is allocated.
void* __wrap_realloc(void* p, std::size_t size) {
  return countedCAllocation([&] { return __real_realloc(p, size); }, p == nullptr || size != 0);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  return countedCAllocation([&] { return __real_aligned_alloc(alignment, size); });
}
}

#elif ZORVEL_ADDRESS_SANITIZER
namespace {
void* rawMalloc(std::size_t size) noexcept { return std::malloc(size); }
}  // namespace

#else
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
void* rawMalloc(std::size_t size) noexcept { return __libc_malloc(size); }
void* rawAligned(std::size_t alignment, std::size_t size) noexcept { return __libc_memalign(alignment, size); }
}  // namespace

// Replacements of the C allocation functions for the whole process. glibc
// lets a program replace malloc; these hand on to glibc's own allocator, so
// glibc's free (not replaced) releases what they give.
extern "C" {
void* malloc(std::size_t size) {
  return countedCAllocation([&] { return __libc_malloc(size); });
}

void* calloc(std::size_t count, std::size_t size) {
  return countedCAllocation([&] { return __libc_calloc(count, size); });
}

// realloc(p, 0) gives the block back: nothing is allocated.
void* realloc(void* p, std::size_t size) {
  return countedCAllocation([&] { return __libc_realloc(p, size); }, p == nullptr || size != 0);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return countedCAllocation([&] { return __libc_memalign(alignment, size); });
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* p = memalign(alignment, size);
  if (p == nullptr) {
    return ENOMEM;
  }
  *out = p;
  return 0;
}
}
#endif

namespace {
void* allocate(std::size_t size) {
  if (failThisOne()) {
    throw std::bad_alloc();
  }
  void* p = rawMalloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (failThisOne()) {
    throw std::bad_alloc();
  }
  void* p = rawAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

void* allocateOrNull(std::size_t size) noexcept {
  if (failThisOne()) {
    return nullptr;
  }
  return rawMalloc(size == 0 ? 1 : size);
}

void* allocateAlignedOrNull(std::size_t size, std::align_val_t alignment) noexcept {
  if (failThisOne()) {
    return nullptr;
  }
  return rawAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAlignedOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAlignedOrNull(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace allocation_failure {
std::uint64_t allocationCount() noexcept { return counted.load(std::memory_order_relaxed); }

void failAllocation(std::uint64_t n) noexcept {
  countdown.store(n, std::memory_order_relaxed);
  failed.store(false, std::memory_order_relaxed);
}

bool allocationFailed() noexcept { return failed.load(std::memory_order_relaxed); }

bool countsEveryMalloc() noexcept {
#if ZORVEL_ADDRESS_SANITIZER
  return false;
#else
  return true;
#endif
}

PauseCounting::PauseCounting() noexcept { pauseDepth.fetch_add(1, std::memory_order_relaxed); }
PauseCounting::~PauseCounting() { pauseDepth.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace allocation_failure
