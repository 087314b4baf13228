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

}  // namespace
