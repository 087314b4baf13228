// The liveness queries `E[] p`, `A<> q` (searched as E[] not q) and
// `p --> q` searched under the lower/upper abstraction, with every witness
// it reports replayed as the max-bound search would judge it before it
// answers.
//
// The liveness search (verifier/LivenessChecker.h) walks symbolic states
// (l, W) depth first: W is the successor zone under a transition, narrowed
// to the property and let delay only within it and the invariants, then
// widened. It reports a witness when a successor closes a cycle with a
// state on its path (the cycle test), when a state has a part that can
// neither take a transition nor leave the property by delay (a deadlock or
// time-lock inside the property), or when a state that lets time pass has a
// zone without upper bounds (an unbounded delay). Leads-to runs one such
// search from every reachable state where p holds, narrowed to p.
//
// Here the widening is W = Extra_LU(Z) cut to Inv(l), the invariants of
// the state's locations (LULocalExtrapolationFilter::keepWithinInvariants),
// with the query's own constants among the bounds and the formulas' clocks
// at their larger constant on both sides. The cut matters: the lower/upper
// bounds keep an upper bound of a clock only up to its lower-bound constant,
// and an invariant `x <= K` is an upper-bound constant; uncut, the zone of a
// location would hold valuations past its invariant, which no run has,
// where nothing is enabled (a deadlock no run reaches) and where time seems
// to pass for ever (an unbounded delay no run makes). The deadlock search
// met the same (server/DeadlockSearch.cpp).
//
// Why "no witness" is the true answer. Write Z for the exact zones: those
// of the same walk without widening, which hold only valuations a run
// reaches. Four facts:
// (W1) W holds Z: the lower/upper extrapolation only adds valuations, and Z
//      lies within Inv(l) (the delay stage applied it), so the cut keeps Z.
// (W2) Successor, guard, reset, invariant and delay within the property are
//      monotone in the zone.
// (W3) The search ends: finitely many zones come out of Extra_LU, and
//      cutting each with the finitely many invariants keeps them finitely
//      many.
// (W4) With C the conjunction of the invariants and a convex p (the coarse
//      search is kept to convex properties), every zone of the search is
//      closed under delays within C. For a zone Q of delay(Z) cut to C this
//      holds by construction, and in canonical form each finite upper bound
//      of a clock x_i is c_i0 = c_ij + b_j for some clock x_j whose bound in
//      C is b_j (j = i with c_ii = 0 included). Extra_LU keeps c_i0 only when
//      c_i0 <= L(x_i), and then it keeps c_ij too: c_ij <= c_i0 <= L(x_i),
//      the lower bound of x_i is at most c_i0 <= L(x_i), and the lower bound
//      of x_j is at most b_j <= U(x_j) (the constants of C are among the
//      upper bounds: the invariants' by the model, p's by the query's
//      constants raised to both sides). So every upper bound left in the
//      widened zone follows from a diagonal left in it and a bound of C; a
//      delay keeps diagonals and lower bounds, so a valuation of it whose
//      delay stays in C stays in the zone. The invariant cut adds bounds of
//      C only. (In an urgent state no delay is taken, and neither test below
//      lets time pass there.)
// Take a run that is a witness: it stays in p and is infinite, or ends in
// a valuation v from which no transition is ever enabled and every delay
// within the invariants keeps p, or reaches a valuation v from which time
// passes for ever within p. Follow its valuations v_k, each taken after a
// transition and the delay that follows it. By induction with W1 and W2,
// each v_k lies in a zone of a state N_k that the search pushed: the
// successor of N_{k-1} along the run's transition holds v_k, so it is not
// dropped as empty; the passed list takes away the zones of it that one
// stored zone covers each, so v_k is in a stored zone or in the part that
// is pushed, unless the successor closes a cycle, and the search reports
// that. For leads-to the reachability search is widened the same way, so
// every reachable p-valuation lies in a state it hands on.
// - Unbounded delay: v + d is in C for every d, so by W4 the zone of N_k
//   that holds v holds every v + d and has no upper bound; time passes in
//   N_k (urgency is discrete). The detector reports N_k.
// - Deadlock inside p: the detector removes from N_k's zone the valuations
//   that reach, by a delay within the invariants, one where a transition is
//   enabled, and those that delay out of the zone. v is neither: every
//   delay of v within the invariants keeps p, so by W4 it stays in the
//   zone, and no valuation it delays to enables a transition. v remains;
//   the detector reports N_k.
// - Infinite run: suppose the search ends (W3) without a witness. Every
//   pushed state is finished then, and each step N_k -> N_{k+1} goes to a
//   state finished before N_k is: a child of N_k on the path finishes
//   first, and a covering state is in the passed list only once finished.
//   Finish times would decrease strictly along an infinite sequence of the
//   finitely many pushes: impossible. So the search reports a witness.
// So when the coarse search reports none, no run is a witness; the
// max-bound search, which reports only witnesses that runs make, reports
// none either, and the verdicts agree.
//
// Why a reported witness is believed only once replayed. The widened zones
// hold valuations no run has: a cycle, a deadlock or an unbounded delay
// found there may be the abstraction's alone (a lower/upper bound forgets
// an upper bound that a guard still needs, for example). Each reported pair
// of trace indices is therefore replayed step by step with the max-bound
// widening instead (LivenessReplay.h: it keeps every witness a run's, and
// it is the judgement of the search that answers these queries otherwise),
// with the search's own tests; only a witness that replays answers, with its
// trace, whose steps are then a real run (when no trace was asked for, the
// trace is kept for the replay only and not shown). Any other one is set
// aside: the query is prepared again with max-bound extrapolation, searched
// as it was before this search existed, and that search's answer and trace
// are the query's.
//
// Where the argument or the replay is not made, today's search answers
// alone (livenessSearchMayBeCoarse): clock copies and clock rates (the
// replay and the abstraction's bounds are made without them), priorities
// and broadcast receivers with clock guards (a transition taken where
// another's guard fails reads a bound from the side the abstraction drops;
// the driver turns the stage off for them anyway), the deadlock predicate in
// the formulas (not a comparison of clocks with constants), a property that
// is not convex (W4 is made for one zone per discrete part), symmetry
// reduction (its states are canonical representatives, which the argument
// above does not follow and a replay of their steps need not meet),
// optimal traces and cost orders (their clocks and costs), over- and
// under-approximating representations (their answers are not exact
// anyway), and an extrapolation chosen explicitly.

