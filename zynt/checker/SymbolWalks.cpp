#include "zynt/checker/SymbolWalks.h"

#include <algorithm>

namespace ZYNT {

namespace {

bool isAssignmentKind(NodeKind k) { return k >= ASSIGN && k <= ASSIGN_SHIFT_RIGHT; }

bool isIncrementOrDecrementKind(NodeKind k) { return k >= INCREMENT_AFTER && k <= DECREMENT_BEFORE; }

// Hands found every symbol an assignment to e would change, along the same
// paths as collectLvalueSymbols: through assignments, array elements,
// prefix increments, fields and synchronisations to their first operand,
// both branches of a conditional, the last operand of a sequence. Stops and
// answers false as soon as found does.
template <typename Found>
bool eachLvalueSymbol(const expression_t& root, Found&& found) {
  boost::container::small_vector<const expression_t*, 8> work{&root};
  while (!work.empty()) {
    const expression_t* e = work.back();
    work.pop_back();
    while (!e->isNull()) {
      const NodeKind k = e->nodeKind();
      if (k == SYMBOL_REFERENCE) {
        if (!found(e->symbol())) {
          return false;
        }
        break;
      }
      const int32_t operands = e->operandCount();
      if (isAssignmentKind(k) || k == ARRAY_INDEXING || k == INCREMENT_BEFORE || k == DECREMENT_BEFORE ||
          k == FIELD_ACCESS || k == SYNCHRONISATION) {
        if (operands <= 0) {
          break;
        }
        e = &e->operand(0);
      } else if (k == CONDITIONAL && operands == 3) {
        work.push_back(&e->operand(1));
        e = &e->operand(2);
      } else if (k == SEQUENCE && operands == 2) {
        e = &e->operand(1);
      } else {
        break;
      }
    }
  }
  return true;
}

// Hands found every symbol collectWrittenSymbols would add; stops and
// answers false as soon as found does.
template <typename Found>
bool eachWrittenSymbol(const expression_t& root, Found&& found) {
  return walkPreOrder(root, [&](const expression_t& e, int32_t) {
    const NodeKind kind = e.nodeKind();
    if (isAssignmentKind(kind) || isIncrementOrDecrementKind(kind)) {
      return e.operandCount() <= 0 || eachLvalueSymbol(e.operand(0), found);
    }
    if (kind != FUNCTION_CALL) {
      return true;
    }
    SymbolRef called;
    const FunctionRecord* record = calledFunctionOf(e, called);
    if (record == nullptr) {
      return true;
    }
    for (const SymbolRef& symbol : record->writes) {
      if (!found(symbol)) {
        return false;
      }
    }
    // Arguments passed to non-constant reference parameters.
    const type_t type = called.declaredType();
    const int32_t count = std::min(type.childCount(), e.operandCount());
    for (int32_t i = 1; i < count; ++i) {
      const type_t parameter = type[i];
      if (parameter.hasKind(TYPE_REF) && !parameter.denotesConstant() && !eachLvalueSymbol(e.operand(i), found)) {
        return false;
      }
    }
    return true;
  });
}

}  // namespace

const FunctionRecord* calledFunctionOf(const expression_t& call, SymbolRef& called) {
  if (call.operandCount() <= 0) {
    return nullptr;
  }
  called = call.operand(0).referencedSymbol();
  if (called.isNull() || !called.declaredType().hasKind(TYPE_FUNCTION)) {
    return nullptr;
  }
  return static_cast<const FunctionRecord*>(called.userData());
}

bool writesSomeSymbol(const expression_t& e) {
  return !eachWrittenSymbol(e, [](const SymbolRef&) { return false; });
}

void appendWrittenSymbols(const expression_t& e, SymbolList& out) {
  eachWrittenSymbol(e, [&](const SymbolRef& symbol) {
    out.push_back(symbol);
    return true;
  });
}

void appendReadSymbols(const expression_t& e, SymbolList& out) {
  readsOnly(e, [&](const SymbolRef& symbol) {
    out.push_back(symbol);
    return true;
  });
}

}  // namespace ZYNT
