/*
 * Works out for each location which clocks carry a bound or take part in a difference constraint,
 * then frees the remaining clocks in each successor's zone before passing it on. The system and
 * the expression info come in through set, and prepare then walks the locations and packs their
 * sets into one flat table. put reads that table, so prepare has to run first and again after
 * either input changes. For a state, the sets of its processes' current locations are joined, and
 * a clock outside the union is unconstrained.
 */
#include "verifier/ActiveClockReductionFilter.h"

#include <alloca.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"
#include "runtime/Variable.h"

namespace extrapolation {

ExtrapolationInfo mergedBounds(const ExtrapolationInfo& query, const Location& location) {
  ExtrapolationInfo merged;
  merged.merge(query);
  merged.merge(location.extrapolation);
  return merged;
}

std::vector<ExtrapolationInfo> copiedQueryBounds(const System& system, const ExtrapolationInfo& query) {
  std::vector<ExtrapolationInfo> bounds;
  if (!system.copiesClocks) {
    return bounds;
  }
  return Process::systemCopiedQueryBounds(system, query);
}

// The result refers into one of the two arguments, so both must outlive its use.
const ExtrapolationInfo& queryBoundsAt(const ExtrapolationInfo& query, const std::vector<ExtrapolationInfo>& copied,
                                       const Location& location) {
  const auto l = static_cast<std::size_t>(location.index);
  return l < copied.size() ? copied[l] : query;
}

namespace {
int32_t boundIn(const std::map<int, int32_t>& bounds, int clock) {
  const auto entry = bounds.find(clock);
  return entry == bounds.end() ? dbm::NO_BOUND : entry->second;
}
}  // namespace

int32_t lowerBound(const ExtrapolationInfo& info, int clock) { return boundIn(info.lower, clock); }
int32_t upperBound(const ExtrapolationInfo& info, int clock) { return boundIn(info.upper, clock); }
// Taking the maximum works because isBounded ranks NO_BOUND below real bounds: a clock with only a
// lower bound of 5 yields 5.
int32_t largerBound(const ExtrapolationInfo& info, int clock) {
  return std::max(lowerBound(info, clock), upperBound(info, clock));
}

}  // namespace extrapolation

void ActiveClockReductionFilter::set(const char* key, void* value) {
  if (pipeline::take(key, value, verifier::SYSTEM, system)) {
    clockCount = system == nullptr ? 0 : static_cast<int>(system->clockCount());
    return;
  }
  const ExtrapolationInfo* info = nullptr;
  if (pipeline::take(key, value, verifier::EXPRESSION_INFO, info)) {
    expressionInfo = info == nullptr ? ExtrapolationInfo() : *info;
  }
}

void ActiveClockReductionFilter::prepare() {
  if (system == nullptr) {
    throw Bug("ActiveClockReductionFilter: prepared without a system");
  }
  // The temporary vector lives until the call returns, which covers the whole walk that reads it
  // through copiedBounds.
  computeActiveClocks(extrapolation::copiedQueryBounds(*system, expressionInfo));
}

void ActiveClockReductionFilter::computeActiveClocks(const std::vector<ExtrapolationInfo>& copied) {
  // One slot per location lets visitLocation store by index, whatever order the walk takes.
  gathered.assign(system->locations().size(), {});
  copiedBounds = &copied;
  try {
    system->accept(*this);
  } catch (...) {
    // Cleared on failure too, since the pointer would otherwise outlive the caller's vector.
    copiedBounds = nullptr;
    throw;
  }
  copiedBounds = nullptr;
  // Sets {1,3}, {} and {2} become activeClocks 1,3,2 and activeStart 0,2,2,3. The extra last entry
  // lets a reader use l + 1 as the end for every location, and an empty set is an empty range.
  activeStart.assign(1, 0);
  activeClocks.clear();
  for (const std::vector<uint32_t>& clocks : gathered) {
    activeClocks.insert(activeClocks.end(), clocks.begin(), clocks.end());
    activeStart.push_back(static_cast<uint32_t>(activeClocks.size()));
  }
  gathered.clear();
  gathered.shrink_to_fit();
}

