#pragma once

// Expression trees of the parsed model: the counted handle expression_t with
// its factories, comparisons, copies, symbol sets and printer, and
// visitPreOrder, the one walk over every node of a tree.

#include "zynt/model/Counted.h"
#include "zynt/model/NodeKind.h"
#include "zynt/model/SourceSpan.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/Type.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZYNT {

struct ExpressionNode;
// The holder count of an expression node, for Counted.
void addHolder(ExpressionNode* node) noexcept;
void dropHolder(ExpressionNode* node) noexcept;

// The growable character buffer behind the expression printer; one per
// printed text.
class TextBuffer {
 public:
  TextBuffer() { text.reserve(16); }
  void appendChar(char c) { text.push_back(c); }
  void appendString(const char* s) { text.append(s); }
  void appendString(const std::string& s) { text.append(s); }
  const std::string& str() const { return text; }
  // Drops everything from position length on.
  void truncate(size_t length) { text.resize(length); }
  size_t size() const { return text.size(); }

 private:
  std::string text;
};

// A counted handle to an expression node: a kind, a span, a value slot (the
// integer of a constant, a field index, a synchronisation direction, the
// stored operand count of the variadic kinds, or the real of a real
// literal), a symbol (identifiers only), a type (set by the factories or
// later by the type checker) and the operands. Nodes are shared between
// trees; only the type and, through operandSlot, an operand are changed
// after construction, and every holder sees the change. The null handle
// stands for an absent expression.
//
// Accessors require a non-null handle unless they say otherwise. The walks
// over whole trees (printing, comparison, copies, substitution, symbol sets,
// release) keep work lists instead of recursing, so trees of any depth are
// safe; visitPreOrder below is the one for questions asked of every node.
class expression_t {
 public:
  // Copies share the node; the last handle to go releases it.
  expression_t() noexcept = default;

  bool isNull() const { return node.get() == nullptr; }
  // Both handles hold the same node (two null handles do).
  bool isSameNode(const expression_t& other) const { return node.get() == other.node.get(); }
  // Order by node address; false whenever either handle is null.
  bool operator<(const expression_t& other) const;

  NodeKind nodeKind() const;
  SourceSpan sourceSpan() const;
  type_t valueType() const;
  void setValueType(const type_t& type);

  int32_t intValue() const;
  int32_t fieldIndex() const { return intValue(); }
  int32_t syncDirection() const { return intValue(); }
  double realValue() const;

  // By kind; the stored count for the variadic kinds; 0 for the null
  // handle.
  int32_t operandCount() const;
  // The index is not checked.
  expression_t& operand(int32_t i);
  const expression_t& operand(int32_t i) const;
  // The operand slot itself; assigning through it replaces the operand for
  // every holder of this node.
  expression_t* operandSlot(int32_t i);
  const expression_t* operandSlot(int32_t i) const;
  expression_t operandCopy(int32_t i) const;

  // The symbol held by the node itself (SYMBOL_REFERENCE), or null.
  SymbolRef symbol() const;

  // ---- Factories.
  static expression_t makeNode(NodeKind kind, SourceSpan span = SourceSpan());
  // CONSTANT_VALUE of type int.
  static expression_t makeInteger(int32_t value, SourceSpan span = SourceSpan());
  static expression_t makeInteger(int32_t value, int32_t start, int32_t end);
  // REAL_LITERAL whose type has kind REAL_LITERAL.
  static expression_t makeReal(double value, SourceSpan span = SourceSpan());
  // SYMBOL_REFERENCE holding symbol; typed with its declared type (null
  // for a null symbol).
  static expression_t makeIdentifier(const SymbolRef& symbol, SourceSpan span = SourceSpan());
  static expression_t makeUnary(NodeKind kind, const expression_t& a, SourceSpan span = SourceSpan(),
                                const type_t& type = type_t());
  static expression_t makeBinary(NodeKind kind, const expression_t& a, const expression_t& b,
                                 SourceSpan span = SourceSpan(), const type_t& type = type_t());
  static expression_t makeBinary(NodeKind kind, const expression_t& a, const expression_t& b, int32_t start,
                                 int32_t end, const type_t& type = type_t());
  static expression_t makeTernary(NodeKind kind, const expression_t& a, const expression_t& b, const expression_t& c,
                                  SourceSpan span = SourceSpan(), const type_t& type = type_t());
  // The stored count is the length of the list. The overload taking the
  // list by rvalue moves its handles into the node and leaves it empty.
  static expression_t makeVariadic(NodeKind kind, const std::vector<expression_t>& operands,
                                   SourceSpan span = SourceSpan(), const type_t& type = type_t());
  static expression_t makeVariadic(NodeKind kind, std::vector<expression_t>&& operands, SourceSpan span = SourceSpan(),
                                   const type_t& type = type_t());
  static expression_t makeVariadic(NodeKind kind, const std::vector<expression_t>& operands, int32_t start, int32_t end,
                                   const type_t& type = type_t());
  static expression_t makeFieldAccess(const expression_t& a, int32_t index, SourceSpan span = SourceSpan(),
                                      const type_t& type = type_t());
  // direction 0 receives, 1 sends, 2 undirected.
  static expression_t makeSynchronisation(const expression_t& channel, int32_t direction,
                                          SourceSpan span = SourceSpan());
  // DEADLOCK_PREDICATE of type TYPE_CONSTRAINT.
  static expression_t makeDeadlockPredicate(SourceSpan span = SourceSpan());

