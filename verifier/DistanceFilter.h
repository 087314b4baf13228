#pragma once
// The distance heuristic of the closest-to-target search: the stage
// "distance-filter" (DistanceFilter), the static analysis it is built on
// (DistanceAnalysis), the scan of a query for the deadlock predicate
// (DeadlockScanner) and the reader of the integer tuning variables
// (readIntEnvironment).
//
// DistanceAnalysis builds a dependency graph over the edges of the compiled
// model: control flow inside a process, variables written by one process and
// read by another, and synchronisation partners. Starting from the edges that
// can make the query true, every edge gets a distance to the target by
// backward relaxation; each location gets the distance of the last outgoing
// edge whose distance improved. The results are written into the model's
// work fields (Edge::distance, Location::distance, Location::distanceMark)
// and stay there until the next analysis.
//
// DistanceFilter, behind the successor stage when the driver chose the
// closest-to-target order (verifier:TARGET_ORDER), writes an estimate of each
// successor's distance to the target into the state's "#dist" variable, which
// the waiting order reads. A successor the estimate cannot reach the target
// from is not dropped: it gets the infinite distance and is passed on, so the
// order explores it last. The estimate is a heuristic only; dropping would
// prune reachable states whenever the analysis misses a dependency (a query
// on variables nobody writes, or on clocks without ZORVEL_DIST_CLOCKS).
//
// Distances are int32_t. DistanceAnalysis::INFINITE_DISTANCE (0x7fffffff)
// means "the target cannot be reached"; sums saturate at 0x7ffffffe so a
// finite distance never becomes infinite or negative by overflow.
//
// Tuning (environment, read at each prepare): ZORVEL_DIST_EDGE (3),
// ZORVEL_DIST_PROC (1), ZORVEL_DIST_PROCL (0), ZORVEL_DIST_PROCE (0),
// ZORVEL_DIST_COST (0), ZORVEL_DIST_XCOST (1); ZORVEL_DIST_CLOCKS (present
// with any value, even empty: clocks count as variables); ZORVEL_DIST_MAP
// (the file the dependency graph is written to in the dot language). An
// integer setting out of the int range ends the process (readIntEnvironment).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "runtime/ExpressionVisitor.h"
#include "runtime/System.h"
#include "storage/Successor.h"

class Edge;
class FilterConfiguration;
class Location;
class Process;
class Variable;

/**
 * The integer value of the environment variable `name`: `defaultValue` when
 * it is unset; otherwise the leading decimal integer of its text (leading
 * white space and a sign allowed, trailing text ignored, text without digits
 * gives 0). A number outside the int32_t range writes
 * `Error reading "NAME" variable` and a newline to standard error and ends
 * the process with exit code 1: the operator's setting cannot be honoured and
 * a search with a silently clamped weight would mislead.
 */
int32_t readIntEnvironment(const char* name, int32_t defaultValue);

/**
 * Notes whether an expression mentions the deadlock predicate, negated or
 * not. Give it to Expression::accept; every other visit does nothing.
 */
class DeadlockScanner : public ExpressionVisitor {
 public:
  void visitDeadlockExpr(const DeadlockExpr&) override { found_ = true; }
  void visitNotDeadlockExpr(const NotDeadlockExpr&) override { found_ = true; }

  /** A deadlock predicate was visited since construction. */
  bool found() const { return found_; }

 private:
  bool found_ = false;
};

/**
 * The static distance analysis of one compiled system. Built once per
 * prepare of the filter; it is not used on the per-state path except through
 * the distances it writes into the model.
 *
 * The system must have been set up (System::setupProcesses: the incoming and
 * outgoing edge lists). Construction reads the weights from the environment
 * (readIntEnvironment may end the process), collects the readers, writers,
 * senders and receivers, and marks the locations the analysis considers
 * reachable (markReachable).
 */
class DistanceAnalysis {
 public:
  static constexpr int32_t INFINITE_DISTANCE = 0x7fffffff;
  /** What a finite sum saturates to: one below infinity. */
  static constexpr int32_t SATURATED_DISTANCE = 0x7ffffffe;

  /**
   * x + y in 32-bit arithmetic, except: infinity + anything is infinity; a
   * sum that equals infinity or wraps below x (an overflow, and also any
   * negative y) becomes SATURATED_DISTANCE.
   */
  static int32_t saturatingSum(int32_t x, int32_t y);

  explicit DistanceAnalysis(ObjectRef<System> system);
  DistanceAnalysis(const DistanceAnalysis&) = delete;
  DistanceAnalysis& operator=(const DistanceAnalysis&) = delete;

  /**
   * Seeds the target of `query` and relaxes the distances: every location
   * and edge distance becomes infinity, then each variable the query reads
   * (ascending index) seeds distance 1 on the edges entering the location it
   * names, or on the edges writing it. True when some variable seeded; else
   * true exactly when the query mentions no deadlock predicate (the filter is
   * enabled, with every distance infinite). May be called again.
   */
  bool analyseTarget(const Expression& query);

  /**
   * The edge can take part in a transition as far as the analysis sees: its
   * source location is marked and it has no synchronisation, or one of its
   * channel ids (ascending) is 0, a broadcast send, a send with a receiver
   * edge in another process whose source is marked, or a receive with such a
   * sender.
   */
  bool canFire(const Edge& edge) const;

