/*
 * Builds, prints and dispatches the nodes of temporal logic formulas. Constructors take over
 * operand handles and fix the flags, including whether a next operator occurs below. Printing and
 * atom collection recurse through the operands, while each accept hands the visitor a counted
 * handle to its own node and leaves any descent to the visitor.
 */
#include "runtime/MitlExpr.h"

#include <cassert>
#include <utility>

// An ExpressionVisitor therefore does not reach the predicates inside atoms; collectAtoms is the
// way to get them.
void MitlExpr::accept(ExpressionVisitor&) const {}

// The result is the same formula, not its logical complement.
ExpressionRef MitlExpr::negate() { return ExpressionRef(this); }

int32_t MitlExpr::evaluate(PublicState*) { return 0; }

std::ostream& operator<<(std::ostream& out, const MitlExpr& formula) {
  formula.print(out);
  return out;
}

MitlTrue::MitlTrue() : MitlExpr(false) {
  trivial = true;
  convex = false;
}

void MitlTrue::accept(MitlVisitor& visitor) { visitor.visitTrue(ObjectRef<MitlTrue>(this)); }

void MitlTrue::print(std::ostream& out) const { out << "(true)"; }

MitlFalse::MitlFalse() : MitlExpr(false) {
  trivial = true;
  convex = false;
}

void MitlFalse::accept(MitlVisitor& visitor) { visitor.visitFalse(ObjectRef<MitlFalse>(this)); }

void MitlFalse::print(std::ostream& out) const { out << "(false)"; }

MitlAtom::MitlAtom(ExpressionRef predicate, ZYNT::expression_t source)
    : MitlExpr(false), predicate(std::move(predicate)), source(std::move(source)) {
  // `this->` is needed here: the parameter of the same name has already been moved from.
  assert(this->predicate != nullptr);
  trivial = this->predicate->trivial;
  convex = this->predicate->convex;
}

void MitlAtom::collectAtoms(std::vector<ExpressionRef>& atoms) const { atoms.push_back(predicate); }

void MitlAtom::accept(MitlVisitor& visitor) { visitor.visitAtom(ObjectRef<MitlAtom>(this)); }

void MitlAtom::print(std::ostream& out) const { out << source.text(); }

// A next node answers hasNext with true whatever its operand holds; the binary nodes pass that
// answer upwards.
MitlNext::MitlNext(MitlRef operand) : MitlExpr(true), operand(std::move(operand)) {
  assert(this->operand != nullptr);
  trivial = false;
  convex = false;
}

void MitlNext::collectAtoms(std::vector<ExpressionRef>& atoms) const { operand->collectAtoms(atoms); }

void MitlNext::accept(MitlVisitor& visitor) { visitor.visitNext(ObjectRef<MitlNext>(this)); }

void MitlNext::print(std::ostream& out) const {
  out << "(X ";
  operand->print(out);
  out << ")";
}

namespace {
bool eitherHasNext(const MitlRef& left, const MitlRef& right) {
  assert(left != nullptr && right != nullptr);
  return left->hasNext() || right->hasNext();
}
}  // namespace

// The base is initialised before the members, so eitherHasNext reads both parameters before they
// are moved from. For (X p) and q it yields true.
MitlBinary::MitlBinary(MitlRef left, MitlRef right)
    : MitlExpr(eitherHasNext(left, right)), left(std::move(left)), right(std::move(right)) {
  trivial = false;
  convex = false;
}

// Left before right gives the atoms in reading order: p, q, p for ((p/\q)\/p).
void MitlBinary::collectAtoms(std::vector<ExpressionRef>& atoms) const {
  left->collectAtoms(atoms);
  right->collectAtoms(atoms);
}

void MitlBinary::printAround(std::ostream& out, const char* middle) const {
  out << "(";
  left->print(out);
  out << middle;
  right->print(out);
  out << ")";
}

void MitlConj::accept(MitlVisitor& visitor) { visitor.visitConj(ObjectRef<MitlConj>(this)); }

void MitlConj::print(std::ostream& out) const { printAround(out, "/\\"); }

void MitlDisj::accept(MitlVisitor& visitor) { visitor.visitDisj(ObjectRef<MitlDisj>(this)); }

void MitlDisj::print(std::ostream& out) const { printAround(out, "\\/"); }

// An active until over p and q with bounds 0 and 5 prints "(pU[0;5]*q)"; an inactive one lacks the
// star.
void MitlBounded::printBounded(std::ostream& out, char letter) const {
  out << "(";
  getLeft()->print(out);
  out << letter << "[" << lower << ";" << upper << "]";
  if (active) {
    out << "*";
  }
  getRight()->print(out);
  out << ")";
}

void MitlUntil::accept(MitlVisitor& visitor) { visitor.visitUntil(ObjectRef<MitlUntil>(this)); }

void MitlUntil::print(std::ostream& out) const { printBounded(out, 'U'); }

void MitlRelease::accept(MitlVisitor& visitor) { visitor.visitRelease(ObjectRef<MitlRelease>(this)); }

void MitlRelease::print(std::ostream& out) const { printBounded(out, 'R'); }
