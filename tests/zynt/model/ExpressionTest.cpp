#include "ModelFixtures.h"

#include "tests/support/SmallStack.h"
#include "zynt/model/Declarations.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

class Expression : public ::testing::Test {
 protected:
  FrameRef frame = FrameRef::createRoot();
  SymbolRef xs = frame.declare("x", intType(), nullptr);
  SymbolRef ys = frame.declare("y", intType(), nullptr);
  SymbolRef zs = frame.declare("z", intType(), nullptr);
  SymbolRef as = frame.declare("a", arrayOf(intType(), 3), nullptr);
  SymbolRef is = frame.declare("i", intType(), nullptr);
  expression_t x = id(xs), y = id(ys), z = id(zs), a = id(as), i = id(is);

  static std::string names(const SymbolSet& set) {
    std::vector<std::string> sorted;
    for (const SymbolRef& s : set) {
      sorted.push_back(s.name());
    }
    std::sort(sorted.begin(), sorted.end());
    std::string result;
    for (const std::string& n : sorted) {
      result += n + " ";
    }
    return result;
  }
};

TEST_F(Expression, FactoriesSetTypesAndValues) {
  EXPECT_EQ(num(5).valueType().nodeKind(), TYPE_INT);
  EXPECT_EQ(expression_t::makeReal(0.5).valueType().nodeKind(), REAL_LITERAL);
  EXPECT_TRUE(expression_t::makeIdentifier(SymbolRef()).valueType().isNull());
  EXPECT_EQ(x.valueType(), xs.declaredType());
  EXPECT_EQ(expression_t::makeDeadlockPredicate().valueType().nodeKind(), TYPE_CONSTRAINT);
  EXPECT_EQ(expression_t::makeSynchronisation(x, 1).syncDirection(), 1);
  EXPECT_EQ(expression_t::makeFieldAccess(x, 4).fieldIndex(), 4);
  EXPECT_EQ(num(7).sourceSpan(), SourceSpan());
  EXPECT_EQ(expression_t::makeInteger(1, 3, 9).sourceSpan(), SourceSpan(3, 9));
}

TEST_F(Expression, StructuralEquality) {
  EXPECT_TRUE(
      expression_t::structurallyEquals(expression_t::makeInteger(5, {1, 2}), expression_t::makeInteger(5, {7, 9})));
  EXPECT_FALSE(expression_t::structurallyEquals(num(5), expression_t::makeReal(5.0)));
  EXPECT_FALSE(expression_t::structurallyEquals(expression_t::makeReal(1.0), expression_t::makeReal(2.0)));
  EXPECT_TRUE(expression_t::structurallyEquals(bin(ADD, x, num(1)), bin(ADD, id(xs), num(1))));
  EXPECT_FALSE(expression_t::structurallyEquals(bin(ADD, x, num(1)), bin(ADD, y, num(1))));
  EXPECT_FALSE(expression_t::structurallyEquals(bin(ADD, x, num(1)), bin(SUBTRACT, x, num(1))));
  EXPECT_TRUE(expression_t::structurallyEquals(expression_t(), expression_t()));
  EXPECT_FALSE(expression_t::structurallyEquals(x, expression_t()));
}

TEST_F(Expression, CopiesCarryValuesAndShareLeavesWhereAsked) {
  expression_t half = expression_t::makeReal(0.5);
  EXPECT_EQ(half.deepCopy().realValue(), 0.5);
  expression_t sum = bin(ADD, x, num(1));
  expression_t shallow = sum.shallowCopy();
  EXPECT_FALSE(shallow.isSameNode(sum));
  EXPECT_TRUE(shallow.operand(0).isSameNode(x));
  expression_t deep = sum.deepCopy();
  EXPECT_FALSE(deep.operand(0).isSameNode(x));
  EXPECT_EQ(deep.operand(0).symbol(), xs);

  expression_t renamed = sum.renameSymbol(xs, ys);
  EXPECT_EQ(renamed.text(), "y + 1");
  EXPECT_EQ(sum.text(), "x + 1");

  FrameRef other = FrameRef::createRoot();
  SymbolRef otherX = other.declare("x", intType(), nullptr);
  FrameRef empty = FrameRef::createRoot();
  expression_t rebound = sum.rebindSymbols(empty, other);
  EXPECT_EQ(rebound.operand(0).symbol(), otherX);
  expression_t unbound = sum.rebindSymbols(empty, FrameRef());
  EXPECT_TRUE(unbound.operand(0).symbol().isNull());
}

