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

}  // namespace

bool hasStoredOperandCount(NodeKind kind) { return kind >= 0 && kind < nodeKindCount && operandCounts[kind] < 0; }

int fixedOperandCount(NodeKind kind) {
  if (kind < 0 || kind >= nodeKindCount) {
    return 0;
  }
  int count = operandCounts[kind];
  return count < 0 ? 0 : count;
}

const char* typeKindWord(NodeKind kind) {
  if (kind < 0 || kind >= nodeKindCount) {
    return nullptr;
  }
  return typeWords[kind];
}

}  // namespace ZYNT
