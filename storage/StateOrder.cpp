#include "storage/StateOrder.h"

#include <cstdlib>

namespace storage {

void seedRandom(long seed) { srand48(seed); }

bool drawRandomBit() { return (lrand48() & 1) != 0; }

}  // namespace storage
