/*
 * Answers questions about a node kind by using its number directly as an index into three constant
 * tables, one each for operand counts, type words and names. The tables hold one entry per kind in
 * enum order, so a new or moved kind means editing the enum, nodeKindCount and all three tables
 * together. Each lookup tests the range itself before indexing, so callers may pass a number that
 * is no valid kind. Nothing here changes at run time, so the lookups need no set-up and no
 * particular order of calls.
 */
#include "zynt/model/NodeKind.h"

namespace ZYNT {

namespace {

// Operand counts of the expression kinds; -1 marks a count stored in the
// node's value slot.
constexpr int8_t operandCounts[nodeKindCount] = {
    2, 2,  2,  2, 2, 2, 2,  2,  2, 2,  // 0-9
    2, 2,  2,  2, 1, 2, 2,  2,  2, 2,  // 10-19
    2, 2,  2,  2, 2, 2, -1, -1, 2, 1,  // 20-29
    2, 2,  2,  2, 2, 2, 2,  2,  2, 2,  // 30-39
    2, 2,  2,  2, 1, 1, 1,  1,  2, 2,  // 40-49
    2, 1,  1,  2, 1, 4, 4,  4,  4, 8,  // 50-59
    5, -1, 0,  0, 1, 2, 1,  3,  2, 1,  // 60-69
    2, 2,  1,  1, 2, 2, 1,  2,  0, 0,  // 70-79
    2, 1,  1,  1, 1, 1, -1, 1,  3, 2,  // 80-89
    1, 0,  -1, 0, 0, 0, 0,  0,  0, 0,  // 90-99
    0, 0,  0,  0, 0, 0, 0,  0,  0, 0,  // 100-109
    0, 0,  0,  0, 0, 0, 0,  0,  0, 0,  // 110-119
    0, 0,  0,  0, 0, 0, 0,  0,  0, 0,  // 120-129
    0, 1,  4,  4, 2, 2, 1,  1,         // 130-137
};

// The words by kind number, null where there is none. Position alone ties a word to its kind: the
// row of 90-99 starts with four nulls, so "unknown" lands on 94, TYPE_UNKNOWN. An entry left out
// would shift all later words by one and still compile, because the array's size is fixed and the
// missing tail is filled with null. Some type kinds have no word, such as TYPE_REAL (108) and
// PREFIX_META (128), while a few expression kinds have one, such as CONSTANT_VALUE (79) with
// "const".
const char* const typeWords[nodeKindCount] = {
    nullptr,        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    nullptr,  // 0-9
    nullptr,        nullptr,   nullptr,     nullptr,         "rate",    "fraction",  nullptr,  nullptr,      nullptr,
    nullptr,  // 10-19
    nullptr,        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    nullptr,  // 20-29
    nullptr,        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    nullptr,  // 30-39
    nullptr,        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    nullptr,  // 40-49
    nullptr,        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    nullptr,  // 50-59
    nullptr,        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    nullptr,  // 60-69
    nullptr,        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    "const",  // 70-79
    "array",        nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,      nullptr,
    nullptr,  // 80-89
    nullptr,        nullptr,   nullptr,     nullptr,         "unknown", "void",      "clock",  "int",        "bool",
    "scalar",  // 90-99
    "location",     "channel", "cost",      "invariant",     nullptr,   "guard",     "diff",   "constraint", nullptr,
    "formula",  // 100-109
    "branchpoint",  nullptr,   "TIgraph",   "instance line", "message", "condition", "update", "range",      "label",
    "struct",  // 110-119
    "ref",          "urgent",  "committed", "broadcast",     "def",     "process",   nullptr,  "instance",   nullptr,
    "function",                                                                                          // 120-129
    "LSC instance", nullptr,   nullptr,     nullptr,         nullptr,   nullptr,     nullptr,  nullptr,  // 130-137
};

// The members' names, by number.
const char* const kindNames[nodeKindCount] = {
    "ADD",
    "SUBTRACT",
    "MULTIPLY",
    "DIVIDE",
    "REMAINDER",
    "BITWISE_AND",
    "BITWISE_OR",
    "BITWISE_XOR",
    "SHIFT_LEFT",
    "SHIFT_RIGHT",
    "LOGICAL_AND",
    "LOGICAL_OR",
    "MINIMUM",
    "MAXIMUM",
    "CLOCK_RATE",
    "RATIO",
    "LESS",
    "LESS_EQUAL",
    "EQUAL",
    "NOT_EQUAL",
    "GREATER_EQUAL",
    "GREATER",
    "QUERY_SIMULATION_BELOW",
    "QUERY_SIMULATION_ABOVE",
    "QUERY_REFINEMENT_BELOW",
    "QUERY_REFINEMENT_ABOVE",
    "VARIADIC_COMPOSITION",
    "VARIADIC_CONJUNCTION",
    "QUOTIENT",
    "LOGICAL_NOT",
    "FOR_ALL",
    "EXISTS",
    "SUM_OVER",
    "ASSIGN",
    "ASSIGN_ADD",
    "ASSIGN_SUBTRACT",
    "ASSIGN_DIVIDE",
    "ASSIGN_REMAINDER",
    "ASSIGN_MULTIPLY",
    "ASSIGN_BITWISE_AND",
    "ASSIGN_BITWISE_OR",
    "ASSIGN_BITWISE_XOR",
    "ASSIGN_SHIFT_LEFT",
    "ASSIGN_SHIFT_RIGHT",
    "EXISTS_EVENTUALLY",
    "EXISTS_GLOBALLY",
    "ALWAYS_EVENTUALLY",
    "ALWAYS_GLOBALLY",
    "LEADS_TO",
    "ALWAYS_UNTIL",
    "ALWAYS_WEAK_UNTIL",
    "ALWAYS_GLOBALLY_STAR",
    "EXISTS_EVENTUALLY_STAR",
    "ALWAYS_WITH_RECURRENCE",
    "UNPRINTED_UNARY_FORMULA",
    "PROBABILITY_BOX_THRESHOLD",
    "PROBABILITY_DIAMOND_THRESHOLD",
    "PROBABILITY_BOX_ESTIMATE",
    "PROBABILITY_DIAMOND_ESTIMATE",
    "PROBABILITY_COMPARISON",
    "EXPECTED_VALUE",
    "SIMULATION_RUNS",
    "RESERVED_KIND_62",
    "RESERVED_KIND_63",
    "CONTROL",
    "CONTROL_WITH_SET",
    "EXISTS_EVENTUALLY_CONTROL",
    "TIME_OPTIMAL_CONTROL_PAIR",
    "TIME_OPTIMAL_CONTROL_SINGLE",
    "TIME_OPTIMAL_CONTROL",
    "SPECIFIED_PROCESS",
    "COMPOSITION_WITH_CHANNELS",
    "IMPLEMENTATION_QUERY",
    "SPECIFICATION_QUERY",
    "SUPREMUM_QUERY",
    "INFIMUM_QUERY",
    "SCENARIO_CHECK",
    "OBSERVER_BOUNDS_CHECK",
    "SYMBOL_REFERENCE",
    "CONSTANT_VALUE",
    "ARRAY_INDEXING",
    "INCREMENT_AFTER",
    "INCREMENT_BEFORE",
    "DECREMENT_AFTER",
    "DECREMENT_BEFORE",
    "NEGATE",
    "EXPRESSION_LIST",
    "FIELD_ACCESS",
    "CONDITIONAL",
    "SEQUENCE",
    "SYNCHRONISATION",
    "DEADLOCK_PREDICATE",
    "FUNCTION_CALL",
    "REAL_LITERAL",
    "TYPE_UNKNOWN",
    "TYPE_VOID",
    "TYPE_CLOCK",
    "TYPE_INT",
    "TYPE_BOOL",
    "TYPE_SCALAR",
    "TYPE_LOCATION",
    "TYPE_CHANNEL",
    "TYPE_COST",
    "TYPE_INVARIANT",
    "TYPE_RATE_INVARIANT",
    "TYPE_GUARD",
    "TYPE_DIFF",
    "TYPE_CONSTRAINT",
    "TYPE_REAL",
    "TYPE_FORMULA",
    "TYPE_BRANCHPOINT",
    "PREFIX_WEIGHT",
    "TYPE_TIGRAPH",
    "TYPE_INSTANCE_LINE",
    "TYPE_MESSAGE",
    "TYPE_CONDITION",
    "TYPE_UPDATE",
    "TYPE_RANGE",
    "TYPE_LABEL",
    "TYPE_STRUCT",
    "TYPE_REF",
    "PREFIX_URGENT",
    "PREFIX_COMMITTED",
    "PREFIX_BROADCAST",
    "TYPE_DEF",
    "TYPE_PROCESS",
    "TYPE_PROCESS_COPY",
    "TYPE_INSTANCE",
    "PREFIX_META",
    "TYPE_FUNCTION",
    "TYPE_LSC_INSTANCE",
    "MITL_FORMULA",
    "MITL_RELEASE",
    "MITL_UNTIL",
    "MITL_CONJUNCTION",
    "MITL_DISJUNCTION",
    "MITL_NEXT",
    "MITL_ATOM",
};

}  // namespace

// The range tests must stand before the table access, since && stops at the first false one. The
// enum's underlying type is int32_t, so a converted number can be negative or far above 137; such
// a value gives false here.
bool hasStoredOperandCount(NodeKind kind) { return kind >= 0 && kind < nodeKindCount && operandCounts[kind] < 0; }

// A result of 0 is ambiguous: SYMBOL_REFERENCE (78) has no operands, while FUNCTION_CALL (92)
// keeps its count in the node. Ask hasStoredOperandCount first when the difference matters.
int fixedOperandCount(NodeKind kind) {
  if (kind < 0 || kind >= nodeKindCount) {
    return 0;
  }
  int count = operandCounts[kind];
  // The -1 marker must not leave this function, or a caller looping or sizing by the result would
  // work with a negative count. CONDITIONAL (88) gives 3, EXPRESSION_LIST (86) holds -1 and gives
  // 0.
  return count < 0 ? 0 : count;
}

// Null means either a kind without a word or a number out of range, so test the result before
// printing it or building a string from it. The text is a literal: it lives as long as the program
// and must not be freed.
const char* typeKindWord(NodeKind kind) {
  if (kind < 0 || kind >= nodeKindCount) {
    return nullptr;
  }
  return typeWords[kind];
}

const char* nodeKindName(NodeKind kind) {
  // The upper test uses >= because nodeKindCount is one past the last kind: 137 gives "MITL_ATOM",
  // 138 gives null.
  if (kind < 0 || kind >= nodeKindCount) {
    return nullptr;
  }
  return kindNames[kind];
}

}  // namespace ZYNT
