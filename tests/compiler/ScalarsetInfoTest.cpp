// Scalar-set information: which variables, clocks and processes the layout
// assigns to each element of each scalar set.

#include "compiler/ScalarsetInfo.h"

#include <sstream>
#include <string>
#include <vector>

#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> names(const std::vector<Variable*>& variables) {
  std::vector<std::string> out;
  for (const Variable* v : variables) {
    out.push_back(v->getName());
  }
  return out;
}

using ScalarsetInfo = CompilerFixture;

// Arrays indexed by plain integers and a process parameter with an integer range create no record.
TEST_F(ScalarsetInfo, ModelsWithoutScalarSetsRecordNothing) {
  compileGlobals("int a[3]; bool b[2][2]; clock c[2];", "process P(const int[0,1] id) { state A; init A; } system P;");
  EXPECT_FALSE(compiler->hasScalarsets());
  EXPECT_TRUE(compiler->getScalarsetInfo()->isEmpty());
}

// A variable whose own type is S goes into the set's data, or its metadata if it is meta. An array
// with S as a dimension is split among the elements instead, whichever dimension that is: element
// 1 gets d[1][0] and d[1][1] from d[S][2], and t[0][1] and t[1][1] from t[2][S].
TEST_F(ScalarsetInfo, ElementsCollectWhatIsLaidOutUnderThem) {
  compileGlobals(
      "typedef scalar[3] S;\n"
      "int[0,9] a[S]; S x; meta S m; clock cs[S]; bool bs[S]; int[0,9] d[S][2]; int[0,9] t[2][S]; S y;");
  ASSERT_TRUE(compiler->hasScalarsets());
  const auto& records = compiler->getScalarsetInfo()->records();
  ASSERT_EQ(records.size(), 1u);
  const ScalarsetRecord& s = records.front();
  EXPECT_EQ(s.size, 3);
  EXPECT_THAT(names(s.data), ElementsAre("x", "y"));
  EXPECT_THAT(names(s.metadata), ElementsAre("m"));
  ASSERT_EQ(s.elements.size(), 3u);
  for (int32_t e = 0; e < 3; ++e) {
    const ScalarsetElement& element = s.elements[static_cast<std::size_t>(e)];
    const std::string k = std::to_string(e);
    EXPECT_EQ(element.id, e);
    EXPECT_THAT(names(element.variables), ElementsAre("a[" + k + "]", "bs[" + k + "]", "d[" + k + "][0]",
                                                      "d[" + k + "][1]", "t[0][" + k + "]", "t[1][" + k + "]"));
    // Elements hold clock numbers rather than variables, so the number is read from the
    // ClockVariable behind the name.
    EXPECT_THAT(element.clocks, ElementsAre(static_cast<ClockVariable*>(variable("cs[" + k + "]"))->clock));
    EXPECT_THAT(element.processes, IsEmpty());
    EXPECT_THAT(element.metaVariables, IsEmpty());
  }
}

