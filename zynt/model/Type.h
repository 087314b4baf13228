#pragma once

// Types of the parsed model: the counted handle type_t with its factories,
// kind tests, navigation, copies and printers, and allPartsOf, the one walk
// that judges a type part by part.

#include "zynt/model/Counted.h"
#include "zynt/model/NodeKind.h"
#include "zynt/model/SourceSpan.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace ZYNT {

class expression_t;
class FrameRef;
class SymbolRef;
struct TypeNode;
// The holder count of a type node, for Counted.
void addHolder(TypeNode* node) noexcept;
void dropHolder(TypeNode* node) noexcept;

// A counted handle to an immutable type node: a kind, a span, an optional
// bound expression (only in the two bound holders of a range type) and an
// ordered list of labelled child types. The null handle stands for "no type"
// and reads as TYPE_UNKNOWN. Copying a handle adds a reference; the last
// release frees the node and releases its children and expression. Nodes are
// never changed after construction: operations that would change a type
// build new nodes and share the unchanged ones.
//
// Unless an operation says otherwise, navigation requires a non-null handle.
class type_t {
 public:
  type_t() noexcept = default;

  // Identity of nodes and an order by node address.
  bool operator==(const type_t& other) const { return node.get() == other.node.get(); }
  bool operator!=(const type_t& other) const { return node.get() != other.node.get(); }
  bool operator<(const type_t& other) const { return node.get() < other.node.get(); }

  bool isNull() const { return node.get() == nullptr; }

  // The node's own kind; TYPE_UNKNOWN for the null handle.
  NodeKind nodeKind() const;

  // Direct access to the node's own children (no looking through
  // qualifiers); the index is not checked.
  int32_t childCount() const;
  type_t operator[](int32_t i) const;
  const std::string& childName(int32_t i) const;

  SourceSpan sourceSpan() const;
  // The held expression: null except in the bound holders of a range.
  expression_t boundExpression() const;

  // ---- Factories. Each returns a new node; span defaults to "unset".
  // makeBasic without a position is the exception: it returns the one
  // shared, never freed node of its kind (any kind below nodeKindCount).
  static type_t makeBasic(NodeKind kind, SourceSpan span = SourceSpan());
  static type_t makeBasic(NodeKind kind, int32_t start, int32_t end);
  // count children with empty labels and null types.
  static type_t makeType(NodeKind kind, SourceSpan span, int32_t count);
  // A one-child node of the given kind around type (prefixes, references).
  static type_t withQualifier(const type_t& type, NodeKind kind, SourceSpan span = SourceSpan());
  // A TYPE_LABEL node naming type.
  static type_t makeLabelled(const type_t& type, const std::string& name, SourceSpan span = SourceSpan());
  // A TYPE_DEF node: child 0 is type, labelled with name.
  static type_t makeAlias(const std::string& name, const type_t& type, SourceSpan span = SourceSpan());
  // An array: child 0 the element type, child 1 the size (index) type.
  static type_t makeArrayType(const type_t& element, const type_t& size, SourceSpan span = SourceSpan());
  // A record; the two lists have the same length.
  static type_t makeStructType(const std::vector<type_t>& fields, const std::vector<std::string>& names,
                               SourceSpan span = SourceSpan());
  // Child 0 the return type, then one labelled child per parameter.
  static type_t makeFunctionType(const type_t& result, const std::vector<type_t>& parameters,
                                 const std::vector<std::string>& names, SourceSpan span = SourceSpan());
  // A TYPE_RANGE over base whose children 1 and 2 are TYPE_UNKNOWN holders
  // of the lower and the upper bound; holders share the range's span.
  static type_t makeBounded(const type_t& base, const expression_t& lower, const expression_t& upper,
                            SourceSpan span = SourceSpan());
  // A TYPE_RANGE over base that shares children 1 and 2, the bound holders,
  // of the range boundsOf (which must be one); the holders keep their own
  // span. For ranges made many times over the same bounds.
  static type_t makeBoundedLike(const type_t& base, const type_t& boundsOf, SourceSpan span = SourceSpan());
  // One child per symbol of the frame, in frame order: the symbol's
  // declared type labelled with its name.
  static type_t makeProcessType(const FrameRef& frame, SourceSpan span = SourceSpan());
  static type_t makeInstanceType(const FrameRef& frame, SourceSpan span = SourceSpan());
  static type_t makeLscInstanceType(const FrameRef& frame, SourceSpan span = SourceSpan());
  // A TYPE_PROCESS_COPY node with the children (labels and types) of type.
  static type_t makeProcessCopy(const type_t& type, SourceSpan span = SourceSpan());

