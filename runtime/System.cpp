/*
 * Builds the tables of a model and answers questions about them while states are explored.
 * Registration gives each variable its position in one table as index, and variables stored in a
 * state also get a slot or a clock number; separate lists of indices record which variables those
 * are. Lookups and checks translate between these numberings, so entries may only be removed from
 * the end. Once the processes are registered, setupProcesses prepares them. checkClockRates then
 * works on a given state, and the remaining methods reset or print counters and walk the
 * processes.
 */
#include "runtime/System.h"

#include <cmath>
#include <limits>
#include <typeinfo>

#include "base/Exceptions.h"
#include "runtime/ChannelTable.h"
#include "runtime/PublicState.h"
#include "runtime/SymbolicState.h"
#include "runtime/detail/StackBuffer.h"

namespace {

constexpr int32_t INT_MAX_32 = std::numeric_limits<int32_t>::max();
constexpr int32_t INT_MIN_32 = std::numeric_limits<int32_t>::min();

// Whether the list names a variable at position `from` or after. Every index
// list grows in registration order, and a variable is listed when it is
// registered, so the list's last entry is its highest index: the test costs
// the same however long the list is (the compiler drops variables after
// every compile-time evaluation).
bool listed(const std::vector<int>& list, std::size_t from) {
  // For a list 2, 5, 9 the answer is true for `from` 9 and false for 10.
  return !list.empty() && static_cast<std::size_t>(list.back()) >= from;
}

// The rate as the message shows it: truncated toward zero, kept in range.
int truncatedRate(double rate) {
  // NaN has to be caught first, because converting it to an integer is undefined and it would pass
  // both range tests below.
  if (std::isnan(rate)) {
    return 0;
  }
  const double t = std::trunc(rate);
  // The range is tested while the value is still a double, since converting one out of range is
  // undefined. A rate of 3e9 shows as the largest int32_t, and -2.7 as -2.
  if (t >= static_cast<double>(INT_MAX_32)) {
    return INT_MAX_32;
  }
  if (t <= static_cast<double>(INT_MIN_32)) {
    return INT_MIN_32;
  }
  return static_cast<int>(t);
}

}  // namespace

// Run for its effect on the target; the returned 0 carries no information.
int32_t IncrementVariable::evaluate(PublicState* state) {
  target->addValue(state, 1);
  return 0;
}

// The trailing parentheses set every slot to null, which lets the destructor skip slots that never
// got a list.
System::System() : stateLists_(new StateList*[MAX_POOL_THREADS]()) {}

// Deletes only the states lying in the free lists. A state still held by a handle is not among
// them, so handles must be gone before the system dies.
System::~System() {
  for (int slot = 0; slot < MAX_POOL_THREADS; ++slot) {
    StateList* list = stateLists_[slot];
    if (list == nullptr) {
      continue;
    }
    while (list->head != nullptr) {
      SymbolicState* state = list->head;
      // The link lies inside the state, so it is read before the state is deleted.
      list->head = state->nextFree;
      delete state;
    }
    delete list;
  }
}

// ---- Registration

Variable* System::addVariable(Variable* variable) {
  ObjectRef<Variable> held(variable);
  // The index is the position the variable is about to take. The index lists store it and the
  // lookups use it to address variables_, so the two must stay equal.
  variable->setIndex(static_cast<int>(variables_.size()));
  variables_.push_back(std::move(held));
  return variable;
}

Variable* System::addClockVariable(const std::string& name) {
  // A clock has two numbers: its position in clocks_ and its index among all variables. With 2
  // clocks and 9 variables registered, the new clock gets number 2 and clocks_[2] becomes 9.
  const int clock = static_cast<int>(clocks_.size());
  Variable* variable = addVariable(arena_.make<ClockVariable>(name, "", clock));
  clocks_.push_back(variable->index());
  return variable;
}

Variable* System::addStateVariable(const std::string& name, int32_t min, int32_t max, int32_t initial) {
  // The offset is the slot count before the increment, so slots are handed out without gaps, one
  // whole slot per variable.
  Variable* variable = addVariable(arena_.make<StateVariable>(name, initial, min, max, "", stateSlots_));
  ++stateSlots_;
  stateVariables_.push_back(variable->index());
  initialisedVariables_.push_back(variable->index());
  return variable;
}

Variable* System::addMetaVariable(const std::string& name, int32_t min, int32_t max, int32_t initial) {
  // Meta variables count their slots separately, so a meta offset and a state offset may be the
  // same number.
  Variable* variable = addVariable(arena_.make<MetaVariable>(name, initial, min, max, "", metaSlots_));
  ++metaSlots_;
  metaVariables_.push_back(variable->index());
  initialisedVariables_.push_back(variable->index());
  return variable;
}

