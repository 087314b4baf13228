#pragma once
// The two monitors that decide an MITL formula along one concrete run
// without storing the run. The formula (runtime/MitlExpr.h) says what the
// rest of the run still has to satisfy; the monitors rewrite it as the run
// goes on, until it is the constant true (the run satisfies the formula) or
// the constant false (it violates it):
//
// - DiscreteAlterator rewrites for the current state at a discrete step:
//   atoms become constants, X f becomes f, f U[a;b] g unfolds into
//   (g now, when a <= 0) or (f now and A), and f R[a;b] g into (g now) and
//   (f now or A), where A is the node made active;
// - TimeAlterator rewrites for the passing of a delay: an active until or
//   release has its interval shortened, and expires once the remaining
//   upper end is below 0.0001 (an until becomes false, a release true).
//   Everything else, inactive untils and releases included, stays.
//
// Both simplify conjunctions and disjunctions whose operands became
// constants. Every rewrite leaves its input untouched and shares it as far as
// it can: a subtree that comes through unchanged is returned as the very same
// node (pointer-equal), an active node that the discrete monitor would
// activate again is reused, and the constants are shared, so a rewrite
// allocates only the nodes that really change.
//
// Failures: evaluation failures of the atoms' predicates (the discrete
// monitor) reach the caller unchanged; the input formula is still intact.

#include "runtime/MitlExpr.h"

class ConcreteState;

// The rewrite for the passing of time.
class TimeAlterator : public MitlVisitor {
 public:
  TimeAlterator();

  // The formula after `delay` (>= 0) time units without a discrete step.
  // The formula must be non-null.
  MitlRef alter(const MitlRef& formula, double delay);

  void visitConj(const ObjectRef<MitlConj>& node) override;
  void visitDisj(const ObjectRef<MitlDisj>& node) override;
  void visitUntil(const ObjectRef<MitlUntil>& node) override;
  void visitRelease(const ObjectRef<MitlRelease>& node) override;
  void visitAtom(const ObjectRef<MitlAtom>& node) override;
  void visitNext(const ObjectRef<MitlNext>& node) override;
  void visitTrue(const ObjectRef<MitlTrue>& node) override;
  void visitFalse(const ObjectRef<MitlFalse>& node) override;

 private:
  // Visits the formula and takes its rewrite out of `result`.
  MitlRef rewrite(const MitlRef& formula);
  // Shared by until (expired: false) and release (expired: true).
  template <class Node>
  void age(const ObjectRef<Node>& node, const MitlRef& expired);

  MitlRef result;
  double delay = 0;
  const MitlRef trueNode;
  const MitlRef falseNode;
};

// The rewrite for the state reached at a discrete step.
class DiscreteAlterator : public MitlVisitor {
 public:
  DiscreteAlterator();

  // The formula after observing `state`: every atom not under a next
  // operator is evaluated on the state (an until or release also keeps its
  // operands as they are in the active copy it leaves). The formula must be
  // non-null; the state is only read during the call.
  MitlRef alter(const MitlRef& formula, ConcreteState& state);

  void visitConj(const ObjectRef<MitlConj>& node) override;
  void visitDisj(const ObjectRef<MitlDisj>& node) override;
  void visitUntil(const ObjectRef<MitlUntil>& node) override;
  void visitRelease(const ObjectRef<MitlRelease>& node) override;
  void visitAtom(const ObjectRef<MitlAtom>& node) override;
  void visitNext(const ObjectRef<MitlNext>& node) override;
  void visitTrue(const ObjectRef<MitlTrue>& node) override;
  void visitFalse(const ObjectRef<MitlFalse>& node) override;

 private:
  MitlRef rewrite(const MitlRef& formula);

  ConcreteState* state = nullptr;
  MitlRef result;
  const MitlRef trueNode;
  const MitlRef falseNode;
};
