/*
 * Answers two simulation commands: one writes the model's initial symbolic state, the other parses
 * a state sent by the client and lists its transitions. Both get the driver and its compilation
 * first, since the clocks, processes and variables decide what is read. The listing sends a clone
 * of the state through a pipeline in which SourceFilter feeds one zone at a time and shares its
 * source record with the sink. Records open with 0 for a transition with its successor, 2 for one
 * refused downstream although a source zone was recorded, and 1 for a deadlocked zone.
 */
#include "server/SymbolicSimulation.h"

#include "base/Exceptions.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/keys.h"
#include "runtime/Edge.h"
#include "runtime/Process.h"
#include "runtime/System.h"
#include "runtime/Variable.h"
#include "server/Commands.h"
#include "server/Framing.h"
#include "server/ProtocolError.h"
#include "server/Session.h"
#include "verifier/DeadlockExpr.h"
#include "verifier/FilterConfiguration.h"

#include <charconv>
#include <memory>
#include <stdexcept>
#include <string>

namespace server {
namespace {
/** The longest constraint line the client may send, without its line end. */
constexpr std::size_t MAX_CONSTRAINT_LINE = 98;

[[noreturn]] void refuseInconsistent() { throw ProtocolError("$State_inconsistent_with_current_system"); }

// Skips blanks and line ends before the number but leaves what follows it in the stream, so a
// caller that goes on by lines must call skipPastDotLine first. A value beyond 32 bits fails like
// a missing one.
int32_t readInteger(std::istream& in) {
  int32_t value = 0;
  if (!(in >> value)) {
    throw ProtocolError("Bad integer value");
  }
  return value;
}

/**
 * Consumes everything up to and including the next "." that a line end
 * follows. The end of the input before it is a refusal, so a client that
 * closes the channel mid-state never keeps the server reading.
 */
void skipPastDotLine(std::istream& in) {
  using Traits = std::istream::traits_type;
  Traits::int_type previous = 0;
  for (Traits::int_type c = in.get(); !Traits::eq_int_type(c, Traits::eof()); c = in.get()) {
    // The "." need not start its line: "5.\n" ends the part too, while ".\r\n" does not, because
    // the carriage return is then the previous character.
    if (previous == '.' && c == '\n') {
      return;
    }
    previous = c;
  }
  throw ProtocolError("Protocol violation when receiving state");
}

/** The leading integer of a line (blanks before it allowed); "Bad integer value" without one. */
int32_t leadingInteger(const std::string& line) {
  const char* first = line.data();
  const char* last = first + line.size();
  while (first != last && (*first == ' ' || *first == '\t')) {
    ++first;
  }
  int32_t value = 0;
  // from_chars skips no blanks, hence the loop above. Text after the number is ignored, so "3 x"
  // gives 3; an overflow is refused.
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end == first) {
    throw ProtocolError("Bad integer value");
  }
  return value;
}

bool sentByClient(const Variable& variable) { return variable.getName().rfind('#', 0) != 0; }

void readLocations(std::istream& in, SymbolicState& state) {
  for (const ObjectRef<Process>& process : state.system->processes()) {
    const int32_t index = readInteger(in);
    // The sign test comes first, as the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= process->locations.size()) {
      refuseInconsistent();
    }
    state.setLocation(process->pid, process->locations[static_cast<std::size_t>(index)]);
  }
}

// Each constraint is i on a line of its own, then j and the bound, then a "." line; a "." where i
// is due ends the list. The stream must stand at a line start on entry.
void readConstraints(std::istream& in, SymbolicState& state) {
  const auto clocks = static_cast<int64_t>(state.system->clockCount());
  std::string line;
  for (;;) {
    if (readLine(in, line, MAX_CONSTRAINT_LINE) == LineStatus::EndOfInput) {
      throw ProtocolError("Protocol violation when receiving state");
    }
    if (line == ".") {
      return;
    }
    const int32_t i = leadingInteger(line);
    const int32_t j = readInteger(in);
    const int32_t bound = readInteger(in);
    if (i < 0 || i >= clocks || j < 0 || j >= clocks) {
      refuseInconsistent();
    }
    // The client's lowest bit is the reverse of the engine's, where 1 means non-strict: 10 becomes
    // 11, "at most 5", and 11 becomes 10, "less than 5".
    const dbm::RawBound raw = bound ^ 1;
    if (raw != dbm::RAW_INFINITY) {
      if (raw < -MAX_CLIENT_BOUND || raw > MAX_CLIENT_BOUND) {
        refuseInconsistent();
      }
      state.zone.addConstraint(static_cast<uint32_t>(i), static_cast<uint32_t>(j), raw);
    }
    // Without this the next readLine would return the rest of the bound's line, not the next
    // constraint.
    skipPastDotLine(in);
  }
}

