// Equivalence and compatibility of types, and assignable places.

#include "CheckerFixture.h"

namespace ZYNT::test {
namespace {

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
    checker().typeExpression(argument);
    EXPECT_EQ(TypeChecker::isParameterCompatible(c.parameter, argument), c.compatible) << c.name;
  }
}

TEST_F(TypeRelations, PlacesAndUniqueReferences) {
  struct Case {
    const char* expression;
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

}  // namespace
}  // namespace ZYNT::test
