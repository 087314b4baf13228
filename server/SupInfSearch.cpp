// The search of a sup/inf query over clocks at the clocks' own constants.
//
// The exact search gives the clock of a value formula no extrapolation
// bound, so that its zones keep every value. Where such a clock x grows
// without bound (nothing resets it on some loop of the model), every turn of
// the loop lists a new zone and that search never ends. This search instead
// extrapolates x at B, the largest constant x is compared with in the model
// and in the query's condition (0 when there is none), and then decides:
//
// - A bound the search found within B is exact. The extrapolations allowed
//   here (per-location maximal constants) keep the reachable states and the
//   truth of every constraint whose constant is at most B: every state of a
//   stored zone is simulated, with equal delays, by a reachable state that
//   satisfies the same such constraints and the same condition. So "the
//   condition and x >= c (or x > c - 1) can hold" is decided exactly for c up
//   to B (up to B + 1 for "x > c - 1"), and a supremum "x <= c" with c <= B,
//   or "x < c" with c - 1 <= B, is the true one: the search over-approximates
//   from above and the reachable states reach it. Likewise an infimum
//   "x >= c" with c <= B or "x > c" with c + 1 <= B. A condition never met is
//   exact as for any reachability question, and so are the bounds of integer
//   formulas (the reachable discrete states do not depend on the
//   extrapolation).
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
// Only the settings where the argument holds take this way: an exact
// representation (no over- or under-approximation), per-location maximal
// constants as the extrapolation (the automatic choice for these queries
// without difference constraints, or the explicit one), no optimal trace
// (which adds a cost and its clock), no clock rates.

#include <algorithm>
#include <map>
#include <vector>

#include "base/Exceptions.h"
#include "dbm/bounds.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ClockConstraints.h"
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
  if (!anyClock) {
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
  std::vector<int32_t> open;
  for (;;) {
    ExtrapolationInfo constants(atConstants);
    for (const auto& [clock, bound] : bounds) {
      constants.raiseLowerBound(clock, bound);
      constants.raiseUpperBound(clock, bound);
    }
    prepareSystem(constants, luAllowed);
    if (deadlock) {
      compiledKind = -1;
    }
    prepareProperty(job);
    if (hasDifferenceConstraints || system->stoppedClocks || chooseExtrapolation() != LOCAL_EXTRAPOLATION) {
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
