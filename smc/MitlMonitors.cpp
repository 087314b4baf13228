/*
 * Rewrites an MITL formula as a run proceeds, with one visitor for elapsed time and one for the
 * state at a discrete step. Both recurse the same way: `alter` sets the parameter, the visit
 * methods leave their answer in `result`, and `rewrite` takes it out before the next operand
 * overwrites it. Conjunctions and disjunctions are then simplified by two shared helpers. The
 * discrete rewrite marks the untils and releases it carries on as active, and the time rewrite
 * shortens only active ones.
 */
#include "smc/MitlMonitors.h"

#include "runtime/ConcreteState.h"

namespace {

// The remaining upper end below which an active interval has expired.
constexpr double EXPIRY = 0.0001;

// f /\ g after f and g became `left` and `right`: constants absorb or
// vanish, and an unchanged pair gives the node itself.
MitlRef conjoin(const ObjectRef<MitlConj>& node, MitlRef left, MitlRef right) {
  if (left->isFalse()) {
    return left;
  }
  if (right->isFalse() || left->isTrue()) {
    return right;
  }
  if (right->isTrue()) {
    return left;
  }
  if (left == node->getLeft() && right == node->getRight()) {
    return node;
  }
  return MitlRef(new MitlConj(std::move(left), std::move(right)));
}

// f \/ g, the same way.
MitlRef disjoin(const ObjectRef<MitlDisj>& node, MitlRef left, MitlRef right) {
  if (left->isTrue()) {
    return left;
  }
  if (right->isTrue() || left->isFalse()) {
    return right;
  }
  if (right->isFalse()) {
    return left;
  }
  if (left == node->getLeft() && right == node->getRight()) {
    return node;
  }
  return MitlRef(new MitlDisj(std::move(left), std::move(right)));
}

}  // namespace

// ---- Time

TimeAlterator::TimeAlterator() : trueNode(new MitlTrue), falseNode(new MitlFalse) {}

MitlRef TimeAlterator::alter(const MitlRef& formula, double delay) {
  this->delay = delay;
  formula->accept(*this);
  return result;
}

MitlRef TimeAlterator::rewrite(const MitlRef& formula) {
  formula->accept(*this);
  return std::move(result);
}

void TimeAlterator::visitConj(const ObjectRef<MitlConj>& node) {
  MitlRef left = rewrite(node->getLeft());
  MitlRef right = rewrite(node->getRight());
  result = conjoin(node, std::move(left), std::move(right));
}

void TimeAlterator::visitDisj(const ObjectRef<MitlDisj>& node) {
  MitlRef left = rewrite(node->getLeft());
  MitlRef right = rewrite(node->getRight());
  result = disjoin(node, std::move(left), std::move(right));
}

// An inactive node waits for a discrete step and is returned as it is. For an active one both
// bounds move down by the delay: [2;5] after 1.5 becomes [0.5;3.5], and after 3 it becomes [0;2].
// The operands are passed on unvisited, because later states must be judged against them as they
// stand.
template <class Node>
void TimeAlterator::age(const ObjectRef<Node>& node, const MitlRef& expired) {
  if (!node->isActive()) {
    result = node;
    return;
  }
  const double upper = node->getUpper() - delay;
  // Tested before the zero-delay shortcut, so a node whose upper end is already below the limit
  // expires even when no time passes.
  if (upper < EXPIRY) {
    result = expired;
  } else if (delay == 0) {
    result = node;
  } else {
    const double lower = delay > node->getLower() ? 0 : node->getLower() - delay;
    result = MitlRef(new Node(node->getLeft(), node->getRight(), lower, upper, true));
  }
}

void TimeAlterator::visitUntil(const ObjectRef<MitlUntil>& node) { age(node, falseNode); }

void TimeAlterator::visitRelease(const ObjectRef<MitlRelease>& node) { age(node, trueNode); }

void TimeAlterator::visitAtom(const ObjectRef<MitlAtom>& node) { result = node; }

void TimeAlterator::visitNext(const ObjectRef<MitlNext>& node) { result = node; }

void TimeAlterator::visitTrue(const ObjectRef<MitlTrue>& node) { result = node; }

void TimeAlterator::visitFalse(const ObjectRef<MitlFalse>& node) { result = node; }

