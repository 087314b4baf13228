#pragma once
// Concrete simulation: the text forms in which the client's concrete
// simulator and the server exchange states and transitions in which every
// clock has a real reading, and the two stages that measure the transitions
// of the symbolic state containing such a state against its readings.
//
// The handlers (server/Commands.h) use everything here; the reading and
// writing functions and the stages are declared for tests of their own.
//
// Written concrete state (every item followed by one blank, no line end):
//   processes, then the location index of each process;
//   N = clocks (the reference clock included) + state variables + meta
//       variables whose names do not begin with "#";
//   per state variable, then per such meta variable: its value and 0;
//   "0 0 " for the reference clock;
//   per further clock: its reading (six decimals) and 1 when it runs in the
//       current locations, 0 when it is stopped;
//   the latest delay the invariants allow, as a delay bound.
//
// A delay bound is "-inf 1 " or "inf 1 " for the extreme values (below),
// otherwise the value with six decimals, its strictness (1 strict) and a
// blank each.
//
// The cost clock that the driver adds for fastest traces (tauClockIndex,
// runtime/StateText.h) is no clock of the model: both forms leave it out,
// in N as well, so a concrete state reads the same whatever trace the last
// query asked for. A state read holds it at 0.

#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <vector>

#include "dbm/fed.h"
#include "pipeline/stage.h"
#include "runtime/ConcreteState.h"
#include "runtime/PublicState.h"
#include "storage/Successor.h"

class Edge;
class FilterConfiguration;
class System;

namespace server {
/**
 * Writes one delay bound. The smallest positive normal double and minus
 * infinity are written "-inf 1 ", the largest finite double and plus
 * infinity "inf 1 "; every other value in fixed notation with six
 * decimals, then its strictness flag.
 */
void writeDelayBound(std::ostream& out, double value, bool strict);

/**
 * Writes `state` in the written form above. Everything is computed before
 * the first byte goes out: when the invariants of the current locations
 * leave no delay window for the readings, ProtocolError
 * "$State_violates_invariant" is raised and nothing is written. A conflicting
 * clock rate (RuntimeException) passes through, equally before any output.
 */
void writeConcreteState(std::ostream& out, ConcreteState& state);

/**
 * Reads a concrete state of the client into `state` (a fresh state of the
 * current system): one number that is not used; the number of processes,
 * then one location index per process; the count N; one value per state
 * variable, per meta variable not named "#...", and per clock (the reference
 * clock included). Variable values are truncated to integers, clock readings
 * kept as doubles.
 *
 * Raises ProtocolError "Bad integer value" for a number that cannot be read
 * (the end of input included) and "$State_inconsistent_with_current_system"
 * for a process count, location index or N that does not fit, a variable
 * value outside the variable's range, a reading that is not finite or is
 * negative, or a reference clock that is not 0.
 */
void readConcreteState(std::istream& in, ConcreteState& state);

/**
 * Reads a transition of the client: the number of edges n, then n pairs of
 * a process number and an index into that process's edge list, then
 * everything up to and including the first "." followed by a line end.
 * Answers the interned edge tuple (EdgeTupleTable::global()) in the order
 * read.
 *
 * Raises ProtocolError "Bad integer value" for a number that cannot be read;
 * "$State_inconsistent_with_current_system" for n negative or above the
 * number of processes and for a process named twice; "Invalid process
 * number" and "Invalid location number." for indices out of range;
 * "Protocol violation when receiving state" when the input ends before the
 * terminating ".".
 */
Edge* const* readTransition(std::istream& in, System& system);

/**
 * Fires `transition` on `state` in place: every edge must start at its
 * process's current location and have its discrete and clock guards hold
 * on the state before the transition (all checked before any process
 * moves); then the processes move to the edges' targets and the updates run
 * (System::executeUpdates). ProtocolError
 * "$State_does_not_satisfy_guards_of_transition" when an edge does not
 * start at the current location or a guard fails; the state is unchanged
 * then. Failures of the evaluated expressions pass through.
 */
void fireConcreteTransition(ConcreteState& state, Edge* const* transition);

/**
 * The reply of concreteGetInitial for `system` ("ok", the initial concrete
 * state, a line end and "."). The state is computed and measured first: an
 * undefined initial state raises InitialStateUndefinedException with
 * nothing written.
 */
void replyConcreteInitial(System& system, std::ostream& out);

/**
 * The reply of concreteGetSuccessor after the driver exists: reads the
 * state and the transition from `in`, fires the transition, and writes
 * "ok", the new state, "ok" and a line end, one entry per transition enabled
 * from the new state, a line end and ".". Every check runs before the first
 * byte is written; only a failure of an exploration stage can leave part of
 * the reply written.
 *
 * Only what the state offers is fired: after the guards of its edges
 * (fireConcreteTransition's refusal comes first), a transition that is not
 * listed for the state read with the readings inside its guard zone is
 * refused with ProtocolError "$Transition_is_not_enabled": a lone send or
 * receive on a binary channel, edges on different channels, a broadcast
 * without a process that can receive, a step beside a committed process
 * that does not leave a committed location, a step that a transition of
 * higher priority blocks. The empty transition fires nothing and is always
 * taken.
 */
void replyConcreteSuccessor(System& system, FilterConfiguration& stages, std::istream& in, std::ostream& out);

/**
 * A state view over a concrete state that collects the window of delays
 * which the clock constraints put on it instead of testing them: the
 * invariants evaluated on a GuardCollector leave the earliest and latest
 * delay after which the readings still satisfy them.
 *
 * Data goes to and from the viewed state; clock assignments do nothing.
 */
class GuardCollector : public PublicState {
 public:
  /** The full window: earliest 0 (not strict), latest the largest double (strict). */
  explicit GuardCollector(ConcreteState& viewed) : viewed(viewed) {}

