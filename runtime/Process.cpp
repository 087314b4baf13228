#include "runtime/Process.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/Exceptions.h"
#include "runtime/ChannelTable.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/Location.h"
#include "runtime/System.h"

namespace {

std::size_t ioChannelWords() { return ChannelTable::global().size() / 32 + 1; }

void setIoChannelBit(std::vector<uint32_t>& bits, int id) {
  const std::size_t channels = ChannelTable::global().size();
  if (id < 1 || static_cast<std::size_t>(id) > channels) {
    throw Bug("IO declaration names channel id " + std::to_string(id) + " outside the channel table");
  }
  if (bits.empty()) {
    bits.assign(ioChannelWords(), 0);
  }
  bits[static_cast<std::size_t>(id) / 32] |= 1u << (id % 32);
}

void copyIoChannels(const std::vector<uint32_t>& bits, uint32_t* out) {
  const std::size_t words = ioChannelWords();
  for (std::size_t w = 0; w < words; ++w) {
    out[w] = w < bits.size() ? bits[w] : 0;
  }
}

// What the fixed-point passes need of one edge, computed once.
struct EdgeFacts {
  Location* source;
  Location* target;
  // The read sets of the expressions that Edge::readVariables unites, kept
  // apart: uniting sets of thousands of variables costs more than reading
  // them one after the other.
  std::vector<const decltype(Expression::reads)*> reads;
  std::set<int> written;
  std::set<int> writtenClocks;
  std::set<int> readClocks;
};

// The clocks an edge reads matter only to processes with clock copies.
EdgeFacts factsOf(const Edge& edge, const System& system, bool copiesClocks) {
  EdgeFacts f{edge.source, edge.target, {}, edge.writtenVariables(), {}, {}};
  for (const ExpressionRef* expression : {&edge.clockGuard, &edge.guard, &edge.sync, &edge.update}) {
    if (*expression != nullptr) {
      f.reads.push_back(&(*expression)->reads);
      if (copiesClocks) {
        std::set<int> clocks = system.clocksOf((*expression)->reads);
        f.readClocks.insert(clocks.begin(), clocks.end());
      }
    }
  }
  f.writtenClocks = system.clocksOf(f.written);
  return f;
}

// Lets bounds flow backwards along the edges to the least fixed point:
// `at(location)` is the record the flow reads and grows. A target's bounds
// reach the source except those of the clocks the edge assigns; the bounds
// of a clock assigned from other clocks (readClocks, gathered only with
// clock copies) become bounds of those clocks. Bounds only grow, so the
// passes end; a self-loop cannot add anything of its own location to it.
// Answers whether some record grew.
template <class BoundsAt>
bool flowBackwards(const std::vector<EdgeFacts>& facts, BoundsAt at) {
  bool grew = false;
  for (bool changed = true; changed;) {
    changed = false;
    for (const EdgeFacts& f : facts) {
      if (f.source != f.target && at(f.source).mergeExcept(at(f.target), f.writtenClocks)) {
        changed = true;
      }
      if (!f.readClocks.empty() && at(f.source).merge(at(f.target).transfer(f.writtenClocks, f.readClocks))) {
        changed = true;
      }
    }
    grew = grew || changed;
  }
  return grew;
}

// An edge that moves bounds from clocks it assigns to clocks it reads.
bool copies(const EdgeFacts& f) { return !f.readClocks.empty() && !f.writtenClocks.empty(); }

// The edge facts of every process of the system (pid order), with the
// clocks the edges read.
std::vector<std::vector<EdgeFacts>> systemFacts(const System& system) {
  std::vector<std::vector<EdgeFacts>> facts;
  facts.reserve(system.processes().size());
  for (const ObjectRef<Process>& process : system.processes()) {
    std::vector<EdgeFacts>& own = facts.emplace_back();
    own.reserve(process->edges.size());
    for (const ObjectRef<Edge>& edge : process->edges) {
      own.push_back(factsOf(*edge, system, true));
    }
  }
  return facts;
}

// The records of the processes, each clock's largest bound with its
// process and the largest of the other processes, so that what the
// processes other than one hold for a few clocks costs a look-up per clock.
class BoundsByProcess {
 public:
  void add(std::size_t process, const ExtrapolationInfo& record) {
    for (const auto& [clock, bound] : record.lower) {
      offer(lower, clock, bound, process);
    }
    for (const auto& [clock, bound] : record.upper) {
      offer(upper, clock, bound, process);
    }
    for (const dbm::Constraint& c : record.differences) {
      const auto [entry, added] = differences.emplace(c, Holders{process, false});
      if (!added && entry->second.first != process) {
        entry->second.shared = true;
      }
    }
  }

