#include "zynt/model/Expression.h"

#include "zynt/model/Declarations.h"
#include "zynt/model/NodeArena.h"
#include "zynt/model/ReleaseAhead.h"

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace ZYNT {

namespace {
const SymbolRef noSymbol;
}  // namespace

// The types of compact constants that are not shared basic ones (see
// ExpressionNode), by node. Such types are rare (the factories give a
// constant the shared int type, and the checker keeps it), so one table
// under a lock serves every thread and arena. Never destroyed: nodes may be
// released after static destructors have run.
class SideTypes {
 public:
  static SideTypes& instance() {
    static auto* table = new SideTypes();
    return *table;
  }
  void set(const ExpressionNode* node, const type_t& type) {
    type_t old;
    {
      std::lock_guard<std::mutex> hold(lock);
      type_t& slot = types[node];
      old = std::move(slot);
      slot = type;
    }
    // old is released here, outside the lock: releasing a type may release
    // expressions whose constants have side types of their own.
  }
  type_t get(const ExpressionNode* node) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = types.find(node);
    return found != types.end() ? found->second : type_t();
  }
  // Removes the node's type and hands it to the caller to release.
  type_t take(const ExpressionNode* node) noexcept {
    std::lock_guard<std::mutex> hold(lock);
    auto found = types.find(node);
    if (found == types.end()) {
      return type_t();
    }
    type_t taken = std::move(found->second);
    types.erase(found);
    return taken;
  }

 private:
  std::mutex lock;
  std::unordered_map<const ExpressionNode*, type_t> types;
};

// A node, its value word, its operand slots and its symbol in one block: the
// slots follow the node's type, and the symbol, when the node holds one,
// follows the slots. The slot count is fixed when the node is made (the
// kind's fixed count or the length of a variadic list), and so are the
// symbol and the value word.
//
// The header is 16 bytes: the holder count, one word packing the kind, the
// slot count and the flags, and the span. The value word (the integer of a
// constant, a field index, a synchronisation direction, a stored operand
// count or the real of a real literal) follows only in nodes made with one;
// every other node answers 0 for it, and most nodes (identifiers, unary,
// binary and ternary operators) take a word less. The type follows in its
// own word, except in a compact node: a constant without operands or
// symbol, the most frequent node of a model (the literals of initialiser
// lists), which always has its value word. A compact node stores in place of
// the slot count a code for its type: none, a shared basic type of the kind
// in the code, or a type kept in SideTypes; it takes 24 bytes.
//
// A kind outside 0-254 or a slot count that does not fit the word (lists of
// a million operands or more) makes a wide node: the word then holds
// wideKind, and the real kind and slot count sit in a WideFields just
// before the node, at the start of its block.
struct ExpressionNode {
  static constexpr uint32_t kindBits = 8;
  static constexpr uint32_t wideKind = (1u << kindBits) - 1;
  static constexpr uint32_t inArenaBit = 1u << kindBits;
  static constexpr uint32_t symbolBit = 1u << (kindBits + 1);
  static constexpr uint32_t compactBit = 1u << (kindBits + 2);
  static constexpr uint32_t valueBit = 1u << (kindBits + 3);
  static constexpr uint32_t slotShift = kindBits + 4;
  static constexpr uint32_t maxPackedSlots = (1u << (32 - slotShift)) - 1;
  // The type codes of a compact node: none, side, or basicCode + kind.
  static constexpr uint32_t noTypeCode = 0;
  static constexpr uint32_t sideTypeCode = 1;
  static constexpr uint32_t basicCode = 2;

  struct WideFields {
    NodeKind kind;
    uint32_t slots;
  };

  union Value {
    int32_t i;
    double d;
  };

  int32_t count = 1;
  uint32_t packed;
  SourceSpan span;

  // Whether a node of kind with n slots needs the WideFields.
  static bool needsWide(NodeKind k, uint32_t n) { return k < 0 || uint32_t(k) >= wideKind || n > maxPackedSlots; }
  // Whether a node of kind with n slots and a symbol or not is compact.
  static bool isCompact(NodeKind k, uint32_t n, bool withSymbol) {
    return k == CONSTANT_VALUE && n == 0 && !withSymbol;
  }

  // wide is needsWide(k, n); the caller has then placed the WideFields
  // before this node. A compact node always has a value word; the value
  // word starts at 0. A compact node starts without a type; any other
  // node's type slot is constructed by the caller.
  ExpressionNode(NodeKind k, SourceSpan s, uint32_t n, bool a, bool withSymbol, bool withValue, bool wide)
      : packed((a ? inArenaBit : 0) | (withSymbol ? symbolBit : 0) | (withValue ? valueBit : 0) |
               (wide                          ? wideKind
                : isCompact(k, n, withSymbol) ? uint32_t(k) | compactBit | valueBit
                                              : uint32_t(k) | (n << slotShift))),
        span(s) {
    if (hasValue()) {
      valueWord()->d = 0.0;
    }
  }

  bool isWide() const { return (packed & wideKind) == wideKind; }
  bool compact() const { return (packed & compactBit) != 0; }
  // A compact node whose type is not a side one: its block is all it holds.
  bool holdsNothing() const { return compact() && typeCode() != sideTypeCode; }
  bool hasValue() const { return (packed & valueBit) != 0; }
  // The fields before a wide node, which start its block.
  WideFields* wide() { return reinterpret_cast<WideFields*>(this) - 1; }
  const WideFields* wide() const { return reinterpret_cast<const WideFields*>(this) - 1; }
  NodeKind kind() const { return isWide() ? wide()->kind : NodeKind(packed & wideKind); }
  uint32_t slots() const { return isWide() ? wide()->slots : compact() ? 0 : packed >> slotShift; }
  bool inArena() const { return (packed & inArenaBit) != 0; }
  bool hasSymbol() const { return (packed & symbolBit) != 0; }

  // The value word of a node that has one.
  Value* valueWord() { return reinterpret_cast<Value*>(this + 1); }
  const Value* valueWord() const { return reinterpret_cast<const Value*>(this + 1); }
  // The value, read as 0 in a node without the word. Every read of the
  // value goes through here.
  Value value() const {
    if (hasValue()) {
      return *valueWord();
    }
    Value zero;
    zero.d = 0.0;
    return zero;
  }
  int32_t intValue() const { return value().i; }
  double realValue() const { return value().d; }
  // The node must have a value word.
  void setValue(Value v) { *valueWord() = v; }
  void setInt(int32_t v) {
    Value w;
    w.d = 0.0;
    w.i = v;
    setValue(w);
  }
  void setReal(double v) {
    Value w;
    w.d = v;
    setValue(w);
  }

