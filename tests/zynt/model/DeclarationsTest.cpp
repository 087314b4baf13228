/*
 * Checks the text printed for declarations: functions with their bodies, variables, sectioned
 * declaration lists, channel priorities, locations, edges and instances. The tests build a small
 * model in memory through the system's declare and append calls and compare the result with
 * literal strings, so spacing and line breaks are part of what is pinned. Function bodies come
 * from a builder that keeps a stack of scopes beside a stack of blocks. A nested block or loop has
 * to be closed before the code that follows it is added, because statements and locals go to the
 * innermost open one.
 */
#include "ModelFixtures.h"

#include "zynt/model/Exceptions.h"
#include "zynt/model/Statement.h"
#include "zynt/model/System.h"

#include <gtest/gtest.h>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

// Builds a function the way the statement builder does: parameters move into
// the function's scope, the body block has that scope, nested blocks and
// iterations get child scopes, and locals are declared in the scope of the
// block that holds them while their records go to the function.
class FunctionMaker {
 public:
  // The parameters wait in a root frame of their own until the function's symbol exists and its
  // scope can be made; moveSymbolsTo then hands them over. The constructor leaves one frame and
  // one block on the stacks, those of the body, and the other methods rely on these two staying
  // there.
  FunctionMaker(TimedAutomataSystem& system, declarations_t& declarations, const std::string& name,
                const type_t& result, const std::vector<std::pair<type_t, std::string>>& parameters)
      : system(system) {
    FrameRef pending = FrameRef::createRoot();
    std::vector<type_t> types;
    std::vector<std::string> names;
    for (const auto& [type, parameterName] : parameters) {
      pending.declare(parameterName, type, nullptr);
      types.push_back(type);
      names.push_back(parameterName);
    }
    // Fills in the function member through its last argument. The body is attached through that
    // pointer below, so this call has to come first.
    system.declareFunction(declarations, type_t::makeFunctionType(result, types, names), name, function);
    FrameRef scope = FrameRef::createChild(declarations.frame);
    pending.moveSymbolsTo(scope);
    frames.push_back(scope);
    function->body = new BlockStatement(scope);
    blocks.push_back(function->body);
  }

  // The returned symbol is what later statements pass to id() to refer to this local. Without an
  // initialiser the null expression is handed on, and the declaration prints without an equals
  // sign.
  SymbolRef local(const type_t& type, const std::string& name, const expression_t& init = expression_t()) {
    return system.declareVariableIn(*function, frames.back(), type, name, init).symbol;
  }

  // Declares just a symbol in the current scope, with a null record, so a type definition does not
  // add to the function's locals.
  void typeDefinition(const std::string& name, const type_t& type) {
    frames.back().declare(name, type_t::makeAlias(name, type), nullptr);
  }

  void add(Statement* s) { blocks.back()->pushBack(s); }

  // The new block is not yet part of its parent: the caller has to add what closeBlock returns.
  void openBlock() {
    frames.push_back(FrameRef::createChild(frames.back()));
    blocks.push_back(new BlockStatement(frames.back()));
  }

  // Pops the block and its scope together and hands the block back unattached. Each call needs an
  // earlier openBlock; popping the body's own entry would leave add and local without a target.
  BlockStatement* closeBlock() {
    BlockStatement* b = blocks.back();
    blocks.pop_back();
    frames.pop_back();
    return b;
  }

  // Opens the loop's scope with its constant bound variable and the
  // block of its body; closeIteration wraps the body.
  SymbolRef openIteration(const std::string& name, const type_t& range) {
    // Two scopes are pushed for one loop: this one for the bound variable and, through openBlock
    // below, a child of it for the body.
    frames.push_back(FrameRef::createChild(frames.back()));
    iterationFrames.push_back(frames.back());
    // Goes through local, so the bound variable lands in the loop scope just pushed and also gets
    // a record among the function's locals.
    SymbolRef bound = local(constOf(range), name);
    iterationSymbols.push_back(bound);
    openBlock();
    return bound;
  }

