// Relations between types: equivalence, compatibility, assignable places.

#include "zynt/checker/TypeChecker.h"

#include <boost/container/small_vector.hpp>
#include <utility>

namespace ZYNT {

namespace {

type_t typeOf(const expression_t& e) { return e.isNull() ? type_t() : e.valueType(); }

bool isAssignmentKind(NodeKind kind) { return kind >= ASSIGN && kind <= ASSIGN_SHIFT_RIGHT; }

bool isIntegralType(const type_t& t) { return t.hasKind(TYPE_INT) || t.hasKind(TYPE_BOOL); }

bool isRealType(const type_t& t) { return t.hasKind(REAL_LITERAL) || t.hasKind(TYPE_REAL); }

// Equal lower and upper bounds of the first ranges of two types.
bool sameBounds(const type_t& a, const type_t& b) {
  if (!a.hasKind(TYPE_RANGE) || !b.hasKind(TYPE_RANGE)) {
    return false;  // a size without a range has been refused already
  }
  const auto [lowerA, upperA] = a.bounds();
  const auto [lowerB, upperB] = b.bounds();
  return expression_t::structurallyEquals(lowerA, lowerB) && expression_t::structurallyEquals(upperA, upperB);
}

}  // namespace

// Both relations follow the two types in step with a loop or a work list, not
// by recursion: a type nests once per type name it is built from (a typedef
// wraps a label, a record or an array around the named type), so a model can
// chain names arbitrarily deep. Both are pure, so the order in which the
// parts are compared does not change the answer.
bool TypeChecker::sameScalarType(type_t a, type_t b) {
  auto strip = [](type_t& t) {
    while (t.childCount() > 0 &&
           (t.nodeKind() == TYPE_REF || t.nodeKind() == CONSTANT_VALUE || t.nodeKind() == PREFIX_META)) {
      t = t[0];
    }
  };
  while (true) {
    if (a.isNull() || b.isNull()) {
      return false;
    }
    strip(a);
    strip(b);
    const NodeKind kind = a.nodeKind();
    if (kind != b.nodeKind()) {
      return false;
    }
    switch (kind) {
      case TYPE_LABEL:
        if (a.childName(0) != b.childName(0)) {
          return false;
        }
        break;
      case TYPE_SCALAR:
        return true;
      case TYPE_RANGE:
        if (!sameBounds(a, b)) {
          return false;
        }
        break;
      default:
        return false;
    }
    a = a[0];
    b = b[0];
  }
}

bool TypeChecker::areEquivalent(const type_t& left, const type_t& right) {
  // Room for the usual records and arrays without a heap call.
  boost::container::small_vector<std::pair<type_t, type_t>, 8> pending{{left, right}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a.hasKind(TYPE_INT) && b.hasKind(TYPE_INT)) {
      // An unbounded integer is equivalent to every integer type.
      if (a.hasKind(TYPE_RANGE) && b.hasKind(TYPE_RANGE) && !sameBounds(a, b)) {
        return false;
      }
      continue;
    }
    if ((a.hasKind(TYPE_BOOL) && b.hasKind(TYPE_BOOL)) || (a.hasKind(TYPE_CLOCK) && b.hasKind(TYPE_CLOCK))) {
      continue;
    }
    if (a.hasKind(TYPE_CHANNEL) && b.hasKind(TYPE_CHANNEL)) {
      const bool urgentA = a.hasKind(PREFIX_URGENT);
      const bool urgentB = b.hasKind(PREFIX_URGENT);
      if (urgentA && urgentB) {
        continue;
      }
      if (urgentA || urgentB || a.hasKind(PREFIX_BROADCAST) != b.hasKind(PREFIX_BROADCAST)) {
        return false;
      }
      continue;
    }
    if (a.hasKind(TYPE_STRUCT) && b.hasKind(TYPE_STRUCT)) {
      const int32_t fields = a.fieldCount();
      if (fields != b.fieldCount()) {
        return false;
      }
      for (int32_t i = 0; i < fields; ++i) {
        if (a.fieldName(i) != b.fieldName(i)) {
          return false;
        }
        pending.emplace_back(a.child(i), b.child(i));
      }
      continue;
    }
    if (a.hasKind(ARRAY_INDEXING) && b.hasKind(ARRAY_INDEXING)) {
      const type_t sizeA = a.indexType();
      const type_t sizeB = b.indexType();
      const bool sameSize =
          (sizeA.hasKind(TYPE_INT) && sizeB.hasKind(TYPE_INT))
              ? sameBounds(sizeA, sizeB)
              : sizeA.hasKind(TYPE_SCALAR) && sizeB.hasKind(TYPE_SCALAR) && sameScalarType(sizeA, sizeB);
      if (!sameSize) {
        return false;
      }
      pending.emplace_back(a.elementOf(), b.elementOf());
      continue;
    }
    if (a.hasKind(TYPE_SCALAR) && b.hasKind(TYPE_SCALAR) && sameScalarType(a, b)) {
      continue;
    }
    return false;
  }
  return true;
}

