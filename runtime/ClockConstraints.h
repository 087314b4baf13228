#pragma once
// The runtime expressions that restrict or inspect clocks (trivial is false):
//
// - ClockExpr: a conjunction of difference constraints x_i - x_j < c or <= c
//   whose clock indices and constant are computed by clock-free expressions.
//   All its terms reach the state, and through it the zone library, in one
//   array `constrain`.
// - AndExpr, OrExpr: conjunction and disjunction of any two expressions.
// - SumExpr: the sum of several expressions' values.
// - SimpleConstraintExpr: one difference constraint with fixed numbers.
// - ClockSupExpr, ClockInfExpr: the supremum and infimum of one clock.
//
// On a symbolic state a constraint intersects the state's federation (the
// state changes) and answers whether anything is left; on a concrete state it
// only tests the clock valuation. Failures of the operand expressions
// (CannotEvaluateExpression) reach the caller unchanged; internal misuse
// raises Bug with the texts given below.
//
// Bounds travel in the zone library's encoding: raw = c * 2 + (1 for "<=",
// 0 for "<"). The compiler keeps every bound within +-1073741822, so twice the
// bound always fits 32 bits.

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <forward_list>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <vector>

#include "dbm/bounds.h"
#include "runtime/Expression.h"

namespace dbm {
class fed_t;
}  // namespace dbm

// One term x_clockI - x_clockJ < bound (strict) or <= bound, as a value
// record: copying takes a reference on each of its three expressions.
struct ClockConstraint {
  // Clock-free expressions: the index of the first clock (0 is the reference
  // clock), of the second clock, and the constant.
  ExpressionRef clockI;
  ExpressionRef clockJ;
  ExpressionRef bound;
  // 1 for "<", 0 for "<=".
  int strict;
  // Every clock index clockI / clockJ may yield (runtime/IndexSet.h: a
  // model has a clock constraint per guard of every unrolled edge).
  IndexSet clocksI;
  IndexSet clocksJ;
  // The range of values bound may take (from the compiler's range analysis).
  int32_t boundMin;
  int32_t boundMax;
  // Variables read by the three expressions.
  IndexSet reads;

  ClockConstraint(ExpressionRef clockI, ExpressionRef clockJ, ExpressionRef bound, int strict, std::set<int> clocksI,
                  std::set<int> clocksJ, int32_t boundMin, int32_t boundMax, std::set<int> reads);

  // The negation: not (x_i - x_j < c) is x_j - x_i <= -c and not
  // (x_i - x_j <= c) is x_j - x_i < -c. The new bound is
  // Product(Constant(-1), bound); the sides, clock sets and range swap.
  ClockConstraint negated() const;
};

// A non-empty conjunction of ClockConstraint terms. trivial false, convex
// true; reads the union of its terms' reads; writes nothing.
//
// Evaluation modes. The first evaluation (after construction, or after terms
// were appended by conjoin) prepares: when the three expressions of every
// term are exactly of class Constant, their values are stored once as raw
// constraints and every later evaluation hands that cached array to
// PublicState::constrain without evaluating anything (cached mode);
// otherwise every evaluation computes clockI, clockJ and bound of each term in
// order into an array on the stack and then calls constrain once (dynamic
// mode), so a failing term leaves the state untouched. A ClockExpr stays in
// the mode it chose.
class ClockExpr : public Expression {
 public:
  enum class Mode { prepare, cached, dynamic };

  explicit ClockExpr(const ClockConstraint& term);
  // Flags, sets, terms, cache and mode of the other; its own count 0.
  ClockExpr(const ClockExpr& other)
      : Expression(other), terms(other.terms), cache(other.cache), mode(other.mode.load(std::memory_order_acquire)) {}

  // p and q conjoined: the other one when either is null; one new ClockExpr
  // holding p's terms then q's when both are exactly ClockExpr (neither is
  // changed, the new one starts in prepare mode); else a new AndExpr(p, q).
  static ExpressionRef conjoin(ExpressionRef p, ExpressionRef q);

