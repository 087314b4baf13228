/*
 * Builds statement trees by hand and checks their printed text, whether they are sure to return,
 * the order in which visitors reach their parts, and the order of deletion. The fixture gives the
 * tests one root frame with the symbols x and y and expressions naming them. A compound statement
 * owns the statements passed to it, so a test deletes just the outermost heap node or leaves that
 * to a stack object's destructor.
 */
#include "ModelFixtures.h"

#include "zynt/model/Statement.h"

#include <gtest/gtest.h>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

class Statements : public ::testing::Test {
 protected:
  FrameRef frame = FrameRef::createRoot();
  SymbolRef xs = frame.declare("x", intType(), nullptr);
  SymbolRef ys = frame.declare("y", intType(), nullptr);
  expression_t x = id(xs), y = id(ys);

  Statement* assign(const expression_t& target, int32_t v) { return new ExprStatement(bin(ASSIGN, target, num(v))); }
  BlockStatement* block(std::initializer_list<Statement*> statements) {
    // The block gets a scope of its own below the fixture's frame. The caller owns the block and,
    // through it, the statements.
    BlockStatement* b = new BlockStatement(FrameRef::createChild(frame));
    for (Statement* s : statements) {
      b->pushBack(s);
    }
    return b;
  }
};

// The indent goes before each printed line and a body adds four spaces to it: with an indent of
// two, the if line starts at two and its assignment at six. A block printed on its own has no
// braces, while a block within a block gets them.
TEST_F(Statements, Texts) {
  struct Case {
    Statement* statement;
    std::string indent;
    const char* text;
  } cases[] = {
      {new EmptyStatement(), "  ", "  ;"},
      {new ExprStatement(x), "  ", "  x;"},
      {new AssertStatement(bin(LESS, x, y)), "", "assert(x < y);"},
      {new ReturnStatement(), "    ", "    return ;"},
      {new ReturnStatement(x), "", "return x;"},
      {new BreakStatement(), " ", " break;"},
      {new ContinueStatement(), " ", " continue;"},
      {new IfStatement(bin(LESS, x, y), assign(x, 1)), "", "if (x < y)\n{\n    x = 1;\n}"},
      {new IfStatement(x, assign(x, 1), assign(y, 2)), "", "if (x)\n{\n    x = 1;\n}else {\n    y = 2;\n}"},
      {new IfStatement(x, block({assign(x, 1)}), block({assign(y, 2)})), "  ",
       "  if (x)\n  {\n      x = 1;\n  }else {\n      y = 2;\n  }"},
      {new ForStatement(expression_t(), expression_t(), expression_t(), new ExprStatement(x)), "",
       "for (; ; )\n{\n    x;\n}"},
      {new ForStatement(bin(ASSIGN, x, num(0)), bin(LESS, x, num(3)), un(INCREMENT_AFTER, x), block({assign(y, 1)})),
       "", "for (x = 0; x < 3; x++)\n{\n    y = 1;\n}"},
      {new WhileStatement(x, block({assign(y, 1)})), "  ", "  while(x)\n  {\n      y = 1;\n  }"},
      {new DoWhileStatement(block({assign(y, 1)}), x), "", "do {\n    y = 1;\n}while(x);"},
      // A single statement as body prints as a block of it would: the
      // closing brace on its own line.
      {new WhileStatement(x, assign(y, 1)), "  ", "  while(x)\n  {\n      y = 1;\n  }"},
      {new DoWhileStatement(assign(y, 1), x), "", "do {\n    y = 1;\n}while(x);"},
      {new WhileStatement(x, new EmptyStatement()), "", "while(x)\n{\n    ;\n}"},
      {new IfStatement(x, assign(x, 1), new IfStatement(y, assign(y, 2))), "",
       "if (x)\n{\n    x = 1;\n}else {\n    if (y)\n    {\n        y = 2;\n    }\n}"},
      {block({assign(x, 1), new EmptyStatement(), assign(y, 2)}), "  ", "  x = 1;\n  ;\n  y = 2;\n"},
      {block({assign(x, 1), block({assign(y, 2)})}), "", "x = 1;\n{\n    y = 2;\n}\n"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.statement->text(c.indent), c.text);
    delete c.statement;
  }
}

TEST_F(Statements, IterationPrintsTheRangeAsWritten) {
  FrameRef loop = FrameRef::createChild(frame);
  // The label hides the range behind it: the header prints T, whereas the unlabelled type below
  // prints its bounds. The const shows in neither.
  SymbolRef named = loop.declare("i", constOf(type_t::makeLabelled(boundedInt(0, 3), "T")), nullptr);
  IterationStatement overName(loop, named, new ExprStatement(id(named)));
  EXPECT_EQ(overName.text(""), "for (i : T)\n{\n    i;\n}");
  SymbolRef unnamed = loop.declare("j", constOf(boundedInt(0, 3)), nullptr);
  IterationStatement overRange(loop, unnamed, new ExprStatement(id(unnamed)));
  EXPECT_EQ(overRange.text(""), "for (j : int[0,3])\n{\n    j;\n}");
}

