/*
 * Checks the expression tree: how nodes are made, shared, copied, compared and visited, which
 * symbols they read and write, and how they print. Expressions are handles to shared nodes, so the
 * tests compare node identity as well as structure to tell a copy from a second handle. The first
 * group of tests covers structure and symbols; the second covers the text, including parentheses,
 * query forms and kinds that cannot be printed. Trees of many thousand levels are used in both
 * groups to show that the operations do not depend on the depth of the call stack.
 */
#include "ModelFixtures.h"

#include "tests/support/SmallStack.h"
#include "zynt/model/Declarations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

// The symbols are declared before the expressions made from them, and members are initialised in
// that order. The leaves x, y and z are shared by the trees of a test, so isSameNode can tell
// whether an operation kept or copied them.
class Expression : public ::testing::Test {
 protected:
  FrameRef frame = FrameRef::createRoot();
  SymbolRef xs = frame.declare("x", intType(), nullptr);
  SymbolRef ys = frame.declare("y", intType(), nullptr);
  SymbolRef zs = frame.declare("z", intType(), nullptr);
  SymbolRef as = frame.declare("a", arrayOf(intType(), 3), nullptr);
  SymbolRef is = frame.declare("i", intType(), nullptr);
  expression_t x = id(xs), y = id(ys), z = id(zs), a = id(as), i = id(is);

  // Sorts by name so that the expected strings do not depend on the set's own order. A space
  // follows each name, the last one included: the set of x and a gives "a x ".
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
  // An identifier without a symbol is allowed and has a null type, as it has no declaration to
  // take one from.
  EXPECT_TRUE(expression_t::makeIdentifier(SymbolRef()).valueType().isNull());
  EXPECT_EQ(x.valueType(), xs.declaredType());
  EXPECT_EQ(expression_t::makeDeadlockPredicate().valueType().nodeKind(), TYPE_CONSTRAINT);
  EXPECT_EQ(expression_t::makeSynchronisation(x, 1).syncDirection(), 1);
  EXPECT_EQ(expression_t::makeFieldAccess(x, 4).fieldIndex(), 4);
  EXPECT_EQ(num(7).sourceSpan(), SourceSpan());
  // The arguments are the value and then the two ends of the source span, here 1 with the span
  // from 3 to 9.
  EXPECT_EQ(expression_t::makeInteger(1, 3, 9).sourceSpan(), SourceSpan(3, 9));
}

// Equality looks at kind, value, symbol and operands but not at source positions. The integer 5
// and the real 5.0 differ because their kinds do, and two null expressions are equal.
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

// A constant's type can be replaced by another one, even a null type, without changing its value,
// span or text, and copies take the new type along.
TEST_F(Expression, ConstantsKeepWhateverTypeTheyAreGiven) {
  EXPECT_EQ(num(5).valueType(), type_t::makeBasic(TYPE_INT));
  EXPECT_TRUE(expression_t::makeNode(CONSTANT_VALUE).valueType().isNull());
  const type_t types[] = {type_t(),
                          type_t::makeBasic(TYPE_INT),
                          type_t::makeBasic(TYPE_BOOL),
                          type_t::makeBasic(TYPE_INT, SourceSpan(1, 2)),
                          boundedInt(0, 3),
                          constOf(intType())};
  for (const type_t& t : types) {
    expression_t c = expression_t::makeInteger(-7, SourceSpan(3, 5));
    c.setValueType(t);
    EXPECT_EQ(c.valueType(), t) << t.text();
    EXPECT_EQ(c.intValue(), -7);
    EXPECT_EQ(c.sourceSpan().end, 5);
    EXPECT_EQ(c.text(), "-7");
    EXPECT_EQ(c.shallowCopy().valueType(), t) << t.text();
    EXPECT_EQ(c.deepCopy().valueType(), t) << t.text();
    // The negation holds the same node as c and not a copy, so the type set on c afterwards shows
    // through the holder too.
    const expression_t holder = un(NEGATE, c);
    EXPECT_EQ(holder.operand(0).valueType(), t) << t.text();
    c.setValueType(type_t::makeBasic(TYPE_INT));
    EXPECT_EQ(holder.operand(0).valueType(), type_t::makeBasic(TYPE_INT)) << t.text();
  }
}

// A shallow copy has a new root over the same operands; a deep copy has new leaves as well, which
// still refer to the same symbols.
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

  // Renaming returns a new tree, and sum keeps its text.
  expression_t renamed = sum.renameSymbol(xs, ys);
  EXPECT_EQ(renamed.text(), "y + 1");
  EXPECT_EQ(sum.text(), "x + 1");

  FrameRef other = FrameRef::createRoot();
  SymbolRef otherX = other.declare("x", intType(), nullptr);
  FrameRef empty = FrameRef::createRoot();
  // Rebinding goes by name: x is not in the empty frame, so it resolves to the x of the other
  // frame, a different symbol.
  expression_t rebound = sum.rebindSymbols(empty, other);
  EXPECT_EQ(rebound.operand(0).symbol(), otherX);
  // With no frame that knows the name, the identifier stays in the tree but its symbol becomes
  // null.
  expression_t unbound = sum.rebindSymbols(empty, FrameRef());
  EXPECT_TRUE(unbound.operand(0).symbol().isNull());
}

