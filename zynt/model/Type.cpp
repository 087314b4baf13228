#include "zynt/model/Type.h"

#include "zynt/model/Expression.h"
#include "zynt/model/NodeArena.h"
#include "zynt/model/ReleaseAhead.h"
#include "zynt/model/Symbols.h"

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <boost/format.hpp>
#include <cstddef>
#include <memory>
#include <new>
#include <ostream>
#include <span>
#include <string_view>
#include <type_traits>

namespace ZYNT {

struct TypeAccess {
  static TypeNode* of(const type_t& t) { return t.node.get(); }
  static TypeNode* detach(type_t& t) { return t.node.detach(); }
  template <class Label, class Bound>
  static type_t copyTree(const TypeNode* root, Label label, Bound bound);
};

// A node and its children in one block: the child types follow the node and,
// in a labelled node, one label pointer per child follows the types (null for
// an empty label). A label points to the arena's one copy of its text for a
// node in an arena and to a string of the node's own otherwise. Nodes whose
// children carry no label (ranges, arrays, prefixes, positional records)
// take one word per child. A uniform node (an unlabelled record whose
// children are all one type, as the record type of an initialiser list of
// literals is) stores that type once and answers it for every child. The
// child count, whether the node is labelled and whether it is uniform are
// fixed when the node is made.
struct TypeNode {
  int32_t count = 1;
  NodeKind kind;
  SourceSpan span;
  expression_t expr;
  uint32_t childSlots;
  bool inArena;
  bool labelled;
  bool uniform;

  TypeNode(NodeKind k, SourceSpan s, uint32_t n, bool a, bool l, bool u)
      : kind(k), span(s), childSlots(n), inArena(a), labelled(l), uniform(u) {}

  // The children as read: child i of a uniform node is its one stored type.
  class Children {
   public:
    Children(const type_t* d, uint32_t n, bool u) : data(d), count(n), step(u ? 0 : 1) {}
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const type_t& operator[](size_t i) const { return data[i * step]; }

   private:
    const type_t* data;
    uint32_t count;
    uint32_t step;
  };

  // The child types the block holds: one for a uniform node.
  uint32_t storedSlots() const { return uniform ? 1 : childSlots; }
  type_t* childData() { return reinterpret_cast<type_t*>(this + 1); }
  const type_t* childData() const { return reinterpret_cast<const type_t*>(this + 1); }
  Children children() const { return {childData(), childSlots, uniform}; }

  const std::string** labelData() { return reinterpret_cast<const std::string**>(childData() + childSlots); }
  const std::string* const* labelData() const {
    return reinterpret_cast<const std::string* const*>(childData() + childSlots);
  }
  const std::string& label(size_t i) const;
  // Sets the label of child i of a labelled node, once.
  void setLabel(size_t i, std::string_view text);