  const std::vector<ClockConstraint>& getTerms() const { return terms; }
  Mode getMode() const { return mode.load(std::memory_order_acquire); }

  // Calls visitClockExpr only; the terms' expressions are not visited.
  void accept(ExpressionVisitor& visitor) const override;
  // A one-term ClockExpr of the first term negated; for each further term k,
  // an OrExpr of the result so far and a one-term ClockExpr of term k negated.
  ExpressionRef negate() override;
  // 1 when the state still satisfies the conjunction, else 0.
  int32_t evaluate(PublicState* state) override;

 private:
  int32_t evaluateDynamic(PublicState* state);
  // The first evaluation chooses the mode. Workers of a parallel search may
  // make it at once: one of them chooses under a lock; the others then
  // read the cache only after the mode says it is complete.
  Mode prepare();

  // Memory of whole cache lines of its own. The cache is made by the first
  // thread that evaluates the conjunction, then read by every thread that
  // simulates or searches; from the heap it would share its line with that
  // thread's own data, which it keeps writing, so every other thread's read
  // would miss.
  template <class T>
  struct OwnLines {
    using value_type = T;
    static constexpr std::size_t LINE = 64;
    OwnLines() = default;
    template <class U>
    OwnLines(const OwnLines<U>&) {}
    T* allocate(std::size_t n) {
      const std::size_t bytes = (n * sizeof(T) + LINE - 1) / LINE * LINE;
      return static_cast<T*>(::operator new(bytes, std::align_val_t{LINE}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{LINE}); }
    friend bool operator==(const OwnLines&, const OwnLines&) { return true; }
  };

  std::vector<ClockConstraint> terms;
  // One raw constraint per term in cached mode; empty otherwise.
  std::vector<dbm::Constraint, OwnLines<dbm::Constraint>> cache;
  std::atomic<Mode> mode{Mode::prepare};
};

// A table of the one-term conjunctions built through it: `share` answers the
// ClockExpr of a term equal to `term` (the same three expression objects, the
// same strictness, clock sets, bound range and reads) when one was built
// before, else a new one that later equal terms get. The compiler builds a
// constraint per guard of every unrolled edge and per invariant of every
// location, and most of them name the same clock and literal bound, so they
// are held once. Sharing is sound because a ClockExpr is never changed after
// it is built, except for its evaluation mode, which depends on its terms
// alone. The table holds a reference on each expression it answered.
class ClockExprPool {
 public:
  ObjectRef<ClockExpr> share(const ClockConstraint& term);
  // Number of distinct terms in the table.
  std::size_t size() const { return built_.size(); }

 private:
  std::unordered_multimap<std::size_t, ObjectRef<ClockExpr>> built_;
};

// left and right. trivial and convex when both operands are; reads the union
// of both operands' reads.
class AndExpr : public Expression {
 public:
  AndExpr(ExpressionRef left, ExpressionRef right);

  const ExpressionRef& getLeft() const { return left; }
  const ExpressionRef& getRight() const { return right; }

  void accept(ExpressionVisitor& visitor) const override;
  // OrExpr of the negations of left and right.
  ExpressionRef negate() override;
  // 0 when left is 0 (right is then not evaluated); else 1 when right is
  // non-zero, else 0.
  int32_t evaluate(PublicState* state) override;

 private:
  ExpressionRef left;
  ExpressionRef right;
};

// left or right. trivial when both operands are; convex only when left is
// trivial and right is convex; reads the union of both operands' reads.
//
// Evaluation tries a trivial operand first (left when both are) and touches
// no zone when it decides. When neither is trivial, a state that is not
// symbolic decides through PublicState::evaluateDisjunction (left then right
// unless the state keeps both disjuncts itself). On a symbolic state (asSymbolicState)
// with federation Z, two clock-restricting operands leave the part of Z where
// left holds joined with the part where right holds (fed_t::unionWith) and
// answer whether that is non-empty; an
// operand that fails leaves the federation at Z or at what the left operand
// left.
class OrExpr : public Expression {
 public:
  OrExpr(ExpressionRef left, ExpressionRef right);

