/*
 * Builds and searches the tree of symbols that the compiler lays out and generates code from.
 * Declaring a name adds a child and recurses through the shape of its type, while function bodies
 * are walked by a visitor that adds their locals to the function's own symbol. Searches go by
 * parsed symbol from a scope outwards, first by a short walk and then through a sorted index
 * cached in the scope. That index depends on the child list and on the children's parsed symbols,
 * so a change to either has to drop it. Offsets are stored relative to the parent, which makes the
 * parent chain part of every offset calculation.
 */
#include "compiler/Symbol.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "zynt/model/Declarations.h"
#include "zynt/model/System.h"

using ZYNT::expression_t;
using ZYNT::FrameRef;
using ZYNT::SymbolRef;
using ZYNT::type_t;

// A model may hold hundreds of thousands of symbols: keep one within 120
// bytes on 64-bit targets (the offset shares the reference count's word).
static_assert(sizeof(void*) != 8 || sizeof(Symbol) <= 120, "a symbol outgrew its budget");

namespace {

// Scopes with more children than this are searched through an index.
constexpr int32_t INDEXED_SCOPE = 16;

// stripReferences looks through these kinds only: a wrapper of another kind ends its walk, and a
// reference below that wrapper stays in place.
bool isPrefix(ZYNT::NodeKind kind) {
  return kind == ZYNT::CONSTANT_VALUE || kind == ZYNT::PREFIX_WEIGHT || kind == ZYNT::PREFIX_URGENT ||
         kind == ZYNT::PREFIX_COMMITTED || kind == ZYNT::PREFIX_BROADCAST || kind == ZYNT::PREFIX_META;
}

// Kinds that get a single symbol with nothing declared below it.
bool isLeafKind(const type_t& type) {
  return type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_BOOL) || type.hasKind(ZYNT::TYPE_CLOCK) ||
         type.hasKind(ZYNT::TYPE_CHANNEL) || type.hasKind(ZYNT::TYPE_LOCATION) || type.hasKind(ZYNT::TYPE_SCALAR) ||
         type.hasKind(ZYNT::TYPE_COST);
}

// The names the tree gives its own symbols, shared by all of them.
const std::string EMPTY_NAME;
// declare passes this same text for each function's result, so those symbols share one string. If
// the two texts differed, names would still be right but each function would own a copy.
const std::string RETURN_VALUE_NAME = "return value";

// Walking a function body declares the locals of every block and every
// iteration variable under the function's symbol.
class LocalDeclaration : public ZYNT::AbstractStatementVisitor {
 public:
  explicit LocalDeclaration(Symbol& function) : function_(function) {}

  // The frame is declared before the walk goes on, so the locals of an outer block precede those
  // of the blocks inside it. Slots are later allocated in this child order.
  int32_t onBlockStatement(ZYNT::BlockStatement* statement) override {
    function_.declareFrame(statement->frame);
    return AbstractStatementVisitor::onBlockStatement(statement);
  }

  int32_t onIterationStatement(ZYNT::IterationStatement* statement) override {
    // The null record marks the variable as an iteration's: compileFunction sets bound on such
    // children and, past the parameters, accepts an empty range for them.
    if (Symbol* bound = function_.declare(statement->symbol.name(), statement->symbol.declaredType(), nullptr)) {
      bound->setParsedSymbol(statement->symbol);
    }
    return AbstractStatementVisitor::onIterationStatement(statement);
  }

 private:
  Symbol& function_;
};

// Compares the parsed symbols alone, so entries for the same one tie and the stable sort keeps
// them in child order.
bool byParsedSymbol(const std::pair<SymbolRef, Symbol*>& a, const std::pair<SymbolRef, Symbol*>& b) {
  return a.first < b.first;
}

}  // namespace

