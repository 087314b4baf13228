#pragma once
// Whether this build runs under AddressSanitizer (or ThreadSanitizer). Code that keeps its own
// free lists or reuses blocks takes plain heap blocks there instead, so that
// the sanitizer sees every allocation and release; tests that limit the
// address space or count allocations adapt to its allocator.
//
// ZORVEL_ADDRESS_SANITIZER is 1 or 0, for #if (GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature); base::ADDRESS_SANITIZER
// is the same for ordinary code. base::THREAD_SANITIZER says whether it
// runs under ThreadSanitizer, where tests shrink what they search.

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZORVEL_ADDRESS_SANITIZER
#define ZORVEL_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define ZORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORVEL_THREAD_SANITIZER 1
#endif
#endif
#ifndef ZORVEL_THREAD_SANITIZER
#define ZORVEL_THREAD_SANITIZER 0
#endif

namespace base {
inline constexpr bool ADDRESS_SANITIZER = ZORVEL_ADDRESS_SANITIZER != 0;
inline constexpr bool THREAD_SANITIZER = ZORVEL_THREAD_SANITIZER != 0;
}  // namespace base
