#pragma once
// The bit-state hashing passed list (representation 2, under-approximation):
// the passed set is nothing but a table of 2^n bits, one bit per explored
// zone, addressed by a hash of the state's discrete part and the zone
// (storage/detail/BitTable.h). Two zones on one bit are taken as one.
//
// put removes from the successor's state every zone whose bit is set and
// drops it (released, false) when none is left, else passes it on (true);
// put never sets bits. add sets the bit of every zone of the state, which
// stays with the caller. clear zeroes the table.
//
// Settings: verifier:PASSEDSIZE, the exponent n (27 at creation; below 5
// gives 5, above 32 gives 32); a new value drops the table and its bits.
// prepare makes the zeroed table (4 MB for n = 25, 512 MB for n = 32); put
// and add make it when prepare was skipped.

#include <cstdint>

#include "storage/PassedList.h"
#include "storage/detail/BitTable.h"

namespace storage {

class BitStatePassedList : public PassedList {
 public:
  void set(const char* key, void* value) override;
  void prepare() override { bits.allocate(); }
  bool put(Successor* item) override;
  void add(SymbolicState* state) override;
  void clear() override { bits.clear(); }

  /** The table exponent n (tests). */
  int32_t exponent() const { return bits.exponent(); }
  bool tableAllocated() const { return bits.allocated(); }

 private:
  detail::BitTable bits;
};

/** A new bit-state passed list, owned by the caller. */
PassedList* createBitStatePassedList();

}  // namespace storage