  // The type word of a node that is not compact.
  type_t* typeSlot() { return reinterpret_cast<type_t*>(reinterpret_cast<char*>(this + 1) + valueBytes()); }
  const type_t* typeSlot() const {
    return reinterpret_cast<const type_t*>(reinterpret_cast<const char*>(this + 1) + valueBytes());
  }
  // Without a branch: the value bit shifted down to the word's size (the
  // operand slots behind the type are read at every step of every walk).
  size_t valueBytes() const { return (packed & valueBit) / (valueBit / sizeof(Value)); }
  uint32_t typeCode() const { return packed >> slotShift; }
  void setTypeCode(uint32_t code) { packed = (packed & ((1u << slotShift) - 1)) | (code << slotShift); }

  type_t type() const {
    if (!compact()) {
      return *typeSlot();
    }
    const uint32_t code = typeCode();
    if (code == noTypeCode) {
      return type_t();
    }
    if (code == sideTypeCode) {
      return SideTypes::instance().get(this);
    }
    return type_t::makeBasic(NodeKind(code - basicCode));
  }

  void setType(const type_t& t) {
    if (!compact()) {
      *typeSlot() = t;
      return;
    }
    uint32_t code = sideTypeCode;
    if (t.isNull()) {
      code = noTypeCode;
    } else if (const NodeKind k = t.nodeKind(); k >= 0 && k < nodeKindCount && t == type_t::makeBasic(k)) {
      code = basicCode + uint32_t(k);
    }
    if (code == sideTypeCode) {
      SideTypes::instance().set(this, t);
    } else if (typeCode() == sideTypeCode) {
      SideTypes::instance().take(this);
    }
    setTypeCode(code);
  }

  // Lets go of the type; a type kept in SideTypes is handed to the caller
  // to release.
  type_t takeType() noexcept {
    if (!compact()) {
      return std::move(*typeSlot());
    }
    const uint32_t code = typeCode();
    setTypeCode(noTypeCode);
    return code == sideTypeCode ? SideTypes::instance().take(this) : type_t();
  }

  expression_t* slotData() { return reinterpret_cast<expression_t*>(typeSlot() + 1); }
  const expression_t* slotData() const { return reinterpret_cast<const expression_t*>(typeSlot() + 1); }
  std::span<expression_t> operands() { return {slotData(), slots()}; }
  std::span<const expression_t> operands() const { return {slotData(), slots()}; }

  SymbolRef* symbolSlot() { return reinterpret_cast<SymbolRef*>(slotData() + slots()); }
  const SymbolRef* symbolSlot() const { return reinterpret_cast<const SymbolRef*>(slotData() + slots()); }
  // The symbol held by the node, or the null symbol.
  const SymbolRef& symbol() const { return hasSymbol() ? *symbolSlot() : noSymbol; }

  static constexpr size_t compactBytes = 24;

  static size_t blockBytes(uint32_t n, bool withSymbol, bool withValue, bool withWide, bool compact) {
    if (compact) {
      return compactBytes;
    }
    return (withWide ? sizeof(WideFields) : 0) + sizeof(ExpressionNode) + (withValue ? sizeof(Value) : 0) +
           sizeof(type_t) + n * sizeof(expression_t) + (withSymbol ? sizeof(SymbolRef) : 0);
  }
};

static_assert(sizeof(ExpressionNode) == 16, "an expression node header is two words");
static_assert(std::is_standard_layout_v<ExpressionNode> && offsetof(ExpressionNode, count) == 0,
              "handles count an expression node through its first word");
static_assert(ExpressionNode::compactBytes == sizeof(ExpressionNode) + sizeof(ExpressionNode::Value),
              "a compact node is its header and value word");
static_assert(sizeof(ExpressionNode::Value) == sizeof(type_t), "the type follows the value word aligned");
static_assert(ExpressionNode::valueBit % sizeof(ExpressionNode::Value) == 0,
              "valueBytes divides the value bit down to the word's size");
static_assert(sizeof(ExpressionNode::WideFields) % alignof(ExpressionNode) == 0, "a wide node stays aligned");
static_assert(sizeof(ExpressionNode) % alignof(type_t) == 0, "the type follows the node aligned");
static_assert(sizeof(type_t) == sizeof(expression_t), "operand slots follow the type aligned");
static_assert(sizeof(SymbolRef) == sizeof(expression_t), "the symbol follows the slots aligned");
static_assert(ExpressionNode::basicCode + nodeKindCount <= (1u << (32 - ExpressionNode::slotShift)),
              "every basic kind has a type code");

// A node with slots null operand slots holding symbol (a null symbol takes
// no room), with a value word holding 0 when withValue (a compact node
// always has one), from the thread's node arena or the heap.
static ExpressionNode* newNode(NodeKind kind, SourceSpan span, size_t slots, bool withValue,
                               const SymbolRef& symbol = noSymbol) {
  const auto n = static_cast<uint32_t>(slots);
  const bool withSymbol = !symbol.isNull();
  const bool wide = ExpressionNode::needsWide(kind, n);
  const bool compact = !wide && ExpressionNode::isCompact(kind, n, withSymbol);
  bool inArena = false;
  void* block = NodeArena::allocateBlock(ExpressionNode::blockBytes(n, withSymbol, withValue, wide, compact), inArena);
  if (wide) {
    block = new (block) ExpressionNode::WideFields{kind, n} + 1;
  }
  auto* node = new (block) ExpressionNode(kind, span, n, inArena, withSymbol, withValue, wide);
  if (!compact) {
    new (node->typeSlot()) type_t();
    std::uninitialized_value_construct_n(node->slotData(), n);
    if (withSymbol) {
      new (node->slotData() + n) SymbolRef(symbol);
    }
  }
  return node;
}

// Frees the block of a node whose operands and type have been let go of
// (the slots may still hold their old pointers, which nobody reads again).
// Only the symbol needs its destructor.
static void freeNode(ExpressionNode* n) noexcept {
  const bool inArena = n->inArena();
  if (n->compact()) {
    NodeArena::releaseBlock(n, ExpressionNode::compactBytes, inArena);
    return;
  }
  const uint32_t slots = n->slots();
  const bool withSymbol = n->hasSymbol();
  const bool withValue = n->hasValue();
  const bool wide = n->isWide();
  void* block = wide ? static_cast<void*>(n->wide()) : static_cast<void*>(n);
  if (withSymbol) {
    std::destroy_at(n->symbolSlot());
  }
  NodeArena::releaseBlock(block, ExpressionNode::blockBytes(slots, withSymbol, withValue, wide, false), inArena);
}

// Access to the node behind a handle for the walks below.
struct ExpressionWalks {
  static ExpressionNode* nodeOf(const expression_t& e) { return e.node.get(); }
  static expression_t adopt(ExpressionNode* n) { return expression_t(n); }
  static ExpressionNode* detach(expression_t& e) { return e.node.detach(); }
};

