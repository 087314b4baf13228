#pragma once
// Formulas of metric interval temporal logic over state predicates, as trees
// of counted runtime expressions: MitlExpr, its node classes (constants,
// atoms, next, conjunction, disjunction, bounded until and release) and
// MitlVisitor, the interface through which the monitors (smc/MitlMonitors.h)
// take a tree apart.
//
// The trees are immutable: no operation changes a node after construction,
// so any number of trees may share a subtree. A rewrite builds the nodes that
// change and takes references on the rest; pointer equality of two handles
// therefore tells that a subtree came through a rewrite unchanged.
//
// Ownership: as for every Expression, a new node has count 0 and each node
// takes one reference on every operand it stores, releasing them (right
// before left) when it dies. Operands must be non-null; debug builds assert.
//
// The nodes are never ordinary predicates: as an Expression a node evaluates
// to 0, negates to itself and visits nothing. Atoms are evaluated by whoever
// watches the formula, through the predicates collectAtoms hands out.
//
// Depth: every walk here (and the monitors' rewrites) recurses once per
// level. A compiled tree is as deep as the parsed formula, which the type
// checker bounds; a rewritten tree is one level deeper for each obligation
// still pending (a release over an until leaves one per unfolding until it
// is decided or expires).

#include <cstdint>
#include <ostream>
#include <vector>

#include "base/Object.h"
#include "runtime/Expression.h"
#include "zynt/model/Expression.h"

class MitlExpr;
class MitlTrue;
class MitlFalse;
class MitlAtom;
class MitlNext;
class MitlConj;
class MitlDisj;
class MitlUntil;
class MitlRelease;

// Counted handle to a formula node.
using MitlRef = ObjectRef<MitlExpr>;

// One operation per node class; MitlExpr::accept calls the one of the node's
// class with a counted handle to the node, which keeps it alive during the
// call even when the visitor drops every other reference to it.
class MitlVisitor {
 public:
  virtual void visitConj(const ObjectRef<MitlConj>& node) = 0;
  virtual void visitDisj(const ObjectRef<MitlDisj>& node) = 0;
  virtual void visitUntil(const ObjectRef<MitlUntil>& node) = 0;
  virtual void visitRelease(const ObjectRef<MitlRelease>& node) = 0;
  virtual void visitAtom(const ObjectRef<MitlAtom>& node) = 0;
  virtual void visitNext(const ObjectRef<MitlNext>& node) = 0;
  virtual void visitTrue(const ObjectRef<MitlTrue>& node) = 0;
  virtual void visitFalse(const ObjectRef<MitlFalse>& node) = 0;

 protected:
  // Visitors are not deleted through this interface.
  ~MitlVisitor() = default;
};

class MitlExpr : public Expression {
 public:
  using Expression::accept;

  // As an Expression: visits nothing, negates to the node itself (a new
  // reference), evaluates to 0 whatever the state.
  void accept(ExpressionVisitor& visitor) const override;
  ExpressionRef negate() override;
  int32_t evaluate(PublicState* state) override;

  // Appends the predicate of every atom occurrence of the tree, left to
  // right (an atom met twice is appended twice); each entry holds a new
  // reference.
  virtual void collectAtoms(std::vector<ExpressionRef>& atoms) const = 0;
  // Only a MitlTrue node answers isTrue, only a MitlFalse node isFalse; a
  // tree merely equivalent to a constant answers false to both.
  virtual bool isTrue() const { return false; }
  virtual bool isFalse() const { return false; }
  // Calls the visitor's operation for the node's class (see MitlVisitor).
  // The node must be held by a handle: the call's own handle releases it.
  virtual void accept(MitlVisitor& visitor) = 0;
  // Whether the tree contains a next operator. Constant time: every node
  // records the answer for its subtree when it is built.
  bool hasNext() const { return hasNext_; }
  // Writes the formula with no blanks of its own: "(true)", "(false)", an
  // atom as its source text, "(X f)", "(f/\g)", "(f\/g)", "(fU[a;b]g)" and
  // "(fR[a;b]g)" with "*" after the bounds of an active node. The bounds
  // use the stream's formatting of doubles (by default 6 significant digits:
  // 5 prints "5", 2.5 prints "2.5").
  virtual void print(std::ostream& out) const = 0;

