#pragma once
// ClockGrowth: proves that a clock grows without bound over the states that
// satisfy a condition, on the finite symbolic graph of the model.
//
// A supremum query over a clock x cannot be answered by a plain search that
// keeps x exact: when x is never reset on some loop, every turn of the loop
// gives a new zone and the search never ends. The driver therefore searches
// first with x extrapolated at a finite bound; when that search leaves x
// above the bound, this class decides whether x is really unbounded.
//
// The graph. explore() builds the symbolic graph of the model with the
// driver's own successor stages (transition, copy, successor, delay,
// canonize, extrapolation; no symmetry reduction, no sorting, no stored-state
// inclusion): a node is a discrete state (locations, variables and meta
// variables) with a federation, two nodes are one only when both parts are
// equal, and every edge leads from a node to the node holding exactly the
// state the stages computed from it. With a finite extrapolation the graph
// is finite; a node budget bounds the work.
//
// The proof. growsWithoutBound(x, condition) answers true when the graph has
//   (1) a strongly connected part C whose edges do not write x (no clock
//       assignment the updates of the transition make when run from the
//       arc's source: in the update itself, on the path it takes, or in a
//       function it calls), with
//   (2) a window inside C: an edge e1 after which a clock c is at most u
//       (upper bound of c in the successor zone before the delay), a path in
//       C from the target of e1 to the source of an edge e2 on which no
//       edge writes c, and c at least u + 1 in every valuation from which e2
//       can be taken (lower bound of c in the source zone narrowed by the
//       clock guards of e2),
//   (3) a path from C, without writing x, to a node where the condition can
//       hold (its evaluation leaves a non-empty zone).
// Why that makes x unbounded. Let the cycle L go from e1 through the window
// path, e2, and back through C to e1 (C is strongly connected). For every n
// the graph has the path P_n = (initial node to L) . L^n . (L to the node of
// (3)). Each step of P_n is an exact successor followed by extrapolation,
// and the extrapolations the driver allows here (per-location maximal
// constants, lower/upper bounds, inactive clocks freed) only add valuations
// that a reachable valuation simulates, with the same delays, the same edges
// and the same truth of every guard, invariant and query constraint (their
// constants are within the bounds). So some concrete run follows the edges
// of P_n and ends in a state where the condition holds. Every valuation of
// that run lies in the zone of its node (the graph over-approximates the
// runs that follow its edges), so in every turn of L the clock c enters the
// window at most u and leaves it at least u + 1 without being written: each
// turn lets at least one time unit pass (no clock runs faster than time). x
// is written neither on L nor on the tail and runs with time (the driver
// does not use this class for models with clock rates), so it ends above n.
// Hence the supremum of x over the condition is infinite. The converse does
// not hold: false means "not proven", and the caller keeps its exact search.
//
// Preconditions (the caller's): no symmetry reduction in the graph (the
// class does not add that stage), an extrapolation stage of the kinds above
// (no difference extrapolation), a model without clock rates.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pipeline/ConnectableCollection.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "runtime/System.h"
#include "storage/Successor.h"

class FilterConfiguration;

class ClockGrowth {
 public:
  /**
   * Builds the successor chain from the configuration's stages (it must
   * hold a transition and a delay stage; the others are optional), gives
   * every stage its settings through `configure` (the driver's shared
   * settings, the extrapolation constants included) and prepares it. The
   * system and the configuration must outlive the object.
   */
  ClockGrowth(FilterConfiguration& configuration, System& system,
              const std::function<void(pipeline::Connectable&)>& configure, std::size_t nodeBudget);
  ~ClockGrowth();
  ClockGrowth(const ClockGrowth&) = delete;
  ClockGrowth& operator=(const ClockGrowth&) = delete;

  /**
   * Builds the graph from the system's initial state. False when the graph
   * has more than the node budget (or more than 16 arcs per node of it), or
   * when a state of it cannot be evaluated (CannotEvaluateExpression): it is
   * then incomplete and growsWithoutBound answers false. Other exceptions of
   * the stages pass through.
   */
  bool explore();

  /**
   * True when the graph proves that `clock` exceeds every bound over the
   * states where `condition` holds (see the header comment); false when it
   * does not prove it, also for an incomplete graph and when the condition
   * cannot be evaluated on some node (CannotEvaluateExpression). The
   * condition is evaluated on copies of the nodes' states.
   */
  bool growsWithoutBound(int clock, Expression& condition);

  /** Nodes in the graph (for tests and statistics). */
  std::size_t nodeCount() const { return nodes.size(); }

 private:
  struct Arc {
    std::size_t source;
    std::size_t target;
    Edge* const* transition;
  };
  class Capture;
  class Collector;

  /** Upper bound of the clock after the arc's transition, before the delay. */
  int64_t entryUpper(std::size_t arc, std::size_t clock) const { return arcBounds[arc * 2 * clocks + clock]; }
  /** Lower bound of the clock where the arc's transition is taken. */
  int64_t guardLower(std::size_t arc, std::size_t clock) const { return arcBounds[arc * 2 * clocks + clocks + clock]; }

  /** The node of the state (taking it over), a new one when no node holds the same state. */
  std::size_t nodeOf(SymbolicState* state);
  /** Whether the updates of the arc's transition, run from its source, assign the clock. */
  bool writes(std::size_t arc, int clock) const { return arcWrites[arc * clocks + static_cast<std::size_t>(clock)]; }
  /** Bounds of the arc about to be added: the successor before its delay. */
  void captureEntry(const Successor& item);
  /** Adds the arc from the node being expanded to the node of the state. */
  void collect(SymbolicState* state);

  System& system;
  std::size_t budget;
  std::size_t clocks;
  pipeline::ConnectableCollection members;
  pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
  pipeline::Filter<Successor, Successor>* delay = nullptr;
  Capture* capture = nullptr;
  Collector* collector = nullptr;

  std::vector<SymbolicState*> nodes;
  std::unordered_multimap<uint32_t, std::size_t> index;
  std::vector<Arc> arcs;
  // Per arc, 2 * clocks values: first the upper bound of every clock after
  // the transition, before the delay; then the lower bound of every clock
  // where the transition is taken.
  std::vector<int32_t> arcBounds;
  // Per arc, one flag per clock: the updates of its transition assign the
  // clock when run from the arc's source.
  std::vector<bool> arcWrites;
  bool complete = false;
  bool overBudget = false;

  // The node being expanded (none for the initial state) and the bounds of
  // the transition whose successor is on its way to the collector.
  std::size_t expanding = 0;
  bool hasSource = false;
  Edge* const* pendingTransition = nullptr;
  std::vector<int32_t> pending;
  std::vector<bool> pendingWrites;
};
