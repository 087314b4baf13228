#pragma once
// The transition stages: the first stage of every symbolic expansion. For a
// symbolic state they enumerate the discrete transitions the state enables
// (locations, discrete guards and synchronisation values only; clock
// guards, updates, invariants, urgency, priorities and zones are the
// business of the stages behind) and hand each on as a Successor, followed
// by one closing Successor with the empty transition.
//
// TransitionFilter: internal steps, handshakes on ordinary channels and
// broadcasts. CSPTransitionFilter: multi-way events shared by the process
// alphabets (the CSP channel sets of the IO declarations) instead of
// handshakes; the driver installs it when the model synchronises that way.
//
// Order of the successors of one state (observable in traces and in the
// transition listing of the simulator):
//   1. internal steps, by process number, then by the location's edge order;
//   2. channel by channel in increasing id:
//      - handshake: sender-major (send-list order), receiver-minor;
//      - broadcast: sender by sender; for each sender the combinations of one
//        receiving edge per receiving process, in mixed-radix order with the
//        lowest-numbered receiving process varying fastest;
//      - CSP event: the combinations of one edge per taking-part process, in
//        the same mixed-radix order;
//   3. the closing successor.
// Tuples: internal [e]; handshake [sender, receiver]; broadcast [sender,
// receivers by increasing process]; CSP event [edges by increasing process];
// every tuple is null-terminated.
//
// Committed locations: when some process is in a committed location, an
// internal step survives only from a committed location, a handshake only
// when either partner's location is committed, a broadcast only when the
// sender's or some receiving process's location is committed, a CSP event
// only when some taking-part process's location is committed.
//
// Contract with the stage behind:
// - Every successor of one state carries the very state that was put in (not
//   a copy); the stage behind must not change it in place.
// - The transition array belongs to this stage and is valid only during the
//   call; a stage that keeps a transition interns it
//   (EdgeTupleTable::intern). The closing successor carries
//   Successor::emptyTransition().
// - put() never releases the state on the normal path: the closing
//   successor hands it to the stage behind.
// - The answers to all successors but the closing one are ignored; put()
//   answers what the stage behind answered to the closing successor.
//
// Exception path: an exception that leaves put() before the closing
// successor was handed on (the combination overflow below, a failed
// evaluation of a guard or synchronisation, a failure of the stage behind)
// passes through unchanged; the successors already handed on stay handed
// on. Whether the stage then gives the state back to the system's pool is
// set with setCallerKeepsState():
// - false (the default): the caller handed the state over for good (the
//   reachability checkers; an inner chain that works on a clone), so the
//   stage releases it before the exception leaves put();
// - true: the caller still holds the state (a search path that releases it
//   later), so the stage leaves it alone.
// An exception raised by the stage behind while it takes the closing
// successor leaves the state to that stage in both settings.
//
// Combination overflow: when the combinations of one broadcast sender or
// one CSP event do not fit in 32 unsigned bits, put() throws
// SuccessorException "$Combinatorial_explosion_caused_overflow" (first text:
// the state as SymbolicState::print writes it; second: the channel name)
// before handing on any combination of that sender or event.
//
// Lifecycle: created by its factory, given verifier::SYSTEM, prepared once
// per job (again for a later job or system), then any number of put()
// calls. put() before prepare(), or prepare() without a system, is the
// builder's misuse and not guarded. put() is not re-entrant: no stage behind
// may feed a state back into the same transition stage during its put().
//
// Performance: all per-channel lists live in one pool sized in prepare()
// from per-location maxima; the per-state reset is one or two copies of m
// cursors; the grouping of receivers and event participants uses a fixed
// array on the stack; one tuple array is reused. put() allocates nothing
// (only the overflow report builds its texts).

#include <cstdint>
#include <memory>

#include "base/Object.h"
#include "pipeline/stage.h"
#include "runtime/System.h"
#include "storage/Successor.h"

class Edge;
class FilterConfiguration;
class SymbolicState;

class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor> {
 public:
  /** Every member zero or null; needs verifier::SYSTEM and prepare() before put(). */
  TransitionFilter();
  ~TransitionFilter() override;

  /**
   * Frees the tables of an earlier preparation and builds them from the
   * current system and the process-wide channel table. Bug when an edge of
   * the system names a channel id the table does not have.
   */
  void prepare() override;
  /** Nothing. */
  void finish() override {}
  /** verifier::SYSTEM: takes a counted reference (dropping the old one); other keys are ignored. */
  void set(const char* key, void* value) override;

  /**
   * Hands on the successors of `state` in the order above and answers the
   * stage behind's answer to the closing successor. Failures of the
   * model's expressions pass through (see the exception path above). Bug
   * when a synchronisation value is not among the values the compiler
   * listed for its edge (the lists would overflow their room).
   */
  bool put(SymbolicState* state) override;