  /** Every reader and writer edge of the variable belongs to `process`. */
  bool isLocalVariable(int variable, const Process& process) const;

  /**
   * distance + process weight + location weight x locations of `process` +
   * edge-count weight x edges of `process`, each step a saturating sum (a
   * product beyond the int range is clamped to it first); infinity stays
   * infinity.
   */
  int32_t addProcessCost(int32_t distance, const Process& process) const;

  /**
   * Writes the dependency graph in the dot language: the weights, the
   * processes with a finite edge distance (with their smallest and largest
   * edge distance), the variables and channels through which they depend on
   * each other, and the names of the irrelevant processes. Processes,
   * variables and channels are listed by ascending pid, index and channel
   * number. Reflects the last analyseTarget.
   */
  void dumpDot(std::ostream& out) const;

  int32_t edgeWeight() const { return edgeWeight_; }
  int32_t processWeight() const { return processWeight_; }
  int32_t locationWeight() const { return locationWeight_; }
  int32_t edgeCountWeight() const { return edgeCountWeight_; }
  bool analysesClocks() const { return clocks_; }

 private:
  using EdgeList = std::vector<Edge*>;
  struct ProcessRecord;

  // The variable counts as a dependency (clocks only with the clock flag).
  bool counts(int variable) const;
  bool isBroadcast(int channel) const;
  const EdgeList& writersOf(int variable) const;
  const EdgeList& readersOf(int variable) const;
  const EdgeList& sendersOf(int channel) const;
  const EdgeList& receiversOf(int channel) const;
  void addVariables(Edge* edge, const Expression* expression);
  void markReachable();
  // Depth-first relaxation with an explicit stack (no recursion on long
  // chains): the same order in which a recursive relaxation would visit.
  void relax(Edge* edge, int32_t distance);
  void pushDependencies(Edge* edge, int32_t distance);
  void addWriterDependencies(const Expression* expression, const Process& process, int32_t distance);
  ProcessRecord recordOf(const Process& process) const;

  std::vector<EdgeList> writers_;    // by variable index
  std::vector<EdgeList> readers_;    // by variable index
  std::vector<EdgeList> senders_;    // by channel number (id in the channel table)
  std::vector<EdgeList> receivers_;  // by channel number
  int32_t edgeWeight_;
  int32_t processWeight_;
  int32_t locationWeight_;
  int32_t edgeCountWeight_;
  bool clocks_;
  ObjectRef<System> system_;
  std::size_t processCount_;
  // Pending relaxations of relax(), kept to reuse its capacity.
  std::vector<std::pair<Edge*, int32_t>> work_;
  std::vector<std::pair<Edge*, int32_t>> batch_;
};

/**
 * The stage "distance-filter": pipeline::Filter<Successor, Successor>.
 *
 * Settings: verifier:SYSTEM (counted), verifier:EXPRESSION (the query,
 * counted), verifier:TARGET_ORDER (switches the heuristic on). Without the
 * target order, prepare builds nothing and put forwards every item unchanged.
 *
 * prepare (target order only): rebuilds the analysis, enables the filter when
 * DistanceAnalysis::analyseTarget says so, writes the graph to the file named
 * by ZORVEL_DIST_MAP when set (a file that cannot be opened is skipped
 * silently), finds "#dist" and reads ZORVEL_DIST_COST and ZORVEL_DIST_XCOST.
 * Raises Bug when the system or the query is missing, or when the filter is
 * enabled and the system has no "#dist" variable (the driver registers it
 * for this order).
 *
 * put: a null item, or any item while disabled, goes on unchanged. Otherwise,
 * with h the smallest target-location distance and g the smallest edge
 * distance of the transition (infinite for an empty one) and d the state's
 * "#dist": the new "#dist" is infinity when d or g is infinite; h when the
 * cost and the cost factor are both 0; otherwise infinity when h is, else
 * sat(sat(d' + cost) + h x factor) with d' = h when d is 0, else d. The item
 * always goes on (the filter never drops a successor) and put answers what
 * the next stage answers. No allocation, one pass over the transition.
 */
class DistanceFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  DistanceFilter() = default;
  ~DistanceFilter() override;

  void set(const char* key, void* value) override;
  void prepare() override;
  bool put(Successor* successor) override;

  /** The dependency graph of the current analysis (nothing before a prepare that built one). */
  void dumpDot(std::ostream& out) const;

  /** The heuristic is applied by put. */
  bool enabled() const { return enabled_; }
  /** The analysis of the last prepare with the target order, or null. */
  const DistanceAnalysis* analysis() const { return analysis_.get(); }

 private:
  bool targetOrder_ = false;
  bool enabled_ = false;
  std::unique_ptr<DistanceAnalysis> analysis_;
  ObjectRef<System> system_;
  ExpressionRef query_;
  Variable* distance_ = nullptr;
  int32_t cost_ = 0;
  int32_t costFactor_ = 1;
};

/** A new DistanceFilter (both flags clear, nothing set). */
pipeline::Connectable* createDistanceFilter(FilterConfiguration& configuration, const char* name);
