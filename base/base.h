#pragma once
// The foundation library (namespace base, with the counted-object handle,
// the exception family and the statistics interfaces in the global
// namespace). It builds on the stream helpers (io/); the stage framework
// (pipeline/) and everything above build on it. Its headers, each on the
// ones before it:
//
//   Version.h        the release: version text, month and year
//   Object.h         base::Object, the root of counted classes, and ObjectRef
//   MessageText.h    the fixed-size message text of the exceptions
//   Exceptions.h     the exception family: ZorvelException and its kinds, Bug
//   hash.h           the word hash (and its 16-bit and byte forms), doubling
//                    of intrusive hash tables, integer-array primitives,
//                    stepping a double to the next distinguishable value (Bug
//                    for a step that is no step), random bit-array utilities
//                    for tests
//   sysinfo.h        memory and time figures of the host and of the process
//   statistics.h     statistics providers and the job's collectors (counted)
//   DataAllocator.h  the word pool allocator of the explored-state storage
//                    (counted; prints its figures with io/)
//   heapblocks.h     the global word callback pair on the heap, renewing a
//                    {size, buffer} record
//
// Including this header includes them all.

#include "base/DataAllocator.h"
#include "base/Exceptions.h"
#include "base/MessageText.h"
#include "base/Object.h"
#include "base/Version.h"
#include "base/hash.h"
#include "base/heapblocks.h"
#include "base/statistics.h"
#include "base/sysinfo.h"
