#pragma once
// The deadlock predicate of the query language and the stage that decides
// it.
//
// A symbolic state is deadlocked at a clock valuation when no transition can
// be taken from it, neither at once nor after any delay. DeadlockHelper
// computes the opposite, the enabled part: it runs the ordinary transition,
// copy and successor stages of the stage table on a state and steps every
// successor back to the valuations of the state's locations from which that
// transition is reached (and, where time may pass, to their past).
// DeadlockExpr and NotDeadlockExpr are the runtime expressions the compiler
// puts in place of `deadlock` and `!deadlock` in a query: evaluated on a
// symbolic state they narrow its federation to the deadlocked part, or to the
// part from which some transition can be taken, and answer whether anything
// is left. A reachability check of the predicate therefore reports exactly
// the deadlocked valuations of the state it reaches.
//
// Cost: the stages are built and prepared once per expression and reused
// for every evaluation. Transitions without clock guards are tried first,
// since they usually enable the whole zone, and the deadlock test stops as
// soon as nothing of the zone is left. The working federation shares the
// state's zone until the first subtraction; an evaluation copies no state
// except the clone that closes the batch and the clones made by the copy
// stage. After the first evaluations (which size the transition lists)
// evaluation allocates nothing of its own.
//
// Failures: failures of the stages and of the model's expressions (the
// transition stage's combination overflow, a failed evaluation of a guard,
// an update or a clock rate) leave evaluate unchanged; the state keeps its
// federation and stays the caller's, and every state the stages made goes
// back to the system's pool.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Object.h"
#include "dbm/fed.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/ConnectableCollection.h"
#include "runtime/Expression.h"
#include "runtime/System.h"
#include "storage/Successor.h"

class Edge;
class FilterConfiguration;
class SymbolicState;

/**
 * The enabled part of a symbolic state, as a stream of federations: for
 * each state put in, one federation per transition tried (the valuations
 * of the state's discrete part from which that transition can be taken,
 * at once or after a delay), until the output answers false. The
 * federations are not limited to the state's zone; the output only reads
 * each one during its put.
 *
 * Life cycle: constructed over a stage table, connected, given
 * verifier::SYSTEM (and any other settings the table's stages read),
 * prepared, then any number of put() calls. The liveness checks build their
 * deadlock detector from the same constructor.
 */
class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t> {
 public:
  /**
   * Makes "transition-filter", "copy-filter" and, when the table has one,
   * "successor-filter" through the configuration and wires them: transition
   * stage -> the transition collector; copy stage -> successor stage (or
   * directly) -> the successor handler. Bug when the table has no
   * transition or copy stage or one of the three has the wrong interface.
   * A transition stage of the TransitionFilter family is told that the
   * caller keeps its state on failures (the state put in is always the
   * caller's). The configuration is not kept.
   */
  explicit DeadlockHelper(FilterConfiguration& configuration);
  ~DeadlockHelper() override;

  /** verifier::SYSTEM: keeps a counted reference. Every key goes on to the inner stages. */
  void set(const char* key, void* value) override;
  /** Sizes the scratch of stopped clocks for the system, then prepares the inner stages. */
  void prepare() override;

  /**
   * Examines `source` (not owned, not changed; its zone is shared with the
   * clones the stages make): enumerates its transitions, then feeds them to
   * the copy stage, those without clock guards first (the most recently
   * enumerated first), then the others in enumeration order, as long as the
   * output has not asked to stop, and finally closes the batch with a clone
   * of the source. Without any transition nothing reaches the output.
   * Answers false when the output asked to stop, true otherwise. Failures
   * pass through (see the file comment).
   */
  bool put(SymbolicState* source) override;

 private:
  // Sink of the transition stage: notes the (interned) transition of every
  // item but the end of the batch.
  bool collectTransition(Successor* successor);
  // Sink of the successor stage: for a successor whose target invariants
  // hold, steps back to the source, takes the past where time may pass and
  // hands the federation to the output; releases the successor's state.
  // Ignores null items (the end of a batch).
  bool handleSuccessor(Successor* successor);
  // Whether the source may delay, and which of its clocks stay fixed while
  // it does; decided at the first successor of a batch.
  void decideDelay();

