#pragma once
// The zone library: clock zones as difference bound matrices, and
// federations (finite unions of zones), in namespace dbm. Callers include this
// header or the one layer they need; each layer builds on the one before:
//
//   raw matrix     bounds.h     the raw bound word, constraints, relation codes,
//                               clock bit arrays
//                  rawdbm.h     closure, constraints, intersection and comparison
//                               of a dim*dim matrix in the caller's array
//                  rawclocks.h  time passing, clock updates, extrapolations and
//                               point tests on such a matrix
//   -> block       memory.h     the counted block that holds one zone
//   -> handle      dbmref.h     dbmref_t: one word, copy-on-write, shared blocks
//   -> federation  fed.h        fed_t: a counted, copy-on-write list of zones
//   -> encoded     encoding.h   the compact words in which the explored-state
//      words                    storage keeps zones; minimal constraint graphs
//
// Beside them: print.h (printers of bounds, matrices, zones and federations)
// and ClockAccessor.h (the clock names of zone texts).
//
// dbm/detail/ holds the library's own helpers (node pools, the zone table and
// free lists, list surgery, scratch arrays, debug checks); code outside the
// library does not include it.

#include "dbm/ClockAccessor.h"
#include "dbm/bounds.h"
#include "dbm/dbmref.h"
#include "dbm/encoding.h"
#include "dbm/fed.h"
#include "dbm/memory.h"
#include "dbm/print.h"
#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"
