#include "zynt/model/NodeKind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace ZYNT;

namespace {

// Known answers at the ends of the expression kinds and of the type kinds: a
// name table shifted by one entry fails here.
TEST(NodeKind, NamesAreTheMembersNames) {
  const struct {
    NodeKind kind;
    const char* name;
  } cases[] = {
      {ADD, "ADD"},
      {CLOCK_RATE, "CLOCK_RATE"},
      {EXISTS_EVENTUALLY, "EXISTS_EVENTUALLY"},
      {RESERVED_KIND_63, "RESERVED_KIND_63"},
      {REAL_LITERAL, "REAL_LITERAL"},
      {TYPE_UNKNOWN, "TYPE_UNKNOWN"},
      {TYPE_LSC_INSTANCE, "TYPE_LSC_INSTANCE"},
      {MITL_FORMULA, "MITL_FORMULA"},
      {MITL_ATOM, "MITL_ATOM"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(nodeKindName(c.kind), nullptr) << c.name;
    EXPECT_STREQ(nodeKindName(c.kind), c.name);
  }
  EXPECT_EQ(nodeKindName(static_cast<NodeKind>(-1)), nullptr);
  EXPECT_EQ(nodeKindName(static_cast<NodeKind>(nodeKindCount)), nullptr);
}

TEST(NodeKind, EveryKindHasItsOwnName) {
  std::set<std::string> names;
  for (int32_t kind = 0; kind < nodeKindCount; ++kind) {
    const char* name = nodeKindName(static_cast<NodeKind>(kind));
    ASSERT_NE(name, nullptr) << kind;
    EXPECT_TRUE(names.insert(name).second) << "two kinds named " << name;
  }
}

}  // namespace
