#pragma once
// SuccessorFilterBroadcast: the successor stage for models whose broadcast
// receivers have clock guards (System::broadcastClockGuards); the driver
// registers it under "successor-filter" for those models only.
//
// On a broadcast channel the sender always takes part and every receiver
// takes part exactly where its guard holds. The transition stage decides
// the receivers on the discrete guards alone, so one enabled combination of
// edges stands for several transitions, each on its own part of the zone.
// This stage splits the zone of every broadcast successor of one source
// state by the receivers' clock guards into candidates (a piece of the zone
// and the edges that take part on it), keeps them until the end of the
// batch, removes the pieces that another combination of the same channel
// rules out or repeats, and then applies every remaining piece as a
// successor of its own (SuccessorFilter::apply). Successors that are not
// broadcast sends are applied at once, as SuccessorFilter does.
//
// Splitting one broadcast successor (the sender's clock guard and the
// successor's priority guard already hold): the first candidate is the
// sender alone on the guarded zone; each receiving edge, in tuple order,
// splits every candidate into the piece outside its clock guard (first,
// keeping the candidate's edges, its guard conjoined with the negated clock
// guard) and the piece inside (second, the edges plus the receiver). A
// receiver whose guard holds on the whole piece joins it without a split; one
// whose guard holds nowhere on it leaves it as it is. Two receivers that each
// cover part of the zone thus give the order: none, second only, first
// only, both.
//
// End of the batch (a null item, or an item without edges): with two or
// more groups (broadcast successors) of the batch, each candidate q loses
// the part of its piece where a process that q lacks takes part as a
// receiver in a candidate of another group on the same channel (that
// process's guard holds there, so it must receive in q's transition too),
// and q is removed when nothing is left or when another group of the same
// channel holds a candidate with the same edges whose piece contains q's.
// Where q's piece shrinks, q's guard is conjoined with the negation of the
// other candidate's condition (its guard and the clock guards of its edges),
// so that q's guard and the clock guards of q's edges, applied to the source
// state, still give exactly q's piece: the liveness searches take the
// transition from the source by that guard, not by the piece.
// When an edge of a group's whole combination leaves a committed location
// (the transition stage passes a broadcast from a state with a committed
// process only then), the candidates none of whose edges leaves a committed
// location are dropped, after they have ruled out others: on those pieces
// the committed receiver's clock guard fails, so no committed process takes
// part. The combination tells, not the state's locations, which a caller
// may already have moved to the targets.
// The remaining candidates are emitted in group order, then candidate
// order; every candidate but the last of a group gets a fresh state with
// the group state's discrete part, the last takes the group state itself;
// a group without candidates gives its state back to the pool.
//
// Only the receivers of the other candidate count, not its sender: a
// process that sends in another group is not obliged to receive in this
// one, so the sender of another broadcast on the same channel never rules a
// candidate out.
//
// Ownership (storage/Successor.h): the item owns its state. A broadcast send
// with receivers is kept by the stage until the end of the batch (put
// answers true); every other item is applied, refused (state back to the
// pool, false) or ends the batch (state back to the pool). endBatch answers
// false; the answers of the output to the emitted pieces are not used.
//
// Exceptions (a failed evaluation of a synchronisation, guard or update, or
// a raise of the output): the item's state goes back to the pool when the
// exception comes from this stage's own evaluation (a state already handed
// to the output is the output's), and every state collected for the batch
// goes back to the pool as well, so the next batch starts clean; the batch
// that raised emits nothing more.
//
// Lifecycle: made by createSuccessorFilterBroadcast, given verifier::SYSTEM
// (the edge capacity of the candidates) before the first broadcast with
// receivers; a broadcast with receivers before that raises Bug (and its
// state and the batch go back to the pool).
//
// Performance: candidates, their edge arrays and the group arrays are
// recycled from batch to batch, and the negation of each receiver's clock
// guard is made once, so after the first batches a put() allocates nothing
// of its own (the zone library draws from its pools) unless a piece's guard
// needs a conjunction: a successor with a priority guard, a piece split off
// by two or more receivers, or a piece that another group narrows.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/Object.h"
#include "dbm/fed.h"
#include "runtime/Expression.h"
#include "verifier/SuccessorFilter.h"

class Edge;
class FilterConfiguration;
class SymbolicState;

/**
 * One candidate of a broadcast group: a piece of the source zone and the
 * edges (sender first) that take part on it. The edge array has room for
 * `capacity` entries including the terminating null.
 */
class BroadcastHelper : public base::Object {
 public:
  /** Empty: the empty federation of dimension 1, no edges, no guard. */
  explicit BroadcastHelper(int32_t capacity);
  ~BroadcastHelper() override;
  BroadcastHelper(const BroadcastHelper&) = delete;
  BroadcastHelper& operator=(const BroadcastHelper&) = delete;

