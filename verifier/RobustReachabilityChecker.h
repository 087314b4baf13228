#pragma once
// The reachability check under clock drift (E<>* and A[]*): a depth-first
// search of the zone graph that, whenever it closes a cycle, computes the
// states from which that cycle can be repeated for ever and, when these
// reach beyond the zone just found, explores the enlarged state again. With
// an arbitrarily small drift of the clocks every state of such a repeatable
// part becomes reachable, so a state that no exact run reaches may be
// reached under drift. The extrapolation stages of the check run in drift
// mode (verifier:QUELM_DRIFT), which adds the zone bounded only from below
// to every unbounded federation.
//
// Pieces:
//   RobustReachabilityChecker  the checker stage; owns every stage below
//   RWaitingStack, RSuccessor  the stack of (source state, transition)
//                              pairs still to explore, and its element
//   RobustDFSStack             the stack of the current search path, with a
//                              hash table of its entries by discrete part
//                              and the cycle analysis (CycleStep)
//   StateDuplicator            passes on a clone of each successor's state
//   DummySink                  accepts and keeps nothing
//   StepRecorder               records which clocks a step resets and bounds
//
// The checker's wiring (all stages but the duplicator, the fan-out, the
// successor-to-state stage and the stacks come from the stage table):
//
//   successor -> [trace store] -> [delay] -> [extrapolation] -> passed list
//     -> RobustDFSStack -> fan-out -+-> successor-to-state -> transition
//                                   |     -> pending stack
//                                   +-> StateDuplicator -> [query] -> output
//
// A state that the DFS stack accepts thus first has its enabled transitions
// put onto the pending stack as one batch, and a copy of it is then tested
// against the predicate; the driver's stop sink behind the output raises
// verifier:STOP on the checker, which ends the search. Explored states enter
// the passed list only when the search backs out of them: states on the
// current path are known to the DFS stack alone.
//
// Ownership: every state has one owner, a stack entry, a re-exploration
// element, or the stage it is passing through. A pending element only refers
// to its source state, which the source's stack entry owns until the search
// backs out of it; a successor is computed on a clone of its source when its
// pair is taken. States come from the system's pool and go back to it
// exactly once.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dbm/fed.h"
#include "pipeline/Buffer.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/While.h"
#include "pipeline/stage.h"
#include "runtime/ChainedHashTable.h"
#include "runtime/Expression.h"
#include "runtime/StateDecorators.h"
#include "runtime/StepBackRecorder.h"
#include "runtime/System.h"
#include "storage/PassedList.h"
#include "storage/Successor.h"

class Edge;
class FilterConfiguration;
class SymbolicState;
class TransitionFilter;

/**
 * An element of RWaitingStack: a successor's three words and what the
 * unrolling of cycles needs of its batch. `siblings` is the number of
 * transitions in the batch it came with, `budget` the unrolling budget of
 * its source, `sourceRevisited` whether its source closed a cycle when it
 * was pushed.
 */
struct RSuccessor : Successor {
  int32_t siblings = 1;
  int32_t budget = 1;
  bool sourceRevisited = false;

  RSuccessor() = default;
  RSuccessor(SymbolicState* state, Edge* const* transition, ExpressionRef priorityGuard, int32_t siblings,
             int32_t budget, bool sourceRevisited)
      : Successor(state, transition, std::move(priorityGuard)),
        siblings(siblings),
        budget(budget),
        sourceRevisited(sourceRevisited) {}
};

/**
 * The stack of pairs still to explore, filled batch by batch from the
 * transition stage. put collects the items of one batch; the end-of-batch
 * item (empty transition, not stored) moves the batch, in order, to the end
 * of the main stack, so the last transition of a batch is explored first.
 * next takes the last element of the main stack.
 *
 * The stack owns no state: an element refers to its source state (a pending
 * pair) or, when the caller pushes it with push, holds a state on the
 * caller's behalf (the checker's re-exploration stack); whoever takes it
 * with next takes what it holds. The vectors keep their capacity, so a run
 * allocates only while the stack grows beyond its largest size so far.
 */
