#pragma once
// Symbol: the compiler's own symbol table, a tree that mirrors the nesting of
// the model in the layout of the compiled system.
//
//   root ── globals in declaration order
//        ├─ array a ── element (one symbol, empty name, for every element)
//        ├─ record r ── fields (id = field index)
//        ├─ reference p ── referred shape (empty name, references stripped)
//        ├─ function f ── "return value", parameters, locals of every block
//        └─ process P ── one nested level of the same name per unbound
//                        parameter ── parameters, declarations, locations
//
// Each symbol records where its run of variables starts (an offset relative
// to its parent; the absolute offset is the sum along the parent chain), how
// many variables it spans, its index range (arrays) or parameter range (the
// nested levels of a partly instantiated process), whether it is a reference
// (its one variable holds the absolute offset of the object it stands for)
// and what it is bound to. Declaration fills names, types, flags and ids; the
// state layout of the compiler fills offsets, sizes and ranges later.
//
// Names are resolved by the parsed symbol they stand for (identity, not
// name), from a scope outwards: find looks at the children of the scope, then
// at those of its parent, up to the root.
//
// Ownership: children and siblings are counted links, so the tree is owned
// from the root down and released with it; parent links are plain. Releasing
// a tree walks sibling lists in a loop, so a scope with any number of
// declarations is released without deep recursion (the depth follows the
// nesting of types and blocks only).
//
// Size: a model may declare hundreds of thousands of symbols (every
// parameter and local of every function has one), so a symbol holds no
// per-symbol copy of a name it can answer from its parsed symbol, no search
// index unless it is a scope searched often enough to need one, and no
// statement-visitor base (the walk that declares a function's locals is an
// object of its own).

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "zynt/model/Expression.h"
#include "zynt/model/Statement.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/Type.h"

class Symbol : public base::Object {
 public:
  // Offset relative to the parent (see setOffset/getOffset). Declared first
  // so that it shares the word of the reference count.
  int32_t offset = 0;
  ZYNT::type_t type;
  // A parameter's argument, a reference's target expression, or an
  // initialiser; null when there is none.
  ZYNT::expression_t value;
  // Not owned: the parsed model's VariableRecord, FunctionRecord,
  // LocationRecord or InstanceRecord of the declaration; null when none.
  void* userData = nullptr;
  // Index range of an array, or the range of the unbound parameter at this
  // nesting level of a process.
  int32_t lower = 0;
  int32_t upper = 0;
  // Number of variables of the subtree.
  int32_t size = 0;
  // Index of the declaration in its scope frame, or a record field's index.
  int32_t id = 0;
  // A function's "return" slot (a variable index).
  int32_t returnSlot = 0;
  // Template parameters, and declared symbols with a declaration record whose
  // type holds integers or booleans (their value is then the initialiser).
  bool parameter = false;
  // Template parameters (their value is their binding), and function
  // parameters and locals without a declaration record.
  bool bound = false;
  bool reference = false;

  Symbol() = default;
  ~Symbol() override;
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  // The name given when the symbol was added. A symbol that stands for a
  // parsed symbol of that name keeps no copy: it answers the parsed
  // symbol's name, so a later rename of the parsed symbol shows here (the
  // compiler renames none of the symbols it declares).
  std::string name() const;

  Symbol* getParent() const { return parent_; }
  Symbol* firstChild() const { return firstChild_.get(); }
  Symbol* nextSibling() const { return nextSibling_.get(); }
  const ZYNT::SymbolRef& parsedSymbol() const { return parsedSymbol_; }
  void setParsedSymbol(const ZYNT::SymbolRef& symbol);

  // The symbol standing for `symbol` among this symbol's children (the first
  // one, in order), else among the parent's, and so on up to the root; null
  // when no scope on the way declares it. A scope with many children is
  // searched through an index built on the first search that walks past the
  // first few, and dropped when a child is added or given a parsed symbol.
  Symbol* find(const ZYNT::SymbolRef& symbol) const;
  // The child with that id (the first one), or null.
  Symbol* findById(int32_t id) const;

  // Stores `absolute` minus the absolute offset of the parent; getOffset then
  // answers `absolute`.
  void setOffset(int32_t absolute);
  int32_t getOffset() const;

  // A new last child with that name and type and this symbol as parent.
  Symbol* addChild(const std::string& name, const ZYNT::type_t& type);

  // Declares a name of the model under this symbol, by the first kind the
  // type has: a reference (with the referred shape below it), a leaf (int,
  // bool, clock, channel, location, scalar, cost), an array (with its one
  // element symbol), a record (its fields, ids = field indices), a process
  // (userData its InstanceRecord: nested levels, parameters bound to their
  // arguments, the template's declarations), a function (userData its
  // FunctionRecord: "return value", then every parameter and local of the
  // body) or void. Answers the new child, or null for void and for kinds
  // that take no symbol (type definitions, templates, instances).
  Symbol* declare(const std::string& name, const ZYNT::type_t& type, void* userData);
  // Declares every symbol of the frame in order; each new child gets id =
  // its position in the frame and its parsed symbol.
  void declareFrame(const ZYNT::FrameRef& frame);

  // "name: 'n', array: lower to upper, size: s, offset: o, ref: 0|1, type: t"
  // (t the type's structured text) and a line end, then each child with the
  // indent followed by four blanks.
  void print(std::ostream& out, const std::string& indent) const;
  // The whole tree from the root with an empty indent.
  void printTree(std::ostream& out) const;

 private:
  using ChildIndex = std::vector<std::pair<ZYNT::SymbolRef, Symbol*>>;

  Symbol* lookupChild(const ZYNT::SymbolRef& symbol) const;
  void setName(const std::string& text);
  void dropName();
  void dropIndex() { index_.reset(); }

  ZYNT::SymbolRef parsedSymbol_;
  // The name when it is not the parsed symbol's: one of the tree's own
  // shared names (the empty name, "return value") or an owned copy; null
  // when the parsed symbol's name is the name.
  const std::string* name_ = nullptr;
  ObjectRef<Symbol> firstChild_;
  ObjectRef<Symbol> nextSibling_;
  Symbol* lastChild_ = nullptr;
  Symbol* parent_ = nullptr;
  // Children that have a parsed symbol, ordered by it (the first child in
  // order for a symbol given to several); null until a search needs it.
  mutable std::unique_ptr<ChildIndex> index_;
};

// Whether values of the type are integers or booleans: int and bool, looked
// for through record fields, array elements and single-child wrappers; false
// for processes, instances, functions and scenario instances.
bool typeHoldsIntegers(const ZYNT::type_t& type);

// The type with every reference level removed (prefixes kept).
ZYNT::type_t stripReferences(const ZYNT::type_t& type);