  /**
   * Asked for every enabled edge with its synchronisation value before the
   * edge is classified; an edge it refuses is left out. The answer here is
   * true for every value. The CSP variant does not ask it.
   */
  virtual bool acceptsSync(int32_t sync);

  /**
   * Whether the caller of put() still holds the state when an exception
   * leaves put() (see the exception path above). Default: false.
   */
  void setCallerKeepsState(bool keeps) { callerKeepsState = keeps; }

 protected:
  // Steps P1 to P4 of the preparation: counts, capacities, the pool, the
  // cursor arrays and the tuple. Without receivers the receive part is not
  // counted and its arrays stay null (the CSP variant).
  void buildTables(bool withReceivers);
  // Frees the six arrays.
  void freeTables();
  // Evaluates the guard and synchronisation of every outgoing edge of every
  // current location, hands on the admissible internal steps at once and
  // appends the senders (and, without CSP, the receivers) to their lists.
  // `events` is null for TransitionFilter (receivers listed, acceptsSync
  // asked) and the event bit set for the CSP variant (only event senders
  // listed; every other edge is an internal step). Answers whether some
  // edge was listed as a sender.
  bool scan(SymbolicState* state, bool committed, const uint32_t* events);
  // Appends the edge to the list of channel `id` (cursors and bounds of the
  // send or receive part); Bug when the id is outside the table or the list
  // is full.
  void append(Edge*** cursors, Edge** const* begins, int32_t id, Edge* edge) const;
  // Writes, from tuple[position], one edge per process of the listed edges
  // [first, last) except those of `skip` (the lists hold each process's
  // edges together, in increasing process order) and hands on every
  // combination in mixed-radix order, the lowest process varying fastest.
  // Throws the overflow report for `channel` when the number of
  // combinations does not fit in 32 unsigned bits, before any combination
  // is handed on.
  void putCombinations(SymbolicState* state, uint32_t position, Edge** first, Edge** last, const Process* skip,
                       int channel);
  // The overflow report of the channel.
  [[noreturn]] static void throwOverflow(SymbolicState* state, int channel);
  // Hands on the one-edge transition [edge].
  void putSingle(SymbolicState* state, Edge* edge);
  // Hands on the closing successor and answers the stage behind's answer.
  bool putClosing(SymbolicState* state);

  ObjectRef<System> system;
  uint32_t processCount = 0;
  uint32_t channelCount = 0;
  // The largest number of edges of one location of one process that can
  // receive on one channel (the send count in the CSP variant).
  uint32_t receiverRowWidth = 0;
  // Every per-channel list: the send lists of channels 1..m, then the
  // receive lists of channels 1..m.
  std::unique_ptr<Edge*[]> edgePool;
  // Entry id-1 delimits the list of channel id; the End arrays are the write
  // cursors, reset to the Begin arrays for every state. The Begin arrays
  // have one more entry, the end of the last list, so that entry id bounds
  // the list of channel id.
  std::unique_ptr<Edge**[]> receiveBegin;
  std::unique_ptr<Edge**[]> receiveEnd;
  std::unique_ptr<Edge**[]> sendBegin;
  std::unique_ptr<Edge**[]> sendEnd;
  // The transition being handed on: max(n + 1, 3) entries, null-terminated.
  std::unique_ptr<Edge*[]> tuple;
  bool callerKeepsState = false;

 private:
  void enumerate(SymbolicState* state);
  void synchronise(SymbolicState* state, bool committed);
  void broadcast(SymbolicState* state, bool committed, int channel);
};

class CSPTransitionFilter : public TransitionFilter {
 public:
  CSPTransitionFilter();
  ~CSPTransitionFilter() override;

  /**
   * The tables of TransitionFilter without the receive part (the receive
   * arrays stay null; the send lists hold the edges of event channels), and
   * the event bit set.
   */
  void prepare() override;
  /** The enumeration with CSP events instead of handshakes and broadcasts. */
  bool put(SymbolicState* state) override;

 protected:
  // Bit id (of word id / 32) is set when channel id is in the CSP channel
  // sets of at least two different processes: the channel is an event.
  // (m + 32) / 32 words.
  std::unique_ptr<uint32_t[]> eventChannels;
  // Per channel id (entry id-1): the number of processes whose CSP channel
  // set holds the channel; every one of them must take part in the event.
  std::unique_ptr<uint32_t[]> alphabetSize;

 private:
  void enumerateEvents(SymbolicState* state);
};

/** A new TransitionFilter (owned by the caller); the arguments are ignored. */
pipeline::Connectable* createTransitionFilter(FilterConfiguration& configuration, const char* name);
/** A new CSPTransitionFilter (owned by the caller); the arguments are ignored. */
pipeline::Connectable* createCSPTransitionFilter(FilterConfiguration& configuration, const char* name);