bool typeHoldsIntegers(const type_t& type) {
  std::vector<type_t> work{type};
  while (!work.empty()) {
    type_t t = std::move(work.back());
    work.pop_back();
    while (!t.isNull()) {
      const ZYNT::NodeKind kind = t.nodeKind();
      if (kind == ZYNT::TYPE_INT || kind == ZYNT::TYPE_BOOL) {
        return true;
      }
      // Stopping here keeps the walk out of parameter and result types: a function returning int
      // does not itself hold an integer.
      if (kind == ZYNT::TYPE_PROCESS || kind == ZYNT::TYPE_PROCESS_COPY || kind == ZYNT::TYPE_INSTANCE ||
          kind == ZYNT::TYPE_FUNCTION || kind == ZYNT::TYPE_LSC_INSTANCE) {
        break;
      }
      if (kind == ZYNT::TYPE_STRUCT) {
        // Fields wait on the work list while one chain is followed. For a record with a clock and
        // an int array, the array is popped first, leads to its int element and answers true.
        for (int32_t i = 0; i < t.childCount(); ++i) {
          work.push_back(t[i]);
        }
        break;
      }
      // Wrappers, prefixes, type definitions and array types lead on
      // through their first child (an array's element).
      if (t.childCount() == 0) {
        break;
      }
      t = t[0];
    }
  }
  return false;
}

// Qualifiers met on the way are remembered and put back around the bare type. A type without a
// reference is returned as it came, not rebuilt.
type_t stripReferences(const type_t& type) {
  std::vector<type_t> prefixes;
  type_t t = type;
  bool stripped = false;
  while (!t.isNull() && t.childCount() > 0 && (t.nodeKind() == ZYNT::TYPE_REF || isPrefix(t.nodeKind()))) {
    if (t.nodeKind() == ZYNT::TYPE_REF) {
      stripped = true;
    } else {
      prefixes.push_back(t);
    }
    t = t[0];
  }
  if (!stripped) {
    return type;
  }
  // The prefixes were collected from the outside in, so they are applied in reverse to restore
  // their nesting: constant, reference, meta, int becomes meta int first and then constant meta
  // int.
  for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
    t = type_t::withQualifier(t, it->nodeKind(), it->sourceSpan());
  }
  return t;
}

Symbol::~Symbol() {
  // Siblings are released one after the other, not through the chain of
  // their own destructors.
  ObjectRef<Symbol> child = std::move(firstChild_);
  while (child != nullptr) {
    // The link is taken out before the child is let go, so a child destroyed by the next
    // assignment has no sibling left to release in turn.
    ObjectRef<Symbol> next = std::move(child->nextSibling_);
    child = std::move(next);
  }
  dropName();
}

std::string Symbol::name() const {
  if (name_ != nullptr) {
    return *name_;
  }
  return parsedSymbol_.isNull() ? std::string() : parsedSymbol_.name();
}

// The old name is deleted before the text is read, so the text must not refer to this symbol's own
// stored name. Passing the result of name() is fine, since that is a copy.
void Symbol::setName(const std::string& text) {
  dropName();
  if (text.empty()) {
    name_ = &EMPTY_NAME;
  } else if (text == RETURN_VALUE_NAME) {
    name_ = &RETURN_VALUE_NAME;
  } else {
    name_ = new std::string(text);
  }
}

void Symbol::dropName() {
  // The two shared names are recognised by address, not by content; deleting one would break every
  // symbol that points to it.
  if (name_ != &EMPTY_NAME && name_ != &RETURN_VALUE_NAME) {
    delete name_;
  }
  name_ = nullptr;
}

void Symbol::setParsedSymbol(const SymbolRef& symbol) {
  // The name the symbol was added with is kept only while the parsed symbol
  // would answer a different one.
  const std::string current = name();
  // The current name had to be copied before this assignment, because it may have been answered by
  // the parsed symbol being replaced.
  parsedSymbol_ = symbol;
  if (!symbol.isNull() && symbol.name() == current) {
    dropName();
  } else if (name_ == nullptr) {
    setName(current);
  }
  if (parent_ != nullptr) {
    // The parent's index is sorted by parsed symbol, so a changed key would leave this child
    // missing or misplaced in it.
    parent_->dropIndex();
  }
}

