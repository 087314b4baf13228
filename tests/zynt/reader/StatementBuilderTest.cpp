// Declarations, functions and statements built by the statement builder.
//
// Declarations of variables whose types chain type names, records or arrays
// very deep: the statement builder's initialiser checks and the template's
// dependency gathering walk such types on a thread with a small stack, and
// report just what they report for a short chain of the same kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BuilderHarness.h"
#include "ParserTestSupport.h"
#include "tests/support/SmallStack.h"
#include "zynt/model/System.h"

namespace {

using builder_test::Case;
using builder_test::expectCase;

// Scripts run one builder callback per line. "depth a b c" checks the open expressions, types and
// scopes, so a closing "depth 0 0 1" demands that both stacks are empty and only the global scope
// is left, after reported errors too. markSpan sets the source range that later errors carry;
// scripts without it get 0-2147483647.
TEST(StatementBuilderDeclarations, ArraysRecordsAndInitialisers) {
  // typeDuplicate leaves the base type below the copy that declVar consumes, as for "int a[3], b",
  // and typePop drops it at the end. In the case with S, the types are int, int, S when size 3
  // arrives: typeArrayOfSize 1 steps over S to wrap the int, and typeArrayOfType 1 then wraps that
  // array with S. In the nested record, typeStruct 0 1 takes just b, so a is still waiting for the
  // outer typeStruct 0 2.
  const Case cases[] = {
      {"array size becomes the range 0 .. size - 1",
       "typeInt 0\ntypeDuplicate\nexprNar 3\ntypeArrayOfSize 0\ndeclVar a false\ntypePop\ndepth 0 0 1",
       {R"(var (array (range (int) "-32767" "32767") (range (int) "0" "3 - 1")) a)"}},
      {"two dimensions apply from the last bracket",
       "typeInt 0\ntypeDuplicate\nexprNar 3\ntypeArrayOfSize 0\nexprNar 2\ntypeArrayOfSize 0\ndeclVar a false\ntypePop",
       {R"(var (array (array (range (int) "-32767" "32767") (range (int) "0" "3 - 1")) (range (int) "0" "2 - 1")) a)"}},
      {"a type dimension counts the index types above the element",
       "exprNar 0\nexprNar 1\ntypeBoundedInt 0\ndeclTypeDef S\ntypeInt 0\ntypeDuplicate\ntypeName 0 S\nexprNar 3\n"
       "typeArrayOfSize 1\ntypeArrayOfType 1\ndeclVar a false\ntypePop\ndepth 0 0 1",
       {R"(var (array (array (range (int) "-32767" "32767") (range (int) "0" "3 - 1")) (label S:(range (int) "0" "1"))) a)"}},
      {"clock index is reported once and the array still made",
       "markSpan 4 6\ntypeInt 0\ntypeClock\ntypeArrayOfType 1\ndeclVar c false\ndepth 0 0 1",
       {"error 4-6 $Array_must_be_defined_over_an_integer_range_or_a_scalar_set",
        R"(var (array (range (int) "-32767" "32767") (clock)) c)"}},
      {"record fields: const and clock are reported and kept",
       "typeInt 1\nstructField k\ntypeClock\nstructField c\ntypeInt 0\nexprNar 2\ntypeArrayOfSize 0\nstructField xs\n"
       "typeStruct 0 3\ndeclVar r false\ndepth 0 0 1",
       {"error 0-2147483647 $Constant_fields_not_allowed_in_struct", "error 0-2147483647 $Invalid_type_in_structure",
        "error 0-2147483647 $Constants_must_have_an_initialiser",
        R"(var (struct k:(const (int)) c:(clock) xs:(array (range (int) "-32767" "32767") (range (int) "0" "2 - 1"))) r)"}},
      {"nested records take only their own fields",
       "typeBool 0\nstructField a\ntypeBool 0\nstructField b\ntypeStruct 0 1\nstructField inner\ntypeStruct 0 2\n"
       "declVar r false\ndepth 0 0 1",
       {"var (struct a:(bool) inner:(struct b:(bool))) r"}},
      {"const without initialiser is reported and declared",
       "markSpan 1 9\ntypeInt 1\ndeclVar N false",
       {"error 1-9 $Constants_must_have_an_initialiser", "var (const (int)) N"}},
      {"clock with initialiser",
       "typeClock\nexprNar 0\ndeclVar c true\ndepth 0 0 1",
       {"error 0-2147483647 $Cannot_have_initialiser", "var (clock) c = 0 : (int)"}},
      {"array over a scalar set takes no initialiser",
       "typeInt 0\nexprNar 2\ntypeScalar 0\ntypeArrayOfType 1\nexprNar 1\ndeclFieldInit \"\"\nexprNar 2\ndeclFieldInit "
       "\"\"\n"
       "declInitialieserList 2\ndeclVar s true\ndepth 0 0 1",
       {"error 0-2147483647 $Cannot_have_initialiser"}},
      {"record initialiser names its elements",
       "typeInt 0\ntypeDuplicate\nexprNar 2\ntypeArrayOfSize 0\nexprNar 1\ndeclFieldInit x\nexprNar 2\ndeclFieldInit "
       "\"\"\n"
       "declInitialieserList 2\nshow\ndeclVar a true\ntypePop\ndepth 0 0 1",
       {"show 1, 2 : (struct x:(int) (int)) @0-2147483647 kind=86"}},
      {"a nested list keeps its element names apart from the outer list's",
       "exprNar 1\ndeclFieldInit a\nexprNar 2\ndeclFieldInit b\nexprNar 3\ndeclFieldInit \"\"\n"
       "declInitialieserList 2\ndeclFieldInit c\ndeclInitialieserList 2\nshow",
       {"show 1, 2, 3 : (struct a:(int) c:(struct b:(int) (int))) @0-2147483647 kind=86"}},
      {"a name left by an element taken elsewhere does not name a later list's element",
       "typeInt 0\nexprNar 7\nexprNar 1\ndeclFieldInit x\ndeclVar v true\ndeclFieldInit y\nexprNar 2\n"
       "declFieldInit \"\"\ndeclInitialieserList 2\nshow",
       {"show 7, 2 : (struct y:(int) (int)) @0-2147483647 kind=86"}},
      {"duplicate type definition throws and declares nothing",
       "typeInt 0\ntypeDuplicate\ndeclTypeDef T\nmarkSpan 8 9\ntypeBool 0\ndeclTypeDef T\ntypePop\ndepth 0 0 1",
       {"error 8-9 $Duplicate_definition_of T", R"(typedef T (def T:(range (int) "-32767" "32767")))"}},
      {"duplicate variable is reported by the model",
       "typeInt 0\ntypeDuplicate\ndeclVar v false\ntypeDuplicate\ndeclVar v false\ntypePop\ndepth 0 0 1",
       {"error 0-2147483647 $Duplicate_definition_of v"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// A name means what the scopes open where it is read make of it: a type
// name in an inner block only there, a function's locals only inside it, a
// global only after its declaration.
TEST(StatementBuilderDeclarations, NamesFollowTheScopesTheyAreReadIn) {
  // Follows each case's declarations, because a model accepted as a whole also needs a process and
  // a system line.
  const std::string process = "process P() { state A; init A; }\nsystem P;\n";
  // In the first text "typedef int x" hides the variable x up to the closing brace, so "x z = 1"
  // is a declaration there while the later "y = x" reads the global again. The last text checks
  // the reverse: T is a type in f, yet must be an assignable variable in g.
  const struct {
    const char* name;
    std::string text;
    const char* firstError;  // nullptr: the model is accepted
  } cases[] = {
      {"a block's type name shadows a variable only inside the block",
       "int x;\nvoid f() {\n  int y = x;\n  { typedef int x; x z = 1; y = z; }\n  y = x;\n}\n" + process, nullptr},
      {"a variable declared after its use is unknown", "void f() { int v = w; }\nint w;\n" + process,
       "$Unknown_identifier: w"},
      {"a function's local is unknown in the next function",
       "void f() { int k = 1; }\nint g() { return k; }\n" + process, "$Unknown_identifier: k"},
      {"a type name read again after its scope closed is a variable",
       "int T;\nvoid f() { typedef bool T; T t = true; }\nvoid g() { T = 2; }\n" + process, nullptr},
  };
  for (const auto& c : cases) {
    ZYNT::TimedAutomataSystem system;
    const bool accepted = parser_test::readTextModel(c.text, system);
    if (c.firstError == nullptr) {
      // The streamed operands are evaluated just when the check fails, so front() is not called on
      // the empty error list of an accepted model.
      EXPECT_TRUE(accepted) << c.name << ": " << system.errorList().front().message;
    } else {
      // Must be an ASSERT: the next line calls front(), which needs at least one error. A failure
      // here leaves the whole test, so the remaining cases do not run.
      ASSERT_FALSE(accepted) << c.name;
      EXPECT_EQ(system.errorList().front().message, c.firstError) << c.name;
    }
  }
}

// The set is transitive and free of duplicates. Arrays a and b both use N, which enters once, and
// M enters because N is initialised from it, although no array names M. The result is {M,N}.
TEST(StatementBuilderDeclarations, ArraySizesInTemplatesAreCompileTimeSymbols) {
  expectCase({"array sized by N initialised from M",
              R"(
typeInt 1
typeDuplicate
exprNar 2
declVar M true
typeDuplicate
exprId M
declVar N true
typePop
procBegin P true "" ""
typeInt 0
typeDuplicate
exprId N
typeArrayOfSize 0
declVar a false
typeDuplicate
exprId N
typeArrayOfSize 0
declVar b false
typePop
procEnd
depth 0 0 1
)",
              {"template P (instance) free=0 sizes={M,N}"}});
}

// "int f(int p) { ... }" with the body given.
std::string function(const std::string& returnType, const std::string& body) {
  // The return type is pushed before the parameter's type; declParameter takes the upper one and
  // declFuncBegin the one left, hence no types at "depth 0 0 2". The two scopes are the global one
  // and the function's own. The body must end in a newline, since declFuncEnd is appended straight
  // to it; returnType must not need one, as it is added here. The trailing checks run after every
  // body, so a body that leaves an expression, type or block behind fails even if its expected
  // lines match.
  return returnType + "\ntypeInt 0\ndeclParameter p false\ndeclFuncBegin f\nblocks 1\ndepth 0 0 2\n" + body +
         "declFuncEnd\nblocks 0\ndepth 0 0 1\n";
}

// Reporting an error does not stop the build: the offending return, local or call stays in the
// function's tree, so a case can expect both the error and the printed statement. The exception is
// a return outside a function, which has no tree to go to; its value must still leave the
// expression stack.
TEST(StatementBuilderFunctions, BodiesAndReturnChecks) {
  // An if without else does not count as returning, because for p equal to 0 control runs past it
  // to the end of the function. The self call can resolve f since the name is declared when the
  // function begins, before its body. With two parameters named p, both stay in the signature and
  // a use of p finds the later one, here the bool reference.
  const Case cases[] = {
      {"void function without return",
       function("typeVoid", "emptyStatement\n"),
       {"function f (function (void) p:(range (int) \"-32767\" \"32767\"))"}},
      {"int function ending in an if without else",
       function("typeInt 0", "ifBegin\nexprId p\nexprNar 1\nreturnStatement true\nmarkSpan 30 31\nifEnd false\n"),
       {"error 30-31 $Return_statement_expected"}},
      {"int function ending in a return",
       function("typeInt 0", "exprId p\nreturnStatement true\n"),
       {"  |  return p;"}},
      {"self call is recursion",
       function("typeInt 0", "markSpan 3 4\nexprId f\nexprCallBegin\nexprId p\nexprCallEnd 1\nreturnStatement true\n"),
       {"error 3-4 $Recursion_is_not_allowed", "  |  return f(p);"}},
      {"value returned from a void function is kept",
       function("typeVoid", "markSpan 5 6\nexprNar 1\nreturnStatement true\n"),
       {"error 5-6 $return_with_a_value_in_function_returning_void", "  |  return 1;"}},
      {"no value returned from an int function",
       function("typeInt 0", "markSpan 5 6\nreturnStatement false\n"),
       {"error 5-6 $return_with_no_value_in_function_returning_non-void", "  |  return ;"}},
      {"clock local is not allowed",
       function("typeVoid", "markSpan 2 3\ntypeClock\ndeclVar c false\n"),
       {"error 2-3 $Type_is_not_allowed_in_functions", "  local (clock) c"}},
      {"duplicate parameters are both declared",
       "typeVoid\ntypeInt 0\ndeclParameter p false\ntypeBool 0\ndeclParameter p true\ndeclFuncBegin g\nexprId "
       "p\nshowkind\n"
       "exprStatement\ndeclFuncEnd\ndepth 0 0 1",
       {"function g (function (void) p:(range (int) \"-32767\" \"32767\") p:(ref (bool)))",
        "kind 78 @0-2147483647 : (ref (bool))"}},
      {"duplicate function name is reported and still built",
       "typeVoid\ndeclFuncBegin h\ndeclFuncEnd\nmarkSpan 9 10\ntypeVoid\ndeclFuncBegin h\ndeclFuncEnd\ndepth 0 0 1",
       {"error 9-10 $Duplicate_definition_of h"}},
      {"return outside a function drops its value",
       "markSpan 1 2\nexprNar 1\nreturnStatement true\ndepth 0 0 1",
       {"error 1-2 $Cannot_return_outside_of_function_declaration"}},
      {"break is refused as a model error",
       function("typeVoid", "markSpan 7 12\nbreakStatement\n"),
       {"error 7-12 breakStatement is not supported"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(StatementBuilderFunctions, StatementTrees) {
  // The order of callbacks differs per statement. A for pushes start, condition and step before
  // forBegin, and they stay on the expression stack until forEnd, which gives the 3 in "depth 3 0
  // 3"; its scopes are global, function and compound. A while reads its condition after
  // whileBegin, a do-while after its body, and an if after ifBegin. iterationBegin takes the range
  // type from the stack and opens a scope for k but no block.
  const std::string loops = function("typeVoid", R"(
typeInt 0
declVar i false
exprId i
exprNar 0
exprAssignment ASSIGN
exprId i
exprNar 3
exprBinary LESS
exprId i
exprPostIncrement
forBegin
compoundBegin
blocks 2
depth 3 0 3
exprId p
exprPostIncrement
exprStatement
compoundEnd
forEnd
whileBegin
exprId p
exprNar 0
exprBinary GREATER
exprId p
exprPostDecrement
exprStatement
whileEnd
doWhileBegin
emptyStatement
exprTrue
doWhileEnd
ifBegin
exprId p
exprId p
exprStatement
ifElse
exprId i
assertStatement
ifEnd true
exprNar 0
exprNar 2
typeBoundedInt 0
iterationBegin k
depth 0 0 3
exprId k
exprStatement
iterationEnd k
)");
  // The type of k is printed as const although the script built a plain range: the loop adds that
  // itself, so the body cannot assign k. exprTrue prints as 1, hence "while(1)".
  expectCase({"loops, conditionals and ranged iteration",
              loops,
              {"  local (range (int) \"-32767\" \"32767\") i", "  local (const (range (int) \"0\" \"2\")) k",
               "  |  for (i = 0; i < 3; i++)", "  |      p++;", "  |  while(p > 0)", "  |  }while(1);", "  |  if (p)",
               "  |      assert(i);", "  |  for (k : int[0,2])", "  |      k;"}});
}

TEST(StatementBuilderFunctions, EndAfterSyntaxErrorUnwindsBlocksAndScopes) {
  // In the first case the blocks are the function body and three compounds, so 4; the scopes are
  // those four plus the global one and that of k, so 6. declFuncEnd alone must bring them back to
  // 0 and 1, which the checks appended by function() verify, so no output line is expected. In the
  // second case "depth 0 0 2" right after declFuncBegin next shows that the scopes of lost are
  // gone before the new one opens; otherwise it would be 4.
  const Case cases[] = {
      {"open blocks and an iteration scope are discarded",
       function("typeVoid", R"(
compoundBegin
compoundBegin
typeInt 0
iterationBegin k
compoundBegin
blocks 4
depth 0 0 6
)"),
       {}},
      {"a function whose end was lost is closed by the next one",
       R"(
typeVoid
declFuncBegin lost
compoundBegin
depth 0 0 3
typeVoid
declFuncBegin next
depth 0 0 2
blocks 1
declFuncEnd
depth 0 0 1
)",
       {"function lost (function (void))", "function next (function (void))"}},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

// A system builder that records the callbacks it receives from its own
// operations, as a derived builder would see them.
class SelfObservingBuilder : public ZYNT::SystemBuilder {
 public:
  using ZYNT::SystemBuilder::SystemBuilder;
  // Each entry ends in a space, the last one included, so expected strings need it too. Clear it
  // before a step to see that step's callbacks alone.
  std::string calls;

  // Records before forwarding, so that callbacks made by the base method are listed after the one
  // that caused them. The forward call is required: without it the expression would not reach the
  // stack and the operations that follow would lack their operands.
  void exprNar(int value) override {
    calls += "exprNar(" + std::to_string(value) + ") ";
    SystemBuilder::exprNar(value);
  }
  // The kind is logged as its number, so expected strings depend on the enumerator's value.
  void exprBinary(ZYNT::NodeKind kind) override {
    calls += "exprBinary(" + std::to_string(kind) + ") ";
    SystemBuilder::exprBinary(kind);
  }
  void typeBoundedInt(int prefix) override {
    calls += "typeBoundedInt(" + std::to_string(prefix) + ") ";
    SystemBuilder::typeBoundedInt(prefix);
  }
  void typeArrayOfType(int depth) override {
    calls += "typeArrayOfType(" + std::to_string(depth) + ") ";
    SystemBuilder::typeArrayOfType(depth);
  }
};

// Guards that the base class goes through the virtual callbacks instead of building the range
// directly, since a derived builder would otherwise miss these steps.
TEST(StatementBuilderDeclarations, ArraySizeAnnouncesItsRangeThroughTheCallbacks) {
  ZYNT::TimedAutomataSystem system;
  SelfObservingBuilder builder(system);
  builder.typeInt(0);
  builder.exprNar(3);
  // Drops the exprNar(3) made by the test itself. typeInt is not overridden and leaves no entry.
  builder.calls.clear();
  builder.typeArrayOfSize(0);
  // The bounds are 0 and 3 - 1: exprNar(0) gives the lower one, and the size already on the stack
  // is combined with exprNar(1) for the upper one. typeBoundedInt then makes the index type, and
  // typeArrayOfType(1) wraps the int below it.
  EXPECT_EQ(builder.calls, "exprNar(0) exprNar(1) exprBinary(1) typeBoundedInt(0) typeArrayOfType(1) ");
  // The size expression is used up and the array type has replaced the int, leaving no expression,
  // one type and the global scope.
  EXPECT_EQ(builder_test::depths(builder), "0 1 1");

  builder.calls.clear();
  builder.exprNar(4);
  builder.typeScalar(0);
  // Here exprNar(4) is the test's own call, as the log was cleared before it. A scalar set needs
  // just its size less one, so neither a lower bound nor typeBoundedInt is announced.
  EXPECT_EQ(builder.calls, "exprNar(4) exprNar(1) exprBinary(1) ");
}

// A recipe for a model text of any chain length: first, then next once per further type, then
// uses. The same recipe at two lengths gives models that differ only in how far the bottom type
// lies below the used name.
struct ChainCase {
  const char* what;
  // Declares the type T0.
  std::string first;
  // Declares the type named `name` from the one named `previous`.
  std::function<std::string(const std::string& previous, const std::string& name)> next;
  // Declarations using the last type, named by the placeholder "L".
  std::string uses;
};

std::string nameOf(const std::string& previous, const std::string& name) {
  return "typedef " + previous + " " + name + ";\n";
}

// One field per record, so the number of leaf values stays one however deep the chain is, and only
// the nesting grows.
std::string recordOf(const std::string& previous, const std::string& name) {
  return "typedef struct { " + previous + " f; } " + name + ";\n";
}

// Size 1 keeps the element count constant: a larger size would multiply it at each level.
std::string arrayOf(const std::string& previous, const std::string& name) {
  return "typedef " + previous + " " + name + "[1];\n";
}

// Makes depth types, T0 to T(depth - 1); depth 3 gives T0, T1 and T2, with T2 put into uses. depth
// must be at least 1, because 0 would name the undeclared T-1.
std::string chainModel(const ChainCase& c, int depth) {
  std::string text = c.first;
  for (int i = 1; i < depth; ++i) {
    text += c.next("T" + std::to_string(i - 1), "T" + std::to_string(i));
  }
  const std::string last = "T" + std::to_string(depth - 1);
  std::string uses = c.uses;
  // Replaces each capital L, so uses must not contain that letter for anything else. The search
  // resumes behind the inserted name: "int a[L]" becomes "int a[T2]" and scanning goes on at the
  // bracket.
  for (std::size_t at = uses.find('L'); at != std::string::npos; at = uses.find('L', at + last.size())) {
    uses.replace(at, 1, last);
  }
  return text + uses;
}

using test_support::runOnSmallStack;

// Whether the model was read without errors, then each error as its message
// and the source text it spans, so that chains of different lengths compare
// equal.
std::string readOnSmallStack(const std::string& text) {
  // Lives outside the lambda, which fills it by reference, so the text outlasts the system that is
  // destroyed on the small stack.
  std::string outcome;
  // The model and its types are released on the small stack too.
  runOnSmallStack([&] {
    ZYNT::TimedAutomataSystem system;
    outcome = parser_test::readTextModel(text, system) ? "accepted\n" : "refused\n";
    for (const ZYNT::ErrorRecord& error : system.errorList()) {
      // substr throws when the start lies past the end of the text, and a negative offset would
      // turn huge in the cast, so both ends are checked first. An error with the end 2147483647
      // prints "(no span)".
      const bool spanned = error.startOffset >= 0 && error.endOffset >= error.startOffset &&
                           static_cast<std::size_t>(error.endOffset) <= text.size();
      // The spanned text is used instead of offsets, which shift with the length of the typedefs.
      // A span that covered the chain's type name would still differ, T2 against T99999.
      outcome += error.message + " @ " +
                 (spanned ? "'" +
                                text.substr(static_cast<std::size_t>(error.startOffset),
                                            static_cast<std::size_t>(error.endOffset - error.startOffset)) +
                                "'"
                          : "(no span)") +
                 "\n";
    }
  });
  return outcome;
}

TEST(BuilderLongTypes, DeclarationsOfDeeplyChainedTypesAreCheckedWithoutRecursion) {
  const std::string process = "process P() { state A; init A; }\nsystem P;\n";
  // Bottom types that a check refuses matter as much as accepted ones: const, clock or scalar set
  // is found only at T0, so a walk that gave up partway would lose the error and the outcomes
  // would differ. The uses place the type as a global, with an initialiser, and as a function's
  // local, since each place has its own check.
  const ChainCase cases[] = {
      // Dependency gathering walks the array index of the template's local.
      {"names of a range", "typedef int[0,3] T0;\n", nameOf,
       "L w;\nL v = 1;\nvoid f() { L l; l = w + v; }\nprocess P() { int a[L]; state A; init A; }\nsystem P;\n"},
      {"names of a constant range", "typedef const int[0,3] T0;\n", nameOf, "L w;\nL v = 1;\n" + process},
      {"names of a clock", "typedef clock T0;\n", nameOf, "L w;\nL v = 0;\nvoid f() { L l; }\n" + process},
      {"names of a scalar set", "typedef scalar[3] T0;\n", nameOf, "L w;\nL v = 0;\n" + process},
      {"records of records", "typedef struct { int[0,3] f; } T0;\n", recordOf,
       "L w;\nvoid f() { L l; l = w; }\n" + process},
      {"records of records over a constant", "typedef struct { const int[0,3] f; } T0;\n", recordOf,
       "L w;\n" + process},
      {"arrays of arrays", "typedef int[0,3] T0[1];\n", arrayOf, "L w;\nvoid f() { L l; l = w; }\n" + process},
      {"arrays of arrays over a clock", "typedef clock T0[1];\n", arrayOf, "L w;\nvoid f() { L l; }\n" + process},
      {"arrays of arrays indexed by a scalar set", "typedef scalar[1] S;\ntypedef int[0,3] T0[S];\n", arrayOf,
       "L w;\nvoid f() { L l; }\n" + process},
  };
  for (const ChainCase& c : cases) {
    const std::string shortChain = readOnSmallStack(chainModel(c, 3));
    // A recursive walk would need a nested call for each of the 99999 links between the last type
    // and T0. Running out of stack ends the test program instead of failing this comparison.
    const std::string longChain = readOnSmallStack(chainModel(c, 100000));
    EXPECT_EQ(longChain, shortChain) << c.what << "\nuses:\n" << c.uses;
  }
}

TEST(BuilderLongTypes, ShortChainsGiveTheExpectedOutcome) {
  // The comparisons above mean something only if the short chains do what
  // a declaration of their bottom type does.
  struct Expectation {
    ChainCase chain;
    // In the format of readOnSmallStack: the verdict line, then one line per error.
    std::string outcome;
  };
  const std::string process = "process P() { state A; init A; }\nsystem P;\n";
  // With depth 3 the clock case reads "T2 w = 0;", and its error spans from behind the variable's
  // name through the semicolon. The missing initialiser of the constant is reported on the
  // semicolon alone.
  const Expectation expectations[] = {
      {{"range", "typedef int[0,3] T0;\n", nameOf, "L w;\n" + process}, "accepted\n"},
      {{"constant", "typedef const int[0,3] T0;\n", nameOf, "L w;\n" + process},
       "refused\n$Constants_must_have_an_initialiser @ ';'\n"},
      {{"clock", "typedef clock T0;\n", nameOf, "L w = 0;\n" + process},
       "refused\n$Cannot_have_initialiser @ ' = 0;'\n"},
      {{"arrays over a clock", "typedef clock T0[1];\n", arrayOf, "void f() { L l; }\n" + process},
       "refused\n$Type_is_not_allowed_in_functions @ ';'\n"},
  };
  for (const Expectation& e : expectations) {
    EXPECT_EQ(readOnSmallStack(chainModel(e.chain, 3)), e.outcome) << e.chain.what;
  }
}

}  // namespace