std::vector<Variable*> System::addBitArray(const std::string& name, int first, const std::vector<bool>& bits,
                                           bool meta) {
  std::vector<Variable*> elements;
  elements.reserve(bits.size());
  // References, so that the increments and appends below reach the members chosen by `meta`.
  int& slots = meta ? metaSlots_ : stateSlots_;
  std::vector<int>& list = meta ? metaVariables_ : stateVariables_;
  for (std::size_t k = 0; k < bits.size(); ++k) {
    // Each array starts a fresh word and opens another after 32 bits. With 5 slots in use, 40 bits
    // fill word 5 and bits 0 to 7 of word 6, leaving 7 slots in use. An empty array takes none.
    if (k % 32 == 0) {
      ++slots;
    }
    const int word = slots - 1;
    const int bit = static_cast<int>(k % 32);
    // Added in 64 bits so that a large lower bound plus the position cannot overflow. With `first`
    // -1 the third element is named with [1].
    const std::string elementName =
        name + "[" + std::to_string(static_cast<int64_t>(first) + static_cast<int64_t>(k)) + "]";
    Variable* element = meta ? addVariable(arena_.make<MetaBitVariable>(elementName, "", bit, bits[k], word))
                             : addVariable(arena_.make<StateBitVariable>(elementName, "", bit, bits[k], word));
    list.push_back(element->index());
    initialisedVariables_.push_back(element->index());
    elements.push_back(element);
  }
  return elements;
}

std::vector<Variable*> System::addStateBitArray(const std::string& name, int first, const std::vector<bool>& bits) {
  return addBitArray(name, first, bits, false);
}

std::vector<Variable*> System::addMetaBitArray(const std::string& name, int first, const std::vector<bool>& bits) {
  return addBitArray(name, first, bits, true);
}

Variable* System::addStaticVariable(const std::string& name, int32_t min, int32_t max) {
  // Takes no slot and enters none of the index lists, so truncateVariables may drop it again. The
  // same holds for constants and location variables.
  return addVariable(arena_.make<StaticVariable>(name, min, max, ""));
}

Variable* System::addConstantVariable(int32_t value) {
  return addVariable(arena_.make<ConstantVariable>(std::string_view(), value));
}

// Reserving up front keeps the addresses of locations stable while up to n of them are added.
void System::reserveLocations(std::size_t n) { locations_.reserve(n); }

Variable* System::addProcess(Process* process) {
  // The pid is the position in processes_, and checkClockRates uses it to ask a state for the
  // process's current location. The returned constant has the pid as its value.
  const int pid = static_cast<int>(processes_.size());
  process->pid = pid;
  processes_.emplace_back(process);
  return addConstantVariable(pid);
}

Variable* System::addLocationVariable(int pid, Location* location) {
  // Name and flags are read from the location during this call, so they must be final before it.
  return addVariable(
      arena_.make<LocationVariable>(location->name, "", pid, location, location->urgent, location->committed));
}

void System::addBeforeUpdate(ExpressionRef expression) {
  // Expressions nest to the left in the order they were added: a, b, c becomes ((a, b), c).
  beforeUpdate_ = beforeUpdate_ == nullptr ? std::move(expression)
                                           : ExpressionRef(new CommaExpression(beforeUpdate_, std::move(expression)));
}

void System::addAfterUpdate(ExpressionRef expression) {
  afterUpdate_ = afterUpdate_ == nullptr ? std::move(expression)
                                         : ExpressionRef(new CommaExpression(afterUpdate_, std::move(expression)));
}

void System::truncateVariables(std::size_t n) {
  // n is the number of variables to keep, so the current size is accepted and drops nothing.
  if (n > variables_.size()) {
    throw Bug("System::truncateVariables() beyond the variable table");
  }
  // Tested before the table shrinks, so a refusal leaves it unchanged. Dropping a listed variable
  // would leave its index in the list pointing past the table.
  if (listed(stateVariables_, n) || listed(metaVariables_, n) || listed(initialisedVariables_, n) ||
      listed(clocks_, n)) {
    throw Bug("System::truncateVariables() would drop a variable that lives in a state");
  }
  variables_.resize(n);
}

// ---- Channel priorities

std::string System::channelName(std::size_t index) const {
  if (index == 0) {
    return "default";
  }
  const ChannelTable& table = ChannelTable::global();
  // Index 0 stands for the default priority and channels count from 1, so an index equal to the
  // table size is still valid.
  if (index > table.size()) {
    throw Bug("Channel priority index " + std::to_string(index) + " has no channel");
  }
  return table.channel(static_cast<int>(index)).name;
}

