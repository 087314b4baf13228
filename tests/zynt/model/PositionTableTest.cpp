#include "zynt/model/PositionTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

using namespace ZYNT;

namespace {

TEST(PositionTable, FindsTheLastEntryAtOrBefore) {
  PositionTable table;
  EXPECT_THROW(
      try { table.find(0); } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No positions have been added");
        throw;
      },
      std::logic_error);
  table.add(1, 0, 1, "first");
  table.add(10, 0, 1, "second");
  table.add(10, 0, 1, "third");
  struct Case {
    uint32_t position;
    const char* path;
  } cases[] = {{0, "first"}, {9, "first"}, {10, "third"}, {11, "third"}, {0x7fffffff, "third"}};
  for (const Case& c : cases) {
    EXPECT_EQ(table.find(c.position).path, c.path) << c.position;
  }
  try {
    table.add(5, 0, 1, "lower");
    ADD_FAILURE() << "lower position accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Positions must be monotonically increasing");
  }
  EXPECT_EQ(table.size(), 3u);
}

// The lines of one text share their path; a path that comes back after
// another is kept again. Every entry still answers its own path and line.
TEST(PositionTable, LinesOfOneTextShareTheirPath) {
  PositionTable table;
  table.add(1, 0, 1, "/nta/declaration");
  table.add(5, 4, 2, "/nta/declaration");
  table.add(9, 8, 3, "/nta/declaration");
  table.add(20, 0, 1, "/nta/template[1]/name");
  table.add(30, 0, 1, "/nta/declaration");
  EXPECT_EQ(table.size(), 5u);
  EXPECT_EQ(table.pathCount(), 3u);
  EXPECT_EQ(table.lastPosition(), 30u);
  struct Case {
    uint32_t position;
    int32_t line;
    int32_t offset;
    const char* path;
  } cases[] = {{1, 1, 0, "/nta/declaration"},
               {7, 2, 4, "/nta/declaration"},
               {19, 3, 8, "/nta/declaration"},
               {20, 1, 0, "/nta/template[1]/name"},
               {31, 1, 0, "/nta/declaration"}};
  for (const Case& c : cases) {
    const PositionEntry e = table.find(c.position);
    EXPECT_EQ(e.path, c.path) << c.position;
    EXPECT_EQ(e.line, c.line) << c.position;
    EXPECT_EQ(e.offset, c.offset) << c.position;
  }
}

}  // namespace