  int32_t* getVariables() override { return viewed.getVariables(); }
  const int32_t* getVariables() const override { return viewed.getVariables(); }
  int32_t* getMetaVariables() override { return viewed.getMetaVariables(); }

  /**
   * For each constraint x_i - x_j bound, in order: with i not the reference
   * clock, the readings must satisfy it now (the concrete state's own test,
   * with its tolerance), else false at once; with j the reference clock it
   * also caps the latest delay at max(0, c - x_i). With i the reference
   * clock it requires a delay of at least -c - x_j. Equal limits combine
   * their strictness (strict wins). Answers whether the window is not
   * empty: latest above earliest, or equal with neither end strict.
   */
  bool constrain(const dbm::Constraint* constraints, uint32_t n) override;
  /**
   * Raises Bug: one window cannot hold the union of two (invariants, what
   * the view is given, are conjunctions).
   */
  int32_t evaluateDisjunction(Expression& left, Expression& right) override;
  /** Accepted without effect. */
  bool satisfies(int, int, dbm::RawBound) override { return true; }
  void resetClock(int, int32_t) override {}
  void copyClock(int, int) override {}

  const Location* getLocation(int process) const override { return viewed.getLocation(process); }
  System* getSystem() const override { return viewed.getSystem(); }

  void setClockValue(int, double) override {}
  void getClockValue(int i, double& value) const override { viewed.getClockValue(i, value); }

  ConcreteState& viewed;
  double earliest = 0;
  double latest = std::numeric_limits<double>::max();
  bool earliestStrict = false;
  bool latestStrict = true;
};

class PrintConcreteTransitionFilter;

/**
 * The end of the concrete successor pipeline. It owns every state it is
 * given: unless time may not pass in it, it lets time pass, applies the
 * invariants of its locations, remembers the zone when something is left,
 * and gives the state back to the pool. Answers whether something was left.
 * A null item answers true.
 *
 * With a printer to report to, every item with a transition is then
 * reported to it (PrintConcreteTransitionFilter::successorReached) with the
 * zone left, or null when nothing was left.
 */
class SuccessorSink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor* item) override;

  /** The zone of the last state accepted since forget(), or null. */
  const dbm::fed_t* accepted() const { return hasAccepted ? &acceptedZone : nullptr; }
  void forget() { hasAccepted = false; }

  /** The printer told of every successor that reaches the sink; null for none. It outlives the sink's use. */
  void reportTo(PrintConcreteTransitionFilter* printer) { reported = printer; }

 private:
  dbm::fed_t acceptedZone;
  bool hasAccepted = false;
  PrintConcreteTransitionFilter* reported = nullptr;
};