// A block is judged by its last statement, so a return followed by an expression does not count.
// An if needs both branches to return. A do-while body runs at least once and so counts, whereas
// while and for bodies may not run.
TEST_F(Statements, GuaranteesReturn) {
  struct Case {
    Statement* statement;
    bool returns;
    const char* what;
  } cases[] = {
      {block({}), false, "empty block"},
      {new ReturnStatement(), true, "return"},
      {block({new IfStatement(x, new ReturnStatement(x), new ReturnStatement(y))}), true, "if-else returning"},
      {block({new IfStatement(x, new ReturnStatement(x))}), false, "if without else"},
      {new DoWhileStatement(new ReturnStatement(), x), true, "do-while returning"},
      {new WhileStatement(x, new ReturnStatement()), false, "while returning"},
      {new ForStatement(x, x, x, new ReturnStatement()), false, "for returning"},
      {block({new ReturnStatement(), new ExprStatement(x)}), false, "return then statement"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.statement->guaranteesReturn(), c.returns) << c.what;
    delete c.statement;
  }
}

// Records which expressions an expression visitor sees, in order.
class Recorder : public ExpressionVisitor {
 public:
  std::vector<std::string> seen;
  void onExpression(expression_t e) override { seen.push_back(e.isNull() ? "<null>" : e.text()); }
};

TEST_F(Statements, ExpressionVisitorOrder) {
  Recorder r;
  ForStatement loop(expression_t(), expression_t(), expression_t(), new ExprStatement(x));
  loop.acceptVisitor(r);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"<null>", "<null>", "<null>", "x"}));

  // A block hands over its locals' initialisers before its statements.
  FunctionRecord f;
  VariableRecord local;
  FrameRef scope = FrameRef::createChild(frame);
  // The block is given just the scope, so the symbol's user data is its way to the initialiser.
  // The record must stay alive as long as the block is visited; p carries no record and adds
  // nothing.
  local.symbol = scope.declare("l", intType(), &local);
  local.initialiser = bin(ADD, y, num(1));
  scope.declare("p", intType(), nullptr);
  BlockStatement body(scope);
  // The do-while hands over its condition before its body, the reverse of how it prints.
  body.pushBack(new IfStatement(x, assign(y, 1), new DoWhileStatement(assign(x, 2), y)));
  body.pushBack(new ReturnStatement());
  r.seen.clear();
  EXPECT_EQ(body.acceptVisitor(r), 0);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"y + 1", "x", "y = 1", "y", "x = 2", "<null>"}));

  // Both sets come out equal: y = 1 and x = 2 change the two symbols, while the if condition reads
  // x and the initialiser reads y.
  SymbolSet changes, dependencies;
  CollectChangesVisitor collectChanges(&changes);
  CollectDependenciesVisitor collectDependencies(&dependencies);
  body.acceptVisitor(collectChanges);
  body.acceptVisitor(collectDependencies);
  EXPECT_EQ(changes, (SymbolSet{xs, ys}));
  EXPECT_EQ(dependencies, (SymbolSet{xs, ys}));
}

class Counter : public AbstractStatementVisitor {
 public:
  int others = 0;
  // Returning the running count shows which nested result acceptVisitor passes up.
  int32_t onOtherStatement(Statement*) override { return ++others; }
};

// The count takes in the leaves alone: the while body, the two if branches and the break make 4,
// with the statements around them walked through but not counted. The block's result is the last
// count, not a sum.
TEST_F(Statements, DefaultVisitorWalksBodies) {
  Counter c;
  BlockStatement empty(frame);
  EXPECT_EQ(empty.acceptVisitor(c), 0);
  BlockStatement body(frame);
  body.pushBack(new WhileStatement(x, new ExprStatement(x)));
  body.pushBack(new IfStatement(x, new EmptyStatement(), new ReturnStatement()));
  SwitchStatement* sw = new SwitchStatement(frame, x);
  sw->pushBack(new BreakStatement());
  body.pushBack(sw);
  EXPECT_EQ(body.acceptVisitor(c), 4);
  EXPECT_EQ(c.others, 4);
}

// A statement that logs its own deletion.
class Logged : public EmptyStatement {
 public:
  Logged(std::vector<int>& log, int n) : log(log), n(n) {}
  ~Logged() override { log.push_back(n); }

 private:
  std::vector<int>& log;
  int n;
};

TEST_F(Statements, BlocksDeleteLastFirstWithNestedBodies) {
  std::vector<int> log;
  BlockStatement* b = new BlockStatement(frame);
  b->pushBack(new Logged(log, 1));
  b->pushBack(new WhileStatement(x, new Logged(log, 2)));
  b->pushBack(new IfStatement(x, new Logged(log, 3), new Logged(log, 4)));
  // popBack gives the if statement back to the caller, so deleting the block does not log 3 and 4.
  // What remains goes from the end: 5, then 2 through its while, then 1. The popped if deletes its
  // first branch before its second.
  Statement* popped = b->popBack();
  b->pushBack(new Logged(log, 5));
  delete b;
  EXPECT_EQ(log, (std::vector<int>{5, 2, 1}));
  delete popped;
  EXPECT_EQ(log, (std::vector<int>{5, 2, 1, 3, 4}));
}

}  // namespace
