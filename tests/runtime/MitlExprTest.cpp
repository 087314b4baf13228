// The formula nodes: their text forms, the next-operator and atom queries,
// the constants, the Expression face of a node, the visitor dispatch and the
// references nodes hold on their operands.
#include "runtime/MitlExpr.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/ClockConstraints.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/Type.h"

namespace {

// Atoms over three boolean names p, q, r; each atom's predicate is its own
// constant, so the predicates collected can be told apart.
class MitlNodes : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so names declared in one test are unknown in the
  // next.
  MitlNodes() : frame(ZYNT::FrameRef::createRoot()) {}

  MitlRef atom(const std::string& name, int32_t value = 1) {
    ZYNT::SymbolRef symbol;
    // A name is declared only on first use. Two calls with "p" therefore share one symbol, yet
    // give two separate nodes with separate predicates.
    if (!frame.lookup(name, symbol)) {
      symbol = frame.declare(name, ZYNT::type_t::makeBasic(ZYNT::TYPE_BOOL), nullptr);
    }
    // The constant is what the atom evaluates, the identifier is what it prints: atom("p") shows
    // as p and not as 1.
    return MitlRef(new MitlAtom(ExpressionRef(new Constant(value)), ZYNT::expression_t::makeIdentifier(symbol)));
  }
  // Returns a reference so that looking at the predicate does not raise its count, which the count
  // check in the collecting test relies on. The cast is unchecked, so only atoms may be passed.
  static const ExpressionRef& predicateOf(const MitlRef& atom) { return static_cast<MitlAtom&>(*atom).getPredicate(); }
  static std::string text(const MitlRef& formula) {
    std::ostringstream out;
    out << *formula;
    return out.str();
  }

  ZYNT::FrameRef frame;
};

// These builders take handles by value and move them into the node. A temporary operand ends up
// owned by the node alone, while a named handle is copied and adds one reference; the count checks
// further down depend on this.
MitlRef mitlConj(MitlRef l, MitlRef r) { return MitlRef(new MitlConj(std::move(l), std::move(r))); }
MitlRef mitlDisj(MitlRef l, MitlRef r) { return MitlRef(new MitlDisj(std::move(l), std::move(r))); }
MitlRef mitlNext(MitlRef f) { return MitlRef(new MitlNext(std::move(f))); }
// The active flag shows in the text as a star after the bounds.
MitlRef mitlUntil(MitlRef l, MitlRef r, double a, double b, bool active = false) {
  return MitlRef(new MitlUntil(std::move(l), std::move(r), a, b, active));
}
MitlRef mitlRelease(MitlRef l, MitlRef r, double a, double b, bool active = false) {
  return MitlRef(new MitlRelease(std::move(l), std::move(r), a, b, active));
}

