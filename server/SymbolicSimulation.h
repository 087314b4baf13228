#pragma once
// The symbolic simulator's side of the protocol: the form in which
// getTransitions reads a symbolic state from the client, the form in which
// the server writes one, and the two stages that write the enabled
// transitions of a state into the reply as they arrive.
//
// The read form differs from the written one (SymbolicState::writeZone,
// runtime/StateText.h) in its constraints: the row clock index stands alone
// at the front of a line, and the column clock index and the bound are the
// next two integers after that line:
//   locations      one integer per process, then everything up to and
//                  including the first "." followed by a line end;
//   constraints    per constraint: a line (at most 98 characters) whose
//                  leading integer is the row i; then the column j and the
//                  bound as the next two integers; then everything up to and
//                  including the next "." followed by a line end. The line
//                  "." ends the constraints. The bound is the client's
//                  encoding, the zone library's raw bound XOR 1;
//   variables      one integer per state variable, then one per meta
//                  variable whose name does not begin with "#"; then
//                  everything up to and including the next "." followed by a
//                  line end.
// For example, one process in its location 0, the constraint x1 - x0 <= 5
// and one variable holding 5: "0 \n.\n1\n0 10\n.\n.\n5 \n.\n".

#include <cstdint>
#include <istream>
#include <ostream>

#include "pipeline/stage.h"
#include "runtime/SymbolicState.h"
#include "storage/Successor.h"

class System;

namespace server {
/**
 * The largest magnitude of a finite raw bound the client may send. The
 * zone library adds two bounds in plain 32-bit arithmetic, so every finite
 * bound must stay within this; infinity (the raw bound 0x7ffffffe) is also
 * accepted and constrains nothing.
 */
inline constexpr int32_t MAX_CLIENT_BOUND = (1 << 30) - 2;

/**
 * Reads one symbolic state of `system` in the read form above and answers
 * it (taken from the system's pool): locations as read, the variables read
 * over the initial values of the variables the client does not send, and
 * the single zone where every clock is at least 0 intersected with every
 * constraint read (the zone may end up empty). Nothing is read beyond the
 * state.
 *
 * Refusals, each a ProtocolError (and the state back to the pool):
 * - "$State_inconsistent_with_current_system": a location index outside its
 *   process, a clock index outside 0 to the clock count minus 1, a bound
 *   other than infinity beyond +-MAX_CLIENT_BOUND, a value outside its
 *   variable's range;
 * - "Bad integer value": a number that cannot be read (the input ended,
 *   another character stands there, or it does not fit 32 bits);
 * - "Protocol violation when receiving state": the input ends before a "."
 *   followed by a line end that a field needs.
 */
SymbolicStateHandle readSymbolicState(std::istream& in, System& system);

/**
 * Writes the state in the protocol form with the zone format of the
 * session: 0 every finite bound, 1 the minimal constraints. Bug "Invalid
 * zone format" for any other format. The state's federation must hold a
 * zone; only its first is written.
 */
void writeSymbolicState(std::ostream& out, const SymbolicState& state, int32_t zoneFormat);

/**
 * Writes a transition as the client reads it: the number of edges and a
 * blank, for each edge its identifiers in the client's document
 * (Edge::printEdgeIds), then "\n.\n".
 */
void writeTransition(std::ostream& out, Edge* const* transition);

/**
 * Splits each successor of the copy stage into one successor per zone and
 * notes the transitions that a later stage refused after recording their
 * source: for such a transition it writes the entry "2", the recorded source
 * part and the transition.
 *
 * It owns the source-record state, a state of the system handed out with
 * verifier:RECORD_SOURCE to the successor stage, which copies into it the
 * part of the source from which it takes each transition. Owns the state of
 * every item it receives (the copy stage's convention).
 */
class SourceFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** Takes the source-record state from the system's pool, with the empty federation. */
  SourceFilter(System& system, std::ostream& out, int32_t zoneFormat);
  /** Gives the source-record state back to the pool. */
  ~SourceFilter() override;

  /**
   * A null item goes on as it is, with the output's answer. Otherwise, for
   * each zone of the item's federation in order: the item goes on with a new
   * state holding the item's discrete part and that zone alone, the
   * source-record state emptied first; a refusal with a recorded source
   * writes the "2" entry. The item's own state goes back to the pool.
   * Answers whether the output accepted some part. An exception of the
   * output passes after the item's state went back to the pool.
   */
  bool put(Successor* item) override;

  /** The state the successor stage records sources into (owned by the filter). */
  SymbolicState* sourceRecord() const { return source; }

 private:
  SymbolicState* source;
  std::ostream& out;
  int32_t zoneFormat;
};

/**
 * The end of the getTransitions pipeline: for each zone of a successor it
 * writes the entry "0", the source part that the SourceFilter recorded, the
 * transition and the successor zone with the successor's discrete part.
 */
class PrintTransitionSink : public pipeline::Sink<Successor> {
 public:
  /** `sourceFilter` must outlive the sink. */
  PrintTransitionSink(const SourceFilter& sourceFilter, std::ostream& out, int32_t zoneFormat)
      : sourceFilter(sourceFilter), out(out), zoneFormat(zoneFormat) {}

  /**
   * Writes the entries of the item and gives its state back to the pool,
   * also when writing fails; always answers true. A null item answers true.
   */
  bool put(Successor* item) override;

 private:
  const SourceFilter& sourceFilter;
  std::ostream& out;
  int32_t zoneFormat;
};
}  // namespace server
