#pragma once
// The discrete step of a concrete run, the record it receives from the delay
// step, and the reports both steps give when the model cannot be simulated
// any further.
//
// - ConcreteSuccessor: the state after a delay and the process that is to act
//   next.
// - SimuError: the reporting mix-in of the simulator stages. A report is not
//   an exception: it raises the owning checker's error flag and writes a
//   readable text, naming the state, into the owner's feedback string; the
//   stage then answers false, which ends the run and the query.
// - ConcreteTrans: picks one enabled edge of the chosen process uniformly,
//   resolves a probabilistic branch by its weights, lets every other process
//   with an enabled receiving edge on the same channel join in process
//   order, fires the whole transition on the state in place, checks the
//   invariants of the result and hands the state on.
//
// The step allocates nothing: every buffer is sized by prepare() for the
// worst case of the model.

#include <cstdint>
#include <memory>
#include <string>

#include "base/Object.h"
#include "pipeline/stage.h"
#include "runtime/System.h"

class ConcreteState;
class Edge;
class RandomSource;

/** The state after a delay and who acts next (the delay step's output). */
struct ConcreteSuccessor {
  // The state, delayed in place; it stays the caller's.
  ConcreteState* state = nullptr;
  // Index of the process that takes the next discrete transition; -1 when
  // no process was chosen (the discrete step then passes nothing on).
  int process = -1;
  // Time could not pass and the process must act at once: finding no
  // enabled edge is a time-lock.
  bool mustAct = false;
  // Nothing can ever happen again and no bound asks for a finite step: no
  // time passed, and the discrete step ends the run as a step without
  // transition (the clocks are never made infinite).
  bool infiniteDelay = false;
};

/**
 * The reports that end a run when the model cannot be simulated further.
 * Each report first sets *error (when `error` is set), then, when `feedback`
 * is not null, replaces the feedback text by "State\n", the location list,
 * "\n", the variable values and a line saying what is wrong. The location
 * list and the values are those of System::printLocations and
 * System::printVariableValues. Reports never throw.
 */
class SimuError {
 public:
  // The owner's error flag (set by the owner; may stay null).
  bool* error = nullptr;
  // The system of the states reported (verifier:SYSTEM).
  ObjectRef<System> system;
  // The owner's feedback text (verifier:FEEDBACK), or null for no text.
  std::string* feedback = nullptr;

  /** "...\nis time-locked.\n": time cannot pass and nobody can act. */
  void reportTimeLock(ConcreteState& state) const;
  /**
   * "...\nviolates model sanity with transition\n" and every edge of the
   * null-terminated tuple as printEdgeTuple writes it: an invariant is false
   * after the transition.
   */
  void reportSanity(ConcreteState& state, Edge* const* tuple) const;
  /** "...\nviolates input determinism." (no line end): undetermined receivers. */
  void reportInputDeterminism(ConcreteState& state) const;
  /** "...\nviolates the invariant of P.L.\n": the invariant of `process` is false now. */
  void reportInvariant(ConcreteState& state, int process) const;
  /**
   * "...\nviolates the invariant of P.L after a delay of d.\n": the delay
   * `delay` (written in the stream's default format) broke the invariant.
   */
  void reportInvariantAfterDelay(ConcreteState& state, int process, double delay) const;
  /**
   * "...\nhas the negative branch weight w on edge\n" and the edge as
   * printEdgeTuple writes it: a probabilistic branch weighs less than 0.
   */
  void reportNegativeWeight(ConcreteState& state, Edge* edge, int32_t weight) const;
  /**
   * "...\nhas branch weights summing to s, more than one draw can choose
   * from, on edge\n" and the edge: the weights of one branch point sum
   * beyond the 32-bit range of an integer draw.
   */
  void reportWeightOverflow(ConcreteState& state, Edge* edge, int64_t sum) const;

 private:
  // Raises the flag and writes the state's prefix, `what` and `tuple` (or
  // nothing for a null tuple) into the feedback text.
  void report(ConcreteState& state, const std::string& what, Edge* const* tuple) const;
};

/**
 * The discrete step (a filter from ConcreteSuccessor to ConcreteState).
 * Settings: verifier:SYSTEM, verifier:FEEDBACK, verifier:SMCCOVER; the
 * owner sets `error`, `noTransition`, `steps` and `delayCacheValid`
 * directly before prepare. prepare() must run after the system is set (and
 * again whenever it changes); put() before prepare() is the caller's misuse.
 */