class RWaitingStack : public pipeline::Buffer<Successor, RSuccessor> {
 public:
  /**
   * An item with a transition joins the batch as {state, interned
   * transition, no guard, siblings 1, budget := batch budget, not
   * revisited}. The end-of-batch item moves the batch to the main stack,
   * setting in each element siblings := the batch size and sourceRevisited
   * := the batch revisited flag; then batch budget := 1 and batch revisited
   * := false. A null item is ignored. Always true.
   */
  bool put(Successor* item) override;
  /** Takes the last element of the main stack into `out`; false when it is empty. */
  bool next(RSuccessor& out) override;
  /** The number of elements of the main stack (the batch not counted). */
  int32_t size() override { return static_cast<int32_t>(stack.size()); }

  /** Pushes one element straight onto the main stack (no batch, no interning). */
  void push(const RSuccessor& element) { stack.push_back(element); }
  /** The budget and revisited flag the elements of the batch being collected get. */
  void setBatchBudget(int32_t budget) { batchBudget = budget; }
  void setBatchRevisited(bool revisited) { batchRevisited = revisited; }
  /** Forgets the batch and the main stack (guards released, states left alone). */
  void clear();

 private:
  std::vector<RSuccessor> stack;
  std::vector<RSuccessor> batch;
  int32_t batchBudget = 1;
  bool batchRevisited = false;
};

/** Passes on {a clone of the item's state, its transition, its guard}; answers the next stage. A null item: true. */
class StateDuplicator : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  bool put(Successor* item) override;
};

/** The end of the image pipeline of the cycle analysis: accepts every item and keeps nothing. */
class DummySink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor*) override { return true; }
};

/**
 * Runs guards, invariants and updates of one step of a cycle without
 * changing the state: variables live in the caller's buffers (filled from
 * the inner state), every constraint answers satisfied. A reset of clock i
 * sets bit i of `resetClocks`; a constraint that bounds clock i from above
 * (clock i minus the reference clock, finite bound) sets bit i of
 * `boundedClocks`; a disjunction bounds the clocks that both of its
 * disjuncts bound. Both bit sets belong to the caller and cover the clocks
 * of the inner state's system.
 */
class StepRecorder : public SimulatingStateDecorator {
 public:
  StepRecorder(DiscreteState* inner, int32_t* variables, int32_t* metaVariables, uint32_t* resetClocks,
               uint32_t* boundedClocks)
      : SimulatingStateDecorator(inner, variables, metaVariables),
        resetClocks(resetClocks),
        boundedClocks(boundedClocks) {}

  bool constrain(const dbm::Constraint* constraints, uint32_t n) override;
  void resetClock(int i, int32_t value) override;
  /** Evaluates both disjuncts; 1. */
  int32_t evaluateDisjunction(Expression& left, Expression& right) override;

 private:
  uint32_t* resetClocks;
  uint32_t* boundedClocks;
};

/**
 * The stack of the current search path. Each entry owns its state and is
 * found through a hash table keyed by the hash of the state's discrete part
 * (location store indices, then variables), so the cycle test of a
 * successor costs one bucket walk. Entries are recycled through a free
 * list: the stack allocates only while the path grows beyond its longest
 * length so far.
 *
 * Settings: broadcast to the inner stages (its own successor, delay and
 * extrapolation stages from the table, the image pipeline of the cycle
 * analysis); verifier:SYSTEM is also kept (counted). prepare wires
 * successor -> [delay] -> [extrapolation] -> DummySink, gives the
 * extrapolation stage verifier:QUELM_DRIFT (true) and prepares the stages;
 * Bug without a successor stage or a system.
 *
 * Before the first put the checker attaches its passed list, its pending
 * and re-exploration stacks and the record whose siblings, budget and
 * revisited flag describe the item being put (see put).
 */
