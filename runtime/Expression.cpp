/*
 * Builds and evaluates the combinators over clock-free operands. Construction checks each operand,
 * takes a reference on it and then unites the operands' read and write sets, so a parent's sets
 * cover its whole subtree without a later walk. Evaluation recurses through the operands on the
 * same state and stores nothing in the combinator itself.
 */
#include "runtime/Expression.h"

#include "base/Exceptions.h"
#include "runtime/ExpressionVisitor.h"

namespace {
// Refuses a non-trivial operand before anything is stored, so the operand's
// count is untouched when construction fails.
const ExpressionRef& requireTrivial(const ExpressionRef& operand, const char* text) {
  // Null is refused here too, and tested first so that the flag is not read through a null handle.
  if (operand == nullptr || !operand->trivial) {
    throw Bug(text);
  }
  return operand;
}
}  // namespace

ExpressionRef TrivialExpression::negate() { return ExpressionRef(new NotExpression(ExpressionRef(this))); }

void Constant::accept(ExpressionVisitor& visitor) const { visitor.visitConstant(*this); }

NotExpression::NotExpression(ExpressionRef operand)
    : operand(requireTrivial(operand, "NotExpression used with non-trivial expression.")) {
  reads = this->operand->reads;
  writes = this->operand->writes;
}

void NotExpression::accept(ExpressionVisitor& visitor) const {
  operand->accept(visitor);
  visitor.visitNotExpression(*this);
}

// Any non-zero operand counts as true: 5 gives 0, and 0 gives 1. Negating twice through negate()
// hands back the operand itself, so its 5 comes out again, not 1.
int32_t NotExpression::evaluate(PublicState* state) { return operand->evaluate(state) == 0 ? 1 : 0; }

Product::Product(ExpressionRef left, ExpressionRef right)
    : left(requireTrivial(left, "Product used with non-trivial expressions.")),
      right(requireTrivial(right, "Product used with non-trivial expressions.")) {
  reads = this->left->reads;
  reads.insert(this->right->reads.begin(), this->right->reads.end());
  writes = this->left->writes;
  writes.insert(this->right->writes.begin(), this->right->writes.end());
}

void Product::accept(ExpressionVisitor& visitor) const {
  left->accept(visitor);
  right->accept(visitor);
  visitor.visitProduct(*this);
}

int32_t Product::evaluate(PublicState* state) {
  // Separate statements fix the order, which matters when an operand writes variables; within one
  // multiplication C++ leaves it open. The right operand runs even when the left is 0.
  const int32_t a = left->evaluate(state);
  const int32_t b = right->evaluate(state);
  // Two's-complement wrap-around instead of signed overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

CommaExpression::CommaExpression(ExpressionRef first, ExpressionRef second)
    : first(requireTrivial(first, "CommaExpression used with non-trivial expressions.")),
      second(requireTrivial(second, "CommaExpression used with non-trivial expressions.")) {
  reads = this->first->reads;
  reads.insert(this->second->reads.begin(), this->second->reads.end());
  writes = this->first->writes;
  writes.insert(this->second->writes.begin(), this->second->writes.end());
}

void CommaExpression::accept(ExpressionVisitor& visitor) const {
  first->accept(visitor);
  second->accept(visitor);
  visitor.visitCommaExpression(*this);
}

int32_t CommaExpression::evaluate(PublicState* state) {
  first->evaluate(state);
  return second->evaluate(state);
}