void ActiveClockReductionFilter::visitLocation(Location& location) {
  const ExtrapolationInfo merged = extrapolation::mergedBounds(
      copiedBounds == nullptr ? expressionInfo : extrapolation::queryBoundsAt(expressionInfo, *copiedBounds, location),
      location);
  std::vector<uint32_t>& active = gathered.at(static_cast<std::size_t>(location.index));
  active.clear();
  for (int clock = 1; clock < clockCount; ++clock) {
    if (extrapolation::isBounded(extrapolation::largerBound(merged, clock))) {
      active.push_back(static_cast<uint32_t>(clock));
    }
  }
  for (const dbm::Constraint& difference : merged.differences) {
    for (const int clock : {difference.i, difference.j}) {
      // A constraint against the reference clock adds just its other clock: i = 0, j = 2 appends
      // 2.
      if (clock > 0 && clock < clockCount) {
        active.push_back(static_cast<uint32_t>(clock));
      }
    }
  }
  // unique drops only adjacent repeats, so the sort must come first: bounds on 1 and 3 plus a
  // difference between 3 and 2 give 1,3,3,2, which ends as 1,2,3.
  std::sort(active.begin(), active.end());
  active.erase(std::unique(active.begin(), active.end()), active.end());
}

void ActiveClockReductionFilter::activeClockMask(const SymbolicState& state, uint8_t* keep) const {
  const uint32_t dim = state.zone.getDimension();
  std::memset(keep, 0, dim);
  keep[0] = 1;
  if (tauClockIndex >= 0 && static_cast<uint32_t>(tauClockIndex) < dim) {
    keep[tauClockIndex] = 1;
  }
  for (int p = 0; p < state.processCount; ++p) {
    const auto l = static_cast<std::size_t>(state.locations[p]->index);
    // Marks only ever set bytes to 1, so a clock inactive for one process stays kept if another
    // process needs it.
    for (uint32_t k = activeStart[l]; k < activeStart[l + 1]; ++k) {
      if (activeClocks[k] < dim) {
        keep[activeClocks[k]] = 1;
      }
    }
  }
}

bool ActiveClockReductionFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  return reduceAndForward(successor);
}

bool ActiveClockReductionFilter::reduceAndForward(Successor* successor) {
  SymbolicState* state = successor->state;
  dbm::fed_t& zone = state->zone;
  const uint32_t dim = zone.getDimension();
  if (dim != static_cast<uint32_t>(clockCount)) {
    // The successor never reaches the next stage on this path, so its state is released here
    // before the throw.
    System::releaseState(state);
    throw Bug("ActiveClockReductionFilter: a zone of another clock count than the prepared system's");
  }
  auto* keep = static_cast<uint8_t*>(alloca(dim));
  activeClockMask(*state, keep);
  try {
    for (uint32_t clock = 1; clock < dim; ++clock) {
      if (keep[clock] == 0) {
        zone.unconstrainClock(clock);
      }
    }
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  // Forwarding sits outside the try, so an exception from a later stage does not release the state
  // here.
  return output->put(successor);
}

void ActiveClockReductionFilter::dumpActiveClocks(std::ostream& out) const {
  const LocationStore& locations = system->locations();
  // The second condition makes the listing empty before the first prepare, when activeStart has no
  // entries.
  for (std::size_t l = 0; l < locations.size() && l + 1 < activeStart.size(); ++l) {
    out << locations.at(l).name << ':';
    for (uint32_t k = activeStart[l]; k < activeStart[l + 1]; ++k) {
      // An active clock is a position in clocks(), which in turn holds the index of the variable
      // that carries the name.
      const int variable = system->clocks()[activeClocks[k]];
      out << '\t' << system->variables()[static_cast<std::size_t>(variable)]->getName();
    }
    out << std::endl;
  }
}

pipeline::Connectable* createActiveClockReductionFilter(FilterConfiguration&, const char*) {
  return new ActiveClockReductionFilter();
}