  // The block of a node of n children; a uniform node is never labelled.
  static size_t blockBytes(uint32_t n, bool labelled, bool uniform) {
    if (uniform) {
      return sizeof(TypeNode) + sizeof(type_t);
    }
    return sizeof(TypeNode) + n * sizeof(type_t) + (labelled ? n * sizeof(const std::string*) : 0);
  }
};

namespace {
const std::string emptyLabel;
}  // namespace

static_assert(std::is_standard_layout_v<TypeNode> && offsetof(TypeNode, count) == 0,
              "handles count a type node through its first word");

const std::string& TypeNode::label(size_t i) const {
  if (!labelled) {
    return emptyLabel;
  }
  const std::string* text = labelData()[i];
  return text != nullptr ? *text : emptyLabel;
}

void TypeNode::setLabel(size_t i, std::string_view text) {
  if (text.empty()) {
    return;
  }
  labelData()[i] = inArena ? NodeArena::owning(this)->intern(text) : new std::string(text);
}

// A node with count children of empty labels and null types, from the
// thread's node arena or (heap alone) the heap; labelled makes room for the
// children's labels, uniform (not labelled) for one type that stands for
// every child.
static TypeNode* newTypeNode(NodeKind kind, SourceSpan span, size_t count, bool labelled = false,
                             bool heapAlone = false, bool uniform = false) {
  const auto n = static_cast<uint32_t>(count);
  const size_t bytes = TypeNode::blockBytes(n, labelled, uniform);
  bool inArena = false;
  void* block = heapAlone ? ::operator new(bytes) : NodeArena::allocateBlock(bytes, inArena);
  auto* node = new (block) TypeNode(kind, span, n, inArena, labelled, uniform);
  std::uninitialized_value_construct_n(node->childData(), node->storedSlots());
  if (labelled) {
    std::uninitialized_fill_n(node->labelData(), n, nullptr);
  }
  return node;
}

// Frees a node's labels, expression and block; the caller has let go of its
// children already.
static void freeTypeNode(TypeNode* n) noexcept {
  const uint32_t slots = n->childSlots;
  const bool inArena = n->inArena;
  const bool labelled = n->labelled;
  const bool uniform = n->uniform;
  if (labelled && !inArena) {
    for (uint32_t i = 0; i < slots; ++i) {
      delete n->labelData()[i];
    }
  }
  n->~TypeNode();
  NodeArena::releaseBlock(n, TypeNode::blockBytes(slots, labelled, uniform), inArena);
}

namespace {

// The count of a shared basic node: such nodes live for the whole process,
// are never counted and never freed, so that any thread may hold them.
constexpr int32_t sharedCount = -1;

// One node per kind for every basic type without a position: literals,
// the checker's result types and the model's implicit symbols all share
// them instead of each allocating its own leaf. Nodes are immutable, so
// sharing is invisible except to identity comparison, which no rule uses
// on basic types.
TypeNode* sharedBasic(NodeKind kind) {
  static TypeNode* const* const table = [] {
    auto* nodes = new TypeNode*[nodeKindCount];
    for (int32_t k = 0; k < nodeKindCount; ++k) {
      nodes[k] = newTypeNode(static_cast<NodeKind>(k), SourceSpan(), 0, false, true);
      nodes[k]->count = sharedCount;
    }
    return nodes;
  }();
  return table[kind];
}

}  // namespace

void addHolder(TypeNode* node) noexcept {
  if (node->count != sharedCount) {
    ++node->count;
  }
}

// Frees a node whose last holder has gone, and with it every node below
// that nobody else holds: its children, then its expression and its own
// labels. Nodes freed on the way wait in a work list instead of being freed
// recursively, so that a long chain of type names (each a label over the
// previous type) does not exhaust the stack. The work list is one per thread
// and keeps its capacity, so releasing allocates nothing once it has grown;
// a release started while another runs (a type inside an expression inside a
// type) works above the entries of the outer one. As in the expression walk,
// a node that goes is only read.
void dropHolder(TypeNode* node) noexcept {
  if (node->count == sharedCount || --node->count != 0) {
    return;
  }
  thread_local std::vector<TypeNode*> work;
  const size_t base = work.size();
  TypeNode* n = node;
  while (n != nullptr) {
    const type_t* children = n->childData();
    const uint32_t stored = n->storedSlots();
    for (uint32_t i = stored; i-- > 0;) {
      TypeNode* child = TypeAccess::of(children[i]);
      if (child == nullptr || child->count == sharedCount) {
        continue;
      }
      if (child->count != 1) {
        --child->count;
      } else {
        work.push_back(child);
      }
    }
    freeTypeNode(n);
    n = takeNextNode(work, base);
  }
}

namespace {

// Prefixes: qualifiers whose kind test looks through to child 0.
bool isPrefixKind(NodeKind k) {
  return k == CONSTANT_VALUE || k == PREFIX_WEIGHT || k == PREFIX_URGENT || k == PREFIX_COMMITTED ||
         k == PREFIX_BROADCAST || k == PREFIX_META;
}

// Wrappers: not qualifiers, but the kind test looks through them.
bool isWrapperKind(NodeKind k) { return k == TYPE_RANGE || k == TYPE_LABEL || k == TYPE_REF; }

bool isAloneKind(NodeKind k) { return k == REAL_LITERAL || k == TYPE_REAL; }

// Kinds that may stand in a type node as plain kinds.
bool isTypeDomainKind(NodeKind k) {
  return k == CLOCK_RATE || k == RATIO || k == CONSTANT_VALUE || k == ARRAY_INDEXING || k == REAL_LITERAL ||
         (k >= TYPE_UNKNOWN && k <= TYPE_LSC_INSTANCE);
}

// A node that withoutQualifiers looks through.
bool wraps(const TypeNode* n) { return (isPrefixKind(n->kind) || isWrapperKind(n->kind)) && !n->children().empty(); }

bool isQualifierKind(NodeKind k) {
  if (isPrefixKind(k) || isAloneKind(k)) {
    return true;
  }
  return !isTypeDomainKind(k);
}

std::string kindNumberText(NodeKind k) { return (boost::format("type(%1%)") % static_cast<int>(k)).str(); }

}  // namespace

// -------------------------------------------------------------- accessors

NodeKind type_t::nodeKind() const { return node.get() != nullptr ? node->kind : TYPE_UNKNOWN; }

int32_t type_t::childCount() const { return static_cast<int32_t>(node->children().size()); }

type_t type_t::operator[](int32_t i) const { return node->children()[i]; }

const std::string& type_t::childName(int32_t i) const { return node->label(size_t(i)); }

SourceSpan type_t::sourceSpan() const { return node->span; }

expression_t type_t::boundExpression() const { return node->expr; }

// -------------------------------------------------------------- factories

type_t type_t::makeBasic(NodeKind kind, SourceSpan span) {
  if (span.isUnset() && kind >= 0 && kind < nodeKindCount) {
    return type_t(sharedBasic(kind));
  }
  return type_t(newTypeNode(kind, span, 0));
}

type_t type_t::makeBasic(NodeKind kind, int32_t start, int32_t end) { return makeBasic(kind, SourceSpan(start, end)); }

type_t type_t::makeType(NodeKind kind, SourceSpan span, int32_t count) {
  type_t t(newTypeNode(kind, span, count < 0 ? 0 : size_t(count)));
  return t;
}

type_t type_t::withQualifier(const type_t& type, NodeKind kind, SourceSpan span) {
  type_t t(newTypeNode(kind, span, 1));
  t.node->childData()[0] = type;
  return t;
}

type_t type_t::makeLabelled(const type_t& type, const std::string& name, SourceSpan span) {
  type_t t(newTypeNode(TYPE_LABEL, span, 1, true));
  t.node->setLabel(0, name);
  t.node->childData()[0] = type;
  return t;
}

type_t type_t::makeAlias(const std::string& name, const type_t& type, SourceSpan span) {
  type_t t(newTypeNode(TYPE_DEF, span, 1, true));
  t.node->setLabel(0, name);
  t.node->childData()[0] = type;
  return t;
}

type_t type_t::makeArrayType(const type_t& element, const type_t& size, SourceSpan span) {
  type_t t(newTypeNode(ARRAY_INDEXING, span, 2));
  t.node->childData()[0] = element;
  t.node->childData()[1] = size;
  return t;
}

type_t type_t::makeStructType(const std::vector<type_t>& fields, const std::vector<std::string>& names,
                              SourceSpan span) {
  const bool labelled = std::any_of(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); });
  const bool uniform = !labelled && fields.size() >= 2 &&
                       std::all_of(fields.begin(), fields.end(), [&](const type_t& f) { return f == fields[0]; });
  if (uniform) {
    type_t t(newTypeNode(TYPE_STRUCT, span, fields.size(), false, false, true));
    t.node->childData()[0] = fields[0];
    return t;
  }
  type_t t(newTypeNode(TYPE_STRUCT, span, fields.size(), labelled));
  for (size_t i = 0; i < fields.size(); ++i) {
    t.node->childData()[i] = fields[i];
    if (labelled) {
      t.node->setLabel(i, names[i]);
    }
  }
  return t;
}