bool System::checkChannelPriorities(std::string& message) {
  std::size_t first = 0;
  std::size_t second = 0;
  // The two indices are used only for an inconsistent result, and `message` is written only then.
  // A partial order is accepted too, but leaves layeredPriorities as it was.
  switch (channelPriority_.check(&first, &second)) {
    case ChannelPriorities::Check::inconsistent:
      message = "$Inconsistent_priorities_for_channels " + channelName(first) + " $and " + channelName(second);
      return false;
    case ChannelPriorities::Check::layered:
      layeredPriorities = true;
      return true;
    case ChannelPriorities::Check::partial:
      break;
  }
  return true;
}

// ---- Registration by the driver

Variable* System::addMetaVariableWithMin(const std::string& name, int32_t min) {
  // The initial value 0 lies inside the range only when `min` is not positive.
  return addMetaVariable(name, min, INT_MAX_32, 0);
}

void System::addDepthVariable() {
  // Returning early also keeps a second increment out of the after-update, which would count every
  // step twice.
  if (findVariable("#depth") != nullptr) {
    return;
  }
  Variable* depth = addMetaVariableWithMin("#depth", 0);
  addAfterUpdate(ExpressionRef(new IncrementVariable(depth)));
}

void System::addDistVariable() {
  if (findVariable("#dist") == nullptr) {
    addMetaVariableWithMin("#dist", INT_MIN_32);
  }
}

Variable* System::addTimeClock() {
  if (timeClock_ != -1) {
    // timeClock_ is a clock number, so it goes through clocks_ to find the variable index.
    return variables_[static_cast<std::size_t>(clocks_[static_cast<std::size_t>(timeClock_)])];
  }
  // Read before the registration, which gives the new clock this same number.
  timeClock_ = static_cast<int>(clocks_.size());
  return addClockVariable("#time");
}

void System::removeTimeClock() {
  if (timeClock_ == -1) {
    return;
  }
  // The clock must be the last entry of both tables. Removing one from the middle would shift the
  // numbers of later clocks and variables, which are their positions.
  if (static_cast<std::size_t>(timeClock_) + 1 != clocks_.size() ||
      static_cast<std::size_t>(clocks_.back()) + 1 != variables_.size()) {
    throw Bug("System::removeTimeClock() after further variables were registered");
  }
  variables_.pop_back();
  clocks_.pop_back();
  // With -1 restored, addTimeClock can register the clock anew.
  timeClock_ = -1;
}

void System::setupProcesses() {
  for (const ObjectRef<Process>& process : processes_) {
    process->setup(*this, copiesClocks);
  }
  // Works on the system as a whole, so it runs after the setup of every process.
  Process::flowClockCopies(*this);
}

// ---- Lookups

Variable* System::findVariable(const std::string& name) const {
  // Searches in registration order, so of several variables with one name the earliest is found.
  for (const ObjectRef<Variable>& variable : variables_) {
    if (variable->getName() == name) {
      return variable;
    }
  }
  return nullptr;
}

Process* System::findProcess(const std::string& name) const {
  for (const ObjectRef<Process>& process : processes_) {
    if (process->name == name) {
      return process;
    }
  }
  return nullptr;
}

int System::clockNumberOf(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= variables_.size()) {
    throw Bug("Variable index " + std::to_string(index) + " outside the variable table");
  }
  const Variable& variable = *variables_[static_cast<std::size_t>(index)];
  // Compares the exact type, so anything but a ClockVariable itself gives -1, which is never a
  // clock number.
  return typeid(variable) == typeid(ClockVariable) ? static_cast<const ClockVariable&>(variable).clock : -1;
}

std::set<int> System::clocksOf(const std::set<int>& indices) const {
  std::set<int> clocks;
  for (int index : indices) {
    const int clock = clockNumberOf(index);
    // Indices of other variables are dropped silently, while an index outside the table raises the
    // Bug of clockNumberOf.
    if (clock >= 0) {
      clocks.insert(clock);
    }
  }
  return clocks;
}

std::set<int> System::stateOffsetsOf(const std::set<int>& indices) const {
  std::set<int> offsets;
  for (int index : indices) {
    if (index < 0 || static_cast<std::size_t>(index) >= variables_.size()) {
      throw Bug("Variable index " + std::to_string(index) + " outside the variable table");
    }
    const Variable& variable = *variables_[static_cast<std::size_t>(index)];
    // Only whole-slot state variables count. Bits of an array, meta variables and clocks have
    // other types and add no offset.
    if (typeid(variable) == typeid(StateVariable)) {
      offsets.insert(static_cast<const StateVariable&>(variable).offset);
    }
  }
  return offsets;
}

// ---- Operations on states

