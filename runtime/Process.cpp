#include "runtime/Process.h"

#include <algorithm>
#include <cstdint>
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
  std::set<int> written;
  std::set<int> read;
  std::set<int> writtenClocks;
  std::set<int> readClocks;
};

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
    EdgeFacts f{edge->source, edge->target, edge->writtenVariables(), edge->readVariables(), {}, {}};
    f.writtenClocks = system.clocksOf(f.written);
    f.readClocks = system.clocksOf(f.read);
    facts.push_back(std::move(f));
  }

  // 5. Bounds flow backwards along edges, except those of the clocks an edge
  // assigns; with clock copies, an assigned clock's bounds move to the clocks
  // it is assigned from. Bounds only grow, so the passes end. A self-loop
  // cannot add anything of its own location to it.
  for (bool changed = true; changed;) {
    changed = false;
    for (const EdgeFacts& f : facts) {
      if (f.source != f.target && f.source->extrapolation.mergeExcept(f.target->extrapolation, f.writtenClocks)) {
        changed = true;
      }
      if (copiesClocks && !f.readClocks.empty() &&
          f.source->extrapolation.merge(f.target->extrapolation.transfer(f.writtenClocks, f.readClocks))) {
        changed = true;
      }
    }
  }

  // 6. Live variables: what the outgoing edges read, then what is live after
  // an edge and not written by it, to a fixed point.
  for (std::size_t i = 0; i < count; ++i) {
    for (const ObjectRef<Edge>& edge : outgoing[i]) {
      locations[i]->addLiveVariables(edge->readVariables());
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const EdgeFacts& f : facts) {
      if (f.source != f.target && f.source->addLiveFrom(f.target->liveVariables, f.written)) {
        changed = true;
      }
    }
  }

  // 7. Active clocks of the locations, used clocks of the edges.
  const int clocks = static_cast<int>(system.clockCount());
  for (Location* location : locations) {
    location->computeActiveClocks(clocks);
  }
  for (const ObjectRef<Edge>& edge : edges) {
    edge->computeUsedClocks(system);
  }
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