// Both ways of searching give the first matching child in order, so building the index never
// changes an answer.
Symbol* Symbol::lookupChild(const SymbolRef& symbol) const {
  if (index_ == nullptr) {
    int32_t walked = 0;
    const Symbol* c = firstChild_.get();
    for (; c != nullptr && walked < INDEXED_SCOPE; c = c->nextSibling_.get(), ++walked) {
      if (c->parsedSymbol_ == symbol) {
        return const_cast<Symbol*>(c);
      }
    }
    // The walk ran out of children, so the answer is final. A scope of exactly 16 children ends
    // here; with 17, a search that misses the first 16 goes on to build the index.
    if (c == nullptr) {
      return nullptr;
    }
    // A scope with more children than a short walk covers: index them all.
    auto index = std::make_unique<ChildIndex>();
    std::size_t children = 0;
    for (const Symbol* child = firstChild_.get(); child != nullptr; child = child->nextSibling_.get()) {
      children += child->parsedSymbol_.isNull() ? 0 : 1;
    }
    index->reserve(children);
    for (Symbol* child = firstChild_.get(); child != nullptr; child = child->nextSibling_.get()) {
      if (!child->parsedSymbol_.isNull()) {
        index->emplace_back(child->parsedSymbol_, child);
      }
    }
    // Stable, so that the first child of a parsed symbol leads its run.
    std::stable_sort(index->begin(), index->end(), byParsedSymbol);
    // The entries are plain pointers to children, which the tree keeps alive; addChild drops the
    // index so that a new child cannot be overlooked.
    index_ = std::move(index);
  }
  const auto found = std::lower_bound(
      index_->begin(), index_->end(), symbol,
      [](const std::pair<SymbolRef, Symbol*>& entry, const SymbolRef& wanted) { return entry.first < wanted; });
  // lower_bound gives the first entry not less than the wanted one, which may belong to another
  // symbol, hence the second test.
  return found == index_->end() || found->first != symbol ? nullptr : found->second;
}

Symbol* Symbol::find(const SymbolRef& symbol) const {
  // Children such as array elements have no parsed symbol, so a null one must not be used as a
  // search key.
  if (symbol.isNull()) {
    return nullptr;
  }
  for (const Symbol* scope = this; scope != nullptr; scope = scope->parent_) {
    if (Symbol* found = scope->lookupChild(symbol)) {
      return found;
    }
  }
  return nullptr;
}

// Looks at direct children only. Ids can repeat under a function, since each block's frame numbers
// its locals from 0 and the return value keeps id 0.
Symbol* Symbol::findById(int32_t wanted) const {
  for (Symbol* c = firstChild_.get(); c != nullptr; c = c->nextSibling_.get()) {
    if (c->id == wanted) {
      return c;
    }
  }
  return nullptr;
}

// The parent's offset must be set first. With the parent at 10, an absolute 13 is stored as 3, and
// moving the parent afterwards moves this symbol along with it.
void Symbol::setOffset(int32_t absolute) { offset = absolute - (parent_ != nullptr ? parent_->getOffset() : 0); }

int32_t Symbol::getOffset() const {
  int32_t sum = 0;
  for (const Symbol* s = this; s != nullptr; s = s->parent_) {
    sum += s->offset;
  }
  return sum;
}

Symbol* Symbol::addChild(const std::string& childName, const type_t& childType) {
  ObjectRef<Symbol> child(new Symbol());
  child->setName(childName);
  child->type = childType;
  child->parent_ = this;
  Symbol* added = child.get();
  if (lastChild_ == nullptr) {
    firstChild_ = std::move(child);
  } else {
    lastChild_->nextSibling_ = std::move(child);
  }
  lastChild_ = added;
  dropIndex();
  return added;
}

