// Whole models read from text and checked by a walk, as an upload does.

#include "zynt/checker/TypeChecker.h"
#include "zynt/model/System.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/SystemBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ZYNT::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads complete models from text, walks them with a checker and compares the messages, flags and
// function sets that result. Each test calls read once, which builds the model in system, stops if
// reading failed, and otherwise checks it while collecting standard error. The tests then look at
// system and diagnosticText, mostly comparing bare messages without positions.
class ModelText : public ::testing::Test {
 protected:
  // Reads the model text; checks it when reading found no error.
  void read(const char* text) {
    {
      // The block ends the builder's life before the errors are looked at and the walk starts.
      SystemBuilder builder(system);
      parseDocumentText(text, &builder, true);
    }
    // A failed assertion leaves only this helper, not the calling test, which goes on with an
    // unchecked model. It comes before the capture starts, so no capture is left open.
    ASSERT_FALSE(system.anyErrors()) << messages(system.errorRecords) << "\n" << text;
    ::testing::internal::CaptureStderr();
    TypeChecker checker(system);
    system.walk(checker);
    // Fetching the text also ends the capture, so it must follow the walk. What the reader printed
    // earlier is not included.
    diagnosticText = ::testing::internal::GetCapturedStderr();
  }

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

// The invariant x < 5 sets the strict flag and y' == 0 the stopped clock flag. The guard x > 2
// with u! sets both the urgent and the strict controllable flag, and y < 3 with bc? the broadcast
// flag, which brings no warning.
TEST_F(ModelText, CheckedModelSetsFlagsAndFunctionSets) {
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
  // Both g and p are assigned in bump, but p is a reference parameter and is left out of the set.
  ASSERT_EQ(bump.writes.size(), 1u);
  EXPECT_EQ(bump.writes.begin()->name(), "g");
}

// The errors come in the order of the text: the initialiser n, the array size n, the urgent prefix
// on d, then the invariant, guard and synchronisation of the process. The variable n is not const,
// so neither use of it can be computed.
TEST_F(ModelText, ErrorsOfAWholeModel) {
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

// The function next changes g and peek only reads it, so exactly one of the two guards is refused.
TEST_F(ModelText, CallOfAWritingFunctionIsASideEffectInAGuard) {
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

// P is listed in the system line without arguments, which leaves its parameters free. The bool u
// has a type that is not allowed, and n has an allowed type but sizes the array a; k passes.
TEST_F(ModelText, FreeProcessParameters) {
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
  ASSERT_EQ(system.errorRecords.size(), 1u) << messages(system.errorRecords);
  const ErrorRecord& error = system.errorRecords.front();
  EXPECT_EQ(error.message, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
  // Columns count from 0: the text before int[0,3] has 10 characters and the type has 8, which
  // gives 10 to 18.
  EXPECT_NE(error.text().find("at line 1 column 10 to line 1 column 18"), std::string::npos) << error.text();
}

// Q1 passes. Q2 fails because the variable v is given for the value parameter p, and Q3 because
// w[v] is passed by reference with an index that is not constant; w[N] is accepted.
TEST_F(ModelText, InstanceArguments) {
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

}  // namespace
}  // namespace ZYNT::test