  // ---- Comparison, copies and substitution.
  // Same kind, value, symbol (identity) and operands, recursively; spans
  // and types are ignored.
  static bool structurallyEquals(const expression_t& a, const expression_t& b);
  bool structurallyEquals(const expression_t& other) const { return structurallyEquals(*this, other); }
  // A new node sharing this node's operands.
  expression_t shallowCopy() const;
  // New nodes for the whole tree; types and symbols are shared.
  expression_t deepCopy() const;
  // Deep copy in which nodes holding from hold to instead.
  expression_t renameSymbol(const SymbolRef& from, const SymbolRef& to) const;
  // Deep copy in which every symbol is replaced by the one of the same name
  // found in frame (and its parents), else in second (unless null); a node
  // whose name is found in neither is left without a symbol.
  expression_t rebindSymbols(const FrameRef& frame, const FrameRef& second) const;
  // Every reference to symbol is replaced by replacement (shared); nodes
  // above are copied, untouched leaves shared. Allowed on the null handle.
  expression_t replaceIdentifier(const SymbolRef& symbol, const expression_t& replacement) const;
  // The symbol an assignable expression designates, or null. Allowed on
  // the null handle.
  SymbolRef referencedSymbol() const;

  // ---- Symbol sets.
  void collectReadSymbols(SymbolSet& out) const;
  void collectWrittenSymbols(SymbolSet& out) const;
  bool targetsAnyOf(const SymbolSet& symbols) const;
  bool readsAnyOf(const SymbolSet& symbols) const;
  bool writesAnyOf(const SymbolSet& symbols) const;
  bool hasSideEffects() const;

  // ---- Text.
  // The model text of the expression; "" for the null handle. oldSyntax
  // prints assignments as ":=". Throws std::runtime_error "Strange
  // expression" / "Strange exception" for kinds without a printed form.
  std::string text(bool oldSyntax = false) const;
  void appendText(TextBuffer& buffer, bool oldSyntax) const;
  int32_t precedence() const;
  // Throws std::runtime_error "Strange expression" for kinds without one.
  static int32_t precedenceOfKind(NodeKind kind);

 private:
  // Takes over the count of a new node.
  explicit expression_t(ExpressionNode* n) noexcept : node(Counted<ExpressionNode>::adopt(n)) {}
  Counted<ExpressionNode> node;
  friend struct ExpressionWalks;
};

static_assert(sizeof(expression_t) == sizeof(void*), "an expression handle is one word");

// The one walk over every node of an expression tree, for questions that
// look at each node on its own. Visits root and every node below it in
// pre-order (a node before its operands, operands first to last) with a work
// list instead of recursion, so trees of any depth are safe: visit(e, depth)
// gets each non-null node with its depth (root 1) and answers whether the
// walk goes on. Null operands are not visited; a node shared by two parents
// is visited once per occurrence. Nothing is visited for the null handle.
// Answers false when a visit stopped the walk. The visit must not replace
// operands of the tree being walked.
bool visitPreOrder(const expression_t& root, const std::function<bool(const expression_t& e, int32_t depth)>& visit);

// Adds the symbols that an assignment to e would change (one path: both
// branches of a conditional, nothing through calls).
void collectLvalueSymbols(const expression_t& e, SymbolSet& out);

// The text in the new syntax; nothing for the null handle.
std::ostream& operator<<(std::ostream& out, const expression_t& e);

}  // namespace ZYNT
