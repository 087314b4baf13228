// The compiled-model fixture that the stage tests build on.
#include "tests/support/CompiledModel.h"

#include <gtest/gtest.h>

namespace modeltest {
namespace {

TEST(CompiledModelTest, CompilesAndAnswersLookups) {
  // Q declares two C -> D edges so that the lookups below have parallel edges to tell apart.
  CompiledModel m(
      "clock x; int[0,5] v = 2; chan c;"
      "process P() { state A, B { x <= 4 }; init A; trans A -> B { guard v > 1; sync c!; assign v = 3; }; }"
      "process Q() { state C, D; init C; trans C -> D { sync c?; }, C -> D { }; }"
      "system P, Q;");
  EXPECT_EQ(m.system().processes().size(), 2u);
  // The last argument picks among parallel edges, counting from 0: with two edges, 0 and 1 are
  // found and 2 throws.
  EXPECT_NE(m.edge("Q", "C", "D", 1), m.edge("Q", "C", "D", 0));
  EXPECT_THROW(m.edge("Q", "C", "D", 2), std::invalid_argument);
  EXPECT_THROW(m.location("P", "Z"), std::invalid_argument);

  // The state is held until releaseState below, so every check that reads it has to come before
  // that call.
  SymbolicState* s = m.initialState();
  EXPECT_EQ(m.locations(*s), "P.A Q.C");
  EXPECT_EQ(m.value(*s, "v"), 2);
  // Evaluation gives an integer, non-zero for true. v is still 2 because the edge that assigns 3
  // is not taken here.
  EXPECT_NE(m.formula("P.A && v == 2 && x >= 0")->evaluate(s), 0);
  EXPECT_EQ(m.formula("Q.D")->evaluate(s), 0);
  System::releaseState(s);
}

TEST(CompiledModelTest, RefusedModelListsItsErrors) {
  try {
    // P declares only state A, so `init B` names an unknown state and the constructor must throw.
    CompiledModel m("process P() { state A; init B; } system P;");
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("model refused"), std::string::npos);
  }
}

TEST(CompiledModelTest, CompilesAModelDocument) {
  // The XmlDocument wrapper selects the XML form; a bare string is read as the text syntax.
  CompiledModel m(XmlDocument{
      "<nta><declaration>chan c;</declaration>"
      "<template><name>P</name><declaration>clock x;</declaration>"
      "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt; 2</label>"
      "<label kind=\"synchronisation\">c!</label></transition></template>"
      "<system>Q = P(); system P, Q;</system></nta>"});
  // One template yields both processes: the instance Q = P() and P itself.
  EXPECT_EQ(m.system().processes().size(), 2u);
  EXPECT_EQ(m.edge("Q", "A", "B")->syncText, "c!");
}

TEST(CompiledModelTest, RefusedModelDocumentListsItsErrors) {
  try {
    // The template has a location but no init element.
    CompiledModel m(XmlDocument{"<nta><template><name>P</name><location id=\"a\"/></template></nta>"});
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("$Missing_initial_location"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace modeltest