  // The order matters: closeBlock takes the body off the stack first, so that add puts the loop
  // into the enclosing block. The last pop then removes the loop's own scope, which closeBlock
  // left in place.
  void closeIteration() {
    BlockStatement* body = closeBlock();
    add(new IterationStatement(iterationFrames.back(), iterationSymbols.back(), body));
    iterationFrames.pop_back();
    iterationSymbols.pop_back();
    frames.pop_back();
  }

  std::string text() const { return functionDefinitionText(*function); }

  FunctionRecord* function = nullptr;

 private:
  TimedAutomataSystem& system;
  // Holds one entry more than blocks for each open iteration, since a loop has a scope but no
  // block of its own.
  std::vector<FrameRef> frames;
  std::vector<BlockStatement*> blocks;
  // Kept as stacks, in step with iterationSymbols, so that loops can nest: closeIteration takes
  // the entry of the innermost one.
  std::vector<FrameRef> iterationFrames;
  std::vector<SymbolRef> iterationSymbols;
};

class DeclarationsText : public ::testing::Test {
 protected:
  TimedAutomataSystem system;
  // The members are initialised in this order: globals needs system, and g is declared through
  // both.
  declarations_t& globals = system.globals();
  SymbolRef g = system.declareVariable(globals, intType(), "g", expression_t()).symbol;
};

// A return without a value keeps the space before its semicolon, as in "return ;".
TEST_F(DeclarationsText, FunctionWithOneLocalAndAnEmptyReturn) {
  FunctionMaker f(system, globals, "f", type_t::makeBasic(TYPE_VOID), {});
  f.local(intType(), "x");
  f.add(new ReturnStatement());
  EXPECT_EQ(f.text(), "void f()\n{\n    int x;\n    return ;\n}");
}

// The reference sign and the array size go around the name, not with the type: a constant
// reference to an array of three prints as "const int &c[3]".
TEST_F(DeclarationsText, ParametersAsDeclared) {
  FunctionMaker f(system, globals, "f", boolType(),
                  {{intType(), "a"}, {refOf(intType()), "b"}, {refOf(constOf(arrayOf(intType(), 3))), "c"}});
  SymbolRef a;
  // Finds the parameter through the body's scope, which works because the constructor moved it
  // there from the pending frame.
  f.function->body->frame.lookup("a", a);
  f.add(new ReturnStatement(bin(LESS, id(a), num(3))));
  EXPECT_EQ(f.text(), "bool f(int a, int &b, const int &c[3])\n{\n    return a < 3;\n}");
}

// Locals print in the block that declares them, so a nested block keeps its
// own scope and a later initialiser sees the values of earlier statements.
TEST_F(DeclarationsText, LocalsStayInTheirBlocks) {
  FunctionMaker f(system, globals, "f", intType(), {});
  SymbolRef x = f.local(intType(), "x", num(1));
  f.add(new ExprStatement(bin(ASSIGN, id(x), num(2))));
  f.openBlock();
  SymbolRef y = f.local(intType(), "y", id(x));
  // This x shadows the outer one. Both print as "x", but the statements hold symbols and not
  // names, so the return below still refers to the outer variable.
  SymbolRef x2 = f.local(boundedInt(0, 5), "x", id(y));
  f.add(new ExprStatement(bin(ASSIGN, id(g), id(x2))));
  // The argument is evaluated first, so the nested block is already off the stack when add picks
  // its target, and it lands in the function's body.
  f.add(f.closeBlock());
  f.add(new ReturnStatement(id(x)));
  EXPECT_EQ(f.text(),
            "int f()\n{\n"
            "    int x = 1;\n"
            "    x = 2;\n"
            "    {\n"
            "        int y = x;\n"
            "        int[0,5] x = y;\n"
            "        g = x;\n"
            "    }\n"
            "    return x;\n"
            "}");
}

