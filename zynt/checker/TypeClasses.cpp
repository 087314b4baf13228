#include "zynt/checker/TypeClasses.h"

#include <vector>

namespace ZYNT {

namespace {

type_t typeOf(const expression_t& e)
{
    return e.isNull() ? type_t() : e.valueType();
}

bool is(const expression_t& e, NodeKind kind)
{
    return typeOf(e).hasKind(kind);
}

} // namespace

bool hasIntegralType(const expression_t& e)
{
    return typeOf(e).denotesInteger();
}

bool hasIntType(const expression_t& e)
{
    return is(e, TYPE_INT);
}

bool hasClockType(const expression_t& e)
{
    return is(e, TYPE_CLOCK);
}

bool hasDiffType(const expression_t& e)
{
    return is(e, TYPE_DIFF);
}

bool hasCostType(const expression_t& e)
{
    return is(e, TYPE_COST);
}

bool hasRateType(const expression_t& e)
{
    return is(e, CLOCK_RATE);
}

bool hasRealType(const expression_t& e)
{
    return is(e, REAL_LITERAL) || is(e, TYPE_REAL);
}

bool hasNumberType(const expression_t& e)
{
    return hasRealType(e) || hasIntegralType(e);
}

bool hasRealOrClockType(const expression_t& e)
{
    return hasRealType(e) || hasClockType(e);
}

bool hasVoidType(const expression_t& e)
{
    return is(e, TYPE_VOID);
}

bool hasInvariantType(const expression_t& e)
{
    return typeOf(e).fitsInvariant();
}

bool hasRateInvariantType(const expression_t& e)
{
    return hasInvariantType(e) || is(e, TYPE_RATE_INVARIANT);
}

bool hasGuardType(const expression_t& e)
{
    return typeOf(e).fitsGuard();
}

bool hasConstraintType(const expression_t& e)
{
    return typeOf(e).fitsConstraint();
}

bool hasFormulaType(const expression_t& e)
{
    return typeOf(e).fitsFormula();
}

bool hasScalarType(const expression_t& e)
{
    return is(e, TYPE_SCALAR);
}

bool hasArrayType(const expression_t& e)
{
    return is(e, ARRAY_INDEXING);
}

bool holdsClockValues(const type_t& type)
{
    if (type.lacksKind()) {
        return false;
    }
    if (type.hasKind(TYPE_CLOCK)) {
        return true;
    }
    if (type.hasKind(ARRAY_INDEXING)) {
        return holdsClockValues(type.elementOf());
    }
    if (type.hasKind(TYPE_STRUCT)) {
        for (int32_t i = 0; i < type.fieldCount(); ++i) {
            if (holdsClockValues(type.child(i))) {
                return true;
            }
        }
    }
    return false;
}

bool isIntegerLiteral(const expression_t& e)
{
    return !e.isNull() && e.nodeKind() == CONSTANT_VALUE && is(e, TYPE_INT);
}

bool hasStrictLowerClockBound(const expression_t& root)
{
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

bool isValueType(const type_t& type)
{
    switch (type.nodeKind()) {
    case TYPE_CLOCK:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_SCALAR:
    case TYPE_COST:
        return true;
    case TYPE_STRUCT:
        for (int32_t i = 0; i < type.childCount(); ++i) {
            if (!isValueType(type[i])) {
                return false;
            }
        }
        return true;
    case TYPE_UNKNOWN:
        return false;
    default:
        // Arrays are judged by their element (child 0); prefixes, ranges,
        // labels and references by what they wrap; functions by their
        // return type.
        return type.childCount() > 0 && isValueType(type[0]);
    }
}

bool isValidReturnType(const type_t& type)
{
    switch (type.nodeKind()) {
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_SCALAR:
        return true;
    case TYPE_RANGE:
    case TYPE_LABEL:
        return type.childCount() > 0 && isValidReturnType(type[0]);
    case TYPE_STRUCT:
        for (int32_t i = 0; i < type.childCount(); ++i) {
            if (!isValidReturnType(type[i])) {
                return false;
            }
        }
        return true;
    default:
        return false;
    }
}

} // namespace ZYNT
