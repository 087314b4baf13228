// The deadlock queries `A[] not deadlock` and `E<> deadlock` searched under
// the lower/upper abstraction, with every deadlock it reports confirmed on an
// exact path before it answers.
//
// Why the coarse search may answer "no deadlock".
//
// Notation: for a discrete state l, Inv(l) is its invariant; a valuation v
// at l is deadlocked when no transition is enabled at v nor at any v + d
// reached by delaying within Inv(l) (no delay from an urgent or committed
// state). The deadlock predicate, evaluated on a symbolic state (l, X),
// answers X minus En(X), where
//   En(X) = union over transitions e of past(pre_e(post_e(X)))
// (without the past when l lets no time pass): post_e is the successor zone
// under e inside the target's invariant, pre_e steps it back to the
// valuations of l within Inv(l) and e's guard that lead into it.
//
// Every state a run reaches lies within the invariants of its locations, but
// a widened zone need not: the lower/upper abstraction drops an upper bound
// of a clock that no guard of the location bounds from below, invariant
// bounds included. Outside its invariant a valuation has no transition, so
// the predicate would report it. The coarse search therefore evaluates the
// predicate on X = Z' intersected with the invariants of l, where Z' is the
// stored zone (WithinInvariants below); every reachable valuation of Z' is
// in X.
//
// (1) En(X) holds only valuations that are not deadlocked, whatever X is:
//     u in pre_e(Y) satisfies e's guard and Inv(l) and is led by e into the
//     target's invariant, so e is enabled at u; a valuation v of Inv(l)
//     whose delay reaches such a u (invariants are convex, so every
//     intermediate delay stays in Inv(l)) is not deadlocked.
//     Hence every deadlocked valuation of X (X lies in Inv(l)) is in the
//     answer X \ En(X). The predicate is not monotone in X (En(X) grows with
//     X), but its answer always keeps every deadlocked valuation of X.
// (2) Every stored zone of the search contains the exact zone it stands for:
//     extrapolation only adds valuations (Z is a subset of Extra(Z)), and
//     delay, guards, resets and invariants are monotone, so by induction
//     along any run every exact reachable symbolic state (l, Z) lies in a
//     zone (l, Z') the search stores or one that covers it, and that zone
//     is itself examined by the query. This holds for any extrapolation
//     that only widens zones; the lower/upper one is one of them. (Models
//     whose invariants give clocks rates keep the max-bound search.)
// So a reachable deadlocked valuation v lies in some stored Z', hence in X
// (v satisfies the invariants), and by (1) the predicate's answer on X
// contains v: it is non-empty. Contrapositive: when no stored zone meets
// the predicate, no reachable valuation is deadlocked, `A[] not deadlock`
// holds and `E<> deadlock` does not.
//
// The other way the abstraction is not exact: a stored zone may meet the
// predicate only with valuations the abstraction added (a clock that only
// the widened zone lets grow past a guard's bound). Such a candidate is
// confirmed by replaying its trace without extrapolation, which gives the
// exact states along its transitions and must end in a state where the
// predicate holds. On an exact zone Z (closed under delay within Inv(l))
// the converse of (1) holds too: a valuation of Z with a transition enabled
// after some delay d reaches, within Z, a valuation of pre_e(post_e(Z)), so
// it is in En(Z); the answer is then exactly the deadlocked valuations of
// Z, and a confirmed candidate is a deadlock that a real run reaches. When
// the replay fails, or when no trace is kept to replay, the query is
// checked once more from scratch by the search with per-location max-bound
// extrapolation that answers it when the abstraction is not chosen, and its
// answer and trace are the query's. So a verdict that reports a
// deadlock either comes with a replayed exact path or is the max-bound
// search's own.

#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/System.h"
#include "verifier/DeadlockExpr.h"

#include <utility>

namespace server {
namespace {

/**
 * A state formula evaluated on the part of the state within the invariants
 * of its locations: the zone is narrowed to them first, and a state with no
 * such part is false without the formula. On a state that a run reaches
 * (within its invariants already) it is the formula itself, and so is its
 * negation.
 */
class WithinInvariants : public Expression {
 public:
  WithinInvariants(System* system, ExpressionRef formula) : system(system), formula(std::move(formula)) {
    trivial = this->formula->trivial;
    reads = this->formula->reads;
    writes = this->formula->writes;
  }

  void accept(ExpressionVisitor& visitor) const override { formula->accept(visitor); }
  ExpressionRef negate() override { return new WithinInvariants(system.get(), formula->negate()); }
  int32_t evaluate(PublicState* state) override {
    if (!system->checkInvariants(state)) {
      return 0;
    }
    return formula->evaluate(state);
  }

 private:
  ObjectRef<System> system;
  ExpressionRef formula;
};
}  // namespace

bool ModelChecker::deadlockSearchMayBeCoarse(const AbstractJob& job) const {
  const int32_t kind = job.propertyKind();
  if (!coarseDeadlockSearch || system == nullptr || options.extrapolation != AUTOMATIC_EXTRAPOLATION) {
    return false;
  }
  if (kind != PROPERTY_ALWAYS_GLOBALLY && kind != PROPERTY_EXISTS_EVENTUALLY) {
    return false;
  }
  // Only the plain predicate: the argument above is made for it alone.
  // (`A[] not deadlock` is compiled negated, into the predicate itself.)
  if (job.formulaCount() < 1 || dynamic_cast<const DeadlockExpr*>(job.getFormula(0)) == nullptr) {
    return false;
  }
  // The exact zone representations only (not the bit-state under- or the
  // convex-hull over-approximation), no optimal trace, no cost order; a
  // model whose delays may stop clocks keeps today's search, which marks
  // its verdicts uncertain by what it meets.
  const bool exactStorage = options.representation == 0 || options.representation == 1;
  const bool plainOrder = options.searchOrder >= 0 && options.searchOrder <= 2;
  return exactStorage && plainOrder && options.traceKind != 2 && !system->stoppedClocks &&
         !system->prioritiesDeclared && !system->broadcastClockGuards && !system->localExtrapolation;
}

CheckResult ModelChecker::checkDeadlockCoarseFirst(const ExtrapolationInfo& constants) {
  Job& job = serverJob(*currentJob);
  if (chooseExtrapolation() == LU_EXTRAPOLATION && job.formulaCount() == 1) {
    const ZYNT::expression_t source = job.getFormulaSource(0);
    const ExpressionRef predicate(new WithinInvariants(system.get(), job.getFormula(0)));
    job.clearFormulas();
    job.addFormula(source, predicate);
    const CheckResult coarse = checkProperty();
    if (!coarse.found || coarse.failed) {
      return coarse;
    }
    if (traceStore != nullptr && coarse.first != -1) {
      SymbolicStateHandle initial(system->initialState());
      const TraceRef trace = traceStore->getTrace(coarse.first);
      if (generateTrace(*initial, trace, job.getFormula(0)) != nullptr) {
        return coarse;
      }
    }
    // The counters of the coarse search leave the job's register with its
    // checker: the figures reported from here on are the exact search's.
    pipeline::give(*reachabilityChecker, verifier::STATISTICS, static_cast<StatisticsCollector*>(nullptr));
  }
  prepareSystem(ExtrapolationInfo(constants), false);
  compiledKind = -1;
  prepareProperty(job);
  return checkProperty();
}
}  // namespace server