// The bound variable of an iteration is declared by the loop itself; it is
// not repeated as a local, where it would read as a constant without value.
TEST_F(DeclarationsText, IterationVariablesAreNotDeclaredAgain) {
  FunctionMaker f(system, globals, "sum", intType(), {});
  f.typeDefinition("T", boundedInt(0, 3));
  SymbolRef s = f.local(intType(), "s", num(0));
  // The label makes the loop header print "i : T"; the second loop has a plain range and prints "j
  // : int[1,2]".
  SymbolRef i = f.openIteration("i", type_t::makeLabelled(boundedInt(0, 3), "T"));
  SymbolRef t = f.local(intType(), "t", id(i));
  f.add(new ExprStatement(bin(ASSIGN_ADD, id(s), id(t))));
  f.closeIteration();
  SymbolRef j = f.openIteration("j", boundedInt(1, 2));
  f.add(new ExprStatement(bin(ASSIGN_ADD, id(s), id(j))));
  f.closeIteration();
  f.add(new ReturnStatement(id(s)));
  // The four records are s, i, t and j: bound variables are counted although they are not printed
  // as locals, and the type definition T has no record.
  EXPECT_EQ(f.function->locals.size(), 4u);
  // The braces of a loop stand at the start of the line while its statements are indented by eight
  // spaces; the expected text pins this layout.
  EXPECT_EQ(f.text(),
            "int sum()\n{\n"
            "    typedef int[0,3] T;\n"
            "    int s = 0;\n"
            "    for (i : T)\n{\n"
            "        int t = i;\n"
            "        s += t;\n"
            "}\n"
            "    for (j : int[1,2])\n{\n"
            "        s += j;\n"
            "}\n"
            "    return s;\n"
            "}");
}

TEST_F(DeclarationsText, VariableDeclarations) {
  FrameRef frame = globals.frame;
  type_t record = type_t::makeStructType({intType(), boolType()}, {"a", "b"});
  // The field names come from the list's type, matched by position: the values 1 and 0 print as
  // "a: 1, b: 0".
  expression_t list = expression_t::makeVariadic(EXPRESSION_LIST, {num(1), num(0)}, SourceSpan(), record);
  type_t positional = type_t::makeStructType({intType(), intType(), intType()}, {"", "", ""});
  expression_t values = expression_t::makeVariadic(EXPRESSION_LIST, {num(1), num(2), num(3)}, SourceSpan(), positional);
  // A list that the type checker has put in field order has the declared
  // type, which may be a type name or qualified: the field names still print.
  const type_t named = type_t::makeLabelled(record, "R");
  auto recordOf = [](const type_t& type, int32_t a, int32_t b) {
    return expression_t::makeVariadic(EXPRESSION_LIST, {num(a), num(b)}, SourceSpan(), type);
  };
  // The outer list has an array type and prints bare braces, while each element has the record
  // type and prints its field names.
  const type_t namedArray = arrayOf(named, 2);
  expression_t records = expression_t::makeVariadic(EXPRESSION_LIST, {recordOf(named, 1, 0), recordOf(named, 2, 1)},
                                                    SourceSpan(), namedArray);
  struct Case {
    type_t type;
    std::string name;
    expression_t init;
    const char* text;
  } cases[] = {
      {arrayOf(intType(), 4), "a", values, "int a[4] = { 1, 2, 3 }"},
      {arrayOf(intType(), 4), "b", expression_t(), "int b[4]"},
      {arrayOf(boundedInt(0, 10), 3), "c", expression_t(), "int[0,10] c[3]"},
      {constOf(type_t::makeBasic(TYPE_INT)), "N", num(5), "const int N = 5"},
      {type_t::makeLabelled(record, "R"), "r", list, "R r = { a: 1, b: 0 }"},
      {named, "s", recordOf(named, 3, 1), "R s = { a: 3, b: 1 }"},
      {constOf(named), "K", recordOf(constOf(named), 4, 0), "const R K = { a: 4, b: 0 }"},
      {namedArray, "rs", records, "R rs[2] = { { a: 1, b: 0 }, { a: 2, b: 1 } }"},
      {type_t::makeBasic(TYPE_CLOCK), "c", expression_t(), "clock c"},
      {type_t::withQualifier(type_t::makeBasic(TYPE_CHANNEL), PREFIX_URGENT), "u", expression_t(), "urgent chan u"},
      {type_t::makeBasic(TYPE_INT), "h", expression_t::makeReal(1.5), "int h = 1.5"},
  };
  // The initialiser prints as it stands, without being fitted to the type: three values for an
  // array of four stay three, and the real 1.5 stays 1.5 behind an int.
  for (const Case& c : cases) {
    // The name "c" is declared twice in this frame. The text is made from the symbol held in the
    // record, so no lookup by name is involved.
    VariableRecord v{frame.declare(c.name, c.type, nullptr), c.init};
    EXPECT_EQ(variableDeclarationText(v), c.text) << c.type.text();
  }
}