type_t type_t::makeFunctionType(const type_t& result, const std::vector<type_t>& parameters,
                                const std::vector<std::string>& names, SourceSpan span) {
  const bool labelled = std::any_of(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); });
  type_t t(newTypeNode(TYPE_FUNCTION, span, parameters.size() + 1, labelled));
  t.node->childData()[0] = result;
  for (size_t i = 0; i < parameters.size(); ++i) {
    t.node->childData()[i + 1] = parameters[i];
    if (labelled) {
      t.node->setLabel(i + 1, names[i]);
    }
  }
  return t;
}

type_t type_t::makeBounded(const type_t& base, const expression_t& lower, const expression_t& upper, SourceSpan span) {
  type_t low(newTypeNode(TYPE_UNKNOWN, span, 0));
  low.node->expr = lower;
  type_t high(newTypeNode(TYPE_UNKNOWN, span, 0));
  high.node->expr = upper;
  type_t t(newTypeNode(TYPE_RANGE, span, 3));
  t.node->childData()[0] = base;
  t.node->childData()[1] = low;
  t.node->childData()[2] = high;
  return t;
}

type_t type_t::makeBoundedLike(const type_t& base, const type_t& boundsOf, SourceSpan span) {
  type_t t(newTypeNode(TYPE_RANGE, span, 3));
  t.node->childData()[0] = base;
  t.node->childData()[1] = boundsOf.node->children()[1];
  t.node->childData()[2] = boundsOf.node->children()[2];
  return t;
}