using W = ExpressionWalks;

// ---------------------------------------------------------------- holders

void addHolder(ExpressionNode* node) noexcept { ++node->count; }

// Asks for the memory of the type and symbol that a node (not compact) holds,
// which the node's release reads. A handle is one pointer: its bytes are
// read as one, for the hint alone.
static void prefetchReferences(const ExpressionNode* n) noexcept {
  if (n->isWide()) {
    return;
  }
  const void* target = nullptr;
  std::memcpy(&target, n->typeSlot(), sizeof target);
  __builtin_prefetch(target);
  if (n->hasSymbol()) {
    std::memcpy(&target, n->symbolSlot(), sizeof target);
    __builtin_prefetch(target);
  }
}

// Frees a node whose last holder has gone, and with it every node below that
// nobody else holds. Nodes freed on the way wait in a work list instead of
// being freed recursively, so arbitrarily deep trees (long chains of
// assignments, nested conditionals) are released safely. The work list is
// one per thread and keeps its capacity, so releasing allocates nothing once
// it has grown; a release started while another runs (an expression inside
// a type inside an expression) works above the entries of the outer one.
//
// Releasing a large model is a walk over all of its nodes, so this is
// written for it: a node that goes is only read, never written (its memory
// stays clean and is not written back), the memory it will need next is
// asked for ahead, and the common layout is decoded once.
void dropHolder(ExpressionNode* node) noexcept {
  if (--node->count != 0) {
    return;
  }
  if (node->holdsNothing()) {
    // A literal alone (a bound, an initialiser) holds nothing.
    NodeArena::releaseBlock(node, ExpressionNode::compactBytes, node->inArena());
    return;
  }
  thread_local std::vector<ExpressionNode*> work;
  const size_t base = work.size();
  // One holder less for an operand of a node that goes. A compact constant
  // whose type is not a side one holds nothing and goes at once (most leaves
  // are such literals); any other node that goes waits in the work list.
  auto letGo = [](ExpressionNode* operand) {
    if (operand == nullptr) {
      return;
    }
    if (operand->count != 1) {
      --operand->count;
    } else if (operand->holdsNothing()) {
      NodeArena::releaseBlock(operand, ExpressionNode::compactBytes, operand->inArena());
    } else {
      work.push_back(operand);
    }
  };
  ExpressionNode* n = node;
  while (n != nullptr) {
    const uint32_t packed = n->packed;
    if ((packed & ExpressionNode::compactBit) == 0 && (packed & ExpressionNode::wideKind) != ExpressionNode::wideKind) {
      // Header, value word if any, type, operands, symbol if any.
      const uint32_t slots = packed >> ExpressionNode::slotShift;
      const bool withValue = (packed & ExpressionNode::valueBit) != 0;
      const bool withSymbol = (packed & ExpressionNode::symbolBit) != 0;
      type_t* type = n->typeSlot();
      const expression_t* operands = n->slotData();
      // The type and symbol of an operand that goes are far from it (they
      // belong to a declaration): ask for them now, so that their loads
      // overlap with each other and with the work up to their turn.
      for (uint32_t i = 0; i < slots; ++i) {
        const ExpressionNode* operand = W::nodeOf(operands[i]);
        if (operand != nullptr && operand->count == 1 && (operand->packed & ExpressionNode::compactBit) == 0) {
          prefetchReferences(operand);
        }
      }
      for (uint32_t i = slots; i-- > 0;) {
        letGo(W::nodeOf(operands[i]));
      }
      std::destroy_at(type);
      if (withSymbol) {
        std::destroy_at(n->symbolSlot());
      }
      NodeArena::releaseBlock(n, ExpressionNode::blockBytes(slots, withSymbol, withValue, false, false),
                              (packed & ExpressionNode::inArenaBit) != 0);
    } else {
      // A compact constant with a side type, or a wide node.
      const expression_t* operands = n->slotData();
      for (uint32_t i = n->slots(); i-- > 0;) {
        letGo(W::nodeOf(operands[i]));
      }
      type_t type = n->takeType();
      freeNode(n);
    }
    n = takeNextNode(work, base);
  }
}

bool expression_t::operator<(const expression_t& other) const {
  return node.get() != nullptr && other.node.get() != nullptr && node.get() < other.node.get();
}

// -------------------------------------------------------------- accessors

NodeKind expression_t::nodeKind() const { return node->kind(); }
SourceSpan expression_t::sourceSpan() const { return node->span; }
type_t expression_t::valueType() const { return node->type(); }
void expression_t::setValueType(const type_t& type) { node->setType(type); }
int32_t expression_t::intValue() const { return node->intValue(); }
double expression_t::realValue() const { return node->realValue(); }

int32_t expression_t::operandCount() const {
  if (node.get() == nullptr) {
    return 0;
  }
  if (hasStoredOperandCount(node->kind())) {
    return node->intValue();
  }
  return fixedOperandCount(node->kind());
}

expression_t& expression_t::operand(int32_t i) { return node->slotData()[i]; }
const expression_t& expression_t::operand(int32_t i) const { return node->slotData()[i]; }
expression_t* expression_t::operandSlot(int32_t i) { return node->slotData() + i; }
const expression_t* expression_t::operandSlot(int32_t i) const { return node->slotData() + i; }
expression_t expression_t::operandCopy(int32_t i) const { return node->slotData()[i]; }

SymbolRef expression_t::symbol() const { return node->symbol(); }

// -------------------------------------------------------------- factories

expression_t expression_t::makeNode(NodeKind kind, SourceSpan span) {
  // Slots for a fixed operand count, so that a node filled later through
  // operandSlot has them.
  const int32_t fixed = fixedOperandCount(kind);
  ExpressionNode* n = newNode(kind, span, fixed < 0 ? 0 : size_t(fixed), false);
  return expression_t(n);
}

expression_t expression_t::makeInteger(int32_t value, SourceSpan span) {
  ExpressionNode* n = newNode(CONSTANT_VALUE, span, 0, true);
  n->setInt(value);
  n->setType(type_t::makeBasic(TYPE_INT));
  return expression_t(n);
}

expression_t expression_t::makeInteger(int32_t value, int32_t start, int32_t end) {
  return makeInteger(value, SourceSpan(start, end));
}

expression_t expression_t::makeReal(double value, SourceSpan span) {
  ExpressionNode* n = newNode(REAL_LITERAL, span, 0, true);
  n->setReal(value);
  n->setType(type_t::makeBasic(REAL_LITERAL));
  return expression_t(n);
}

expression_t expression_t::makeIdentifier(const SymbolRef& symbol, SourceSpan span) {
  ExpressionNode* n = newNode(SYMBOL_REFERENCE, span, 0, false, symbol);
  if (!symbol.isNull()) {
    n->setType(symbol.declaredType());
  }
  return expression_t(n);
}