// ---- Discrete steps

DiscreteAlterator::DiscreteAlterator() : trueNode(new MitlTrue), falseNode(new MitlFalse) {}

MitlRef DiscreteAlterator::alter(const MitlRef& formula, ConcreteState& state) {
  this->state = &state;
  formula->accept(*this);
  this->state = nullptr;
  return result;
}

MitlRef DiscreteAlterator::rewrite(const MitlRef& formula) {
  formula->accept(*this);
  return std::move(result);
}

void DiscreteAlterator::visitConj(const ObjectRef<MitlConj>& node) {
  MitlRef left = rewrite(node->getLeft());
  MitlRef right = rewrite(node->getRight());
  result = conjoin(node, std::move(left), std::move(right));
}

void DiscreteAlterator::visitDisj(const ObjectRef<MitlDisj>& node) {
  MitlRef left = rewrite(node->getLeft());
  MitlRef right = rewrite(node->getRight());
  result = disjoin(node, std::move(left), std::move(right));
}

// Both operands are rewritten before the bounds are looked at, so predicates in g are evaluated,
// and may fail, even while the lower bound is positive. The rewritten operands speak for the
// present state only; the active copy holds the originals for the states to come.
void DiscreteAlterator::visitUntil(const ObjectRef<MitlUntil>& node) {
  const MitlRef left = rewrite(node->getLeft());
  const MitlRef right = rewrite(node->getRight());
  // The active copy, with the node's own operands and bounds.
  const auto active = [&node] {
    return node->isActive()
               ? MitlRef(node)
               : MitlRef(new MitlUntil(node->getLeft(), node->getRight(), node->getLower(), node->getUpper(), true));
  };
  if (node->getLower() > 0) {
    // g cannot count yet.
    if (left->isFalse()) {
      result = falseNode;
    } else if (left->isTrue()) {
      result = active();
    } else {
      result = MitlRef(new MitlConj(left, active()));
    }
    return;
  }
  if (right->isTrue()) {
    result = trueNode;
  } else if (left->isFalse()) {
    // Only g now can still hold: the until is decided by g.
    result = right;
  } else {
    // Builds g or (f and A) without its constant parts. With f true and g false only A is left;
    // with f still an open formula p and g false the result is p and A.
    MitlRef held = left->isTrue() ? active() : MitlRef(new MitlConj(left, active()));
    result = right->isFalse() ? std::move(held) : MitlRef(new MitlDisj(right, std::move(held)));
  }
}

// The dual of the until: g must hold now, and the obligation ends once f is true. With f and g
// both true the result is true; with f false and g true only the active copy remains.
void DiscreteAlterator::visitRelease(const ObjectRef<MitlRelease>& node) {
  const MitlRef left = rewrite(node->getLeft());
  const MitlRef right = rewrite(node->getRight());
  if (right->isFalse()) {
    result = falseNode;
    return;
  }
  // f now, or the obligation carried on by the active copy.
  MitlRef carried;
  if (left->isTrue()) {
    carried = trueNode;
  } else {
    MitlRef active =
        node->isActive()
            ? MitlRef(node)
            : MitlRef(new MitlRelease(node->getLeft(), node->getRight(), node->getLower(), node->getUpper(), true));
    carried = left->isFalse() ? std::move(active) : MitlRef(new MitlDisj(left, std::move(active)));
  }
  if (right->isTrue()) {
    result = std::move(carried);
  } else if (carried->isTrue()) {
    result = right;
  } else {
    result = MitlRef(new MitlConj(right, std::move(carried)));
  }
}

void DiscreteAlterator::visitAtom(const ObjectRef<MitlAtom>& node) {
  result = node->getPredicate()->evaluate(state) != 0 ? trueNode : falseNode;
}

// The operand is handed back unvisited, so its atoms are judged on the next observed state: X p
// becomes p now and a constant one step later.
void DiscreteAlterator::visitNext(const ObjectRef<MitlNext>& node) { result = node->getOperand(); }

void DiscreteAlterator::visitTrue(const ObjectRef<MitlTrue>& node) { result = node; }

void DiscreteAlterator::visitFalse(const ObjectRef<MitlFalse>& node) { result = node; }