void readVariables(std::istream& in, SymbolicState& state) {
  const System& system = *state.system;
  for (int index : system.stateVariables()) {
    if (!system.variables()[static_cast<std::size_t>(index)]->setValue(&state, readInteger(in))) {
      refuseInconsistent();
    }
  }
  for (int index : system.metaVariables()) {
    Variable& variable = *system.variables()[static_cast<std::size_t>(index)];
    // The name is tested first so that an unsent variable takes no integer from the stream;
    // otherwise the later values would shift by one.
    if (sentByClient(variable) && !variable.setValue(&state, readInteger(in))) {
      refuseInconsistent();
    }
  }
}

/** Calls `write` on the state once per zone of its federation, the state holding that zone alone. */
template <class Write>
void forEachZone(SymbolicState& state, Write write) {
  // The loop walks a copy because assignZone replaces the very zones being visited. Afterwards the
  // state keeps the last zone alone; an empty federation makes no call.
  const dbm::fed_t all = state.zone;
  for (const dbm::FedNode* node = all.firstNode(); node != dbm::fed_t::endMarker; node = node->next) {
    state.zone.assignZone(node->zone);
    write();
  }
}

/**
 * The getTransitions pipeline from the driver's stage table: transition
 * stage, copy stage, SourceFilter, successor and delay stages when the table
 * has them, PrintTransitionSink. The collection owns every stage.
 */
class TransitionListing {
 public:
  TransitionListing(FilterConfiguration& table, System& system, std::ostream& out, int32_t zoneFormat) {
    auto transitions = table.createAs<pipeline::Filter<SymbolicState, Successor>>(stages::TRANSITION_FILTER);
    if (transitions == nullptr) {
      throw Bug("The stage table has no transition stage");
    }
    // The transition stage hands on successors that borrow the state put
    // in; only a copy stage makes items the SourceFilter may own.
    auto copy = table.createAs<pipeline::Filter<Successor, Successor>>(stages::COPY_FILTER);
    if (copy == nullptr) {
      throw Bug("The stage table has no copy stage");
    }
    first = transitions.get();
    pipeline::Generator<Successor>* last = transitions.get();
    collection.add(transitions.release());
    last = append(last, copy);

    auto sourceFilter = std::make_unique<SourceFilter>(system, out, zoneFormat);
    source = sourceFilter.get();
    last->connect(sourceFilter.get());
    last = sourceFilter.get();
    collection.add(sourceFilter.release());

    // These stages sit behind SourceFilter so that their refusals come back as the result of its
    // output->put.
    for (const char* name : {stages::SUCCESSOR_FILTER, stages::DELAY_FILTER}) {
      auto stage = table.createAs<pipeline::Filter<Successor, Successor>>(name);
      if (stage != nullptr) {
        last = append(last, stage);
      }
    }
    auto sink = std::make_unique<PrintTransitionSink>(*source, out, zoneFormat);
    last->connect(sink.get());
    collection.add(sink.release());
  }

  /** Runs the pipeline once on a clone of `state`; the caller keeps `state`. */
  void run(const SymbolicState& state, System& system) {
    collection.broadcastSet(verifier::RECORD_SOURCE, source->sourceRecord());
    collection.broadcastSet(verifier::SYSTEM, &system);
    collection.broadcastPrepare();
    first->put(state.clone());
    collection.broadcastFinish();
  }

 private:
  pipeline::Generator<Successor>* append(pipeline::Generator<Successor>* last,
                                         std::unique_ptr<pipeline::Filter<Successor, Successor>>& stage) {
    last->connect(stage.get());
    pipeline::Filter<Successor, Successor>* added = stage.get();
    collection.add(stage.release());
    return added;
  }

  pipeline::ConnectableCollection collection;
  pipeline::Sink<SymbolicState>* first = nullptr;
  SourceFilter* source = nullptr;
};
}  // namespace

// The text holds location indices, a "." line, the constraints with their closing ".", the
// variable values and a last "." line.
SymbolicStateHandle readSymbolicState(std::istream& in, System& system) {
  SymbolicStateHandle state(system.newState());
  state->variables.clear();
  state->metaVariables.clear();
  // The variables the client does not send ("#depth" and its kind) start
  // from their initial values, as in the initial state.
  for (int index : system.initialisedVariables()) {
    Variable& variable = *system.variables()[static_cast<std::size_t>(index)];
    variable.setValue(state.get(), variable.initialValue);
  }
  state->keepInPassed = 0;
  state->traceIndex = -1;
  state->zone.makeEmpty(static_cast<uint32_t>(system.clockCount()));
  // The client's constraints narrow the zone, so it starts without limits.
  state->zone.assignUnconstrained();

  readLocations(in, *state);
  skipPastDotLine(in);
  readConstraints(in, *state);
  readVariables(in, *state);
  skipPastDotLine(in);
  return state;
}

