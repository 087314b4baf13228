/*
 * Supplies the heap defaults for the word callbacks and renews byte buffers in place.
 */
#include "base/heapblocks.h"

namespace base {
constinit WordCallbacks defaultWordCallbacks{&defaultAllocateWords, &defaultFreeWords};

void renewBuffer(SizedBuffer& record, std::size_t n) {
  if (n < 16) {
    return;
  }
  // If this allocation throws, the record keeps its old buffer and size.
  record.bytes.reset(new std::byte[n]);
  record.size = n;
}
}  // namespace base
