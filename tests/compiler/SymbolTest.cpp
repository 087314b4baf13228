// The compiler's symbol table: the tree that declaration builds from the
// parsed model, name resolution from a scope outwards, offsets, and the
// print form.

#include "compiler/Symbol.h"

#include <sstream>
#include <string>

#include "tests/compiler/CompilerFixture.h"
#include "tests/support/SmallStack.h"
#include "zynt/model/Declarations.h"

namespace compilertest {
namespace {

using ::testing::ElementsAre;

// Lists the direct children in sibling order, so the tests that use it check the order of
// declaration as well as the names.
std::vector<std::string> childNames(const Symbol* s) {
  std::vector<std::string> names;
  for (const Symbol* c = s->firstChild(); c != nullptr; c = c->nextSibling()) {
    names.push_back(c->name());
  }
  return names;
}

// Splits at line breaks; a final line break adds no empty entry, so the count equals the number of
// printed lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

using SymbolTable = CompilerFixture;

TEST_F(SymbolTable, PrintsEachSymbolWithItsLayoutAndTheChildrenIndented) {
  compileGlobals("int a[3];");
  std::ostringstream out;
  // The second argument is the indentation of the symbol's own line; its children are printed four
  // spaces further in.
  global("a")->print(out, "");
  EXPECT_THAT(lines(out.str()),
              ElementsAre("name: 'a', array: 0 to 2, size: 3, offset: 1, ref: 0, type: (array (range (int) "
                          "\"-32767\" \"32767\") (range (int) \"0\" \"3 - 1\"))",
                          "    name: '', array: 0 to 0, size: 1, offset: 2, ref: 0, type: (range (int) \"-32767\" "
                          "\"32767\")"));

  std::ostringstream tree;
  // Although called on a, the tree is printed from the root: the first line is the nameless root,
  // and the clock t(0) precedes a.
  global("a")->printTree(tree);
  const std::vector<std::string> all = lines(tree.str());
  // Root, clock, array and array element make four lines. The check is fatal because the lines are
  // indexed next.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0], "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown");
  EXPECT_EQ(all[1], "    name: 't(0)', array: 0 to 0, size: 1, offset: 0, ref: 0, type: (clock)");
  // Searching backwards from position 0 can match only at the start, so this compares a prefix;
  // the full line was checked above.
  EXPECT_EQ(all[2].rfind("    name: 'a', array: 0 to 2", 0), 0u) << all[2];
}

TEST_F(SymbolTable, ReferencesPrintTheirFlagAndHoldTheReferredShape) {
  load("int v; void f(int &r) { r = 1; }");
  declareGlobals();
  Symbol* f = global("f");
  Symbol* r = symbolNamed(f, "r");
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->reference);
  ASSERT_NE(r->firstChild(), nullptr);
  EXPECT_EQ(r->firstChild()->name(), "");
  // The reference sits on r alone. Its unnamed child carries the type referred to, without the
  // reference.
  EXPECT_FALSE(r->firstChild()->type.hasKind(ZYNT::TYPE_REF));
  std::ostringstream out;
  r->print(out, "");
  EXPECT_NE(out.str().find(", ref: 1, type: (ref "), std::string::npos) << out.str();
}

TEST_F(SymbolTable, NamesResolveFromTheScopeOutwards) {
  load("int v, w; int f(int v) { int l = v; return l + w; }");
  declareGlobals();
  Symbol* f = global("f");
  const ZYNT::FunctionRecord& record = *static_cast<ZYNT::FunctionRecord*>(f->userData);
  const ZYNT::FrameRef& body = record.body->frame;
  // The frame of the body begins with the function's parameters, so position 0 is the parameter v.
  const ZYNT::SymbolRef parameter = body.symbolAt(0);
  // t(0) is at position 0 and v at 1 in the global frame, which puts w at 2.
  const ZYNT::SymbolRef outerW = model.globals().frame.symbolAt(2);

  // The parameter v shadows the global v inside f, and is unknown outside.
  EXPECT_EQ(f->find(parameter), symbolNamed(f, "v"));
  // Lookup goes by the parsed symbol and not by its name; otherwise the root would answer with the
  // global v.
  EXPECT_EQ(compiler->getRoot()->find(parameter), nullptr);
  EXPECT_EQ(f->find(outerW), global("w"));
  EXPECT_EQ(compiler->getRoot()->find(ZYNT::SymbolRef()), nullptr);
}

TEST_F(SymbolTable, ScopesWithManyDeclarationsResolveEveryName) {
  // Enough globals for the scope to be searched through its index.
  std::string declarations;
  for (int i = 0; i < 40; ++i) {
    declarations += "int v" + std::to_string(i) + ";\n";
  }
  load(declarations);
  declareGlobals();
  const ZYNT::FrameRef& frame = model.globals().frame;
  for (int32_t i = 0; i < frame.symbolCount(); ++i) {
    Symbol* found = compiler->getRoot()->find(frame.symbolAt(i));
    // The global frame can also hold process instances, which have no symbol in the compiler's
    // root after loading plain declarations. They must be reported as not found.
    if (frame.symbolAt(i).declaredType().hasKind(ZYNT::TYPE_INSTANCE)) {
      EXPECT_EQ(found, nullptr) << frame.symbolAt(i).name();
      continue;
    }
    ASSERT_NE(found, nullptr) << frame.symbolAt(i).name();
    EXPECT_EQ(found->name(), frame.symbolAt(i).name());
    // The id is the position in the parsed frame, with the built-in clock counted.
    EXPECT_EQ(found->id, i);
  }
}

TEST_F(SymbolTable, OffsetsAreRelativeToTheParentAndReadBackAbsolute) {
  Symbol* root = new Symbol();
  ObjectRef<Symbol> owner(root);
  Symbol* a = root->addChild("a", ZYNT::type_t());
  Symbol* b = a->addChild("b", ZYNT::type_t());
  Symbol* c = b->addChild("c", ZYNT::type_t());
  // setOffset takes an absolute offset and stores the distance to the parent: 15 - 10 = 5 for b
  // and 21 - 15 = 6 for c. Parents are set first because the distance is taken from the parent's
  // offset at that moment. getOffset adds the distances up again, 10 + 5 + 6 = 21.
  a->setOffset(10);
  b->setOffset(15);
  c->setOffset(21);
  EXPECT_EQ(a->offset, 10);
  EXPECT_EQ(b->offset, 5);
  EXPECT_EQ(c->offset, 6);
  EXPECT_EQ(c->getOffset(), 21);
  EXPECT_EQ(b->getOffset(), 15);
}

TEST_F(SymbolTable, RecordsHaveOneChildPerFieldIdentifiedByPosition) {
  load("typedef struct { int a; bool b; } Rec; Rec r; Rec rs[3];");
  declareGlobals();
  Symbol* r = global("r");
  EXPECT_THAT(childNames(r), ElementsAre("a", "b"));
  EXPECT_EQ(r->findById(0)->name(), "a");
  EXPECT_EQ(r->findById(1)->name(), "b");
  // Positions count from 0, so the id after the last field yields null.
  EXPECT_EQ(r->findById(2), nullptr);

  // One element symbol, with an empty name, stands for all three records.
  Symbol* rs = global("rs");
  EXPECT_THAT(childNames(rs), ElementsAre(""));
  EXPECT_THAT(childNames(rs->firstChild()), ElementsAre("a", "b"));
}

TEST_F(SymbolTable, ProcessesNestOneLevelPerUnboundParameter) {
  load("int v;",
       "process P(const int[0,2] id, int &p) { clock z; int w = id; state A; init A; }\n"
       "Q = P(1, v);\n"
       "process T(const int[0,1] a, const int[0,2] b) { int k; state B; init B; }\n"
       "system Q, T;");
  declareGlobals();

  Symbol* q = global("Q");
  ASSERT_NE(q, nullptr);
  // Both parameters of P are bound by Q, so no extra level appears: parameters, local declarations
  // and the location are direct children, in that order.
  EXPECT_THAT(childNames(q), ElementsAre("id", "p", "z", "w", "A"));
  Symbol* id = q->firstChild();
  EXPECT_TRUE(id->parameter);
  EXPECT_TRUE(id->bound);
  // The value is kept as the parsed expression and not as an evaluated number, which shows below
  // where w holds the text id although id is bound to 1.
  EXPECT_EQ(id->value.text(), "1");
  EXPECT_EQ(id->id, 0);
  Symbol* p = id->nextSibling();
  EXPECT_TRUE(p->reference);
  EXPECT_EQ(p->value.text(), "v");
  EXPECT_EQ(p->id, 1);
  Symbol* w = symbolNamed(q, "w");
  EXPECT_FALSE(w->bound);
  // The parameter flag is set for w as well, although it is an ordinary variable with an
  // initialiser. The bound flag is what tells it from id.
  EXPECT_TRUE(w->parameter);
  EXPECT_EQ(w->value.text(), "id");
  EXPECT_EQ(w->id, 3);

  // T has two unbound parameters: the template's names hang under the
  // second of two nested levels named like the process.
  Symbol* t = global("T");
  ASSERT_NE(t, nullptr);
  EXPECT_THAT(childNames(t), ElementsAre("T"));
  EXPECT_THAT(childNames(t->firstChild()), ElementsAre("T"));
  Symbol* inner = t->firstChild()->firstChild();
  EXPECT_THAT(childNames(inner), ElementsAre("a", "b", "k", "B"));
  // An unbound parameter has no argument, so its value is the null expression.
  EXPECT_TRUE(inner->firstChild()->value.isNull());
  // The innermost level refers to the same record as the outermost one, so the process can be
  // reached from either.
  EXPECT_EQ(inner->userData, t->userData);
}

TEST_F(SymbolTable, FunctionsHoldTheirResultParametersAndEveryLocal) {
  load("int v; int f(int x, bool q) { int l = 2; for (i : int[0,2]) { int m = i; v = m; } return l; }");
  declareGlobals();
  Symbol* f = global("f");
  // Variables of nested blocks are not nested here: i and m are direct children of f, behind the
  // result and the parameters.
  EXPECT_THAT(childNames(f), ElementsAre("return value", "x", "q", "l", "i", "m"));
  EXPECT_FALSE(symbolNamed(f, "x")->parameter);
  EXPECT_TRUE(symbolNamed(f, "l")->parameter);
  EXPECT_EQ(symbolNamed(f, "l")->value.text(), "2");
  EXPECT_EQ(symbolNamed(f, "m")->value.text(), "i");
  // The bound variable of an iteration has no declaration record here.
  EXPECT_FALSE(symbolNamed(f, "i")->parameter);
}

TEST(SymbolNames, ASymbolAnswersTheNameItWasAddedWith) {
  ZYNT::FrameRef frame = ZYNT::FrameRef::createRoot();
  const ZYNT::SymbolRef v = frame.declare("v", ZYNT::type_t(), nullptr);
  const ZYNT::SymbolRef w = frame.declare("w", ZYNT::type_t(), nullptr);
  struct Case {
    const char* added;
    ZYNT::SymbolRef parsed;
    const char* expected;
  };
  const Case cases[] = {
      {"v", v, "v"},  // the parsed symbol's own name
      {"x", w, "x"},  // a name the parsed symbol does not have
      {"", v, ""},    // the empty name of elements and shapes
      {"return value", ZYNT::SymbolRef(), "return value"},
      {"field", ZYNT::SymbolRef(), "field"},
      {"", ZYNT::SymbolRef(), ""},
  };
  // The name is checked before a parsed symbol is given, after it, and after a different one
  // replaces it. The middle row matters most: x must stay x although the parsed symbol is named w.
  for (const Case& c : cases) {
    ObjectRef<Symbol> root(new Symbol());
    Symbol* s = root->addChild(c.added, ZYNT::type_t());
    EXPECT_EQ(s->name(), c.expected) << "added as '" << c.added << "'";
    s->setParsedSymbol(c.parsed);
    EXPECT_EQ(s->name(), c.expected) << "added as '" << c.added << "', then given a parsed symbol";
    // Another parsed symbol later does not rename it either.
    s->setParsedSymbol(c.parsed == v ? w : v);
    EXPECT_EQ(s->name(), c.expected) << "added as '" << c.added << "', then given another parsed symbol";
  }
}

TEST(SymbolLookup, EveryScopeSizeFindsTheFirstChildOfAParsedSymbol) {
  // Scopes around the size from which a scope is searched through an index,
  // with a parsed symbol given to two children (the first one is the
  // answer), and a child added after a search (found by the next one).
  for (int children : {1, 2, 15, 16, 17, 18, 40, 200}) {
    ZYNT::FrameRef frame = ZYNT::FrameRef::createRoot();
    ObjectRef<Symbol> root(new Symbol());
    std::vector<ZYNT::SymbolRef> parsed;
    std::vector<Symbol*> symbols;
    for (int i = 0; i < children; ++i) {
      parsed.push_back(frame.declare("v" + std::to_string(i), ZYNT::type_t(), nullptr));
      symbols.push_back(root->addChild("v" + std::to_string(i), ZYNT::type_t()));
      symbols.back()->setParsedSymbol(parsed.back());
    }
    // The twin shares the last parsed symbol but was added later, so the searches below must still
    // answer with the earlier child.
    Symbol* twin = root->addChild("twin", ZYNT::type_t());
    twin->setParsedSymbol(parsed.back());
    Symbol* unnamed = root->addChild("", ZYNT::type_t());
    // Neither inner nor its unnamed parent carries a parsed symbol, so a search from here has to
    // pass two scopes before the root answers.
    Symbol* inner = unnamed->addChild("inner", ZYNT::type_t());

    const ZYNT::SymbolRef unknown = frame.declare("unknown", ZYNT::type_t(), nullptr);
    // This search fails on purpose before the matching child exists. An index built now must not
    // hide the child added later.
    EXPECT_EQ(root->find(unknown), nullptr) << children << " children";
    for (int i = children - 1; i >= 0; --i) {
      EXPECT_EQ(root->find(parsed[i]), symbols[i]) << children << " children, v" << i;
      // From a nested scope, outwards.
      EXPECT_EQ(inner->find(parsed[i]), symbols[i]) << children << " children, v" << i << " from inside";
    }
    EXPECT_EQ(root->find(ZYNT::SymbolRef()), nullptr) << children << " children";

    Symbol* late = root->addChild("unknown", ZYNT::type_t());
    late->setParsedSymbol(unknown);
    EXPECT_EQ(root->find(unknown), late) << children << " children, a child added after a search";
    // A child given another parsed symbol is found by the new one only.
    const ZYNT::SymbolRef renamed = frame.declare("renamed", ZYNT::type_t(), nullptr);
    symbols[0]->setParsedSymbol(renamed);
    EXPECT_EQ(root->find(renamed), symbols[0]) << children << " children";
    // With a single child, parsed[0] is also the symbol given to the twin, which becomes the first
    // match once symbols[0] has changed. With more children nobody carries it any longer.
    EXPECT_EQ(root->find(parsed[0]), children == 1 ? twin : nullptr) << children << " children";
  }
}

TEST(SymbolRelease, AScopeWithManyChildrenIsReleasedWithoutDeepRecursion) {
  test_support::runOnSmallStack([] {
    ObjectRef<Symbol> root(new Symbol());
    for (int i = 0; i < 200000; ++i) {
      root->addChild("v", ZYNT::type_t());
    }
    // The release happens inside the lambda and so on the small stack. The 200000 children are
    // siblings, and one nested call per sibling would exhaust it.
    root = nullptr;
  });
}

}  // namespace
}  // namespace compilertest
