#pragma once
// The extrapolation stages: they widen the zone of every successor with
// respect to the constants that the model and the query can still compare
// clocks against, so that a symbolic search meets only finitely many zones.
// Three abstractions of growing precision:
//
//   ExtrapolationFilter         one maximal constant per clock for the whole
//                               model and the query, difference constraints
//                               respected, followed by the active-clock
//                               reduction ("extrapolation-filter",
//                               "difference-extrapolation-filter")
//   LocalExtrapolationFilter    maximal constants per location, combined over
//                               the state's current locations
//                               ("local-extrapolation-filter")
//   LULocalExtrapolationFilter  separate lower and upper bounds per location
//                               ("lu-local-extrapolation-filter")
//
// The local filters refuse models whose bounds (query included) hold
// difference constraints. They give a location the query's constants as
// well as its own, and where the model copies one clock into another, the
// query's constants of the copy carried back to the copied clock in the
// locations before the copy (Process::systemCopiedQueryBounds). The global filter
// likewise gives a copied clock the constants its copies are compared with,
// by the model and by the query. With verifier:QUELM_DRIFT set (the robust
// reachability check), a federation that holds a zone without upper bounds
// also gets the zone bounded only from below by the constants.
//
// Every bound lookup happens in prepare, which needs verifier:SYSTEM and
// verifier:EXPRESSION_INFO (the query's constants) set first. put widens in
// place, hands the successor on and answers the next stage's answer; nothing
// is dropped. The per-state bound arrays live on the stack. The zone's
// dimension must be the prepared system's clock count: Bug, with the state
// given back, otherwise. A null item is not forwarded (true).

#include <cstdint>
#include <span>
#include <vector>

#include "base/Exceptions.h"
#include "base/Object.h"
#include "dbm/bounds.h"
#include "pipeline/stage.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/ModelVisitor.h"
#include "runtime/System.h"
#include "storage/Successor.h"
#include "verifier/ActiveClockReductionFilter.h"

class FilterConfiguration;

/**
 * The local filters' refusal of a model whose bounds hold difference
 * constraints: a RuntimeException with the message
 * "$Local_extrapolation_is_used_with_diagonal_constraints", answered as
 * every failure on the model is; its type lets a caller that knows which
 * option chose the filter say so.
 */
class DiagonalConstraintsRefused : public RuntimeException {
 public:
  DiagonalConstraintsRefused();
};

class ExtrapolationFilter : public ActiveClockReductionFilter {
 public:
  /** verifier:QUELM_DRIFT sets the drift switch; every other key goes to the base. */
  void set(const char* key, void* value) override;

  /**
   * The active clocks (base), then the gathered constants: the expression
   * info merged with every invariant, clock guard and clock update of the
   * model and, when the model copies clocks, with every location's record
   * and the expression info carried back through the copies
   * (extrapolation::copiedQueryBounds), so that a copied clock gets the
   * constants its copies are compared with; one maximal constant per clock
   * (NO_BOUND for a clock bounded nowhere) and the difference constraints
   * in the record's order. Bug without a system.
   */
  void prepare() override;

  /**
   * Extrapolates with the maximal constants, drops every upper bound of the
   * fastest-trace clock (tauClockIndex, when the system has it), widens for
   * drift, then the active-clock reduction.
   */
  bool put(Successor* successor) override;

  /** The tables of the last prepare, for inspection. */
  const std::vector<int32_t>& maximalConstants() const { return maxConstants; }
  const std::vector<dbm::Constraint>& differences() const { return differenceConstraints; }

 private:
  bool drift = false;
  std::vector<dbm::Constraint> differenceConstraints;
  std::vector<int32_t> maxConstants;
};

class LocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>, public ModelVisitor {
 public:
  /**
   * verifier:SYSTEM (counted; the clock count, at least 1),
   * verifier:EXPRESSION_INFO (copied; null: none), verifier:QUELM_DRIFT.
   * Other keys are ignored.
   */
  void set(const char* key, void* value) override;

  /**
   * One list per location of {clock, maximal constant}: clock 0 only with a
   * positive constant, then every clock bounded in the location's record
   * merged with the expression info carried back through clock copies.
   * DiagonalConstraintsRefused when some merged record holds a difference
   * constraint (the tables are then left empty); Bug without a system.
   */
  void prepare() override;
  void visitLocation(Location& location) override;