bool System::checkClockRates(PublicState* state, uint32_t* stopped) {
  // One bit per clock, rounded up: 33 clocks need 2 words. The caller's `stopped` must have at
  // least this many.
  const std::size_t words = (clocks_.size() + 31) / 32;
  // Which clocks have a rate so far: the caller's own scratch, as concurrent
  // searches check rates at once.
  runtime::detail::StackBuffer<uint32_t, 8> rated(words);
  bool started = false;
  bool anyStopped = false;
  for (const ObjectRef<Process>& process : processes_) {
    const Location* location = state->getLocation(process->pid);
    for (const Location::ClockRate& record : location->rates) {
      // The expression yields a clock number, not a variable index, hence the check against
      // clocks_.
      const int32_t clock = record.clock->evaluate(state);
      if (clock < 0 || static_cast<std::size_t>(clock) >= clocks_.size()) {
        throw Bug("Clock rate of " + process->name + "." + location->name + " names clock " + std::to_string(clock) +
                  " outside the clock table");
      }
      record.rate->evaluate(state);
      // The evaluation leaves its double in the state, so it is fetched before another expression
      // can overwrite it.
      const double rate = state->realResult;
      // The bit sets are cleared at the first rate record, so locations without rates cost no
      // clearing. `stopped` then stays untouched and the answer is false.
      if (!started) {
        started = true;
        for (std::size_t w = 0; w < words; ++w) {
          rated[w] = 0;
          stopped[w] = 0;
        }
      }
      // The clock's name is only needed for a message.
      auto clockName = [&] { return variables_[static_cast<std::size_t>(clocks_[clock])]->getName(); };
      // NaN differs from both values and so is rejected here as well.
      if (rate != 0.0 && rate != 1.0) {
        throw RuntimeException("[%s.%s:%s] Clock rate(%d) must be 0 or 1.", process->name.c_str(),
                               location->name.c_str(), clockName().c_str(), truncatedRate(rate));
      }
      // Clock 37 lies in word 1 at bit 5.
      const std::size_t word = static_cast<std::size_t>(clock) / 32;
      const uint32_t bit = 1u << (clock % 32);
      const bool hasRate = (rated[word] & bit) != 0;
      const bool isStopped = (stopped[word] & bit) != 0;
      if (rate == 0.0) {
        // Several locations may give a clock the same rate, but 0 and 1 together are a conflict. A
        // rated clock without its stopped bit was given 1 earlier, so a 0 now contradicts it; the
        // branch below catches the reverse order.
        if (hasRate && !isStopped) {
          throw RuntimeException("[%s.%s] Conflicting %s'==0", process->name.c_str(), location->name.c_str(),
                                 clockName().c_str());
        }
        stopped[word] |= bit;
        anyStopped = true;
      } else if (hasRate && isStopped) {
        throw RuntimeException("[%s.%s] Conflicting %s'==1", process->name.c_str(), location->name.c_str(),
                               clockName().c_str());
      }
      // Set after the tests, so that hasRate speaks only of earlier records.
      rated[word] |= bit;
    }
  }
  return anyStopped;
}

void System::printVariables(std::ostream& out) const {
  for (const ObjectRef<Variable>& variable : variables_) {
    variable->print(out);
    out << std::endl;
  }
}

// Zeroes the counters that printStatistics reports, so that the next run counts from the start.
void System::resetLocationStatistics() {
  for (Location& location : locations_) {
    location.entries = 0;
    location.timeSpent = 0.0;
  }
  for (const ObjectRef<Process>& process : processes_) {
    for (const ObjectRef<Edge>& edge : process->edges) {
      edge->visits = 0;
    }
  }
}

const Process& System::processOfLocation(const Location& location) const {
  // A negative index must be caught before the cast, which would turn it into a huge position.
  if (location.processIndex < 0 || static_cast<std::size_t>(location.processIndex) >= processes_.size()) {
    throw Bug("Location " + location.name + " belongs to no registered process");
  }
  return *processes_[static_cast<std::size_t>(location.processIndex)];
}

void System::printStatistics(std::ostream& out) const {
  out << "\nEntered locations:\n";
  for (const Location& location : locations_) {
    out << processOfLocation(location).name << "." << location.name << " => " << location.entries << "\n";
  }
  out << "\nTime spent in locations:\n";
  for (const Location& location : locations_) {
    out << processOfLocation(location).name << "." << location.name << " => " << location.timeSpent << "\n";
  }
  out << "\nVisited edges: \n";
  for (const ObjectRef<Process>& process : processes_) {
    for (const ObjectRef<Edge>& edge : process->edges) {
      edge->print(out, 0);
      out << " => " << edge->visits << "\n";
    }
  }
}

void System::dump(std::ostream& out) const {
  out << "The system has " << processes_.size() << " processes.\n\n";
  for (const ObjectRef<Process>& process : processes_) {
    process->dump(out);
  }
}

void System::accept(ModelVisitor& visitor) {
  for (const ObjectRef<Process>& process : processes_) {
    process->accept(visitor);
  }
  // The system comes last, so the visitor has already seen every process when it is called.
  visitor.visitSystem(*this);
}