class RobustDFSStack : public pipeline::CompoundFilter<Successor, Successor> {
 public:
  /**
   * What the cycle analysis needs of one step (a transition from a source
   * state into a target state) and of its target state. All of it follows
   * from the two discrete parts and the transition alone, never from a
   * zone, so it is read once (running the model's code) and kept while the
   * step stays on the search path, however many cycles the step lies on.
   * The state part, the step's resets and bounds, and its step back are
   * each filled when first needed, as the analysis would have computed
   * them: the entry at the bottom of a cycle needs only the state part, a
   * cycle that time cannot pass on no step back.
   */
  struct StepFacts {
    bool stateKnown = false;
    bool stepKnown = false;
    bool backKnown = false;
    // Of the target state: whether time may pass there, and whether some
    // clocks stop there (`stopped` holds them then).
    bool timePasses = false;
    bool clocksStopped = false;
    std::vector<uint32_t> stopped;
    // Of the step: the clocks it resets and the clocks that its guards or
    // the target's invariants bound from above (bit sets over the clocks).
    std::vector<uint32_t> resets;
    std::vector<uint32_t> bounded;
    // The step back through the transition, as System::stepBack records
    // it on the source: the clock assignments in order, then the
    // constraints (the source's invariants, the priority guard, the edges'
    // clock guards), and the region of the constraints from the first
    // disjunction on (StepBackRecorder::region).
    std::vector<StepBackRecorder::ClockAssignment> backResets;
    std::vector<dbm::Constraint> backConstraints;
    std::optional<dbm::fed_t> backRegion;
  };

  /**
   * One step of a closed cycle: the transition into the step's state, its
   * guard, the state (not owned), a zone, and the facts of the step (owned
   * by the path's entry or by the stack, for the successor closing the
   * cycle).
   */
  struct CycleStep {
    Edge* const* transition;
    ExpressionRef priorityGuard;
    SymbolicState* state;
    dbm::fed_t zone;
    const StepFacts* facts;
  };

  explicit RobustDFSStack(FilterConfiguration& configuration);
  ~RobustDFSStack() override;

  void set(const char* key, void* value) override;
  void prepare() override;

  /** The checker's collaborators (not owned); `current` describes every item put. */
  void attach(storage::PassedList* passed, RWaitingStack* pending, RWaitingStack* reexplore, const RSuccessor* current);

  /**
   * Takes the item's state (the item's siblings, budget and revisited flag
   * are those of the attached record). For every stack entry of equal
   * discrete part whose zone contains the state's zone, newest first, the
   * cycle analysis runs; when it enlarges the state's zone the state goes
   * onto the re-exploration stack (true). Otherwise a matching entry entered
   * through the item's transition counts one unrolling, and when the count
   * reaches the budget the state is released (false); any other match marks
   * the state as closing a cycle. A state that closed no cycle, from a source
   * that closed none, adds its source's other transitions to its budget. The
   * state is then pushed as the new top entry, the pending stack's batch
   * takes its budget and revisited flag, and the item goes to the output;
   * the answer is true, whatever the output answered (the state is on the
   * path, whether or not it satisfied the predicate). Exceptions of the
   * analysis, and std::bad_alloc while the entry is made, give the state
   * back before they leave; those of the output leave it with its entry. A
   * null item: true.
   */
  bool put(Successor* item) override;

  /**
   * Backs out of the path down to the entry that owns `state` (which stays
   * on top): each entry above it has its state added to the passed list
   * and released. Bug when no entry owns `state`.
   */
  void backOutTo(const SymbolicState* state);
  /** Backs out of every entry; each state goes to the passed list first when `record` is set. */
  void backOutAll(bool record);

  /** The number of entries on the path. */
  std::size_t depth() const { return table.count(); }

  /**
   * What the search did, counted since the stack was made: states pushed
   * onto the path (`revisits` of them closed a cycle), the deepest path,
   * successors dropped for an exhausted unrolling budget, and the cycle
   * analyses: all of them (`cycles`), those answered without fixed points
   * (no time passes on the cycle; a clock bounded but never reset), those
   * that go on to the fixed points (their steps summed in `cycleSteps`,
   * one-step cycles counted apart) by outcome: repeatable part known to lie
   * within the zone found before the fixed points ended (`decidedWithin`:
   * the zones of the analysis only shrink, so nothing can enlarge the zone
   * found any more, and the rest is not computed), or else empty in the
   * backward or the forward fixed point, inside the zone found, disjoint
   * from it, or enlarging it. Counting only; nothing depends on it.
   */
  struct Statistics {
    int64_t pushed = 0;
    int64_t revisits = 0;
    int64_t deepestPath = 0;
    int64_t budgetDrops = 0;
    int64_t cycles = 0;
    int64_t cyclesWithoutDelay = 0;
    int64_t cyclesBoundedNotReset = 0;
    int64_t cycleSteps = 0;
    int64_t singleStepCycles = 0;
    int64_t decidedWithin = 0;
    int64_t emptyBackward = 0;
    int64_t emptyForward = 0;
    int64_t repeatableInside = 0;
    int64_t repeatableDisjoint = 0;
    int64_t enlarged = 0;
  };
  const Statistics& statistics() const { return stats; }

