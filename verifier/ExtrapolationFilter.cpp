#include "verifier/ExtrapolationFilter.h"

#include <alloca.h>

#include <algorithm>
#include <utility>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"

namespace {

const char* const DIAGONAL_CONSTRAINTS = "$Local_extrapolation_is_used_with_diagonal_constraints";

// A federation with a zone that has no upper bound also gets the zone bounded
// only from below by the constants, unless a zone there already contains it:
// under clock drift every valuation above the constants stays reachable.
void widenForDrift(dbm::fed_t& zone, const int32_t* bounds) {
  if (zone.hasUnboundedZone()) {
    zone.addZoneIfNew(zone.tightestLowerBoundZone(bounds));
  }
}

// The bound arrays are indexed by clock up to the prepared clock count; a zone
// of another dimension would be read or written beyond them.
void requireDimension(SymbolicState* state, int clockCount, const char* stage) {
  if (state->zone.getDimension() != static_cast<uint32_t>(clockCount)) {
    System::releaseState(state);
    throw Bug(std::string(stage) + ": a zone of another clock count than the prepared system's");
  }
}

// The lists gathered per location, laid out one after the other.
template <class Entry>
void flatten(std::vector<std::vector<Entry>>& lists, std::vector<uint32_t>& start, std::vector<Entry>& flat) {
  start.assign(1, 0);
  flat.clear();
  for (const std::vector<Entry>& list : lists) {
    flat.insert(flat.end(), list.begin(), list.end());
    start.push_back(static_cast<uint32_t>(flat.size()));
  }
  lists.clear();
  lists.shrink_to_fit();
}

// Walks the system's locations with the visitor into `lists`, with
// `queryBounds` holding the query's bounds carried back through the clock
// copies (extrapolation::copiedQueryBounds) while it walks; a failure
// leaves the visitor's tables empty. `queryBounds` is empty afterwards.
template <class Entry>
void gather(System& system, ModelVisitor& visitor, const ExtrapolationInfo& query,
            std::vector<ExtrapolationInfo>& queryBounds, std::vector<std::vector<Entry>>& lists,
            std::vector<uint32_t>& start, std::vector<Entry>& flat) {
  start.clear();
  flat.clear();
  queryBounds = extrapolation::copiedQueryBounds(system, query);
  lists.assign(system.locations().size(), {});
  try {
    system.accept(visitor);
  } catch (...) {
    lists.clear();
    queryBounds.clear();
    throw;
  }
  queryBounds.clear();
  flatten(lists, start, flat);
}

// The entries of one location; none before the first prepare.
template <class Entry>
std::span<const Entry> entriesOf(const Location& location, const std::vector<uint32_t>& start,
                                 const std::vector<Entry>& flat) {
  const auto l = static_cast<std::size_t>(location.index);
  if (l + 1 >= start.size()) {
    return {};
  }
  return std::span<const Entry>(flat.data() + start[l], start[l + 1] - start[l]);
}

// The merged record of a location, refused when it holds a difference
// constraint: the local abstractions are unsound with diagonal constraints.
// `copied` is what copiedQueryBounds gave.
ExtrapolationInfo localBounds(const ExtrapolationInfo& query, const std::vector<ExtrapolationInfo>& copied,
                              const Location& location) {
  ExtrapolationInfo merged =
      extrapolation::mergedBounds(extrapolation::queryBoundsAt(query, copied, location), location);
  if (merged.differenceCount() != 0) {
    throw DiagonalConstraintsRefused();
  }
  return merged;
}

}  // namespace

DiagonalConstraintsRefused::DiagonalConstraintsRefused() : RuntimeException(std::string(DIAGONAL_CONSTRAINTS)) {}

// ---- ExtrapolationFilter

void ExtrapolationFilter::set(const char* key, void* value) {
  if (!pipeline::take(key, value, verifier::QUELM_DRIFT, drift)) {
    ActiveClockReductionFilter::set(key, value);
  }
}

