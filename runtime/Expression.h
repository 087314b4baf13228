#pragma once
// Runtime expressions: every guard, invariant, synchronisation, update and
// property formula of the compiled model. An expression is a counted object
// (base::Object) evaluated on a state through PublicState, and it knows which
// variables (indices into the system's variable table) it reads and writes.
//
// This header holds the root `Expression`, its clock-free branch
// `TrivialExpression` and the small combinators `Constant`, `NotExpression`,
// `Product` and `CommaExpression`. The variables are in runtime/Variable.h,
// the clock constraints in runtime/ClockConstraints.h; the byte-code wrapper
// and other engines derive further classes from these bases.
//
// Ownership: expressions are shared through counted handles (ExpressionRef).
// A new expression has count 0; the handle that receives it adds the first
// reference. A combinator takes one reference on each operand it stores and
// releases it when it dies. Operands are never copied: two expressions may
// share one operand object.
//
// Failures: evaluation failures of the byte code inside operands reach the
// caller unchanged as CannotEvaluateExpression (runtime/RuntimeErrors.h); the
// classes here add none. Building a combinator over an operand that is not
// trivial raises Bug; the operand's count is left as it was.

#include <cstdint>
#include <set>

#include "base/Object.h"
#include "runtime/IndexSet.h"

class Expression;
class ExpressionVisitor;
class PublicState;

// Counted handle to a runtime expression.
using ExpressionRef = ObjectRef<Expression>;

class Expression : public base::Object {
 public:
  // True when the value depends only on the discrete part of a state
  // (locations and integer variables) and evaluation never restricts clocks;
  // true for the whole TrivialExpression branch.
  bool trivial = false;
  // True when, for any fixed discrete part, the clock valuations satisfying
  // the expression form one zone. Selects the delay stage of the liveness
  // check.
  bool convex = true;

 protected:
  // Flags of the derived class's own. The byte sits where the layout would
  // otherwise pad before the sets, so it costs no memory; the variables keep
  // their flags here (runtime/Variable.h).
  uint8_t ownFlags = 0;

 public:
  // Indices of the variables evaluation reads / assigns (runtime/IndexSet.h).
  IndexSet reads;
  IndexSet writes;

  // Gives the visitor to the operands in order, then calls the visitor's
  // operation for this class (runtime/ExpressionVisitor.h).
  virtual void accept(ExpressionVisitor& visitor) const = 0;
  // A new expression that is true exactly where this one is false.
  virtual ExpressionRef negate() = 0;
  // The value of a clock-free expression, the truth (0 or 1) of a clock
  // constraint, or an encoded bound for a supremum or infimum. The state may
  // be null for expressions that read nothing (isConstant()).
  virtual int32_t evaluate(PublicState* state) = 0;
  // True when evaluation never depends on the state.
  virtual bool isConstant() const { return false; }
};

// The clock-free branch: trivial is true. Negation wraps the expression in a
// NotExpression (a NotExpression itself negates to its operand).
class TrivialExpression : public Expression {
 public:
  TrivialExpression() { trivial = true; }

  ExpressionRef negate() override;
};

// An integer literal. Evaluates to its value without using the state.
class Constant : public TrivialExpression {
 public:
  explicit Constant(int32_t value) : value(value) {}

  int32_t getValue() const { return value; }

  void accept(ExpressionVisitor& visitor) const override;
  int32_t evaluate(PublicState*) override { return value; }
  bool isConstant() const override { return true; }

 private:
  int32_t value;
};

// Logical negation of a trivial operand: 1 where the operand is 0, else 0.
// Reads and writes what the operand does. Negates to the operand itself, so a
// double negation builds nothing.
class NotExpression : public TrivialExpression {
 public:
  // Raises Bug "NotExpression used with non-trivial expression." when the
  // operand is not trivial.
  explicit NotExpression(ExpressionRef operand);

  const ExpressionRef& getOperand() const { return operand; }

  void accept(ExpressionVisitor& visitor) const override;
  ExpressionRef negate() override { return operand; }
  int32_t evaluate(PublicState* state) override;

 private:
  ExpressionRef operand;
};

// left * right, the left operand evaluated first (the product wraps around on
// overflow). Used to negate the bound of a clock constraint.
class Product : public TrivialExpression {
 public:
  // Raises Bug "Product used with non-trivial expressions." when an operand
  // is not trivial.
  Product(ExpressionRef left, ExpressionRef right);

  const ExpressionRef& getLeft() const { return left; }
  const ExpressionRef& getRight() const { return right; }

  void accept(ExpressionVisitor& visitor) const override;
  int32_t evaluate(PublicState* state) override;

 private:
  ExpressionRef left;
  ExpressionRef right;
};

// Evaluates the first operand for its effect, then returns the value of the
// second. Chains the system's before- and after-updates in the order they
// were added. A failing second operand leaves the first one's effect applied.
class CommaExpression : public TrivialExpression {
 public:
  // Raises Bug "CommaExpression used with non-trivial expressions." when an
  // operand is not trivial.
  CommaExpression(ExpressionRef first, ExpressionRef second);

  const ExpressionRef& getFirst() const { return first; }
  const ExpressionRef& getSecond() const { return second; }

  void accept(ExpressionVisitor& visitor) const override;
  int32_t evaluate(PublicState* state) override;

 private:
  ExpressionRef first;
  ExpressionRef second;
};