bool TypeChecker::areAssignmentCompatible(const type_t& lhs, const type_t& rhs) {
  if (lhs.hasKind(TYPE_CLOCK) && (isIntegralType(rhs) || isRealType(rhs) || rhs.hasKind(TYPE_CLOCK))) {
    return true;
  }
  if (isIntegralType(lhs) && isIntegralType(rhs)) {
    return true;
  }
  return areEquivalent(lhs, rhs);
}

bool TypeChecker::areEqCompatible(const type_t& a, const type_t& b) {
  if (isIntegralType(a) && isIntegralType(b)) {
    return true;
  }
  return areEquivalent(a, b);
}

bool TypeChecker::areInlineIfCompatible(const type_t& a, const type_t& b) { return areEqCompatible(a, b); }

// Both walk down operand chains in a loop: a value checked after its typing
// failed may be nested arbitrarily deep.
bool TypeChecker::isModifiableLValue(const expression_t& e) {
  expression_t current = e;
  while (!current.isNull()) {
    const NodeKind kind = current.nodeKind();
    if (isAssignmentKind(kind) || kind == INCREMENT_BEFORE || kind == DECREMENT_BEFORE) {
      return true;
    }
    switch (kind) {
      case SYMBOL_REFERENCE: {
        const type_t t = current.valueType();
        return !t.isNull() && t.denotesMutable();
      }
      case ARRAY_INDEXING:
        current = current.operand(0);
        break;
      case FIELD_ACCESS:
        if (typeOf(current.operand(0)).hasKind(TYPE_PROCESS)) {
          return false;
        }
        current = current.operand(0);
        break;
      case CONDITIONAL:
        return isModifiableLValue(current.operand(1)) && isModifiableLValue(current.operand(2)) &&
               areEquivalent(typeOf(current.operand(1)), typeOf(current.operand(2)));
      case SEQUENCE:
        current = current.operand(1);
        break;
      default:
        return false;
    }
  }
  return false;
}

bool TypeChecker::isUniqueReference(const expression_t& e) const {
  expression_t current = e;
  while (!current.isNull()) {
    const NodeKind kind = current.nodeKind();
    if (isAssignmentKind(kind) || kind == INCREMENT_BEFORE || kind == DECREMENT_BEFORE) {
      current = current.operand(0);
      continue;
    }
    switch (kind) {
      case SYMBOL_REFERENCE:
        return true;
      case ARRAY_INDEXING:
        if (!isConstantAtCompileTime(current.operand(1))) {
          return false;
        }
        current = current.operand(0);
        break;
      case FIELD_ACCESS:
        current = current.operand(0);
        break;
      case SEQUENCE:
        current = current.operand(1);
        break;
      default:
        return false;
    }
  }
  return false;
}

bool TypeChecker::isParameterCompatible(const type_t& parameter, const expression_t& argument) {
  const bool isRef = parameter.hasKind(TYPE_REF);
  const bool isConst = !parameter.isNull() && parameter.denotesConstant();
  const bool isPlace = isModifiableLValue(argument);
  const type_t argType = typeOf(argument);

  // A non-constant reference needs a place to write.
  if (isRef && !isConst && !isPlace) {
    return false;
  }
  if (parameter.hasKind(TYPE_CHANNEL) && argType.hasKind(TYPE_CHANNEL)) {
    const bool argUrgent = argType.hasKind(PREFIX_URGENT);
    const bool argBroadcast = argType.hasKind(PREFIX_BROADCAST);
    if (parameter.hasKind(PREFIX_URGENT)) {
      return true;
    }
    if (parameter.hasKind(PREFIX_BROADCAST)) {
      return !argUrgent;
    }
    return !argUrgent && !argBroadcast;
  }
  if (isRef && isPlace) {
    return areEquivalent(argType, parameter);
  }
  return areAssignmentCompatible(parameter, argType);
}

}  // namespace ZYNT