expression_t expression_t::makeUnary(NodeKind kind, const expression_t& a, SourceSpan span, const type_t& type) {
  ExpressionNode* n = newNode(kind, span, 1, false);
  n->slotData()[0] = a;
  n->setType(type);
  return expression_t(n);
}

expression_t expression_t::makeBinary(NodeKind kind, const expression_t& a, const expression_t& b, SourceSpan span,
                                      const type_t& type) {
  ExpressionNode* n = newNode(kind, span, 2, false);
  n->slotData()[0] = a;
  n->slotData()[1] = b;
  n->setType(type);
  return expression_t(n);
}

expression_t expression_t::makeBinary(NodeKind kind, const expression_t& a, const expression_t& b, int32_t start,
                                      int32_t end, const type_t& type) {
  return makeBinary(kind, a, b, SourceSpan(start, end), type);
}

expression_t expression_t::makeTernary(NodeKind kind, const expression_t& a, const expression_t& b,
                                       const expression_t& c, SourceSpan span, const type_t& type) {
  ExpressionNode* n = newNode(kind, span, 3, false);
  n->slotData()[0] = a;
  n->slotData()[1] = b;
  n->slotData()[2] = c;
  n->setType(type);
  return expression_t(n);
}

expression_t expression_t::makeVariadic(NodeKind kind, const std::vector<expression_t>& operands, SourceSpan span,
                                        const type_t& type) {
  ExpressionNode* n = newNode(kind, span, operands.size(), true);
  n->setInt(static_cast<int32_t>(operands.size()));
  std::copy(operands.begin(), operands.end(), n->slotData());
  n->setType(type);
  return expression_t(n);
}

expression_t expression_t::makeVariadic(NodeKind kind, std::vector<expression_t>&& operands, SourceSpan span,
                                        const type_t& type) {
  ExpressionNode* n = newNode(kind, span, operands.size(), true);
  n->setInt(static_cast<int32_t>(operands.size()));
  std::move(operands.begin(), operands.end(), n->slotData());
  operands.clear();
  n->setType(type);
  return expression_t(n);
}

expression_t expression_t::makeVariadic(NodeKind kind, const std::vector<expression_t>& operands, int32_t start,
                                        int32_t end, const type_t& type) {
  return makeVariadic(kind, operands, SourceSpan(start, end), type);
}

expression_t expression_t::makeFieldAccess(const expression_t& a, int32_t index, SourceSpan span, const type_t& type) {
  ExpressionNode* n = newNode(FIELD_ACCESS, span, 1, true);
  n->setInt(index);
  n->slotData()[0] = a;
  n->setType(type);
  return expression_t(n);
}

expression_t expression_t::makeSynchronisation(const expression_t& channel, int32_t direction, SourceSpan span) {
  ExpressionNode* n = newNode(SYNCHRONISATION, span, 1, true);
  n->setInt(direction);
  n->slotData()[0] = channel;
  return expression_t(n);
}

expression_t expression_t::makeDeadlockPredicate(SourceSpan span) {
  ExpressionNode* n = newNode(DEADLOCK_PREDICATE, span, 0, false);
  n->setType(type_t::makeBasic(TYPE_CONSTRAINT));
  return expression_t(n);
}

// ----------------------------------------------------- equality and copies

static size_t countOf(const ExpressionNode* n) {
  int32_t count = hasStoredOperandCount(n->kind()) ? n->intValue() : fixedOperandCount(n->kind());
  return count < 0 ? 0 : static_cast<size_t>(count);
}

static bool sameValue(const ExpressionNode* a, const ExpressionNode* b) {
  if (a->kind() == REAL_LITERAL) {
    return a->realValue() == b->realValue();
  }
  return a->intValue() == b->intValue();
}

bool expression_t::structurallyEquals(const expression_t& a, const expression_t& b) {
  boost::container::small_vector<std::pair<const ExpressionNode*, const ExpressionNode*>, 16> work{
      {a.node.get(), b.node.get()}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x == y) {
      continue;
    }
    if (x == nullptr || y == nullptr) {
      return false;
    }
    size_t count = countOf(x);
    if (count != countOf(y) || x->kind() != y->kind() || !sameValue(x, y) || x->symbol() != y->symbol()) {
      return false;
    }
    count = std::min({count, x->operands().size(), y->operands().size()});
    for (size_t i = count; i-- > 0;) {
      work.push_back({x->operands()[i].node.get(), y->operands()[i].node.get()});
    }
  }
  return true;
}

namespace {

// Rebuilds a tree bottom-up without recursion. For every node, pre may
// answer the result directly (the node is then not descended into);
// otherwise the operands are rebuilt first and post makes the node's result
// from the node and its rebuilt operands.
template <class Pre, class Post>
expression_t rebuild(const expression_t& root, Pre pre, Post post) {
  struct Frame {
    const ExpressionNode* node;
    size_t next;
    std::vector<expression_t> results;
  };
  expression_t answer;
  if (W::nodeOf(root) == nullptr) {
    return answer;
  }
  std::vector<Frame> stack;
  auto enter = [&](const expression_t& e, std::vector<expression_t>* into) {
    expression_t direct;
    if (W::nodeOf(e) == nullptr) {
      into->push_back(expression_t());
      return;
    }
    if (pre(e, direct)) {
      into->push_back(direct);
      return;
    }
    stack.push_back({W::nodeOf(e), 0, {}});
  };
  std::vector<expression_t> top;
  enter(root, &top);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.node->operands().size()) {
      const expression_t& child = f.node->operands()[f.next++];
      // enter may grow the stack, so f must not be used after it.
      std::vector<expression_t>* into = &f.results;
      enter(child, into);
      continue;
    }
    expression_t made = post(f.node, f.results);
    stack.pop_back();
    if (stack.empty()) {
      top.push_back(made);
    } else {
      stack.back().results.push_back(made);
    }
  }
  return top.back();
}

}  // namespace

// A new node with the kind, span, value, type and symbol of n and the given
// operands (none when n had none).
static expression_t copyNode(const ExpressionNode* n, std::vector<expression_t>&& operands, const SymbolRef& symbol) {
  ExpressionNode* c = newNode(n->kind(), n->span, operands.size(), n->hasValue(), symbol);
  if (c->hasValue()) {
    c->setValue(n->value());
  }
  c->setType(n->type());
  std::move(operands.begin(), operands.end(), c->slotData());
  return W::adopt(c);
}

expression_t expression_t::shallowCopy() const {
  const ExpressionNode* n = node.get();
  ExpressionNode* c = newNode(n->kind(), n->span, n->slots(), n->hasValue(), n->symbol());
  if (c->hasValue()) {
    c->setValue(n->value());
  }
  c->setType(n->type());
  std::copy_n(n->slotData(), n->slots(), c->slotData());
  return W::adopt(c);
}