type_t type_t::makeFromFrame(NodeKind kind, const FrameRef& frame, SourceSpan span) {
  type_t t(newTypeNode(kind, span, size_t(frame.symbolCount()), true));
  for (int32_t i = 0; i < frame.symbolCount(); ++i) {
    SymbolRef s = frame.symbolAt(i);
    t.node->childData()[i] = s.declaredType();
    t.node->setLabel(size_t(i), s.name());
  }
  return t;
}

type_t type_t::makeProcessType(const FrameRef& frame, SourceSpan span) {
  return makeFromFrame(TYPE_PROCESS, frame, span);
}

type_t type_t::makeInstanceType(const FrameRef& frame, SourceSpan span) {
  return makeFromFrame(TYPE_INSTANCE, frame, span);
}

type_t type_t::makeLscInstanceType(const FrameRef& frame, SourceSpan span) {
  return makeFromFrame(TYPE_LSC_INSTANCE, frame, span);
}

type_t type_t::makeProcessCopy(const type_t& type, SourceSpan span) {
  const TypeNode* from = type.node.get();
  type_t t(newTypeNode(TYPE_PROCESS_COPY, span, from->childSlots, from->labelled));
  for (uint32_t i = 0; i < from->childSlots; ++i) {
    t.node->childData()[i] = from->children()[i];
    if (from->labelled) {
      t.node->setLabel(i, from->label(i));
    }
  }
  return t;
}

// ------------------------------------------------------------------ tests

bool type_t::isQualifier() const { return node.get() != nullptr && isQualifierKind(node->kind); }

bool type_t::lacksKind() const { return node.get() == nullptr || node->kind == TYPE_UNKNOWN; }

bool type_t::wrapsType() const { return node.get() != nullptr && wraps(node.get()); }

bool type_t::hasKind(NodeKind kind) const {
  const TypeNode* n = node.get();
  while (true) {
    if (n == nullptr || n->kind == TYPE_UNKNOWN) {
      return kind == TYPE_UNKNOWN;
    }
    if (isAloneKind(n->kind)) {
      return kind == n->kind;
    }
    if (n->kind == kind) {
      return true;
    }
    if (n->children().empty() || !(isQualifierKind(n->kind) || isWrapperKind(n->kind))) {
      return false;
    }
    n = n->children()[0].node.get();
  }
}

bool type_t::fitsInvariant() const { return hasKind(TYPE_INVARIANT) || hasKind(TYPE_INT) || hasKind(TYPE_BOOL); }

