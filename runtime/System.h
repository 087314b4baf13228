#pragma once
// System: the compiled network of timed automata that every engine reads.
//
// It holds the processes (position = pid), the one table of all runtime
// variables (position = index) with the index lists that say which of them
// live in a state, the clock table (clock 0 is the reference clock of every
// zone: the compiler registers the built-in clock t(0) first), every
// location of every process in one LocationStore, the channel-priority
// relation, the global before- and after-update expressions, the progress
// measures and Gantt rows, and the feature flags the compiler and the driver
// consult when they choose stages.
//
// Lifecycle: the compiler creates one System per model, fills it through the
// registration operations below, in their order (global declarations,
// reserveLocations, then per process addProcess, its locals, locations and
// edges, then the updates, priorities and flags) and hands it to the driver
// as a counted object. The driver adds "#depth" and "#dist", sets `modest`
// and calls setupProcesses. From then on the system is read-only except for
// the statistics counters of locations and edges, `stoppedClockMet` and the
// state pool.
//
// Threads: once set up, any number of threads may run searches over one
// system at once, each with its own states. What a search writes into the
// system is safe for that: the state pool keeps one free list per thread
// (below), `stoppedClockMet` is an atomic flag, and the scratch space of
// the clock-rate check and of modest updates belongs to the calling thread.
// The statistics counters of locations and edges belong to the concrete
// simulations and the statistical engines, which run on one thread; the
// symbolic searches do not touch them. Registration, set-up and the
// statistics operations are for one thread while no search runs.
//
// It also keeps the pool of symbolic states (runtime/SymbolicState.h) and
// does what the engines need done on a state of the model: the initial
// symbolic and concrete states, the invariants of the current locations, the
// updates of a transition, the clock-rate check, the predecessor zone of a
// transition (runtime/StepBackRecorder.cpp), the state printers and the
// location and edge statistics of concrete runs.
//
// Registration raises nothing of its own except the location limit of
// reserveLocations (RuntimeError) and Bug for internal misuse (named below).

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "runtime/ChannelPriorities.h"
#include "runtime/Expression.h"
#include "runtime/Location.h"
#include "runtime/ModelVisitor.h"
#include "runtime/Process.h"
#include "runtime/Variable.h"
#include "zynt/model/SourceSpan.h"

class PublicState;
class DiscreteState;
class ConcreteState;
class SymbolicState;
namespace dbm {
class fed_t;
}  // namespace dbm

// The "#depth" counter: adds 1 to its target variable (a refused increment
// leaves the value as it was) and answers 0. Visits nothing.
class IncrementVariable : public TrivialExpression {
 public:
  // Not counted: the system's variable table holds the variable.
  Variable* target;

  explicit IncrementVariable(Variable* target) : target(target) {}

  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState* state) override;
};

// A progress measure of the sweep-line store: guard (null when absent) and
// measure.
struct ProgressMeasure {
  ExpressionRef guard;
  ExpressionRef measure;
};

// One row of a Gantt chart as the compiler expands it: its name, its row index
// and its (condition, colour) entries.
struct GanttRow {
  std::string name;
  int rowIndex;
  std::vector<std::pair<ExpressionRef, ExpressionRef>> entries;
};

class System : public base::Object, public ModelElement {
 public:
  // ---- Feature flags (written by the compiler and the driver).

  // Updates of a transition all read the state before the transition.
  bool modest = false;
  // The model declares channel or process priorities.
  bool prioritiesDeclared = false;
  // A global declaration allocates a clock other than t(0), a state or meta
  // variable, or a bit array: a process may change what another process's
  // behaviour depends on.
  bool globalState = false;
  // Style of the IO declarations: 0 none, 1 input/output lists, 2 CSP lists,
  // -1 both.
  int syncStyle = 0;
  // Some invariant gives a clock a rate: the delays check the clock rates.
  bool stoppedClocks = false;
  // An edge on an urgent channel has a clock guard.
  bool urgentClockGuards = false;
  // Cleared when the compiler emits real-valued code: only statistical
  // queries can be checked then.
  bool symbolicCheckable = true;
  // The first expression whose code cleared symbolicCheckable, so that a
  // refused query can name it: its document span (unset when the
  // expression has none, and while the flag holds) and its text.
  ZYNT::SourceSpan realValuedSpan;
  std::string realValuedText;
  // An update assigns one clock from another.
  bool copiesClocks = false;
  // A clock copy (into = from) that the backward flow along one edge does
  // not follow: one in a function body, one whose target the compiler
  // cannot pin to a single clock (an array element with a variable index, a
  // reference parameter) or one not certainly made by its edge. `into` and
  // `from` hold every clock number the sides may name; anyInto (anyFrom)
  // stands for every clock, where the compiler cannot tell which.
  struct ClockCopy {
    std::vector<int> into;
    std::vector<int> from;
    bool anyInto = false;
    bool anyFrom = false;
  };
  // Written by the compiler; every entry is kept at the global constants of
  // what it copies into (Process::flowClockCopies).
  std::vector<ClockCopy> untracedClockCopies;
  // An edge receiving on a broadcast channel has a clock guard.
  bool broadcastClockGuards = false;
  // Some invariant uses a strict comparison.
  bool strictInvariants = false;
  // Some controllable edge has a strict clock guard (set by the compiler).
  bool strictControllableGuards = false;
  // Set by a delay that found a stopped clock; the driver reads it after a
  // check to mark the result as possibly approximate. Atomic: the delays of
  // concurrent searches set it (relaxed order is enough, the driver reads
  // it after the searches joined).
  std::atomic<bool> stoppedClockMet = false;
  // The channel priorities form totally ordered layers (checkChannelPriorities).
  bool layeredPriorities = false;
  // Local instead of lower/upper extrapolation is needed. Nothing sets it yet.
  bool localExtrapolation = false;

