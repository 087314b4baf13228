#pragma once
// Edge: one edge of one process in the compiled model. It holds the compiled
// guard (split into a discrete part `guard`, the whole guard as byte code, and
// the clock part `clockGuard`), the synchronisation, the update and the
// probability weight, the texts the model wrote for them, and the numbers by
// which the graphical client knows the edge.
//
// A transition of the network is an interned tuple of edges, one per
// participating process (runtime/EdgeTupleTable.h); stages compare
// transitions by pointer identity.
//
// Lifecycle: created and labelled by the compiler, handed to its process,
// completed by the process set-up (owning process, outgoing and incoming
// lists, used clocks); afterwards only `visits` and `distance` change.
// Edges are counted; processes and locations hold references to them, and an
// edge refers back to its locations and process by plain pointers.

#include <cstdint>
#include <forward_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/Object.h"
#include "runtime/Expression.h"
#include "runtime/ModelVisitor.h"

class Location;
class Process;
class PublicState;
class System;

class Edge : public base::Object, public ModelElement {
 public:
  std::string guardText;
  // The synchronisation as written; "tau" for an edge without one.
  std::string syncText;
  std::string updateText;
  std::string weightText;
  Location* source = nullptr;
  Location* target = nullptr;
  // The owning process (set by the process set-up).
  Process* process = nullptr;
  // Numbers of the template's edge records this edge stands for, most
  // recently added first: an edge composed of an edge into a branchpoint and
  // one of its branches carries the branch's number, then the incoming one's.
  std::forward_list<int> clientIds;
  bool controllable = false;
  // Evaluates to +id (send on channel id), -id (receive) or 0 (none).
  ExpressionRef sync;
  // The part of the guard that constrains clocks.
  ExpressionRef clockGuard;
  // The whole guard as byte code; evaluated on the discrete state.
  ExpressionRef guard;
  ExpressionRef update;
  ExpressionRef weight;
  // 0 for an ordinary edge; for an edge composed through a branchpoint,
  // 1 + the number of the edge into the branchpoint (the compiler sets it).
  int branchGroup = 0;
  // Every synchronisation id `sync` can yield.
  std::set<int> syncIds;
  // One bit per clock the edge reads or writes ((clocks+31)/32 words; empty
  // before the set-up).
  std::vector<uint32_t> usedClocks;
  // Number of times concrete runs took the edge.
  int visits = 0;
  // Work field of the distance analysis of the exploration.
  int distance = -1;

  // Empty texts, no expressions, no ids.
  Edge();
  ~Edge() override;
  Edge(const Edge&) = delete;
  Edge& operator=(const Edge&) = delete;

  // Calls visitEdge(*this).
  void accept(ModelVisitor& visitor) override;

  void setWeight(ExpressionRef weight, std::string text);
  void setGuard(ExpressionRef guard, ExpressionRef clockGuard, std::string text);
  void setUpdate(ExpressionRef update, std::string text);
  void setSync(ExpressionRef sync, const std::set<int>& ids, std::string text);
  // clockGuard := ClockExpr::conjoin(clockGuard, expression); appends
  // " && (" text ")" to the guard text.
  void addClockGuard(ExpressionRef expression, const std::string& text);
  void setProcess(Process* owner) { process = owner; }

  // The synchronisation value on the state: +id sends on channel id, -id
  // receives, 0 none (also without a synchronisation expression).
  int32_t synchronisation(PublicState* state) const;
  // The discrete guard holds on the state (true without a guard).
  bool satisfiesGuard(PublicState* state) const;
  // The clock guard holds on the state (true without one). On a symbolic
  // state this narrows the zone to the guard and answers whether something
  // is left.
  bool satisfiesClockGuard(PublicState* state) const;

  // The update's write set.
  std::set<int> writtenVariables() const;
  // The union of the read sets of clockGuard, guard, sync and update (the
  // weight is not included); an absent expression reads nothing.
  std::set<int> readVariables() const;
  // usedClocks := one bit per clock of the system among the clocks of
  // readVariables() and writtenVariables().
  void computeUsedClocks(const System& system);

  // One line per client number k, in list order: pid " " k+1. Needs the
  // process (Bug without one).
  void printEdgeIds(std::ostream& out) const;
  // indent tabs, "P.source->P.target { ", indent tabs, then guard, sync and
  // update texts separated by ", " and " }"; no newline. Needs the process
  // and both locations (Bug otherwise).
  void print(std::ostream& out, int indent) const;
  // Raises Bug "Edge::print() should NOT be used !!".
  [[noreturn]] void print() const;
};

// Edges of a tuple that need the Edge class (the other tuple helpers are in
// runtime/EdgeTupleTable.h).

// True when every edge of the tuple is controllable (true for the empty tuple).
bool isControllableTuple(Edge* const* tuple);
// Each edge as Edge::print with indentation 0 writes it, each followed by a
// newline.
void printEdgeTuple(std::ostream& out, Edge* const* tuple);