TEST_F(Expression, ReplaceIdentifierCopiesOnlyAboveLeaves) {
  expression_t replacement = bin(ADD, y, num(1));
  expression_t square = bin(MULTIPLY, x, x);
  expression_t r = square.replaceIdentifier(xs, replacement);
  EXPECT_FALSE(r.isSameNode(square));
  EXPECT_TRUE(r.operand(0).isSameNode(replacement));
  EXPECT_TRUE(r.operand(1).isSameNode(replacement));
  expression_t two = num(2);
  expression_t other = bin(MULTIPLY, z, two);
  expression_t s = other.replaceIdentifier(xs, replacement);
  EXPECT_FALSE(s.isSameNode(other));
  EXPECT_TRUE(s.operand(0).isSameNode(z));
  EXPECT_TRUE(s.operand(1).isSameNode(two));
  EXPECT_TRUE(expression_t().replaceIdentifier(xs, replacement).isNull());
}

TEST_F(Expression, OperandSlotsChangeEveryHolder) {
  expression_t sum = bin(ADD, x, num(1));
  expression_t holder = sum;
  *sum.operandSlot(1) = num(2);
  EXPECT_EQ(holder.text(), "x + 2");
}

TEST_F(Expression, ReferencedSymbol) {
  EXPECT_TRUE(un(INCREMENT_AFTER, bin(ARRAY_INDEXING, a, i)).referencedSymbol().isNull());
  EXPECT_EQ(un(INCREMENT_BEFORE, bin(ARRAY_INDEXING, a, i)).referencedSymbol(), as);
  EXPECT_EQ(expression_t::makeTernary(CONDITIONAL, x, y, z).referencedSymbol(), ys);
  EXPECT_EQ(bin(SEQUENCE, x, z).referencedSymbol(), zs);
  EXPECT_EQ(bin(ASSIGN, x, y).referencedSymbol(), xs);
  EXPECT_TRUE(bin(ADD, x, y).referencedSymbol().isNull());
  EXPECT_TRUE(expression_t().referencedSymbol().isNull());
}

TEST_F(Expression, LvalueReadAndWrittenSymbols) {
  struct Case {
    expression_t e;
    const char* lvalues;
    const char* reads;
    const char* writes;
  } cases[] = {
      {bin(ASSIGN, expression_t::makeFieldAccess(bin(ARRAY_INDEXING, a, i), 0), num(1)), "a ", "a i ", "a "},
      {bin(ASSIGN, expression_t::makeTernary(CONDITIONAL, z, x, y), num(1)), "x y ", "x y z ", "x y "},
      {bin(ASSIGN, x, bin(ADD, y, num(1))), "x ", "x y ", "x "},
      {bin(EQUAL, x, num(1)), "", "x ", ""},
      {un(INCREMENT_AFTER, x), "", "x ", "x "},
      {bin(SEQUENCE, bin(ASSIGN_ADD, y, num(1)), x), "x ", "x y ", "y "},
  };
  for (const Case& c : cases) {
    SymbolSet lvalues, reads, writes;
    collectLvalueSymbols(c.e, lvalues);
    c.e.collectReadSymbols(reads);
    c.e.collectWrittenSymbols(writes);
    EXPECT_EQ(names(lvalues), c.lvalues) << c.e.text();
    EXPECT_EQ(names(reads), c.reads) << c.e.text();
    EXPECT_EQ(names(writes), c.writes) << c.e.text();
    EXPECT_EQ(c.e.hasSideEffects(), std::string(c.writes) != "") << c.e.text();
  }
  SymbolSet onlyY{ys};
  EXPECT_TRUE(bin(ASSIGN, x, y).readsAnyOf(onlyY));
  EXPECT_FALSE(bin(ASSIGN, x, y).writesAnyOf(onlyY));
  EXPECT_FALSE(bin(ASSIGN, x, y).targetsAnyOf(onlyY));
}

