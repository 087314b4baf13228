#include "zynt/checker/TypeClasses.h"

#include <vector>

namespace ZYNT {

namespace {

type_t typeOf(const expression_t& e) { return e.isNull() ? type_t() : e.valueType(); }

bool is(const expression_t& e, NodeKind kind) { return typeOf(e).hasKind(kind); }

}  // namespace

bool hasIntegralType(const expression_t& e) { return typeOf(e).denotesInteger(); }

bool hasIntType(const expression_t& e) { return is(e, TYPE_INT); }

bool hasClockType(const expression_t& e) { return is(e, TYPE_CLOCK); }

bool hasDiffType(const expression_t& e) { return is(e, TYPE_DIFF); }

bool hasCostType(const expression_t& e) { return is(e, TYPE_COST); }

bool hasRateType(const expression_t& e) { return is(e, CLOCK_RATE); }

bool hasRealType(const expression_t& e) { return is(e, REAL_LITERAL) || is(e, TYPE_REAL); }

bool hasNumberType(const expression_t& e) { return hasRealType(e) || hasIntegralType(e); }

bool hasRealOrClockType(const expression_t& e) { return hasRealType(e) || hasClockType(e); }

bool hasVoidType(const expression_t& e) { return is(e, TYPE_VOID); }

bool hasInvariantType(const expression_t& e) { return typeOf(e).fitsInvariant(); }

bool hasRateInvariantType(const expression_t& e) { return hasInvariantType(e) || is(e, TYPE_RATE_INVARIANT); }

bool hasGuardType(const expression_t& e) { return typeOf(e).fitsGuard(); }

bool hasConstraintType(const expression_t& e) { return typeOf(e).fitsConstraint(); }

bool hasFormulaType(const expression_t& e) { return typeOf(e).fitsFormula(); }

bool hasScalarType(const expression_t& e) { return is(e, TYPE_SCALAR); }

bool hasArrayType(const expression_t& e) { return is(e, ARRAY_INDEXING); }

// The walks over type trees below use work lists: a type nests once per type
// name it is built from (a typedef wraps a label, a record or an array around
// the named type), so a model can make them arbitrarily deep.

bool holdsClockValues(const type_t& type) {
  std::vector<type_t> pending{type};
  while (!pending.empty()) {
    const type_t t = pending.back();
    pending.pop_back();
    if (t.lacksKind()) {
      continue;
    }
    if (t.hasKind(TYPE_CLOCK)) {
      return true;
    }
    if (t.hasKind(ARRAY_INDEXING)) {
      pending.push_back(t.elementOf());
    } else if (t.hasKind(TYPE_STRUCT)) {
      for (int32_t i = 0; i < t.fieldCount(); ++i) {
        pending.push_back(t.child(i));
      }
    }
  }
  return false;
}

bool isIntegerLiteral(const expression_t& e) {
  return !e.isNull() && e.nodeKind() == CONSTANT_VALUE && is(e, TYPE_INT);
}

bool hasStrictLowerClockBound(const expression_t& root) {
  std::vector<expression_t> pending;
  if (!root.isNull()) {
    pending.push_back(root);
  }
  while (!pending.empty()) {
    expression_t e = pending.back();
    pending.pop_back();
    if (e.nodeKind() == LESS && hasIntegralType(e.operand(0)) && hasClockType(e.operand(1))) {
      return true;
    }
    if (e.nodeKind() == GREATER && hasClockType(e.operand(0)) && hasIntegralType(e.operand(1))) {
      return true;
    }
    for (int32_t i = e.operandCount() - 1; i >= 0; --i) {
      if (!e.operand(i).isNull()) {
        pending.push_back(e.operand(i));
      }
    }
  }
  return false;
}

bool isValueType(const type_t& type) {
  std::vector<type_t> pending{type};
  while (!pending.empty()) {
    const type_t t = pending.back();
    pending.pop_back();
    switch (t.nodeKind()) {
      case TYPE_CLOCK:
      case TYPE_INT:
      case TYPE_BOOL:
      case TYPE_SCALAR:
      case TYPE_COST:
        break;
      case TYPE_STRUCT:
        for (int32_t i = 0; i < t.childCount(); ++i) {
          pending.push_back(t[i]);
        }
        break;
      case TYPE_UNKNOWN:
        return false;
      default:
        // Arrays are judged by their element (child 0); prefixes,
        // ranges, labels and references by what they wrap; functions by
        // their return type.
        if (t.childCount() == 0) {
          return false;
        }
        pending.push_back(t[0]);
        break;
    }
  }
  return true;
}

bool isValidReturnType(const type_t& type) {
  std::vector<type_t> pending{type};
  while (!pending.empty()) {
    const type_t t = pending.back();
    pending.pop_back();
    switch (t.nodeKind()) {
      case TYPE_INT:
      case TYPE_BOOL:
      case TYPE_SCALAR:
        break;
      case TYPE_RANGE:
      case TYPE_LABEL:
        if (t.childCount() == 0) {
          return false;
        }
        pending.push_back(t[0]);
        break;
      case TYPE_STRUCT:
        for (int32_t i = 0; i < t.childCount(); ++i) {
          pending.push_back(t[i]);
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace ZYNT