  const ExpressionRef& getLeft() const { return left; }
  const ExpressionRef& getRight() const { return right; }

  void accept(ExpressionVisitor& visitor) const override;
  // ClockExpr::conjoin(not left, not right), the right operand negated first.
  ExpressionRef negate() override;
  int32_t evaluate(PublicState* state) override;

 private:
  ExpressionRef left;
  ExpressionRef right;
};

// The sum of its terms' values, evaluated in list order: the most recently
// added term first. trivial and convex while every term is trivial (then the
// last term's flags decide); reads and writes the union of the terms'.
class SumExpr : public Expression {
 public:
  // No terms: evaluates to 0.
  SumExpr() { trivial = true; }

  // Puts the term at the front of the list and merges its flags and sets.
  void addTerm(ExpressionRef term);

  const std::forward_list<ExpressionRef>& getTerms() const { return terms; }

  void accept(ExpressionVisitor& visitor) const override;
  // Raises Bug "SumExpr cannot be negated.".
  ExpressionRef negate() override;
  // The sum wraps around on overflow.
  int32_t evaluate(PublicState* state) override;

 private:
  std::forward_list<ExpressionRef> terms;
};

// One difference constraint with fixed numbers; reads and writes nothing.
class SimpleConstraintExpr : public Expression {
 public:
  dbm::Constraint constraint;

  explicit SimpleConstraintExpr(const dbm::Constraint& constraint);

  void accept(ExpressionVisitor& visitor) const override;
  // The constraint {j, i, 1 - raw}.
  ExpressionRef negate() override;
  // constrain with the one constraint: 1 when satisfiable, else 0.
  int32_t evaluate(PublicState* state) override;
};

// The supremum of the clock whose index `clock` (a clock-free expression)
// evaluates to, as a raw bound (least bit 1: attained). `clocks` holds every
// index the expression may yield. Reads what `clock` reads.
//
// On a concrete state with reading v: ceil(v) * 2 + 1. On a symbolic state the
// value is the federation's largest raw upper bound of the clock, unchanged
// (INT32_MIN for an empty federation). Any other state raises Bug
// "ClockIndexExp cannot be evaluated".
class ClockSupExpr : public Expression {
 public:
  std::set<int> clocks;

  ClockSupExpr(ExpressionRef clock, std::set<int> clocks);

  const ExpressionRef& getClock() const { return clock; }

  // Calls visitClockSupExpr; `clock` is not visited.
  void accept(ExpressionVisitor& visitor) const override;
  // Raises Bug "ClockSupExpr cannot be negated." (also for ClockInfExpr).
  ExpressionRef negate() override;
  int32_t evaluate(PublicState* state) override;

 protected:
  // The encoded bound for a concrete clock reading.
  virtual int32_t concreteBound(double reading) const;
  // The encoded bound over a federation's zones.
  virtual int32_t symbolicBound(const dbm::fed_t& zone, uint32_t clock) const;

 private:
  ExpressionRef clock;
};

// The infimum of a clock, encoded as the lower bound's value * 2 plus 1 when
// attained: floor(v) * 2 + 1 on a concrete state; on a symbolic state the
// weakest lower bound over the zones (x > 2 gives 4, x >= 2 gives 5;
// INT32_MIN for an empty federation). Inherits accept (it reaches
// visitClockSupExpr) and negate from ClockSupExpr.
class ClockInfExpr : public ClockSupExpr {
 public:
  ClockInfExpr(ExpressionRef clock, std::set<int> clocks);

 protected:
  int32_t concreteBound(double reading) const override;
  int32_t symbolicBound(const dbm::fed_t& zone, uint32_t clock) const override;
};
