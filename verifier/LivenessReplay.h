#pragma once
// The replay of a witness that a liveness search (E[] p, A<> q, and the
// inner searches of p --> q) found on zones widened by the lower/upper
// abstraction: whether the steps it recorded make a run that never ends
// inside the property, judged as the max-bound search judges its own.
//
// The coarse search reports a pair of trace indices: a path state and the
// successor that closed a cycle with it (a lasso), or one state twice (a
// path that ends in a deadlock or a time-lock inside the property, or in a
// state where time can pass for ever). The replay takes the steps of that
// trace from the initial state and rebuilds every state as the max-bound
// search builds its states: successor, delay (within the property on the
// liveness part), then the max-bound extrapolation with per-location
// constants of the model and the query; then it runs the search's own tests
// on them:
//
//   initial -> [leads-to: reachability steps with plain delays, up to a
//   state where the trigger holds, narrowed to it] -> liveness steps, each
//   a successor followed by the delay within the property -> the end test:
//     lasso: the path states go on a DFSStack, the loop is taken again up to
//       a few rounds, and the answer is yes once a successor closes a cycle
//       with a path state a whole number of rounds before it (the cycle test
//       of the search: the earlier zone inside the later one, or a non-empty
//       part of it that can go round for ever);
//     path end: the last state has a deadlock or time-lock inside the
//       property (DeadlockDetector::hasDeadlock), or is not urgent and has
//       a zone without any upper bound.
//
// Why not without any widening: where a clock grows without bound along the
// loop (nothing resets it), the exact zones of successive rounds are all
// different and no two of them close a cycle, though the run exists. The
// max-bound widening is the finest that ends such loops, and it keeps the
// witnesses real: a valuation it adds agrees with one of the zone on every
// comparison with a constant up to the clock's maximal constant (regions),
// which is a time-abstract bisimulation of the model, so a lasso, a
// deadlock or an unbounded delay of the widened path is one of a run. A yes
// here is exactly what the max-bound search would report walking this
// path; a no (a loop that needs more rounds than the replay tries, another
// path closing first) sends the caller to that search.
//
// Where the trigger's state is not recorded (leads-to), every prefix state
// where the trigger holds is tried as the start of the liveness part, first
// to last; each is a state the search reaches, so any one that gives a yes
// is a witness of the max-bound search's kind.
//
// Models the replay is made for: no priorities, no broadcast receivers with
// clock guards (the successor stage is applied step by step), no clock
// rates, no difference constraints (the per-location widening refuses
// them). The caller keeps the replay to them.

#include <cstdint>
#include <vector>

#include "runtime/Expression.h"
#include "runtime/ExtrapolationInfo.h"
#include "verifier/Trace.h"

class FilterConfiguration;
class System;

/** The steps of a liveness witness as its trace store holds them. */
struct LivenessWitness {
  /** From the initial state to the first state of the pair. */
  std::vector<TraceStep> prefix;
  /** From the first state of the pair to the second; empty when the two are one state (a path end). */
  std::vector<TraceStep> loop;
};

/** The steps of `trace` in order (the trace is rewound first and left at its end). */
std::vector<TraceStep> stepsOf(Trace& trace);

/**
 * Whether `witness` is a run of `system` from its initial state that stays
 * inside `property` and never ends, as the max-bound search judges (see the
 * file comment).
 *
 * - configuration: the stage table of the search; "successor-filter",
 *   "successor-filter-liveness", "delay-filter", "transition-filter" and
 *   "copy-filter" are taken from it (its extrapolation stage is not used).
 *   Bug when one is missing.
 * - constants: the query's clock constants, for the max-bound widening.
 * - trigger: null for E[] and A<> (the liveness part starts at the initial
 *   state); the left side of a leads-to otherwise.
 * - property: the formula that must hold along the run (for A<> q and
 *   p --> q the driver's compiled not q).
 *
 * Failures of the model's expressions pass through; every state is back in
 * its pool on every way out.
 */
bool replaysExactly(FilterConfiguration& configuration, System& system, const ExtrapolationInfo& constants,
                    Expression* trigger, Expression& property, const LivenessWitness& witness);