 private:
  struct Entry : ChainedHashNode {
    SymbolicState* state;
    Edge* const* transition;
    ExpressionRef priorityGuard;
    Entry* below;
    // The number of entries up to this one, bottom first.
    std::size_t depth;
    // Of the step from the entry below into this one; filled when a cycle
    // first needs them.
    StepFacts facts;
  };

  // How the fixed points of one cycle ended.
  enum class FixedPoint { Empty, Within, Reached };

  uint32_t hashOf(const SymbolicState& state);
  // Makes the item's state, transition and guard the new top entry; on
  // std::bad_alloc nothing has changed and the state is still the caller's.
  void pushEntry(uint32_t hash, const Successor& item);
  void popEntry(bool record);
  /**
   * The cycle closed by `item` over `node` (the item's transition into its
   * state, and the entries above node with the transitions into them).
   * Answers whether it was handled; `enlarged` tells whether the item's
   * zone grew by the cycle's repeatable part.
   */
  bool analyseCycle(Entry& node, Successor& item, bool& enlarged);
  /** Fills the state part of `facts` for `state`, unless known. */
  void learnState(StepFacts& facts, SymbolicState& state);
  /**
   * Fills the resets and upper bounds of the step from `source` through
   * `transition` into `state`, unless known: the invariants of `state`,
   * the clock guards and the updates run on `source`.
   */
  void learnStep(StepFacts& facts, SymbolicState& state, Edge* const* transition, SymbolicState& source);
  /**
   * Fills the step back of `facts`, unless known: the step from `source`
   * through `transition` guarded by `priorityGuard` run on a
   * StepBackRecorder, as System::stepBack runs it.
   */
  void learnBack(StepFacts& facts, Edge* const* transition, Expression* priorityGuard, SymbolicState& source);
  /**
   * The step back through a step of `facts`: the past of `zone` in the
   * step's state when time may pass there (clocks stopped there excepted),
   * then the valuations of the step's source from which the transition
   * leads into it. What System::stepBack computes, from the facts.
   */
  void stepBack(const StepFacts& facts, dbm::fed_t& zone);
  /**
   * Both fixed points answer Within as soon as the first step's zone lies
   * in `found`. The backward one steps back from the first step through
   * `closing` (the facts of the last step, taken from the first step's
   * state); the caller has taken the first step of its first sweep
   * (`firstShrank`: whether the first zone shrank there).
   */
  FixedPoint backwardFixedPoint(const StepFacts& closing, const dbm::fed_t& found, bool firstShrank);
  /**
   * Gathers, for the cycles down to each of the first `length` entries from
   * the top, whether time passes on one of their states and which clocks
   * the item's step and the steps into the entries above reset and bound.
   */
  void gatherDownTo(std::size_t length);
  FixedPoint forwardFixedPoint(const dbm::fed_t& found);
  /** Puts {a state of `source`'s discrete part and zone, `target`'s transition} through the image pipeline. */
  bool image(const CycleStep& source, CycleStep& target, bool& shrunk);

  pipeline::Filter<Successor, Successor>* successor = nullptr;
  pipeline::Filter<Successor, Successor>* delay = nullptr;
  pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
  DummySink* dummy = nullptr;

  ObjectRef<System> system;
  storage::PassedList* passed = nullptr;
  RWaitingStack* pending = nullptr;
  RWaitingStack* reexplore = nullptr;
  const RSuccessor* current = nullptr;

  ChainedHashTable table;
  Entry* top = nullptr;
  Entry* freeEntries = nullptr;
  std::vector<std::unique_ptr<Entry>> entryStore;

  // Scratch of the hash and of the cycle analysis, sized in prepare.
  std::vector<int32_t> locationIndices;
  std::vector<int32_t> variableScratch;
  std::vector<int32_t> metaScratch;
  std::vector<uint32_t> resetClocks;
  std::vector<uint32_t> boundedClocks;
  std::vector<CycleStep> steps;
  Statistics stats;

