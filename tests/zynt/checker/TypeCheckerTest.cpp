// Declared types, variables and their initialisers, and the symbols whose
// values are computable at compile time; whole models read from text and
// checked by a walk, as an upload does; and models whose types chain type
// names very deep, checked on a thread with a small stack so that a walk
// recursing once per level overflows it.

#include "CheckerFixture.h"

#include "tests/support/SmallStack.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/System.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/SystemBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZYNT::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks declarations, initialisers and whole models, from single calls up to type chains of great
// depth. Declarations builds types by hand and passes them to the checker, and Initialisers
// extends it with a record type and a helper that types an expression before verifying it.
// ModelText parses source text, requires that reading found no error, and then walks the system
// with a new checker. The last test generates long models and loads them on a small stack.
// Expected errors are listed in the order in which they are reported, so reordering declarations
// in a test changes its result.
class Declarations : public CheckerFixture {
 protected:
  // A type node with a recognisable position.
  static type_t at(int32_t start, const type_t& t) {
    // Rebuild the outermost node with the given span.
    const SourceSpan span(start, start + 1);
    // A node without children is rebuilt from its kind alone.
    if (t.childCount() == 0) {
      return type_t::makeBasic(t.nodeKind(), span);
    }
    // A range keeps its bounds beside its base type, so it has to be rebuilt with both; the last
    // return would lose them.
    if (t.nodeKind() == TYPE_RANGE) {
      const auto [lower, upper] = t.bounds();
      return type_t::makeBounded(t[0], lower, upper, span);
    }
    // What is left is taken to be a prefix or qualifier around one child. Only t[0] is carried
    // over, so this helper does not suit records or arrays.
    return type_t::withQualifier(t[0], t.nodeKind(), span);
  }
};

// A global initialiser may use constants but not variables: y is refused, while N + 1 passes
// because N is declared constant.
TEST_F(Declarations, GlobalInitialisersMustBeComputableAtCompileTime) {
  declare("y", basic(TYPE_INT));
  declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(3));
  scope = system.globals().frame;
  declare("x", basic(TYPE_INT), parse("y"));
  declare("z", basic(TYPE_INT), parse("(+ N 1)"));
  ::testing::internal::CaptureStderr();
  check();
  // The checker writes the text of an initialiser that is not computable to standard error.
  // Capturing it keeps the test output quiet and shows that z added nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "y\n");
  EXPECT_THAT(errors(), ElementsAre("$Must_be_computable_at_compile_time @ y"));
}

TEST_F(Declarations, ConstructionTypesTheSystemWideUpdates) {
  declare("i", basic(TYPE_INT));
  declare("x", basic(TYPE_CLOCK));
  declare("b", basic(TYPE_BOOL));
  system.storeBeforeUpdate(parse("(= i 1)"));
  system.storeAfterUpdate(parse("(= b x)"));
  // Making the checker is enough to type the stored updates, so they must be in the system before
  // this call. No walk follows: the error for b = x comes from construction.
  checker();
  EXPECT_EQ(typeName(system.beforeUpdateExpression()), "int");
  EXPECT_THAT(errors(), ElementsAre("$Incompatible_types @ b = x"));
}

TEST_F(Declarations, ArraySizesNeedConstants) {
  declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(3));
  // n has the same initial value as N but is not constant, so its value does not count as known
  // and n - 1 is refused as an upper bound.
  declare("n", basic(TYPE_INT), expression_t::makeInteger(3));
  const type_t bySize = type_t::makeBounded(basic(TYPE_INT), parse("0"), parse("(- N 1)"));
  declare("a", arrayOver(basic(TYPE_INT), bySize));
  const type_t byVariable = type_t::makeBounded(basic(TYPE_INT), parse("0"), parse("(- n 1)"));
  declare("b", arrayOver(basic(TYPE_INT), byVariable));
  check();
  EXPECT_THAT(errors(), ElementsAre("$Must_be_computable_at_compile_time @ n - 1"));
}

TEST_F(Declarations, RangeBoundsMustBeIntegers) {
  // The boolean literal is printed as 1, so the first expected error, at 1, is the lower bound
  // true.
  declare("r", type_t::makeBounded(basic(TYPE_INT), parse("true"), parse("3")));
  declare("x", basic(TYPE_CLOCK));
  // A clock as a bound fails two separate tests, being neither an integer nor computable, and both
  // errors are expected.
  declare("q", type_t::makeBounded(basic(TYPE_INT), parse("0"), parse("x")));
  check();
  EXPECT_THAT(errors(),
              ElementsAre("$Integer_expected @ 1", "$Integer_expected @ x", "$Must_be_computable_at_compile_time @ x"));
}

