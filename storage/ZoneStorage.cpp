/*
 * Maps a kind number to a concrete zone storage and to its display name, and sets up the allocator
 * and node table of storages that own their table. Both switches send COPY_INT16 and unknown kinds
 * to the default case, so a kind added to one needs a case in the other.
 */
#include "storage/ZoneStorage.h"

#include "base/hash.h"
#include "dbm/encoding.h"
#include "storage/DBMStorage.h"

namespace storage {

void ZoneStorage::setProperty(const char*, const void*) {}

// The parameter hides the member and may be null, hence this->allocator; that member is declared
// before nodes, so it is ready first.
AbstractZoneStorage::AbstractZoneStorage(base::DataAllocator* allocator, uint32_t growthShift, uint32_t initialBuckets)
    : allocator(allocator != nullptr ? allocator : new base::DataAllocator()),
      nodes(this->allocator.get(), growthShift, initialBuckets) {}

ObjectRef<ZoneStorage> createZoneStorage(base::DataAllocator* allocator, int growthShift, int kind,
                                         uint32_t initialBuckets) {
  // 257 becomes 1 and -1 becomes 255.
  const uint32_t shift = static_cast<uint32_t>(growthShift) & 0xff;
  switch (kind) {
    case ZoneStorage::COPY:
      return ObjectRef<ZoneStorage>(new DBMStorage(allocator, shift, false, initialBuckets));
    case ZoneStorage::MINIMAL:
      return ObjectRef<ZoneStorage>(new MinDBMStorage(allocator, shift, false, initialBuckets));
    case ZoneStorage::MINIMAL_INT16:
      return ObjectRef<ZoneStorage>(new MinDBMStorage(allocator, shift, true, initialBuckets));
    default:
      return ObjectRef<ZoneStorage>(new DBMStorage(allocator, shift, true, initialBuckets));
  }
}

const char* zoneStorageName(int kind) {
  switch (kind) {
    case ZoneStorage::COPY:
      return "DBM copy without diagonal";
    case ZoneStorage::MINIMAL:
      return "DBM minimal graph reduction";
    case ZoneStorage::MINIMAL_INT16:
      return "DBM minimal graph reduction on int16";
    default:
      return "DBM copy on int16 without diagonal";
  }
}

}  // namespace storage
