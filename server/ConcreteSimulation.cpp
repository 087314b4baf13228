// The commands of the client's concrete simulator. The transitions of a
// concrete state are found by the driver's own exploration stages, run on the
// symbolic state that contains it, and then measured against its readings;
// each entry is written as the stages hand it over.
#include "server/ConcreteSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "base/Exceptions.h"
#include "io/TextStream.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/keys.h"
#include "runtime/Edge.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "runtime/Variable.h"
#include "server/Commands.h"
#include "server/ProtocolError.h"
#include "server/Session.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorFilterBroadcast.h"

namespace server {
namespace {
const char* const INCONSISTENT = "$State_inconsistent_with_current_system";
const char* const VIOLATES_INVARIANT = "$State_violates_invariant";
const char* const GUARDS_FAIL = "$State_does_not_satisfy_guards_of_transition";
const char* const NOT_ENABLED = "$Transition_is_not_enabled";

/**
 * The clock the text forms leave out: the driver's cost clock of fastest
 * traces, which measures the run and belongs to no state the client sees;
 * -1 when the compiled model has none.
 */
int hiddenClock(const System& system) {
  return tauClockIndex > 0 && tauClockIndex < static_cast<int>(system.clockCount()) ? tauClockIndex : -1;
}

/** The clocks of the text forms, the reference clock included. */
std::size_t writtenClockCount(const System& system) { return system.clockCount() - (hiddenClock(system) >= 0 ? 1 : 0); }

/** The meta variables that belong to the text forms: all but the "#..." ones the driver adds. */
bool isWritten(const Variable& variable) { return variable.name().empty() || variable.name()[0] != '#'; }

/** The state and meta variables of the text forms, in their order. */
std::vector<Variable*> writtenVariables(const System& system) {
  std::vector<Variable*> list;
  for (int index : system.stateVariables()) {
    list.push_back(system.variables()[static_cast<std::size_t>(index)].get());
  }
  for (int index : system.metaVariables()) {
    Variable* variable = system.variables()[static_cast<std::size_t>(index)].get();
    if (isWritten(*variable)) {
      list.push_back(variable);
    }
  }
  return list;
}

void writeFixed(std::ostream& out, double value) {
  // The largest double needs 309 digits before the point.
  char text[400];
  std::snprintf(text, sizeof text, "%.6f", value);
  out << text;
}

/** The next number of the request; "Bad integer value" when none can be read. */
double readReal(std::istream& in) {
  double value = 0;
  if (!(in >> value)) {
    throw ProtocolError("Bad integer value");
  }
  return value;
}

long long readInteger(std::istream& in) {
  long long value = 0;
  if (!(in >> value)) {
    throw ProtocolError("Bad integer value");
  }
  return value;
}

/**
 * Consumes everything up to and including the first "." followed by a line
 * end (a carriage return before the line end is allowed); the end of input
 * fails the request instead of leaving the server waiting for more.
 */
void skipToEndOfField(std::istream& in) {
  bool afterDot = false;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    if (afterDot && c == '\n') {
      return;
    }
    if (afterDot && c == '\r' && in.peek() == '\n') {
      in.get();
      return;
    }
    afterDot = c == '.';
  }
  throw ProtocolError("Protocol violation when receiving state");
}

/** The clocks stopped in the state's locations, or null when every clock runs. */
const uint32_t* findStoppedClocks(ConcreteState& state, std::vector<uint32_t>& words) {
  System& system = *state.getSystem();
  words.assign((system.clockCount() + 31) / 32, 0u);
  return system.checkClockRates(&state, words.data()) ? words.data() : nullptr;
}

bool isStopped(const uint32_t* stopped, int clock) {
  return stopped != nullptr && (stopped[clock / 32] >> (clock % 32) & 1u) != 0;
}

/** The entry's window of a transition after which firing leads nowhere. */
void writeEmptyWindow(std::ostream& out) {
  writeDelayBound(out, 0, true);
  writeDelayBound(out, -1, false);
}
}  // namespace

