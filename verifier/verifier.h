#pragma once
// Symbolic exploration and property checking: the stages of the successor
// chain, the checkers built from them, and the traces they leave.
//
// Map:
// - the stage table -> FilterConfiguration (FilterConfiguration.h): stage
//   names to factories; engines ask it for stages by name and never name a
//   stage class, so the driver swaps a variant by changing one entry;
// - one explored state through the chain (items are Successor records,
//   storage/Successor.h, which states who owns the state at each point):
//     transition enumeration (TransitionFilter.h: internal steps,
//       handshakes, broadcasts; the CSP variant for multi-way events)
//     -> copy (SuccessorSideFilters.h: LazyCopyFilter gives each transition
//       its own state, n - 1 clones for n transitions; on models with
//       priorities PriorityFilter.h, which keeps the transitions that no
//       enabled transition of higher priority blocks)
//     -> successor (SuccessorFilter.h: clock guards, targets, updates and
//       the passed-set reduction; SuccessorFilterBroadcast.h on models with
//       guarded broadcast receivers: zones split by the receivers' guards)
//     -> distance (DistanceFilter.h, closest-to-target order only)
//     -> sorting (SortingFilter.h, random and cost orders only)
//     -> trace store (TraceStoreFilter.h, when a trace is wanted)
//     -> delay (DelayFilter.h: time elapse and invariants)
//     -> canonize (SuccessorSideFilters.h)
//     -> symmetry (SymmetryFilter.h, only on models with scalar sets)
//     -> extrapolation (ExtrapolationFilter.h: global, local and
//       lower/upper bounds; the global one frees inactive clocks,
//       ActiveClockReductionFilter.h)
//     -> the passed/waiting list (storage/) -> query (SuccessorSideFilters.h)
//   and the reuse of stored states -> ExpansionFilter.h;
// - the checker of E[] and A<> -> LivenessChecker.h (depth-first search
//   for a path that never ends inside the property, the cycle test on its
//   path), with its own stages LivenessDelayFilters.h (delay only while the
//   property holds) and LivenessDetectors.h (states that end a witness
//   path: deadlock, time-lock, unbounded time); on several threads
//   ParallelCycleSearch.h decides on the workers that no witness exists;
// - the reachability search made by several processes together (over
//   SearchExchange.h) -> DistributedLevels.h (mail and level ends between
//   processes) and ProcessTraceStore.h (trace records that name their
//   process);
// - the deadlock predicate -> DeadlockExpr.h (the part of a zone from which
//   no transition can be taken, now or after a delay);
// - traces -> Trace.h (the step sequences), TraceStore.h (two words per
//   kept successor), TraceRegeneration.h (the exact states along a trace,
//   recomputed by replaying its steps).

#include "verifier/ActiveClockReductionFilter.h"
#include "verifier/DeadlockExpr.h"
#include "verifier/DelayFilter.h"
#include "verifier/DistanceFilter.h"
#include "verifier/ExpansionFilter.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LivenessChecker.h"
#include "verifier/LivenessDelayFilters.h"
#include "verifier/LivenessDetectors.h"
#include "verifier/ParallelCycleSearch.h"
#include "verifier/PriorityFilter.h"
#include "verifier/SortingFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/SuccessorFilterBroadcast.h"
#include "verifier/SuccessorSideFilters.h"
#include "verifier/SymmetryFilter.h"
#include "verifier/Trace.h"
#include "verifier/TraceRegeneration.h"
#include "verifier/TraceStore.h"
#include "verifier/TraceStoreFilter.h"
#include "verifier/TransitionFilter.h"