bool type_t::fitsGuard() const { return hasKind(TYPE_GUARD) || fitsInvariant(); }

bool type_t::fitsConstraint() const { return hasKind(TYPE_CONSTRAINT) || fitsGuard(); }

bool type_t::fitsFormula() const { return hasKind(TYPE_FORMULA) || fitsConstraint(); }

bool type_t::fitsProbability() const { return hasKind(PREFIX_WEIGHT) || hasKind(TYPE_INT); }

bool type_t::denotesConstant() const {
  return allPartsOf(*this, [](const type_t& part) {
    if (part.isNull()) {
      return PartVerdict::Reject;
    }
    switch (part.nodeKind()) {
      case TYPE_STRUCT:
        return PartVerdict::DescendAll;
      case CONSTANT_VALUE:
        return PartVerdict::Accept;
      case TYPE_PROCESS:
      case TYPE_INSTANCE:
      case TYPE_FUNCTION:
      case TYPE_LSC_INSTANCE:
        return PartVerdict::Reject;
      default:
        return part.childCount() == 0 ? PartVerdict::Reject : PartVerdict::Descend;
    }
  });
}

bool type_t::denotesMutable() const {
  return allPartsOf(*this, [](const type_t& part) {
    if (part.isNull()) {
      return PartVerdict::Reject;
    }
    switch (part.nodeKind()) {
      case TYPE_STRUCT:
        return PartVerdict::DescendAll;
      case CONSTANT_VALUE:
      case TYPE_PROCESS:
      case TYPE_INSTANCE:
      case TYPE_FUNCTION:
      case TYPE_LSC_INSTANCE:
        return PartVerdict::Reject;
      default:
        return part.childCount() == 0 ? PartVerdict::Accept : PartVerdict::Descend;
    }
  });
}

bool allPartsOf(const type_t& type, const std::function<PartVerdict(const type_t& part)>& judge) {
  // The work list holds the handles inside the nodes: type keeps every node
  // alive for the walk, and nodes never change.
  // Room for the usual shallow types without a heap call.
  boost::container::small_vector<const type_t*, 16> work{&type};
  while (!work.empty()) {
    const type_t& part = *work.back();
    work.pop_back();
    const PartVerdict verdict = judge(part);
    if (verdict == PartVerdict::Reject) {
      return false;
    }
    const TypeNode* n = TypeAccess::of(part);
    if (verdict == PartVerdict::Accept || n == nullptr || n->children().empty()) {
      continue;
    }
    if (verdict == PartVerdict::Descend) {
      work.push_back(&n->children()[0]);
      continue;
    }
    const TypeNode::Children children = n->children();
    for (size_t i = children.size(); i-- > 0;) {
      work.push_back(&children[i]);
    }
  }
  return true;
}

// ------------------------------------------------------------- navigation

type_t type_t::child(int32_t i) const {
  // Down through labels, references and prefixes to the first plain node,
  // remembering the prefixes, which are put back around the child in the
  // order met (the outermost outside).
  std::vector<NodeKind> prefixes;
  const TypeNode* n = node.get();
  while (n->kind == TYPE_LABEL || n->kind == TYPE_REF || isPrefixKind(n->kind)) {
    if (isPrefixKind(n->kind)) {
      prefixes.push_back(n->kind);
    }
    n = n->children()[0].node.get();
  }
  type_t result = n->children()[i];
  for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
    result = withQualifier(result, *it);
  }
  return result;
}

type_t type_t::elementOf() const { return child(0); }

// The first node that is neither a prefix nor a label or reference.
static const TypeNode* firstPlain(const TypeNode* n) {
  while (n != nullptr && (isPrefixKind(n->kind) || n->kind == TYPE_LABEL || n->kind == TYPE_REF) &&
         !n->children().empty()) {
    n = TypeAccess::of(n->children()[0]);
  }
  return n;
}

type_t type_t::indexType() const {
  // Reached through a plain walk; a copy of the child handle.
  const TypeNode* n = firstPlain(node.get());
  return n->children()[1];
}