 protected:
  explicit MitlExpr(bool hasNext) : hasNext_(hasNext) {}

 private:
  const bool hasNext_;
};

// Calls print and answers the stream.
std::ostream& operator<<(std::ostream& out, const MitlExpr& formula);

// The constants. The monitors build them with trivial set and convex clear.
class MitlTrue : public MitlExpr {
 public:
  MitlTrue();
  void collectAtoms(std::vector<ExpressionRef>&) const override {}
  bool isTrue() const override { return true; }
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;
};

class MitlFalse : public MitlExpr {
 public:
  MitlFalse();
  void collectAtoms(std::vector<ExpressionRef>&) const override {}
  bool isFalse() const override { return true; }
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;
};

// A state predicate and the parsed expression it was compiled from (kept
// for printing). Copies the predicate's trivial and convex flags.
class MitlAtom : public MitlExpr {
 public:
  MitlAtom(ExpressionRef predicate, ZYNT::expression_t source);

  const ExpressionRef& getPredicate() const { return predicate; }
  const ZYNT::expression_t& getSource() const { return source; }

  void collectAtoms(std::vector<ExpressionRef>& atoms) const override;
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;

 private:
  const ExpressionRef predicate;
  const ZYNT::expression_t source;
};

// X f: the obligation f moves to the next discrete step.
class MitlNext : public MitlExpr {
 public:
  explicit MitlNext(MitlRef operand);

  const MitlRef& getOperand() const { return operand; }

  void collectAtoms(std::vector<ExpressionRef>& atoms) const override;
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;

 private:
  const MitlRef operand;
};

// The common part of the two-operand nodes.
class MitlBinary : public MitlExpr {
 public:
  const MitlRef& getLeft() const { return left; }
  const MitlRef& getRight() const { return right; }

  void collectAtoms(std::vector<ExpressionRef>& atoms) const override;

 protected:
  MitlBinary(MitlRef left, MitlRef right);
  // "(" left, the operator text, right ")".
  void printAround(std::ostream& out, const char* middle) const;

 private:
  // Declared left first, so right is released first.
  const MitlRef left;
  const MitlRef right;
};

// f /\ g.
class MitlConj : public MitlBinary {
 public:
  MitlConj(MitlRef left, MitlRef right) : MitlBinary(std::move(left), std::move(right)) {}
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;
};

// f \/ g.
class MitlDisj : public MitlBinary {
 public:
  MitlDisj(MitlRef left, MitlRef right) : MitlBinary(std::move(left), std::move(right)) {}
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;
};

// The bounded operators. The bounds are times relative to the moment the
// node describes. An inactive node (as compiled) is not aged by time; the
// discrete monitor activates it, and from then on the time monitor counts
// its interval down.
class MitlBounded : public MitlBinary {
 public:
  double getLower() const { return lower; }
  double getUpper() const { return upper; }
  bool isActive() const { return active; }

 protected:
  MitlBounded(MitlRef left, MitlRef right, double lower, double upper, bool active)
      : MitlBinary(std::move(left), std::move(right)), lower(lower), upper(upper), active(active) {}
  // "(" left, the letter, "[" lower ";" upper "]", "*" when active, right ")".
  void printBounded(std::ostream& out, char letter) const;

 private:
  const double lower;
  const double upper;
  const bool active;
};

// f U[lower; upper] g.
class MitlUntil : public MitlBounded {
 public:
  MitlUntil(MitlRef left, MitlRef right, double lower, double upper, bool active)
      : MitlBounded(std::move(left), std::move(right), lower, upper, active) {}
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;
};

// f R[lower; upper] g.
class MitlRelease : public MitlBounded {
 public:
  MitlRelease(MitlRef left, MitlRef right, double lower, double upper, bool active)
      : MitlBounded(std::move(left), std::move(right), lower, upper, active) {}
  void accept(MitlVisitor& visitor) override;
  void print(std::ostream& out) const override;
};
