// Equivalence and compatibility of types, and assignable places; relations
// and type classes of types that chain type names very deep, judged on a
// thread with a small stack so that a walk recursing once per level
// overflows it.

#include "CheckerFixture.h"

#include "tests/support/SmallStack.h"
#include "zynt/checker/TypeClasses.h"

#include <gtest/gtest.h>

#include <functional>

namespace ZYNT::test {
namespace {

// Runs tables of types, arguments and expressions through the checker's predicates and compares
// each verdict with the expected one. The fixture declares the names that the expression texts
// use, and those tests follow one path: parse the text, let the checker put types on the
// expression, then ask the predicate. The last test builds chains of types on the ordinary stack,
// judges and releases them on a small one, and reads the verdicts afterwards.
class TypeRelations : public CheckerFixture {
 protected:
  TypeRelations() {
    declare("i", basic(TYPE_INT));
    declare("j", basic(TYPE_INT));
    declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(1));
    declare("a", arrayOf(basic(TYPE_INT), 3));
    declare("b", basic(TYPE_BOOL));
    declare("s", S);
  }

  // S and T have the same range 0 to 2 and differ in their label alone, so arrays over S and
  // arrays over T can be told apart by the label and nothing else.
  const type_t S = type_t::makeLabelled(range(0, 2, TYPE_SCALAR), "S");
  const type_t T = type_t::makeLabelled(range(0, 2, TYPE_SCALAR), "T");
};

TEST_F(TypeRelations, Equivalence) {
  const type_t urgent = prefixed(basic(TYPE_CHANNEL), PREFIX_URGENT);
  const type_t broadcast = prefixed(basic(TYPE_CHANNEL), PREFIX_BROADCAST);
  struct Case {
    const char* name;
    type_t a, b;
    bool equivalent;
  } cases[] = {
      {"same ranges", range(0, 3), range(0, 3), true},
      {"different ranges", range(0, 3), range(0, 4), false},
      {"int and range", basic(TYPE_INT), range(0, 3), true},
      {"const int and int", constant(basic(TYPE_INT)), basic(TYPE_INT), true},
      {"urgent broadcast and urgent", prefixed(broadcast, PREFIX_URGENT), urgent, true},
      {"broadcast and plain channel", broadcast, basic(TYPE_CHANNEL), false},
      {"records with different field names", type_t::makeStructType({basic(TYPE_INT), basic(TYPE_BOOL)}, {"a", "b"}),
       type_t::makeStructType({basic(TYPE_INT), basic(TYPE_BOOL)}, {"a", "c"}), false},
      {"records alike", type_t::makeStructType({range(0, 1)}, {"a"}), type_t::makeStructType({range(0, 1)}, {"a"}),
       true},
      {"arrays over one scalar set", arrayOver(basic(TYPE_INT), S), arrayOver(basic(TYPE_INT), S), true},
      {"arrays over two scalar sets", arrayOver(basic(TYPE_INT), S), arrayOver(basic(TYPE_INT), T), false},
      {"arrays of different lengths", arrayOf(basic(TYPE_INT), 2), arrayOf(basic(TYPE_INT), 3), false},
      {"clock and int", basic(TYPE_CLOCK), basic(TYPE_INT), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeChecker::areEquivalent(c.a, c.b), c.equivalent) << c.name;
    EXPECT_EQ(TypeChecker::areEquivalent(c.b, c.a), c.equivalent) << c.name << " (swapped)";
  }
}

// A non-constant reference needs a variable it may write, so i + 1 and the constant N are refused
// there, while a constant reference or a value parameter takes i + 1. Passing by value is looser
// about types too: the bool b fits an int value but not an int reference.
TEST_F(TypeRelations, ParameterCompatibility) {
  struct Case {
    const char* name;
    type_t parameter;
    const char* argument;
    bool compatible;
  } cases[] = {
      {"expression for reference", reference(basic(TYPE_INT)), "(+ i 1)", false},
      {"expression for constant reference", reference(constant(basic(TYPE_INT))), "(+ i 1)", true},
      {"expression for value", basic(TYPE_INT), "(+ i 1)", true},
      {"scalar variable for scalar reference", reference(S), "s", true},
      {"int variable for scalar reference", reference(S), "i", false},
      {"bool variable for int reference", reference(basic(TYPE_INT)), "b", false},
      {"bool for int value", basic(TYPE_INT), "b", true},
      {"constant for reference", reference(basic(TYPE_INT)), "N", false},
  };
  for (const auto& c : cases) {
    expression_t argument = parse(c.argument);
    // isParameterCompatible is static and gets no checker, so the types it judges by must be put
    // on the argument first.
    checker().typeExpression(argument);
    EXPECT_EQ(TypeChecker::isParameterCompatible(c.parameter, argument), c.compatible) << c.name;
  }
}

TEST_F(TypeRelations, PlacesAndUniqueReferences) {
  struct Case {
    const char* expression;
    // The two answers are independent. N is one fixed place that may not be written; a[i] may be
    // written, but which element it is depends on i, whereas a[2] and a[N] are fixed. The
    // conditional may stand for i or for j, so it is not unique. Postfix increment of i counts as
    // a value, prefix increment as i itself.
    bool modifiable, unique;
  } cases[] = {
      {"i", true, true},        {"N", false, true},          {"([] a i)", true, false}, {"([] a 2)", true, true},
      {"([] a N)", true, true}, {"(?: b i j)", true, false}, {"(x++ i)", false, false}, {"(++x i)", true, true},
      {"(, i j)", true, true},  {"(+ i 1)", false, false},
  };
  for (const auto& c : cases) {
    expression_t e = parse(c.expression);
    checker().typeExpression(e);
    EXPECT_EQ(TypeChecker::isModifiableLValue(e), c.modifiable) << c.expression;
    EXPECT_EQ(checker().isUniqueReference(e), c.unique) << c.expression;
  }
}

// A walk that takes one stack frame per level would need 100000 frames here, which is 4.8 MB even
// at 48 bytes each.
constexpr int depth = 100000;

using test_support::runOnSmallStack;

using LongTypeChainRelations = CheckerFixture;

// Chains of labelled records and arrays are built directly: a model can only
// hold variables of such types where the reader's own declaration checks
// walk them too.
TEST_F(LongTypeChainRelations, RelationsAndClassesWalkDeepTypesWithoutRecursion) {
  struct Case {
    const char* what;
    type_t innermost;
    // Differs from innermost so that only a walk to the bottom tells the
    // two chains apart.
    type_t otherInnermost;
    std::function<type_t(const type_t& inner)> wrap;
    bool holdsClocks;
    bool validReturn;
    bool sameScalar;
  };
  // Every level gets the same label, so the names say nothing about where two chains differ.
  const auto label = [](const type_t& inner) { return type_t::makeLabelled(inner, "T"); };
  const Case cases[] = {
      {"names of a range", range(0, 3), range(0, 4), label, false, true, false},
      {"names of a scalar set", range(0, 2, TYPE_SCALAR), range(0, 3, TYPE_SCALAR), label, false, true, true},
      {"names of records", range(0, 3), range(0, 4),
       [&](const type_t& inner) { return label(type_t::makeStructType({inner}, {"f"})); }, false, true, false},
      {"names of arrays", range(0, 3), range(0, 4), [&](const type_t& inner) { return label(arrayOf(inner, 1)); },
       false, false, false},
      {"names of arrays of clocks", basic(TYPE_CLOCK), basic(TYPE_INT),
       [&](const type_t& inner) { return label(arrayOf(inner, 1)); }, true, false, false},
  };
  for (const Case& c : cases) {
    type_t chain = c.innermost;
    // twin repeats the wrapping instead of copying chain: the two share only the innermost type,
    // so finding them equal takes more than comparing handles at the top.
    type_t twin = c.innermost;
    type_t other = c.otherInnermost;
    for (int i = 0; i < depth; ++i) {
      chain = c.wrap(chain);
      twin = c.wrap(twin);
      other = c.wrap(other);
    }
    // Each result starts as the opposite of what is expected, so a verdict that was not written
    // fails the checks below.
    bool equivalent = false, compatible = false, otherEquivalent = true, clocks = !c.holdsClocks;
    bool value = false, validReturn = !c.validReturn, sameScalar = !c.sameScalar, otherSameScalar = true;
    runOnSmallStack([&] {
      equivalent = TypeChecker::areEquivalent(chain, twin);
      compatible = TypeChecker::areAssignmentCompatible(chain, twin);
      otherEquivalent = TypeChecker::areEquivalent(chain, other);
      clocks = holdsClockValues(chain);
      value = isValueType(chain);
      validReturn = isValidReturnType(chain);
      sameScalar = TypeChecker::sameScalarType(chain, twin);
      otherSameScalar = TypeChecker::sameScalarType(chain, other);
      checker().verifyTypeDeclaration(chain, false);
      // The chains are released here so that their destruction, too, runs on the small stack; a
      // destructor recursing once per level would overflow it.
      chain = twin = other = type_t();
    });
    EXPECT_TRUE(equivalent) << c.what;
    EXPECT_TRUE(compatible) << c.what;
    EXPECT_FALSE(otherEquivalent) << c.what;
    EXPECT_EQ(clocks, c.holdsClocks) << c.what;
    EXPECT_TRUE(value) << c.what;
    EXPECT_EQ(validReturn, c.validReturn) << c.what;
    EXPECT_EQ(sameScalar, c.sameScalar) << c.what;
    EXPECT_FALSE(otherSameScalar) << c.what;
    // verifyTypeDeclaration reports through the fixture's errors instead of a result. Nothing in
    // the loop clears them, so an error from one row also fails the rows after it.
    EXPECT_TRUE(errors().empty()) << c.what << ": " << ::testing::PrintToString(errors());
  }
}

}  // namespace
}  // namespace ZYNT::test