int32_t type_t::fieldCount() const { return static_cast<int32_t>(firstPlain(node.get())->children().size()); }

const std::string& type_t::fieldName(int32_t i) const { return firstPlain(node.get())->label(size_t(i)); }

std::pair<expression_t, expression_t> type_t::bounds() const {
  const TypeNode* n = node.get();
  while (n != nullptr && n->kind != TYPE_RANGE) {
    if (n->children().empty()) {
      return {};
    }
    n = n->children()[0].node.get();
  }
  if (n == nullptr) {
    return {};
  }
  return {n->children()[1].node.get()->expr, n->children()[2].node.get()->expr};
}

type_t type_t::withoutQualifiers() const {
  const TypeNode* n = node.get();
  while (n != nullptr && wraps(n)) {
    n = n->children()[0].node.get();
  }
  type_t result;
  result.node = Counted<TypeNode>::share(const_cast<TypeNode*>(n));
  return result;
}

int32_t type_t::fieldPosition(const std::string& name) const {
  type_t t = withoutQualifiers();
  if (t.node.get() == nullptr) {
    return -1;
  }
  for (size_t i = 0; i < t.node->children().size(); ++i) {
    if (t.node->label(i) == name) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

type_t type_t::elementType() const {
  type_t t = withoutQualifiers();
  while (t.node.get() != nullptr && t.node->kind == ARRAY_INDEXING) {
    t = t.node->children()[0].withoutQualifiers();
  }
  return t;
}

// ---------------------------------------------------------- transformations

// A deep copy of the tree below root, made bottom-up with a work list (no
// recursion, so long chains of type names are copied safely). Each copied
// child label is label(kind of its parent, label); each copied bound
// expression is bound(expression), asked only for nodes that hold one.
template <class Label, class Bound>
type_t TypeAccess::copyTree(const TypeNode* root, Label label, Bound bound) {
  if (root == nullptr) {
    return type_t();
  }
  struct Step {
    const TypeNode* node;
    size_t next;
    std::vector<type_t> copies;
  };
  std::vector<Step> stack{{root, 0, {}}};
  type_t result;
  while (!stack.empty()) {
    Step& step = stack.back();
    if (step.next < step.node->children().size()) {
      const TypeNode* child = step.node->children()[step.next++].node.get();
      if (child == nullptr) {
        step.copies.push_back(type_t());
      } else {
        stack.push_back({child, 0, {}});
      }
      continue;
    }
    const TypeNode* n = step.node;
    boost::container::small_vector<std::string, 4> labels;
    bool labelled = false;
    for (size_t i = 0; i < n->childSlots; ++i) {
      labels.push_back(label(n->kind, n->label(i)));
      labelled = labelled || !labels.back().empty();
    }
    type_t copy(newTypeNode(n->kind, n->span, n->childSlots, labelled));
    if (!n->expr.isNull()) {
      copy.node->expr = bound(n->expr);
    }
    for (size_t i = 0; i < n->childSlots; ++i) {
      copy.node->childData()[i] = std::move(step.copies[i]);
      if (labelled) {
        copy.node->setLabel(i, labels[i]);
      }
    }
    stack.pop_back();
    if (stack.empty()) {
      result = std::move(copy);
    } else {
      stack.back().copies.push_back(std::move(copy));
    }
  }
  return result;
}

type_t type_t::withName(const std::string& oldName, const std::string& newName) const {
  return TypeAccess::copyTree(
      node.get(),
      [&](NodeKind kind, const std::string& label) { return kind == TYPE_LABEL && label == oldName ? newName : label; },
      [](const expression_t& e) { return e; });
}

type_t type_t::substituted(const SymbolRef& symbol, const expression_t& replacement) const {
  return TypeAccess::copyTree(
      node.get(), [](NodeKind, const std::string& label) { return label; },
      [&](const expression_t& e) { return e.replaceIdentifier(symbol, replacement); });
}

// ------------------------------------------------------------------- text

std::string type_t::text() const {
  // Printed with a work list of the nodes whose children are being
  // printed, so long chains of type names print without recursion.
  struct Step {
    const TypeNode* node;
    size_t next;
  };
  std::vector<Step> stack;
  std::string result;
  auto open = [&](const TypeNode* n) {
    if (n == nullptr) {
      result += "unknown";
    } else if (!n->expr.isNull()) {
      result += "\"" + n->expr.text(false) + "\"";
    } else {
      const char* word = typeKindWord(n->kind);
      result += '(';
      result += word ? std::string(word) : kindNumberText(n->kind);
      stack.push_back({n, 0});
    }
  };
  open(node.get());
  while (!stack.empty()) {
    Step& step = stack.back();
    if (step.next == step.node->children().size()) {
      result += ')';
      stack.pop_back();
      continue;
    }
    const size_t i = step.next++;
    const std::string& label = step.node->label(i);
    result += ' ';
    if (!label.empty()) {
      result += label;
      result += ':';
    }
    open(TypeAccess::of(step.node->children()[i]));
  }
  return result;
}

namespace {

const char* declarationWord(NodeKind k) {
  switch (k) {
    case CLOCK_RATE:
      return "rate";
    case CONSTANT_VALUE:
      return "const";
    case TYPE_UNKNOWN:
      return "unknown";
    case TYPE_VOID:
      return "void";
    case TYPE_CLOCK:
      return "clock";
    case TYPE_INT:
      return "int";
    case TYPE_BOOL:
      return "bool";
    case TYPE_SCALAR:
      return "scalar";
    case TYPE_CHANNEL:
      return "chan";
    case TYPE_COST:
      return "cost";
    case TYPE_INVARIANT:
      return "invariant";
    case TYPE_GUARD:
      return "guard";
    case TYPE_DIFF:
      return "diff";
    case TYPE_CONSTRAINT:
      return "constraint";
    case TYPE_FORMULA:
      return "formula";
    case TYPE_STRUCT:
      return "struct";
    case TYPE_REF:
      return "ref";
    case PREFIX_URGENT:
      return "urgent";
    case PREFIX_COMMITTED:
      return "committed";
    case PREFIX_BROADCAST:
      return "broadcast";
    case PREFIX_META:
      return "meta";
    case TYPE_DEF:
      return "typedef";
    case TYPE_PROCESS:
      return "process";
    case TYPE_INSTANCE:
      return "instance";
    case TYPE_FUNCTION:
      return "function";
    default:
      return nullptr;
  }
}

// Labels that the builders make for scalar sets ("#scalarset0") and for the
// template that declares one ("P::") name no type of the language.
bool isInternalLabel(const std::string& label) {
  return label.rfind("#scalarset", 0) == 0 || (label.size() >= 2 && label.compare(label.size() - 2, 2, "::") == 0);
}

// The size written for a scalar set or array over the range [lower, upper]:
// the builders make N as the range from 0 to N - 1, so N is operand 0 of the
// upper bound; any other range is written as upper - lower + 1 would not
// read back, so it is written as the range type itself by the caller.
bool sizeOfZeroBasedRange(const expression_t& lower, const expression_t& upper, std::string& out) {
  if (lower.isNull() || upper.isNull() || lower.nodeKind() != CONSTANT_VALUE || lower.intValue() != 0) {
    return false;
  }
  if (upper.nodeKind() == SUBTRACT && upper.operand(1).nodeKind() == CONSTANT_VALUE &&
      upper.operand(1).intValue() == 1) {
    out = upper.operand(0).text(false);
    return true;
  }
  if (upper.nodeKind() == CONSTANT_VALUE && upper.intValue() < INT32_MAX) {
    out = std::to_string(upper.intValue() + 1);
    return true;
  }
  return false;
}

}  // namespace

// The text written between the brackets of an array dimension over the index
// type index: "3" for the builders' 0 .. 3 - 1, the type's name for a named
// index type, and the index type's own text otherwise.
static std::string dimensionText(const type_t& index) {
  type_t t = index;
  while (!t.isNull() && (t.nodeKind() == CONSTANT_VALUE || t.nodeKind() == TYPE_REF)) {
    t = t[0];
  }
  if (t.nodeKind() == TYPE_LABEL && !isInternalLabel(t.childName(0))) {
    return t.childName(0);
  }
  if (t.nodeKind() == TYPE_LABEL) {
    return index.declarationText();
  }
  if (t.nodeKind() == TYPE_RANGE) {
    auto b = t.bounds();
    std::string size;
    if (t[0].nodeKind() == TYPE_INT && sizeOfZeroBasedRange(b.first, b.second, size)) {
      return size;
    }
  }
  return index.declarationText();
}

std::string type_t::declarationText() const {
  if (node.get() == nullptr) {
    return "unknown";
  }
  if (!node->expr.isNull()) {
    return std::string();
  }
  NodeKind k = node->kind;
  switch (k) {
    case TYPE_RANGE: {
      const type_t& base = node->children()[0];
      auto b = bounds();
      if (base.nodeKind() == TYPE_SCALAR) {
        std::string size;
        if (sizeOfZeroBasedRange(b.first, b.second, size)) {
          return "scalar[" + size + "]";
        }
      }
      std::string result = base.declarationText();
      if (!(b.first.nodeKind() == CONSTANT_VALUE && b.first.intValue() == -32767)) {
        result += "[" + b.first.text(false) + "," + b.second.text(false) + "]";
      }
      return result;
    }
    case ARRAY_INDEXING: {
      // Dimensions in declaration order: the outermost array first.
      std::string dims;
      type_t t = *this;
      while (t.nodeKind() == ARRAY_INDEXING) {
        dims += "[" + dimensionText(t[1]) + "]";
        t = t[0];
      }
      return t.declarationText() + dims;
    }
    case TYPE_LABEL:
      if (isInternalLabel(node->label(0))) {
        return node->children()[0].declarationText();
      }
      return node->label(0);
    case TYPE_DEF:
      return "typedef " + node->children()[0].declaratorText(node->label(0));
    case TYPE_STRUCT: {
      std::string result = "struct { ";
      for (size_t i = 0; i < node->childSlots; ++i) {
        result += node->children()[i].declaratorText(node->label(i)) + "; ";
      }
      return result + "}";
    }
    case PREFIX_BROADCAST:
      // The language writes the one combined prefix as "urgent broadcast".
      if (node->children()[0].nodeKind() == PREFIX_URGENT) {
        return "urgent broadcast " + node->children()[0][0].declarationText();
      }
      break;
    default:
      break;
  }
  const char* word = declarationWord(k);
  std::string result = word ? std::string(word) : kindNumberText(k);
  for (size_t i = 0; i < node->childSlots; ++i) {
    const std::string& label = node->label(i);
    result += ' ';
    if (!label.empty()) {
      result += label;
      result += ':';
    }
    result += node->children()[i].declarationText();
  }
  return result;
}

std::string type_t::declaratorText(const std::string& name) const {
  // Prefixes in front, a reference mark before the name, array dimensions
  // after it, outermost first: "const int &a[3][2]".
  std::string prefixes;
  std::string dims;
  bool reference = false;
  type_t t = *this;
  while (!t.isNull()) {
    NodeKind k = t.nodeKind();
    if (k == TYPE_REF) {
      reference = true;
    } else if (k == ARRAY_INDEXING) {
      dims += "[" + dimensionText(t[1]) + "]";
    } else if ((k == CONSTANT_VALUE || k == PREFIX_META) && dims.empty()) {
      prefixes += declarationWord(k);
      prefixes += ' ';
    } else {
      break;
    }
    t = t[0];
  }
  std::string result = prefixes + t.declarationText() + " ";
  if (reference) {
    result += '&';
  }
  return result + name + dims;
}

std::ostream& operator<<(std::ostream& out, const type_t& type) { return out << type.text(); }

}  // namespace ZYNT