void ExtrapolationFilter::prepare() {
  if (system == nullptr) {
    throw Bug("ExtrapolationFilter: prepared without a system");
  }
  const std::vector<ExtrapolationInfo> copied = extrapolation::copiedQueryBounds(*system, expressionInfo);
  computeActiveClocks(copied);
  differenceConstraints.clear();
  maxConstants.clear();
  ExtrapolationInfo gathering = expressionInfo;
  system->accept(gathering);
  if (!copied.empty()) {
    // A clock copied into another (x = y) takes over the constants x is
    // compared with after the copy, the model's and the query's, or y is
    // widened away before its value reaches x. The location records hold
    // the model's constants carried back through the copies (chains
    // included), `copied` the query's; one maximal constant per clock must
    // cover them in every location.
    const LocationStore& locations = system->locations();
    for (std::size_t l = 0; l < locations.size() && l < copied.size(); ++l) {
      gathering.merge(copied[l]);
      gathering.merge(locations.at(l).extrapolation);
    }
  }
  maxConstants.resize(static_cast<std::size_t>(clockCount));
  for (int clock = 0; clock < clockCount; ++clock) {
    maxConstants[static_cast<std::size_t>(clock)] = extrapolation::largerBound(gathering, clock);
  }
  for (const dbm::Constraint& difference : gathering.differences) {
    if (difference.i < clockCount && difference.j < clockCount) {
      differenceConstraints.push_back(difference);
    }
  }
}

