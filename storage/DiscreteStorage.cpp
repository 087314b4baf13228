/*
 * Picks the implementation behind the DiscreteStorage interface and its display name; both
 * functions test only for COMPRESS, so an unknown kind means copying in each.
 */
#include "storage/DiscreteStorage.h"

#include "storage/CompressIntStorage.h"
#include "storage/CopyIntStorage.h"

namespace storage {

ObjectRef<DiscreteStorage> createDiscreteStorage(base::DataAllocator* allocator, int growthShift, int kind,
                                                 uint32_t initialBuckets) {
  // Casting before masking keeps negative shifts well defined: -1 becomes 255.
  const uint32_t shift = static_cast<uint32_t>(growthShift) & 0xff;
  if (kind == DiscreteStorage::COMPRESS) {
    return ObjectRef<DiscreteStorage>(new CompressIntStorage(allocator, shift, initialBuckets));
  }
  return ObjectRef<DiscreteStorage>(new CopyIntStorage(allocator, shift, initialBuckets));
}

const char* discreteStorageName(int kind) {
  return kind == DiscreteStorage::COMPRESS ? "Compress integers" : "Copy integers";
}

}  // namespace storage