  std::vector<ProgressMeasure> progressMeasures;
  std::vector<GanttRow> ganttCharts;

  // An empty system: no variables, clocks, processes or locations; timeClock
  // -1; flags as above.
  System();
  ~System() override;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // ---- Registration of the global declarations (and of process locals).

  // Clock number = current clock count; registers ClockVariable(name, k).
  Variable* addClockVariable(const std::string& name);
  // Next slot of the integer vector; listed among the state and the
  // initialised variables.
  Variable* addStateVariable(const std::string& name, int32_t min, int32_t max, int32_t initial);
  // Next slot of the meta vector; listed among the meta and the initialised
  // variables.
  Variable* addMetaVariable(const std::string& name, int32_t min, int32_t max, int32_t initial);
  // One bit element per entry of `bits`, packed 32 to an integer: a new slot
  // is taken before element 0 and before every element k with k % 32 == 0.
  // Element k is named "name[first+k]" and has bit k % 32 of the last slot
  // taken; listed like a state (meta) variable. Answers the elements in order.
  std::vector<Variable*> addStateBitArray(const std::string& name, int first, const std::vector<bool>& bits);
  std::vector<Variable*> addMetaBitArray(const std::string& name, int first, const std::vector<bool>& bits);
  // A StaticVariable; no index list changes.
  Variable* addStaticVariable(const std::string& name, int32_t min, int32_t max);
  // An unnamed constant (channel ids, process ids).
  Variable* addConstantVariable(int32_t value);

  // Reserves the location store for n locations, the total over all process
  // instances, before the first location is added. RuntimeError "Cannot
  // handle systems with more than 16777216 locations" beyond the limit.
  void reserveLocations(std::size_t n);

  // Gives the process pid = current process count, keeps one reference and
  // answers the constant variable registered for the pid.
  Variable* addProcess(Process* process);
  // Registers LocationVariable(location name, pid, location) with the
  // location's flags.
  Variable* addLocationVariable(int pid, Location* location);

  // Stores the expression when the slot is empty; otherwise the slot becomes
  // CommaExpression(old, expression), so updates run in the order added.
  void addBeforeUpdate(ExpressionRef expression);
  void addAfterUpdate(ExpressionRef expression);
  const ExpressionRef& getBeforeUpdate() const { return beforeUpdate_; }
  const ExpressionRef& getAfterUpdate() const { return afterUpdate_; }
  void setInitialiser(ExpressionRef expression) { initialiser_ = std::move(expression); }
  const ExpressionRef& getInitialiser() const { return initialiser_; }

  // Releases every variable at position n and after (n <= variable count).
  // Only for variables that no index list names (Bug otherwise). Costs the
  // variables released, not the length of the index lists.
  void truncateVariables(std::size_t n);

  // ---- Channel priorities (see runtime/ChannelPriorities.h).

  // (channels+1)^2 zero bits.
  void resetChannelPriorities(std::size_t channels) { channelPriority_.reset(channels); }
  void orderChannels(const std::vector<int>& higher, const std::vector<int>& lower) {
    channelPriority_.order(higher, lower);
  }
  void completeChannelPriorities(const std::vector<bool>& mentioned) { channelPriority_.complete(mentioned); }
  // Closes and checks the relation. False for a cycle, with message :=
  // "$Inconsistent_priorities_for_channels a $and b", a and b the names of
  // the channels in the process-wide channel table ("default" for index 0).
  // True otherwise; then sets layeredPriorities when the channels form totally
  // ordered layers.
  bool checkChannelPriorities(std::string& message);
  const ChannelPriorities& channelPriorities() const { return channelPriority_; }

  // ---- Registration by the driver.