// The replacement is put in as it is, so both operands of the square end up as the same node;
// changing one through its slot would change the other.
TEST_F(Expression, ReplaceIdentifierCopiesOnlyAboveLeaves) {
  expression_t replacement = bin(ADD, y, num(1));
  expression_t square = bin(MULTIPLY, x, x);
  expression_t r = square.replaceIdentifier(xs, replacement);
  EXPECT_FALSE(r.isSameNode(square));
  EXPECT_TRUE(r.operand(0).isSameNode(replacement));
  EXPECT_TRUE(r.operand(1).isSameNode(replacement));
  expression_t two = num(2);
  expression_t other = bin(MULTIPLY, z, two);
  // Nothing matches here, yet the product itself is copied while its leaves are shared. A caller
  // cannot use node identity to find out whether something was replaced.
  expression_t s = other.replaceIdentifier(xs, replacement);
  EXPECT_FALSE(s.isSameNode(other));
  EXPECT_TRUE(s.operand(0).isSameNode(z));
  EXPECT_TRUE(s.operand(1).isSameNode(two));
  EXPECT_TRUE(expression_t().replaceIdentifier(xs, replacement).isNull());
}

// operandSlot points into the shared node, so writing through it changes each expression that
// holds the node. Make a copy first where only one holder should change.
TEST_F(Expression, OperandSlotsChangeEveryHolder) {
  expression_t sum = bin(ADD, x, num(1));
  expression_t holder = sum;
  *sum.operandSlot(1) = num(2);
  EXPECT_EQ(holder.text(), "x + 2");
}

// Tells which variable an expression stands for when used as a reference. A prefix increment still
// denotes its operand, a postfix one yields the old value and so gives null, an indexed array
// gives the array, a sequence its last operand and an assignment its target.
TEST_F(Expression, ReferencedSymbol) {
  EXPECT_TRUE(un(INCREMENT_AFTER, bin(ARRAY_INDEXING, a, i)).referencedSymbol().isNull());
  EXPECT_EQ(un(INCREMENT_BEFORE, bin(ARRAY_INDEXING, a, i)).referencedSymbol(), as);
  // Just the first branch is reported, y and not z; collectLvalueSymbols, tested below, gathers
  // both branches.
  EXPECT_EQ(expression_t::makeTernary(CONDITIONAL, x, y, z).referencedSymbol(), ys);
  EXPECT_EQ(bin(SEQUENCE, x, z).referencedSymbol(), zs);
  EXPECT_EQ(bin(ASSIGN, x, y).referencedSymbol(), xs);
  EXPECT_TRUE(bin(ADD, x, y).referencedSymbol().isNull());
  EXPECT_TRUE(expression_t().referencedSymbol().isNull());
}

// The target of an assignment counts as read as well as written: x = y + 1 reads x and y and
// writes x. For a[i] the index i is read but is no lvalue, and for a conditional target both
// branches are written while the condition is read.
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
    // An expression has side effects exactly when its set of written symbols is not empty.
    EXPECT_EQ(c.e.hasSideEffects(), std::string(c.writes) != "") << c.e.text();
  }
  // In x = y the symbol y is read, but it is neither written nor the target, which separates the
  // three queries.
  SymbolSet onlyY{ys};
  EXPECT_TRUE(bin(ASSIGN, x, y).readsAnyOf(onlyY));
  EXPECT_FALSE(bin(ASSIGN, x, y).writesAnyOf(onlyY));
  EXPECT_FALSE(bin(ASSIGN, x, y).targetsAnyOf(onlyY));
}

TEST_F(Expression, CallsUseTheFunctionsSetsAndReferenceParameters) {
  // The sets are filled by hand, since the function has no body here; the call finds them through
  // the record pointer given to declare.
  FunctionRecord f;
  type_t ftype = type_t::makeFunctionType(type_t::makeBasic(TYPE_VOID),
                                          {refOf(intType()), refOf(constOf(intType())), intType()}, {"p", "q", "r"});
  SymbolRef fs = frame.declare("f", ftype, &f);
  f.symbol = fs;
  SymbolRef g = frame.declare("g", intType(), nullptr);
  SymbolRef h = frame.declare("h", intType(), nullptr);
  f.writes.insert(g);
  f.reads.insert(h);
  // The first operand is the function, so x, y and z stand for p, q and r. The constness of each
  // reference decides the result: x goes to a plain reference and counts as written, y to a
  // constant one and z by value, so these two are just read.
  expression_t call = expression_t::makeVariadic(FUNCTION_CALL, {id(fs), x, y, z});
  SymbolSet reads, writes;
  call.collectReadSymbols(reads);
  call.collectWrittenSymbols(writes);
  // The function's own symbol is among the reads, beside the h taken from its record.
  EXPECT_EQ(names(reads), "f h x y z ");
  EXPECT_EQ(names(writes), "g x ");
  EXPECT_TRUE(call.hasSideEffects());
}