// ---- Text forms

void writeDelayBound(std::ostream& out, double value, bool strict) {
  if (value == std::numeric_limits<double>::min() || value == -std::numeric_limits<double>::infinity()) {
    out << "-inf 1 ";
    return;
  }
  if (value >= std::numeric_limits<double>::max()) {
    out << "inf 1 ";
    return;
  }
  writeFixed(out, value);
  out << ' ' << (strict ? 1 : 0) << ' ';
}

void writeConcreteState(std::ostream& out, ConcreteState& state) {
  System& system = *state.getSystem();
  GuardCollector window(state);
  if (!system.checkInvariants(&window)) {
    throw ProtocolError("%s", VIOLATES_INVARIANT);
  }
  if (!state.timeMayPass(nullptr)) {
    window.latest = 0;
    window.latestStrict = false;
  }
  std::vector<uint32_t> words;
  const uint32_t* stopped = findStoppedClocks(state, words);
  const std::vector<Variable*> variables = writtenVariables(system);

  out << state.processCount << ' ';
  for (int p = 0; p < state.processCount; ++p) {
    out << state.getLocation(p)->localIndex << ' ';
  }
  out << writtenClockCount(system) + variables.size() << ' ';
  for (Variable* variable : variables) {
    out << variable->getValue(&state) << " 0 ";
  }
  out << "0 0 ";
  const double* readings = state.clockValues();
  const int hidden = hiddenClock(system);
  for (int k = 1; k < state.clockCount(); ++k) {
    if (k == hidden) {
      continue;
    }
    writeFixed(out, readings[k]);
    out << (isStopped(stopped, k) ? " 0 " : " 1 ");
  }
  writeDelayBound(out, window.latest, window.latestStrict);
}

void readConcreteState(std::istream& in, ConcreteState& state) {
  System& system = *state.getSystem();
  readReal(in);  // not used
  const long long processes = readInteger(in);
  if (processes != state.processCount) {
    throw ProtocolError("%s", INCONSISTENT);
  }
  for (int p = 0; p < state.processCount; ++p) {
    const long long index = readInteger(in);
    const Process& process = *system.processes()[static_cast<std::size_t>(p)];
    if (index < 0 || index >= static_cast<long long>(process.locations.size())) {
      throw ProtocolError("%s", INCONSISTENT);
    }
    state.setLocation(p, process.locations[static_cast<std::size_t>(index)]);
  }
  const std::vector<Variable*> variables = writtenVariables(system);
  const long long count = readInteger(in);
  if (count != static_cast<long long>(writtenClockCount(system) + variables.size())) {
    throw ProtocolError("%s", INCONSISTENT);
  }
  for (Variable* variable : variables) {
    const double value = std::trunc(readReal(in));
    // Outside the int range the conversion would be undefined; such a
    // value is outside every variable's range anyway.
    if (!(value >= INT32_MIN && value <= INT32_MAX) || !variable->setValue(&state, static_cast<int32_t>(value))) {
      throw ProtocolError("%s", INCONSISTENT);
    }
  }
  double* readings = state.clockValues();
  const int hidden = hiddenClock(system);
  for (int k = 0; k < state.clockCount(); ++k) {
    if (k == hidden) {
      // Unconstrained: no guard or invariant of the model reads it.
      readings[k] = 0;
      continue;
    }
    const double value = readReal(in);
    if (!std::isfinite(value) || !(value >= 0) || (k == 0 && value != 0)) {
      throw ProtocolError("%s", INCONSISTENT);
    }
    readings[k] = value + 0.0;  // -0 becomes 0
  }
}