expression_t expression_t::deepCopy() const {
  return rebuild(
      *this, [](const expression_t&, expression_t&) { return false; },
      [](const ExpressionNode* n, std::vector<expression_t>& ops) { return copyNode(n, std::move(ops), n->symbol()); });
}

expression_t expression_t::renameSymbol(const SymbolRef& from, const SymbolRef& to) const {
  return rebuild(
      *this, [](const expression_t&, expression_t&) { return false; },
      [&](const ExpressionNode* n, std::vector<expression_t>& ops) {
        return copyNode(n, std::move(ops), n->symbol() == from ? to : n->symbol());
      });
}

expression_t expression_t::rebindSymbols(const FrameRef& frame, const FrameRef& second) const {
  return rebuild(
      *this, [](const expression_t&, expression_t&) { return false; },
      [&](const ExpressionNode* n, std::vector<expression_t>& ops) {
        SymbolRef bound;
        if (!n->symbol().isNull()) {
          std::string name = n->symbol().name();
          if (!frame.lookup(name, bound) && !second.isNull()) {
            second.lookup(name, bound);
          }
        }
        return copyNode(n, std::move(ops), bound);
      });
}

expression_t expression_t::replaceIdentifier(const SymbolRef& symbol, const expression_t& replacement) const {
  return rebuild(
      *this,
      [&](const expression_t& e, expression_t& direct) {
        const ExpressionNode* n = W::nodeOf(e);
        if (n->kind() == SYMBOL_REFERENCE && n->symbol() == symbol) {
          direct = replacement;
          return true;
        }
        if (n->operands().empty()) {
          direct = e;
          return true;
        }
        return false;
      },
      [](const ExpressionNode* n, std::vector<expression_t>& ops) { return copyNode(n, std::move(ops), n->symbol()); });
}

// ------------------------------------------------------------ symbol sets

static bool isAssignment(NodeKind k) { return k >= ASSIGN && k <= ASSIGN_SHIFT_RIGHT; }

static bool isIncrementOrDecrement(NodeKind k) { return k >= INCREMENT_AFTER && k <= DECREMENT_BEFORE; }

SymbolRef expression_t::referencedSymbol() const {
  const ExpressionNode* n = node.get();
  while (n != nullptr) {
    NodeKind k = n->kind();
    if (k == SYMBOL_REFERENCE) {
      return n->symbol();
    }
    if (isAssignment(k) || k == SCENARIO_CHECK || k == ARRAY_INDEXING || k == INCREMENT_BEFORE ||
        k == DECREMENT_BEFORE || k == FIELD_ACCESS || k == SYNCHRONISATION || k == FUNCTION_CALL) {
      n = n->operands().empty() ? nullptr : W::nodeOf(n->operands()[0]);
    } else if (k == CONDITIONAL || k == SEQUENCE) {
      n = n->operands().size() < 2 ? nullptr : W::nodeOf(n->operands()[1]);
    } else {
      return SymbolRef();
    }
  }
  return SymbolRef();
}

void collectLvalueSymbols(const expression_t& e, SymbolSet& out) {
  boost::container::small_vector<const ExpressionNode*, 8> work{W::nodeOf(e)};
  while (!work.empty()) {
    const ExpressionNode* n = work.back();
    work.pop_back();
    while (n != nullptr) {
      NodeKind k = n->kind();
      if (k == SYMBOL_REFERENCE) {
        out.insert(n->symbol());
        break;
      }
      if (isAssignment(k) || k == ARRAY_INDEXING || k == INCREMENT_BEFORE || k == DECREMENT_BEFORE ||
          k == FIELD_ACCESS || k == SYNCHRONISATION) {
        n = n->operands().empty() ? nullptr : W::nodeOf(n->operands()[0]);
      } else if (k == CONDITIONAL && n->operands().size() == 3) {
        work.push_back(W::nodeOf(n->operands()[1]));
        n = W::nodeOf(n->operands()[2]);
      } else if (k == SEQUENCE && n->operands().size() == 2) {
        n = W::nodeOf(n->operands()[1]);
      } else {
        break;
      }
    }
  }
}

// The FunctionRecord of the function a call node calls, or null.
static const FunctionRecord* calledFunction(const ExpressionNode* call, SymbolRef& symbol) {
  if (call->operands().empty()) {
    return nullptr;
  }
  symbol = call->operands()[0].referencedSymbol();
  if (symbol.isNull() || !symbol.declaredType().hasKind(TYPE_FUNCTION)) {
    return nullptr;
  }
  return static_cast<const FunctionRecord*>(symbol.userData());
}

bool visitPreOrder(const expression_t& root, const std::function<bool(const expression_t& e, int32_t depth)>& visit) {
  // The work list holds the handles inside the nodes: root keeps every node
  // alive for the walk, and the visit leaves the operands in place.
  struct Entry {
    const expression_t* e;
    int32_t depth;
  };
  // Room for the usual shallow trees without a heap call; deeper ones grow.
  boost::container::small_vector<Entry, 32> work;
  if (!root.isNull()) {
    work.push_back({&root, 1});
  }
  while (!work.empty()) {
    const Entry entry = work.back();
    work.pop_back();
    if (!visit(*entry.e, entry.depth)) {
      return false;
    }
    const auto operands = W::nodeOf(*entry.e)->operands();
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
      if (!it->isNull()) {
        work.push_back({&*it, entry.depth + 1});
      }
    }
  }
  return true;
}

void expression_t::collectReadSymbols(SymbolSet& out) const {
  visitPreOrder(*this, [&](const expression_t& e, int32_t) {
    const ExpressionNode* n = W::nodeOf(e);
    if (n->kind() == SYMBOL_REFERENCE) {
      out.insert(n->symbol());
    } else if (n->kind() == FUNCTION_CALL) {
      SymbolRef f;
      if (const FunctionRecord* record = calledFunction(n, f)) {
        out.insert(record->reads.begin(), record->reads.end());
      }
    }
    return true;
  });
}

void expression_t::collectWrittenSymbols(SymbolSet& out) const {
  visitPreOrder(*this, [&](const expression_t& e, int32_t) {
    const ExpressionNode* n = W::nodeOf(e);
    if (isAssignment(n->kind()) || isIncrementOrDecrement(n->kind())) {
      if (!n->operands().empty()) {
        collectLvalueSymbols(n->operands()[0], out);
      }
    } else if (n->kind() == FUNCTION_CALL) {
      SymbolRef f;
      const FunctionRecord* record = calledFunction(n, f);
      if (record == nullptr) {
        return true;
      }
      out.insert(record->writes.begin(), record->writes.end());
      // Arguments passed to non-constant reference parameters.
      type_t t = f.declaredType();
      int32_t count = std::min<int32_t>(t.childCount(), static_cast<int32_t>(n->operands().size()));
      for (int32_t i = 1; i < count; ++i) {
        type_t parameter = t[i];
        if (parameter.hasKind(TYPE_REF) && !parameter.denotesConstant()) {
          collectLvalueSymbols(n->operands()[i], out);
        }
      }
    }
    return true;
  });
}