// Visits as "kind@depth" (symbols by name), stopping after the node named
// stopAt.
std::string visitLog(const expression_t& root, const std::string& stopAt, bool& completed) {
  std::string log;
  // The node is logged before the callback answers, so the node that stops the visit is the last
  // entry in the log.
  completed = visitPreOrder(root, [&](const expression_t& e, int32_t depth) {
    const std::string name = e.nodeKind() == SYMBOL_REFERENCE ? e.symbol().name() : std::to_string(e.nodeKind());
    log += name + "@" + std::to_string(depth) + " ";
    return name != stopAt;
  });
  return log;
}

TEST_F(Expression, PreOrderVisitOrderDepthsAndStop) {
  // In the full log 88@1 is the conditional at the root, 2@2 the product as its first operand and
  // 0@2 the sum. The product comes again as 2@3 below the sum, one level deeper. The null second
  // operand leaves no entry and does not end the visit.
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
    // Starts as the opposite of what is expected, so the check fails if the visit's result is not
    // stored.
    bool completed = !c.completed;
    EXPECT_EQ(visitLog(c.root, c.stopAt, completed), c.log) << c.what;
    EXPECT_EQ(completed, c.completed) << c.what;
  }
}

// Each level adds an assignment and its left operand y, and the innermost x adds one more, which
// gives 2 * depth + 1 visits. The root has depth 1, so x is reached at depth + 1.
TEST_F(Expression, PreOrderVisitOfADeepTreeDoesNotRecurse) {
  const int depth = 100000;
  expression_t chain = x;
  for (int i = 0; i < depth; ++i) {
    chain = bin(ASSIGN, y, chain);
  }
  int32_t visited = 0, deepest = 0;
  bool completed = false, stopped = true;
  // Only the visits run on the small stack; the chain is built before and the results are checked
  // after, outside it.
  test_support::runOnSmallStack([&] {
    completed = visitPreOrder(chain, [&](const expression_t&, int32_t d) {
      ++visited;
      deepest = std::max(deepest, d);
      return true;
    });
    // The x is the right operand of the innermost assignment and so the last node in pre-order:
    // the visit has to get through the whole chain before it stops.
    stopped = !visitPreOrder(chain, [&](const expression_t& e, int32_t) { return !e.isSameNode(x); });
  });
  EXPECT_TRUE(completed);
  EXPECT_EQ(visited, 2 * depth + 1);
  EXPECT_EQ(deepest, depth + 1);
  EXPECT_TRUE(stopped);
}

// ---- Text.

class ExpressionText : public ::testing::Test {
 protected:
  FrameRef frame = FrameRef::createRoot();
  SymbolRef xs = frame.declare("x", intType(), nullptr);
  SymbolRef ys = frame.declare("y", intType(), nullptr);
  SymbolRef zs = frame.declare("z", intType(), nullptr);
  expression_t x = id(xs), y = id(ys), z = id(zs);
};

// Parentheses appear where an operand binds more loosely than its parent, and around a right
// operand of equal precedence. So (x - y) - z prints without them, while x - (y - z) keeps them.
// Assignment follows the same rule, which is why the nested one prints as "x = (y = 1)".
TEST_F(ExpressionText, ParenthesesFollowPrecedenceAndLeftGrouping) {
  struct Case {
    expression_t e;
    const char* text;
  } cases[] = {
      {bin(MULTIPLY, bin(ADD, x, y), z), "(x + y) * z"},
      {bin(SUBTRACT, x, bin(SUBTRACT, y, z)), "x - (y - z)"},
      {bin(SUBTRACT, bin(SUBTRACT, x, y), z), "x - y - z"},
      {un(NEGATE, un(NEGATE, x)), "-(-x)"},
      {un(NEGATE, bin(ADD, x, y)), "-(x + y)"},
      {bin(ASSIGN, x, bin(ASSIGN, y, num(1))), "x = (y = 1)"},
      {bin(ADD, x, bin(MULTIPLY, y, z)), "x + y * z"},
      {bin(LOGICAL_OR, bin(LOGICAL_AND, x, y), z), "x && y || z"},
      {bin(LOGICAL_AND, bin(LOGICAL_OR, x, y), z), "(x || y) && z"},
      {bin(BITWISE_OR, x, y), "x | y"},
      {bin(ASSIGN_BITWISE_OR, x, y), "x |= y"},
      {bin(ARRAY_INDEXING, bin(ADD, x, y), bin(ADD, y, z)), "(x + y)[y + z]"},
      {un(LOGICAL_NOT, bin(LESS, x, y)), "!(x < y)"},
      {un(INCREMENT_AFTER, x), "x++"},
      {un(DECREMENT_BEFORE, x), "--x"},
      {bin(MINIMUM, x, y), "x <? y"},
      {bin(QUOTIENT, x, y), "x \\ y"},
      {expression_t::makeTernary(CONDITIONAL, x, bin(ASSIGN, y, num(1)), z), "x ? (y = 1) : z"},
      {expression_t::makeTernary(CONDITIONAL, expression_t::makeTernary(CONDITIONAL, x, y, z), y, z),
       "(x ? y : z) ? y : z"},
      {expression_t::makeTernary(CONDITIONAL, x, y, expression_t::makeTernary(CONDITIONAL, x, y, z)),
       "x ? y : (x ? y : z)"},
      {bin(SEQUENCE, x, y), "x, y"},
      {bin(ADD, x, expression_t::makeVariadic(EXPRESSION_LIST, {y, z})), "x + (y, z)"},
      {un(CLOCK_RATE, x), "x'"},
      {bin(LEADS_TO, x, y), "x --> y"},
      {un(EXISTS_EVENTUALLY, bin(GREATER, x, num(3))), "E<> x > 3"},
      {bin(ALWAYS_UNTIL, x, y), "A[x U y] "},
      {bin(ALWAYS_WITH_RECURRENCE, x, y), "A[] ((x) and A<> y) "},
      {expression_t::makeDeadlockPredicate(), "deadlock"},
      {expression_t::makeVariadic(VARIADIC_COMPOSITION, {x, y, z}), "(x || y || z)"},
      {expression_t::makeVariadic(VARIADIC_CONJUNCTION, {x, y}), "(x && y)"},
      {bin(SUPREMUM_QUERY, x, y), "sup{x}: y"},
      {bin(CONTROL_WITH_SET, x, y), "{ x} control: y"},
      {expression_t::makeTernary(TIME_OPTIMAL_CONTROL_PAIR, x, y, z), "control_t*(x,y): z"},
      {bin(COMPOSITION_WITH_CHANNELS, x, y), "{x}{y}"},
      {bin(QUERY_SIMULATION_BELOW, x, y), "simulation: x <= {y}"},
      {num(-42), "-42"},
  };
  for (const Case& c : cases) {
    // The argument false selects the "=" form of assignment; true selects ":=".
    EXPECT_EQ(c.e.text(false), c.text);
  }
}

