// The text of a zone: minimal constraints or every finite bound, clocks named
// by the accessor.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "dbm/ClockAccessor.h"
#include "dbm/dbmref.h"

namespace dbm {
namespace {

// Prints zones built by zoneOf through fixed clock names and compares the whole string. The name
// table has four entries, so a case may use dimensions up to 4.
class NamedClocks : public ClockAccessor {
 public:
  std::string clockName(uint32_t clock) const override {
    static const char* names[] = {"t(0)", "x", "y", "z"};
    return names[clock];
  }
};

// A handle made from a dimension alone is empty, so the zone is first opened to all clock values
// >= 0 and then cut.
dbmref_t zoneOf(uint32_t dim, std::initializer_list<Constraint> constraints) {
  dbmref_t z(dim);
  z.assignUnconstrained();
  for (const Constraint& c : constraints)
    z.constrainEntry(c.i, c.j, c.bound);
  return z;
}

TEST(ZoneText, MinimalConstraints) {
  const NamedClocks clocks;
  struct Case {
    dbmref_t zone;
    bool all;
    const char* want;
  } cases[] = {
      {zoneOf(3, {{0, 1, rawNonStrict(-1)}, {1, 0, rawNonStrict(1)}}), false, "(x==1)"},
      {zoneOf(2, {{0, 1, rawStrict(-3)}, {1, 0, rawNonStrict(5)}}), false, "(3<x && x<=5)"},
      {zoneOf(3, {{1, 2, rawStrict(0)}}), true, "(0<=x && 0<y && x<y)"},
      {zoneOf(3, {{1, 2, rawNonStrict(0)}, {2, 1, rawNonStrict(0)}}), false, "(x==y)"},
      {zoneOf(3, {{1, 2, rawNonStrict(2)}, {2, 1, rawNonStrict(-2)}}), false, "(2<=x && x-y==2)"},
      {zoneOf(3, {{1, 2, rawNonStrict(3)}}), false, "(x-y<=3)"},
      {zoneOf(3, {}), false, "true"},
      {dbmref_t(3), false, "false"},
  };
  // Implied bounds show the difference: x < y with x >= 0 gives 0<y, which is printed when all is
  // set.
  for (const Case& c : cases)
    EXPECT_EQ(c.want, c.zone.text(clocks, c.all));
}

}  // namespace
}  // namespace dbm
