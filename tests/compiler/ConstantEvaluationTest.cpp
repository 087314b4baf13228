// Compile-time evaluation leaves nothing behind, reports its failures as
// compile errors at the failing instruction, and default initial values
// have the shape and values of their declarations.

#include <string>
#include <vector>

#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class ConstantEvaluation : public CompilerFixture {
 protected:
  void SetUp() override {
    compileGlobals(
        "const int Q[3] = {7, 8, 9}; int n;\n"
        "int twice(int v) { return 2 * v; }\n"
        "int read(const int &r) { return r + 1; }");
    // Some code with a non-empty optimiser window precedes each evaluation.
    program().label();
    program().emit(ZYNT::SourceSpan(), OP_PUSH, 1);
  }

  struct Snapshot {
    int32_t code;
    std::vector<int32_t> window;
    std::size_t variables;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() const { return {program().codeSize(), program().window(), system().variables().size()}; }
};

TEST_F(ConstantEvaluation, LeavesCodeWindowAndVariablesAsTheyWere) {
  struct Case {
    const char* source;
    int32_t value;
  } cases[] = {
      {"3 * 4 + 1", 13},
      {"Q[2]", 9},
      // Calls register result storage and temporaries, removed again.
      {"twice(twice(3))", 12},
      {"read(41)", 42},
      {"read(Q[1])", 9},
  };
  for (const Case& c : cases) {
    const ZYNT::expression_t e = expression(c.source);
    const Snapshot before = snapshot();
    EXPECT_EQ(compiler->evaluateConstant(e), c.value) << c.source;
    EXPECT_EQ(snapshot(), before) << c.source;
  }
}

TEST_F(ConstantEvaluation, FailuresAreCompileErrorsAtTheFailingInstruction) {
  struct Case {
    const char* source;
    const char* message;
    // The failing node: the path of operand indices from the root.
    std::vector<int32_t> path;
  } cases[] = {
      {"n + 1", "$Must_be_computable_at_compile_time", {0}},
      {"5 + 1 / (Q[0] - 7)", "Division by zero", {1}},
      {"Q[3 + Q[0] - 7]", "Index out of range", {}},
  };
  for (const Case& c : cases) {
    const ZYNT::expression_t e = expression(c.source);
    ZYNT::expression_t failing = e;
    for (int32_t k : c.path) {
      failing = failing.operand(k);
    }
    const Snapshot before = snapshot();
    ZYNT::SourceSpan span;
    EXPECT_EQ(failureOf([&] { compiler->evaluateConstant(e); }, &span), c.message) << c.source;
    EXPECT_EQ(span, failing.sourceSpan()) << c.source;
    EXPECT_EQ(snapshot(), before) << c.source;
  }
}

// The values of a default initialiser, flattened; lists carry no type and
// every node the no-position span.
std::vector<int32_t> flatten(const ZYNT::expression_t& e) {
  EXPECT_EQ(e.sourceSpan(), ZYNT::SourceSpan());
  if (e.nodeKind() == ZYNT::CONSTANT_VALUE) {
    return {e.intValue()};
  }
  EXPECT_EQ(e.nodeKind(), ZYNT::EXPRESSION_LIST);
  EXPECT_TRUE(e.valueType().isNull());
  std::vector<int32_t> values;
  for (int32_t i = 0; i < e.operandCount(); ++i) {
    for (int32_t v : flatten(e.operand(i))) {
      values.push_back(v);
    }
  }
  return values;
}

using DefaultValues = CompilerFixture;

TEST_F(DefaultValues, AreZeroOrTheBoundNearestToIt) {
  load(
      "int[-3,4] a; int[2,9] b; int[-5,-1] c; bool d; clock e; int[1,5] f[3];\n"
      "typedef struct { int[0,3] x; bool y; } Rec; Rec g; typedef int[3,2] Empty; int h[Empty];\n"
      "typedef scalar[2] S; S s;");
  declareGlobals();
  struct Case {
    const char* name;
    std::vector<int32_t> values;
    bool list;
  } cases[] = {
      {"a", {0}, false},      {"b", {2}, false},   {"c", {-5}, false}, {"d", {0}, false}, {"e", {0}, false},
      {"f", {1, 1, 1}, true}, {"g", {0, 0}, true}, {"h", {}, true},    {"s", {0}, false},
  };
  for (const Case& c : cases) {
    Symbol* s = global(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    compiler->computeSymbolSize(s);
    const ZYNT::expression_t initialiser = compiler->defaultInitialiser(s);
    EXPECT_EQ(initialiser.nodeKind() == ZYNT::EXPRESSION_LIST, c.list) << c.name;
    EXPECT_THAT(flatten(initialiser), ElementsAreArray(c.values)) << c.name;
  }
}

}  // namespace
}  // namespace compilertest
