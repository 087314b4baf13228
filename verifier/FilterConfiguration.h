#pragma once
// FilterConfiguration: the stage table from which every symbolic and
// statistical engine is assembled. It maps a stage name to the factory that
// makes a new stage of that name; engines never name a stage class, they ask
// the table for "transition-filter", "delay-filter" and so on, so swapping an
// engine variant is a change of one entry.
//
// The stage names are the global constants of namespace `stages` below. Keys
// are compared by their text (byte-wise, unsigned), not by address, so any
// string with the same text finds the entry; the table keeps the pointer it
// was given, which must outlive the table (the constants do).

#include <cstring>
#include <map>
#include <memory>

#include "base/Exceptions.h"
#include "base/Object.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/stage.h"

class FilterConfiguration;

/**
 * A stage factory: a new stage of the given name, owned by the caller.
 * Factories read nothing but their two arguments and the driver's
 * process-wide settings; compound stages build their inner stages through
 * the configuration they are given.
 */
using StageFactory = pipeline::Connectable* (*)(FilterConfiguration& configuration, const char* name);

namespace stages {
extern const char* const EXTRAPOLATION_FILTER;             // "extrapolation-filter"
extern const char* const DIFFERENCE_EXTRAPOLATION_FILTER;  // "difference-extrapolation-filter"
extern const char* const LOCAL_EXTRAPOLATION_FILTER;       // "local-extrapolation-filter"
extern const char* const LU_LOCAL_EXTRAPOLATION_FILTER;    // "lu-local-extrapolation-filter"
extern const char* const DELAY_FILTER;                     // "delay-filter"
extern const char* const SUCCESSOR_FILTER;                 // "successor-filter"
extern const char* const SUCCESSOR_FILTER_LIVENESS;        // "successor-filter-liveness"
extern const char* const TRANSITION_FILTER;                // "transition-filter"
extern const char* const TRANSITION_FILTER_LIVENESS;       // "transition-filter-liveness"
extern const char* const TRACESTORE_FILTER;                // "tracestore-filter"
extern const char* const PROGRESS_FILTER;                  // "progress-filter"
extern const char* const SORTING_FILTER;                   // "sorting-filter"
extern const char* const COPY_FILTER;                      // "copy-filter"
extern const char* const PRIORITY_FILTER;                  // "priority-filter"
extern const char* const EXPANSION_FILTER;                 // "expansion-filter"
extern const char* const QUERY_FILTER;                     // "query-filter"
extern const char* const SYMMETRY_FILTER;                  // "symmetry-filter"
extern const char* const PASSED_WAITING_LIST;              // "passed-waiting-list"
extern const char* const PASSED_LIST;                      // "passed-list"
extern const char* const CANONIZE_FILTER;                  // "canonize-filter"
extern const char* const REACHABILITY_FILTER;              // "reachability-filter"
extern const char* const DISTANCE_FILTER;                  // "distance-filter"
}  // namespace stages

class FilterConfiguration : public base::Object {
 public:
  /** The default entries of every stage the engines build on (see the .cpp). */
  FilterConfiguration();
  /** Replaces the whole table (the driver's return to the defaults). */
  FilterConfiguration& operator=(const FilterConfiguration& other) = default;
  FilterConfiguration(const FilterConfiguration& other) = default;

  /**
   * A new stage made by the factory of `name`, owned by the caller; null
   * when the name has no entry or a null factory. Raises only what the
   * factory raises.
   */
  pipeline::Connectable* create(const char* name);

  /**
   * create() converted to the interface the caller needs: null when the
   * name has no stage; Bug (and the stage deleted) when the stage does not
   * implement T, which is a fault of the table, not of the input.
   */
  template <class T>
  std::unique_ptr<T> createAs(const char* name) {
    std::unique_ptr<pipeline::Connectable> stage(create(name));
    if (stage == nullptr) {
      return nullptr;
    }
    T* typed = dynamic_cast<T*>(stage.get());
    if (typed == nullptr) {
      throw Bug(std::string("Stage \"") + name + "\" has the wrong type");
    }
    stage.release();
    return std::unique_ptr<T>(typed);
  }

  /**
   * The stage of `name` when the table has one that implements T, added to
   * `members`, which owns it from then on; null when the name has no stage
   * or its stage is of another type (that stage is deleted). For the stages
   * a checker's pipeline uses when the driver configured them.
   */
  template <class T>
  T* createMember(const char* name, pipeline::ConnectableCollection& members) {
    pipeline::Connectable* stage = create(name);
    T* typed = dynamic_cast<T*>(stage);
    if (typed == nullptr) {
      delete stage;
      return nullptr;
    }
    members.add(stage);
    return typed;
  }

  /** Inserts the entry or replaces its factory (null allowed). */
  void setFactory(const char* name, StageFactory factory);
  /** Erases the entry if present. */
  void remove(const char* name);
  /**
   * `name` takes the factory registered for `other` now (a copy: later
   * changes of `other` do not reach it). Both names are entered when
   * missing; a missing `other` gets a null factory, so `name` yields null.
   */
  void alias(const char* name, const char* other);
  /** Whether the name has an entry (its factory may be null). */
  bool contains(const char* name) const { return factories.count(name) != 0; }

 private:
  struct TextLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
  };
  std::map<const char*, StageFactory, TextLess> factories;
};