// The default stream format keeps six significant digits, so 1234567 prints as 1.23457e+06 and 2
// prints without a decimal point. The exact bound cannot be read back from the text.
TEST_F(MitlNodes, PrintsWithoutBlanksAndBoundsInDefaultFormat) {
  const struct {
    MitlRef formula;
    const char* expected;
  } cases[] = {
      {mitlUntil(atom("p"), atom("q"), 2, 5), "(pU[2;5]q)"},
      {mitlUntil(atom("p"), atom("q"), 0.5, 3.5, true), "(pU[0.5;3.5]*q)"},
      {mitlRelease(atom("p"), atom("q"), 0, 1), "(pR[0;1]q)"},
      {mitlRelease(atom("p"), atom("q"), 0.1, 1234567, true), "(pR[0.1;1.23457e+06]*q)"},
      {mitlNext(mitlConj(atom("p"), atom("q"))), "(X (p/\\q))"},
      {mitlDisj(atom("p"), mitlNext(atom("r"))), "(p\\/(X r))"},
      {MitlRef(new MitlTrue), "(true)"},
      {MitlRef(new MitlFalse), "(false)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.formula), c.expected);
  }
}

TEST_F(MitlNodes, HasNextLooksThroughEveryOperator) {
  EXPECT_TRUE(mitlNext(mitlConj(atom("p"), atom("q")))->hasNext());
  EXPECT_FALSE(mitlDisj(mitlUntil(atom("p"), atom("q"), 0, 1), atom("r"))->hasNext());
  // Deep on the right only, under each two-operand class.
  EXPECT_TRUE(mitlConj(atom("p"), mitlDisj(atom("q"), mitlNext(atom("r"))))->hasNext());
  // The next operator sits on the right of the until here and on the left of the release below, so
  // both operands have to be searched.
  EXPECT_TRUE(mitlUntil(atom("p"), mitlNext(atom("q")), 0, 1)->hasNext());
  EXPECT_TRUE(mitlRelease(mitlNext(atom("p")), atom("q"), 0, 1)->hasNext());
  EXPECT_FALSE(MitlRef(new MitlTrue)->hasNext());
}

TEST_F(MitlNodes, CollectAtomsAppendsEveryOccurrenceLeftToRight) {
  const MitlRef p = atom("p");
  const MitlRef q = atom("q");
  // The node p is used twice, on the left and under the next operator. Collecting keeps both
  // occurrences, giving p, q, p.
  const MitlRef formula = mitlDisj(mitlConj(p, q), mitlNext(p));
  // Starts with an unrelated entry to show that collecting appends and does not clear the vector.
  std::vector<ExpressionRef> atoms{ExpressionRef(new Constant(9))};
  formula->collectAtoms(atoms);
  ASSERT_EQ(atoms.size(), 4u);  // the entry already there is kept
  EXPECT_EQ(atoms[1], predicateOf(p));
  EXPECT_EQ(atoms[2], predicateOf(q));
  EXPECT_EQ(atoms[3], predicateOf(p));
  // The atom itself, and one reference per collected entry.
  EXPECT_EQ(predicateOf(p)->referenceCount(), 3);

  std::vector<ExpressionRef> none;
  // The constant nodes contribute no atoms, so a formula built from them alone leaves the vector
  // empty.
  mitlUntil(MitlRef(new MitlTrue), MitlRef(new MitlFalse), 0, 1)->collectAtoms(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(MitlNodes, OnlyTheConstantNodesAnswerTrueOrFalse) {
  EXPECT_TRUE(MitlRef(new MitlTrue)->isTrue());
  EXPECT_FALSE(MitlRef(new MitlTrue)->isFalse());
  EXPECT_TRUE(MitlRef(new MitlFalse)->isFalse());
  EXPECT_FALSE(MitlRef(new MitlFalse)->isTrue());
  // Equivalent to a constant, but not one.
  const MitlRef t(new MitlTrue);
  const MitlRef f(new MitlFalse);
  for (const MitlRef& formula : {mitlConj(t, t), mitlDisj(f, f), mitlNext(t), mitlUntil(atom("p"), t, 0, 1),
                                 mitlRelease(atom("p"), t, 0, 1), atom("p", 1)}) {
    EXPECT_FALSE(formula->isTrue()) << text(formula);
    EXPECT_FALSE(formula->isFalse()) << text(formula);
  }
}

TEST_F(MitlNodes, AsAnExpressionANodeNegatesToItselfAndEvaluatesToZero) {
  const MitlRef formula = mitlUntil(atom("p", 1), atom("q", 1), 0, 1);
  // Negation hands back a second handle to the same node, hence the count of 2 below. The result
  // is not the logical negation of the formula.
  ExpressionRef negated = formula->negate();
  EXPECT_EQ(negated.get(), static_cast<Expression*>(formula.get()));
  EXPECT_EQ(formula->referenceCount(), 2);
  // A null state is accepted because the until node answers 0 without reading it, even though both
  // predicates here have the value 1.
  EXPECT_EQ(formula->evaluate(nullptr), 0);
  EXPECT_FALSE(formula->isConstant());
}

TEST_F(MitlNodes, AtomsCopyThePredicateFlagsOtherNodesClearThemConstantsAreTrivial) {
  // The bound 1 - 0 <= 3 over clock indices, that is clock 1 at most 3: a predicate that is convex
  // but not trivial.
  ExpressionRef clock(new ClockExpr(ClockConstraint(ExpressionRef(new Constant(1)), ExpressionRef(new Constant(0)),
                                                    ExpressionRef(new Constant(3)), 0, {1}, {}, 3, 3, {})));
  ExpressionRef nonConvex(new Constant(1));
  // With convex cleared, this constant is the opposite of the clock bound in both flags, so an
  // atom with fixed flags would fail one of the checks. It has to be cleared before the atom is
  // built, since the atom takes its own copy.
  nonConvex->convex = false;
  // Both atoms share this source expression, so the difference in their flags can come only from
  // the predicates.
  const ZYNT::expression_t source = ZYNT::expression_t::makeInteger(1);
  const MitlRef clockAtom(new MitlAtom(clock, source));
  const MitlRef plainAtom(new MitlAtom(nonConvex, source));
  EXPECT_FALSE(clockAtom->trivial);
  EXPECT_TRUE(clockAtom->convex);
  EXPECT_TRUE(plainAtom->trivial);
  EXPECT_FALSE(plainAtom->convex);
  // The operand is trivial, so a false trivial flag on these nodes is their own and not inherited.
  for (const MitlRef& formula : {mitlConj(plainAtom, plainAtom), mitlDisj(plainAtom, plainAtom), mitlNext(plainAtom),
                                 mitlUntil(plainAtom, plainAtom, 0, 1), mitlRelease(plainAtom, plainAtom, 0, 1)}) {
    EXPECT_FALSE(formula->trivial) << text(formula);
    EXPECT_FALSE(formula->convex) << text(formula);
  }
  for (const MitlRef& constant : {MitlRef(new MitlTrue), MitlRef(new MitlFalse)}) {
    EXPECT_TRUE(constant->trivial);
    EXPECT_FALSE(constant->convex);
  }
}

// Records the operations called and drops the caller's handle during the
// call, as a monitor replacing its last result may.
class DroppingVisitor : public MitlVisitor {
 public:
  // Keeps a reference to the caller's handle, so that handle must outlive the visitor.
  explicit DroppingVisitor(MitlRef& held) : held(held) {}
  void visitConj(const ObjectRef<MitlConj>& n) override { seen("conj", *n); }
  void visitDisj(const ObjectRef<MitlDisj>& n) override { seen("disj", *n); }
  void visitUntil(const ObjectRef<MitlUntil>& n) override { seen("until", *n); }
  void visitRelease(const ObjectRef<MitlRelease>& n) override { seen("release", *n); }
  void visitAtom(const ObjectRef<MitlAtom>& n) override { seen("atom", *n); }
  void visitNext(const ObjectRef<MitlNext>& n) override { seen("next", *n); }
  void visitTrue(const ObjectRef<MitlTrue>& n) override { seen("true", *n); }
  void visitFalse(const ObjectRef<MitlFalse>& n) override { seen("false", *n); }

  std::string calls;

 private:
  // Takes the node by plain reference, which adds no ownership: after the drop, only the handle
  // that accept() passed to the visit operation keeps it alive.
  void seen(const char* name, const MitlExpr& node) {
    // Must come before the node is read. If accept() held no handle of its own, this assignment
    // would destroy the node and the printing below would use freed memory.
    held = nullptr;
    // Reading the node after the drop: it must still be alive.
    std::ostringstream out;
    out << node;
    // Each call adds a word and a blank: "+" marks a node with a next operator in it, and "?"
    // would mark an empty text.
    calls += std::string(name) + (node.hasNext() ? "+" : "") + (out.str().empty() ? "?" : "") + " ";
  }
  // Has to be a reference: a copy would itself keep the node alive, and clearing it would drop
  // nothing of the caller's.
  MitlRef& held;
};

TEST_F(MitlNodes, AcceptCallsTheOperationOfTheClassAndKeepsTheNodeAliveDuringTheCall) {
  std::vector<MitlRef> formulas{mitlConj(atom("p"), atom("q")),
                                mitlDisj(mitlNext(atom("p")), atom("q")),
                                mitlUntil(atom("p"), atom("q"), 0, 1),
                                mitlRelease(atom("p"), atom("q"), 0, 1),
                                atom("p"),
                                mitlNext(mitlNext(atom("p"))),
                                MitlRef(new MitlTrue),
                                MitlRef(new MitlFalse)};
  MitlRef held;
  DroppingVisitor visitor(held);
  for (MitlRef& formula : formulas) {
    // Moving empties the vector's slot; a copy left there would keep the node alive and hide a
    // missing handle in accept().
    held = std::move(formula);  // the only handle
    held->accept(visitor);
    EXPECT_EQ(held, nullptr);
  }
  // One word per formula shows that accept() does not descend into operands: X X p gives a single
  // "next+". The "disj+" comes from the next operator in its left operand.
  EXPECT_EQ(visitor.calls, "conj disj+ until release atom next+ true false ");
}

TEST_F(MitlNodes, NodesShareOperandsAndReleaseThemWhenTheyDie) {
  const MitlRef p = atom("p");
  const MitlRef q = atom("q");
  {
    const MitlRef a = mitlUntil(p, q, 0, 1);
    const MitlRef b = mitlConj(p, a);
    // Three holders of p: the local handle, the until node and the conjunction. The until node a
    // is held by its own handle and by b.
    EXPECT_EQ(p->referenceCount(), 3);
    EXPECT_EQ(q->referenceCount(), 2);
    EXPECT_EQ(a->referenceCount(), 2);
    EXPECT_EQ(static_cast<MitlBinary&>(*b).getRight(), a);
  }
  // At the end of the block b dies first and gives up p and a; then the handle a goes, and the
  // until node with it, releasing p and q. Only the outer handles remain.
  EXPECT_EQ(p->referenceCount(), 1);
  EXPECT_EQ(q->referenceCount(), 1);
}

}  // namespace