// Calls the builder by hand in the order an instantiation would. The globals x and m are compiled
// first, so the record of S already exists and the calls below must add to it instead of opening a
// second one.
TEST_F(ScalarsetInfo, ProcessesAndTheirVariablesBelongToTheElementTheyWereMadeFor) {
  compileGlobals("typedef scalar[2] S; S x; meta S m;");
  ScalarsetInfoBuilder& builder = *compiler->getScalarsetInfo();
  const ZYNT::type_t scalar = global("x")->type;
  const ZYNT::type_t metaScalar = global("m")->type;
  const ZYNT::type_t plain = ZYNT::type_t::makeBasic(ZYNT::TYPE_INT);
  // What the instantiation of a template P(S s) with a local int v and a
  // local meta S w announces, for each element.
  std::vector<ObjectRef<Variable>> made;
  builder.enterDimension(scalar);
  for (int32_t e = 0; e < 2; ++e) {
    // What is added between pushIndex and popIndex is credited to element e of the dimension
    // entered before the loop; each push needs its pop before the next element.
    builder.pushIndex(e);
    // The records hold plain pointers, so made has to keep the variables alive until the checks
    // are done.
    made.emplace_back(new StateVariable(0, 0, 1, "P(" + std::to_string(e) + ").v", 0));
    builder.addStateVariable(plain, made.back());
    made.emplace_back(new MetaVariable(0, 0, 1, "P(" + std::to_string(e) + ").w", 0));
    // The type of w is S itself, so w is listed twice: in the metadata of the set and among the
    // meta variables of the element. The plain int v appears only under its element.
    builder.addMetaVariable(metaScalar, made.back());
    builder.addClock(10 + e);
    builder.addProcess(e);
    builder.popIndex();
  }
  builder.leaveDimension();

  ASSERT_EQ(builder.records().size(), 1u);
  const ScalarsetRecord& s = builder.records().front();
  EXPECT_THAT(names(s.metadata), ElementsAre("m", "P(0).w", "P(1).w"));
  for (int32_t e = 0; e < 2; ++e) {
    const ScalarsetElement& element = s.elements[static_cast<std::size_t>(e)];
    const std::string p = "P(" + std::to_string(e) + ")";
    EXPECT_THAT(element.processes, ElementsAre(e));
    EXPECT_THAT(names(element.variables), ElementsAre(p + ".v"));
    EXPECT_THAT(names(element.metaVariables), ElementsAre(p + ".w"));
    EXPECT_THAT(element.clocks, ElementsAre(10 + e));
  }
}

// S and T have the same size but are separate sets, and the unnamed scalar[4] is a third. The
// records follow the order of first use, and a[S] joins the record that x opened.
TEST_F(ScalarsetInfo, NamedSetsAreOneSetWhereverTheyAreUsed) {
  compileGlobals("typedef scalar[2] S; typedef scalar[2] T; S x; T y; scalar[4] z; int[0,3] a[S];");
  const auto& records = compiler->getScalarsetInfo()->records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_THAT(names(records[0].data), ElementsAre("x"));
  EXPECT_THAT(names(records[1].data), ElementsAre("y"));
  EXPECT_EQ(records[2].size, 4);
  EXPECT_THAT(names(records[0].elements[1].variables), ElementsAre("a[1]"));

  const ZYNT::type_t s = global("x")->type;
  // Qualifiers such as const or reference do not make a different set; a different typedef does.
  EXPECT_TRUE(sameScalarsetType(ZYNT::type_t::withQualifier(s, ZYNT::CONSTANT_VALUE),
                                ZYNT::type_t::withQualifier(s, ZYNT::TYPE_REF)));
  EXPECT_FALSE(sameScalarsetType(s, global("y")->type));
}

TEST_F(ScalarsetInfo, PrintsTheRecords) {
  compileGlobals("typedef scalar[2] S; S x; clock c[S]; int[0,3] a[S];");
  std::ostringstream out;
  compiler->getScalarsetInfo()->print(out);
  // The type text is taken from the symbol, so the expected output does not fix how a scalar type
  // is spelt.
  const std::string type = global("x")->type.text();
  // The clocks of c are 1 and 2 because the reference clock has number 0.
  EXPECT_EQ(out.str(),
            "*** Compiled Scalarset Info ***\n"
            "Number of scalarsets = 1\n"
            "0:\tsize =     2\n"
            "  \ttype =     " +
                type +
                "\n"
                "  \tdata =     {x}\n"
                "  \tmetadata = {}\n"
                "  \telement data:\n"
                "  \t\t0:  \tlocations: {}\n"
                "  \t\t\tvariables: {a[0]}\n"
                "  \t\t\tmeta vars: {}\n"
                "  \t\t\tclocks:    {1}\n"
                "  \t\t1:  \tlocations: {}\n"
                "  \t\t\tvariables: {a[1]}\n"
                "  \t\t\tmeta vars: {}\n"
                "  \t\t\tclocks:    {2}\n");
}

}  // namespace
}  // namespace compilertest