class ConcreteTrans : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteState>, public SimuError {
 public:
  // Raised when a step ends without a transition (owner's; may stay null).
  bool* noTransition = nullptr;
  // Grows by one per fired transition (owner's; may stay null).
  int32_t* steps = nullptr;
  // One flag per process: the delay step's cache of proposals. The entry of
  // every process that moves, and of a chosen process that finds no edge,
  // is cleared (owner's; may stay null).
  uint8_t* delayCacheValid = nullptr;

  /** Takes the next process-wide seed for its own random source. */
  ConcreteTrans();
  ~ConcreteTrans() override;

  /**
   * Draws from `source` (the caller's, which must outlive the stage's
   * puts) instead of the stage's own source; null goes back to the own one.
   */
  void drawFrom(RandomSource* source) { random = source != nullptr ? source : ownRandom.get(); }

  /** verifier:SYSTEM, verifier:FEEDBACK, verifier:SMCCOVER; others are ignored. */
  void set(const char* key, void* value) override;

  /**
   * Sizes the step's buffers from the system: the receivers of every channel
   * (per channel, the sum over the processes of the largest number of
   * receiving edges one location has), the tuple (max(processes + 1, 3)),
   * and the candidate and branch lists (the most edges leaving one location).
   */
  void prepare() override;

  /**
   * One discrete step of record.process on record.state:
   * - process -1 (and no infiniteDelay): true, nothing passed on;
   * - infiniteDelay: a step without transition;
   * - otherwise an enabled sending or internal edge of the process is chosen
   *   uniformly (the first enabled edge of a branch point stands for it, its
   *   branches chosen by weight; a branch point whose weights sum to 0 is
   *   dropped and another edge chosen); a sending edge collects one enabled
   *   receiving edge of every other process on its channel, in process
   *   order; the edges' processes move, the updates run
   *   (System::executeUpdates), and with coverage the edges' visits and
   *   their targets' entries count; `steps` grows by one.
   * - No edge can be chosen: a time-lock report when mustAct (false),
   *   otherwise a step without transition.
   * A step without transition raises *noTransition. Then the invariants of
   * every process are tested on the state and the state is put into the
   * next stage; the answer is the next stage's.
   *
   * Reports (answer false, nothing passed on): time-lock as above; input
   * determinism when one process has two enabled receivers on the channel
   * (nothing fired, the state unchanged); a negative branch weight or an
   * overflowing weight sum (nothing fired); model sanity when an invariant
   * is false after the step (the state keeps the transition's effects).
   * Evaluation errors of guards, weights and updates pass through.
   */
  bool put(ConcreteSuccessor* record) override;

 private:
  // Fires `tuple` (null-terminated) on the state: moves the processes,
  // clears their cache flags, runs the updates, counts coverage and a step.
  void fire(ConcreteState& state, Edge** tuple);
  // Checks the invariants of every process, then hands the state on.
  bool finishStep(ConcreteState& state, Edge** tuple, bool transition);
  // Clears the delay-cache flag of `process`, when the owner gave the array.
  void invalidate(int process) {
    if (delayCacheValid != nullptr) {
      delayCacheValid[process] = 0;
    }
  }

  bool coverage = false;
  int processCount = 0;
  int channelCount = 0;
  int maxOutgoing = 0;

  // Receivers: channel k's enabled receiving edges fill
  // receivers[receiverBegin[k] .. receiverEnd[k]).
  std::unique_ptr<Edge*[]> receivers;
  std::unique_ptr<int[]> receiverBegin;
  std::unique_ptr<int[]> receiverEnd;
  // The transition, null-terminated.
  std::unique_ptr<Edge*[]> tuple;
  // The chosen process's enabled sending and internal edges (one per branch
  // point) with their synchronisation values.
  std::unique_ptr<Edge*[]> candidates;
  std::unique_ptr<int32_t[]> candidateSyncs;
  // The chosen process's enabled edges that belong to branch points, and
  // their weights while a branch is drawn.
  std::unique_ptr<Edge*[]> branchEdges;
  std::unique_ptr<int32_t[]> branchWeights;
  // One mark per process joining the transition.
  std::unique_ptr<uint8_t[]> marked;

  std::unique_ptr<RandomSource> ownRandom;
  RandomSource* random = nullptr;  // ownRandom, or the source given to drawFrom
};
