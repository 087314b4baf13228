#pragma once

// Runs a piece of a test on a thread with a small stack, so that a walk that
// recursed once per level of a deep structure would overflow it and crash
// the test instead of passing on the main thread's large stack.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace test_support {

inline constexpr std::size_t SMALL_STACK_BYTES = 256 * 1024;

inline void runOnSmallStack(const std::function<void()>& work) {
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, SMALL_STACK_BYTES), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace test_support