TEST_F(Declarations, TemplateParametersAreComputableUnlessReferences) {
  TemplateRecord& t = defineTemplate(
      "T", {{"k", constant(basic(TYPE_INT))}, {"kr", reference(constant(basic(TYPE_INT)))}, {"v", basic(TYPE_INT)}});
  // The parameters are reached through the template's frame, so the scope must move there before
  // expressions naming them are parsed.
  scope = t.localDeclarations.frame;
  EXPECT_TRUE(checker().isConstantAtCompileTime(parse("(+ k 1)")));
  // Being constant is not enough: kr is a constant reference and still not computable, whereas the
  // constant value parameter k is.
  EXPECT_FALSE(checker().isConstantAtCompileTime(parse("kr")));
  EXPECT_FALSE(checker().isConstantAtCompileTime(parse("v")));
  EXPECT_TRUE(checker().isConstantAtCompileTime(parse("5")));
}

TEST_F(Declarations, DeclaredTypesAreChecked) {
  struct Case {
    const char* name;
    type_t type;
    std::vector<std::string> errors;
  };
  // The field has its own span, so the expected position 11 shows that the error points at the
  // clock inside the record and not at the record.
  const type_t clockField = at(11, basic(TYPE_CLOCK));
  // Spans are given only where an error is expected, each with a different number, so a position
  // identifies the node that was reported. For the meta clock and the constant channel the span
  // sits on the inner type, because that is where the error is placed; for a misplaced prefix it
  // sits on the prefix itself.
  const Case cases[] = {
      {"record of a clock",
       type_t::makeStructType({basic(TYPE_INT), clockField}, {"i", "c"}),
       {"$This_type_cannot_be_declared_const_or_meta @ 11"}},
      {"urgent int",
       at(12, prefixed(basic(TYPE_INT), PREFIX_URGENT)),
       {"$Prefix_urgent_only_allowed_for_locations_and_channels @ 12"}},
      {"urgent chan", prefixed(basic(TYPE_CHANNEL), PREFIX_URGENT), {}},
      {"broadcast chan", prefixed(basic(TYPE_CHANNEL), PREFIX_BROADCAST), {}},
      {"broadcast int",
       at(13, prefixed(basic(TYPE_INT), PREFIX_BROADCAST)),
       {"$Prefix_broadcast_only_allowed_for_channels @ 13"}},
      {"committed bool",
       at(14, prefixed(basic(TYPE_BOOL), PREFIX_COMMITTED)),
       {"$Prefix_committed_only_allowed_for_locations @ 14"}},
      {"meta int", prefixed(basic(TYPE_INT), PREFIX_META), {}},
      {"meta clock",
       prefixed(at(15, basic(TYPE_CLOCK)), PREFIX_META),
       {"$This_type_cannot_be_declared_const_or_meta @ 15"}},
      {"const chan", constant(at(16, basic(TYPE_CHANNEL))), {"$This_type_cannot_be_declared_const_or_meta @ 16"}},
      {"const int array", constant(arrayOf(range(0, 3), 2)), {}},
      {"range over bool", at(17, range(0, 3, TYPE_BOOL)), {"$Range_over_this_type_not_allowed @ 17"}},
      {"array sized by int",
       type_t::makeArrayType(basic(TYPE_INT), basic(TYPE_INT), SourceSpan(18, 19)),
       {"$Invalid_array_size @ 18"}},
      {"reference to clock", reference(basic(TYPE_CLOCK)), {}},
      {"reference to cost", at(19, reference(basic(TYPE_COST))), {"$Reference_to_this_type_not_allowed @ 19"}},
  };
  for (const Case& c : cases) {
    system.errorRecords.clear();
    checker().verifyTypeDeclaration(c.type, false);
    EXPECT_EQ(errorPositions(), c.errors) << c.name;
  }
}

class Initialisers : public Declarations {
 protected:
  // Field order matters to the tests below: a is position 0 and b is position 1.
  Initialisers() { record = type_t::makeStructType({basic(TYPE_INT), basic(TYPE_INT)}, {"a", "b"}); }

