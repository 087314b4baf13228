#pragma once
// General-purpose heap counterparts of the word pool allocator: the global
// pair of word callbacks that starts out on the heap, and a byte buffer
// record that is renewed in place.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/DataAllocator.h"

namespace base {
/** A pair of word allocation callbacks of the form the zone encoder takes. */
struct WordCallbacks {
  AllocateWordsFunction allocate;
  FreeWordsFunction release;
};

/**
 * The process-wide word callbacks; they start as {defaultAllocateWords,
 * defaultFreeWords}, i.e. on the general-purpose heap with no context.
 */
extern WordCallbacks defaultWordCallbacks;

/** A heap byte buffer with its size in bytes; owns the buffer. */
struct SizedBuffer {
  std::size_t size = 0;
  std::unique_ptr<std::byte[]> bytes;
};

/**
 * For n of at least 16, replaces the record's buffer by a fresh heap
 * buffer of n bytes (contents undefined; the old buffer is freed) and
 * sets its size to n. Smaller n leave the record as it is.
 */
void renewBuffer(SizedBuffer& record, std::size_t n);
}  // namespace base
