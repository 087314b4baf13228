// The checker's own walks answer exactly what the model's symbol sets and
// pre-order walk answer, on trees that reach every path they follow.

#include "CheckerFixture.h"

#include "zynt/checker/SymbolWalks.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ZYNT::test {
namespace {

// Compares the checker's symbol and pre-order walks with the model's own, over trees parsed from
// prefix text. The constructor declares the names those trees use, so it has to run before a
// parse. Symbols are compared as sorted names, and walks as lists of node text and depth.
class SymbolWalks : public CheckerFixture {
 protected:
  SymbolWalks() {
    declare("i", basic(TYPE_INT));
    declare("j", basic(TYPE_INT));
    declare("k", basic(TYPE_INT));
    declare("a", arrayOf(basic(TYPE_INT), 3));
    declare("g", basic(TYPE_INT));
    declare("h", basic(TYPE_INT));
    // bump(int &p, const int &q, int r) writes g and reads h.
    FunctionRecord& bump = defineFunction(
        "bump", basic(TYPE_INT),
        {{"p", reference(basic(TYPE_INT))}, {"q", reference(constant(basic(TYPE_INT)))}, {"r", basic(TYPE_INT)}});
    // The function is defined without a body here, so its g and h are put into the sets by hand.
    bump.writes.insert(lookup("g"));
    bump.reads.insert(lookup("h"));
    defineFunction("pure", basic(TYPE_INT), {{"r", basic(TYPE_INT)}});
  }

  static std::vector<std::string> namesOf(const SymbolSet& symbols) {
    std::vector<std::string> names;
    for (const SymbolRef& s : symbols) {
      names.push_back(s.isNull() ? "<null>" : s.name());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Takes a copy because it reorders the list. The walks may append a symbol more than once, and
  // std::unique drops only adjacent duplicates, hence the sort before it: i, j, i becomes i, i, j
  // and then i, j.
  static std::vector<std::string> namesOf(SymbolList symbols) {
    std::sort(symbols.begin(), symbols.end());
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    return namesOf(SymbolSet(symbols.begin(), symbols.end()));
  }
};

TEST_F(SymbolWalks, ReadAndWrittenSymbolsMatchTheModelsSets) {
  const char* cases[] = {
      "i",
      "(+ i (* j 2))",
      "(= i j)",
      "(= ([] a i) k)",
      "(x++ i)",
      "(--x ([] a j))",
      "(= (?: i j k) 1)",
      "(= (, i j) 1)",
      "(call bump i j k)",
      "(call bump ([] a i) (= j 1) (++x k))",
      "(call pure i)",
      "(call pure (= k 2))",
      "(, (call pure 1) (x-- h))",
      "(forall i (== ([] a i) 0))",
      "(== (call bump g h i) 1)",
      "(list 1 2 (= i 3))",
  };
  for (const char* text : cases) {
    const expression_t e = parse(text);
    SymbolSet read;
    SymbolSet written;
    e.collectReadSymbols(read);
    e.collectWrittenSymbols(written);
    SymbolList readHere;
    SymbolList writtenHere;
    appendReadSymbols(e, readHere);
    appendWrittenSymbols(e, writtenHere);
    EXPECT_EQ(namesOf(readHere), namesOf(read)) << text;
    EXPECT_EQ(namesOf(writtenHere), namesOf(written)) << text;
    EXPECT_EQ(writesSomeSymbol(e), e.hasSideEffects()) << text;
    const bool readsOnlyI = readsOnly(e, [&](const SymbolRef& s) { return s == lookup("i"); });
    // An expression that reads nothing also passes. The size test comes before begin() is
    // dereferenced.
    EXPECT_EQ(readsOnlyI, read.empty() || (read.size() == 1 && *read.begin() == lookup("i"))) << text;
  }
  EXPECT_FALSE(writesSomeSymbol(expression_t()));
  // A null expression reads nothing, so even a predicate that refuses each symbol holds.
  EXPECT_TRUE(readsOnly(expression_t(), [](const SymbolRef&) { return false; }));
}

TEST_F(SymbolWalks, PreOrderWalkVisitsAndStopsAsTheModelsWalk) {
  const expression_t e = parse("(+ (* i (- j 1)) (?: k (neg 2) ([] a (+ i 1))))");
  using Visit = std::pair<std::string, int32_t>;
  // Indices count visited nodes from 0: -1 matches none and lets the walk finish, 0 is the root, 3
  // is (- j 1) and 7 is k.
  for (int32_t stopAt : {-1, 0, 3, 7}) {
    std::vector<Visit> model;
    std::vector<Visit> here;
    const bool modelDone = visitPreOrder(e, [&](const expression_t& n, int32_t depth) {
      model.emplace_back(n.text(), depth);
      // The node is recorded before the test, so size() - 1 is its own index and the node that
      // stops the walk is still in the list.
      return static_cast<int32_t>(model.size()) - 1 != stopAt;
    });
    const bool hereDone = walkPreOrder(e, [&](const expression_t& n, int32_t depth) {
      here.emplace_back(n.text(), depth);
      return static_cast<int32_t>(here.size()) - 1 != stopAt;
    });
    EXPECT_EQ(here, model) << stopAt;
    EXPECT_EQ(hereDone, modelDone) << stopAt;
  }
}

}  // namespace
}  // namespace ZYNT::test