TEST_F(DeclarationsText, DeclarationSections) {
  // Uses a fresh system, because the fixture's own already holds the variable g.
  TimedAutomataSystem s;
  declarations_t& d = s.globals();
  // Asked for alone, the constants section prints its heading even with no constants, whereas
  // declarationsText below leaves the empty section out.
  EXPECT_EQ(constantsText(d), "// constants\n");
  // A new system already declares the clock t; true as the second argument leaves it out and false
  // prints it.
  EXPECT_EQ(variablesText(d, true), "");
  EXPECT_EQ(variablesText(d, false), "// variables\nclock t(0);\n");
  EXPECT_EQ(typeDefinitionsText(d), "");
  EXPECT_EQ(functionsText(d), "");

  EXPECT_EQ(declarationsText(d, true), "");
  EXPECT_EQ(declarationsText(d, false), "// variables\nclock t(0);\n");

  s.declareVariable(d, constOf(type_t::makeBasic(TYPE_INT)), "N", num(3));
  // Index 1 is N, since the built-in clock t takes index 0. The array size therefore prints as the
  // name N and not as its value 3.
  s.declareVariable(d, arrayOf(boolType(), id(d.frame.symbolAt(1))), "flags", expression_t());
  d.frame.declare("T", type_t::makeAlias("T", boundedInt(0, 3)), nullptr);
  FunctionMaker f(s, d, "f", type_t::makeBasic(TYPE_VOID), {});
  EXPECT_EQ(declarationsText(d, true),
            "// constants\nconst int N = 3;\n"
            "\n"
            "// variables\nbool flags[N];\n"
            "\n"
            "// type definitions\ntypedef int[0,3] T;\n"
            "\n"
            "// functions\nvoid f()\n{\n}\n\n");
}

// Each declaration may use the names declared before it, so the print keeps
// the order of declaration and starts a section wherever the kind changes:
// a constant of a named type follows the type, a variable whose initialiser
// calls a function follows the function.
TEST_F(DeclarationsText, DeclarationsPrintInDeclarationOrder) {
  TimedAutomataSystem s;
  declarations_t& d = s.globals();
  d.frame.declare("r_t", type_t::makeAlias("r_t", boundedInt(0, 3)), nullptr);
  const type_t named = type_t::makeLabelled(boundedInt(0, 3), "r_t");
  SymbolRef k = s.declareVariable(d, constOf(named), "K", num(2)).symbol;
  s.declareVariable(d, named, "v", id(k));
  FunctionMaker sq(s, d, "sq", intType(), {});
  sq.add(new ReturnStatement(num(4)));
  SymbolRef sqSymbol;
  d.frame.lookup("sq", sqSymbol);
  s.declareVariable(d, constOf(intType()), "L", expression_t::makeVariadic(FUNCTION_CALL, {id(sqSymbol)}));
  s.declareVariable(d, intType(), "w", expression_t::makeVariadic(FUNCTION_CALL, {id(sqSymbol)}));
  // The constants and variables headings appear twice, once on each side of the function. A
  // function's text ends with a blank line of its own, so two blank lines stand before the next
  // heading.
  EXPECT_EQ(declarationsText(d, true),
            "// type definitions\ntypedef int[0,3] r_t;\n"
            "\n"
            "// constants\nconst r_t K = 2;\n"
            "\n"
            "// variables\nr_t v = K;\n"
            "\n"
            "// functions\nint sq()\n{\n    return 4;\n}\n\n"
            "\n"
            "// constants\nconst int L = sq();\n"
            "\n"
            "// variables\nint w = sq();\n");
}