// The scanner reads "--" as a decrement, so a minus never stands directly
// before an operand that prints with a leading minus.
TEST_F(ExpressionText, MinusNeverJoinsALeadingMinusIntoADecrement) {
  // Parentheses are added only where the operand's text would begin with a minus. So -x[-y] and
  // -x-- need none, and neither does -++x. A binary minus is followed by a space and cannot join
  // the next sign, as in "x - -1". The text "----x" is two real decrements.
  struct Case {
    expression_t e;
    const char* text;
  } cases[] = {
      {un(NEGATE, x), "-x"},
      {un(NEGATE, un(NEGATE, x)), "-(-x)"},
      {un(NEGATE, un(NEGATE, un(NEGATE, x))), "-(-(-x))"},
      {un(NEGATE, num(-5)), "-(-5)"},
      {un(NEGATE, expression_t::makeReal(-0.5)), "-(-0.5)"},
      {un(NEGATE, un(DECREMENT_BEFORE, x)), "-(--x)"},
      {un(NEGATE, un(INCREMENT_BEFORE, x)), "-++x"},
      {un(NEGATE, un(DECREMENT_AFTER, x)), "-x--"},
      {un(NEGATE, bin(ARRAY_INDEXING, x, un(NEGATE, y))), "-x[-y]"},
      {un(LOGICAL_NOT, un(NEGATE, x)), "!-x"},
      {un(LOGICAL_NOT, un(LOGICAL_NOT, x)), "!!x"},
      {un(DECREMENT_BEFORE, un(DECREMENT_BEFORE, x)), "----x"},
      {bin(SUBTRACT, x, un(NEGATE, y)), "x - -y"},
      {bin(SUBTRACT, x, num(-1)), "x - -1"},
      {bin(SUBTRACT, x, un(DECREMENT_BEFORE, y)), "x - --y"},
      {bin(SUBTRACT, un(NEGATE, x), y), "-x - y"},
      {un(NEGATE, bin(SUBTRACT, un(NEGATE, x), y)), "-(-x - y)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.text(false), c.text) << "expected " << c.text;
  }
}

// The choice of syntax reaches nested assignments too, with the exception of the run bound checked
// further down.
TEST_F(ExpressionText, OldSyntaxOnlyChangesAssignment) {
  expression_t a = bin(ASSIGN, x, num(1));
  EXPECT_EQ(a.text(false), "x = 1");
  EXPECT_EQ(a.text(true), "x := 1");
  EXPECT_EQ(bin(ADD, x, bin(ASSIGN, y, num(2))).text(true), "x + (y := 2)");
  // The run bound of a statistical query is printed in the new syntax.
  expression_t goal = un(EXISTS_EVENTUALLY, x);
  // The first operand is the run bound, printed before "<=", the third is the limit 100 and the
  // fourth the goal. The second operand, 0 here, does not show in the text.
  std::vector<expression_t> ops = {bin(ASSIGN, x, num(1)), num(0), num(100), x};
  expression_t estimate = expression_t::makeVariadic(PROBABILITY_DIAMOND_ESTIMATE, ops);
  EXPECT_EQ(estimate.text(true), "Pr[x = 1<=100](<> x) ?");
}

// The first operand of an estimate picks how runs are bounded: the constant 0 prints as "#", the
// constant 1 prints nothing before "<=", and another expression such as y prints itself.
TEST_F(ExpressionText, StatisticalQueries) {
  auto estimate = [&](const expression_t& bound) {
    return expression_t::makeVariadic(PROBABILITY_DIAMOND_ESTIMATE, {bound, num(1), num(100), x}).text();
  };
  EXPECT_EQ(estimate(num(0)), "Pr[#<=100](<> x) ?");
  EXPECT_EQ(estimate(num(1)), "Pr[<=100](<> x) ?");
  EXPECT_EQ(estimate(y), "Pr[y<=100](<> x) ?");
  // The probability prints with six decimals, "0.900000", unlike a real literal in an ordinary
  // expression, which prints as short as "0.5".
  expression_t threshold =
      expression_t::makeVariadic(PROBABILITY_BOX_THRESHOLD, {num(1), num(10), x, expression_t::makeReal(0.9)});
  EXPECT_EQ(threshold.text(), "Pr[<=10]([] x) >= 0.900000");
  // The operands are the kind of bound, the limit, the number of runs, the expression and a flag,
  // where 1 prints "max" and 0 prints "min".
  expression_t expected = expression_t::makeVariadic(EXPECTED_VALUE, {num(0), num(10), num(50), y, num(1)});
  EXPECT_EQ(expected.text(), "E[#<=10; 50] (max: y)");
  expected = expression_t::makeVariadic(EXPECTED_VALUE, {num(1), num(10), num(50), y, num(0)});
  EXPECT_EQ(expected.text(), "E[<=10; 50] (min: y)");
  // Here the number of runs comes first, then the kind of bound and the limit; what follows those
  // three is the list of recorded expressions. Five operands therefore leave x and y in the
  // braces.
  expression_t runs = expression_t::makeVariadic(SIMULATION_RUNS, {num(5), num(1), num(100), x, y});
  EXPECT_EQ(runs.operandCount(), 5);
  EXPECT_EQ(runs.text(), "simulate[5x <=100]{x, y}");
  // With just the three leading operands there is nothing to record, and the braces print empty.
  expression_t noRecord = expression_t::makeVariadic(SIMULATION_RUNS, {num(5), num(0), num(100)});
  EXPECT_EQ(noRecord.text(), "simulate[5x #<=100]{}");
}

TEST_F(ExpressionText, SpecialForms) {
  // A process with the formula A[] 1 prints as the process alone. The constant has to be 1: with 2
  // the formula is printed in full.
  expression_t trivial = un(ALWAYS_GLOBALLY, num(1));
  EXPECT_EQ(bin(SPECIFIED_PROCESS, x, trivial).text(), "x");
  EXPECT_EQ(bin(SPECIFIED_PROCESS, x, un(ALWAYS_GLOBALLY, num(2))).text(), "x : A[] 2");

  // The first operand is the function's name, and the arguments follow it in the parentheses,
  // which stay when there are none.
  EXPECT_EQ(expression_t::makeVariadic(FUNCTION_CALL, {x}).text(), "x()");
  EXPECT_EQ(expression_t::makeVariadic(FUNCTION_CALL, {x, y, num(2)}).text(), "x(y, 2)");
  EXPECT_EQ(expression_t::makeVariadic(EXPRESSION_LIST, {x}).text(), "x");

  // Direction 0 prints as "?", 1 as "!", and 2 adds no sign.
  EXPECT_EQ(expression_t::makeSynchronisation(x, 0).text(), "x?");
  EXPECT_EQ(expression_t::makeSynchronisation(x, 1).text(), "x!");
  EXPECT_EQ(expression_t::makeSynchronisation(x, 2).text(), "x");

  // Releases print with R, untils with U.
  std::vector<expression_t> mitl = {x, num(0), num(5), y};
  EXPECT_EQ(expression_t::makeVariadic(MITL_RELEASE, mitl).text(), "xR[0;5]y");
  EXPECT_EQ(expression_t::makeVariadic(MITL_UNTIL, mitl).text(), "xU[0;5]y");
  EXPECT_EQ(bin(MITL_CONJUNCTION, x, y).text(), "x/\\y");
  EXPECT_EQ(bin(MITL_DISJUNCTION, x, y).text(), "x\\/y");
  EXPECT_EQ(un(MITL_NEXT, x).text(), "X(x)");
  EXPECT_EQ(bin(ADD, x, un(MITL_ATOM, y)).text(), "x + (y)");
}

// The field name is found through the type of the operand, even under a const qualifier: index 1
// of r gives "b". Where that type is null or has no fields, the whole access prints as nothing
// instead of failing.
TEST_F(ExpressionText, FieldAccessNeedsARecordOrProcessType) {
  type_t record = type_t::makeStructType({intType(), boolType()}, {"a", "b"});
  SymbolRef rs = frame.declare("r", constOf(record), nullptr);
  EXPECT_EQ(expression_t::makeFieldAccess(id(rs), 1).text(), "r.b");
  EXPECT_EQ(expression_t::makeFieldAccess(expression_t::makeIdentifier(SymbolRef()), 0).text(), "");
  EXPECT_EQ(expression_t::makeFieldAccess(x, 0).text(), "");
}

// Every factory's node, and every copy of it, answers the value questions
// the same whether or not the node keeps a value word: nodes made without a
// value (identifiers, operators, nodes of a stored-count kind made through
// makeBinary or makeNode, nodes filled later through their slots) read 0.
TEST_F(ExpressionText, EveryFactoryAnswersItsValueThroughCopies) {
  const type_t record = type_t::makeStructType({intType(), boolType()}, {"a", "b"});
  const SymbolRef rs = frame.declare("r", constOf(record), nullptr);
  const expression_t r = id(rs);
  // An operator made with makeNode starts with null operands. Filled through its slots, it must be
  // indistinguishable from the node that makeBinary returns.
  expression_t filledAdd = expression_t::makeNode(ADD);
  *filledAdd.operandSlot(0) = x;
  *filledAdd.operandSlot(1) = y;
  struct Case {
    const char* label;
    expression_t e;
    // Absent where the value word holds an integer the real reading does
    // not give meaning to (and the other way round).
    std::optional<int32_t> intValue;
    std::optional<double> realValue;
    int32_t operandCount;
    // Absent for kinds without a printed form.
    const char* text;
  };
  // Lists and calls keep their operand count as the value: a list of x and y from makeVariadic
  // reads 2. The same list from makeBinary has no stored value and counts 0 operands, though it
  // still prints "x, y". In the same way a field access without a value reads index 0 and prints
  // "r.a". For the unknown kind 300 the count is 0 even when 1 is stored.
  const Case cases[] = {
      {"integer", num(7), 7, std::nullopt, 0, "7"},
      {"zero", num(0), 0, 0.0, 0, "0"},
      {"negative integer", num(-3), -3, std::nullopt, 0, "-3"},
      {"real", expression_t::makeReal(2.5), std::nullopt, 2.5, 0, "2.5"},
      {"identifier", x, 0, 0.0, 0, "x"},
      {"identifier without symbol", expression_t::makeIdentifier(SymbolRef()), 0, 0.0, 0, ""},
      {"unary", un(NEGATE, x), 0, 0.0, 1, "-x"},
      {"binary", bin(ADD, x, y), 0, 0.0, 2, "x + y"},
      {"ternary", expression_t::makeTernary(CONDITIONAL, x, y, z), 0, 0.0, 3, "x ? y : z"},
      {"call", expression_t::makeVariadic(FUNCTION_CALL, {x, y, z}), 3, std::nullopt, 3, "x(y, z)"},
      {"list", expression_t::makeVariadic(EXPRESSION_LIST, {x, y}), 2, std::nullopt, 2, "x, y"},
      {"empty list", expression_t::makeVariadic(EXPRESSION_LIST, {}), 0, 0.0, 0, ""},
      {"list through makeBinary", bin(EXPRESSION_LIST, x, y), 0, 0.0, 0, "x, y"},
      {"list through makeUnary", un(EXPRESSION_LIST, x), 0, 0.0, 0, "x"},
      {"list through makeNode", expression_t::makeNode(EXPRESSION_LIST), 0, 0.0, 0, ""},
      {"conjunction through makeTernary", expression_t::makeTernary(VARIADIC_CONJUNCTION, x, y, z), 0, 0.0, 0, nullptr},
      {"field access", expression_t::makeFieldAccess(r, 1), 1, std::nullopt, 1, "r.b"},
      {"field access through makeUnary", un(FIELD_ACCESS, r), 0, 0.0, 1, "r.a"},
      {"send", expression_t::makeSynchronisation(x, 1), 1, std::nullopt, 1, "x!"},
      {"undirected", expression_t::makeSynchronisation(x, 2), 2, std::nullopt, 1, "x"},
      {"synchronisation through makeUnary", un(SYNCHRONISATION, x), 0, 0.0, 1, "x?"},
      {"constant through makeNode", expression_t::makeNode(CONSTANT_VALUE), 0, 0.0, 0, "0"},
      {"real through makeNode", expression_t::makeNode(REAL_LITERAL), 0, 0.0, 0, "0.0"},
      {"deadlock", expression_t::makeDeadlockPredicate(), 0, 0.0, 0, "deadlock"},
      {"deadlock through makeNode", expression_t::makeNode(DEADLOCK_PREDICATE), 0, 0.0, 0, "deadlock"},
      {"operator filled through its slots", filledAdd, 0, 0.0, 2, "x + y"},
      {"unknown kind", bin(NodeKind(300), x, y), 0, 0.0, 0, nullptr},
      {"unknown kind with a count", expression_t::makeVariadic(NodeKind(300), {x}), 1, std::nullopt, 0, nullptr},
  };
  // This frame also has an x, so an expression rebound with frame as the first argument and this
  // one as the second meets the name twice, and must still equal its original.
  FrameRef other = FrameRef::createRoot();
  other.declare("x", intType(), nullptr);
  // None of the cases uses this symbol, so renaming it has nothing to replace, and the result
  // should be a plain copy.
  const SymbolRef unused = other.declare("unused", intType(), nullptr);
  for (const Case& c : cases) {
    const std::pair<const char*, expression_t> forms[] = {
        {"node", c.e},
        {"shallow copy", c.e.shallowCopy()},
        {"deep copy", c.e.deepCopy()},
        {"renamed copy", c.e.renameSymbol(unused, ys)},
        {"rebound copy", c.e.rebindSymbols(frame, other)},
    };
    for (const auto& [form, e] : forms) {
      SCOPED_TRACE(std::string(c.label) + ", " + form);
      EXPECT_EQ(e.nodeKind(), c.e.nodeKind());
      if (c.intValue) {
        EXPECT_EQ(e.intValue(), *c.intValue);
      }
      if (c.realValue) {
        EXPECT_EQ(e.realValue(), *c.realValue);
      }
      EXPECT_EQ(e.operandCount(), c.operandCount);
      if (c.text != nullptr) {
        EXPECT_EQ(e.text(), c.text);
      }
      // Compared in both directions, since one side may keep a value word where the other has
      // none.
      EXPECT_TRUE(expression_t::structurallyEquals(e, c.e));
      EXPECT_TRUE(expression_t::structurallyEquals(c.e, e));
    }
  }

  // A node made without a value equals one made with the value 0, and
  // differs from one with any other value.
  struct Pair {
    const char* label;
    expression_t a;
    expression_t b;
    bool equal;
  };
  // Printing alike is not enough to be equal: the list of x and y from makeBinary and the one from
  // makeVariadic both print "x, y" but store 0 and 2. The last pair hides the same difference one
  // level down, below a sum, where the root nodes agree.
  const Pair pairs[] = {
      {"list through makeBinary, list of two", bin(EXPRESSION_LIST, x, y),
       expression_t::makeVariadic(EXPRESSION_LIST, {x, y}), false},
      {"list through makeNode, empty list", expression_t::makeNode(EXPRESSION_LIST),
       expression_t::makeVariadic(EXPRESSION_LIST, {}), true},
      {"constant through makeNode, zero", expression_t::makeNode(CONSTANT_VALUE), num(0), true},
      {"constant through makeNode, one", expression_t::makeNode(CONSTANT_VALUE), num(1), false},
      {"real through makeNode, zero", expression_t::makeNode(REAL_LITERAL), expression_t::makeReal(0.0), true},
      {"real through makeNode, half", expression_t::makeNode(REAL_LITERAL), expression_t::makeReal(0.5), false},
      {"synchronisation through makeUnary, receive", un(SYNCHRONISATION, x), expression_t::makeSynchronisation(x, 0),
       true},
      {"synchronisation through makeUnary, send", un(SYNCHRONISATION, x), expression_t::makeSynchronisation(x, 1),
       false},
      {"field access through makeUnary, first", un(FIELD_ACCESS, r), expression_t::makeFieldAccess(r, 0), true},
      {"field access through makeUnary, second", un(FIELD_ACCESS, r), expression_t::makeFieldAccess(r, 1), false},
      {"binary, filled through slots", bin(ADD, x, y), filledAdd, true},
      {"deadlock, through makeNode", expression_t::makeDeadlockPredicate(), expression_t::makeNode(DEADLOCK_PREDICATE),
       true},
      {"sum of a list, sum of a constant", bin(ADD, bin(EXPRESSION_LIST, x, y), num(0)),
       bin(ADD, expression_t::makeVariadic(EXPRESSION_LIST, {x, y}), num(0)), false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.label);
    EXPECT_EQ(expression_t::structurallyEquals(p.a, p.b), p.equal);
    EXPECT_EQ(expression_t::structurallyEquals(p.b, p.a), p.equal);
    // Copying must not change the answer, whether the stored value is present or absent, so a deep
    // copy is compared with a shallow one.
    EXPECT_EQ(expression_t::structurallyEquals(p.a.deepCopy(), p.b.shallowCopy()), p.equal);
  }
}

// The bound variable is declared constant, but the quantifier prints its type without "const". A
// labelled type prints its name T, not the range behind it.
TEST_F(ExpressionText, QuantifiersPrintTheBoundTypeAsDeclared) {
  FrameRef scope = FrameRef::createChild(frame);
  SymbolRef i = scope.declare("i", constOf(boundedInt(0, 4)), nullptr);
  EXPECT_EQ(bin(FOR_ALL, id(i), bin(LESS, id(i), x)).text(), "forall (i:int[0,4]) i < x");
  type_t named = type_t::makeLabelled(boundedInt(0, 4), "T");
  SymbolRef j = scope.declare("j", constOf(named), nullptr);
  EXPECT_EQ(bin(SUM_OVER, id(j), id(j)).text(), "sum (j:T) j");
}

TEST_F(ExpressionText, RealsReadBackToTheSameDouble) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},      {1.0, "1.0"},        {0.1, "0.1"},
               {1e20, "1.0e+20"}, {2.5e-7, "2.5e-07"}, {1.0 / 3.0, "0.3333333333333333"}};
  for (const Case& c : cases) {
    std::string text = expression_t::makeReal(c.value).text();
    EXPECT_EQ(text, c.text) << c.value;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
  }
}