  // Registers the meta variable "#depth" (0..2147483647, initial 0) unless a
  // variable has that name, and appends an increment of it to the
  // after-update.
  void addDepthVariable();
  // Registers the meta variable "#dist" (full int range, initial 0) unless a
  // variable has that name.
  void addDistVariable();
  // Registers the clock "#time" and remembers its number (once: a second call
  // answers the same variable).
  Variable* addTimeClock();
  // Drops "#time" again; nothing when it is not registered. Bug when
  // variables were registered after it.
  void removeTimeClock();
  // Runs Process::setup on every process in pid order with copiesClocks,
  // then Process::flowClockCopies.
  void setupProcesses();

  // ---- Lookups.

  // The first variable / process with that name, or null.
  Variable* findVariable(const std::string& name) const;
  Process* findProcess(const std::string& name) const;
  // The clock numbers of the variables among `indices` that are exactly
  // ClockVariable. Indices must name registered variables (Bug otherwise).
  std::set<int> clocksOf(const std::set<int>& indices) const;
  // The clock number of variable `index` when it is exactly a
  // ClockVariable, else -1. The index must name a registered variable (Bug
  // otherwise).
  int clockNumberOf(int index) const;
  // The offsets of the variables among `indices` that are exactly
  // StateVariable.
  std::set<int> stateOffsetsOf(const std::set<int>& indices) const;

  const std::vector<ObjectRef<Process>>& processes() const { return processes_; }
  const std::vector<ObjectRef<Variable>>& variables() const { return variables_; }
  const std::vector<int>& stateVariables() const { return stateVariables_; }
  const std::vector<int>& metaVariables() const { return metaVariables_; }
  const std::vector<int>& initialisedVariables() const { return initialisedVariables_; }
  // Clock number -> index of its ClockVariable.
  const std::vector<int>& clocks() const { return clocks_; }
  // The number of clocks: the dimension of every zone.
  std::size_t clockCount() const { return clocks_.size(); }
  int timeClock() const { return timeClock_; }
  int stateSlots() const { return stateSlots_; }
  int metaSlots() const { return metaSlots_; }
  LocationStore& locations() { return locations_; }
  const LocationStore& locations() const { return locations_; }

  // ---- The pool of symbolic states (last in, first out, nothing cleared).
  //
  // Each thread has its own free list in the pool, so neither operation
  // takes a lock: a state comes from the calling thread's list and goes
  // back to the list of the thread that releases it, which may be another
  // thread than the one that took it. A thread's list outlives the thread:
  // the next thread that starts takes it over, and the system deletes every
  // pooled state when it dies. Beyond MAX_POOL_THREADS threads alive at
  // once, the further threads make and delete their states without pool.

  // Threads that can have a free list of their own at the same time.
  static constexpr int MAX_POOL_THREADS = 256;

  // The most recently released state of the calling thread's list that
  // still fits the system (see DiscreteState::fitsSystem; one that does not
  // is deleted), or a new one with the empty federation over the system's
  // clocks. A reused state keeps everything it held: the caller overwrites
  // what it uses.
  SymbolicState* newState();
  // Gives the state back to its own system's pool (the calling thread's
  // list); the caller must not use it afterwards. Nothing is cleared,
  // nothing allocated (a thread whose list cannot be made deletes the state).
  static void releaseState(SymbolicState* state) noexcept;
  // Number of states in the pool, over the lists of all threads (exact when
  // no other thread takes or releases states meanwhile).
  std::size_t pooledStates() const;

  // ---- Operations on states. A mask is an optional array of one byte per
  // process; a process takes part when there is no mask or its byte is
  // non-zero. Failures of the evaluated expressions pass through unchanged.

  // A state from the pool with every variable and meta variable 0, every
  // process in its initial location, the zone where every clock is 0, the
  // search words 0 and -1; then the initial values of initialisedVariables
  // (in order), the initialiser, and the invariant of every process taking
  // part, in pid order. An empty result raises
  // InitialStateUndefinedException; on any failure the state goes back to
  // the pool.
  SymbolicState* initialState(const uint8_t* mask = nullptr);
  // A new concrete state: everything 0, the initial values, the initial
  // locations, the initialiser; InitialStateUndefinedException when an
  // invariant fails.
  std::unique_ptr<ConcreteState> initialConcreteState();
  // Evaluates the initialiser on the state, if there is one.
  void runInitialiser(ConcreteState* state);
  // The invariant of the current location of every process taking part, in
  // pid order; false at the first one that fails (a symbolic state's zone
  // is narrowed to the invariants). Locations without invariant pass.
  bool checkInvariants(PublicState* state, const uint8_t* mask = nullptr);
  // The same over the processes whose mask byte is exactly 1, or without a
  // mask the processes whose group equals `group`.
  bool checkInvariantsOfGroup(PublicState* state, int group, const uint8_t* mask = nullptr);
  // Runs one transition's updates on the state: the before-update, the
  // update of every edge of the null-terminated array in order, the
  // after-update (a null array counts as empty). With `modest`, writes go to a snapshot (allocated once per
  // thread) so every update reads the state before the transition, and the
  // snapshot is committed at the end (the last write wins; an update that
  // fails leaves it uncommitted). Not reentrant on one thread.
  void executeUpdates(PublicState* state, Edge* const* edges);
  // Replaces `zone` (over the system's clocks) by the valuations of the
  // source state's discrete part from which the transition (null-terminated;
  // null or empty for none) leads into it:
  // the selected invariants, `extra` (optional) and the edges' clock guards
  // are recorded together with the clock assignments (resets and copies)
  // while the updates run on a StepBackRecorder over the state; the
  // assignments are undone on the zone from the last to the first, exactly,
  // then the constraints are applied (a disjunction
  // of clock constraints as the union of its disjuncts). Selection: the
  // mask's processes; without a mask, every process for a negative group,
  // else the group's. Time elapse is not undone. The source state does not
  // change; an evaluation failure leaves the zone untouched.
  void stepBack(DiscreteState* state, Edge* const* edges, dbm::fed_t& zone, Expression* extra, int group,
                const uint8_t* mask);

