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
// base::DataAllocator.
// - stored states -> CSS (CSS.h): the coloured state set of a run, nodes of
//   one discrete part and one zone, shared by every list of the run;
// - waiting order -> StateOrder (StateOrder.h): queue, stack, priority;
// - passed/waiting lists -> PassedWaitingList (PassedWaitingList.h) over the
//   Successor record (Successor.h): exact (CSSPassedWaitingList.h), convex
//   hull (CHPassedWaitingList.h), bit-state hashing
//   (CSSBitStateHashingPassedWaitingList.h), and the sweep-line lists that
//   forget states by progress layers (CSSSweepLinePassedWaitingList.h,
//   CHSweepLinePassedWaitingList.h; progress values in ProgressValue.h);
// - passed lists -> PassedList (PassedList.h): exact and convex hull
//   (CSSPassedList.h), bit-state hashing (BitStatePassedList.h);
// - the waiting list of the depth-first liveness search -> WaitingStack
//   (WaitingStack.h): (source state, transition) pairs, last in first out.

#include "storage/BitStatePassedList.h"
#include "storage/CHPassedWaitingList.h"
#include "storage/CHSweepLinePassedWaitingList.h"
#include "storage/CSS.h"
#include "storage/CSSBitStateHashingPassedWaitingList.h"
#include "storage/CSSPassedList.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/CSSSweepLinePassedWaitingList.h"
#include "storage/CompressIntStorage.h"
#include "storage/CopyIntStorage.h"
#include "storage/DBMStorage.h"
#include "storage/DiscreteStorage.h"
#include "storage/PassedList.h"
#include "storage/PassedWaitingList.h"
#include "storage/ProgressValue.h"
#include "storage/StateOrder.h"
#include "storage/Successor.h"
#include "storage/WaitingStack.h"
#include "storage/ZoneStorage.h"
