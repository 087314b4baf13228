// Models whose types chain type names very deep, checked on a thread with a
// small stack so that a walk recursing once per level overflows it.

#include "CheckerFixture.h"

#include "tests/support/SmallStack.h"
#include "zynt/checker/TypeClasses.h"
#include "zynt/model/System.h"
#include "zynt/reader/ModelEntryPoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZYNT::test {
namespace {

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
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string chainModel(const ChainCase& c) {
  std::string text = c.first;
  for (int i = 1; i < depth; ++i) {
    text += c.next("T" + std::to_string(i - 1), "T" + std::to_string(i));
  }
  return text + replaceAll(c.uses, "L", "T" + std::to_string(depth - 1));
}

using test_support::runOnSmallStack;

TEST(LongTypeChains, ModelsUsingDeeplyChainedTypeNamesAreCheckedWithoutRecursion) {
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
         return "typedef struct { " + previous + " f; } " + name + ";\n";
       },
       "void copy(L& r, L q) { r = q; }\nbool same(L r, L q) { return r == q; }\nL pass(L p) { return p; }\n" +
           process},
      {"arrays of arrays", "typedef int[0,3] T0[1];\n",
       [](const std::string& previous, const std::string& name) {
         return "typedef " + previous + " " + name + "[1];\n";
       },
       "void copy(L& r, L q) { r = q; }\nbool same(L r, L q) { return r == q; }\n" + process},
  };
  for (const ChainCase& c : cases) {
    const std::string text = chainModel(c);
    bool accepted = false;
    std::string errors;
    // The model and its types are released on the small stack too.
    runOnSmallStack([&] {
      TimedAutomataSystem system;
      accepted = loadTextModelBuffer(text.c_str(), system, true);
      for (const ErrorRecord& error : system.errorList()) {
        errors += "  " + error.text() + "\n";
      }
    });
    EXPECT_TRUE(accepted) << c.what << "\n" << errors << "uses:\n" << c.uses;
    EXPECT_EQ(errors, "") << c.what << "\nuses:\n" << c.uses;
  }
}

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
    type_t twin = c.innermost;
    type_t other = c.otherInnermost;
    for (int i = 0; i < depth; ++i) {
      chain = c.wrap(chain);
      twin = c.wrap(twin);
      other = c.wrap(other);
    }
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
    EXPECT_TRUE(errors().empty()) << c.what << ": " << ::testing::PrintToString(errors());
  }
}

}  // namespace
}  // namespace ZYNT::test
