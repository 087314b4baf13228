#pragma once
// Small stages of the symbolic successor chain:
// - LazyCopyFilter ("copy-filter") turns the batch of one source state,
//   whose successors all borrow that state, into successors that each own a
//   state, with one copy fewer than successors: every transition but the
//   last goes on with a clone, the last takes the source state itself.
// - ReducingLazyCopyFilter, the same with an end-of-batch mark after every
//   successor (no stage name; made through its factory).
// - CanonizeZoneFilter ("canonize-filter") passes successors on unchanged.
// - QueryFilter ("query-filter") passes on the successors whose state
//   satisfies the query expression.
// - SuccessorToSymbolicStateFilter passes the state of each successor on.
//
// They follow the Successor conventions (storage/Successor.h). The copy
// stages receive the transition stage's batch: items that borrow the source
// state with a transient edge tuple, then the closing item (empty
// transition) that hands the state over. From their output on every item
// owns its state, and a null item ends the batch. The other stages own the
// state of every item they receive: they pass it on or give it back.

#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "storage/Successor.h"

class FilterConfiguration;

class LazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * An item with edges: the pending transition (if any) goes on with a
   * clone of the item's state (shared zone), and the item's transition,
   * interned, becomes pending. The closing item: the pending transition goes
   * on with the item's state itself, followed by a null item; with nothing
   * pending the state goes back to the pool and nothing is put. Always
   * answers true (the answers of the output are not the batch's business).
   * If the output raises, the pending transition is dropped, so the next
   * batch starts clean; the state that was passed is the output's to give
   * back. A null item answers true and does nothing.
   */
  bool put(Successor* item) override;

 private:
  /** The transition waiting for the next item of the batch; empty between batches. */
  Edge* const* pending = Successor::emptyTransition();
};

class ReducingLazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * As LazyCopyFilter::put, with a duplicate instead of a clone and a null
   * item after every item with edges as well (each successor is a batch of
   * its own); before the source state goes on with the last transition its
   * canonicalisation hook runs.
   */
  bool put(Successor* item) override;

 private:
  Edge* const* pending = Successor::emptyTransition();
};

class CanonizeZoneFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** Runs the state's canonicalisation hook and passes the item on; a null item answers true. */
  bool put(Successor* item) override;
};

class QueryFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** verifier:EXPRESSION replaces the query expression (counted); other keys are ignored. */
  void set(const char* key, void* value) override;

  /**
   * Evaluates the query on the item's state (a clock constraint narrows its
   * zone to where it holds). Non-zero: the item goes on with the output's
   * answer. Zero: the state goes back to the pool and the answer is false.
   * A null item answers true and is not passed on. Without an expression,
   * or when the evaluation raises, the state goes back to the pool and the
   * exception leaves (Bug for the missing expression).
   */
  bool put(Successor* item) override;

  Expression* queryExpression() const { return expression.get(); }

 private:
  ExpressionRef expression;
};

class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState> {
 public:
  /**
   * Puts the item's state to the output and answers the output's answer;
   * a null item puts a null state (the reset of the sinks behind).
   */
  bool put(Successor* item) override;
};

/** Factories: a new stage owned by the caller; the arguments are not used. */
pipeline::Connectable* createLazyCopyFilter(FilterConfiguration& configuration, const char* name);
pipeline::Connectable* createReducingLazyCopyFilter(FilterConfiguration& configuration, const char* name);
pipeline::Connectable* createCanonizeZoneFilter(FilterConfiguration& configuration, const char* name);
pipeline::Connectable* createQueryFilter(FilterConfiguration& configuration, const char* name);
pipeline::Connectable* createSuccessorToSymbolicStateFilter(FilterConfiguration& configuration, const char* name);