  ObjectRef<System> system;
  pipeline::Sink<SymbolicState>* transitionStage = nullptr;
  pipeline::Sink<Successor>* copyStage = nullptr;
  // The state being examined (between put's enumeration and its end).
  SymbolicState* source = nullptr;
  // The transition list: tuples without clock guards (tried last to first)
  // and the others (tried in order). Kept between calls for their capacity.
  std::vector<Edge* const*> unguarded;
  std::vector<Edge* const*> guarded;
  // One bit per clock stopped in the source's locations.
  std::vector<uint32_t> stoppedClocks;
  bool delayDecided = false;
  bool sourceMayDelay = false;
  bool sourceHasStoppedClocks = false;
  bool stop = false;
};

/**
 * What one evaluation of a deadlock predicate works with: the deadlock
 * stage, the adapter it feeds and the working federation. An expression
 * keeps one per worker thread of a parallel search (slot
 * verifier::workerIndex()), so that workers evaluating the same query
 * never share one; slot 0 is made with the expression, the others on
 * their worker's first evaluation, each by its worker alone.
 */
struct DeadlockEvaluation {
  pipeline::ConnectableCollection collection;
  DeadlockHelper* stage = nullptr;
  dbm::fed_t working;

  explicit DeadlockEvaluation(uint32_t dimension) : working(dimension) {}
  // The sinks of DeadlockExpr and NotDeadlockExpr (see there).
  bool subtractEnabled(dbm::fed_t* enabled);
  bool addEnabled(dbm::fed_t* enabled);
};

/**
 * `deadlock`: narrows a symbolic state's federation to its deadlocked part
 * and answers 1 when that part is non-empty, 0 otherwise. Neither trivial
 * nor reading or writing any variable.
 */
class DeadlockExpr : public Expression {
 public:
  /**
   * Builds and prepares the deadlock stage over the configuration's stages
   * for `system` (counted). A null system is accepted and only passed on:
   * the stages are then not prepared and evaluate() raises Bug. The
   * configuration must outlive the expression when negate() is called.
   */
  DeadlockExpr(FilterConfiguration& configuration, System* system);
  ~DeadlockExpr() override;

  /** visitor.visitDeadlockExpr(*this); there are no operands. */
  void accept(ExpressionVisitor& visitor) const override;
  /** A new NotDeadlockExpr over the same configuration and system. */
  ExpressionRef negate() override;
  /**
   * `state` must present itself as a SymbolicState of the system (Bug
   * otherwise, and Bug without a system). Its federation becomes its
   * deadlocked part; answers whether that is non-empty. On a failure the
   * federation is left as it was.
   */
  int32_t evaluate(PublicState* state) override;
  /** Always raises Bug "DeadlockExpr::normalise() is not implemented". */
  [[noreturn]] void normalise() const;

  FilterConfiguration& configuration() const { return *configuration_; }
  System* system() const { return system_.get(); }

 private:
  // The evaluation of the calling worker; its sink removes an enabled part
  // from the working federation and answers whether anything is left. The
  // working federation is the state's during an evaluation, empty between
  // them.
  DeadlockEvaluation& evaluation();

  FilterConfiguration* configuration_;
  ObjectRef<System> system_;
  std::vector<std::unique_ptr<DeadlockEvaluation>> evaluations;
};

/**
 * `!deadlock`: narrows a symbolic state's federation to the part from which
 * some transition can be taken, at once or after a delay, and answers 1
 * when that part is non-empty, 0 otherwise.
 */
class NotDeadlockExpr : public Expression {
 public:
  /**
   * As DeadlockExpr's constructor, a null system included. The working
   * federation takes the system's number of clocks as its dimension.
   */
  NotDeadlockExpr(FilterConfiguration& configuration, System* system);
  ~NotDeadlockExpr() override;

  /** visitor.visitNotDeadlockExpr(*this); there are no operands. */
  void accept(ExpressionVisitor& visitor) const override;
  /** A new DeadlockExpr over the same configuration and system. */
  ExpressionRef negate() override;
  /**
   * As DeadlockExpr::evaluate, with the federation narrowed to the union of
   * the enabled parts of every transition, within the zone the state had.
   */
  int32_t evaluate(PublicState* state) override;
  /** Always raises Bug "NotDeadlockExpr::normalise() is not implemented". */
  [[noreturn]] void normalise() const;

  FilterConfiguration& configuration() const { return *configuration_; }
  System* system() const { return system_.get(); }

 private:
  // The evaluation of the calling worker; its sink joins an enabled part to
  // the working federation and always answers true, so every transition is
  // tried.
  DeadlockEvaluation& evaluation();

  FilterConfiguration* configuration_;
  ObjectRef<System> system_;
  std::vector<std::unique_ptr<DeadlockEvaluation>> evaluations;
};
