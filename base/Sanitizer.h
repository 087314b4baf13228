#pragma once
// Whether this build runs under AddressSanitizer. Code that keeps its own
// free lists or reuses blocks takes plain heap blocks there instead, so that
// the sanitizer sees every allocation and release; tests that limit the
// address space or count allocations adapt to its allocator.
//
// ZORVEL_ADDRESS_SANITIZER is 1 or 0, for #if (GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature); base::ADDRESS_SANITIZER
// is the same for ordinary code.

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

namespace base {
inline constexpr bool ADDRESS_SANITIZER = ZORVEL_ADDRESS_SANITIZER != 0;
}  // namespace base