Edge* const* readTransition(std::istream& in, System& system) {
  const auto processCount = static_cast<long long>(system.processes().size());
  const long long count = readInteger(in);
  if (count < 0 || count > processCount) {
    throw ProtocolError("%s", INCONSISTENT);
  }
  std::vector<Edge*> tuple;
  tuple.reserve(static_cast<std::size_t>(count) + 1);
  for (long long k = 0; k < count; ++k) {
    const long long pid = readInteger(in);
    const long long index = readInteger(in);
    if (pid < 0 || pid >= processCount) {
      throw ProtocolError("Invalid process number");
    }
    const Process& process = *system.processes()[static_cast<std::size_t>(pid)];
    if (index < 0 || index >= static_cast<long long>(process.edges.size())) {
      throw ProtocolError("Invalid location number.");
    }
    Edge* edge = process.edges[static_cast<std::size_t>(index)].get();
    // Two edges of one process would move it twice in one step.
    for (const Edge* other : tuple) {
      if (other->process == edge->process) {
        throw ProtocolError("%s", INCONSISTENT);
      }
    }
    tuple.push_back(edge);
  }
  tuple.push_back(nullptr);
  skipToEndOfField(in);
  return EdgeTupleTable::global().intern(tuple.data());
}

namespace {
/**
 * "$State_does_not_satisfy_guards_of_transition" unless every edge starts at
 * its process's location and its guards hold on the state.
 */
void requireGuards(ConcreteState& state, Edge* const* transition) {
  for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
    const Edge& e = **edge;
    if (state.getLocation(e.process->pid) != e.source || !e.satisfiesGuard(&state) || !e.satisfiesClockGuard(&state)) {
      throw ProtocolError("%s", GUARDS_FAIL);
    }
  }
}
}  // namespace

void fireConcreteTransition(ConcreteState& state, Edge* const* transition) {
  // Every guard reads the state before the transition, as in the symbolic
  // semantics: no process moves until all of them hold.
  requireGuards(state, transition);
  for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
    state.setLocation((*edge)->process->pid, (*edge)->target);
  }
  state.getSystem()->executeUpdates(&state, transition);
}

// ---- Stages

int32_t GuardCollector::evaluateDisjunction(Expression&, Expression&) {
  throw Bug("The window of delays cannot hold a disjunction of clock constraints");
}

bool GuardCollector::constrain(const dbm::Constraint* constraints, uint32_t n) {
  const double* readings = viewed.clockValues();
  for (uint32_t k = 0; k < n; ++k) {
    const dbm::Constraint& c = constraints[k];
    const auto bound = static_cast<double>(dbm::rawValue(c.bound));
    const bool strict = dbm::isStrict(c.bound);
    if (c.i != 0) {
      if (!viewed.satisfies(c.i, c.j, c.bound)) {
        return false;
      }
      if (c.j == 0) {
        // A reading a hair above a non-strict bound holds by the tolerance
        // and may not wait any longer.
        const double limit = std::max(0.0, bound - readings[c.i]);
        if (limit < latest) {
          latest = limit;
          latestStrict = strict;
        } else if (limit == latest && strict) {
          latestStrict = true;
        }
      }
    } else {
      const double limit = -bound - readings[c.j];
      if (limit > earliest) {
        earliest = limit;
        earliestStrict = strict;
      } else if (limit == earliest && strict) {
        earliestStrict = true;
      }
    }
  }
  if (latest != earliest) {
    return latest > earliest;
  }
  return !latestStrict && !earliestStrict;
}

bool SuccessorSink::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState* state = item->state;
  bool left;
  try {
    if (state->timeMayPass(nullptr)) {
      state->delay();
    }
    left = state->system->checkInvariants(state);
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  if (left) {
    acceptedZone = state->zone;
    hasAccepted = true;
  }
  System::releaseState(state);
  if (reported != nullptr && item->hasTransition()) {
    reported->successorReached(item->transition, left ? &acceptedZone : nullptr);
  }
  return left;
}

PrintConcreteTransitionFilter::PrintConcreteTransitionFilter(ConcreteState& state, SuccessorSink& sink,
                                                             std::ostream& out)
    : state(state), sink(sink), out(out) {
  stopped = findStoppedClocks(state, stoppedWords);
}

void PrintConcreteTransitionFilter::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::RECORD_SOURCE, recordSource);
}