  /**
   * Per clock the largest constant of the state's current locations
   * (NO_BOUND where none bounds it), the local extrapolation with them,
   * the drift widening, then hands the successor on.
   */
  bool put(Successor* successor) override;

  /** One clock's constant in a location's list. */
  struct Entry {
    uint32_t clock;
    int32_t bound;
  };
  /** The list of a location after the last prepare, in clock order (for inspection). */
  std::span<const Entry> boundsAt(const Location& location) const;

 private:
  bool drift = false;
  ObjectRef<System> system;
  // The entries of location l are entries[entryStart[l] .. entryStart[l + 1]).
  std::vector<uint32_t> entryStart;
  std::vector<Entry> entries;
  ExtrapolationInfo expressionInfo;
  int clockCount = 1;
  std::vector<std::vector<Entry>> gathered;
  // During prepare: the query's bounds per location carried back through
  // clock copies (empty without copies).
  std::vector<ExtrapolationInfo> queryBounds;
};

class LULocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>, public ModelVisitor {
 public:
  /**
   * As LocalExtrapolationFilter, and verifier:EXTRAPOLATE_LU sets the
   * lower/upper switch (on when the filter is made).
   */
  void set(const char* key, void* value) override;

  /**
   * One list per location of {clock, lower, upper} (NO_BOUND for a side
   * without bound), built like the local filter's. With the lower/upper
   * switch off, both sides of every entry but the fastest-trace clock's
   * (tauClockIndex at this call) become the larger of the two. Fails as
   * the local filter's prepare does.
   */
  void prepare() override;
  void visitLocation(Location& location) override;

  /**
   * Per clock the largest lower and the largest upper bound of the current
   * locations, the local lower/upper extrapolation with them, the drift
   * widening with the upper bounds, then hands the successor on.
   */
  bool put(Successor* successor) override;

  /** Whether lower and upper bounds are kept apart (verifier:EXTRAPOLATE_LU). */
  bool lowerUpper() const { return extrapolateLowerUpper; }

  /**
   * With `on`, put narrows every widened zone to the invariants of the
   * state's locations again (off when the filter is made). The bounds of a
   * location need not hold its invariant's constants on the side that keeps
   * an upper bound, so the widening may add valuations past the invariant,
   * which no run has there; the liveness searches, whose deadlock and
   * unbounded-delay tests read the zone as a set of valuations that may
   * stay, need them cut. A zone that satisfied the invariants before the
   * widening keeps every one of its valuations, so the result still holds
   * the zone it widens; when the cut would leave nothing (a zone that was
   * outside the invariants already) the widened zone is kept as it is.
   */
  void keepWithinInvariants(bool on) { withinInvariants = on; }
  bool keepsWithinInvariants() const { return withinInvariants; }

  /** One clock's lower and upper constants in a location's list (NO_BOUND: none). */
  struct Entry {
    uint32_t clock;
    int32_t lower;
    int32_t upper;
  };
  /** The list of a location after the last prepare, in clock order (for inspection). */
  std::span<const Entry> boundsAt(const Location& location) const;

 private:
  bool drift = false;
  ObjectRef<System> system;
  std::vector<uint32_t> entryStart;
  std::vector<Entry> entries;
  ExtrapolationInfo expressionInfo;
  int clockCount = 1;
  bool extrapolateLowerUpper = true;
  bool withinInvariants = false;
  std::vector<std::vector<Entry>> gathered;
  // During prepare: the query's bounds per location carried back through
  // clock copies (empty without copies).
  std::vector<ExtrapolationInfo> queryBounds;
};

/** New filters with empty tables and drift off; owned by the caller. */
pipeline::Connectable* createExtrapolationFilter(FilterConfiguration& configuration, const char* name);
pipeline::Connectable* createLocalExtrapolationFilter(FilterConfiguration& configuration, const char* name);
pipeline::Connectable* createLULocalExtrapolationFilter(FilterConfiguration& configuration, const char* name);
/** A new LULocalExtrapolationFilter that keeps its zones within the invariants (keepWithinInvariants). */
pipeline::Connectable* createLULocalExtrapolationWithinInvariantsFilter(FilterConfiguration& configuration,
                                                                        const char* name);