bool ExtrapolationFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  requireDimension(state, clockCount, "ExtrapolationFilter");
  try {
    state->zone.extrapolateMax(differenceConstraints.data(),
                               differenceConstraints.data() + differenceConstraints.size(), maxConstants.data());
    // The fastest-trace clock is never reset and compared with nothing; only
    // its lower bound (the earliest time, the search's cost) matters. Its
    // constant is unbounded so that the lower bound stays exact, but its
    // upper bounds would then grow around every cycle of the model and the
    // search would never end: they are dropped, as the lower/upper filter
    // drops them.
    if (tauClockIndex > 0 && tauClockIndex < clockCount) {
      state->zone.removeUpperBounds(static_cast<uint32_t>(tauClockIndex));
    }
    if (drift) {
      widenForDrift(state->zone, maxConstants.data());
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  return reduceAndForward(successor);
}

// ---- LocalExtrapolationFilter

void LocalExtrapolationFilter::set(const char* key, void* value) {
  if (pipeline::take(key, value, verifier::SYSTEM, system)) {
    clockCount = system == nullptr ? 1 : std::max(1, static_cast<int>(system->clockCount()));
    return;
  }
  const ExtrapolationInfo* info = nullptr;
  if (pipeline::take(key, value, verifier::EXPRESSION_INFO, info)) {
    expressionInfo = info == nullptr ? ExtrapolationInfo() : *info;
    return;
  }
  pipeline::take(key, value, verifier::QUELM_DRIFT, drift);
}

void LocalExtrapolationFilter::prepare() {
  if (system == nullptr) {
    throw Bug("LocalExtrapolationFilter: prepared without a system");
  }
  gather(*system, *this, expressionInfo, queryBounds, gathered, entryStart, entries);
}

void LocalExtrapolationFilter::visitLocation(Location& location) {
  const ExtrapolationInfo merged = localBounds(expressionInfo, queryBounds, location);
  std::vector<Entry>& list = gathered.at(static_cast<std::size_t>(location.index));
  list.clear();
  const int32_t reference = extrapolation::largerBound(merged, 0);
  if (reference > 0) {
    list.push_back({0, reference});
  }
  for (int clock = 1; clock < clockCount; ++clock) {
    const int32_t bound = extrapolation::largerBound(merged, clock);
    if (extrapolation::isBounded(bound)) {
      list.push_back({static_cast<uint32_t>(clock), bound});
    }
  }
}

bool LocalExtrapolationFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  requireDimension(state, clockCount, "LocalExtrapolationFilter");
  const auto dim = static_cast<uint32_t>(clockCount);
  auto* max = static_cast<int32_t*>(alloca(dim * sizeof(int32_t)));
  max[0] = 0;
  std::fill(max + 1, max + dim, dbm::NO_BOUND);
  for (int p = 0; p < state->processCount; ++p) {
    const auto l = static_cast<std::size_t>(state->locations[p]->index);
    for (uint32_t k = entryStart[l]; k < entryStart[l + 1]; ++k) {
      const Entry& entry = entries[k];
      max[entry.clock] = std::max(max[entry.clock], entry.bound);
    }
  }
  try {
    state->zone.extrapolateLocalMax(max);
    if (drift) {
      widenForDrift(state->zone, max);
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  return output->put(successor);
}

std::span<const LocalExtrapolationFilter::Entry> LocalExtrapolationFilter::boundsAt(const Location& location) const {
  return entriesOf(location, entryStart, entries);
}

// ---- LULocalExtrapolationFilter

void LULocalExtrapolationFilter::set(const char* key, void* value) {
  if (pipeline::take(key, value, verifier::SYSTEM, system)) {
    clockCount = system == nullptr ? 1 : std::max(1, static_cast<int>(system->clockCount()));
    return;
  }
  const ExtrapolationInfo* info = nullptr;
  if (pipeline::take(key, value, verifier::EXPRESSION_INFO, info)) {
    expressionInfo = info == nullptr ? ExtrapolationInfo() : *info;
    return;
  }
  if (!pipeline::take(key, value, verifier::QUELM_DRIFT, drift)) {
    pipeline::take(key, value, verifier::EXTRAPOLATE_LU, extrapolateLowerUpper);
  }
}

void LULocalExtrapolationFilter::prepare() {
  if (system == nullptr) {
    throw Bug("LULocalExtrapolationFilter: prepared without a system");
  }
  gather(*system, *this, expressionInfo, queryBounds, gathered, entryStart, entries);
  if (!extrapolateLowerUpper) {
    // Without the lower/upper abstraction every clock is widened by its
    // larger constant on both sides; the fastest-trace clock keeps its sides
    // apart, as its lower bound is what the fastest trace measures.
    for (Entry& entry : entries) {
      if (static_cast<int>(entry.clock) != tauClockIndex) {
        entry.lower = entry.upper = std::max(entry.lower, entry.upper);
      }
    }
  }
}

void LULocalExtrapolationFilter::visitLocation(Location& location) {
  const ExtrapolationInfo merged = localBounds(expressionInfo, queryBounds, location);
  std::vector<Entry>& list = gathered.at(static_cast<std::size_t>(location.index));
  list.clear();
  if (extrapolation::largerBound(merged, 0) > 0) {
    list.push_back({0, extrapolation::lowerBound(merged, 0), extrapolation::upperBound(merged, 0)});
  }
  for (int clock = 1; clock < clockCount; ++clock) {
    if (extrapolation::isBounded(extrapolation::largerBound(merged, clock))) {
      list.push_back({static_cast<uint32_t>(clock), extrapolation::lowerBound(merged, clock),
                      extrapolation::upperBound(merged, clock)});
    }
  }
}

bool LULocalExtrapolationFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  SymbolicState* state = successor->state;
  requireDimension(state, clockCount, "LULocalExtrapolationFilter");
  const auto dim = static_cast<uint32_t>(clockCount);
  auto* lower = static_cast<int32_t*>(alloca(dim * sizeof(int32_t)));
  auto* upper = static_cast<int32_t*>(alloca(dim * sizeof(int32_t)));
  lower[0] = upper[0] = 0;
  std::fill(lower + 1, lower + dim, dbm::NO_BOUND);
  std::fill(upper + 1, upper + dim, dbm::NO_BOUND);
  for (int p = 0; p < state->processCount; ++p) {
    const auto l = static_cast<std::size_t>(state->locations[p]->index);
    for (uint32_t k = entryStart[l]; k < entryStart[l + 1]; ++k) {
      const Entry& entry = entries[k];
      lower[entry.clock] = std::max(lower[entry.clock], entry.lower);
      upper[entry.clock] = std::max(upper[entry.clock], entry.upper);
    }
  }
  try {
    state->zone.extrapolateLocalLU(lower, upper);
    if (drift) {
      widenForDrift(state->zone, upper);
    }
    if (withinInvariants) {
      const dbm::fed_t widened = state->zone;
      if (!system->checkInvariants(state)) {
        state->zone = widened;
      }
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  return output->put(successor);
}

std::span<const LULocalExtrapolationFilter::Entry> LULocalExtrapolationFilter::boundsAt(
    const Location& location) const {
  return entriesOf(location, entryStart, entries);
}

pipeline::Connectable* createExtrapolationFilter(FilterConfiguration&, const char*) {
  return new ExtrapolationFilter();
}
pipeline::Connectable* createLocalExtrapolationFilter(FilterConfiguration&, const char*) {
  return new LocalExtrapolationFilter();
}
pipeline::Connectable* createLULocalExtrapolationFilter(FilterConfiguration&, const char*) {
  return new LULocalExtrapolationFilter();
}
pipeline::Connectable* createLULocalExtrapolationWithinInvariantsFilter(FilterConfiguration&, const char*) {
  auto* filter = new LULocalExtrapolationFilter();
  filter->keepWithinInvariants(true);
  return filter;
}
