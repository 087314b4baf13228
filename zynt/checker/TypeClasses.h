#pragma once

// The type classes on which the checker's typing rules are written, and the
// judgements of whole types (clock values, value types, return types).

#include "zynt/model/Expression.h"
#include "zynt/model/Type.h"

namespace ZYNT {

// The type classes on which every typing rule of the checker is written.
// Each test reads the type already attached to an expression (through the
// kind test, which sees through prefixes, ranges, labels and references) and
// records nothing. The classes nest:
//
//     integral  ⊂  invariant  ⊂  guard  ⊂  constraint  ⊂  formula
//
// and the rate-invariant class contains the invariant class but lies in none
// of the larger ones. A null expression or an untyped one belongs to no class.

bool hasIntegralType(const expression_t& e);  // int or bool
bool hasIntType(const expression_t& e);       // int only
bool hasClockType(const expression_t& e);
bool hasDiffType(const expression_t& e);
bool hasCostType(const expression_t& e);
bool hasRateType(const expression_t& e);    // x' of a clock or cost
bool hasRealType(const expression_t& e);    // real literal or real
bool hasNumberType(const expression_t& e);  // real or integral
bool hasRealOrClockType(const expression_t& e);
bool hasVoidType(const expression_t& e);
bool hasInvariantType(const expression_t& e);
bool hasRateInvariantType(const expression_t& e);
bool hasGuardType(const expression_t& e);
bool hasConstraintType(const expression_t& e);
bool hasFormulaType(const expression_t& e);
bool hasScalarType(const expression_t& e);
bool hasArrayType(const expression_t& e);

// Whether a type holds clock values: a clock, or an array or record with
// clock values somewhere inside. Comparing two such values never compares
// plain numbers. Walks the type without recursion, as do isValueType and
// isValidReturnType, so chains of type names of any length are judged.
bool holdsClockValues(const type_t& type);

// A CONSTANT_VALUE node of int type (true and false, of type bool, are not).
bool isIntegerLiteral(const expression_t& e);

// Some node of the tree is a strict lower bound on a clock: a LESS of an
// integral and a clock, or a GREATER of a clock and an integral. Walks the
// tree without recursion.
bool hasStrictLowerClockBound(const expression_t& e);

// A type whose values can be stored and computed with: clocks, integers,
// booleans, scalar sets and costs, arrays and records of these, seen through
// prefixes, ranges, labels and references (a function type is judged by its
// return type). False for the null type.
bool isValueType(const type_t& type);

// A type a user function may return: int, bool, scalar set, a range or a
// named type of these, or a record of these. Prefixed types, arrays, clocks
// and references are refused.
bool isValidReturnType(const type_t& type);

}  // namespace ZYNT
