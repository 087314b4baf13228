// Declarations of variables whose types chain type names, records or arrays
// very deep: the reader's initialiser checks and the template's dependency
// gathering walk such types on a thread with a small stack, and report just
// what they report for a short chain of the same kind.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/SmallStack.h"
#include "zynt/model/System.h"
#include "zynt/reader/ModelEntryPoints.h"

namespace {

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

std::string recordOf(const std::string& previous, const std::string& name) {
  return "typedef struct { " + previous + " f; } " + name + ";\n";
}

std::string arrayOf(const std::string& previous, const std::string& name) {
  return "typedef " + previous + " " + name + "[1];\n";
}

std::string chainModel(const ChainCase& c, int depth) {
  std::string text = c.first;
  for (int i = 1; i < depth; ++i) {
    text += c.next("T" + std::to_string(i - 1), "T" + std::to_string(i));
  }
  const std::string last = "T" + std::to_string(depth - 1);
  std::string uses = c.uses;
  for (std::size_t at = uses.find('L'); at != std::string::npos; at = uses.find('L', at + last.size())) {
    uses.replace(at, 1, last);
  }
  return text + uses;
}

using test_support::runOnSmallStack;

// Whether the model was accepted, then each error as its message and the
// source text it spans, so that chains of different lengths compare equal.
std::string loadOnSmallStack(const std::string& text) {
  std::string outcome;
  // The model and its types are released on the small stack too.
  runOnSmallStack([&] {
    ZYNT::TimedAutomataSystem system;
    outcome = ZYNT::loadTextModelBuffer(text.c_str(), system, true) ? "accepted\n" : "refused\n";
    for (const ZYNT::ErrorRecord& error : system.errorList()) {
      const bool spanned = error.startOffset >= 0 && error.endOffset >= error.startOffset &&
                           static_cast<std::size_t>(error.endOffset) <= text.size();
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
    const std::string shortChain = loadOnSmallStack(chainModel(c, 3));
    const std::string longChain = loadOnSmallStack(chainModel(c, 100000));
    EXPECT_EQ(longChain, shortChain) << c.what << "\nuses:\n" << c.uses;
  }
}

TEST(BuilderLongTypes, ShortChainsGiveTheExpectedOutcome) {
  // The comparisons above mean something only if the short chains do what
  // a declaration of their bottom type does.
  struct Expectation {
    ChainCase chain;
    std::string outcome;
  };
  const std::string process = "process P() { state A; init A; }\nsystem P;\n";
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
    EXPECT_EQ(loadOnSmallStack(chainModel(e.chain, 3)), e.outcome) << e.chain.what;
  }
}

}  // namespace