static bool meets(const SymbolSet& found, const SymbolSet& symbols) {
  for (const SymbolRef& s : symbols) {
    if (found.count(s) != 0) {
      return true;
    }
  }
  return false;
}

bool expression_t::targetsAnyOf(const SymbolSet& symbols) const {
  SymbolSet found;
  collectLvalueSymbols(*this, found);
  return meets(found, symbols);
}

bool expression_t::readsAnyOf(const SymbolSet& symbols) const {
  SymbolSet found;
  collectReadSymbols(found);
  return meets(found, symbols);
}

bool expression_t::writesAnyOf(const SymbolSet& symbols) const {
  SymbolSet found;
  collectWrittenSymbols(found);
  return meets(found, symbols);
}

bool expression_t::hasSideEffects() const {
  SymbolSet found;
  collectWrittenSymbols(found);
  return !found.empty();
}

// ------------------------------------------------------------------- text

namespace {

constexpr int32_t noPrecedence = INT32_MIN;

constexpr int32_t precedences[nodeKindCount] = {
    70,
    70,
    80,
    80,
    80,
    37,
    30,
    35,
    60,
    60,  // 0-9
    25,
    20,
    55,
    55,
    100,
    14,
    50,
    50,
    40,
    40,  // 10-19
    50,
    50,
    50,
    50,
    50,
    50,
    7,
    7,
    7,
    90,  // 20-29
    8,
    8,
    8,
    10,
    10,
    10,
    10,
    10,
    10,
    10,  // 30-39
    10,
    10,
    10,
    10,
    6,
    6,
    6,
    6,
    5,
    7,  // 40-49
    7,
    6,
    6,
    7,
    noPrecedence,
    3,
    3,
    3,
    3,
    noPrecedence,  // 50-59
    3,
    50,
    noPrecedence,
    noPrecedence,
    3,
    3,
    3,
    3,
    3,
    3,  // 60-69
    7,
    60,
    7,
    7,
    3,
    3,
    5,
    5,
    110,
    110,  // 70-79
    100,
    100,
    100,
    100,
    100,
    90,
    -1,
    100,
    15,
    4,  // 80-89
    0,
    110,
    110,
    100,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,  // 90-99
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,  // 100-109
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,  // 110-119
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,
    noPrecedence,  // 120-129
    noPrecedence,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,  // 130-137
};

int32_t precedenceOf(NodeKind kind) {
  if (kind < 0 || kind >= nodeKindCount || precedences[kind] == noPrecedence) {
    throw std::runtime_error("Strange expression");
  }
  return precedences[kind];
}

// One piece of a node's printed form: literal text, or an operand printed
// in place (in the given syntax).
struct Piece {
  std::string text;
  const ExpressionNode* operand = nullptr;
  bool isOperand = false;
  bool oldSyntax = false;
};

using Pieces = std::vector<Piece>;

// A real as model text that reads back to the same double: the shortest of
// %.15g, %.16g and %.17g that does, always with a decimal point so that it
// is read as a real and not as an integer.
std::string realText(double value) {
  char buffer[64];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) {
      break;
    }
  }
  std::string text = buffer;
  if (!std::isfinite(value)) {
    return text;
  }
  if (text.find('.') == std::string::npos) {
    size_t e = text.find('e');
    if (e == std::string::npos) {
      text += ".0";
    } else {
      text.insert(e, ".0");
    }
  }
  return text;
}

// The fixed six-decimal form of a real that is only displayed (the
// probability of a threshold query).
std::string fixedRealText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

// The first character of a node's printed form (in the given syntax), 0
// when none is found. Follows the leading operands down without recursion.
char leadingCharacter(const ExpressionNode* n, bool oldSyntax);

class Layout {
 public:
  // A layout made only to find where a node's text starts (probe) skips
  // the look-ahead of a negation, whose text starts with its minus anyway.
  Layout(const ExpressionNode* n, bool oldSyntax, Pieces& out, bool probe = false)
      : n(n), old(oldSyntax), probe(probe), out(out) {}

  void text(const std::string& t) { out.push_back({t, nullptr, false, false}); }

  void operand(int i, bool wrap = false, bool syntax = false) { operandNode(op(i), wrap, syntax); }

  void operandNode(const ExpressionNode* o, bool wrap, bool syntax) {
    if (wrap) {
      text("(");
    }
    out.push_back({std::string(), o, true, syntax});
    if (wrap) {
      text(")");
    }
  }

  const ExpressionNode* op(int i) const {
    return static_cast<size_t>(i) < n->operands().size() ? W::nodeOf(n->operands()[i]) : nullptr;
  }

  int32_t precOf(int i) const {
    const ExpressionNode* o = op(i);
    return o == nullptr ? INT32_MAX : precedenceOf(o->kind());
  }

  void infix(const char* symbol) {
    int32_t p = precedenceOf(n->kind());
    bool wrapLeft = precOf(0) < p;
    bool wrapRight = precOf(1) <= p;
    operand(0, wrapLeft, old);
    text(symbol);
    operand(1, wrapRight, old);
  }

  void prefixUnary(const char* symbol) {
    text(symbol);
    operand(0, precOf(0) < precedenceOf(n->kind()), old);
  }

  // A minus in front of its operand. The scanner takes the longest
  // operator it can, so a minus directly before an operand whose text
  // starts with a minus (a negation, a pre-decrement, a negative literal)
  // would read back as a decrement: "-(-a)" must not print as "--a". The
  // other prefix operators need no such care: "!" joins with nothing an
  // operand starts with, and "---a" reads back as "--" before "-a", which
  // is what a decrement of a negation prints.
  void negation() {
    text("-");
    const bool wrap = precOf(0) < precedenceOf(n->kind()) || (!probe && leadingCharacter(op(0), old) == '-');
    operand(0, wrap, old);
  }

  void postfixUnary(const char* symbol) {
    operand(0, precOf(0) < precedenceOf(n->kind()), old);
    text(symbol);
  }

  void plain(int i) { operand(i, false, old); }

  void list(size_t from, const char* separator) {
    for (size_t i = from; i < n->operands().size(); ++i) {
      if (i > from) {
        text(separator);
      }
      plain(static_cast<int>(i));
    }
  }