  // Checks init against the declared type and answers the stored
  // initialiser.
  expression_t verify(const type_t& declared, const char* init) {
    expression_t e = parse(init);
    // Typing has to come first, so that verifyInitialiser can compare the types of the elements
    // with the declared one. A failure here is recorded but does not stop the helper.
    EXPECT_TRUE(checker().typeExpression(e)) << init;
    return checker().verifyInitialiser(declared, e);
  }

  type_t record;
};

// Named elements may come in any order, and the stored list follows the fields: b = 1, a = 2 is
// stored as 2, 1. The new list also takes the declared record as its type.
TEST_F(Initialisers, RecordElementsAreOrderedByField) {
  expression_t stored = verify(record, "(list (field b 1) (field a 2))");
  EXPECT_THAT(errors(), IsEmpty());
  ASSERT_EQ(stored.nodeKind(), EXPRESSION_LIST);
  EXPECT_TRUE(stored.valueType() == record);
  EXPECT_EQ(stored.text(), "2, 1");
}

TEST_F(Initialisers, FaultsAreReportedPerElement) {
  // An unnamed element goes to the place after the previous one: following b, the last field, the
  // 2 has nowhere to go and a stays unset. Incomplete_initialiser comes once for each unset field
  // and is placed on the whole list, so the unknown name c, which leaves both a and b unset, gives
  // it twice. A repeated field is reported at its second value.
  struct Case {
    const char* init;
    std::vector<std::string> errors;
  } cases[] = {
      {"(list (field b 1) 2)", {"$Too_many_elements_in_initialiser @ 2", "$Incomplete_initialiser @ 1, 2"}},
      {"(list (field c 1) 2)",
       {"$Unknown_field @ 1", "$Incomplete_initialiser @ 1, 2", "$Incomplete_initialiser @ 1, 2"}},
      {"(list (field a 1) (field a 2) (field b 3))", {"$Multiple_initialisers_for_field @ 2"}},
      {"(list 1 2)", {}},
  };
  for (const auto& c : cases) {
    system.errorRecords.clear();
    verify(record, c.init);
    EXPECT_EQ(errors(), c.errors) << c.init;
  }
}

TEST_F(Initialisers, ListsForScalarsAndArrays) {
  // An integer is not initialised from a list, not even one with a single element; the error is
  // placed on the element.
  verify(basic(TYPE_INT), "(list 1)");
  EXPECT_THAT(errors(), ElementsAre("$Too_many_elements_in_initialiser @ 1"));

  system.errorRecords.clear();
  // Three elements for an array of two are all kept, without an error.
  expression_t stored = verify(arrayOf(basic(TYPE_INT), 2), "(list 1 2 3)");  // length is the compiler's
  EXPECT_THAT(errors(), IsEmpty());
  EXPECT_EQ(stored.operandCount(), 3);

  system.errorRecords.clear();
  verify(arrayOf(basic(TYPE_INT), 2), "(list 1 (field a 2))");
  EXPECT_THAT(errors(), ElementsAre("$Field_name_not_allowed_in_array_initialiser @ 2"));

  system.errorRecords.clear();
  // Each element of an array of records is verified as a record initialiser of its own. The first
  // has both fields, while the second sets only b, so the error is placed on the inner list.
  verify(arrayOf(record, 2), "(list (list 1 2) (list (field b 3)))");
  EXPECT_THAT(errors(), ElementsAre("$Incomplete_initialiser @ 3"));
}

TEST_F(Initialisers, ArrayElementsThatFitAreStoredAsTheyAre) {
  // Integers and booleans are accepted for each other, and integers for clocks. A channel accepts
  // none of them, and each element is then reported separately.
  struct Case {
    type_t element;
    const char* init;
    std::vector<std::string> errors;
  } cases[] = {
      {basic(TYPE_INT), "(list true 2 false)", {}},
      {basic(TYPE_BOOL), "(list 1 true 0)", {}},
      {range(0, 3), "(list 7 1 2)", {}},  // bounds are the compiler's to check
      {basic(TYPE_CLOCK), "(list 1 2 3)", {}},
      {basic(TYPE_CHANNEL),
       "(list 1 2 3)",
       {"$Invalid_initialiser @ 1", "$Invalid_initialiser @ 2", "$Invalid_initialiser @ 3"}},
  };
  for (const Case& c : cases) {
    system.errorRecords.clear();
    const type_t declared = arrayOf(c.element, 3);
    // The parsed tree is kept here, instead of calling verify, because the loop below compares its
    // nodes with the stored ones.
    expression_t init = parse(c.init);
    ASSERT_TRUE(checker().typeExpression(init)) << c.init;
    const expression_t stored = checker().verifyInitialiser(declared, init);
    EXPECT_EQ(errors(), c.errors) << c.init;
    ASSERT_EQ(stored.nodeKind(), EXPRESSION_LIST) << c.init;
    EXPECT_TRUE(stored.valueType() == declared) << c.init;
    // This must stop the test on a wrong count, since the loop reads operands 0 to 2.
    ASSERT_EQ(stored.operandCount(), 3) << c.init;
    for (int32_t i = 0; i < 3; ++i) {
      // The very same node is expected, not an equal copy: an element that is accepted, or even
      // reported, is not wrapped in a conversion.
      EXPECT_TRUE(stored.operand(i).isSameNode(init.operand(i))) << c.init << " element " << i;
    }
  }
}