  // ---- Tests.
  // False for null, plain and wrapper kinds; true for prefixes, the alone
  // kinds and expression kinds.
  bool isQualifier() const;
  // Null or TYPE_UNKNOWN.
  bool lacksKind() const;
  // A prefix, range, label or reference that has a child: a node that
  // qualifies or names the type below it (child 0), which withoutQualifiers
  // looks through. False for the null handle.
  bool wrapsType() const;
  // The kind test: true for the node's own kind, and otherwise looks
  // through prefixes, ranges, labels and references along child 0. Real
  // kinds answer only for themselves; null or TYPE_UNKNOWN only for
  // TYPE_UNKNOWN. Allowed on the null handle.
  bool hasKind(NodeKind kind) const;

  bool denotesBool() const { return hasKind(TYPE_BOOL); }
  bool denotesFunction() const { return hasKind(TYPE_FUNCTION); }
  bool denotesArray() const { return hasKind(ARRAY_INDEXING); }
  bool denotesScalarSet() const { return hasKind(TYPE_SCALAR); }
  bool denotesClock() const { return hasKind(TYPE_CLOCK); }
  bool denotesStruct() const { return hasKind(TYPE_STRUCT); }
  bool denotesCost() const { return hasKind(TYPE_COST); }
  bool denotesReal() const { return hasKind(REAL_LITERAL); }
  bool denotesInteger() const { return hasKind(TYPE_INT) || hasKind(TYPE_BOOL); }
  bool fitsInvariant() const;
  bool fitsGuard() const;
  bool fitsConstraint() const;
  bool fitsFormula() const;
  bool fitsProbability() const;

  // Constancy: see the record, prefix and leaf rules in Type.cpp. Not each
  // other's negation (a record of a constant and a plain field is neither).
  bool denotesConstant() const;
  bool denotesMutable() const;

  // ---- Navigation through labels, references and prefixes.
  // Child 0 (child i) of the first plain node, with the prefixes met on the
  // way put back around it.
  type_t elementOf() const;
  type_t child(int32_t i) const;
  // Child 1 of the first plain node (the size type of an array).
  type_t indexType() const;
  int32_t fieldCount() const;
  const std::string& fieldName(int32_t i) const;
  // The bound expressions of the first range along child 0; the type must
  // contain one.
  std::pair<expression_t, expression_t> bounds() const;
  // The first node below every prefix, range, label and reference; null
  // for the null handle.
  type_t withoutQualifiers() const;
  // Index of the field labelled name (first match), or -1.
  int32_t fieldPosition(const std::string& name) const;
  // Below every array dimension and qualifier.
  type_t elementType() const;

  // ---- Deep copies.
  // Every TYPE_LABEL named oldName is renamed to newName.
  type_t withName(const std::string& oldName, const std::string& newName) const;
  // Every held expression e becomes e.replaceIdentifier(symbol, replacement).
  type_t substituted(const SymbolRef& symbol, const expression_t& replacement) const;

  // ---- Text.
  // The structured form used in diagnostics: "(int)", "(const (int))",
  // "(struct x:(int))"; "unknown" for the null handle.
  std::string text() const;
  // The form used in model text: "int[0,10]", "bool[5]", "const int",
  // "typedef int[0,10] T"; "unknown" for the null handle.
  std::string declarationText() const;
  // The declaration of a name of this type as model text, with the name
  // placed where the language puts it: "int[0,10] a[3]", "int &x".
  std::string declaratorText(const std::string& name) const;

 private:
  // Takes over the count of a new node.
  explicit type_t(TypeNode* n) noexcept : node(Counted<TypeNode>::adopt(n)) {}
  static type_t makeFromFrame(NodeKind kind, const FrameRef& frame, SourceSpan span);
  friend struct TypeAccess;
  Counted<TypeNode> node;
};

static_assert(sizeof(type_t) == sizeof(void*), "a type handle is one word");

// What a judgement says of one part of a type (see allPartsOf).
enum class PartVerdict {
  Accept,      // the part passes; nothing below it is judged
  Reject,      // the part fails, and with it the whole type
  Descend,     // the part passes when child 0 does: the type under a
               // prefix, range, label or reference, an array's element, a
               // function's result
  DescendAll,  // the part passes when every child does: a record's fields
};

// The one walk that judges a type part by part, for questions like "is every
// part of this type a value" or "does some part hold a clock" (the negation
// of "every part holds none"). judge is asked of the type itself, then of
// every child a verdict descends into, in pre-order (children first to
// last), with a work list instead of recursion: a type nests once per type
// name it is built from, so a model can make it arbitrarily deep. The judge
// gets the null handle for an absent type or child; descending into the
// null handle or a node without children judges nothing more. A node shared
// by two parents is judged once per occurrence. True when no part is
// rejected; the walk stops at the first rejection.
bool allPartsOf(const type_t& type, const std::function<PartVerdict(const type_t& part)>& judge);

std::ostream& operator<<(std::ostream& out, const type_t& type);

}  // namespace ZYNT
