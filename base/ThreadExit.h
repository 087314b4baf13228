#pragma once
// ThreadExit: runs a function when a thread that armed it ends, for the
// per-thread caches of the libraries (free lists, node pools, evaluation
// stacks) that must give their memory back when a search's worker thread
// ends.
//
// A thread arms the hook on its own slow path (when it first builds its
// cache); arming allocates nothing, so it is safe where an allocation has
// just failed. The hook runs on the ending thread, after the thread's C++
// thread_local objects are destroyed; it may arm hooks again (they run in a
// later round). It does not run for the main thread, whose caches live
// until the process ends, so objects with static storage may still use them
// while the process exits.
//
// Each hook takes one POSIX thread-specific key, made when the hook is
// constructed; when no key can be had, the hook never runs and the thread's
// cache stays with the process. Hooks are constructed as function-local
// statics and never destroyed.

#include <pthread.h>

namespace base {

class ThreadExit {
 public:
  explicit ThreadExit(void (*hook)()) noexcept : hook_(hook) { armable_ = pthread_key_create(&key_, run) == 0; }
  ThreadExit(const ThreadExit&) = delete;
  ThreadExit& operator=(const ThreadExit&) = delete;

  /** Runs the hook when the calling thread ends (once per arming). */
  void arm() noexcept {
    if (armable_) {
      pthread_setspecific(key_, this);
    }
  }

 private:
  static void run(void* self) { static_cast<ThreadExit*>(self)->hook_(); }

  void (*hook_)();
  pthread_key_t key_{};
  bool armable_ = false;
};

}  // namespace base
