// Expression typing: the rule of every operator, applied bottom-up.

#include "zynt/checker/SymbolWalks.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/checker/TypeClasses.h"

#include <boost/container/small_vector.hpp>
#include <vector>

namespace ZYNT {

namespace {

// Every type that typing creates is a fresh leaf without position.
type_t makeType(NodeKind kind) { return type_t::makeBasic(kind, SourceSpan()); }

type_t typeOf(const expression_t& e) { return e.isNull() ? type_t() : e.valueType(); }

bool bothIntegral(const expression_t& a, const expression_t& b) { return hasIntegralType(a) && hasIntegralType(b); }

// Each operand is real, integral or clock, and one of them is real or clock.
bool isMixed(const expression_t& a, const expression_t& b) {
  auto operandFits = [](const expression_t& x) { return hasRealType(x) || hasIntegralType(x) || hasClockType(x); };
  return operandFits(a) && operandFits(b) && (hasRealOrClockType(a) || hasRealOrClockType(b));
}

// The operand pairs of a comparison that constrain clocks.
bool isClockForm(const expression_t& a, const expression_t& b) {
  return (hasClockType(a) && hasClockType(b)) || (hasClockType(a) && hasIntType(b)) ||
         (hasIntType(a) && hasClockType(b)) || (hasDiffType(a) && hasIntType(b)) || (hasIntType(a) && hasDiffType(b));
}

bool isAssignment(NodeKind kind) { return kind >= ASSIGN && kind <= ASSIGN_SHIFT_RIGHT; }

// Whether some node of the tree lies deeper than limit (root at depth 1),
// found without recursion; the walk ends at the first such node.
bool isDeeperThan(const expression_t& root, int32_t limit) {
  return !walkPreOrder(root, [&](const expression_t&, int32_t depth) { return depth <= limit; });
}

// The arithmetic rules: ADD to SHIFT_RIGHT, MINIMUM, MAXIMUM, NEGATE,
// CLOCK_RATE and RATIO. A null type means that no case applies.
type_t arithmeticType(NodeKind kind, const expression_t& e) {
  if (kind == NEGATE) {
    const expression_t& a = e.operand(0);
    if (hasIntegralType(a)) {
      return makeType(TYPE_INT);
    }
    if (hasRealOrClockType(a)) {
      return makeType(TYPE_REAL);
    }
    return type_t();
  }
  if (kind == CLOCK_RATE) {
    const expression_t& a = e.operand(0);
    return hasCostType(a) || hasClockType(a) ? makeType(CLOCK_RATE) : type_t();
  }
  const expression_t& a = e.operand(0);
  const expression_t& b = e.operand(1);
  switch (kind) {
    case ADD:
      if (bothIntegral(a, b)) {
        return makeType(TYPE_INT);
      }
      if ((hasIntType(a) && hasClockType(b)) || (hasClockType(a) && hasIntType(b))) {
        return makeType(TYPE_CLOCK);
      }
      if ((hasDiffType(a) && hasIntType(b)) || (hasIntType(a) && hasDiffType(b))) {
        return makeType(TYPE_DIFF);
      }
      return isMixed(a, b) ? makeType(TYPE_REAL) : type_t();
    case SUBTRACT:
      if (bothIntegral(a, b)) {
        return makeType(TYPE_INT);
      }
      if (hasClockType(a) && hasIntType(b)) {
        return makeType(TYPE_CLOCK);
      }
      if ((hasDiffType(a) && hasIntType(b)) || (hasIntType(a) && hasDiffType(b)) ||
          (hasClockType(a) && hasClockType(b))) {
        return makeType(TYPE_DIFF);
      }
      return isMixed(a, b) ? makeType(TYPE_REAL) : type_t();
    case MULTIPLY:
    case DIVIDE:
      if (bothIntegral(a, b)) {
        return makeType(TYPE_INT);
      }
      return isMixed(a, b) ? makeType(TYPE_REAL) : type_t();
    case RATIO:
      return bothIntegral(a, b) ? makeType(RATIO) : type_t();
    default:  // REMAINDER, bitwise operators, shifts, MINIMUM, MAXIMUM
      return bothIntegral(a, b) ? makeType(TYPE_INT) : type_t();
  }
}

type_t logicalType(NodeKind kind, const expression_t& e) {
  const expression_t& a = e.operand(0);
  if (kind == LOGICAL_NOT) {
    if (hasIntegralType(a)) {
      return makeType(TYPE_BOOL);
    }
    return hasConstraintType(a) ? makeType(TYPE_CONSTRAINT) : type_t();
  }
  const expression_t& b = e.operand(1);
  if (bothIntegral(a, b)) {
    return makeType(TYPE_BOOL);
  }
  if (kind == LOGICAL_AND) {
    // The narrowest class that holds both operands.
    if (hasInvariantType(a) && hasInvariantType(b)) {
      return makeType(TYPE_INVARIANT);
    }
    if (hasRateInvariantType(a) && hasRateInvariantType(b)) {
      return makeType(TYPE_RATE_INVARIANT);
    }
    if (hasGuardType(a) && hasGuardType(b)) {
      return makeType(TYPE_GUARD);
    }
    if (hasConstraintType(a) && hasConstraintType(b)) {
      return makeType(TYPE_CONSTRAINT);
    }
    if (hasFormulaType(a) && hasFormulaType(b)) {
      return makeType(TYPE_FORMULA);
    }
    return type_t();
  }
  // LOGICAL_OR: a disjunction stays an invariant or a guard only when one
  // side is a condition on data; two clock constraints give a constraint.
  auto withData = [&](bool (*fits)(const expression_t&)) {
    return (hasIntegralType(a) && fits(b)) || (fits(a) && hasIntegralType(b));
  };
  if (withData(hasInvariantType)) {
    return makeType(TYPE_INVARIANT);
  }
  if (withData(hasRateInvariantType)) {
    return makeType(TYPE_RATE_INVARIANT);
  }
  if (withData(hasGuardType)) {
    return makeType(TYPE_GUARD);
  }
  if (hasConstraintType(a) && hasConstraintType(b)) {
    return makeType(TYPE_CONSTRAINT);
  }
  return type_t();
}

type_t comparisonType(NodeKind kind, const expression_t& e) {
  const expression_t& a = e.operand(0);
  const expression_t& b = e.operand(1);
  const type_t ta = typeOf(a);
  const type_t tb = typeOf(b);
  // Two arrays or records of clocks compared as a whole constrain clock
  // values; they are never compared as plain (clock index) numbers.
  const bool clockValues = holdsClockValues(ta) && holdsClockValues(tb) && TypeChecker::areEquivalent(ta, tb);
  switch (kind) {
    case EQUAL:
      if (isClockForm(a, b) || clockValues) {
        return makeType(TYPE_GUARD);
      }
      if (TypeChecker::areEqCompatible(ta, tb)) {
        return makeType(TYPE_BOOL);
      }
      if ((hasRateType(a) && hasNumberType(b)) || (hasNumberType(a) && hasRateType(b))) {
        return makeType(TYPE_RATE_INVARIANT);
      }
      return type_t();
    case NOT_EQUAL:
      if (isClockForm(a, b) || clockValues) {
        return makeType(TYPE_CONSTRAINT);
      }
      return TypeChecker::areEqCompatible(ta, tb) ? makeType(TYPE_BOOL) : type_t();
    default:  // LESS, LESS_EQUAL, GREATER_EQUAL, GREATER
      if (bothIntegral(a, b)) {
        return makeType(TYPE_BOOL);
      }
      return isClockForm(a, b) ? makeType(TYPE_INVARIANT) : type_t();
  }
}

type_t temporalType(NodeKind kind, const expression_t& e) {
  switch (kind) {
    case EXISTS_EVENTUALLY:
    case EXISTS_GLOBALLY:
    case ALWAYS_EVENTUALLY:
    case ALWAYS_GLOBALLY:
    case ALWAYS_GLOBALLY_STAR:
    case EXISTS_EVENTUALLY_STAR:
    case UNPRINTED_UNARY_FORMULA:
      return hasFormulaType(e.operand(0)) ? makeType(TYPE_FORMULA) : type_t();
    case LEADS_TO:
    case ALWAYS_UNTIL:
    case ALWAYS_WEAK_UNTIL:
    case ALWAYS_WITH_RECURRENCE:
    case OBSERVER_BOUNDS_CHECK:
      return hasFormulaType(e.operand(0)) && hasFormulaType(e.operand(1)) ? makeType(TYPE_FORMULA) : type_t();
    default:  // scenario checks and MITL formulas: no operand is examined
      return makeType(TYPE_FORMULA);
  }
}

}  // namespace

bool TypeChecker::typeExpression(expression_t root) {
  if (root.isNull()) {
    return true;
  }
  if (isDeeperThan(root, maximumExpressionDepth)) {
    // Deeper trees would overflow the recursive walks of the model
    // library and the compiler; refuse them here as a whole.
    reportError(root, "$Expression_is_too_deeply_nested");
    return false;
  }
  // Post-order walk with an explicit stack: every operand, first to last,
  // is typed before its parent, and a parent with a failed operand is left
  // untyped and silent.
  struct Pending {
    // The handle inside the parent's operand slot (root for the root):
    // root keeps the tree alive, and typing changes no operand.
    expression_t* node;
    int32_t next;
    int32_t count;
    bool operandFailed;
  };
  // Room for the usual shallow trees without a heap call; entries above
  // depth are unused (the vector only grows, and indexing stays inline).
  boost::container::small_vector<Pending, 16> stack(1);
  size_t depth = 1;
  stack[0] = {&root, 0, operandCountOf(root, root.nodeKind()), false};
  bool result = true;
  while (depth > 0) {
    Pending& top = stack[depth - 1];
    if (top.next < top.count) {
      expression_t& operand = top.node->operand(top.next++);
      if (!operand.isNull()) {
        if (depth == stack.size()) {
          stack.emplace_back();
        }
        stack[depth++] = {&operand, 0, operandCountOf(operand, operand.nodeKind()), false};
      }
      continue;
    }
    const bool ok = !top.operandFailed && typeNode(*top.node);
    --depth;
    if (depth == 0) {
      result = ok;
    } else if (!ok) {
      stack[depth - 1].operandFailed = true;
    }
  }
  return result;
}

bool TypeChecker::typeNode(expression_t& e) {
  const NodeKind kind = e.nodeKind();
  type_t result;
  switch (kind) {
    case SYMBOL_REFERENCE:
    case CONSTANT_VALUE:
    case EXPRESSION_LIST:
    case FIELD_ACCESS:
    case SYNCHRONISATION:
    case DEADLOCK_PREDICATE:
    case REAL_LITERAL:
    case RESERVED_KIND_62:
    case RESERVED_KIND_63:
      // Leaves and nodes whose builder already gave the type.
      return true;

    case ADD:
    case SUBTRACT:
    case MULTIPLY:
    case DIVIDE:
    case REMAINDER:
    case BITWISE_AND:
    case BITWISE_OR:
    case BITWISE_XOR:
    case SHIFT_LEFT:
    case SHIFT_RIGHT:
    case MINIMUM:
    case MAXIMUM:
    case NEGATE:
    case CLOCK_RATE:
    case RATIO:
      result = arithmeticType(kind, e);
      break;

    case LOGICAL_AND:
    case LOGICAL_OR:
    case LOGICAL_NOT:
      result = logicalType(kind, e);
      break;

    case LESS:
    case LESS_EQUAL:
    case EQUAL:
    case NOT_EQUAL:
    case GREATER_EQUAL:
    case GREATER:
      result = comparisonType(kind, e);
      break;

    case ASSIGN:
    case ASSIGN_ADD:
    case ASSIGN_SUBTRACT:
    case ASSIGN_DIVIDE:
    case ASSIGN_REMAINDER:
    case ASSIGN_MULTIPLY:
    case ASSIGN_BITWISE_AND:
    case ASSIGN_BITWISE_OR:
    case ASSIGN_BITWISE_XOR:
    case ASSIGN_SHIFT_LEFT:
    case ASSIGN_SHIFT_RIGHT:
    case INCREMENT_AFTER:
    case INCREMENT_BEFORE:
    case DECREMENT_AFTER:
    case DECREMENT_BEFORE:
      return typeAssignment(e);

    case ARRAY_INDEXING:
      return typeArrayElement(e);

    case CONDITIONAL:
      if (!hasIntegralType(e.operand(0))) {
        reportError(e, "$First_argument_of_inline_if_must_be_an_integer");
        return false;
      }
      if (!areInlineIfCompatible(typeOf(e.operand(1)), typeOf(e.operand(2)))) {
        reportError(e, "$Incompatible_arguments_to_inline_if");
        return false;
      }
      result = typeOf(e.operand(1));
      break;

    case SEQUENCE:
      for (int32_t i = 0; i < 2; ++i) {
        const expression_t& side = e.operand(i);
        if (!isValueType(typeOf(side)) && !hasVoidType(side)) {
          reportError(side, "$Incompatible_type_for_comma_expression");
          return false;
        }
      }
      checkIgnoredValue(e.operand(0));
      result = typeOf(e.operand(1));
      break;

    case FUNCTION_CALL:
      return typeFunctionCall(e);

    case FOR_ALL:
    case EXISTS:
    case SUM_OVER:
      return typeQuantifier(e);

    case EXISTS_EVENTUALLY:
    case EXISTS_GLOBALLY:
    case ALWAYS_EVENTUALLY:
    case ALWAYS_GLOBALLY:
    case ALWAYS_GLOBALLY_STAR:
    case EXISTS_EVENTUALLY_STAR:
    case UNPRINTED_UNARY_FORMULA:
    case LEADS_TO:
    case ALWAYS_UNTIL:
    case ALWAYS_WEAK_UNTIL:
    case ALWAYS_WITH_RECURRENCE:
    case OBSERVER_BOUNDS_CHECK:
    case SCENARIO_CHECK:
    case MITL_FORMULA:
    case MITL_RELEASE:
    case MITL_UNTIL:
    case MITL_CONJUNCTION:
    case MITL_DISJUNCTION:
    case MITL_NEXT:
    case MITL_ATOM:
      result = temporalType(kind, e);
      break;

    case SUPREMUM_QUERY:
    case INFIMUM_QUERY:
      return typeExtremumQuery(e);

    case PROBABILITY_BOX_THRESHOLD:
    case PROBABILITY_DIAMOND_THRESHOLD:
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
    case PROBABILITY_COMPARISON:
    case EXPECTED_VALUE:
    case SIMULATION_RUNS:
      return typeStatisticalQuery(e);

    default:
      if ((kind >= TYPE_UNKNOWN && kind <= TYPE_LSC_INSTANCE) || kind > MITL_ATOM) {
        return true;  // type kinds and unknown numbers have no rule
      }
      // The remaining kinds (refinement, control and composition queries)
      // have no typing rule in this system.
      break;
  }
  if (result.isNull()) {
    reportError(e, "$Type_error");
    return false;
  }
  e.setValueType(result);
  return true;
}

bool TypeChecker::typeAssignment(expression_t& e) {
  const NodeKind kind = e.nodeKind();
  const expression_t& a = e.operand(0);
  if (kind == ASSIGN) {
    if (!areAssignmentCompatible(typeOf(a), typeOf(e.operand(1)))) {
      reportError(e, "$Incompatible_types");
      return false;
    }
    if (!isModifiableLValue(a)) {
      reportError(a, "$Left_hand_side_value_expected");
      return false;
    }
    e.setValueType(typeOf(a));
    return true;
  }
  if (kind == ASSIGN_ADD) {
    // Also open to costs; the expression is typed even after a message.
    if (!((hasIntType(a) || hasCostType(a)) && hasIntegralType(e.operand(1)))) {
      reportError(e, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
    } else if (!isModifiableLValue(a)) {
      reportError(a, "$Left_hand_side_value_expected");
    }
    e.setValueType(typeOf(a));
    return true;
  }
  if (isAssignment(kind)) {
    if (!hasIntegralType(a) || !hasIntegralType(e.operand(1))) {
      reportError(e, "$Non-integer_types_must_use_regular_assignment_operator");
      return false;
    }
    if (!isModifiableLValue(a)) {
      reportError(a, "$Left_hand_side_value_expected");
      return false;
    }
    e.setValueType(typeOf(a));
    return true;
  }
  // Increments and decrements give a plain int: the range of a is not
  // carried over.
  if (!isModifiableLValue(a)) {
    reportError(a, "$Left_hand_side_value_expected");
    return false;
  }
  if (!hasIntType(a)) {
    reportError(e, "$Integer_expected");
    return false;
  }
  e.setValueType(makeType(TYPE_INT));
  return true;
}

bool TypeChecker::typeArrayElement(expression_t& e) {
  const expression_t& a = e.operand(0);
  const expression_t& i = e.operand(1);
  if (!hasArrayType(a)) {
    reportError(a, "$Array_expected");
    return false;
  }
  const type_t arrayType = typeOf(a);
  const type_t size = arrayType.indexType();
  if (size.hasKind(TYPE_INT) && hasIntegralType(i)) {
    // the element type stands
  } else if (size.hasKind(TYPE_SCALAR) && hasScalarType(i)) {
    if (!sameScalarType(size, typeOf(i))) {
      reportError(i, "$Incompatible_type");
      return false;
    }
  } else {
    // Reported, but the element type is still attached so that the
    // enclosing expression goes on being typed.
    reportError(i, "$Incompatible_type");
  }
  e.setValueType(arrayType.elementOf());
  return true;
}

bool TypeChecker::typeQuantifier(expression_t& e) {
  const SymbolRef bound = e.operand(0).referencedSymbol();
  if (!bound.isNull()) {
    verifyTypeDeclaration(bound.declaredType(), false);
  }
  const expression_t& body = e.operand(1);
  type_t result;
  switch (e.nodeKind()) {
    case FOR_ALL:
      // A universal quantifier keeps the class of its body.
      if (hasIntegralType(body)) {
        result = makeType(TYPE_BOOL);
      } else if (hasInvariantType(body)) {
        result = makeType(TYPE_INVARIANT);
      } else if (hasRateInvariantType(body)) {
        result = makeType(TYPE_RATE_INVARIANT);
      } else if (hasGuardType(body)) {
        result = makeType(TYPE_GUARD);
      } else if (hasConstraintType(body)) {
        result = makeType(TYPE_CONSTRAINT);
      } else {
        reportError(body, "$Boolean_expected");
      }
      break;
    case EXISTS:
      if (hasIntegralType(body)) {
        result = makeType(TYPE_BOOL);
      } else if (hasConstraintType(body)) {
        result = makeType(TYPE_CONSTRAINT);
      } else {
        reportError(body, "$Boolean_expected");
      }
      break;
    default:  // SUM_OVER
      if (hasIntegralType(body)) {
        result = makeType(TYPE_INT);
      } else {
        reportError(body, "$Integer_expected");
      }
      break;
  }
  if (!body.isNull() && writesSomeSymbol(body)) {
    reportError(body, "$Expression_must_be_side-effect_free");
  }
  if (result.isNull()) {
    reportError(e, "$Type_error");
    return false;
  }
  e.setValueType(result);
  return true;
}

bool TypeChecker::typeFunctionCall(expression_t& e) {
  // The builder gave the call its return type; this rule only checks the
  // arguments against the parameters.
  const type_t function = typeOf(e.operand(0)).withoutQualifiers();
  const int32_t arguments = e.operandCount() - 1;
  if (function.nodeKind() != TYPE_FUNCTION || function.childCount() - 1 != arguments) {
    // The builder refuses such calls; never read past the parameters.
    reportError(e, "$Type_error");
    return false;
  }
  bool ok = true;
  for (int32_t i = 1; i <= arguments; ++i) {
    if (!isParameterCompatible(function[i], e.operand(i))) {
      reportError(e.operand(i), "$Incompatible_argument");
      ok = false;
    }
  }
  return ok;
}

bool TypeChecker::typeExtremumQuery(expression_t& e) {
  const expression_t& condition = e.operand(0);
  if (!hasIntegralType(condition) && !hasConstraintType(condition)) {
    reportError(condition, "$Boolean_expected");
    return false;
  }
  const expression_t& list = e.operand(1);
  if (!list.isNull() && list.nodeKind() == EXPRESSION_LIST) {
    for (int32_t i = 0; i < list.operandCount(); ++i) {
      const expression_t& item = list.operand(i);
      if (hasIntegralType(item)) {
        if (writesSomeSymbol(item)) {
          reportError(item, "$Expression_must_be_side-effect_free");
          return false;
        }
      } else if (!hasClockType(item)) {
        reportError(item, "$Type_error");
        return false;
      }
    }
  }
  e.setValueType(makeType(TYPE_FORMULA));
  return true;
}

// A bound variable of a statistical query: an integer literal (a step or
// time bound) or a clock.
bool TypeChecker::checkBoundVariable(const expression_t& v) {
  if (isIntegerLiteral(v) || hasClockType(v)) {
    return true;
  }
  reportError(v, "$Clock_expected");
  return false;
}

bool TypeChecker::checkComputable(const expression_t& e) {
  if (isConstantAtCompileTime(e)) {
    return true;
  }
  reportError(e, "$Must_be_computable_at_compile_time");
  return false;
}

bool TypeChecker::checkBooleanPath(const expression_t& e) {
  if (hasIntegralType(e) || hasConstraintType(e)) {
    return true;
  }
  reportError(e, "$Boolean_expected");
  return false;
}

bool TypeChecker::typeStatisticalQuery(expression_t& e) {
  const int32_t count = e.operandCount();
  bool ok = true;
  switch (e.nodeKind()) {
    case PROBABILITY_BOX_THRESHOLD:
    case PROBABILITY_DIAMOND_THRESHOLD:
      // bound variable, bound, path formula, threshold
      if (count != 4) {
        break;
      }
      ok = checkBoundVariable(e.operand(0)) & ok;
      ok = checkComputable(e.operand(1)) & ok;
      if (!checkBooleanPath(e.operand(2)) || !ok) {
        return false;
      }
      e.setValueType(makeType(TYPE_FORMULA));
      return true;
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
      // bound variable, hold condition, bound, goal formula. The box form
      // is checked like the diamond form: its bound is a number, so no
      // test on it as a boolean applies.
      if (count != 4) {
        break;
      }
      ok = checkBoundVariable(e.operand(0)) & ok;
      ok = checkComputable(e.operand(2)) & ok;
      if (!checkBooleanPath(e.operand(3)) || !ok) {
        return false;
      }
      e.setValueType(makeType(TYPE_FORMULA));
      return true;
    case PROBABILITY_COMPARISON:
      // two estimates: bound variable, bound, (unexamined), path formula
      if (count != 8) {
        break;
      }
      ok = checkBoundVariable(e.operand(0)) & ok;
      ok = checkBoundVariable(e.operand(4)) & ok;
      ok = checkComputable(e.operand(1)) & ok;
      ok = checkBooleanPath(e.operand(3)) & ok;
      ok = checkComputable(e.operand(5)) & ok;
      if (!checkBooleanPath(e.operand(7)) || !ok) {
        return false;
      }
      e.setValueType(makeType(TYPE_FORMULA));
      return true;
    case EXPECTED_VALUE:
      // bound variable, bound, runs, expression, min or max
      if (count != 5) {
        break;
      }
      ok = checkBoundVariable(e.operand(0)) & ok;
      ok = checkComputable(e.operand(1)) & ok;
      ok = checkComputable(e.operand(2)) & ok;
      if (!hasIntegralType(e.operand(3)) && !hasClockType(e.operand(3))) {
        reportError(e.operand(3), "$Integer_expected");
        return false;
      }
      if (!ok) {
        return false;
      }
      e.setValueType(makeType(TYPE_FORMULA));
      return true;
    default:  // SIMULATION_RUNS: runs, bound variable, bound, recorded expressions
      if (count < 3) {
        break;
      }
      if (!isIntegerLiteral(e.operand(0))) {
        reportError(e.operand(0), "$Integer_expected");
        return false;
      }
      if (!checkBoundVariable(e.operand(1)) || !checkComputable(e.operand(2))) {
        return false;
      }
      if (!hasIntegralType(e.operand(2))) {
        reportError(e.operand(2), "$Integer_expected");
        return false;
      }
      for (int32_t i = 3; i < count; ++i) {
        const expression_t& recorded = e.operand(i);
        if (!hasIntegralType(recorded) && !hasClockType(recorded)) {
          reportError(recorded, "$Integer_or_clock_expected");
          return false;
        }
        if (writesSomeSymbol(recorded)) {
          reportError(recorded, "$Property_must_be_side-effect_free");
          return false;
        }
      }
      if (count == 3) {
        break;  // nothing to record
      }
      e.setValueType(makeType(TYPE_FORMULA));
      return true;
  }
  reportError(e, "$Type_error");
  return false;
}

}  // namespace ZYNT