// These kinds throw when printed, and the two messages differ by kind. The node is placed inside a
// sum, so the error has to come out through the printing of the parent.
TEST_F(ExpressionText, KindsWithoutPrintedFormFail) {
  struct Case {
    NodeKind kind;
    const char* message;
  } cases[] = {{UNPRINTED_UNARY_FORMULA, "Strange expression"},
               {RESERVED_KIND_62, "Strange expression"},
               {SCENARIO_CHECK, "Strange exception"},
               {OBSERVER_BOUNDS_CHECK, "Strange exception"}};
  for (const Case& c : cases) {
    expression_t e = expression_t::makeNode(c.kind);
    try {
      bin(ADD, x, e).text();
      // Reached only if text() returned instead of throwing.
      ADD_FAILURE() << "kind " << c.kind << " printed";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message) << "kind " << c.kind;
    }
  }
  // Asking for the precedence of a kind that is no operator throws as well, so a caller cannot
  // mistake it for a low precedence; -1 is a valid answer, given for MITL_ATOM.
  EXPECT_THROW(expression_t::precedenceOfKind(NodeKind(138)), std::runtime_error);
  EXPECT_THROW(expression_t::precedenceOfKind(TYPE_INT), std::runtime_error);
  EXPECT_EQ(expression_t::precedenceOfKind(SYNCHRONISATION), 0);
  EXPECT_EQ(expression_t::precedenceOfKind(MITL_ATOM), -1);
}