bool PrintConcreteTransitionFilter::delayWindow(const dbm::fed_t& zone, double& entry, bool& entryStrict, double& exit,
                                                bool& exitStrict) const {
  double entryDelay = 0;
  double exitDelay = 0;
  return zone.delayRange(state.clockValues(), static_cast<uint32_t>(state.clockCount()), &entryDelay, &exitDelay,
                         &entry, &entryStrict, &exit, &exitStrict, stopped);
}

bool PrintConcreteTransitionFilter::put(Successor* item) {
  if (item == nullptr) {
    return output->put(nullptr);
  }
  SymbolicState* successor = item->state;
  if (!item->hasTransition()) {
    System::releaseState(successor);
    return true;
  }
  Edge* const* transition = item->transition;
  double entry = 0;
  double exit = 0;
  bool entryStrict = false;
  bool exitStrict = false;
  SymbolicStateHandle source;
  try {
    // The receivers' clock guards cut such a send into pieces, each its own
    // transition: the successor stage makes them, and they are measured
    // when they reach the sink.
    if (splitting && SuccessorFilterBroadcast::splits(*item)) {
      return output->put(item);
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
      if (!(*edge)->satisfiesClockGuard(successor)) {
        System::releaseState(successor);
        return false;
      }
    }
    if (wanted != nullptr) {
      lookAt(transition, successor->zone);
      System::releaseState(successor);
      return false;
    }
    if (!delayWindow(successor->zone, entry, entryStrict, exit, exitStrict)) {
      System::releaseState(successor);
      return false;
    }
    source.reset(successor->clone());
  } catch (...) {
    System::releaseState(successor);
    throw;
  }
  out << (isControllableTuple(transition) ? "0 " : "1 ");
  writeDelayBound(out, entry, entryStrict);
  writeDelayBound(out, exit, exitStrict);

  sink.forget();
  bool accepted;
  measuring = true;
  try {
    accepted = output->put(item);
  } catch (...) {
    measuring = false;
    throw;
  }
  measuring = false;
  // A successor stage that holds the item back for the end of its batch
  // accepts it without the sink having seen it: no window is known then.
  writeFiringWindow(*source, transition, accepted ? sink.accepted() : nullptr);
  source.reset();
  writeEdges(transition);
  return true;
}

void PrintConcreteTransitionFilter::successorReached(Edge* const* transition, const dbm::fed_t* accepted) {
  if (measuring) {
    return;
  }
  if (recordSource == nullptr) {
    throw Bug("PrintConcreteTransitionFilter: a piece of a broadcast without a recorded source");
  }
  SymbolicState& source = *recordSource;
  if (wanted != nullptr) {
    lookAt(transition, source.zone);
    return;
  }
  double entry = 0;
  double exit = 0;
  bool entryStrict = false;
  bool exitStrict = false;
  if (source.zone.isEmpty() || !delayWindow(source.zone, entry, entryStrict, exit, exitStrict)) {
    return;
  }
  out << (isControllableTuple(transition) ? "0 " : "1 ");
  writeDelayBound(out, entry, entryStrict);
  writeDelayBound(out, exit, exitStrict);
  writeFiringWindow(source, transition, accepted);
  writeEdges(transition);
}

void PrintConcreteTransitionFilter::lookAt(Edge* const* transition, const dbm::fed_t& guardZone) {
  // The same edges in any order: each process takes part with one edge.
  std::size_t count = 0;
  for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
    bool listed = false;
    for (Edge* const* w = wanted; *w != nullptr && !listed; ++w) {
      listed = *w == *edge;
    }
    if (!listed) {
      return;
    }
    ++count;
  }
  std::size_t wantedCount = 0;
  while (wanted[wantedCount] != nullptr) {
    ++wantedCount;
  }
  if (count == wantedCount && guardZone.containsPoint(state.clockValues(), static_cast<uint32_t>(state.clockCount()))) {
    wantedFound = true;
  }
}

