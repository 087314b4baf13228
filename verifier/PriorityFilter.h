#pragma once
// PriorityFilter: the copy stage of models with channel or process
// priorities (the driver binds "copy-filter" to it there; its own name is
// "priority-filter"). It takes the place of LazyCopyFilter: it receives the
// batch of one source state from the transition stage, decides which
// transitions the priorities let through, gives each survivor a state of
// its own and ends the batch with a null item.
//
// Priority of one transition over another (dominates): the channel relation
// of the system decides first (channel value = |sync| of the first edge, 0
// for an internal step; the bit matrix of runtime/ChannelPriorities.h);
// channels it leaves unrelated fall back to process priorities: the greater
// process priority wins, taken from the sender alone for a broadcast and as
// the greatest among the edges' processes otherwise.
//
// What happens at the end of a batch depends on two things: whether the
// channel relation forms totally ordered layers (System::layeredPriorities,
// read under verifier:SYSTEM) and whether the source zone has clocks
// (dimension 2 or more).
//
//   layered, no clocks   the top group: the transitions no other transition
//                        dominates, each with a clone of the source state
//   layered, clocks      group by group from the highest: each group sees
//                        the source zone narrowed to where every transition
//                        of the groups above is disabled, and carries that
//                        condition as its priority guard; a group whose
//                        narrowing leaves nothing ends the batch
//   partial, no clocks   the undominated transitions in arrival order, the
//                        last one with the source state itself
//   partial, clocks      every transition, in arrival order, narrowed to
//                        where all transitions that dominate it are
//                        disabled (that condition is its priority guard);
//                        dropped when nothing is left
//
// "Disabled" is a clock matter: the discrete guards of the whole batch hold
// in the source state already. The not-enabled condition of a transition is
// the disjunction of the negated clock guards of its edges (of the sender's
// edge alone for a broadcast); a transition none of whose edges has a clock
// guard is never disabled, so it blocks everything it dominates.
//
// Successor conventions (storage/Successor.h): the items with edges borrow
// the source state and are only remembered (interned); the closing item
// hands the state over. From the output on every item owns its state, and
// a null item follows the batch, even an empty one. put always answers true:
// the answers of the output are not the batch's business. If an evaluation
// or the output raises, the source state and an unsent clone go back to the
// pool, the batch is forgotten and the exception passes; a state already
// handed to the output is the output's to give back. A batch cut short
// upstream (the transition stage raised before its closing item) is
// forgotten by the next prepare or finish.
//
// Performance: the batch and the per-channel ranks live in arrays reused
// from batch to batch; the not-enabled condition of a transition is built
// once per job and kept with its interned tuple. Only the guards of the
// clock regimes (counted expressions that travel with the successors) are
// allocated per state.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/Object.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "runtime/SymbolicState.h"
#include "storage/Successor.h"

class Edge;
class FilterConfiguration;
class System;

class PriorityFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * verifier:SYSTEM: the partial order flag becomes the negation of the
   * system's layeredPriorities, and the channel ranks used for sorting are
   * read from its channel relation. Other keys are ignored.
   */
  void set(const char* key, void* value) override;

  /** Forgets a batch left unfinished and the not-enabled conditions of an earlier job. */
  void prepare() override;
  void finish() override;

  /**
   * An item with edges: its transition (interned) joins the batch; the
   * source state stays with the caller. The closing item: the survivors go
   * on as described at the top of this header, then a null item. A null
   * item does nothing. Always answers true. CannotEvaluateExpression from a
   * synchronisation or guard passes through (see the top of this header for
   * the states).
   */
  bool put(Successor* item) override;

  /**
   * True when transition a has priority over transition b in the state:
   * false for equal tuples; otherwise the channel relation of the state's
   * system when it relates the two channel values, else the process
   * priorities (greater wins). Tuples are null-terminated; an empty tuple
   * is channel 0 with priority 0. Synchronisations are evaluated on the
   * state (CannotEvaluateExpression passes through).
   */
  static bool dominates(SymbolicState* state, Edge* const* a, Edge* const* b);

  /** Whether the channel relation of the system is not layered (false before verifier:SYSTEM). */
  bool partialOrder() const { return partial; }

 private:
  // One transition of the batch with what the comparisons need of it,
  // evaluated once in the source state.
  struct Entry {
    Edge* const* tuple;
    uint32_t channel;   // channel value, 0 without synchronisation
    uint32_t priority;  // process priority the transition counts with
    uint32_t rank;      // number of channel values above `channel`
  };

  static Entry describe(SymbolicState* state, Edge* const* tuple);
  static bool dominates(const System& system, const Entry& a, const Entry& b);

  // The condition under which the transition cannot be taken, built once
  // per interned tuple and kept until the next job.
  const ExpressionRef& notEnabled(const Entry& transition);

  // The regimes of the end of a batch; each gives the source state back or
  // passes it on.
  void closeBatch(SymbolicStateHandle& source);
  void topGroup(SymbolicStateHandle& source);
  void undominated(SymbolicStateHandle& source);
  void groupedWithGuards(SymbolicStateHandle& source);
  void conditional(SymbolicStateHandle& source);
  void pass(SymbolicState* state, Edge* const* tuple, const ExpressionRef& guard);

  std::vector<Entry> batch;
  bool partial = false;
  // Per channel value, the number of channel values above it in the
  // relation (layered relations sort by it); empty without a system.
  std::vector<uint32_t> channelRank;
  std::unordered_map<Edge* const*, ExpressionRef> notEnabledCache;
};

/** A new PriorityFilter: empty batch, partial order false; the arguments are not used. */
pipeline::Connectable* createPriorityFilter(FilterConfiguration& configuration, const char* name);