  /** Appends an edge; Bug when the array has no room for it and the null. */
  void append(Edge* edge);
  /** Takes the other candidate's edges (same capacity or more room needed). */
  void copyEdges(const BroadcastHelper& other);
  /** Back to the empty candidate of the constructor, for reuse. */
  void clear();

  /** The null-terminated edge array. */
  Edge* const* edges() const { return edges_.get(); }
  int32_t edgeCount() const { return count; }
  int32_t capacity() const { return room; }

  /** The piece of the source zone on which exactly these edges take part. */
  dbm::fed_t zone;
  /**
   * The successor's priority guard conjoined with the negated clock guard of
   * every receiver whose guard split this candidate off, and with the
   * negated condition of every candidate of another group that narrowed
   * this one (null: none). On the source state, together with the clock
   * guards of the edges, it leaves exactly `zone`.
   */
  ExpressionRef guard;

 private:
  std::unique_ptr<Edge*[]> edges_;
  int32_t count = 0;
  int32_t room;
};

class SuccessorFilterBroadcast : public SuccessorFilter {
 public:
  SuccessorFilterBroadcast() = default;
  /** Gives back every state still collected and frees the candidates. */
  ~SuccessorFilterBroadcast() override;

  /**
   * verifier:SYSTEM: the edge capacity becomes the system's number of
   * processes plus one (the system is not kept); verifier:SPACEOPT and
   * verifier:RECORD_SOURCE as SuccessorFilter::set. Other keys are ignored.
   */
  void set(const char* key, void* value) override;

  /**
   * A null item, or an item without edges (whose state goes back to the
   * pool), ends the batch: endBatch(). An item whose first edge is not a
   * broadcast send: as SuccessorFilter::put. A broadcast send: its sender's
   * clock guard, then its priority guard (refused with the state back to
   * the pool and false when either fails); without receivers it is applied
   * at once, otherwise split into candidates and kept (true).
   */
  bool put(Successor* item) override;

  /**
   * The cross-group elimination and the emission described above; then the
   * batch is empty again. Answers false.
   */
  bool endBatch();

  /**
   * Whether put keeps `item` for the end of the batch, once its sender's
   * clock guard and priority guard hold: a broadcast send with receivers.
   * Evaluates the first edge's synchronisation on the item's state
   * (CannotEvaluateExpression passes through; the state stays the caller's).
   */
  static bool splits(const Successor& item);

  /** The number of processes plus one once verifier:SYSTEM was given, else 0. */
  int32_t edgeCapacity() const { return capacity; }
  /** Broadcast successors collected in the current batch (0 between batches). */
  std::size_t groupCount() const { return states.size(); }

 private:
  using Candidates = std::vector<ObjectRef<BroadcastHelper>>;

  /** Splits the broadcast successor (guards passed) into a new group. */
  void collect(const Successor& item, int32_t channel);
  /** Whether the other groups of q's channel rule q out (q's piece may shrink). */
  bool ruledOut(std::size_t group, BroadcastHelper& q);
  /** Where s's transition is not taken, as far as q's piece can tell (not null). */
  ExpressionRef outsideOf(const BroadcastHelper& s, const BroadcastHelper& q);
  void emit();
  /** Gives every collected state back and recycles every candidate. */
  void dropBatch();

  /** The negation of the edge's clock guard (not null), made once per edge and system. */
  const ExpressionRef& negatedClockGuard(const Edge* edge);
  ObjectRef<BroadcastHelper> newCandidate();
  void recycle(ObjectRef<BroadcastHelper>& candidate);

  // One candidate list per group; lists beyond the group count are empty
  // and kept for their room.
  std::vector<Candidates> groups;
  // The successor state of each group, owned until emission.
  std::vector<SymbolicState*> states;
  // The sender's channel value (channel id) of each group.
  std::vector<int32_t> channels;
  // Whether an edge of the group's whole combination leaves a committed
  // location: then only its pieces with such an edge may be taken.
  std::vector<bool> committedGroups;
  // The list under construction while a receiver splits a group.
  Candidates rebuilt;
  // Cleared candidates ready for reuse.
  Candidates spare;
  // Negated clock guards by edge, for the guards of the pieces without the
  // receiver and of the pieces another group narrows; cleared with every new
  // system.
  std::unordered_map<const Edge*, ExpressionRef> negatedGuards;
  int32_t capacity = 0;
};

/** A new SuccessorFilterBroadcast: no record source, reduction level 1, no edge capacity. */
pipeline::Connectable* createSuccessorFilterBroadcast(FilterConfiguration& configuration, const char* name);
