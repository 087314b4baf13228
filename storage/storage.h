#pragma once
// Explored-state storage: the compact, interned form of the states that the
// passed and waiting lists keep.
//
// Map:
// - discrete vectors -> DiscreteStorage (DiscreteStorage.h): one-word
//   interned handles for location vectors and variable vectors, as plain
//   copies (CopyIntStorage) or packed into the handle word and bit-packed
//   records (CompressIntStorage, codec in detail/IntCodec.h);
// - zones -> ZoneStorage (ZoneStorage.h): interned, reference-counted
//   encoded zones, as full copies (DBMStorage) or minimal graphs
//   (MinDBMStorage), with a cache of decoded matrices for the relations.
// Both storages of one state set draw their records from one shared
// base::DataAllocator. The state-facing glue (hashing a state's vectors,
// decoding a node into a state) belongs to the state set built on top.

#include "storage/CompressIntStorage.h"
#include "storage/CopyIntStorage.h"
#include "storage/DBMStorage.h"
#include "storage/DiscreteStorage.h"
#include "storage/ZoneStorage.h"