  // The run bound of a statistical query: "#" for a step bound, nothing for
  // a time bound, otherwise the bound variable in the new syntax.
  void runBound(int i) {
    const ExpressionNode* o = op(i);
    if (o != nullptr && o->kind() == CONSTANT_VALUE) {
      if (o->intValue() == 0) {
        text("#");
      }
      return;
    }
    operandNode(o, false, false);
  }

  // Name and declared type of a quantifier's bound variable, as written in
  // the language: the const that the builder adds to the bound variable's
  // type is left out.
  void boundVariable() {
    SymbolRef s;
    if (op(0) != nullptr) {
      s = n->operands()[0].referencedSymbol();
    }
    if (s.isNull()) {
      text(":");
      return;
    }
    type_t t = s.declaredType();
    if (t.nodeKind() == CONSTANT_VALUE) {
      t = t[0];
    }
    text(s.name() + ":" + t.declarationText());
  }

  void run();

 private:
  const ExpressionNode* n;
  bool old;
  bool probe;
  Pieces& out;
};

void Layout::run() {
  switch (n->kind()) {
    case ADD:
      infix(" + ");
      break;
    case SUBTRACT:
      infix(" - ");
      break;
    case MULTIPLY:
      infix(" * ");
      break;
    case DIVIDE:
      infix(" / ");
      break;
    case REMAINDER:
      infix(" % ");
      break;
    case BITWISE_AND:
      infix(" & ");
      break;
    case BITWISE_OR:
      infix(" | ");
      break;
    case BITWISE_XOR:
      infix(" ^ ");
      break;
    case SHIFT_LEFT:
      infix(" << ");
      break;
    case SHIFT_RIGHT:
      infix(" >> ");
      break;
    case LOGICAL_AND:
      infix(" && ");
      break;
    case LOGICAL_OR:
      infix(" || ");
      break;
    case MINIMUM:
      infix(" <? ");
      break;
    case MAXIMUM:
      infix(" >? ");
      break;
    case CLOCK_RATE:
      plain(0);
      text("'");
      break;
    case RATIO:
      infix(" : ");
      break;
    case LESS:
      infix(" < ");
      break;
    case LESS_EQUAL:
      infix(" <= ");
      break;
    case EQUAL:
      infix(" == ");
      break;
    case NOT_EQUAL:
      infix(" != ");
      break;
    case GREATER_EQUAL:
      infix(" >= ");
      break;
    case GREATER:
      infix(" > ");
      break;
    case QUERY_SIMULATION_BELOW:
      text("simulation: ");
      plain(0);
      text(" <= {");
      plain(1);
      text("}");
      break;
    case QUERY_SIMULATION_ABOVE:
      text("simulation: {");
      plain(0);
      text("} >= ");
      plain(1);
      break;
    case QUERY_REFINEMENT_BELOW:
      text("refinement: ");
      plain(0);
      text(" <= ");
      plain(1);
      break;
    case QUERY_REFINEMENT_ABOVE:
      text("refinement: {");
      plain(0);
      text("} >= ");
      plain(1);
      break;
    case VARIADIC_COMPOSITION:
      text("(");
      list(0, " || ");
      text(")");
      break;
    case VARIADIC_CONJUNCTION:
      text("(");
      list(0, " && ");
      text(")");
      break;
    case QUOTIENT:
      infix(" \\ ");
      break;
    case LOGICAL_NOT:
      prefixUnary("!");
      break;
    case FOR_ALL:
      text("forall (");
      boundVariable();
      text(") ");
      plain(1);
      break;
    case EXISTS:
      text("exists (");
      boundVariable();
      text(") ");
      plain(1);
      break;
    case SUM_OVER:
      text("sum (");
      boundVariable();
      text(") ");
      plain(1);
      break;
    case ASSIGN:
      infix(old ? " := " : " = ");
      break;
    case ASSIGN_ADD:
      infix(" += ");
      break;
    case ASSIGN_SUBTRACT:
      infix(" -= ");
      break;
    case ASSIGN_DIVIDE:
      infix(" /= ");
      break;
    case ASSIGN_REMAINDER:
      infix(" %= ");
      break;
    case ASSIGN_MULTIPLY:
      infix(" *= ");
      break;
    case ASSIGN_BITWISE_AND:
      infix(" &= ");
      break;
    case ASSIGN_BITWISE_OR:
      infix(" |= ");
      break;
    case ASSIGN_BITWISE_XOR:
      infix(" ^= ");
      break;
    case ASSIGN_SHIFT_LEFT:
      infix(" <<= ");
      break;
    case ASSIGN_SHIFT_RIGHT:
      infix(" >>= ");
      break;
    case EXISTS_EVENTUALLY:
      text("E<> ");
      plain(0);
      break;
    case EXISTS_GLOBALLY:
      text("E[] ");
      plain(0);
      break;
    case ALWAYS_EVENTUALLY:
      text("A<> ");
      plain(0);
      break;
    case ALWAYS_GLOBALLY:
      text("A[] ");
      plain(0);
      break;
    case LEADS_TO:
      plain(0);
      text(" --> ");
      plain(1);
      break;
    case ALWAYS_UNTIL:
      text("A[");
      plain(0);
      text(" U ");
      plain(1);
      text("] ");
      break;
    case ALWAYS_WEAK_UNTIL:
      text("A[");
      plain(0);
      text(" W ");
      plain(1);
      text("] ");
      break;
    case ALWAYS_GLOBALLY_STAR:
      text("A[]* ");
      plain(0);
      break;
    case EXISTS_EVENTUALLY_STAR:
      text("E<>* ");
      plain(0);
      break;
    case ALWAYS_WITH_RECURRENCE:
      text("A[] ((");
      plain(0);
      text(") and A<> ");
      plain(1);
      text(") ");
      break;
    case PROBABILITY_BOX_THRESHOLD:
    case PROBABILITY_DIAMOND_THRESHOLD:
      text("Pr[");
      runBound(0);
      text("<=");
      plain(1);
      text(n->kind() == PROBABILITY_BOX_THRESHOLD ? "]([] " : "](<> ");
      plain(2);
      text(") >= ");
      text(op(3) == nullptr ? std::string() : fixedRealText(op(3)->realValue()));
      break;
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
      text("Pr[");
      runBound(0);
      text("<=");
      plain(2);
      text(n->kind() == PROBABILITY_BOX_ESTIMATE ? "]([] " : "](<> ");
      plain(3);
      text(") ?");
      break;
    case EXPECTED_VALUE:
      text("E[");
      runBound(0);
      text("<=");
      plain(1);
      text("; ");
      plain(2);
      text("] (");
      text(op(4) != nullptr && op(4)->intValue() != 0 ? "max: " : "min: ");
      plain(3);
      text(")");
      break;
    case SIMULATION_RUNS:
      text("simulate[");
      plain(0);
      text("x ");
      runBound(1);
      text("<=");
      plain(2);
      text("]{");
      list(3, ", ");
      text("}");
      break;
    case CONTROL:
      text("control: ");
      plain(0);
      break;
    case CONTROL_WITH_SET:
      text("{ ");
      plain(0);
      text("} control: ");
      plain(1);
      break;
    case EXISTS_EVENTUALLY_CONTROL:
      text("E<> control: ");
      plain(0);
      break;
    case TIME_OPTIMAL_CONTROL_PAIR:
      text("control_t*(");
      plain(0);
      text(",");
      plain(1);
      text("): ");
      plain(2);
      break;
    case TIME_OPTIMAL_CONTROL_SINGLE:
      text("control_t*(");
      plain(0);
      text("): ");
      plain(1);
      break;
    case TIME_OPTIMAL_CONTROL:
      text("control_t*: ");
      plain(0);
      break;
    case SPECIFIED_PROCESS: {
      const ExpressionNode* b = op(1);
      bool trivial = b != nullptr && b->kind() == ALWAYS_GLOBALLY && !b->operands().empty() &&
                     W::nodeOf(b->operands()[0]) != nullptr && W::nodeOf(b->operands()[0])->kind() == CONSTANT_VALUE &&
                     W::nodeOf(b->operands()[0])->intValue() == 1;
      plain(0);
      if (!trivial) {
        text(" : ");
        plain(1);
      }
      break;
    }
    case COMPOSITION_WITH_CHANNELS:
      text("{");
      plain(0);
      text("}{");
      plain(1);
      text("}");
      break;
    case IMPLEMENTATION_QUERY:
      text("implementation: ");
      plain(0);
      break;
    case SPECIFICATION_QUERY:
      text("specification: ");
      plain(0);
      break;
    case SUPREMUM_QUERY:
      text("sup{");
      plain(0);
      text("}: ");
      plain(1);
      break;
    case INFIMUM_QUERY:
      text("inf{");
      plain(0);
      text("}: ");
      plain(1);
      break;
    case SCENARIO_CHECK:
    case OBSERVER_BOUNDS_CHECK:
      throw std::runtime_error("Strange exception");
    case SYMBOL_REFERENCE:
      text(n->symbol().isNull() ? std::string() : n->symbol().name());
      break;
    case CONSTANT_VALUE:
      text(std::to_string(n->intValue()));
      break;
    case ARRAY_INDEXING:
      operand(0, precOf(0) < precedenceOf(n->kind()), old);
      text("[");
      plain(1);
      text("]");
      break;
    case INCREMENT_AFTER:
      postfixUnary("++");
      break;
    case INCREMENT_BEFORE:
      prefixUnary("++");
      break;
    case DECREMENT_AFTER:
      postfixUnary("--");
      break;
    case DECREMENT_BEFORE:
      prefixUnary("--");
      break;
    case NEGATE:
      negation();
      break;
    case EXPRESSION_LIST:
      list(0, ", ");
      break;
    case FIELD_ACCESS: {
      const ExpressionNode* a = op(0);
      if (a == nullptr) {
        break;
      }
      const type_t t = a->type();
      if (t.hasKind(TYPE_PROCESS) || t.hasKind(TYPE_STRUCT)) {
        postfixUnary(".");
        text(t.fieldName(n->intValue()));
      }
      break;
    }
    case CONDITIONAL:
      operand(0, precOf(0) <= 15, old);
      text(" ? ");
      operand(1, precOf(1) <= 15, old);
      text(" : ");
      operand(2, precOf(2) <= 15, old);
      break;
    case SEQUENCE:
      plain(0);
      text(", ");
      plain(1);
      break;
    case SYNCHRONISATION:
      plain(0);
      if (n->intValue() == 0) {
        text("?");
      } else if (n->intValue() == 1) {
        text("!");
      }
      break;
    case DEADLOCK_PREDICATE:
      text("deadlock");
      break;
    case FUNCTION_CALL:
      plain(0);
      text("(");
      list(1, ", ");
      text(")");
      break;
    case REAL_LITERAL:
      text(realText(n->realValue()));
      break;
    case MITL_FORMULA:
      text("MITL: ");
      plain(0);
      break;
    case MITL_RELEASE:
      plain(0);
      text("R[");
      plain(1);
      text(";");
      plain(2);
      text("]");
      plain(3);
      break;
    case MITL_UNTIL:
      plain(0);
      text("U[");
      plain(1);
      text(";");
      plain(2);
      text("]");
      plain(3);
      break;
    case MITL_CONJUNCTION:
      plain(0);
      text("/\\");
      plain(1);
      break;
    case MITL_DISJUNCTION:
      plain(0);
      text("\\/");
      plain(1);
      break;
    case MITL_NEXT:
      text("X(");
      plain(0);
      text(")");
      break;
    case MITL_ATOM:
      plain(0);
      break;
    default:
      throw std::runtime_error("Strange expression");
  }
}

