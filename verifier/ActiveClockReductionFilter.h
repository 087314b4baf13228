#pragma once
// ActiveClockReductionFilter: frees the clocks whose value no longer matters.
// A clock is active in a location when a bound on it (or a difference
// constraint it takes part in) can be tested from that location before the
// clock is reset, counting the location's own extrapolation record and the
// constants of the current query. Where the model copies one clock into
// another (x = y), the query's constants of the copy count for the copied
// clock in the locations before the copy, as the model's own constants do
// in the location records: y's value reaches x there. The active sets are
// computed once per prepare; put removes every bound on the clocks that no
// current location of the state keeps active, so zones that differ only in
// dead clocks become equal. It is the base of ExtrapolationFilter, which
// runs this reduction after its own widening; no stage name makes a plain
// one.

#include <cstdint>
#include <iostream>
#include <vector>

#include "base/Object.h"
#include "pipeline/stage.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/ModelVisitor.h"
#include "runtime/System.h"
#include "storage/Successor.h"

class FilterConfiguration;
class SymbolicState;

class ActiveClockReductionFilter : public pipeline::AbstractFilter<Successor, Successor>, public ModelVisitor {
 public:
  /**
   * verifier:SYSTEM keeps a counted reference and takes the system's clock
   * count; verifier:EXPRESSION_INFO copies the record's bounds and
   * difference constraints (null: none beyond the reference clock's). Other
   * keys are ignored.
   */
  void set(const char* key, void* value) override;

  /**
   * Computes the active clocks of every location of the system (which
   * must have been set; Bug otherwise) from the expression info as it is
   * now. Replaces the sets of an earlier prepare.
   */
  void prepare() override;

  /**
   * The active set of one location: every clock from 1 on with a lower or
   * upper bound in the location's record merged with the expression info
   * (carried back through clock copies, extrapolation::copiedQueryBounds),
   * and both clocks of every difference constraint of that merge. Called
   * by the system's walk during prepare.
   */
  void visitLocation(Location& location) override;

  /**
   * Frees the inactive clocks of the successor's zone in place (every zone
   * of the federation) and hands the successor on; the answer is the next
   * stage's. The zone's dimension must be the system's clock count (Bug,
   * the state given back, otherwise). A null item is not forwarded (true).
   */
  bool put(Successor* successor) override;

  /**
   * keep[k] for every clock k below the state's zone dimension: 1 for the
   * reference clock, for the fastest-trace clock (tauClockIndex) when there
   * is one, and for every clock active in some process's current location;
   * 0 otherwise. `keep` has room for the zone's dimension.
   */
  void activeClockMask(const SymbolicState& state, uint8_t* keep) const;

  /**
   * Diagnostic listing: one line per location in store order, the name,
   * ":", then a tab and the name of each active clock in increasing order.
   */
  void dumpActiveClocks(std::ostream& out = std::cerr) const;

 protected:
  /** Frees the inactive clocks and hands the successor on (the put above, minus the null test). */
  bool reduceAndForward(Successor* successor);

  /**
   * The active sets of every location (what prepare does once the system is
   * known): `copied` is extrapolation::copiedQueryBounds of the system and
   * the expression info, empty when the model copies no clock.
   */
  void computeActiveClocks(const std::vector<ExtrapolationInfo>& copied);

  ExtrapolationInfo expressionInfo;
  ObjectRef<System> system;
  int clockCount = 0;

 private:
  // The active clocks of location l are activeClocks[activeStart[l] ..
  // activeStart[l + 1]), in increasing order.
  std::vector<uint32_t> activeStart;
  std::vector<uint32_t> activeClocks;
  // The sets while prepare walks the locations, and the query's bounds per
  // location it walks them with (null outside the walk).
  std::vector<std::vector<uint32_t>> gathered;
  const std::vector<ExtrapolationInfo>* copiedBounds = nullptr;
};

/** A new filter with empty tables; owned by the caller. Registered under no stage name. */
pipeline::Connectable* createActiveClockReductionFilter(FilterConfiguration& configuration, const char* name);

namespace extrapolation {
/**
 * The bounds that matter from a location: a default record (the reference
 * clock with bound 0) merged with the query's record and the location's own.
 */
ExtrapolationInfo mergedBounds(const ExtrapolationInfo& query, const Location& location);
/**
 * The query's bounds per location (by Location::index) after they flow back
 * through the clock copies of the system (Process::systemCopiedQueryBounds:
 * copies on edges, in functions and across processes): a clock assigned
 * from another takes its value, so the bounds the query gives it after the
 * copy are bounds of the copied clock before it, or that clock's value is
 * widened away (or freed) before it is copied. Empty when
 * the system copies no clock, as the query's bounds are then the same in
 * every location.
 */
std::vector<ExtrapolationInfo> copiedQueryBounds(const System& system, const ExtrapolationInfo& query);
/** The query's bounds at a location: its entry of `copied` (copiedQueryBounds), `query` when that is empty. */
const ExtrapolationInfo& queryBoundsAt(const ExtrapolationInfo& query, const std::vector<ExtrapolationInfo>& copied,
                                       const Location& location);
/** The larger of the clock's lower and upper bound in the record, NO_BOUND when it has neither. */
int32_t largerBound(const ExtrapolationInfo& info, int clock);
/** The clock's lower (upper) bound in the record, NO_BOUND when it has none. */
int32_t lowerBound(const ExtrapolationInfo& info, int clock);
int32_t upperBound(const ExtrapolationInfo& info, int clock);
/** A record's bound counts when it is above the no-bound marker. */
inline bool isBounded(int32_t bound) { return bound > dbm::NO_BOUND; }
}  // namespace extrapolation