void writeSymbolicState(std::ostream& out, const SymbolicState& state, int32_t zoneFormat) {
  if (zoneFormat != 0 && zoneFormat != 1) {
    throw Bug("Invalid zone format");
  }
  state.writeZone(out, zoneFormat == 1);
}

// The edge list ends with a null pointer. The count goes first: two edges give "2 ", their ids and
// a closing "." line.
void writeTransition(std::ostream& out, Edge* const* transition) {
  int32_t edges = 0;
  while (transition[edges] != nullptr) {
    ++edges;
  }
  out << edges << ' ';
  for (int32_t i = 0; i < edges; ++i) {
    transition[i]->printEdgeIds(out);
  }
  out << "\n.\n";
}

SourceFilter::SourceFilter(System& system, std::ostream& out, int32_t zoneFormat)
    : source(system.newState()), out(out), zoneFormat(zoneFormat) {
  source->zone.makeEmpty(static_cast<uint32_t>(system.clockCount()));
}

SourceFilter::~SourceFilter() { System::releaseState(source); }

// Sends each zone of the incoming state on as a state of its own, so the source record belongs to
// one zone at a time. True when at least one was accepted; a null item is passed on as it is.
bool SourceFilter::put(Successor* item) {
  if (item == nullptr) {
    return output->put(item);
  }
  SymbolicStateHandle incoming(item->state);
  SymbolicStateHandle copy(incoming->cloneDiscrete());
  bool accepted = false;
  for (const dbm::FedNode* node = incoming->zone.firstNode(); node != dbm::fed_t::endMarker; node = node->next) {
    copy->zone.assignZone(node->zone);
    // A fresh clone per zone, because the sink takes ownership of the state it receives.
    item->state = copy->clone();
    // Emptied per zone, so that a non-empty record after a refusal comes from this round and not
    // from an earlier zone.
    source->zone.removeAll();
    if (output->put(item)) {
      accepted = true;
    } else if (!source->zone.isEmpty()) {
      out << "2\n";
      writeSymbolicState(out, *source, zoneFormat);
      writeTransition(out, item->transition);
    }
  }
  return accepted;
}

// Two successor zones give two "0" records with the same source and transition. No item is refused
// here, so a "2" record stems from a stage in between.
bool PrintTransitionSink::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicStateHandle state(item->state);
  const SymbolicState& source = *sourceFilter.sourceRecord();
  forEachZone(*state, [&] {
    out << "0\n";
    writeSymbolicState(out, source, zoneFormat);
    writeTransition(out, item->transition);
    writeSymbolicState(out, *state, zoneFormat);
  });
  return true;
}

// Both commands need the current driver first; reading a symbolic state
// needs the compiled model's dimensions, which come with the driver.

void handleGetInitialState(Session& session, std::istream&, std::ostream& out) {
  session.ensureModelChecker();
  session.checker->ensureCompilation();
  System& system = *session.checker->getSystem();
  SymbolicStateHandle state(system.initialState());
  if (state->timeMayPass(nullptr)) {
    state->delay();
  }
  // Tested after the delay, on the state as it will be written, and before "ok", so a failure
  // leaves no partial reply.
  if (!system.checkInvariants(state.get())) {
    throw std::runtime_error("$The_initial_state_is_not_defined");
  }
  out << "ok\n";
  writeSymbolicState(out, *state, session.zoneFormat);
}

void handleGetTransitions(Session& session, std::istream& in, std::ostream& out) {
  session.ensureModelChecker();
  ModelChecker& checker = *session.checker;
  checker.ensureCompilation();
  System& system = *checker.getSystem();
  // Read in full before "ok", so a malformed state is refused with nothing written.
  SymbolicStateHandle state = readSymbolicState(in, system);
  out << "ok\n";

  {
    TransitionListing listing(checker.getFilterConfiguration(), system, out, session.zoneFormat);
    listing.run(*state, system);
  }

  ExpressionRef deadlock = new DeadlockExpr(checker.getFilterConfiguration(), &system);
  // Contradictory constraints, such as x <= 2 with x >= 3, are not refused while reading; the test
  // is skipped for the empty zone they leave.
  if (!state->zone.isEmpty() && deadlock->evaluate(state.get()) != 0) {
    forEachZone(*state, [&] {
      out << "1\n";
      writeSymbolicState(out, *state, session.zoneFormat);
    });
  }
  // Written even when no record came before, so an empty list still has an end.
  out << "\n.\n";
}
}  // namespace server
