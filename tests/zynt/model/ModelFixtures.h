#pragma once

// Small constructors for building parsed-model pieces in tests the way the
// builders do: plain int is the range -32767..32767, array sizes are the
// range 0..N-1 with N - 1 written as a subtraction, bound variables are
// constant.

#include "zynt/model/Expression.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/Type.h"

namespace ZYNT::test {

inline expression_t num(int32_t v) { return expression_t::makeInteger(v); }

inline expression_t id(const SymbolRef& s) { return expression_t::makeIdentifier(s); }

inline expression_t bin(NodeKind k, const expression_t& a, const expression_t& b) {
  return expression_t::makeBinary(k, a, b);
}

inline expression_t un(NodeKind k, const expression_t& a) { return expression_t::makeUnary(k, a); }

inline type_t rangeOf(NodeKind base, const expression_t& lo, const expression_t& hi) {
  return type_t::makeBounded(type_t::makeBasic(base), lo, hi);
}

inline type_t intType() { return rangeOf(TYPE_INT, num(-32767), num(32767)); }

inline type_t boundedInt(int32_t lo, int32_t hi) { return rangeOf(TYPE_INT, num(lo), num(hi)); }

inline type_t boolType() { return type_t::makeBasic(TYPE_BOOL); }

inline type_t constOf(const type_t& t) { return type_t::withQualifier(t, CONSTANT_VALUE); }

inline type_t refOf(const type_t& t) { return type_t::withQualifier(t, TYPE_REF); }

// An array of size n as the builders make it: index type int[0, n - 1].
inline type_t arrayOf(const type_t& element, const expression_t& size) {
  return type_t::makeArrayType(element, rangeOf(TYPE_INT, num(0), bin(SUBTRACT, size, num(1))));
}

inline type_t arrayOf(const type_t& element, int32_t n) { return arrayOf(element, num(n)); }

}  // namespace ZYNT::test
