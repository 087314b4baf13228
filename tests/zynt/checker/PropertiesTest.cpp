// The check of query formulas against a checked model.

#include "CheckerFixture.h"
#include "zynt/model/Statement.h"

#include <gmock/gmock.h>

namespace ZYNT::test {
namespace {

// Checks query formulas against a model that was already walked once. The constructor declares the
// names and the function bump, then walks the model, which must come first because a call in a
// query is judged by what the function was found to write. Each test passes one parsed formula to
// verifyProperty on a separate checker and compares the errors in order.
class Properties : public CheckerFixture {
 protected:
  Properties() {
    declare("x", basic(TYPE_CLOCK));
    declare("y", basic(TYPE_CLOCK));
    declare("i", basic(TYPE_INT));
    declare("p", basic(TYPE_BOOL));
    declare("q", basic(TYPE_BOOL));
    FunctionRecord& bump = defineFunction("bump", basic(TYPE_INT), {});
    // Names are looked up in scope while parsing, so it points at the function's body for this one
    // expression and must go back to the globals before the formulas are read.
    scope = bump.body->frame;
    bump.body->pushBack(new ReturnStatement(parse("(++x i)")));
    scope = system.globals().frame;
    // Upload: the model is walked once; queries use another checker.
    TypeChecker upload(system);
    system.walk(upload);
  }
};

struct PropertyCase {
  const char* formula;
  std::vector<std::string> errors;
};

// GoogleTest finds this overload by the argument's type and shows the formula as the parameter's
// value instead of its raw bytes.
void PrintTo(const PropertyCase& c, std::ostream* out) { *out << c.formula; }

class PropertyTable : public Properties, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTable, IsCheckedAsAFormula) {
  const PropertyCase& c = GetParam();
  checker().verifyProperty(parse(c.formula));
  EXPECT_EQ(errors(), c.errors) << c.formula;
}

const PropertyCase properties[] = {
    {"(E<> (> x 3))", {}},
    {"(A[] (|| p (< x 2)))", {}},
    {"(E<> (!= x y))", {}},
    {"(E<> (A[] p))", {"$Nesting_of_path_quantifiers_is_not_allowed @ A[] p"}},
    {"(--> p q)", {}},
    {"(--> p (A[] q))", {"$Nesting_of_path_quantifiers_is_not_allowed @ A[] q"}},
    {"(sup p (list x i))", {}},
    {"(Pr<>? x 1 100 (== i 1))", {}},
    {"(E<> (== (call bump) 1))", {"$Property_must_be_side-effect_free @ E<> bump() == 1"}},
    {"(E<> (A[] (== (x++ i) 1)))",
     {"$Property_must_be_side-effect_free @ E<> A[] i++ == 1",
      "$Nesting_of_path_quantifiers_is_not_allowed @ A[] i++ == 1"}},
    {"(E<> (' x))", {"$Type_error @ E<> x'"}},
    {"(E<> (= i 1))", {"$Property_must_be_side-effect_free @ E<> i = 1"}},
};
INSTANTIATE_TEST_SUITE_P(Queries, PropertyTable, ::testing::ValuesIn(properties));

TEST_F(Properties, ARateIsNeitherFormulaNorStatePredicate) {
  // A rate is neither a formula nor a state predicate.
  checker().verifyProperty(parse("(' x)"));
  // The second error names x, the operand of the rate, and not the whole formula.
  EXPECT_EQ(errors(), (std::vector<std::string>{"$Property_must_be_a_valid_formula @ x'",
                                                "$Nesting_of_path_quantifiers_is_not_allowed @ x"}));
}

}  // namespace
}  // namespace ZYNT::test