TEST_F(ExpressionText, NullAndLongTexts) {
  std::ostringstream out;
  out << expression_t();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(expression_t().text(), "");
  // The name has 27 characters, so the sum is 57 characters long and outgrows the small buffer
  // that common string classes keep inside the object.
  SymbolRef longName = frame.declare("a_rather_long_variable_name", intType(), nullptr);
  EXPECT_EQ(bin(ADD, id(longName), id(longName)).text(), "a_rather_long_variable_name + a_rather_long_variable_name");
}

// The count depends on the kind alone for most nodes: a conditional from makeNode reports 3
// although its operands are still null. A call reports the number stored when it was made. Null
// expressions and kinds without operands report 0.
TEST_F(ExpressionText, OperandCounts) {
  EXPECT_EQ(expression_t().operandCount(), 0);
  EXPECT_EQ(fixedOperandCount(TYPE_INT), 0);
  EXPECT_EQ(fixedOperandCount(NodeKind(200)), 0);
  EXPECT_EQ(fixedOperandCount(PROBABILITY_COMPARISON), 8);
  EXPECT_EQ(fixedOperandCount(EXPECTED_VALUE), 5);
  expression_t call = expression_t::makeVariadic(FUNCTION_CALL, {x, y, z});
  EXPECT_EQ(call.operandCount(), 3);
  EXPECT_EQ(call.intValue(), 3);
  EXPECT_EQ(expression_t::makeNode(CONDITIONAL).operandCount(), 3);
}

