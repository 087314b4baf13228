// The search of a sup/inf query over clocks at the clocks' own constants.
//
// The exact search gives the clock of a value formula no extrapolation
// bound, so that its zones keep every value. Where such a clock x grows
// without bound (nothing resets it on some loop of the model), every turn of
// the loop lists a new zone and that search never ends. This search instead
// extrapolates x at B, the largest constant x is compared with in the model
// and in the query's condition (0 when there is none), on both sides: B is
// both its lower and its upper bound in every location. The other clocks
// take the lower/upper abstraction where the argument below allows it
// (`lowerUpper`), and their per-location maximal constants otherwise. (A
// query whose formulas are all integer takes this search only for that
// abstraction: it has no clock to bound, and the search ends after one
// round.) Then:
//
// - A bound the search found within B is exact (see "Why a bound within B
//   is exact" below). So "the condition and x >= c (or x > c - 1) can hold"
//   is decided exactly for c up to B (up to B + 1 for "x > c - 1"), and a
//   supremum "x <= c" with c <= B, or "x < c" with c - 1 <= B, is the true
//   one: the search over-approximates from above and the reachable states
//   reach it. Likewise an infimum "x >= c" with c <= B or "x > c" with
//   c + 1 <= B. A condition never met is exact as for any reachability
//   question, and so are the bounds of integer formulas (the reachable
//   discrete states where the condition holds are the same).
// - A supremum left above B is decided by ClockGrowth on the symbolic graph
//   of the same compilation: when it proves that x grows without bound where
//   the condition holds, the record keeps its infinite bound ("x < inf").
// - An infimum left above B is searched again with B raised (at least
//   doubled, and past the value found): the condition's states reach the
//   true infimum, so once B passes it the bound found is settled.
// - Anything else (a supremum above B not proven unbounded, a graph over its
//   budget, a bound that would reach the extrapolation's infinity) is left to
//   the exact search, which runs as it always did.
//
// Why a bound within B is exact. Write L(l, y) and U(l, y) for the lower and
// upper constants of clock y at the discrete state l (the largest over its
// locations, the query's constants merged into every location). Let
// v <= v' ("v' simulates v at l") when for every clock y
//   v'(y) = v(y), or L(l, y) < v'(y) < v(y), or U(l, y) < v(y) < v'(y).
// (1) This is a simulation: from (l, v) and (l, v') with v <= v', every delay
//     and edge of v can be followed by v' into states again related, as long
//     as every guard and invariant constant of y at l is within L(l, y) (from
//     below) and U(l, y) (from above), the constants of the next discrete
//     state are within those of l for the clocks the edge does not reset, and
//     no edge assigns one clock from another (a copy would carry y's
//     imprecision at l into the copied clock's finer bounds at the target;
//     models with copies keep per-location maximal constants). The process
//     set-up builds the location constants so; raising a clock's bounds to
//     the same B in every location keeps both properties, and so does the
//     per-location maximal-constant extrapolation, which is the case L = U.
// (2) The lower/upper extrapolation of a zone only adds valuations that some
//     valuation of the zone simulates, and the maximal-constant one is the
//     case L = U of it. With (1), by induction along the search, every
//     valuation v of a stored or examined zone at l is simulated by a
//     valuation v' that a run reaches at l.
// (3) The condition keeps its truth from v to v': its clock constants are
//     raised to both bounds of their clock (raiseToLargerSide), and when
//     c <= L(l, y) and c <= U(l, y), a comparison of y with c that v' makes
//     differently from v would need v(y) and v'(y) on two sides of c, while
//     the two ways they may differ keep both above L or both above U.
// (4) For the formula's clock x, L = U = B: by the definition, v(x) <= B
//     gives v'(x) = v(x), and v(x) > B gives v'(x) > B.
// So the values of x at or below B over the condition's valuations of the
// search are exactly those of the reachable ones, and a value above B exists
// in one set exactly when it exists in the other; the reachable ones are a
// subset of the search's (extrapolation only widens). With integral bounds
// on zones, this gives the exact bounds stated above.
//
// Where the argument does not hold, every clock keeps its per-location
// maximal constant on both sides (`lowerUpper` false), as before:
// - difference constraints: the local extrapolations refuse them; the
//   search is not taken at all;
// - clock rates (stopped clocks): the delays are no longer those of (1); not
//   taken at all;
// - priorities and broadcast receivers with clock guards: a transition taken
//   where another one's guard fails compares a clock from the side the
//   bounds leave out, against (1); the driver turns the lower/upper stage
//   off for them anyway;
// - clock copies (`x := y`), as said in (1);
// - the deadlock predicate (refused in the conditions of these queries):
//   it is not a comparison of clocks with constants, and (3) does not hold
//   for it;
// - an optimal trace (its cost, and the fastest trace's clock "#tau");
// - an extrapolation chosen explicitly: the option keeps its meaning.
//
// Only the settings where the argument holds take this way at all: an exact
// representation (no over- or under-approximation), per-location maximal
// constants or lower/upper bounds as the extrapolation (the automatic choice
// for these queries without difference constraints, or the explicit local
// one), no optimal trace (which adds a cost and its clock), no clock rates.

