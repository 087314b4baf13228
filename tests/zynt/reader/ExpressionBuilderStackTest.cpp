// The stack discipline of the builder chain: checked stacks, balance on the
// paths that report or throw, and builders that refuse declarations.
#include <gtest/gtest.h>

#include <functional>

#include "BuilderHarness.h"
#include "zynt/reader/ExpressionBuilderStack.h"

namespace {

using builder_test::Case;
using builder_test::expectCase;
using builder_test::Fixture;

// Gives back the text of the Bug that the call raises. If none is raised the result is "<no Bug>",
// which matches no expected message, so the comparison fails with readable output; an exception of
// another type passes through.
std::string bugText(const std::function<void()>& call) {
  try {
    call();
  } catch (const Bug& e) {
    return e.what();
  }
  return "<no Bug>";
}

TEST(BuilderStack, EveryAccessIsChecked) {
  ZYNT::BuilderStack<int> stack("test stack");
  EXPECT_EQ(bugText([&] { stack.pop("exprBinary"); }), "builder test stack: exprBinary needs 1 entries but holds 0");
  stack.push(1);
  stack.push(2);
  // The index counts down from the newest entry, so top(1) is the 1 pushed first and top(2) below
  // would need a third entry.
  EXPECT_EQ(stack.top(1), 1);
  EXPECT_EQ(bugText([&] { stack.top(2, "typeArrayOfType"); }),
            "builder test stack: typeArrayOfType needs 3 entries but holds 2");
  EXPECT_EQ(bugText([&] { stack.take(3, "exprCallEnd"); }),
            "builder test stack: exprCallEnd needs 3 entries but holds 2");
  EXPECT_EQ(bugText([&] { stack.drop(3, "popExpressions"); }),
            "builder test stack: popExpressions needs 3 entries but holds 2");
  // Has to run before take(2), which empties the stack: both values must have survived the three
  // refusals above.
  EXPECT_EQ(stack.size(), 2u) << "a refused access changes nothing";
  // Entries come back in push order, oldest first, not in the order that single pops would give.
  EXPECT_EQ(stack.take(2), (std::vector<int>{1, 2}));
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(bugText([] { ZYNT::announcedCount(-1, "exprNary"); }), "exprNary: negative operand count -1");
}

TEST(BuilderStack, ProtocolBreachesRaiseBug) {
  // The messages tell how far a callback got. exprBinary with one literal takes that literal and
  // then fails on the missing operand, so it reports 1 needed and 0 held, whereas typeArrayOfType
  // asks for 2 and finds 1. exprStatement refuses before it touches its operand, hence depth 1 0
  // 1. After a stray compoundEnd or procEdgeEnd the enclosing construct must still close normally.
  const Case cases[] = {
      {"operator without its operands",
       "exprNar 1\nexprBinary ADD",
       {"bug builder expression stack: exprBinary needs 1 entries but holds 0"}},
      {"typePop on an empty type stack", "typePop", {"bug builder type stack: typePop needs 1 entries but holds 0"}},
      {"array dimension without element type",
       "typeInt 0\ntypeArrayOfType 1",
       {"bug builder type stack: typeArrayOfType needs 2 entries but holds 1"}},
      {"record with more fields than announced",
       "typeBool 0\nstructField a\ntypeStruct 0 2",
       {"bug typeStruct: 2 fields announced but 1 pending"}},
      {"block end without begin",
       "typeVoid\ndeclFuncBegin f\ncompoundEnd\ndeclFuncEnd\ndepth 0 0 1",
       {"bug compoundEnd: no block is open inside the function body"}},
      {"function end without begin", "declFuncEnd", {"bug declFuncEnd: no function is open"}},
      {"statement outside a function",
       "exprNar 1\nexprStatement\ndepth 1 0 1",
       {"bug exprStatement: a statement outside a function body"}},
      {"edge end without begin",
       "procBegin P true \"\" \"\"\nprocEdgeEnd a b\nprocEnd\ndepth 0 0 1",
       {"bug procEdgeEnd: its scope is not open"}},
      {"quantifier end without begin",
       "exprTrue\nexprForAllEnd i",
       {"bug builder: a quantifier ends without its scope"}},
      {"location outside a template", "procState s false false", {"bug procState: no template is open"}},
      {"list element never named",
       "exprNar 1\ndeclInitialieserList 1",
       {"bug declInitialieserList: an element was not named by declFieldInit"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// Every path that reports or throws a model error leaves the stacks as the
// rest of its construct expects them.
TEST(BuilderStack, ThrowingPathsStayBalanced) {
  // The error line proves that the reporting path was taken; the depth line checks the balance.
  // For the duplicate variable, the second typeDuplicate leaves two types and the refused declVar
  // must still take one of them and its initialiser, so that typePop ends at 0 0 1. The aggregate
  // case is different: its three operands stay, giving 3 0 1.
  const Case cases[] = {
      {"unknown identifier leaves one operand",
       "exprId nope\nexprNar 1\nexprBinary ADD\ndepth 1 0 1",
       {"error 0-2147483647 $Unknown_identifier: nope"}},
      {"unknown type name leaves one type",
       "typeName 0 Nope\ntypeDuplicate\ndeclVar v false\ntypePop\ndepth 0 0 1",
       {"error 0-2147483647 $Identifier_is_undeclared_or_not_a_type_name", "var (void) v"}},
      {"duplicate type definition pops its type",
       "typeInt 0\ntypeDuplicate\ndeclTypeDef T\ntypeDuplicate\ndeclTypeDef T\ntypePop\ndepth 0 0 1",
       {"error 0-2147483647 $Duplicate_definition_of T"}},
      {"duplicate variable pops initialiser and type",
       "typeInt 0\ntypeDuplicate\nexprNar 1\ndeclVar v true\ntypeDuplicate\nexprNar 2\ndeclVar v true\ntypePop\ndepth "
       "0 0 1",
       {"error 0-2147483647 $Duplicate_definition_of v"}},
      {"duplicate location pops invariant and rate",
       "procBegin P true \"\" \"\"\nprocState s false false\nexprNar 1\nexprNar 2\nprocState s true true\ndepth 0 0 "
       "2\nprocEnd\ndepth 0 0 1",
       {"error 0-2147483647 $Duplicate_definition_of s"}},
      {"duplicate branchpoint",
       "procBegin P true \"\" \"\"\nprocBranchpoint q\nprocBranchpoint q\nprocEnd\ndepth 0 0 1",
       {"error 0-2147483647 $Duplicate_definition_of q"}},
      {"duplicate local in a function",
       "typeVoid\ndeclFuncBegin f\ntypeInt 0\ntypeDuplicate\ndeclVar v false\ntypeDuplicate\ndeclVar v false\ntypePop\n"
       "blocks 1\ndeclFuncEnd\ndepth 0 0 1",
       {"error 0-2147483647 $Duplicate_definition_of v"}},
      {"unknown process on the system line",
       "process Nope\ndepth 0 0 1",
       {"error 0-2147483647 $No_such_process: Nope"}},
      {"aggregate other than min or max",
       "exprNar 1\nexprNar 2\nexprNar 3\nexprProbaExpected 1 mean\ndepth 3 0 1",
       {"error 0-2147483647 min or max expected"}},
      {"refused callback changes nothing",
       "exprNar 1\ntypeInt 0\nswitchStatement\nproperty\ndepth 1 1 1",
       {"error 0-2147483647 switchStatement is not supported", "error 0-2147483647 property"}},
      {"texts with format characters are inserted as they are",
       "typeInt 0\ndeclTypeDef %1%%s\ntypeInt 0\ndeclTypeDef %1%%s\nprocPriority %d%n\nprocess %x\ndepth 0 0 1",
       {"error 0-2147483647 $Duplicate_definition_of %1%%s", "error 0-2147483647 $No_such_process: %d%n",
        "error 0-2147483647 $No_such_process: %x"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// A statement builder that keeps no variables and no functions, as the
// query builder does: declarations are refused, and the body of a refused
// function is read and dropped with balanced stacks.
class RefusingBuilder : public ZYNT::StatementBuilder {
 public:
  using ZYNT::StatementBuilder::StatementBuilder;

  // The exception leaves through declVar, which must have its type and initialiser off the stacks
  // even though this call does not return.
  ZYNT::VariableRecord* addVariable(const ZYNT::type_t&, const std::string&, const ZYNT::expression_t&) override {
    throw ZYNT::NotSupportedException("addVariable is not supported");
  }
  // Raised during declFuncBegin, after which the script still sends the body and declFuncEnd, so
  // the scope and the outer block must exist although no function was added.
  bool addFunction(const ZYNT::type_t&, const std::string&) override {
    throw ZYNT::NotSupportedException("addFunction is not supported");
  }
};

TEST(BuilderStack, RefusedDeclarationsKeepTheStacksBalanced) {
  ZYNT::TimedAutomataSystem system;
  RefusingBuilder builder(system);
  builder.recordSourcePosition(0, 0, 1, "");
  // The refused declVar leaves one int for typePop. Of the next two ints, declParameter takes the
  // upper and declFuncBegin the return type, giving 0 0 2 with one block. compoundBegin and
  // iterationBegin add a scope apiece, hence 0 0 4, and the closing calls undo this down to 0 0 1.
  const std::vector<std::string> transcript = builder_test::runScript(builder, R"(
typeInt 0
typeDuplicate
exprNar 1
declVar v true
typePop
depth 0 0 1
typeInt 0
typeInt 0
declParameter p false
declFuncBegin f
depth 0 0 2
blocks 1
compoundBegin
exprNar 0
exprNar 2
typeBoundedInt 0
iterationBegin k
depth 0 0 4
exprNar 1
exprStatement
iterationEnd k
exprNar 1
returnStatement true
compoundEnd
declFuncEnd
blocks 0
depth 0 0 1
)");
  // The script has no show directives, so a transcript line could only be a Bug, a failed depth or
  // blocks check, or a malformed line.
  EXPECT_TRUE(transcript.empty()) << ::testing::PrintToString(transcript);
  const std::string dump = builder_test::dumpModel(system);
  EXPECT_NE(dump.find("error 0-2147483647 addVariable is not supported"), std::string::npos) << dump;
  EXPECT_NE(dump.find("error 0-2147483647 addFunction is not supported"), std::string::npos) << dump;
  // The search is case-sensitive and covers the error lines too: "addFunction" does not match, but
  // a message with the lower-case word would make this fail.
  EXPECT_EQ(dump.find("function"), std::string::npos) << dump;
}

TEST(BuilderStack, ReadingStoppedInsideAFunctionLeaksNothing) {
  // The blocks above the body belong to nobody until compoundEnd; the
  // builder's destructor releases them (the sanitizer build checks).
  Fixture fixture;
  fixture.run("typeVoid\ndeclFuncBegin f\ncompoundBegin\ncompoundBegin\nemptyStatement\nblocks 3");
  // The transcript of run is dropped, so a failed "blocks 3" would go unseen; the count is checked
  // again here. It is the function body plus two compoundBegin calls.
  EXPECT_EQ(fixture.builder.blockDepth(), 3u);
}

}  // namespace

namespace {

// Constructs whose closing callback a syntax error swallowed are closed by
// the next construct of their kind, so later names land in the right scope.
TEST(BuilderStack, ConstructsWithALostEndAreClosedByTheNextOne) {
  // The depth after the second begin shows the cleanup. In the template case P, f and its block
  // raise the scopes from 1 to 4; procBegin Q closes those three and opens its own, which gives 2
  // and not 5. A second procEdgeBegin likewise stays at 3. The function f remains listed although
  // its end never came.
  const Case cases[] = {
      {"template",
       R"(
procBegin P true "" ""
procState s false false
typeVoid
declFuncBegin f
compoundBegin
depth 0 0 4
procBegin Q true "" ""
depth 0 0 2
blocks 0
procState s false false
procEnd
depth 0 0 1
)",
       {"template P (instance) free=0 sizes={}", "template Q (instance) free=0 sizes={}",
        "  function f (function (void))"}},
      {"edge",
       R"(
procBegin P true "" ""
procState s false false
procEdgeBegin s s true ""
depth 0 0 3
procEdgeBegin s s true ""
depth 0 0 3
procEdgeEnd s s
depth 0 0 2
procEnd
)",
       {"  edge 1 s->s select={} guard=1 sync=- update=1 prob=1"}},
      {"instantiation",
       R"(
procBegin P true "" ""
procEnd
instantiationBegin A 0 P
depth 0 0 2
instantiationBegin B 0 P
depth 0 0 2
instantiationEnd B 0 P 0
depth 0 0 1
)",
       {"instance B of P free=0 sizes={}"}},
      {"gantt chart",
       "ganttDeclStart G\nganttStart\ndepth 0 0 3\nganttDeclStart H\ndepth 0 0 2\nganttDeclEnd\ndepth 0 0 1",
       {"gantt H {}"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(BuilderStack, ProcessPriorityAcceptsAnySymbol) {
  // The name v is an int variable, not a process, and still gets the level 1 that incProcPriority
  // set; only a name that resolves to nothing is reported as $No_such_process.
  expectCase(
      {"a variable given a priority", "typeInt 0\ndeclVar v false\nincProcPriority\nprocPriority v", {"priority v=1"}});
}

}  // namespace