  // Of the item being put, for all the cycles it closes: the facts of the
  // step into its state, and the backward pass (the steps from the item
  // down the path, with their zones before the fixed points), which every
  // cycle of the same reset clocks shares up to its own length. The pass
  // continues at `passNext`.
  StepFacts itemFacts;
  // The step back that closes the cycle, recorded on the item's state when
  // the model has meta variables (which the node's state, equal in its
  // locations and variables, need not share).
  StepFacts closingFacts;
  std::size_t clockWords = 0;
  std::vector<CycleStep> pass;
  std::vector<uint32_t> passResets;
  Entry* passNext = nullptr;
  // Gathered down the path for the item, entry by entry from the top: for
  // the cycles down to the k-th entry, whether time passes (gatheredTime[k
  // - 1]) and the clocks reset and bounded (words from (k - 1) times the
  // words of a clock set). Goes on with gatherNext; gatherLast is the
  // entry gathered last.
  std::vector<uint8_t> gatheredTime;
  std::vector<uint32_t> gatheredResets;
  std::vector<uint32_t> gatheredBounded;
  Entry* gatherNext = nullptr;
  Entry* gatherLast = nullptr;
};

/**
 * The checker stage of E<>* and A[]* (the latter checked as E<>* of the
 * negated predicate). Construction fetches the stages from the
 * configuration, which must outlive the checker; a stage of another type
 * than expected counts as missing.
 *
 * Calling order (the driver's): construct -> connect the stop sink ->
 * settings -> prepare -> put the initial successor -> finish -> destroy.
 */
class RobustReachabilityChecker : public pipeline::CompoundFilter<Successor, Successor> {
 public:
  explicit RobustReachabilityChecker(FilterConfiguration& configuration);
  ~RobustReachabilityChecker() override;

  /**
   * verifier:STOP raises the stop flag; verifier:TRACESTORE sets the trace
   * flag to whether the store is non-null. Every key also goes to the inner
   * stages.
   */
  void set(const char* key, void* value) override;

  /**
   * Wires the stages (see the header comment), gives the extrapolation
   * stage verifier:QUELM_DRIFT (true) and prepares every inner stage. Bug
   * when the output is not connected or the table gave no transition stage,
   * successor stage or passed list; a missing delay, extrapolation, trace
   * store or query stage is left out.
   */
  void prepare() override;

  /**
   * Runs the whole search from the initial successor, whose state the
   * checker takes over, and answers true. Pending pairs are taken last in,
   * first out; the search backs out of the path down to each pair's source
   * and computes the successor on a clone of the source. When no pair is
   * left, every enlarged state of the re-exploration stack is explored
   * again through the passed list. The search ends when both stacks are
   * empty or verifier:STOP is raised, after backing out of the whole path.
   * Exceptions of the stages pass through; finish then gives back what the
   * run still holds.
   */
  bool put(Successor* initial) override;

  /**
   * Gives back every state the run still holds (path, re-exploration
   * stack), empties both stacks, clears the passed list and finishes the
   * inner stages.
   */
  void finish() override;

  /** The pending pairs (for tests). */
  RWaitingStack& pendingStack() { return *pending; }
  /** The current search path (for tests). */
  const RobustDFSStack& searchPath() const { return *dfs; }

 private:
  template <class T>
  T* fetch(FilterConfiguration& configuration, const char* name);
  void dropReexploration();

  bool stop = false;
  bool traceFlag = false;

  RWaitingStack* pending = nullptr;
  RWaitingStack* reexplore = nullptr;
  RobustDFSStack* dfs = nullptr;

  storage::PassedList* passed = nullptr;
  TransitionFilter* transition = nullptr;
  pipeline::Filter<Successor, Successor>* successor = nullptr;
  pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
  pipeline::Filter<Successor, Successor>* traceStoreStage = nullptr;
  pipeline::Filter<Successor, Successor>* delay = nullptr;
  pipeline::Filter<Successor, Successor>* query = nullptr;
  pipeline::Filter<Successor, SymbolicState>* toState = nullptr;
  StateDuplicator* duplicator = nullptr;
  pipeline::While<Successor>* fanOut = nullptr;

  // The pair being explored; the DFS stack reads its budget from here.
  RSuccessor cur;
};

/** A new checker made from the configuration (the name is not used); owned by the caller. */
pipeline::Connectable* createRobustReachabilityChecker(FilterConfiguration& configuration, const char* name);