#include <algorithm>
#include <map>
#include <vector>

#include "base/Exceptions.h"
#include "dbm/bounds.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ClockConstraints.h"
#include "runtime/StateText.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "verifier/ClockGrowth.h"
#include "verifier/ReachabilityFilter.h"

namespace server {
namespace {
/** Nodes the symbolic graph of the growth proof may have before the proof gives up. */
constexpr std::size_t GROWTH_NODE_BUDGET = 50000;

/** The largest constant the info has for the clock, or `floor` when that is larger. */
int32_t largestConstant(const ExtrapolationInfo& info, int clock, int32_t floor) {
  int32_t largest = floor;
  if (const auto found = info.lower.find(clock); found != info.lower.end()) {
    largest = std::max(largest, found->second);
  }
  if (const auto found = info.upper.find(clock); found != info.upper.end()) {
    largest = std::max(largest, found->second);
  }
  return largest;
}

/**
 * Whether a bound of a clock record found with the clock extrapolated at
 * `bound` is the exact one (see the header comment).
 */
bool settled(bool supremum, int32_t encoded, int32_t bound) {
  const int64_t value = encoded >> 1;
  const bool strict = (encoded & 1) == 0;
  if (supremum) {
    return encoded != dbm::RAW_INFINITY && (strict ? value - 1 <= bound : value <= bound);
  }
  return strict ? value + 1 <= bound : value <= bound;
}

/**
 * Whether the clocks other than the formulas' may take the lower/upper
 * abstraction (see the header comment for the cases left out). `system` is
 * the current compilation; the model's flags are the same in every
 * compilation of the document.
 */
bool otherClocksMayBeLowerUpper(const ServerOptions& options, const System& system, bool deadlock) {
  return options.extrapolation == AUTOMATIC_EXTRAPOLATION && options.traceCriterion == 0 && !deadlock &&
         !system.copiesClocks && !system.stoppedClocks && !system.prioritiesDeclared && !system.broadcastClockGuards &&
         !system.localExtrapolation;
}
}  // namespace

bool ModelChecker::checkSupInfAtClockConstants(bool luAllowed, bool deadlock, CheckResult& result) {
  AbstractJob& job = *currentJob;
  const int32_t kind = job.propertyKind();
  const bool supremum = kind == PROPERTY_SUPREMUM;
  if ((!supremum && kind != PROPERTY_INFIMUM) || system == nullptr) {
    return false;
  }
  if ((options.representation != 0 && options.representation != 1) ||
      (options.traceKind != 0 && options.traceKind != 1) ||
      (options.extrapolation != AUTOMATIC_EXTRAPOLATION && options.extrapolation != LOCAL_EXTRAPOLATION)) {
    return false;
  }

  // The constants of the condition and of the integer formulas; the clock
  // of each clock formula, from the formulas compiled for this model.
  const int32_t count = job.formulaCount();
  ExtrapolationInfo atConstants;
  job.getFormula(0)->accept(atConstants);
  std::vector<int> clockOf(static_cast<std::size_t>(std::max(count, 1)), -1);
  bool anyClock = false;
  for (int32_t i = 1; i < count; ++i) {
    Expression* formula = job.getFormula(i);
    const auto* value = dynamic_cast<const ClockSupExpr*>(formula);
    if (value == nullptr) {
      formula->accept(atConstants);
      continue;
    }
    if (value->clocks.size() != 1) {
      return false;
    }
    clockOf[static_cast<std::size_t>(i)] = *value->clocks.begin();
    anyClock = true;
  }
  // Integer formulas alone need no bound of their own: they take this way
  // only for the lower/upper abstraction of the clocks.
  const bool lowerUpper = otherClocksMayBeLowerUpper(options, *system, deadlock);
  if (!anyClock && !lowerUpper) {
    return false;
  }
  ExtrapolationInfo model;
  system->accept(model);
  std::map<int, int32_t> bounds;
  for (int32_t i = 1; i < count; ++i) {
    const int clock = clockOf[static_cast<std::size_t>(i)];
    if (clock < 0) {
      continue;
    }
    const int32_t bound = largestConstant(atConstants, clock, largestConstant(model, clock, 0));
    if (bound >= dbm::BOUND_VALUE_INFINITY) {
      return false;
    }
    bounds[clock] = bound;
  }
  // The condition's clocks at their larger constant on both sides, so that
  // the condition keeps its truth under the lower/upper abstraction too.
  atConstants.raiseToLargerSide();
  std::vector<int32_t> open;
  for (;;) {
    ExtrapolationInfo constants(atConstants);
    for (const auto& [clock, bound] : bounds) {
      constants.raiseLowerBound(clock, bound);
      constants.raiseUpperBound(clock, bound);
    }
    prepareSystem(constants, luAllowed || lowerUpper);
    if (deadlock) {
      compiledKind = -1;
    }
    prepareProperty(job);
    const int32_t mode = chooseExtrapolation();
    if (hasDifferenceConstraints || system->stoppedClocks ||
        (mode != LOCAL_EXTRAPOLATION && !(lowerUpper && mode == LU_EXTRAPOLATION && tauClockIndex < 0))) {
      return false;
    }

    result = checkProperty();
    if (result.failed) {
      return true;
    }
    bool deepen = false;
    for (int32_t i = 1; i < count; ++i) {
      const int clock = clockOf[static_cast<std::size_t>(i)];
      const SupInfRecord& record = supInfBounds[static_cast<std::size_t>(i - 1)];
      if (clock < 0 || !record.seen || settled(supremum, supremum ? record.low : record.high, bounds[clock])) {
        continue;
      }
      if (supremum) {
        if (record.low != dbm::RAW_INFINITY) {
          return false;
        }
        open.push_back(i);
        continue;
      }
      // An infimum above the bound: a larger bound settles it once the bound
      // passes the true value, which the condition's states reach.
      const int64_t needed = static_cast<int64_t>(record.high >> 1) + 1;
      const int64_t raised = std::max<int64_t>(2 * static_cast<int64_t>(bounds[clock]) + 1, needed);
      if (raised >= dbm::BOUND_VALUE_INFINITY) {
        return false;
      }
      bounds[clock] = static_cast<int32_t>(raised);
      deepen = true;
    }
    if (!deepen) {
      break;
    }
  }
  if (open.empty()) {
    return true;
  }

  ClockGrowth growth(
      filterConfiguration, *system,
      [this](pipeline::Connectable& stage) {
        setStageProperties(stage);
        pipeline::give(stage, verifier::JOB, currentJob);
      },
      GROWTH_NODE_BUDGET);
  if (!growth.explore()) {
    return false;
  }
  Expression& condition = *job.getFormula(0);
  return std::all_of(open.begin(), open.end(), [&](int32_t i) {
    return growth.growsWithoutBound(clockOf[static_cast<std::size_t>(i)], condition);
  });
}
}  // namespace server
