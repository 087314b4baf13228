/*
 * Maps stage names to factory functions, so that a chain of verifier stages can be assembled by
 * name and one implementation swapped for another without touching the code that asks for it. The
 * constructor fills the table with defaults, and setFactory, alias and remove change it
 * afterwards. A change affects only later create calls, since stages already made keep no tie to
 * their entry.
 */
#include "verifier/FilterConfiguration.h"

#include "verifier/DelayFilter.h"
#include "verifier/DistanceFilter.h"
#include "verifier/ExpansionFilter.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/SuccessorSideFilters.h"
#include "verifier/TraceStoreFilter.h"
#include "verifier/TransitionFilter.h"

namespace stages {
const char* const EXTRAPOLATION_FILTER = "extrapolation-filter";
const char* const DIFFERENCE_EXTRAPOLATION_FILTER = "difference-extrapolation-filter";
const char* const LOCAL_EXTRAPOLATION_FILTER = "local-extrapolation-filter";
const char* const LU_LOCAL_EXTRAPOLATION_FILTER = "lu-local-extrapolation-filter";
const char* const DELAY_FILTER = "delay-filter";
const char* const SUCCESSOR_FILTER = "successor-filter";
const char* const SUCCESSOR_FILTER_LIVENESS = "successor-filter-liveness";
const char* const TRANSITION_FILTER = "transition-filter";
const char* const TRANSITION_FILTER_LIVENESS = "transition-filter-liveness";
const char* const TRACESTORE_FILTER = "tracestore-filter";
const char* const PROGRESS_FILTER = "progress-filter";
const char* const SORTING_FILTER = "sorting-filter";
const char* const COPY_FILTER = "copy-filter";
// The constructor registers nothing under this name, so create answers null for it until
// setFactory or alias supplies a factory.
const char* const PRIORITY_FILTER = "priority-filter";
const char* const EXPANSION_FILTER = "expansion-filter";
const char* const QUERY_FILTER = "query-filter";
const char* const SYMMETRY_FILTER = "symmetry-filter";
const char* const PASSED_WAITING_LIST = "passed-waiting-list";
const char* const PASSED_LIST = "passed-list";
const char* const CANONIZE_FILTER = "canonize-filter";
const char* const REACHABILITY_FILTER = "reachability-filter";
const char* const DISTANCE_FILTER = "distance-filter";
}  // namespace stages

// The default entries, in the order the stages are registered. The stage
// table of the driver starts from these; "progress-filter",
// "sorting-filter", "symmetry-filter" and the two list names get entries
// only when the driver configures itself for a job.
FilterConfiguration::FilterConfiguration() {
  using namespace stages;
  setFactory(EXTRAPOLATION_FILTER, createExtrapolationFilter);
  setFactory(DIFFERENCE_EXTRAPOLATION_FILTER, createExtrapolationFilter);
  setFactory(LOCAL_EXTRAPOLATION_FILTER, createLocalExtrapolationFilter);
  setFactory(LU_LOCAL_EXTRAPOLATION_FILTER, createLULocalExtrapolationFilter);
  setFactory(DELAY_FILTER, createDelayFilter);
  setFactory(SUCCESSOR_FILTER, createSuccessorFilter);
  setFactory(SUCCESSOR_FILTER_LIVENESS, createSuccessorFilter);
  setFactory(TRANSITION_FILTER, createTransitionFilter);
  setFactory(TRANSITION_FILTER_LIVENESS, createTransitionFilter);
  setFactory(TRACESTORE_FILTER, createTraceStoreFilter);
  setFactory(COPY_FILTER, createLazyCopyFilter);
  setFactory(QUERY_FILTER, createQueryFilter);
  // The expansion stage's constructor takes its own members from this same table, so their entries
  // must be in place when it is created, not when it is registered here. Without one for
  // "passed-waiting-list", for example, its prepare raises Bug at the initial reduction level 1.
  setFactory(EXPANSION_FILTER, createExpansionFilter);
  setFactory(CANONIZE_FILTER, createCanonizeZoneFilter);
  setFactory(REACHABILITY_FILTER, createReachabilityFilter);
  setFactory(DISTANCE_FILTER, createDistanceFilter);
}

// Null means that no stage goes by this name, whether the entry is absent or holds a null factory.
// Passing the table itself lets a factory create nested stages.
pipeline::Connectable* FilterConfiguration::create(const char* name) {
  const auto entry = factories.find(name);
  if (entry == factories.end() || entry->second == nullptr) {
    return nullptr;
  }
  return entry->second(*this, name);
}

// The last registration wins: try_emplace leaves an existing entry untouched, hence the explicit
// overwrite.
void FilterConfiguration::setFactory(const char* name, StageFactory factory) {
  auto [entry, inserted] = factories.try_emplace(name, factory);
  if (!inserted) {
    entry->second = factory;
  }
}

void FilterConfiguration::remove(const char* name) { factories.erase(name); }

// Copies the factory that the other name has now, so replacing or removing that entry later leaves
// the alias as it is. An unknown other name gains a null entry, and create then answers null for
// both.
void FilterConfiguration::alias(const char* name, const char* other) {
  const StageFactory factory = factories.try_emplace(other, nullptr).first->second;
  setFactory(name, factory);
}