TEST_F(Initialisers, IncompatibleValueIsInvalid) {
  verify(basic(TYPE_CHANNEL), "1");
  EXPECT_THAT(errors(), ElementsAre("$Invalid_initialiser @ 1"));
  system.errorRecords.clear();
  expression_t same = parse("5");
  checker().typeExpression(same);
  // 5 lies outside the range 0 to 3, yet it is returned as the same node without an error, so only
  // the type is compared here.
  EXPECT_TRUE(checker().verifyInitialiser(range(0, 3), same).isSameNode(same));
  EXPECT_THAT(errors(), IsEmpty());
}

// Runs a model from text through reading and checking. GoogleTest makes a new fixture object for
// each test, so each one starts with an empty system.
class ModelText : public ::testing::Test {
 protected:
  // Reads the model text; checks it when reading found no error.
  void read(const char* text) {
    {
      // The inner block ends the builder's life before the errors are inspected and the walk
      // begins.
      SystemBuilder builder(system);
      parseDocumentText(text, &builder, true);
    }
    // A fatal assertion returns from this helper only. The calling test goes on with an unchecked
    // model and an empty diagnosticText, so its later expectations may fail as well.
    ASSERT_FALSE(system.anyErrors()) << messages(system.errorRecords) << "\n" << text;
    ::testing::internal::CaptureStderr();
    // The checker is made after parsing because its constructor already types the system-wide
    // updates. Construction and walk both lie inside the capture, so the output of either is kept.
    TypeChecker checker(system);
    system.walk(checker);
    diagnosticText = ::testing::internal::GetCapturedStderr();
  }

  // Keeps the messages in the order of the records and drops their positions, so a test does not
  // depend on text offsets.
  static std::vector<std::string> messageList(const std::vector<ErrorRecord>& records) {
    std::vector<std::string> out;
    for (const ErrorRecord& r : records) {
      out.push_back(r.message);
    }
    return out;
  }
  static std::string messages(const std::vector<ErrorRecord>& records) {
    std::string out;
    for (const ErrorRecord& r : records) {
      out += r.message + "\n";
    }
    return out;
  }

  TimedAutomataSystem system;
  // What the check wrote to standard error.
  std::string diagnosticText;
};