#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/System.h"
#include "verifier/LivenessReplay.h"

namespace server {

bool ModelChecker::livenessSearchMayBeCoarse(const AbstractJob& job, bool deadlock) const {
  const int32_t kind = job.propertyKind();
  if (!coarseLivenessSearch || system == nullptr || deadlock || options.extrapolation != AUTOMATIC_EXTRAPOLATION) {
    return false;
  }
  if (kind != PROPERTY_EXISTS_GLOBALLY && kind != PROPERTY_ALWAYS_EVENTUALLY && kind != PROPERTY_LEADS_TO) {
    return false;
  }
  const bool exactStorage = options.representation == 0 || options.representation == 1;
  const bool plainOrder = options.searchOrder >= 0 && options.searchOrder <= 2;
  const bool symmetry = compiler != nullptr && compiler->hasScalarsets() && !disableSymmetry;
  // The property that must hold along the run: one zone per discrete part.
  const Expression* property = job.getFormula(kind == PROPERTY_LEADS_TO ? 1 : 0);
  if (property == nullptr || !property->convex) {
    return false;
  }
  return exactStorage && plainOrder && options.traceKind != 2 && !symmetry && !system->copiesClocks &&
         !system->stoppedClocks && !system->prioritiesDeclared && !system->broadcastClockGuards &&
         !system->localExtrapolation;
}

ExtrapolationInfo ModelChecker::coarseLivenessConstants(const ExtrapolationInfo& constants) {
  ExtrapolationInfo raised(constants);
  raised.raiseToLargerSide();
  return raised;
}

CheckResult ModelChecker::checkLivenessCoarseFirst(const ExtrapolationInfo& constants) {
  Job& job = serverJob(*currentJob);
  if (chooseExtrapolation() == LU_EXTRAPOLATION && traceStore != nullptr) {
    // A trace kept for the replay alone goes when the search is over, and
    // when memory runs out on the way, so that the next query has its room.
    struct ReplayTrace {
      ObjectRef<TraceStore>& store;
      bool own;
      ~ReplayTrace() {
        if (own) {
          store = nullptr;
        }
      }
    } replayTrace{traceStore, options.traceKind == 0};
    CheckResult coarse = checkProperty();
    if (!coarse.found || coarse.failed) {
      return coarse;
    }
    if (coarse.first != -1 && coarse.second != -1) {
      LivenessWitness witness;
      witness.prefix = stepsOf(*traceStore->getTrace(coarse.first));
      if (coarse.second != coarse.first) {
        witness.loop = stepsOf(*traceStore->createTrace(coarse.first, coarse.second));
      }
      const bool leadsTo = job.getKind() == PROPERTY_LEADS_TO;
      Expression* trigger = leadsTo ? job.getFormula(0) : nullptr;
      Expression* property = job.getFormula(leadsTo ? 1 : 0);
      if (property != nullptr && replaysExactly(filterConfiguration, *system, constants, trigger, *property, witness)) {
        if (options.traceKind == 0) {
          coarse.first = coarse.second = -1;
        }
        return coarse;
      }
    }
    // The counters of the coarse search leave the job's register with its
    // checker: the figures reported from here on are the exact search's.
    if (reachabilityChecker != nullptr) {
      pipeline::give(*reachabilityChecker, verifier::STATISTICS, static_cast<StatisticsCollector*>(nullptr));
    }
  }
  prepareSystem(ExtrapolationInfo(constants), false);
  prepareProperty(job);
  return checkProperty();
}
}  // namespace server
