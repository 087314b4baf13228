#pragma once
// Process: one instance of a template in the compiled model. It holds its
// locations (owned by the system's location store), its edges, the edges
// leaving and entering each location, the channels of its IO declaration, its
// names, priority and group.
//
// The compiler builds it and the system registers it (giving it its pid).
// Before any exploration the driver runs setup() through
// System::setupProcesses, which derives per-location data the exploration
// needs: the channels and urgent edges leaving each location, the locations
// entered by a back edge, the extrapolation bounds of each location
// propagated backwards to a fixed point, the live variables and the active
// clocks. Afterwards the process is read-only.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "runtime/Edge.h"
#include "runtime/ModelVisitor.h"

class ExtrapolationInfo;
class Location;
class System;
class Variable;

class Process : public base::Object, public ModelElement {
 public:
  // The template's initial location (set by the compiler after the locations).
  Location* initialLocation = nullptr;
  // By local index; null until setLocationAt. Not owned.
  std::vector<Location*> locations;
  // Per local location index, the edges leaving / entering it, in edge order
  // (filled by setup()).
  std::vector<std::vector<ObjectRef<Edge>>> outgoing;
  std::vector<std::vector<ObjectRef<Edge>>> incoming;
  // All edges, in compilation order.
  std::vector<ObjectRef<Edge>> edges;
  // The channels named in the receive, send and CSP lists of the IO
  // declaration, bit id per channel id (channels/32 + 1 words); empty when the
  // list names no channel.
  std::vector<uint32_t> inputChannels;
  std::vector<uint32_t> outputChannels;
  std::vector<uint32_t> cspChannels;
  // Process id: -1 until the system registers the process.
  int pid = -1;
  std::string name;
  std::string templateName;
  // (parameter name, text of the bound argument) for each bound parameter.
  std::vector<std::pair<std::string, std::string>> parameterBindings;
  // The declared process priority (0 when none; never negative).
  int priority = 0;
  // Group number, -1 when none.
  int group = -1;
  // The process's own clock variables, appended by the compiler.
  std::vector<Variable*> ownClocks;

  // An empty process with `locationCount` location slots.
  Process(std::size_t locationCount, std::string name);
  ~Process() override;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Gives each location (local-index order), then each edge (edge order) to
  // the visitor, then calls visitProcess(*this).
  void accept(ModelVisitor& visitor) override;

  // Entry i of `locations` (i < locations.size(); Bug otherwise).
  void setLocationAt(std::size_t i, Location* location);
  // Replaces the edges by the given ones (references taken).
  void setEdges(const std::vector<ObjectRef<Edge>>& edges);

  // Set the channel's bit in inputChannels, outputChannels and cspChannels,
  // allocating the array (channel count/32 + 1 words of the process-wide
  // channel table) first when needed. id outside 1..channel count: Bug.
  void setIoChannelBit1(int id);
  void setIoChannelBit2(int id);
  void setIoChannelBit3(int id);
  // Copies the input and output arrays into caller arrays of channel
  // count/32 + 1 words; an absent array copies as zeros.
  void copyIoChannelSets(uint32_t* inputs, uint32_t* outputs) const;

  // The set-up described at the top of this header, for the system's channel
  // table, clocks and variables. copiesClocks makes the bounds of a clock
  // assigned from other clocks flow back to those clocks. Needs every
  // location slot and the initial location set (Bug otherwise). Running it
  // again gives the same result.
  void setup(const System& system, bool copiesClocks);

  // The bounds that `query`, which holds in every location, gives each
  // location of this process (local-index order) once they flow backwards
  // along the edges as setup() lets the locations' own bounds flow with
  // clock copies: a bound of a clock an edge assigns from other clocks
  // becomes a bound of those clocks at the edge's source, and from there of
  // the locations before it up to an edge that assigns them. Each entry
  // holds at least `query`. The flow is a least fixed point of joins, so
  // merging an entry with the location's own bounds gives the bounds setup()
  // would have found with the query's constants in every location.
  std::vector<ExtrapolationInfo> copiedQueryBounds(const System& system, const ExtrapolationInfo& query) const;

  // Where the system copies clocks, once every process is set up: a clock's
  // value can also reach another clock where the flow of one process does
  // not see it, and the bounds follow it there too, to a least fixed point
  // over all processes.
  //  - Across processes: at an edge that copies y into x, the bounds any
  //    other process gives y (in any of its locations) become bounds of x
  //    at the edge's source, as y's bounds at the edge's target do.
  //  - Copies the edge flow does not follow (System::untracedClockCopies: in
  //    functions, through reference parameters or array elements of a
  //    variable index, outside edges): the copied clock keeps, in every
  //    state, the bounds the clocks it may be copied into have anywhere.
  //    Every state holds one location of each process and the extrapolation
  //    stages take the largest bound over a state's locations, so these
  //    bounds go to every location of the first process only.
  // Recomputes the active clocks of the locations afterwards. Does nothing
  // when the system copies no clock, or when it has one process and every
  // copy is followed by its edge.
  static void flowClockCopies(const System& system);

  // copiedQueryBounds over the whole system, by Location::index, with the
  // flows of flowClockCopies: the query's bounds once they follow every
  // clock copy backwards. Merging an entry with the location's record gives
  // what the set-up would have found with the query's constants in every
  // location.
  static std::vector<ExtrapolationInfo> systemCopiedQueryBounds(const System& system, const ExtrapolationInfo& query);

  // Debugging dump of the locations (back-edge targets in "+name+") and
  // edges.
  void dump(std::ostream& out) const;

 private:
  void markLoopEntries();
};
