#include "zynt/model/PositionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// The plain table every compact one must answer like: all entries as given.
struct PlainPositionTable {
  std::vector<PositionEntry> entries;

  // The last entry at or before position, else the first.
  PositionEntry find(uint32_t position) const {
    auto after = std::upper_bound(entries.begin(), entries.end(), position,
                                  [](uint32_t p, const PositionEntry& e) { return p < e.position; });
    return after == entries.begin() ? entries.front() : *(after - 1);
  }
  size_t pathChanges() const {
    size_t changes = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      changes += i == 0 || entries[i].path != entries[i - 1].path;
    }
    return changes;
  }
  std::string dump() const {
    std::ostringstream out;
    for (const PositionEntry& e : entries) {
      out << e.position << ' ' << e.offset << ' ' << e.line << ' ' << e.path << '\n';
    }
    return out.str();
  }
};

std::string dumpOfPositionTable(const PositionTable& table) {
  std::ostringstream out;
  table.dump(out);
  return out.str();
}

// Paths that share leading characters but not whole components, that are a
// component prefix of the one before or extend it, repeat, are empty or
// carry doubled, leading-less and trailing slashes: each entry answers its
// own path, and the dump lists them as given.
TEST(PositionTable, EveryPathComesBackAsGiven) {
  const std::string paths[] = {"/nta/template[1]/name",
                               "/nta/template[12]/name",
                               "/nta/template[1]",
                               "/nta/template[1]/transition[3]/label[2]",
                               "/nta/template[1]/transition[3]/label[20]",
                               "/nta/template[1]/transition[3]",
                               "/nta",
                               "",
                               "/nta/declaration",
                               "/",
                               "//",
                               "/nta//declaration/",
                               "nta/declaration",
                               "nta",
                               "",
                               "/nta/declaration",
                               std::string(300, 'x'),
                               std::string(5000, 'y') + "/z",
                               std::string(5000, 'y') + "/w"};
  PositionTable table;
  PlainPositionTable plain;
  uint32_t position = 1;
  for (const std::string& path : paths) {
    table.add(position, 0, 1, path);
    plain.entries.push_back({position, 0, 1, path});
    position += 3;
  }
  EXPECT_EQ(table.pathCount(), std::size(paths));
  for (const PositionEntry& e : plain.entries) {
    EXPECT_EQ(table.find(e.position).path, e.path) << e.position;
    EXPECT_EQ(table.find(e.position + 2).path, e.path) << e.position + 2;
  }
  EXPECT_EQ(dumpOfPositionTable(table), plain.dump());
}

// Entries whose offset or line do not follow the one before (a line count
// that jumps, an offset that does not advance with the position, equal
// positions, values at the ends of their ranges) keep their own values.
TEST(PositionTable, EntriesOutsideTheLinePatternKeepTheirValues) {
  const PositionEntry entries[] = {{0, 0, 1, "/a"},
                                   {5, 5, 2, "/a"},
                                   {9, 9, 5, "/a"},
                                   {9, 9, 6, "/a"},
                                   {12, 2, 7, "/a"},
                                   {20, INT32_MAX, INT32_MAX, "/a"},
                                   {21, INT32_MIN, INT32_MIN, "/a"},
                                   {22, INT32_MIN + 1, INT32_MIN + 1, "/a"},
                                   {30, -4, 0, "/a"},
                                   {31, -3, 1, "/b"},
                                   {32, -2, 2, "/b"},
                                   {UINT32_MAX, 7, 3, "/b"}};
  PositionTable table;
  PlainPositionTable plain;
  for (const PositionEntry& e : entries) {
    table.add(e.position, e.offset, e.line, e.path);
    plain.entries.push_back(e);
  }
  for (const PositionEntry& e : entries) {
    const PositionEntry got = table.find(e.position);
    const PositionEntry want = plain.find(e.position);
    EXPECT_EQ(got.offset, want.offset) << e.position;
    EXPECT_EQ(got.line, want.line) << e.position;
    EXPECT_EQ(got.path, want.path) << e.position;
  }
  EXPECT_EQ(table.lastPosition(), UINT32_MAX);
  EXPECT_EQ(dumpOfPositionTable(table), plain.dump());
}