// Ten thousand nested levels are printed, compared, copied, substituted and
// released without exhausting the stack.
TEST_F(ExpressionText, DeepTreesAreHandledWithoutRecursion) {
  const int depth = 20000;
  expression_t chain = x;
  expression_t other = x;
  for (int i = 0; i < depth; ++i) {
    chain = bin(ASSIGN, y, chain);
    other = bin(ASSIGN, y, other);
  }
  std::string text = chain.text();
  // Each level prints "y = ", four characters, and the innermost x adds one. The depth - 1
  // assignments on a right side get two parentheses each. With two levels that is "y = (y = x)": 8
  // + 1 + 2 = 11.
  EXPECT_EQ(text.size(), size_t(depth) * 4 + 1 + size_t(depth - 1) * 2);
  EXPECT_TRUE(expression_t::structurallyEquals(chain, other));
  expression_t copy = chain.deepCopy();
  EXPECT_TRUE(expression_t::structurallyEquals(chain, copy));
  // The chain's one x is at the very bottom, so the substitution and the comparison after it both
  // have to go down through all levels.
  expression_t replaced = chain.replaceIdentifier(xs, z);
  EXPECT_FALSE(expression_t::structurallyEquals(chain, replaced));
  SymbolSet written;
  // Each level assigns to y, so the set holds that single symbol. The reads are y and x, because
  // assignment targets count as read.
  chain.collectWrittenSymbols(written);
  EXPECT_EQ(written.size(), 1u);
  SymbolSet read;
  chain.collectReadSymbols(read);
  EXPECT_EQ(read.size(), 2u);
  expression_t negations = x;
  for (int i = 0; i < depth; ++i) {
    negations = un(LOGICAL_NOT, negations);
  }
  // Repeated "!" needs no parentheses, so each level adds one character to the x.
  EXPECT_EQ(negations.text().size(), size_t(depth) + 1);
  expression_t minuses = x;
  for (int i = 0; i < depth; ++i) {
    minuses = un(NEGATE, minuses);
  }
  // The innermost negation prints "-x", two characters, and each further level adds a minus and a
  // pair of parentheses. Three levels give "-(-(-x))": 2 * 3 + 2 = 8.
  EXPECT_EQ(minuses.text().size(), size_t(depth - 1) * 3 + 2);
}

}  // namespace
