// Declared types, variables and their initialisers, and the symbols whose
// values are computable at compile time.

#include "CheckerFixture.h"

#include <gmock/gmock.h>

namespace ZYNT::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds declarations through the model API, runs the checker on them and compares the diagnostics
// it records. Some tests walk the whole model with check(); others call one checker method
// directly on a type or initialiser. Diagnostics collect in system.errorRecords, so tests that
// check several inputs clear it in between. Expressions are traced by the span the parser gives
// them, while type nodes get a known start position from at(). The Initialisers tests add a
// two-field record and a helper that types an initialiser before verifying it.
class Declarations : public CheckerFixture {
 protected:
  // A type node with a recognisable position.
  static type_t at(int32_t start, const type_t& t) {
    // Rebuild the outermost node with the given span.
    const SourceSpan span(start, start + 1);
    if (t.childCount() == 0) {
      return type_t::makeBasic(t.nodeKind(), span);
    }
    // A range carries its bounds besides its base type, so both must be handed on when the node is
    // rebuilt.
    if (t.nodeKind() == TYPE_RANGE) {
      const auto [lower, upper] = t.bounds();
      return type_t::makeBounded(t[0], lower, upper, span);
    }
    // Any other node is rebuilt around its first child alone, so pass only one-child nodes such as
    // const, reference or prefix types.
    return type_t::withQualifier(t[0], t.nodeKind(), span);
  }
};

TEST_F(Declarations, GlobalInitialisersMustBeComputableAtCompileTime) {
  declare("y", basic(TYPE_INT));
  declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(3));
  scope = system.globals().frame;
  declare("x", basic(TYPE_INT), parse("y"));
  declare("z", basic(TYPE_INT), parse("(+ N 1)"));
  ::testing::internal::CaptureStderr();
  // Capturing starts just before the walk, so the text holds only what the walk prints: the
  // offending initialiser and a newline.
  check();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "y\n");
  EXPECT_THAT(errors(), ElementsAre("$Must_be_computable_at_compile_time @ y"));
}

TEST_F(Declarations, ConstructionTypesTheSystemWideUpdates) {
  declare("i", basic(TYPE_INT));
  declare("x", basic(TYPE_CLOCK));
  declare("b", basic(TYPE_BOOL));
  system.storeBeforeUpdate(parse("(= i 1)"));
  system.storeAfterUpdate(parse("(= b x)"));
  // No walk follows: obtaining the checker is enough to type both updates, so they must be stored
  // before this call.
  checker();
  EXPECT_EQ(typeName(system.beforeUpdateExpression()), "int");
  EXPECT_THAT(errors(), ElementsAre("$Incompatible_types @ b = x"));
}

// Both N and n start at 3, but only N is constant. The error blames the bound n - 1, not the
// array.
TEST_F(Declarations, ArraySizesNeedConstants) {
  declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(3));
  declare("n", basic(TYPE_INT), expression_t::makeInteger(3));
  const type_t bySize = type_t::makeBounded(basic(TYPE_INT), parse("0"), parse("(- N 1)"));
  declare("a", arrayOver(basic(TYPE_INT), bySize));
  const type_t byVariable = type_t::makeBounded(basic(TYPE_INT), parse("0"), parse("(- n 1)"));
  declare("b", arrayOver(basic(TYPE_INT), byVariable));
  check();
  EXPECT_THAT(errors(), ElementsAre("$Must_be_computable_at_compile_time @ n - 1"));
}

// The literal true prints as 1 and is computable, so it draws one error; the clock x is neither
// integer nor computable and draws two.
TEST_F(Declarations, RangeBoundsMustBeIntegers) {
  declare("r", type_t::makeBounded(basic(TYPE_INT), parse("true"), parse("3")));
  declare("x", basic(TYPE_CLOCK));
  declare("q", type_t::makeBounded(basic(TYPE_INT), parse("0"), parse("x")));
  check();
  EXPECT_THAT(errors(),
              ElementsAre("$Integer_expected @ 1", "$Integer_expected @ x", "$Must_be_computable_at_compile_time @ x"));
}