  // What the processes other than `process` hold for `clocks`: their
  // bounds and the difference constraints that name one of them.
  ExtrapolationInfo othersThan(std::size_t process, const std::set<int>& clocks) const {
    ExtrapolationInfo others;
    for (int clock : clocks) {
      if (const auto found = lower.find(clock); found != lower.end()) {
        if (const std::optional<int32_t> bound = found->second.without(process)) {
          others.raiseLowerBound(clock, *bound);
        }
      }
      if (const auto found = upper.find(clock); found != upper.end()) {
        if (const std::optional<int32_t> bound = found->second.without(process)) {
          others.raiseUpperBound(clock, *bound);
        }
      }
    }
    for (const auto& [c, holders] : differences) {
      if ((clocks.contains(c.i) || clocks.contains(c.j)) && (holders.shared || holders.first != process)) {
        others.differences.insert(c);
      }
    }
    return others;
  }

 private:
  struct Largest {
    int32_t first;
    std::size_t owner;
    std::optional<int32_t> second;
    std::optional<int32_t> without(std::size_t process) const {
      return owner != process ? std::optional<int32_t>(first) : second;
    }
  };
  struct Holders {
    std::size_t first;
    bool shared;
  };
  static void offer(std::map<int, Largest>& table, int clock, int32_t bound, std::size_t process) {
    const auto [entry, added] = table.emplace(clock, Largest{bound, process, std::nullopt});
    if (added) {
      return;
    }
    Largest& largest = entry->second;
    if (largest.owner == process) {
      largest.first = std::max(largest.first, bound);
    } else if (bound > largest.first) {
      largest.second = largest.first;
      largest.first = bound;
      largest.owner = process;
    } else {
      largest.second = std::max(largest.second.value_or(bound), bound);
    }
  }

