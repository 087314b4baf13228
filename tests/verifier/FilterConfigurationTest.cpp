/*
 * Checks the table that maps stage names to factory functions, both as constructed and after
 * edits. Most tests register makeA or makeB under a name, change the table, then ask madeBy which
 * factory answers, so a stage's origin shows in its stored letter. The last test instead compares
 * the dynamic type of the stages that an unedited table creates. Each test builds its own table,
 * so edits do not carry over between tests.
 */
#include "verifier/FilterConfiguration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "verifier/ExpansionFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/SuccessorSideFilters.h"

namespace {

// Stages that say which factory made them.
struct MadeBy : pipeline::Connectable {
  explicit MadeBy(std::string factory) : factory(std::move(factory)) {}
  std::string factory;
};
pipeline::Connectable* makeA(FilterConfiguration&, const char*) { return new MadeBy("A"); }
pipeline::Connectable* makeB(FilterConfiguration&, const char*) { return new MadeBy("B"); }

// Which factory the name creates now: "" for none.
std::string madeBy(FilterConfiguration& table, const char* name) {
  // The unique_ptr frees the stage on return. The result is "" both for a name with no entry and
  // for an entry that yields no stage, so tests that must tell these apart also call contains.
  std::unique_ptr<MadeBy> stage = table.createAs<MadeBy>(name);
  return stage == nullptr ? "" : stage->factory;
}

TEST(FilterConfigurationTest, NamesAreComparedByText) {
  FilterConfiguration table;
  table.setFactory(stages::SORTING_FILTER, makeA);
  // The std::string holds its own copy of the characters, so its address differs from that of the
  // constant and a lookup by pointer would fail here.
  const std::string sameText = "sorting-filter";
  EXPECT_EQ(madeBy(table, sameText.c_str()), "A");
  // One character short, then one too many: a comparison that stopped at a common prefix would
  // wrongly return "A".
  EXPECT_EQ(madeBy(table, "sorting-filte"), "");
  EXPECT_EQ(madeBy(table, "sorting-filter2"), "");
}

TEST(FilterConfigurationTest, SetRemoveAndAlias) {
  FilterConfiguration table;
  table.setFactory(stages::COPY_FILTER, makeA);
  table.setFactory(stages::PRIORITY_FILTER, makeB);

  // The first name takes over the factory of the second, so COPY_FILTER goes from A to B.
  table.alias(stages::COPY_FILTER, stages::PRIORITY_FILTER);
  EXPECT_EQ(madeBy(table, stages::COPY_FILTER), "B");
  // The alias copies the factory: a later change of the second name stays there.
  table.setFactory(stages::PRIORITY_FILTER, makeA);
  EXPECT_EQ(madeBy(table, stages::COPY_FILTER), "B");

  table.remove(stages::PRIORITY_FILTER);
  EXPECT_FALSE(table.contains(stages::PRIORITY_FILTER));
  EXPECT_EQ(madeBy(table, stages::PRIORITY_FILTER), "");
  EXPECT_EQ(madeBy(table, stages::COPY_FILTER), "B");
  table.remove(stages::PRIORITY_FILTER);  // removing a missing name does nothing
}

TEST(FilterConfigurationTest, AliasOfAnUnregisteredNameLeavesBothWithoutStage) {
  FilterConfiguration table;
  table.setFactory(stages::SORTING_FILTER, makeA);
  // The alias overwrites makeA with nothing and also leaves an entry for the second name, so
  // contains is true for both while create gives null.
  table.alias(stages::SORTING_FILTER, stages::SYMMETRY_FILTER);
  EXPECT_TRUE(table.contains(stages::SORTING_FILTER));
  EXPECT_TRUE(table.contains(stages::SYMMETRY_FILTER));
  EXPECT_EQ(table.create(stages::SORTING_FILTER), nullptr);
  EXPECT_EQ(table.create(stages::SYMMETRY_FILTER), nullptr);
}

TEST(FilterConfigurationTest, AssignmentReturnsToTheDefaults) {
  const FilterConfiguration defaults;
  FilterConfiguration table;
  table.setFactory(stages::SORTING_FILTER, makeA);
  table.remove(stages::DELAY_FILTER);
  table = defaults;
  EXPECT_FALSE(table.contains(stages::SORTING_FILTER));
  // Compared with the defaults rather than with true, so the test holds whether or not a new table
  // has this name.
  EXPECT_EQ(table.contains(stages::DELAY_FILTER), defaults.contains(stages::DELAY_FILTER));
}

TEST(FilterConfigurationTest, FreshTableHasNoEntriesTheDriverAddsPerJob) {
  FilterConfiguration table;
  for (const char* name : {stages::PROGRESS_FILTER, stages::SORTING_FILTER, stages::SYMMETRY_FILTER,
                           stages::PASSED_WAITING_LIST, stages::PASSED_LIST}) {
    EXPECT_FALSE(table.contains(name)) << name;
    EXPECT_EQ(table.create(name), nullptr) << name;
  }
}

TEST(FilterConfigurationTest, StageOfTheWrongInterfaceIsAFaultOfTheTable) {
  struct Other : pipeline::Connectable {};
  FilterConfiguration table;
  table.setFactory(stages::SORTING_FILTER, makeA);
  // MadeBy and Other are siblings under Connectable, so the created stage cannot be converted to
  // Other.
  EXPECT_THROW(table.createAs<Other>(stages::SORTING_FILTER), Bug);
}

// The stage type the default table makes under a name: exactly T (a
// derived variant would be a different engine).
template <class T>
bool makesExactly(FilterConfiguration& table, const char* name) {
  std::unique_ptr<pipeline::Connectable> stage(table.create(name));
  if (stage == nullptr) {
    return false;
  }
  const pipeline::Connectable& made = *stage;
  // typeid on a reference to a polymorphic object gives its dynamic type, so a subclass of T
  // yields false where a dynamic_cast would succeed.
  return typeid(made) == typeid(T);
}

TEST(FilterConfigurationTest, DefaultTableMakesTheSuccessorSideStages) {
  FilterConfiguration table;
  EXPECT_TRUE(makesExactly<SuccessorFilter>(table, stages::SUCCESSOR_FILTER));
  EXPECT_TRUE(makesExactly<SuccessorFilter>(table, stages::SUCCESSOR_FILTER_LIVENESS));
  EXPECT_TRUE(makesExactly<LazyCopyFilter>(table, stages::COPY_FILTER));
  EXPECT_TRUE(makesExactly<QueryFilter>(table, stages::QUERY_FILTER));
  EXPECT_TRUE(makesExactly<ExpansionFilter>(table, stages::EXPANSION_FILTER));
  EXPECT_TRUE(makesExactly<CanonizeZoneFilter>(table, stages::CANONIZE_FILTER));
}

}  // namespace