TEST_F(Declarations, TemplateParametersAreComputableUnlessReferences) {
  TemplateRecord& t = defineTemplate(
      "T", {{"k", constant(basic(TYPE_INT))}, {"kr", reference(constant(basic(TYPE_INT)))}, {"v", basic(TYPE_INT)}});
  // The parameters live in the template's own frame, so parse finds k, kr and v only after this
  // switch.
  scope = t.localDeclarations.frame;
  EXPECT_TRUE(checker().isConstantAtCompileTime(parse("(+ k 1)")));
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
  const type_t clockField = at(11, basic(TYPE_CLOCK));
  // The positions show which node is blamed: the prefix itself for "urgent int" (12), but the
  // inner clock for "meta clock" (15) and the field's type for the record (11).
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
  Initialisers() { record = type_t::makeStructType({basic(TYPE_INT), basic(TYPE_INT)}, {"a", "b"}); }

  // Checks init against the declared type and answers the stored
  // initialiser.
  expression_t verify(const type_t& declared, const char* init) {
    expression_t e = parse(init);
    EXPECT_TRUE(checker().typeExpression(e)) << init;
    return checker().verifyInitialiser(declared, e);
  }

  type_t record;
};

// Written as b = 1, a = 2, the list is stored in field order a, b and so prints as "2, 1".
TEST_F(Initialisers, RecordElementsAreOrderedByField) {
  expression_t stored = verify(record, "(list (field b 1) (field a 2))");
  EXPECT_THAT(errors(), IsEmpty());
  ASSERT_EQ(stored.nodeKind(), EXPRESSION_LIST);
  EXPECT_TRUE(stored.valueType() == record);
  EXPECT_EQ(stored.text(), "2, 1");
}

// An unnamed element takes the field after the previous one: following b, the 2 has no field left,
// and a stays unset. With the unknown field c, neither a nor b gets a value, hence one incomplete
// message for each.
TEST_F(Initialisers, FaultsAreReportedPerElement) {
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
  verify(basic(TYPE_INT), "(list 1)");
  EXPECT_THAT(errors(), ElementsAre("$Too_many_elements_in_initialiser @ 1"));

  system.errorRecords.clear();
  expression_t stored = verify(arrayOf(basic(TYPE_INT), 2), "(list 1 2 3)");  // length is the compiler's
  EXPECT_THAT(errors(), IsEmpty());
  // The surplus third element is kept in the stored list, not cut to the declared size of 2.
  EXPECT_EQ(stored.operandCount(), 3);

  system.errorRecords.clear();
  verify(arrayOf(basic(TYPE_INT), 2), "(list 1 (field a 2))");
  EXPECT_THAT(errors(), ElementsAre("$Field_name_not_allowed_in_array_initialiser @ 2"));

  system.errorRecords.clear();
  // The first inner list fills both fields; the second sets only b, so the error blames that list,
  // whose text is "3".
  verify(arrayOf(record, 2), "(list (list 1 2) (list (field b 3)))");
  EXPECT_THAT(errors(), ElementsAre("$Incomplete_initialiser @ 3"));
}

TEST_F(Initialisers, IncompatibleValueIsInvalid) {
  verify(basic(TYPE_CHANNEL), "1");
  EXPECT_THAT(errors(), ElementsAre("$Invalid_initialiser @ 1"));
  system.errorRecords.clear();
  expression_t same = parse("5");
  checker().typeExpression(same);
  // The value 5 lies outside 0..3 yet is accepted here, and the very same node comes back, not a
  // copy.
  EXPECT_TRUE(checker().verifyInitialiser(range(0, 3), same).isSameNode(same));
  EXPECT_THAT(errors(), IsEmpty());
}

}  // namespace
}  // namespace ZYNT::test