void PrintConcreteTransitionFilter::writeEdges(Edge* const* transition) {
  int count = 0;
  for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
    ++count;
  }
  out << "0 " << count << ' ';
  for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
    const Process& process = *(*edge)->process;
    int index = -1;
    for (std::size_t k = 0; k < process.edges.size(); ++k) {
      if (process.edges[k].get() == *edge) {
        index = static_cast<int>(k);
        break;
      }
    }
    if (index < 0) {
      std::cerr << "error Edge not found.\n";
    }
    out << process.pid << ' ' << index << ' ';
  }
}

void PrintConcreteTransitionFilter::writeFiringWindow(SymbolicState& source, Edge* const* transition,
                                                      const dbm::fed_t* accepted) {
  if (accepted == nullptr) {
    writeEmptyWindow(out);
    return;
  }
  // The part of the source from which the transition leads into the
  // accepted successor.
  dbm::fed_t zone = *accepted;
  source.system->stepBack(&source, transition, zone, nullptr, -1, nullptr);
  zone.intersectWith(source.zone);
  double entry = 0;
  double exit = 0;
  bool entryStrict = false;
  bool exitStrict = false;
  if (zone.isEmpty() || !delayWindow(zone, entry, entryStrict, exit, exitStrict)) {
    writeEmptyWindow(out);
    return;
  }
  if (!source.timeMayPass(nullptr)) {
    // Time may not pass in the source: firing now is the only choice.
    if (entry == 0 && !entryStrict) {
      writeDelayBound(out, 0, false);
      writeDelayBound(out, 0, false);
    } else {
      writeEmptyWindow(out);
    }
    return;
  }
  writeDelayBound(out, entry, entryStrict);
  writeDelayBound(out, exit, exitStrict);
}

namespace {
/**
 * The symbolic state that contains `state`: its discrete part with the zone
 * its invariants allow. "$State_violates_invariant" when that zone does not
 * hold the readings.
 */
SymbolicStateHandle containingState(System& system, ConcreteState& state) {
  SymbolicStateHandle symbolic(system.newState());
  state.copyToSymbolicState(*symbolic);
  if (!system.checkInvariants(symbolic.get()) ||
      !symbolic->zone.containsPoint(state.clockValues(), static_cast<uint32_t>(state.clockCount()))) {
    throw ProtocolError("%s", VIOLATES_INVARIANT);
  }
  return symbolic;
}

/**
 * The pipeline that measures the transitions of a concrete state, from the
 * driver's stage table: transition stage, copy stage, printer, successor
 * stage when the table has one, sink. The collection owns every stage; the
 * successor stage records the source of each successor in a state of the
 * listing's own, for the pieces of split broadcasts.
 */
class ConcreteListing {
 public:
  ConcreteListing(System& system, FilterConfiguration& stages, ConcreteState& state, std::ostream& out)
      : record(system.newState()) {
    record->zone.makeEmpty(static_cast<uint32_t>(system.clockCount()));
    first = stages.createAs<pipeline::Filter<SymbolicState, Successor>>(stages::TRANSITION_FILTER).release();
    members.add(first);
    auto* copy = stages.createAs<pipeline::Filter<Successor, Successor>>(stages::COPY_FILTER).release();
    members.add(copy);
    if (first == nullptr || copy == nullptr) {
      // Without the copy stage every transition would share the one source
      // state, which the printer narrows to each transition's guards.
      throw Bug("Concrete simulation needs a transition and a copy stage");
    }
    // The sink is held until the collection takes it, so that a failure on
    // the way does not lose it.
    auto ownedSink = std::make_unique<SuccessorSink>();
    SuccessorSink* sink = ownedSink.get();
    printer = new PrintConcreteTransitionFilter(state, *sink, out);
    members.add(printer);
    auto* successors = stages.createAs<pipeline::Filter<Successor, Successor>>(stages::SUCCESSOR_FILTER).release();
    members.add(successors);
    members.add(ownedSink.release());
    first->connect(copy);
    copy->connect(printer);
    if (successors != nullptr) {
      printer->connect(successors);
      successors->connect(sink);
    } else {
      printer->connect(sink);
    }
    if (dynamic_cast<SuccessorFilterBroadcast*>(successors) != nullptr) {
      printer->splitBroadcasts();
      sink->reportTo(printer);
    }
    members.broadcastSet(verifier::SYSTEM, &system);
    members.broadcastSet(verifier::RECORD_SOURCE, record.get());
  }

