#include "storage/StateOrder.h"

#include <cstdlib>

namespace storage {

void seedRandom(long seed) { srand48(seed); }

namespace {
// The calling thread's own stream, or null for the process-wide one.
thread_local unsigned short ownStream[3];
thread_local bool hasOwnStream = false;
}  // namespace

long randomNumber() { return hasOwnStream ? nrand48(ownStream) : lrand48(); }

void useOwnRandomStream(long seed) {
  // As srand48 seeds: the seed's 32 bits above the constant 0x330e.
  ownStream[0] = 0x330e;
  ownStream[1] = static_cast<unsigned short>(seed & 0xffff);
  ownStream[2] = static_cast<unsigned short>((seed >> 16) & 0xffff);
  hasOwnStream = true;
}

bool drawRandomBit() { return (randomNumber() & 1) != 0; }

}  // namespace storage