char leadingCharacter(const ExpressionNode* n, bool oldSyntax) {
  while (n != nullptr) {
    Pieces pieces;
    Layout(n, oldSyntax, pieces, true).run();
    const ExpressionNode* leading = nullptr;
    for (const Piece& p : pieces) {
      if (p.isOperand) {
        leading = p.operand;
        oldSyntax = p.oldSyntax;
        break;
      }
      if (!p.text.empty()) {
        return p.text[0];
      }
    }
    n = leading;
  }
  return 0;
}

}  // namespace

int32_t expression_t::precedenceOfKind(NodeKind kind) { return precedenceOf(kind); }

int32_t expression_t::precedence() const { return precedenceOf(node->kind()); }

void expression_t::appendText(TextBuffer& buffer, bool oldSyntax) const {
  if (node.get() == nullptr) {
    return;
  }
  // Each frame is the remaining pieces of one node's printed form; an
  // operand piece pushes the operand's own pieces.
  struct Frame {
    Pieces pieces;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto push = [&](const ExpressionNode* n, bool syntax) {
    precedenceOf(n->kind());
    Frame f;
    Layout(n, syntax, f.pieces).run();
    stack.push_back(std::move(f));
  };
  push(node.get(), oldSyntax);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.pieces.size()) {
      stack.pop_back();
      continue;
    }
    const Piece& p = f.pieces[f.next++];
    if (!p.isOperand) {
      buffer.appendString(p.text);
    } else if (p.operand != nullptr) {
      const ExpressionNode* o = p.operand;
      bool syntax = p.oldSyntax;
      push(o, syntax);
    }
  }
}

std::string expression_t::text(bool oldSyntax) const {
  TextBuffer buffer;
  appendText(buffer, oldSyntax);
  return buffer.str();
}

std::ostream& operator<<(std::ostream& out, const expression_t& e) { return out << e.text(false); }

}  // namespace ZYNT
