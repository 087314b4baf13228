#pragma once
// Tests that narrow the calling thread's CPU affinity mask keep the mask
// they found here and get it back when they end, however they end.

#include <sched.h>

namespace test_support {

/** Restores the calling thread's affinity mask when it goes. */
class SavedAffinity {
 public:
  SavedAffinity() {
    CPU_ZERO(&mask);
    ok = sched_getaffinity(0, sizeof mask, &mask) == 0;
  }
  ~SavedAffinity() {
    if (ok) {
      sched_setaffinity(0, sizeof mask, &mask);
    }
  }
  SavedAffinity(const SavedAffinity&) = delete;
  SavedAffinity& operator=(const SavedAffinity&) = delete;

  cpu_set_t mask;
  bool ok = false;
};

}  // namespace test_support