TEST_F(ModelText, CheckedModelSetsFlagsAndFunctionSets) {
  // Each flag has its own cause in the text: x < 5 is the strict invariant, y' == 0 stops a clock,
  // x > 2 stands on an edge that sends on the urgent channel u, and y < 3 stands on an edge that
  // receives on the broadcast channel bc. Only the urgent case also gives a warning.
  read(R"(
clock x, y;
int i;
int g;
const int N = 3;
int a[N];
urgent chan u;
broadcast chan bc;
chan c;
int bump(int &p) { g = g + 1; p = p + 1; return p; }
process P() {
  state A { x < 5 }, B { y' == 0 };
  init A;
  trans A -> B { guard x > 2; sync u!; assign i = bump(i); },
        B -> A { guard y < 3; sync bc?; };
}
system P;
)");
  EXPECT_THAT(messageList(system.errorRecords), IsEmpty()) << messages(system.errorRecords);
  EXPECT_THAT(messageList(system.warningRecords), ElementsAre("$Clock_guards_are_not_allowed_on_urgent_edges"));
  EXPECT_TRUE(system.clockGuardOnUrgentEdge);
  EXPECT_TRUE(system.clockGuardOnBroadcastReceive);
  EXPECT_TRUE(system.usesStrictInvariants());
  EXPECT_TRUE(system.usesStoppedClocks());
  EXPECT_TRUE(system.usesStrictControllableGuards());

  const FunctionRecord& bump = system.globals().functions.front();
  // bump assigns both g and its reference parameter p, but only the global is in its write set.
  // The size is asserted first because begin() is dereferenced next.
  ASSERT_EQ(bump.writes.size(), 1u);
  EXPECT_EQ(bump.writes.begin()->name(), "g");
}

TEST_F(ModelText, ErrorsOfAWholeModel) {
  // The errors follow the text: the initialiser n, the array size n, the urgent int, then the
  // invariant x == 1, which is only a guard, the guard x != 3, which is only a constraint, and the
  // synchronisation on the integer c. The statement i; in f gives a warning and no error.
  read(R"(
clock x;
int n = 2;
int i = n;
int b[n];
urgent int d;
int c;
void f() { i; return; }
process P() {
  state A { x == 1 };
  init A;
  trans A -> A { guard x != 3; sync c!; assign i++; };
}
system P;
)");
  EXPECT_THAT(messageList(system.errorRecords),
              ElementsAre("$Must_be_computable_at_compile_time", "$Must_be_computable_at_compile_time",
                          "$Prefix_urgent_only_allowed_for_locations_and_channels",
                          "$Expression_of_type (guard) $cannot_be_used_as_an_invariant",
                          "$Expression_of_type (constraint) $cannot_be_used_as_a_guard", "$Channel_expected"))
      << messages(system.errorRecords);
  EXPECT_THAT(messageList(system.warningRecords), ElementsAre("$Expression_does_not_have_any_effect"));
  // The initialiser that is not computable is shown as text.
  EXPECT_EQ(diagnosticText, "n\n");
}

TEST_F(ModelText, CallOfAWritingFunctionIsASideEffectInAGuard) {
  // Both functions return g, but next also changes it. One error is expected, so the call of peek
  // passes: what decides is what the body writes, not that a function is called.
  read(R"(
int g;
int next() { g++; return g; }
int peek() { return g; }
process P() {
  state A;
  init A;
  trans A -> A { guard peek() > 0; }, A -> A { guard next() > 0; };
}
system P;
)");
  EXPECT_THAT(messageList(system.errorRecords), ElementsAre("$Guard_must_be_side-effect_free"));
}

TEST_F(ModelText, FreeProcessParameters) {
  // k is bounded and passes. The boolean u is not a bounded integer and gives the first error. n
  // is bounded, from 0 to 2, but it decides the size of a, which would be anything from 1 to 3,
  // and that gives the second.
  read(R"(
process P(int[0,3] k, bool u, const int[0,2] n) {
  int a[n + 1];
  state A;
  init A;
}
system P;
)");
  EXPECT_THAT(messageList(system.errorRecords),
              ElementsAre("$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar",
                          "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                          "declaration_or_select_expression"))
      << messages(system.errorRecords);
}

TEST_F(ModelText, FreeReferenceParameterIsReportedAtItsTypeText) {
  // The reference wrapper has no position of its own: the error must
  // still point at the parameter's type in the text.
  const std::string text = "process P(int[0,3] &r) {\n  state A;\n  init A;\n}\nsystem P;\n";
  read(text.c_str());
  // Fatal on purpose, because front() needs a record to exist.
  ASSERT_EQ(system.errorRecords.size(), 1u) << messages(system.errorRecords);
  const ErrorRecord& error = system.errorRecords.front();
  EXPECT_EQ(error.message, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
  // Columns count from 0 and the end is exclusive: the ten characters of "process P(" put the type
  // at 10, and the eight of int[0,3] end at 18, before the &.
  EXPECT_NE(error.text().find("at line 1 column 10 to line 1 column 18"), std::string::npos) << error.text();
}

TEST_F(ModelText, InstanceArguments) {
  // Q1 passes, with a constant for the value and a variable for the reference. Q2 fails on v,
  // which is no constant value, though its w[N] is a valid reference. Q3 fails on w[v], because
  // the index of a referenced element must be constant.
  read(R"(
int v;
int w[2];
const int N = 1;
process T(int p, int &r) {
  state A;
  init A;
}
Q1 = T(N, v);
Q2 = T(v, w[N]);
Q3 = T(N, w[v]);
system Q1, Q2, Q3;
)");
  EXPECT_THAT(messageList(system.errorRecords), ElementsAre("$Incompatible_argument", "$Incompatible_argument"))
      << messages(system.errorRecords);
}

// Number of chained types, T0 to T99999. It has to be large enough for a walk that uses one stack
// frame per level to overflow the small stack.
constexpr int depth = 100000;

struct ChainCase {
  const char* what;
  // Declares the type named prefix + "0".
  std::string first;
  // Declares the type named at level i from the one at level i - 1.
  std::function<std::string(const std::string& previous, const std::string& name)> next;
  // Declarations and a process that use the last type, named by the
  // placeholder "L".
  std::string uses;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, since an empty one is found at
  // every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string chainModel(const ChainCase& c) {
  std::string text = c.first;
  // T0 comes from c.first, so the loop adds depth - 1 declarations, each naming the one before it.
  for (int i = 1; i < depth; ++i) {
    text += c.next("T" + std::to_string(i - 1), "T" + std::to_string(i));
  }
  // Every capital L in the uses is replaced by T99999, so no other name or keyword in them may
  // contain that letter.
  return text + replaceAll(c.uses, "L", "T" + std::to_string(depth - 1));
}

using test_support::runOnSmallStack;

TEST(LongTypeChains, ModelsUsingDeeplyChainedTypeNamesAreCheckedWithoutRecursion) {
  // Completes the models whose uses are declarations only. The clock case brings its own process,
  // since there the deep type is needed in parameters, an invariant and a guard.
  const std::string process = "process P() { state A; init A; }\nsystem P;\n";
  // Variables of the chained types are declared with an initialiser or as
  // parameters: what is under test is the check, not the reader's own
  // tests of declarations.
  const ChainCase cases[] = {
      {"names of a range", "typedef int[0,3] T0;\n",
       [](const std::string& previous, const std::string& name) { return "typedef " + previous + " " + name + ";\n"; },
       "L v = 2, w = 0;\nconst L c = 1;\nmeta L m = 0;\nint a[L];\n"
       "L f(L p, L& q) { L l = p; q = l; return l == c ? v : w; }\n"
       "int g() { return f(v, w) + a[v]; }\n" +
           process},
      {"names of a scalar set", "typedef scalar[3] T0;\n",
       [](const std::string& previous, const std::string& name) { return "typedef " + previous + " " + name + ";\n"; },
       "int a[L];\nbool same(L s, L u) { return s == u && a[s] == a[u]; }\n"
       "L pass(L p, L& u) { u = p; return u; }\n" +
           process},
      {"names of a clock", "typedef clock T0;\n",
       [](const std::string& previous, const std::string& name) { return "typedef " + previous + " " + name + ";\n"; },
       "clock x, y;\nvoid reset(L& z) { z = 0; }\n"
       "process P(L& c, L& d) { state A { c <= 5 }; init A; trans A -> A { guard c == d; assign c = 0; }; }\n"
       "Q = P(x, y);\nsystem Q;\n"},
      {"records of records", "typedef struct { int[0,3] f; } T0;\n",
       [](const std::string& previous, const std::string& name) {
         // One field per record makes the type deep without making it wide: each level still holds
         // a single integer.
         return "typedef struct { " + previous + " f; } " + name + ";\n";
       },
       "void copy(L& r, L q) { r = q; }\nbool same(L r, L q) { return r == q; }\nL pass(L p) { return p; }\n" +
           process},
      {"arrays of arrays", "typedef int[0,3] T0[1];\n",
       [](const std::string& previous, const std::string& name) {
         // The length 1 is needed as well as convenient: with 2 the number of elements would
         // double at each of the levels.
         return "typedef " + previous + " " + name + "[1];\n";
       },
       "void copy(L& r, L q) { r = q; }\nbool same(L r, L q) { return r == q; }\n" + process},
  };
  for (const ChainCase& c : cases) {
    // The text is built on the normal stack, so that only loading, checking and release run on the
    // small one.
    const std::string text = chainModel(c);
    bool accepted = false;
    std::string errors;
    // The model and its types are released on the small stack too.
    runOnSmallStack([&] {
      // The system ends with the lambda, so the errors are turned into strings inside it, and the
      // result and the strings live outside for the expectations.
      TimedAutomataSystem system;
      accepted = loadTextModelBuffer(text.c_str(), system, true);
      for (const ErrorRecord& error : system.errorList()) {
        errors += "  " + error.text() + "\n";
      }
    });
    EXPECT_TRUE(accepted) << c.what << "\n" << errors << "uses:\n" << c.uses;
    // Checked apart from the return value, so that an error recorded for an accepted model also
    // fails the test.
    EXPECT_EQ(errors, "") << c.what << "\nuses:\n" << c.uses;
  }
}

}  // namespace
}  // namespace ZYNT::test