Symbol* Symbol::declare(const std::string& childName, const type_t& childType, void* data) {
  Symbol* child = nullptr;
  // References are tested before the other kinds, so that a reference to an int gets its own
  // symbol with the int below it. The shape is declared with references stripped, which ends the
  // recursion into this branch.
  if (childType.hasKind(ZYNT::TYPE_REF)) {
    child = addChild(childName, childType);
    child->reference = true;
    child->userData = data;
    child->declare("", stripReferences(childType), data);
  } else if (isLeafKind(childType)) {
    child = addChild(childName, childType);
    child->userData = data;
  } else if (childType.hasKind(ZYNT::ARRAY_INDEXING)) {
    child = addChild(childName, childType);
    child->userData = data;
    child->declare("", childType.elementOf(), data);
  } else if (childType.hasKind(ZYNT::TYPE_STRUCT)) {
    child = addChild(childName, childType);
    child->userData = data;
    for (int32_t i = 0; i < childType.fieldCount(); ++i) {
      // Fields get no record and therefore no initialiser of their own; the value of the whole
      // record sits on its symbol. A field that yields no symbol leaves a gap, so ids still equal
      // field indices.
      if (Symbol* field = child->declare(childType.fieldName(i), childType.child(i), nullptr)) {
        field->id = i;
      }
    }
  } else if (childType.hasKind(ZYNT::TYPE_PROCESS) || childType.hasKind(ZYNT::TYPE_PROCESS_COPY)) {
    // The record is read without a null test, so a process must be declared with its
    // InstanceRecord.
    auto* instance = static_cast<ZYNT::InstanceRecord*>(data);
    child = addChild(childName, childType);
    child->userData = data;
    // With two free parameters this makes a chain of three symbols of the same name, and
    // everything declared below goes under the innermost.
    Symbol* level = child;
    for (int32_t i = 0; i < instance->freeParameterCount; ++i) {
      level = level->addChild(childName, childType);
      level->userData = data;
    }
    const FrameRef& templateFrame = instance->templateRecord->localDeclarations.frame;
    const FrameRef& parameters = instance->parameterFrame;
    for (int32_t i = 0; i < parameters.symbolCount(); ++i) {
      SymbolRef p = parameters.symbolAt(i);
      Symbol* s = level->declare(p.name(), p.declaredType(), p.userData());
      if (s == nullptr) {
        continue;
      }
      // The id is the position in the template's frame, not in the instance's own, so parameters
      // and declarations share one numbering. A parameter absent from that frame gets 0.
      const int32_t position = templateFrame.indexOfSymbol(p);
      s->id = position < 0 ? 0 : position;
      s->setParsedSymbol(p);
      s->parameter = true;
      s->bound = true;
      const auto binding = instance->argumentBindings.find(p);
      // Replaces whatever initialiser declare may have stored; an unbound parameter ends up with a
      // null value.
      s->value = binding == instance->argumentBindings.end() ? expression_t() : binding->second;
    }
    // Starts past the parameters, which were declared above: with 2 parameters in a frame of 5
    // symbols, only positions 2 to 4 are declared here.
    for (int32_t i = instance->templateRecord->parameterFrame.symbolCount(); i < templateFrame.symbolCount(); ++i) {
      SymbolRef d = templateFrame.symbolAt(i);
      if (Symbol* s = level->declare(d.name(), d.declaredType(), d.userData())) {
        s->id = i;
        s->setParsedSymbol(d);
        s->bound = false;
      }
    }
  } else if (childType.hasKind(ZYNT::TYPE_FUNCTION)) {
    auto* function = static_cast<ZYNT::FunctionRecord*>(data);
    child = addChild(childName, childType);
    child->userData = data;
    // Must stay the first child, because compileFunction and onReturnStatement take firstChild()
    // as the result.
    child->declare("return value", childType.child(0), nullptr);
    if (function != nullptr && function->body != nullptr) {
      LocalDeclaration locals(*child);
      function->body->acceptVisitor(locals);
    }
  } else if (childType.hasKind(ZYNT::TYPE_VOID)) {
    // The symbol is added although null is answered, so a void function still has a first child
    // whose type tells compileFunction to emit the closing return.
    addChild(childName, childType);
    return nullptr;
  } else {
    return nullptr;
  }
  // Variables of integer or boolean shape start from their initialiser.
  if (child->userData != nullptr && typeHoldsIntegers(childType)) {
    child->parameter = true;
    child->value = static_cast<ZYNT::VariableRecord*>(child->userData)->initialiser;
  }
  return child;
}

void Symbol::declareFrame(const FrameRef& frame) {
  for (int32_t i = 0; i < frame.symbolCount(); ++i) {
    SymbolRef s = frame.symbolAt(i);
    // A symbol that declare answers null for still uses up its position: if the second of three is
    // skipped, the others get ids 0 and 2.
    if (Symbol* child = declare(s.name(), s.declaredType(), s.userData())) {
      child->id = i;
      child->setParsedSymbol(s);
    }
  }
}

// The offset printed is the stored one, relative to the parent; the absolute offset is the sum
// down the printed nesting.
void Symbol::print(std::ostream& out, const std::string& indent) const {
  out << indent << "name: '" << name() << "', array: " << lower << " to " << upper << ", size: " << size
      << ", offset: " << offset << ", ref: " << (reference ? 1 : 0) << ", type: " << type.text() << '\n';
  const std::string inner = indent + "    ";
  for (const Symbol* c = firstChild_.get(); c != nullptr; c = c->nextSibling_.get()) {
    c->print(out, inner);
  }
}

// Can be called on any symbol, as it climbs to the root before printing.
void Symbol::printTree(std::ostream& out) const {
  const Symbol* root = this;
  while (root->parent_ != nullptr) {
    root = root->parent_;
  }
  root->print(out, "");
}
