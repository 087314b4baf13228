/*
 * Ranks successors by how near they seem to what a query reads. The analysis indexes edges by the
 * variables and channels they touch, marks the locations reachable when guards are ignored, then
 * spreads distances backwards from the edges that affect the query, storing them on the model's
 * own edges and locations. The filter does this in prepare(); put() afterwards only looks up the
 * distances of a transition's edges and writes an estimate into the state's "#dist" variable.
 * Every successor is forwarded, however far it seems.
 */
#include "verifier/DistanceFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/Variable.h"
#include "verifier/FilterConfiguration.h"

// An unset variable gives the default, while a value outside the int32_t range ends the whole
// process with status 1. Text without leading digits is read as 0, not as the default, because
// strtoll reports no range error for it.
int32_t readIntEnvironment(const char* name, int32_t defaultValue) {
  const char* text = std::getenv(name);
  if (text == nullptr) {
    return defaultValue;
  }
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good value.
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    std::cerr << "Error reading \"" << name << "\" variable" << std::endl;
    std::exit(1);
  }
  return static_cast<int32_t>(value);
}

namespace {

// The lookups below return references, so the empty answer needs an object that outlives the call.
const std::vector<Edge*> noEdges;

// weight x count clamped to the int range: a huge weight saturates the sum
// it is added to instead of wrapping around.
int32_t clampedProduct(int32_t weight, int32_t count) {
  // Two 32-bit factors cannot overflow 64 bits: 2000000000 x 3 gives 6000000000 here and is then
  // clamped to 2147483647.
  const int64_t product = static_cast<int64_t>(weight) * count;
  return static_cast<int32_t>(
      std::clamp<int64_t>(product, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Appends the edge unless it is already the last entry: one edge reaches a
// list through several of its expressions one after the other.
void addOnce(std::vector<Edge*>& list, Edge* edge) {
  // Comparing with the last entry is enough because the constructor finishes one edge before
  // starting the next, so repeats of an edge are adjacent in each list.
  if (list.empty() || list.back() != edge) {
    list.push_back(edge);
  }
}

// The process itself is excluded because an edge cannot synchronise with another edge of its own
// process.
bool sourceMarkedInOtherProcess(const std::vector<Edge*>& partners, const Process* process) {
  for (const Edge* partner : partners) {
    if (partner->process != process && partner->source->distanceMark) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- DistanceAnalysis

int32_t DistanceAnalysis::saturatingSum(int32_t x, int32_t y) {
  // Infinity is absorbing on the left only. A caller must test y itself if y may be infinite.
  if (x == INFINITE_DISTANCE) {
    return INFINITE_DISTANCE;
  }
  // Added as unsigned, since signed overflow is undefined. For a non-negative y, a wrapped sum
  // shows up as less than x and becomes SATURATED_DISTANCE, as does a sum that happens to equal
  // the infinite marker, so a finite path is never mistaken for an unreachable one.
  const auto sum = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
  return sum == INFINITE_DISTANCE || sum < x ? SATURATED_DISTANCE : sum;
}

// processCount_ is computed from the member system_, not from the parameter, which has been moved
// from by then. For ZORVEL_DIST_CLOCKS only presence counts, so setting it to 0 also includes
// clocks.
DistanceAnalysis::DistanceAnalysis(ObjectRef<System> system)
    : edgeWeight_(readIntEnvironment("ZORVEL_DIST_EDGE", 3)),
      processWeight_(readIntEnvironment("ZORVEL_DIST_PROC", 1)),
      locationWeight_(readIntEnvironment("ZORVEL_DIST_PROCL", 0)),
      edgeCountWeight_(readIntEnvironment("ZORVEL_DIST_PROCE", 0)),
      clocks_(std::getenv("ZORVEL_DIST_CLOCKS") != nullptr),
      system_(std::move(system)),
      processCount_(system_->processes().size()) {
  writers_.resize(system_->variables().size());
  readers_.resize(system_->variables().size());
  // Edges may carry ids beyond the global table, so the size is the larger of the table and the
  // highest absolute id in use.
  int channels = static_cast<int>(ChannelTable::global().size());
  for (const ObjectRef<Process>& process : system_->processes()) {
    for (const ObjectRef<Edge>& edge : process->edges) {
      for (int id : edge->syncIds) {
        channels = std::max(channels, std::abs(id));
      }
    }
  }
  // One extra slot because the lists are indexed by the id itself; slot 0 stays empty.
  senders_.resize(static_cast<std::size_t>(channels) + 1);
  receivers_.resize(static_cast<std::size_t>(channels) + 1);

  for (const ObjectRef<Process>& process : system_->processes()) {
    for (const ObjectRef<Edge>& edge : process->edges) {
      addVariables(edge.get(), edge->guard.get());
      addVariables(edge.get(), edge->sync.get());
      addVariables(edge.get(), edge->update.get());
      addVariables(edge.get(), edge->clockGuard.get());
      // The sign gives the direction: 5 files the edge under senders_[5], -5 under receivers_[5],
      // and 0 under neither.
      for (int id : edge->syncIds) {
        if (id > 0) {
          addOnce(senders_[static_cast<std::size_t>(id)], edge.get());
        } else if (id < 0) {
          addOnce(receivers_[static_cast<std::size_t>(-id)], edge.get());
        }
      }
    }
    for (Location* location : process->locations) {
      // Marks live on the model and may remain from an earlier analysis. markReachable() skips
      // marked locations without following their edges, so a leftover mark would cut the search
      // short.
      location->distanceMark = false;
    }
  }
  // Must come last, because canFire() consults the sender and receiver lists filled above.
  markReachable();
}

// Clocks are left out of the writer and reader lists unless clocks_ is set, so by default a query
// that reads only clocks finds no writers to start from.
bool DistanceAnalysis::counts(int variable) const {
  if (variable < 0 || static_cast<std::size_t>(variable) >= system_->variables().size()) {
    return false;
  }
  return clocks_ || dynamic_cast<const ClockVariable*>(system_->variables()[variable].get()) == nullptr;
}

// Ids start at 1, and an id beyond the global table counts as not broadcast.
bool DistanceAnalysis::isBroadcast(int channel) const {
  return channel >= 1 && static_cast<std::size_t>(channel) <= ChannelTable::global().size() &&
         ChannelTable::global().channel(channel).broadcast;
}

const std::vector<Edge*>& DistanceAnalysis::writersOf(int variable) const {
  return variable >= 0 && static_cast<std::size_t>(variable) < writers_.size() ? writers_[variable] : noEdges;
}

const std::vector<Edge*>& DistanceAnalysis::readersOf(int variable) const {
  return variable >= 0 && static_cast<std::size_t>(variable) < readers_.size() ? readers_[variable] : noEdges;
}

const std::vector<Edge*>& DistanceAnalysis::sendersOf(int channel) const {
  return channel >= 0 && static_cast<std::size_t>(channel) < senders_.size() ? senders_[channel] : noEdges;
}

const std::vector<Edge*>& DistanceAnalysis::receiversOf(int channel) const {
  return channel >= 0 && static_cast<std::size_t>(channel) < receivers_.size() ? receivers_[channel] : noEdges;
}

// Sorts one expression's variables into the two lists. A variable both read and written puts the
// edge in both.
void DistanceAnalysis::addVariables(Edge* edge, const Expression* expression) {
  if (expression == nullptr) {
    return;
  }
  for (int variable : expression->writes) {
    if (counts(variable)) {
      addOnce(writers_[variable], edge);
    }
  }
  for (int variable : expression->reads) {
    if (counts(variable)) {
      addOnce(readers_[variable], edge);
    }
  }
}

// Ignores guards and variable values, so true means only that the source is marked and a partner,
// where one is needed, has a marked source too. The answer can change from false to true while
// markReachable() runs, but not back.
bool DistanceAnalysis::canFire(const Edge& edge) const {
  if (!edge.source->distanceMark) {
    return false;
  }
  if (edge.syncIds.empty()) {
    return true;
  }
  // One workable id is enough.
  for (int id : edge.syncIds) {
    if (id == 0) {
      return true;
    }
    // A broadcast sender needs no receiver, so it fires alone; a receiver below needs a sender
    // even on a broadcast channel.
    if (id > 0 && (isBroadcast(id) || sourceMarkedInOtherProcess(receiversOf(id), edge.process))) {
      return true;
    }
    if (id < 0 && sourceMarkedInOtherProcess(sendersOf(-id), edge.process)) {
      return true;
    }
  }
  return false;
}

// Computes a fixed point over all processes together. The queue follows edges that can fire, and
// pending keeps those whose partner is not yet in a marked location. It terminates because a
// location is expanded once and an edge leaves pending when it fires.
void DistanceAnalysis::markReachable() {
  std::deque<Location*> queue;
  for (const ObjectRef<Process>& process : system_->processes()) {
    queue.push_back(process->initialLocation);
  }
  std::vector<Edge*> pending;
  for (;;) {
    while (!queue.empty()) {
      Location* location = queue.front();
      queue.pop_front();
      // Several edges can queue the same target. Expanding it twice would also put its blocked
      // edges into pending twice.
      if (location->distanceMark) {
        continue;
      }
      location->distanceMark = true;
      const Process& process = *system_->processes()[location->processIndex];
      for (const ObjectRef<Edge>& edge : process.outgoing[location->localIndex]) {
        if (canFire(*edge)) {
          queue.push_back(edge->target);
        } else {
          pending.push_back(edge.get());
        }
      }
    }
    // Edges waiting for a partner: a newly marked location may enable them.
    bool appended = false;
    // Only targets are queued here and no mark changes, so the outcome does not depend on the
    // order of pending.
    std::erase_if(pending, [&](Edge* edge) {
      if (!canFire(*edge)) {
        return false;
      }
      queue.push_back(edge->target);
      appended = true;
      return true;
    });
    // No waiting edge could fire and the queue is empty, so another round would find nothing new.
    if (!appended) {
      return;
    }
  }
}

// A variable with no recorded reader or writer also counts as local, since all_of is true for an
// empty list. This keeps uncounted clocks out of the graph.
bool DistanceAnalysis::isLocalVariable(int variable, const Process& process) const {
  const auto inProcess = [&](const Edge* edge) { return edge->process == &process; };
  return std::all_of(writersOf(variable).begin(), writersOf(variable).end(), inProcess) &&
         std::all_of(readersOf(variable).begin(), readersOf(variable).end(), inProcess);
}

// The cost of leaving a process: a fixed part plus parts that grow with its locations and edges.
// With the default weights 1, 0 and 0 it adds just 1.
int32_t DistanceAnalysis::addProcessCost(int32_t distance, const Process& process) const {
  const int32_t locations = static_cast<int32_t>(process.locations.size());
  const int32_t edges = static_cast<int32_t>(process.edges.size());
  int32_t sum = saturatingSum(distance, processWeight_);
  sum = saturatingSum(sum, clampedProduct(locationWeight_, locations));
  return saturatingSum(sum, clampedProduct(edgeCountWeight_, edges));
}

// Answers whether the distances should be used for ordering. Expects the constructor's marks,
// because relax() gives no distance to an edge that cannot fire.
bool DistanceAnalysis::analyseTarget(const Expression& query) {
  for (const ObjectRef<Process>& process : system_->processes()) {
    for (Location* location : process->locations) {
      // relax() only accepts improvements, so distances left by a previous query would block the
      // new ones.
      location->distance = INFINITE_DISTANCE;
    }
    for (const ObjectRef<Edge>& edge : process->edges) {
      edge->distance = INFINITE_DISTANCE;
    }
  }
  bool seeded = false;
  for (int index : query.reads) {
    if (index < 0 || static_cast<std::size_t>(index) >= system_->variables().size()) {
      continue;
    }
    const auto* location = dynamic_cast<const LocationVariable*>(system_->variables()[index].get());
    if (location != nullptr) {
      if (location->process < 0 || static_cast<std::size_t>(location->process) >= processCount_) {
        continue;
      }
      // Reading a location variable makes every edge into that location a target at distance 1,
      // within the variable's own process.
      for (const ObjectRef<Edge>& edge : system_->processes()[location->process]->edges) {
        if (edge->target == location->location) {
          relax(edge.get(), 1);
        }
      }
      // Set even when no edge enters the location: the query still names a place to aim at.
      seeded = true;
    } else if (!writersOf(index).empty()) {
      // For other variables, an edge that can change the value is taken as a step towards the
      // target, whatever value it writes.
      for (Edge* edge : writersOf(index)) {
        relax(edge, 1);
      }
      seeded = true;
    }
  }
  if (seeded) {
    return true;
  }
  // Nothing to aim at. A deadlock query is better served by the plain order
  // than by a heuristic that sees every state as equally far.
  DeadlockScanner scanner;
  query.accept(scanner);
  return !scanner.found();
}

// Walks backwards from one edge with an explicit stack, so long dependency chains do not deepen
// the call stack. Since an edge is expanded only when its distance strictly drops, cycles end even
// if weights are 0.
void DistanceAnalysis::relax(Edge* edge, int32_t distance) {
  work_.clear();
  work_.emplace_back(edge, distance);
  while (!work_.empty()) {
    // Copied out before the pop, because pushDependencies() appends to work_ and may reallocate
    // it.
    const auto [current, value] = work_.back();
    work_.pop_back();
    // Unreachable edges stop the walk as well, so nothing is propagated through them.
    if (value >= current->distance || !canFire(*current)) {
      continue;
    }
    current->distance = value;
    // The last improvement wins, even over a smaller value held before.
    current->source->distance = value;
    pushDependencies(current, value);
  }
}

// Collects what could help this edge to fire: edges leading to its source, writers of variables it
// reads, and synchronisation partners. With default weights and distance 1, these get 4, 3 and 2
// respectively.
void DistanceAnalysis::pushDependencies(Edge* edge, int32_t distance) {
  batch_.clear();
  const Process& process = *edge->process;
  for (const ObjectRef<Edge>& before : process.incoming[edge->source->localIndex]) {
    batch_.emplace_back(before.get(), saturatingSum(distance, edgeWeight_));
  }
  const int32_t viaProcess = addProcessCost(distance, process);
  // The process cost is charged twice for a variable and once for a channel, both times with the
  // size of the process that depends, not of the one that helps.
  const int32_t viaVariable = addProcessCost(viaProcess, process);
  addWriterDependencies(edge->guard.get(), process, viaVariable);
  addWriterDependencies(edge->clockGuard.get(), process, viaVariable);
  addWriterDependencies(edge->sync.get(), process, viaVariable);
  addWriterDependencies(edge->update.get(), process, viaVariable);
  // The target's invariant can block the step just as a guard can, so writers of its variables
  // matter too.
  addWriterDependencies(edge->target->invariant.get(), process, viaVariable);
  for (int id : edge->syncIds) {
    const std::vector<Edge*>* partners = nullptr;
    // A broadcast sender does not wait for receivers, so they are no dependency; a broadcast
    // receiver still depends on its senders.
    if (id > 0 && !isBroadcast(id)) {
      partners = &receiversOf(id);
    } else if (id < 0) {
      partners = &sendersOf(-id);
    }
    if (partners == nullptr) {
      continue;
    }
    for (Edge* partner : *partners) {
      if (partner->process != &process) {
        batch_.emplace_back(partner, viaProcess);
      }
    }
  }
  // Reversed onto the stack, so the first dependency is relaxed (with all
  // that follows from it) before the second, as a recursive walk would.
  work_.insert(work_.end(), batch_.rbegin(), batch_.rend());
}

void DistanceAnalysis::addWriterDependencies(const Expression* expression, const Process& process, int32_t distance) {
  if (expression == nullptr) {
    return;
  }
  for (int variable : expression->reads) {
    if (!counts(variable)) {
      continue;
    }
    for (Edge* writer : writersOf(variable)) {
      // Writers inside the same process are left to the incoming edges, which already carry the
      // cost of moving within it.
      if (writer->process != &process) {
        batch_.emplace_back(writer, distance);
      }
    }
  }
}

// ---- The dot graph

struct DistanceAnalysis::ProcessRecord {
  int32_t smallest = INFINITE_DISTANCE;
  // Starts at the lowest int so that the first edge replaces it. A process without edges keeps it,
  // but its smallest value stays infinite and so it is not drawn.
  int32_t largest = std::numeric_limits<int32_t>::min();
  std::set<int> reads;
  std::set<int> writes;
  std::set<int> sends;
  std::set<int> receives;
};

// Reduces a process to its distance range and its links with others. Local variables are dropped
// because they connect nothing in the graph.
DistanceAnalysis::ProcessRecord DistanceAnalysis::recordOf(const Process& process) const {
  ProcessRecord record;
  for (const ObjectRef<Edge>& edge : process.edges) {
    record.smallest = std::min(record.smallest, edge->distance);
    record.largest = std::max(record.largest, edge->distance);
    for (int variable : edge->readVariables()) {
      if (!isLocalVariable(variable, process)) {
        record.reads.insert(variable);
      }
    }
    for (int variable : edge->writtenVariables()) {
      if (!isLocalVariable(variable, process)) {
        record.writes.insert(variable);
      }
    }
    for (int id : edge->syncIds) {
      if (id > 0) {
        // A received channel is kept only if some edge sends on it, whereas a sent one is recorded
        // even without a receiver.
        record.sends.insert(id);
      } else if (id < 0 && !sendersOf(-id).empty()) {
        record.receives.insert(-id);
      }
    }
  }
  return record;
}

void DistanceAnalysis::dumpDot(std::ostream& out) const {
  std::vector<ProcessRecord> records;
  std::vector<const Process*> irrelevant;
  std::set<int> variables;
  std::set<int> channels;
  for (const ObjectRef<Process>& process : system_->processes()) {
    // Stored for irrelevant processes too, before the continue, so that an index into records is
    // also the process index used below.
    records.push_back(recordOf(*process));
    const ProcessRecord& record = records.back();
    // A smallest distance still infinite means the backward walk reached no edge of the process.
    if (record.smallest == INFINITE_DISTANCE) {
      irrelevant.push_back(process.get());
      continue;
    }
    variables.insert(record.reads.begin(), record.reads.end());
    variables.insert(record.writes.begin(), record.writes.end());
    channels.insert(record.sends.begin(), record.sends.end());
    channels.insert(record.receives.begin(), record.receives.end());
  }

  out << "digraph distances {\n";
  out << "  params[shape=box,label=\""
      << "Edge distance       = " << edgeWeight_ << "\\nProcess distance   = " << processWeight_
      << "\\nProcess L distance = " << locationWeight_ << "\\nProcess E distance = " << edgeCountWeight_
      << "\\nAnalysing clocks   : " << (clocks_ ? 1 : 0);
  if (!irrelevant.empty()) {
    out << "\\nIrrelevant processes:\\n";
    for (std::size_t i = 0; i < irrelevant.size(); ++i) {
      if (i > 0) {
        // Breaks the label after every third name: the fourth, at index 3, starts a new line.
        out << (i % 3 == 0 ? ",\\n" : ", ");
      }
      out << irrelevant[i]->name;
    }
    out << ".";
  }
  out << "\"];\n";

  out << "  subgraph cluste_procs {\n"
      << "    node [shape=ellipse,style=filled];\n";
  for (std::size_t pid = 0; pid < records.size(); ++pid) {
    const ProcessRecord& record = records[pid];
    if (record.smallest == INFINITE_DISTANCE) {
      continue;
    }
    const Process& process = *system_->processes()[pid];
    out << "    proc" << pid << "[label=\"" << process.name << "\\n"
        << "(L=" << process.locations.size() << ",E=" << process.edges.size() << ")\\n"
        << "[" << record.smallest << ":";
    // One unreached edge is enough to make the largest distance infinite, so "[4:inf]" describes a
    // process that is only partly relevant.
    if (record.largest == INFINITE_DISTANCE) {
      out << "inf";
    } else {
      out << record.largest;
    }
    out << "]\"];\n";
  }
  out << "  }\n";

  out << "  subgraph cluste_vars {\n"
      << "    node [shape=rectangle,color=blue];\n";
  for (int variable : variables) {
    out << "    var" << variable << "[label=\"" << system_->variables()[variable]->getName() << "\"];\n";
  }
  out << "  }\n";

  out << "  subgraph cluste_chans {\n"
      << "    node [shape=diamond,color=red];\n";
  for (int channel : channels) {
    // Ids taken from edges may exceed the global table; looking those up would go past its end, so
    // they get an empty label.
    const bool known = static_cast<std::size_t>(channel) <= ChannelTable::global().size();
    out << "    chan" << channel << "[label=\"" << (known ? ChannelTable::global().channel(channel).name : "")
        << "\"];\n";
  }
  out << "  }\n";

  for (std::size_t pid = 0; pid < records.size(); ++pid) {
    const ProcessRecord& record = records[pid];
    if (record.smallest == INFINITE_DISTANCE) {
      continue;
    }
    // Arrows follow the data: from a process to what it writes or sends on, and from a variable or
    // channel to the processes that use it.
    out << "  edge[style=bold,color=blue,weight=100];\n";
    for (int variable : record.writes) {
      out << "    proc" << pid << " -> var" << variable << ";\n";
    }
    for (int channel : record.sends) {
      out << "    proc" << pid << " -> chan" << channel << ";\n";
    }
    out << "  edge [style=solid,color=darkgreen,weight=1];\n";
    for (int variable : record.reads) {
      out << "    var" << variable << " -> proc" << pid << ";\n";
    }
    for (int channel : record.receives) {
      out << "    chan" << channel << " -> proc" << pid << ";\n";
    }
  }
  out << "}\n";
}

// ---- DistanceFilter

DistanceFilter::~DistanceFilter() = default;

// The settings must arrive before prepare(), which reads them to build the analysis.
void DistanceFilter::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::SYSTEM, system_);
  pipeline::take(key, value, verifier::TARGET_ORDER, targetOrder_);
  pipeline::take(key, value, verifier::EXPRESSION, query_);
}

void DistanceFilter::prepare() {
  if (!targetOrder_) {
    return;
  }
  // Cleared first, so that if anything below throws, put() merely forwards successors instead of
  // using half-prepared data.
  enabled_ = false;
  analysis_.reset();
  if (system_ == nullptr || query_ == nullptr) {
    throw Bug("distance-filter prepared for the target order without a system or a query");
  }
  analysis_ = std::make_unique<DistanceAnalysis>(system_);
  const bool enable = analysis_->analyseTarget(*query_);
  // Written even when the analysis advises against the target order. A path that cannot be opened
  // is passed over silently.
  if (const char* path = std::getenv("ZORVEL_DIST_MAP")) {
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (file) {
      analysis_->dumpDot(file);
    }
  }
  distance_ = system_->findVariable("#dist");
  cost_ = readIntEnvironment("ZORVEL_DIST_COST", 0);
  costFactor_ = readIntEnvironment("ZORVEL_DIST_XCOST", 1);
  // The variable is required only when put() will use it; with ordering off, a null distance_ is
  // never dereferenced.
  if (enable && distance_ == nullptr) {
    throw Bug("distance-filter needs the \"#dist\" variable of the target order");
  }
  enabled_ = enable;
}

// Forwards the item untouched when ordering is off, and null items in any case.
bool DistanceFilter::put(Successor* successor) {
  if (!enabled_ || successor == nullptr) {
    return output->put(successor);
  }
  constexpr int32_t infinite = DistanceAnalysis::INFINITE_DISTANCE;
  int32_t toLocation = infinite;  // h: the closest target location
  int32_t toEdge = infinite;      // g: the closest edge
  // The transition is a null-terminated list of edges. A synchronisation has several, and the
  // nearest one decides for both minima.
  for (Edge* const* edge = successor->transition; *edge != nullptr; ++edge) {
    toLocation = std::min(toLocation, (*edge)->target->distance);
    toEdge = std::min(toEdge, (*edge)->distance);
  }
  SymbolicState* state = successor->state;
  int32_t distance = distance_->getValue(state);
  int32_t estimate;
  // The edge distance only decides whether the estimate is finite. An infinite value already
  // stored in the state stays infinite.
  if (distance == infinite || toEdge == infinite) {
    // Explored last, but explored: the analysis does not see every
    // dependency (clocks, variables nobody writes), so an infinite estimate
    // means "farthest", never "unreachable".
    estimate = infinite;
  } else if (cost_ == 0 && costFactor_ == 0) {
    // With both costs at 0 the stored distance plays no part in the value, so the order is purely
    // greedy on toLocation.
    estimate = toLocation;
  } else if (toLocation == infinite) {
    estimate = infinite;
  } else {
    // A stored 0 means no estimate has been accumulated yet. With the default cost 0 and factor 1,
    // toLocation 7 turns 0 into 7 + 0 + 7 = 14; a later state holding 14 with toLocation 4 gets
    // 18.
    if (distance == 0) {
      distance = toLocation;
    }
    estimate = DistanceAnalysis::saturatingSum(DistanceAnalysis::saturatingSum(distance, cost_),
                                               clampedProduct(toLocation, costFactor_));
  }
  // Written before forwarding, because the state belongs to the next stage once put() is called.
  distance_->setValue(state, estimate);
  return output->put(successor);
}

void DistanceFilter::dumpDot(std::ostream& out) const {
  // No analysis exists until prepare() has run for the target order, and then nothing is written.
  if (analysis_ != nullptr) {
    analysis_->dumpDot(out);
  }
}

pipeline::Connectable* createDistanceFilter(FilterConfiguration&, const char*) { return new DistanceFilter(); }