  // "( ", then "P.L " for every process taking part, then ")".
  std::ostream& printLocations(const PublicState* state, std::ostream& out, const uint8_t* mask) const;
  // "name=value " for every variable of initialisedVariables.
  void printVariableValues(PublicState* state, std::ostream& out) const;
  // printLocations, a blank, printVariableValues, a newline.
  std::ostream& printState(PublicState* state, std::ostream& out, const uint8_t* mask) const;

  // Decides which clocks are stopped in the state's current locations.
  // `stopped` has (clockCount()+31)/32 words. For each process in pid order
  // and each clock-rate record of its current location in order: the record's
  // clock expression gives the clock k, its rate expression leaves the rate r
  // in the state's realResult. At the first record the array is cleared. r
  // must be 0 or 1 (RuntimeException "[P.L:x] Clock rate(r) must be 0 or 1."
  // with r truncated); r = 0 marks k stopped, and rates 0 and 1 for the same
  // clock raise RuntimeException "[P.L] Conflicting x'==0" (or "'==1" for the
  // later record). Answers whether some clock is stopped; without any record
  // the array is not touched. Allocates nothing up to 256 clocks.
  bool checkClockRates(PublicState* state, uint32_t* stopped);

  // Every variable in index order, each through Variable::print followed by a
  // line end and a flush.
  void printVariables(std::ostream& out) const;
  // Every location's entries and time spent, every edge's visits := 0.
  void resetLocationStatistics();
  // "\nEntered locations:\n" and "P.L => entries" per location in store
  // order; "\nTime spent in locations:\n" and "P.L => time" per location;
  // "\nVisited edges: \n" and "edge => visits" per edge of every process.
  void printStatistics(std::ostream& out) const;
  // Debugging dump: "The system has N processes." and each process's dump.
  void dump(std::ostream& out) const;

  // Gives each process (pid order) to the visitor, then calls
  // visitSystem(*this).
  void accept(ModelVisitor& visitor) override;

  // The cost hook of a cost declaration: 0.
  static int32_t zeroQuery(PublicState*) { return 0; }

 private:
  Variable* addVariable(Variable* variable);
  Variable* addMetaVariableWithMin(const std::string& name, int32_t min);
  std::vector<Variable*> addBitArray(const std::string& name, int first, const std::vector<bool>& bits, bool meta);
  std::string channelName(std::size_t index) const;
  const Process& processOfLocation(const Location& location) const;

  std::vector<ObjectRef<Process>> processes_;
  // Where the registration operations make the variables.
  VariableArena arena_;
  std::vector<ObjectRef<Variable>> variables_;
  std::vector<int> stateVariables_;
  std::vector<int> metaVariables_;
  std::vector<int> initialisedVariables_;
  std::vector<int> clocks_;
  int timeClock_ = -1;
  int stateSlots_ = 0;
  int metaSlots_ = 0;
  ChannelPriorities channelPriority_;
  ExpressionRef beforeUpdate_;
  ExpressionRef afterUpdate_;
  ExpressionRef initialiser_;
  LocationStore locations_;
  // One thread's free list of the state pool, linked through
  // SymbolicState::nextFree; on a cache line of its own, as the lists of
  // concurrent searches change all the time.
  struct alignas(64) StateList {
    SymbolicState* head = nullptr;
    std::size_t size = 0;
  };
  // The calling thread's list, made on first use; null when the thread has
  // no slot or the list cannot be made.
  StateList* stateList() noexcept;
  StateList* makeStateList() noexcept;
  // The free lists by thread slot (see SystemStates.cpp); each entry is
  // written only by the thread that holds the slot.
  std::unique_ptr<StateList*[]> stateLists_;
};
