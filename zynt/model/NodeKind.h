#pragma once

// The node kinds of expression and type nodes, with their operand counts,
// names and type words.

#include <cstdint>

namespace ZYNT {

// The one numbering of expression and type node kinds. The numbers are fixed:
// other parts of the system store them, index tables with them and compare
// them with ranges (every kind below EXISTS_EVENTUALLY has two operands and is
// an operator or an assignment). Members 0-93 and 131-137 are expression
// kinds, 94-130 type kinds; CLOCK_RATE, RATIO, CONSTANT_VALUE, ARRAY_INDEXING
// and REAL_LITERAL serve in type nodes too (clock rate, fraction, the const
// prefix, array type, real type).
enum NodeKind : int32_t {
  ADD = 0,
  SUBTRACT = 1,
  MULTIPLY = 2,
  DIVIDE = 3,
  REMAINDER = 4,
  BITWISE_AND = 5,
  BITWISE_OR = 6,
  BITWISE_XOR = 7,
  SHIFT_LEFT = 8,
  SHIFT_RIGHT = 9,
  LOGICAL_AND = 10,
  LOGICAL_OR = 11,
  MINIMUM = 12,
  MAXIMUM = 13,
  CLOCK_RATE = 14,
  RATIO = 15,
  LESS = 16,
  LESS_EQUAL = 17,
  EQUAL = 18,
  NOT_EQUAL = 19,
  GREATER_EQUAL = 20,
  GREATER = 21,
  QUERY_SIMULATION_BELOW = 22,
  QUERY_SIMULATION_ABOVE = 23,
  QUERY_REFINEMENT_BELOW = 24,
  QUERY_REFINEMENT_ABOVE = 25,
  VARIADIC_COMPOSITION = 26,
  VARIADIC_CONJUNCTION = 27,
  QUOTIENT = 28,
  LOGICAL_NOT = 29,
  FOR_ALL = 30,
  EXISTS = 31,
  SUM_OVER = 32,
  ASSIGN = 33,
  ASSIGN_ADD = 34,
  ASSIGN_SUBTRACT = 35,
  ASSIGN_DIVIDE = 36,
  ASSIGN_REMAINDER = 37,
  ASSIGN_MULTIPLY = 38,
  ASSIGN_BITWISE_AND = 39,
  ASSIGN_BITWISE_OR = 40,
  ASSIGN_BITWISE_XOR = 41,
  ASSIGN_SHIFT_LEFT = 42,
  ASSIGN_SHIFT_RIGHT = 43,
  EXISTS_EVENTUALLY = 44,
  EXISTS_GLOBALLY = 45,
  ALWAYS_EVENTUALLY = 46,
  ALWAYS_GLOBALLY = 47,
  LEADS_TO = 48,
  ALWAYS_UNTIL = 49,
  ALWAYS_WEAK_UNTIL = 50,
  ALWAYS_GLOBALLY_STAR = 51,
  EXISTS_EVENTUALLY_STAR = 52,
  ALWAYS_WITH_RECURRENCE = 53,
  UNPRINTED_UNARY_FORMULA = 54,
  PROBABILITY_BOX_THRESHOLD = 55,
  PROBABILITY_DIAMOND_THRESHOLD = 56,
  PROBABILITY_BOX_ESTIMATE = 57,
  PROBABILITY_DIAMOND_ESTIMATE = 58,
  PROBABILITY_COMPARISON = 59,
  EXPECTED_VALUE = 60,
  SIMULATION_RUNS = 61,
  RESERVED_KIND_62 = 62,
  RESERVED_KIND_63 = 63,
  CONTROL = 64,
  CONTROL_WITH_SET = 65,
  EXISTS_EVENTUALLY_CONTROL = 66,
  TIME_OPTIMAL_CONTROL_PAIR = 67,
  TIME_OPTIMAL_CONTROL_SINGLE = 68,
  TIME_OPTIMAL_CONTROL = 69,
  SPECIFIED_PROCESS = 70,
  COMPOSITION_WITH_CHANNELS = 71,
  IMPLEMENTATION_QUERY = 72,
  SPECIFICATION_QUERY = 73,
  SUPREMUM_QUERY = 74,
  INFIMUM_QUERY = 75,
  SCENARIO_CHECK = 76,
  OBSERVER_BOUNDS_CHECK = 77,
  SYMBOL_REFERENCE = 78,
  CONSTANT_VALUE = 79,
  ARRAY_INDEXING = 80,
  INCREMENT_AFTER = 81,
  INCREMENT_BEFORE = 82,
  DECREMENT_AFTER = 83,
  DECREMENT_BEFORE = 84,
  NEGATE = 85,
  EXPRESSION_LIST = 86,
  FIELD_ACCESS = 87,
  CONDITIONAL = 88,
  SEQUENCE = 89,
  SYNCHRONISATION = 90,
  DEADLOCK_PREDICATE = 91,
  FUNCTION_CALL = 92,
  REAL_LITERAL = 93,

  TYPE_UNKNOWN = 94,
  TYPE_VOID = 95,
  TYPE_CLOCK = 96,
  TYPE_INT = 97,
  TYPE_BOOL = 98,
  TYPE_SCALAR = 99,
  TYPE_LOCATION = 100,
  TYPE_CHANNEL = 101,
  TYPE_COST = 102,
  TYPE_INVARIANT = 103,
  TYPE_RATE_INVARIANT = 104,
  TYPE_GUARD = 105,
  TYPE_DIFF = 106,
  TYPE_CONSTRAINT = 107,
  TYPE_REAL = 108,
  TYPE_FORMULA = 109,
  TYPE_BRANCHPOINT = 110,
  PREFIX_WEIGHT = 111,
  TYPE_TIGRAPH = 112,
  TYPE_INSTANCE_LINE = 113,
  TYPE_MESSAGE = 114,
  TYPE_CONDITION = 115,
  TYPE_UPDATE = 116,
  TYPE_RANGE = 117,
  TYPE_LABEL = 118,
  TYPE_STRUCT = 119,
  TYPE_REF = 120,
  PREFIX_URGENT = 121,
  PREFIX_COMMITTED = 122,
  PREFIX_BROADCAST = 123,
  TYPE_DEF = 124,
  TYPE_PROCESS = 125,
  TYPE_PROCESS_COPY = 126,
  TYPE_INSTANCE = 127,
  PREFIX_META = 128,
  TYPE_FUNCTION = 129,
  TYPE_LSC_INSTANCE = 130,

  MITL_FORMULA = 131,
  MITL_RELEASE = 132,
  MITL_UNTIL = 133,
  MITL_CONJUNCTION = 134,
  MITL_DISJUNCTION = 135,
  MITL_NEXT = 136,
  MITL_ATOM = 137,
};

// Number of members; every valid kind is below this.
inline constexpr int32_t nodeKindCount = 138;

// Whether the kind's operand count is stored in the node's value slot
// (VARIADIC_COMPOSITION, VARIADIC_CONJUNCTION, SIMULATION_RUNS,
// EXPRESSION_LIST, FUNCTION_CALL).
bool hasStoredOperandCount(NodeKind kind);

// The fixed operand count of an expression kind; 0 for leaves, type kinds,
// kinds with a stored count and values outside 0-137.
int fixedOperandCount(NodeKind kind);

// The member's name as written above ("LESS", "ASSIGN_ADD", "TYPE_INT"), for
// traces and test scripts; null for values outside 0-137.
const char* nodeKindName(NodeKind kind);

// The word the type printer uses for a type kind ("int", "clock", ...), or
// null when the kind has none.
const char* typeKindWord(NodeKind kind);

}  // namespace ZYNT