/**
 * Writes one entry per transition of the symbolic state containing a
 * concrete state: "0" when every edge is controllable else "1"; the guard
 * window (the earliest and latest delay of the readings after which the
 * clock guards hold); the firing window (the delays after which firing
 * leads into a successor that the later stages accept; "0.000000 1
 * -1.000000 0 " when there is none); 0; the number of edges; per edge its
 * process number and its index in the process's edge list.
 *
 * Items follow the conventions of storage/Successor.h behind the copy
 * stage: each owns its state. A transition whose clock guards fail, or
 * whose guard zone the readings never reach, is dropped (state released,
 * false) with nothing written. Otherwise the item goes on and the answer is
 * true. A null item is passed on (the end of a batch for the stages
 * behind); the closing item's state is released.
 *
 * Broadcast sends with receivers, when the successor stage splits them by
 * the receivers' clock guards (splitBroadcasts): one enabled combination of
 * edges stands for several transitions, each on its own piece of the zone,
 * which that stage hands on at the end of the batch. Such an item goes on
 * unmeasured (the answer is the stage's), and each piece gets its entry
 * when it reaches the sink: its guard window is the window of the piece
 * that the successor stage recorded as its source (verifier:RECORD_SOURCE),
 * its firing window the part of that piece from which the piece's
 * transition leads into the accepted successor. The entries of these
 * pieces thus follow those of the other transitions, in the successor
 * stage's order, as in the symbolic simulator.
 *
 * Looking for a transition (lookFor) instead of writing: nothing is
 * written and no successor is computed for the items measured here; found()
 * then tells whether the transition, as a set of edges, is among those
 * written otherwise with the readings inside its guard zone, that is,
 * whether it can be taken without a delay.
 */
class PrintConcreteTransitionFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * `state` is the concrete state just reached; `sink` is the end of the
   * pipeline, which reports the accepted successor's zone. All three
   * outlive the filter.
   */
  PrintConcreteTransitionFilter(ConcreteState& state, SuccessorSink& sink, std::ostream& out);

  /** verifier:RECORD_SOURCE: the state in which the successor stage records each source (not owned). */
  void set(const char* key, void* value) override;

  bool put(Successor* item) override;

  /**
   * From now on broadcast sends with receivers go on unmeasured and their
   * pieces are measured when they reach the sink. Needs the record source
   * (set) and a sink that reports to this filter; Bug at the first piece
   * without a record source.
   */
  void splitBroadcasts() { splitting = true; }

  /** Looks for `tuple` (interned, not empty) instead of writing entries. */
  void lookFor(Edge* const* tuple) { wanted = tuple; }
  /** Whether the transition looked for was offered with the readings inside its guard zone. */
  bool found() const { return wantedFound; }

  /**
   * Told by the sink of every successor reaching it: outside the filter's
   * own measurement of an item, it is a piece of a split broadcast, whose
   * source the successor stage recorded; `accepted` is the zone the sink
   * kept, or null when it kept nothing.
   */
  void successorReached(Edge* const* transition, const dbm::fed_t* accepted);

 private:
  void writeFiringWindow(SymbolicState& source, Edge* const* transition, const dbm::fed_t* accepted);
  void writeEdges(Edge* const* transition);
  void lookAt(Edge* const* transition, const dbm::fed_t& guardZone);
  bool delayWindow(const dbm::fed_t& zone, double& entry, bool& entryStrict, double& exit, bool& exitStrict) const;

  ConcreteState& state;
  SuccessorSink& sink;
  std::ostream& out;
  // The clocks stopped in the state's locations; null when all run.
  std::vector<uint32_t> stoppedWords;
  const uint32_t* stopped = nullptr;
  // Where the successor stage records the source of each successor; null
  // until set.
  SymbolicState* recordSource = nullptr;
  bool splitting = false;
  // Set while put hands on an item it measured itself: what reaches the
  // sink then is that item's successor, not a piece.
  bool measuring = false;
  Edge* const* wanted = nullptr;
  bool wantedFound = false;
};
}  // namespace server