  PrintConcreteTransitionFilter& measure() { return *printer; }

  /** Puts `symbolic` through the stages between prepare and finish. */
  void run(SymbolicStateHandle symbolic) {
    members.broadcastPrepare();
    try {
      // The transition stage takes the state over, also when it fails.
      first->put(symbolic.release());
    } catch (...) {
      members.broadcastFinish();
      throw;
    }
    members.broadcastFinish();
  }

 private:
  // Declared before the stages, so that it outlives them.
  SymbolicStateHandle record;
  pipeline::ConnectableCollection members;
  pipeline::Filter<SymbolicState, Successor>* first = nullptr;
  PrintConcreteTransitionFilter* printer = nullptr;
};

/**
 * Refuses a transition that the state does not offer without a delay: the
 * listing of the state must have it, with the readings inside its guard
 * zone. So only transitions of the network are fired: a binary
 * synchronisation of one sender and one receiver on one channel, a
 * broadcast with every process that can receive, a step out of a committed
 * location where one is, and no step that a transition of higher priority
 * blocks. The empty transition, which fires nothing, is always taken.
 */
void requireOffered(System& system, FilterConfiguration& stages, ConcreteState& state, Edge* const* transition) {
  if (transition[0] == nullptr) {
    return;
  }
  io::TextStream unused;
  ConcreteListing listing(system, stages, state, unused);
  listing.measure().lookFor(transition);
  listing.run(containingState(system, state));
  if (!listing.measure().found()) {
    throw ProtocolError("%s", NOT_ENABLED);
  }
}
}  // namespace

// ---- Replies

void replyConcreteInitial(System& system, std::ostream& out) {
  std::unique_ptr<ConcreteState> state = system.initialConcreteState();
  io::TextStream text;
  writeConcreteState(text, *state);
  out << "ok\n" << text.str() << "\n.\n" << std::flush;
}

void replyConcreteSuccessor(System& system, FilterConfiguration& stages, std::istream& in, std::ostream& out) {
  ConcreteState state(&system);
  readConcreteState(in, state);
  if (!system.checkInvariants(&state)) {
    throw ProtocolError("%s", VIOLATES_INVARIANT);
  }
  Edge* const* transition = readTransition(in, system);
  requireGuards(state, transition);
  requireOffered(system, stages, state, transition);
  fireConcreteTransition(state, transition);
  if (!system.checkInvariants(&state)) {
    throw ProtocolError("%s", VIOLATES_INVARIANT);
  }
  io::TextStream text;
  writeConcreteState(text, state);

  SymbolicStateHandle symbolic = containingState(system, state);
  ConcreteListing listing(system, stages, state, out);
  out << "ok\n" << text.str() << "ok\n";
  listing.run(std::move(symbolic));
  out << "\n.\n" << std::flush;
}

// ---- Commands

void handleConcreteGetInitial(Session& session, std::istream&, std::ostream& out) {
  session.ensureModelChecker();
  session.checker->ensureCompilation();
  replyConcreteInitial(*session.checker->getSystem(), out);
}

void handleConcreteGetSuccessor(Session& session, std::istream& in, std::ostream& out) {
  session.ensureModelChecker();
  session.checker->ensureCompilation();
  ModelChecker& checker = *session.checker;
  replyConcreteSuccessor(*checker.getSystem(), checker.getFilterConfiguration(), in, out);
}

/** Accepted and answered without doing anything; reads no further input. */
void handleConcreteModelCheck(Session&, std::istream&, std::ostream& out) { out << "ok\n.\n"; }
}  // namespace server
