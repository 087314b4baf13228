#pragma once

// The checker's walks over expression trees: a pre-order walk that takes its
// visit inline, and the questions about the symbols a tree reads and writes
// answered without building ordered sets (the checker asks them of every
// initialiser, condition, bound and function body).

#include "zynt/model/Declarations.h"
#include "zynt/model/Expression.h"
#include "zynt/model/Symbols.h"

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <vector>

namespace ZYNT {

// e.operandCount(), answered without a call for identifiers and constants,
// the leaves that make up most of every tree.
inline int32_t operandCountOf(const expression_t& e, NodeKind kind) {
  return kind == SYMBOL_REFERENCE || kind == CONSTANT_VALUE ? 0 : e.operandCount();
}

// Visits root and every node below it in pre-order (a node before its
// operands, operands first to last) without recursion:
// visit(e, depth) gets each non-null node with its depth (root 1) and answers
// whether the walk goes on. The same contract as visitPreOrder, with the
// visit called directly. Answers false when a visit stopped the walk.
template <typename Visit>
bool walkPreOrder(const expression_t& root, Visit&& visit) {
  if (root.isNull()) {
    return true;
  }
  if (!visit(root, 1)) {
    return false;
  }
  // The path from the root to the node visited last, each with the operand
  // to go to next: it grows with the depth of the tree, not with the length
  // of operand lists.
  struct Step {
    const expression_t* e;
    int32_t next;
    int32_t count;
  };
  // Entries above depth are unused: the vector only grows, and indexing
  // stays inline.
  boost::container::small_vector<Step, 32> path(1);
  size_t depth = 1;
  path[0] = {&root, 0, operandCountOf(root, root.nodeKind())};
  while (depth > 0) {
    Step& top = path[depth - 1];
    if (top.next >= top.count) {
      --depth;
      continue;
    }
    const expression_t& operand = top.e->operand(top.next++);
    if (operand.isNull()) {
      continue;
    }
    if (!visit(operand, static_cast<int32_t>(depth) + 1)) {
      return false;
    }
    const int32_t count = operandCountOf(operand, operand.nodeKind());
    if (count > 0) {
      if (depth == path.size()) {
        path.emplace_back();
      }
      path[depth++] = {&operand, 0, count};
    }
  }
  return true;
}

// Whether the tree writes some symbol: exactly when collectWrittenSymbols
// would add one (expression_t::hasSideEffects), without collecting them.
bool writesSomeSymbol(const expression_t& e);

// Whether every symbol the tree reads (collectReadSymbols: identifiers, and
// the read set of each called function) passes accept. True for the null
// handle. Stops at the first symbol refused.
template <typename Accept>
bool readsOnly(const expression_t& e, Accept&& accept);

// Append the symbols that collectWrittenSymbols / collectReadSymbols would
// add, possibly several times and in no particular order.
using SymbolList = boost::container::small_vector<SymbolRef, 32>;
void appendWrittenSymbols(const expression_t& e, SymbolList& out);
void appendReadSymbols(const expression_t& e, SymbolList& out);

// The FunctionRecord of the function a call node calls (its symbol in
// called), or null.
const FunctionRecord* calledFunctionOf(const expression_t& call, SymbolRef& called);

template <typename Accept>
bool readsOnly(const expression_t& root, Accept&& accept) {
  return walkPreOrder(root, [&](const expression_t& e, int32_t) {
    const NodeKind kind = e.nodeKind();
    if (kind == SYMBOL_REFERENCE) {
      return static_cast<bool>(accept(e.symbol()));
    }
    if (kind == FUNCTION_CALL) {
      SymbolRef called;
      if (const FunctionRecord* record = calledFunctionOf(e, called)) {
        for (const SymbolRef& symbol : record->reads) {
          if (!accept(symbol)) {
            return false;
          }
        }
      }
    }
    return true;
  });
}

}  // namespace ZYNT