// A null expression stands for "default", both when a group is opened and when one is appended.
// Appended channels go to the group opened last, so the two openings give two separate priority
// texts.
TEST_F(DeclarationsText, ChannelPriorities) {
  FrameRef frame = globals.frame;
  expression_t a = id(frame.declare("a", type_t::makeBasic(TYPE_CHANNEL), nullptr));
  expression_t b = id(frame.declare("b", type_t::makeBasic(TYPE_CHANNEL), nullptr));
  system.openChannelPriorityGroup(a);
  system.appendChannelPriority(',', b);
  system.appendChannelPriority('<', expression_t());
  system.openChannelPriorityGroup(expression_t());
  system.appendChannelPriority('<', a);
  auto it = system.channelPriorities().begin();
  EXPECT_EQ(channelPriorityText(*it++), "chan priority a, b < default");
  EXPECT_EQ(channelPriorityText(*it), "chan priority default < a");
  EXPECT_TRUE(system.declaresPriorities());
}

TEST_F(DeclarationsText, LocationEdgeAndInstanceTexts) {
  FrameRef parameters = FrameRef::createRoot();
  SymbolRef p = parameters.declare("p", intType(), nullptr);
  SymbolRef q = parameters.declare("q", refOf(boolType()), nullptr);
  TemplateRecord& t = system.appendTemplate("P", parameters, true);
  // The references returned here are used again after further appends, so the system has to keep
  // its records in place as it grows.
  LocationRecord& l0 = system.appendLocation(t, "idle", expression_t(), expression_t());
  LocationRecord& l1 = system.appendLocation(t, "busy", bin(LESS_EQUAL, id(p), num(3)), expression_t());
  BranchpointRecord& b = system.appendBranchpoint(t, "b");
  EdgeRecord& e = system.appendEdge(t, l0.symbol, l1.symbol, true, "");
  // The guard prints first and the update last; parts that are not set leave their place between
  // the commas empty.
  e.guardExpr = bin(GREATER, id(p), num(0));
  e.updateExpr = bin(ASSIGN, id(g), num(1));
  EXPECT_EQ(locationText(l1), "LOCATION (busy, p <= 3)");
  EXPECT_EQ(edgeText(e), "EDGE (LOCATION (idle, ) LOCATION (busy, p <= 3))\n\tp > 0, , g = 1");
  // The edge is given just the target's symbol, and the text still tells a branchpoint from a
  // location.
  EdgeRecord& toBranch = system.appendEdge(t, l0.symbol, b.symbol, false, "");
  EXPECT_EQ(edgeText(toBranch), "EDGE (LOCATION (idle, ) BRANCHPOINT (b))\n\t, , ");

  EXPECT_EQ(instanceParametersText(t), "int p, bool &q");
  // One argument is given for two parameters: it binds p, and the mapping has no line for the
  // unbound q.
  InstanceRecord& i = system.appendInstance("I", t, FrameRef::createRoot(), {num(4)});
  EXPECT_EQ(instanceArgumentsText(i), "4");
  EXPECT_EQ(instanceMappingText(i), "p = 4\n");
}

}  // namespace
