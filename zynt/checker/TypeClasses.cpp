#include "zynt/checker/TypeClasses.h"
#include "zynt/checker/SymbolWalks.h"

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

// The judgements of types below walk with allPartsOf: a type nests once per
// type name it is built from (a typedef wraps a label, a record or an array
// around the named type), so a model can make them arbitrarily deep.

bool holdsClockValues(const type_t& type) {
  // Some part is a clock: not every part is free of clocks.
  return !allPartsOf(type, [](const type_t& part) {
    if (part.lacksKind()) {
      return PartVerdict::Accept;
    }
    switch (part.nodeKind()) {
      case TYPE_CLOCK:
        return PartVerdict::Reject;
      case ARRAY_INDEXING:
        return PartVerdict::Descend;
      case TYPE_STRUCT:
        return PartVerdict::DescendAll;
      default:
        return part.wrapsType() ? PartVerdict::Descend : PartVerdict::Accept;
    }
  });
}

bool isIntegerLiteral(const expression_t& e) {
  return !e.isNull() && e.nodeKind() == CONSTANT_VALUE && is(e, TYPE_INT);
}

bool hasStrictLowerClockBound(const expression_t& root) {
  // Some node is such a bound: the visit of every node stops there.
  return !walkPreOrder(root, [](const expression_t& e, int32_t) {
    if (e.nodeKind() == LESS && hasIntegralType(e.operand(0)) && hasClockType(e.operand(1))) {
      return false;
    }
    return !(e.nodeKind() == GREATER && hasClockType(e.operand(0)) && hasIntegralType(e.operand(1)));
  });
}

bool isValueType(const type_t& type) {
  return allPartsOf(type, [](const type_t& part) {
    switch (part.nodeKind()) {
      case TYPE_CLOCK:
      case TYPE_INT:
      case TYPE_BOOL:
      case TYPE_SCALAR:
      case TYPE_COST:
        return PartVerdict::Accept;
      case TYPE_STRUCT:
        return PartVerdict::DescendAll;
      case TYPE_UNKNOWN:
        return PartVerdict::Reject;
      default:
        // Arrays are judged by their element (child 0); prefixes, ranges,
        // labels and references by what they wrap; functions by their
        // return type.
        return part.childCount() == 0 ? PartVerdict::Reject : PartVerdict::Descend;
    }
  });
}

bool isValidReturnType(const type_t& type) {
  return allPartsOf(type, [](const type_t& part) {
    switch (part.nodeKind()) {
      case TYPE_INT:
      case TYPE_BOOL:
      case TYPE_SCALAR:
        return PartVerdict::Accept;
      case TYPE_RANGE:
      case TYPE_LABEL:
        return part.childCount() == 0 ? PartVerdict::Reject : PartVerdict::Descend;
      case TYPE_STRUCT:
        return PartVerdict::DescendAll;
      default:
        return PartVerdict::Reject;
    }
  });
}

}  // namespace ZYNT