  std::map<int, Largest> lower;
  std::map<int, Largest> upper;
  std::map<dbm::Constraint, Holders, ConstraintOrder> differences;
};

// The bounds an untraced copy keeps in every state: the largest bound of
// the clocks it may copy into (anywhere) for every clock it may copy from,
// and the difference constraints carried over as an edge's copy carries
// them.
ExtrapolationInfo keptBy(const ExtrapolationInfo& everywhere, const std::set<int>& into, const std::set<int>& from) {
  ExtrapolationInfo kept;
  std::optional<int32_t> lowest;
  std::optional<int32_t> highest;
  for (int clock : into) {
    if (const auto found = everywhere.lower.find(clock); found != everywhere.lower.end()) {
      lowest = std::max(lowest.value_or(found->second), found->second);
    }
    if (const auto found = everywhere.upper.find(clock); found != everywhere.upper.end()) {
      highest = std::max(highest.value_or(found->second), found->second);
    }
  }
  for (int clock : from) {
    if (lowest) {
      kept.raiseLowerBound(clock, *lowest);
    }
    if (highest) {
      kept.raiseUpperBound(clock, *highest);
    }
  }
  if (!everywhere.differences.empty()) {
    ExtrapolationInfo differences;
    differences.lower.clear();
    differences.upper.clear();
    differences.differences = everywhere.differences;
    kept.merge(differences.transfer(into, from));
  }
  return kept;
}

// The flows across processes and through untraced copies of
// Process::flowClockCopies over the records `at(location)` of every
// location, each process's own flow included, to the least fixed point.
template <class BoundsAt>
void flowThroughSystem(const System& system, const std::vector<std::vector<EdgeFacts>>& facts, BoundsAt at) {
  const std::vector<ObjectRef<Process>>& processes = system.processes();
  // The untraced copies as sets of clocks, "any clock" spelt out.
  std::set<int> allClocks;
  for (int clock = 1; clock < static_cast<int>(system.clockCount()); ++clock) {
    allClocks.insert(clock);
  }
  std::vector<std::pair<std::set<int>, std::set<int>>> untraced;
  for (const System::ClockCopy& copy : system.untracedClockCopies) {
    untraced.emplace_back(copy.anyInto ? allClocks : std::set<int>(copy.into.begin(), copy.into.end()),
                          copy.anyFrom ? allClocks : std::set<int>(copy.from.begin(), copy.from.end()));
  }
  // The clocks the copying edges of each process assign.
  std::vector<std::set<int>> copyTargets(processes.size());
  for (std::size_t p = 0; p < processes.size(); ++p) {
    for (const EdgeFacts& f : facts[p]) {
      if (copies(f)) {
        copyTargets[p].insert(f.writtenClocks.begin(), f.writtenClocks.end());
      }
    }
  }
  auto joinOf = [&](std::size_t p) {
    ExtrapolationInfo joined;
    for (Location* location : processes[p]->locations) {
      joined.merge(at(location));
    }
    return joined;
  };
  for (bool changed = true; changed;) {
    changed = false;
    BoundsByProcess held;
    for (std::size_t p = 0; p < processes.size(); ++p) {
      held.add(p, joinOf(p));
    }
    for (std::size_t p = 0; p < processes.size(); ++p) {
      if (copyTargets[p].empty()) {
        continue;
      }
      // What the other processes compare the copied-into clocks with (as
      // the records were when this pass began: a later pass sees the rest).
      const ExtrapolationInfo others = held.othersThan(p, copyTargets[p]);
      for (const EdgeFacts& f : facts[p]) {
        if (copies(f) && at(f.source).merge(others.transfer(f.writtenClocks, f.readClocks))) {
          changed = true;
        }
      }
      if (flowBackwards(facts[p], at)) {
        changed = true;
      }
    }
    if (untraced.empty() || processes.empty()) {
      continue;
    }
    ExtrapolationInfo everywhere;
    for (std::size_t p = 0; p < processes.size(); ++p) {
      everywhere.merge(joinOf(p));
    }
    ExtrapolationInfo kept;
    for (const auto& [into, from] : untraced) {
      kept.merge(keptBy(everywhere, into, from));
    }
    // Every state holds one location of each process, and the stages take
    // the largest bound over a state's locations: bounds in every location
    // of the first process hold in every state.
    for (Location* location : processes.front()->locations) {
      if (at(location).merge(kept)) {
        changed = true;
      }
    }
  }
}

// Live variables of every location of one process: the least sets such
// that a location's set holds what it held when the set-up began (what its
// invariant reads), what each of its outgoing edges reads, and, for each
// edge to another location, the target's set minus what the edge writes.
// The sets are bit rows over the variables that the process reads (its
// invariants and edges: nothing else can be live), one row per location,
// so the working memory is locations x read variables bits. A worklist
// holds the locations whose row grew; taking one out pushes its row back
// along its incoming edges, so an edge is looked at again only when its
// target's row changed. A row grows at most as often as it gains variables,
// and each look at an edge costs one pass over the row's words plus what
// the edge writes. Finally locations with equal rows get one shared set.
void setupLiveVariables(const std::vector<Location*>& locations, const std::vector<EdgeFacts>& facts) {
  const std::size_t count = locations.size();

  // Every variable that a location or one of its outgoing edges reads, in
  // runs (one per read set) tagged with the location.
  struct Run {
    std::size_t location;
    std::size_t end;  // in `reads`, where the run ends (it starts where the previous one ends)
  };
  std::vector<int> reads;
  std::vector<Run> runs;
  for (const Location* location : locations) {
    reads.insert(reads.end(), location->liveVariables.begin(), location->liveVariables.end());
    runs.push_back({static_cast<std::size_t>(location->localIndex), reads.size()});
  }
  for (const EdgeFacts& f : facts) {
    for (const auto* edgeReads : f.reads) {
      reads.insert(reads.end(), edgeReads->begin(), edgeReads->end());
      runs.push_back({static_cast<std::size_t>(f.source->localIndex), reads.size()});
    }
  }
  // The universe: the distinct variables of `reads`, numbered in ascending
  // order. They are marked in a bit map over the span of indices they cover,
  // and a variable's position is the number of marks below it, so finding
  // it costs two array reads and no search.
  int lowest = 0;
  int highest = -1;
  if (!reads.empty()) {
    const auto [least, most] = std::minmax_element(reads.begin(), reads.end());
    lowest = *least;
    highest = *most;
  }
  const auto span = static_cast<std::size_t>(static_cast<int64_t>(highest) - lowest + 1);
  std::vector<uint64_t> present((span + 63) / 64, 0);
  for (int variable : reads) {
    const auto offset = static_cast<std::size_t>(static_cast<int64_t>(variable) - lowest);
    present[offset / 64] |= uint64_t{1} << (offset % 64);
  }
  std::vector<std::size_t> marksBefore(present.size());
  std::vector<int> universe;
  for (std::size_t w = 0; w < present.size(); ++w) {
    marksBefore[w] = universe.size();
    for (uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
      universe.push_back(lowest + static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  const std::size_t words = (universe.size() + 63) / 64;

  std::vector<uint64_t> rows(count * words, 0);
  auto row = [&](const Location* location) {
    return rows.data() + static_cast<std::size_t>(location->localIndex) * words;
  };
  // Calls mark(position) for every element of [first, last) that is in the
  // universe, with its position there.
  auto positionsOf = [&](auto first, auto last, auto mark) {
    for (; first != last; ++first) {
      if (*first < lowest || *first > highest) {
        continue;
      }
      const auto offset = static_cast<std::size_t>(static_cast<int64_t>(*first) - lowest);
      const uint64_t below = (uint64_t{1} << (offset % 64)) - 1;
      const uint64_t word = present[offset / 64];
      if ((word >> (offset % 64) & 1) != 0) {
        mark(marksBefore[offset / 64] + static_cast<std::size_t>(std::popcount(word & below)));
      }
    }
  };
  auto setBit = [](uint64_t* bits, std::size_t position) { bits[position / 64] |= uint64_t{1} << (position % 64); };

  std::size_t start = 0;
  for (const Run& run : runs) {
    uint64_t* own = rows.data() + run.location * words;
    positionsOf(reads.begin() + static_cast<std::ptrdiff_t>(start),
                reads.begin() + static_cast<std::ptrdiff_t>(run.end), [&](std::size_t k) { setBit(own, k); });
    start = run.end;
  }
  // Per edge (self-loops carry nothing back to their own location), the
  // positions it writes; edges grouped by target.
  std::vector<std::size_t> writtenStart(facts.size() + 1, 0);
  std::vector<std::size_t> written;
  std::vector<std::size_t> incomingStart(count + 1, 0);
  for (std::size_t e = 0; e < facts.size(); ++e) {
    const EdgeFacts& f = facts[e];
    positionsOf(f.written.begin(), f.written.end(), [&](std::size_t k) { written.push_back(k); });
    writtenStart[e + 1] = written.size();
    if (f.source != f.target) {
      ++incomingStart[static_cast<std::size_t>(f.target->localIndex) + 1];
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    incomingStart[i + 1] += incomingStart[i];
  }
  std::vector<std::size_t> incoming(incomingStart[count]);
  {
    std::vector<std::size_t> next(incomingStart.begin(), incomingStart.end() - 1);
    for (std::size_t e = 0; e < facts.size(); ++e) {
      if (facts[e].source != facts[e].target) {
        incoming[next[static_cast<std::size_t>(facts[e].target->localIndex)]++] = e;
      }
    }
  }

  // Each location waits at most once at a time: a ring of `count` entries.
  std::vector<std::size_t> waiting(count);
  std::vector<bool> queued(count, true);
  for (std::size_t i = 0; i < count; ++i) {
    waiting[i] = i;
  }
  for (std::size_t head = 0, size = count; size != 0; --size, head = (head + 1) % count) {
    const std::size_t target = waiting[head];
    queued[target] = false;
    const uint64_t* live = rows.data() + target * words;
    for (std::size_t k = incomingStart[target]; k < incomingStart[target + 1]; ++k) {
      const std::size_t e = incoming[k];
      uint64_t* source = row(facts[e].source);
      const std::size_t* kill = written.data() + writtenStart[e];
      const std::size_t* killEnd = written.data() + writtenStart[e + 1];
      bool grew = false;
      for (std::size_t w = 0; w < words; ++w) {
        uint64_t carried = live[w];
        for (; kill != killEnd && *kill / 64 == w; ++kill) {
          carried &= ~(uint64_t{1} << (*kill % 64));
        }
        const uint64_t before = source[w];
        source[w] = before | carried;
        grew = grew || source[w] != before;
      }
      const auto s = static_cast<std::size_t>(facts[e].source->localIndex);
      if (grew && !queued[s]) {
        queued[s] = true;
        waiting[(head + size) % count] = s;
        ++size;
      }
    }
  }

  // Equal rows share one set: rows are hashed, and a hit is confirmed by
  // comparing the rows.
  std::unordered_map<uint64_t, std::vector<std::pair<const uint64_t*, IndexSet>>> made;
  for (Location* location : locations) {
    const uint64_t* own = row(location);
    uint64_t hash = 14695981039346656037ull;
    for (std::size_t w = 0; w < words; ++w) {
      hash = (hash ^ own[w]) * 1099511628211ull;
    }
    std::vector<std::pair<const uint64_t*, IndexSet>>& candidates = made[hash];
    auto same = std::find_if(candidates.begin(), candidates.end(),
                             [&](const auto& c) { return std::equal(own, own + words, c.first); });
    if (same != candidates.end()) {
      location->liveVariables = same->second;
      continue;
    }
    // The set keeps this array: sized exactly, not by doubling.
    std::size_t size = 0;
    for (std::size_t w = 0; w < words; ++w) {
      size += static_cast<std::size_t>(std::popcount(own[w]));
    }
    std::vector<int> members;
    members.reserve(size);
    for (std::size_t w = 0; w < words; ++w) {
      for (uint64_t bits = own[w]; bits != 0; bits &= bits - 1) {
        members.push_back(universe[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))]);
      }
    }
    location->liveVariables = IndexSet::fromSorted(std::move(members));
    candidates.emplace_back(own, location->liveVariables);
  }
}
}  // namespace

Process::Process(std::size_t locationCount, std::string name)
    : locations(locationCount, nullptr), name(std::move(name)) {}

Process::~Process() = default;

void Process::accept(ModelVisitor& visitor) {
  for (Location* location : locations) {
    if (location != nullptr) {
      location->accept(visitor);
    }
  }
  for (const ObjectRef<Edge>& edge : edges) {
    edge->accept(visitor);
  }
  visitor.visitProcess(*this);
}

void Process::setLocationAt(std::size_t i, Location* location) {
  if (i >= locations.size()) {
    throw Bug("Process " + name + " has no location slot " + std::to_string(i));
  }
  locations[i] = location;
}

void Process::setEdges(const std::vector<ObjectRef<Edge>>& newEdges) { edges = newEdges; }

void Process::setIoChannelBit1(int id) { setIoChannelBit(inputChannels, id); }
void Process::setIoChannelBit2(int id) { setIoChannelBit(outputChannels, id); }
void Process::setIoChannelBit3(int id) { setIoChannelBit(cspChannels, id); }

void Process::copyIoChannelSets(uint32_t* inputs, uint32_t* outputs) const {
  copyIoChannels(inputChannels, inputs);
  copyIoChannels(outputChannels, outputs);
}

void Process::setup(const System& system, bool copiesClocks) {
  const ChannelTable& channelTable = ChannelTable::global();
  const std::size_t count = locations.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (locations[i] == nullptr) {
      throw Bug("Process " + name + " has no location at index " + std::to_string(i));
    }
  }
  if (initialLocation == nullptr) {
    throw Bug("Process " + name + " has no initial location");
  }
  auto ownLocal = [&](const Location* location) {
    if (location == nullptr || location->localIndex < 0 || static_cast<std::size_t>(location->localIndex) >= count ||
        locations[static_cast<std::size_t>(location->localIndex)] != location) {
      throw Bug("An edge of process " + name + " leads from or to a location of another process");
    }
    return static_cast<std::size_t>(location->localIndex);
  };
  ownLocal(initialLocation);

  // 1. Channel sets of the locations (and the lists derived with them, so a
  // second set-up starts from scratch).
  for (Location* location : locations) {
    location->resetChannelPairs(channelTable.size());
    location->urgentEdges.clear();
    location->urgentBroadcastSends.clear();
  }

  // 2. Owner, outgoing and incoming lists, channel pairs and urgent lists.
  outgoing.assign(count, {});
  incoming.assign(count, {});
  {
    // The lists are kept: sized exactly, not by doubling.
    std::vector<std::size_t> leaving(count, 0);
    std::vector<std::size_t> entering(count, 0);
    for (const ObjectRef<Edge>& edge : edges) {
      ++leaving[ownLocal(edge->source)];
      ++entering[ownLocal(edge->target)];
    }
    for (std::size_t i = 0; i < count; ++i) {
      outgoing[i].reserve(leaving[i]);
      incoming[i].reserve(entering[i]);
    }
  }
  for (const ObjectRef<Edge>& edge : edges) {
    edge->setProcess(this);
    Location* source = edge->source;
    outgoing[ownLocal(source)].push_back(edge);
    incoming[ownLocal(edge->target)].push_back(edge);
    bool anyUrgent = false;
    bool anyBroadcast = false;
    for (int id : edge->syncIds) {
      const int64_t magnitude = id < 0 ? -int64_t{id} : int64_t{id};
      if (magnitude < 1 || magnitude > static_cast<int64_t>(channelTable.size())) {
        throw Bug("An edge of process " + name + " synchronises on channel id " + std::to_string(id) +
                  " outside the channel table");
      }
      const ChannelEntry& channel = channelTable.channel(static_cast<int>(magnitude));
      anyUrgent = anyUrgent || channel.urgent;
      anyBroadcast = anyBroadcast || channel.broadcast;
      if (!channel.broadcast) {
        if (channel.urgent) {
          source->urgentChannels.markSync(id);
        }
        source->channels.markSync(id);
      }
    }
    if (anyUrgent) {
      if (!anyBroadcast) {
        source->addUrgentEdge(edge);
      } else if (*edge->syncIds.begin() > 0) {
        source->addUrgentBroadcastSend(edge);
      }
    }
  }

  // 3. Locations entered by a back edge.
  markLoopEntries();

  // 4. Bounds of each location: its invariant, the clock guards and updates
  // of its outgoing edges.
  for (std::size_t i = 0; i < count; ++i) {
    ExtrapolationInfo own;
    own.visitLocation(*locations[i]);
    for (const ObjectRef<Edge>& edge : outgoing[i]) {
      own.visitEdge(*edge);
    }
    locations[i]->extrapolation.merge(own);
  }

  std::vector<EdgeFacts> facts;
  facts.reserve(edges.size());
  for (const ObjectRef<Edge>& edge : edges) {
    facts.push_back(factsOf(*edge, system, copiesClocks));
  }

  // 5. Bounds flow backwards along edges, except those of the clocks an edge
  // assigns; with clock copies, an assigned clock's bounds move to the clocks
  // it is assigned from.
  flowBackwards(facts, [](Location* location) -> ExtrapolationInfo& { return location->extrapolation; });

  // 6. Live variables: what the location's invariant and outgoing edges
  // read, then what is live after an edge and not written by it, to the
  // least fixed point.
  setupLiveVariables(locations, facts);

  // 7. Active clocks of the locations, used clocks of the edges.
  const int clocks = static_cast<int>(system.clockCount());
  for (Location* location : locations) {
    location->computeActiveClocks(clocks);
  }
  ClockBitsPool usedClocks;
  for (const ObjectRef<Edge>& edge : edges) {
    edge->computeUsedClocks(system, &usedClocks);
  }
}

std::vector<ExtrapolationInfo> Process::copiedQueryBounds(const System& system, const ExtrapolationInfo& query) const {
  std::vector<ExtrapolationInfo> bounds(locations.size(), query);
  std::vector<EdgeFacts> facts;
  facts.reserve(edges.size());
  for (const ObjectRef<Edge>& edge : edges) {
    facts.push_back(factsOf(*edge, system, true));
  }
  // The set-up's flow, from the query in every location.
  flowBackwards(facts, [&](const Location* location) -> ExtrapolationInfo& {
    return bounds.at(static_cast<std::size_t>(location->localIndex));
  });
  return bounds;
}

void Process::flowClockCopies(const System& system) {
  if (!system.copiesClocks || (system.processes().size() < 2 && system.untracedClockCopies.empty())) {
    return;
  }
  flowThroughSystem(system, systemFacts(system),
                    [](Location* location) -> ExtrapolationInfo& { return location->extrapolation; });
  const int clocks = static_cast<int>(system.clockCount());
  for (const ObjectRef<Process>& process : system.processes()) {
    for (Location* location : process->locations) {
      location->computeActiveClocks(clocks);
    }
  }
}

std::vector<ExtrapolationInfo> Process::systemCopiedQueryBounds(const System& system, const ExtrapolationInfo& query) {
  std::vector<ExtrapolationInfo> bounds(system.locations().size(), query);
  flowThroughSystem(system, systemFacts(system), [&](const Location* location) -> ExtrapolationInfo& {
    return bounds.at(static_cast<std::size_t>(location->index));
  });
  return bounds;
}

// Depth-first search from the initial location over the outgoing edges in
// edge order; an edge to a location on the current path marks that location.
// The search keeps its own stack of (location, next edge) frames, visiting in
// the order of the recursive search, so that templates with very long chains
// of locations cannot overflow the thread's stack.
void Process::markLoopEntries() {
  enum class Mark : uint8_t { unvisited, onPath, finished };
  struct Frame {
    std::size_t location;
    std::size_t nextEdge;
  };
  std::vector<Mark> marks(locations.size(), Mark::unvisited);
  std::vector<Frame> stack;
  const auto start = static_cast<std::size_t>(initialLocation->localIndex);
  marks[start] = Mark::onPath;
  stack.push_back({start, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::vector<ObjectRef<Edge>>& leaving = outgoing[frame.location];
    if (frame.nextEdge == leaving.size()) {
      marks[frame.location] = Mark::finished;
      stack.pop_back();
      continue;
    }
    Location* target = leaving[frame.nextEdge++]->target;
    const auto next = static_cast<std::size_t>(target->localIndex);
    if (marks[next] == Mark::onPath) {
      target->loopEntry = true;
    } else if (marks[next] == Mark::unvisited) {
      marks[next] = Mark::onPath;
      stack.push_back({next, 0});
    }
  }
}

void Process::dump(std::ostream& out) const {
  out << "Process: " << name << "\n";
  out << "  Process with " << locations.size() << " states.\n";
  out << "States:\n";
  for (const Location* location : locations) {
    if (location == nullptr) {
      continue;
    }
    if (location->loopEntry) {
      out << "  +" << location->name << "+ ";
    } else {
      out << "  " << location->name << " ";
    }
    location->dump(out);
    out << "\n";
  }
  out << "Edges: \n";
  for (const ObjectRef<Edge>& edge : edges) {
    out << "  ";
    edge->print(out, 0);
    out << "\n";
  }
  out << "\n";
}