TEST_F(Expression, CallsUseTheFunctionsSetsAndReferenceParameters) {
  FunctionRecord f;
  type_t ftype = type_t::makeFunctionType(type_t::makeBasic(TYPE_VOID),
                                          {refOf(intType()), refOf(constOf(intType())), intType()}, {"p", "q", "r"});
  SymbolRef fs = frame.declare("f", ftype, &f);
  f.symbol = fs;
  SymbolRef g = frame.declare("g", intType(), nullptr);
  SymbolRef h = frame.declare("h", intType(), nullptr);
  f.writes.insert(g);
  f.reads.insert(h);
  expression_t call = expression_t::makeVariadic(FUNCTION_CALL, {id(fs), x, y, z});
  SymbolSet reads, writes;
  call.collectReadSymbols(reads);
  call.collectWrittenSymbols(writes);
  EXPECT_EQ(names(reads), "f h x y z ");
  EXPECT_EQ(names(writes), "g x ");
  EXPECT_TRUE(call.hasSideEffects());
}

// Visits as "kind@depth" (symbols by name), stopping after the node named
// stopAt.
std::string visitLog(const expression_t& root, const std::string& stopAt, bool& completed) {
  std::string log;
  completed = visitPreOrder(root, [&](const expression_t& e, int32_t depth) {
    const std::string name = e.nodeKind() == SYMBOL_REFERENCE ? e.symbol().name() : std::to_string(e.nodeKind());
    log += name + "@" + std::to_string(depth) + " ";
    return name != stopAt;
  });
  return log;
}

TEST_F(Expression, PreOrderVisitOrderDepthsAndStop) {
  const expression_t product = bin(MULTIPLY, x, y);
  // The product is shared: it is visited once per occurrence.
  const expression_t tree = expression_t::makeTernary(CONDITIONAL, product, expression_t(), bin(ADD, product, z));
  struct Case {
    const char* what;
    expression_t root;
    std::string stopAt;
    std::string log;
    bool completed;
  };
  const Case cases[] = {
      {"whole tree", tree, "", "88@1 2@2 x@3 y@3 0@2 2@3 x@4 y@4 z@3 ", true},
      {"stopped at the first y", tree, "y", "88@1 2@2 x@3 y@3 ", false},
      {"stopped at the root", tree, "88", "88@1 ", false},
      {"null operands are not visited", expression_t::makeNode(CONDITIONAL), "", "88@1 ", true},
      {"null root", expression_t(), "", "", true},
  };
  for (const Case& c : cases) {
    bool completed = !c.completed;
    EXPECT_EQ(visitLog(c.root, c.stopAt, completed), c.log) << c.what;
    EXPECT_EQ(completed, c.completed) << c.what;
  }
}

TEST_F(Expression, PreOrderVisitOfADeepTreeDoesNotRecurse) {
  const int depth = 100000;
  expression_t chain = x;
  for (int i = 0; i < depth; ++i) {
    chain = bin(ASSIGN, y, chain);
  }
  int32_t visited = 0, deepest = 0;
  bool completed = false, stopped = true;
  test_support::runOnSmallStack([&] {
    completed = visitPreOrder(chain, [&](const expression_t&, int32_t d) {
      ++visited;
      deepest = std::max(deepest, d);
      return true;
    });
    stopped = !visitPreOrder(chain, [&](const expression_t& e, int32_t) { return !e.isSameNode(x); });
  });
  EXPECT_TRUE(completed);
  EXPECT_EQ(visited, 2 * depth + 1);
  EXPECT_EQ(deepest, depth + 1);
  EXPECT_TRUE(stopped);
}

}  // namespace