// A refused entry changes nothing, also when it carries a new path: the
// lines of the text before it still continue that text.
TEST(PositionTable, ARefusedEntryLeavesTheTableAsItWas) {
  PositionTable table;
  table.add(10, 0, 1, "/nta/template[1]/declaration");
  table.add(14, 4, 2, "/nta/template[1]/declaration");
  const std::string before = dumpOfPositionTable(table);
  EXPECT_THROW(table.add(13, 0, 1, "/nta/template[1]/name"), std::logic_error);
  EXPECT_THROW(table.add(13, 3, 3, "/nta/template[1]/declaration"), std::logic_error);
  EXPECT_EQ(dumpOfPositionTable(table), before);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.pathCount(), 1u);
  table.add(20, 10, 3, "/nta/template[1]/declaration");
  table.add(30, 0, 1, "/nta/template[1]/name");
  EXPECT_EQ(table.pathCount(), 2u);
  const PositionEntry third = table.find(25);
  EXPECT_EQ(third.path, "/nta/template[1]/declaration");
  EXPECT_EQ(third.offset, 10);
  EXPECT_EQ(third.line, 3);
  EXPECT_EQ(table.find(31).path, "/nta/template[1]/name");
}

// Seeded random documents of many texts and lines, most lines following
// their text, some not, compared entry by entry and dump by dump with the
// plain table, the table's copy too. Enough entries to fill many storage
// blocks.
TEST(PositionTable, AnswersLikeAPlainTableOnRandomDocuments) {
  const char* components[] = {"/nta",           "/template[1]", "/template[2]", "/template[12]", "/name",
                              "/transition[4]", "/label[1]",    "/label[10]",   "/declaration",  "/"};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    PositionTable table;
    PlainPositionTable plain;
    uint32_t position = 0;
    for (int text = 0; text < 3000; ++text) {
      std::string path;
      const int depth = int(random() % 5);
      for (int d = 0; d < depth; ++d) {
        path += components[random() % std::size(components)];
      }
      // Most texts start at their own beginning, some further in.
      int32_t offset = random() % 10 == 0 ? int32_t(random() % 50) : 0;
      int32_t line = random() % 10 == 0 ? int32_t(random() % 50) : 1;
      const int lines = random() % 8 == 0 ? 200 : int(random() % 6);
      for (int l = 0; l <= lines; ++l) {
        table.add(position, offset, line, path);
        plain.entries.push_back({position, offset, line, path});
        const uint32_t step = random() % 40;
        position += step;
        offset += int32_t(step) + (random() % 16 == 0 ? 1 : 0);
        line += random() % 16 == 0 ? 3 : 1;
      }
      position += 1 + random() % 5;
    }
    ASSERT_EQ(table.size(), plain.entries.size()) << "seed " << seed;
    EXPECT_EQ(table.pathCount(), plain.pathChanges()) << "seed " << seed;
    for (int probe = 0; probe < 20000; ++probe) {
      const uint32_t at = random() % (position + 10);
      const PositionEntry got = table.find(at);
      const PositionEntry want = plain.find(at);
      ASSERT_EQ(got.position, want.position) << "seed " << seed << " position " << at;
      ASSERT_EQ(got.offset, want.offset) << "seed " << seed << " position " << at;
      ASSERT_EQ(got.line, want.line) << "seed " << seed << " position " << at;
      ASSERT_EQ(got.path, want.path) << "seed " << seed << " position " << at;
    }
    const std::string expected = plain.dump();
    EXPECT_EQ(dumpOfPositionTable(table), expected) << "seed " << seed;
    const PositionTable copy = table;
    EXPECT_EQ(dumpOfPositionTable(copy), expected) << "seed " << seed;
    EXPECT_EQ(copy.pathCount(), table.pathCount()) << "seed " << seed;
  }
}

}  // namespace
