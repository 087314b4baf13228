#pragma once
// The walk over runtime expressions (runtime/Expression.h).
//
// The walk is post-order: an expression's accept first gives the visitor to
// its operands in order, then calls the operation of its own class. Operands
// are: a NotExpression's operand; left then right of Product,
// CommaExpression, AndExpr and OrExpr; a SumExpr's terms in list order (most
// recently added first). ClockExpr, SimpleConstraintExpr, ClockSupExpr,
// ClockInfExpr, DeadlockExpr, NotDeadlockExpr and Constant visit no operand: a
// visitor of a ClockExpr reads its terms itself, a visitor of a supremum or
// infimum reads its set of clocks.
//
// Variables (and the byte-code wrapper) call no operation at all. A
// ClockInfExpr reaches visitClockSupExpr (it inherits ClockSupExpr's accept);
// no expression calls visitClockInfExpr, and implementers give it the same
// handling as visitClockSupExpr.
//
// Visitors only read the expressions; they keep their results in their own
// members.

class Product;
class CommaExpression;
class Constant;
class NotExpression;
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class SimpleConstraintExpr;
class ClockSupExpr;
class ClockInfExpr;

// Every operation does nothing unless overridden.
class ExpressionVisitor {
 public:
  virtual ~ExpressionVisitor() = default;
  virtual void visitProduct(const Product&) {}
  virtual void visitCommaExpression(const CommaExpression&) {}
  virtual void visitConstant(const Constant&) {}
  virtual void visitNotExpression(const NotExpression&) {}
  virtual void visitDeadlockExpr(const DeadlockExpr&) {}
  virtual void visitNotDeadlockExpr(const NotDeadlockExpr&) {}
  virtual void visitClockExpr(const ClockExpr&) {}
  virtual void visitAndExpr(const AndExpr&) {}
  virtual void visitOrExpr(const OrExpr&) {}
  virtual void visitSumExpr(const SumExpr&) {}
  virtual void visitSimpleConstraintExpr(const SimpleConstraintExpr&) {}
  virtual void visitClockSupExpr(const ClockSupExpr&) {}
  virtual void visitClockInfExpr(const ClockInfExpr&) {}
};
