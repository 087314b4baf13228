#pragma once
// ExtrapolationInfo: the constants zone extrapolation needs, gathered from
// clock constraints: per clock the largest constant it is compared with from
// below (maximum lower bound) and from above (maximum upper bound), and the
// set of difference constraints between two clocks.
//
// Every location owns one; the process set-up fills them from invariants,
// clock guards and updates and propagates them backwards along edges with
// mergeExcept and transfer until nothing changes; the driver merges in one
// built from the query formula. The extrapolation stages read the bounds.
//
// Bounds are plain constants, not raw bounds. BOUND_VALUE_INFINITY
// (0x3fffffff) means the clock must never be extrapolated; a clock without an
// entry counts as dbm::NO_BOUND (-0x3fffffff), no bound at all. Raising a bound
// to v stores v when the clock has no entry and v > NO_BOUND, or when the
// stored value is below v.
//
// As an expression visitor it reads ClockExpr terms (their clock sets and bound
// ranges), SimpleConstraintExpr, and the clock sets of suprema and infima; the
// operands of conjunctions, disjunctions, negations and sequences are reached
// through the expressions' own accept. The visits never evaluate anything.
//
// As a model visitor it walks a location's invariant and an edge's clock
// guard and then its update (each when present); the process set-up visits
// every location and its outgoing edges this way.

#include <cstdint>
#include <map>
#include <ostream>
#include <set>

#include "dbm/bounds.h"
#include "runtime/ExpressionVisitor.h"
#include "runtime/ModelVisitor.h"

class Expression;

// The order of difference constraints: by i, then j, then the raw bound.
struct ConstraintOrder {
  bool operator()(const dbm::Constraint& a, const dbm::Constraint& b) const {
    if (a.i != b.i) {
      return a.i < b.i;
    }
    if (a.j != b.j) {
      return a.j < b.j;
    }
    return a.bound < b.bound;
  }
};

class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
 public:
  // Clock index -> maximum lower / upper bound.
  std::map<int, int32_t> lower;
  std::map<int, int32_t> upper;
  std::set<dbm::Constraint, ConstraintOrder> differences;

  // lower = upper = {0: 0} (the reference clock with bound 0), no difference
  // constraints.
  ExtrapolationInfo();

  // Raise upper[clock] / lower[clock] to value; true if it changed.
  bool raiseUpperBound(int clock, int32_t value);
  bool raiseLowerBound(int clock, int32_t value);

  // Raises both bounds of every clock with an entry on either side to the
  // larger of its two: a constraint on such a clock, from whichever side,
  // keeps its truth under extrapolation with these bounds (the lower/upper
  // abstraction included). Difference constraints are left as they are.
  void raiseToLargerSide();

  // Raises every bound of other (clocks in excluded left out) and adds every
  // difference constraint of other (excluded does not filter them); true if
  // anything changed.
  bool mergeExcept(const ExtrapolationInfo& other, const std::set<int>& excluded);
  bool merge(const ExtrapolationInfo& other) { return mergeExcept(other, {}); }

  // For an edge whose update assigns the clocks in `assigned` from
  // expressions reading the clocks in `read`, this object holding the bounds at
  // the edge's target: the bounds that carry over to the edge's source. A
  // bound of an assigned clock becomes a bound of every read clock; a
  // difference constraint with assigned sides is rewritten over the read
  // clocks (never a clock against itself). Other bounds are not carried.
  ExtrapolationInfo transfer(const std::set<int>& assigned, const std::set<int>& read) const;

  // The number of difference constraints.
  std::size_t differenceCount() const { return differences.size(); }

  // Walks the expression with this visitor; nothing for null.
  void collect(const Expression* expression);

  // collect(invariant).
  void visitLocation(Location& location) override;
  // collect(clockGuard), then collect(update).
  void visitEdge(Edge& edge) override;

  void visitClockExpr(const ClockExpr& expression) override;
  void visitSimpleConstraintExpr(const SimpleConstraintExpr& expression) override;
  // Gives every clock the expression may read an unbounded maximum in both
  // maps unless it already has an entry.
  void visitClockSupExpr(const ClockSupExpr& expression) override;
  void visitClockInfExpr(const ClockInfExpr& expression) override;

  // Equal when the three containers hold the same elements.
  bool operator==(const ExtrapolationInfo& other) const;
  bool operator!=(const ExtrapolationInfo& other) const { return !(*this == other); }

 private:
  void raiseBoth(int clock, int32_t value);
  void addSupremumClocks(const std::set<int>& clocks);
};

// Three lines: "Maximum lower bounds: " and "(clock,bound) " per entry;
// "Maximum upper bounds: " likewise; "Difference constraints: " and each
// constraint in the zone library's form (x1-x2<=5) followed by " ". Each line
// ends with std::endl.
std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info);
