// Bound, constraint and matrix printers.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/dbmref.h"
#include "dbm/print.h"
#include "dbm/rawdbm.h"

namespace dbm {
namespace {

// Checks the exact text that the bound, constraint and matrix printers write. The stream tests
// pass a lambda to printed(), which runs it on a fresh string stream and returns the text for
// comparison with a literal; the file test reads its text back from a temporary file. The line
// prefix of the matrix printers outlives a call, so the test that sets it also clears it.
template <typename Print>
std::string printed(Print print) {
  std::ostringstream os;
  print(os);
  return os.str();
}

TEST(Print, BoundsAndConstraints) {
  struct Case {
    RawBound bound;
    const char* want;
  } bounds[] = {
      {RAW_INFINITY, "<INF"},  {4, "<2"}, {7, "<=3"}, {-5, "<=-3"}, {-0x7ffffffe, "<-INF"}, {-0x7ffffffd, "<=-INF"},
      {INT32_MIN, "<illegal"}, {0, "<0"}};
  for (const Case& c : bounds) {
    // A raw bound is twice the value, plus 1 when it is not strict: 7 is 2*3+1 and prints <=3,
    // while 4 is 2*2 and prints <2.
    EXPECT_EQ(c.want, printed([&](std::ostream& os) { printRawBound(os, c.bound); })) << c.bound;
  }
  EXPECT_EQ("x3-x0<INF", printed([](std::ostream& os) { printConstraint(os, {3, 0, RAW_INFINITY}); }));
  EXPECT_EQ("x3-x0<2", printed([](std::ostream& os) { printConstraint(os, {3, 0, 4}); }));
  const Constraint cs[] = {{1, 2, 11}, {2, 0, 6}};
  EXPECT_EQ("(1)-(2)<=5 (2)-(0)<3", printed([&](std::ostream& os) { printConstraints(os, cs, 2); }));
  EXPECT_EQ("", printed([&](std::ostream& os) { printConstraints(os, cs, 0); }));
  // These are plain values, not raw bounds, so 12 prints as 12 and not as <6; 0x40000000 is one
  // past infinity and prints as illegal.
  const int32_t values[] = {0x3fffffff, -0x3fffffff, 12, 0x40000000};
  EXPECT_EQ("[INF -INF 12 illegal]", printed([&](std::ostream& os) { printBoundValues(os, values, 4); }));
  const RawBound raws[] = {1, RAW_INFINITY};
  EXPECT_EQ("[<=0 <INF]", printed([&](std::ostream& os) { printRawBounds(os, raws, 2); }));
}

TEST(Print, MatricesWithLinePrefix) {
  std::vector<RawBound> m(4);
  setUnconstrainedRaw(m.data(), 2);
  setMatrixLinePrefix("# ");
  EXPECT_EQ("# <=0\t<=0\t\\\n# <INF\t<=0\t\\\n", printed([&](std::ostream& os) { printMatrix(os, m.data(), 2); }));
  setMatrixLinePrefix(nullptr);
  EXPECT_EQ("<=0\t<=0\t\\\n<INF\t<=0\t\\\n", printed([&](std::ostream& os) { printMatrix(os, m.data(), 2); }));
  EXPECT_EQ("", printed([&](std::ostream& os) { printMatrix(os, nullptr, 2); }));
  EXPECT_EQ("", printed([&](std::ostream& os) { printZone(os, dbmref_t(2)); }));
}

TEST(Print, CheckedMatrixWarnsAboutAnEmptyZone) {
  std::vector<RawBound> m(4);
  setUnconstrainedRaw(m.data(), 2);
  // Both entries are written directly, without closing the matrix, so the contradiction is still
  // there for the printer to find: -3 + 2 is below 0.
  m[1] = rawNonStrict(-3);  // x >= 3
  m[2] = rawNonStrict(2);   // x <= 2
  const std::string text = printed([&](std::ostream& os) { printMatrixChecked(os, m.data(), 2); });
  const std::string warning = "\033[1;31mWarning: empty DBM!\033[0;0m ";
  ASSERT_EQ(33u, warning.size());
  EXPECT_EQ(0u, text.find(warning + "DBM diff 2x2:\n")) << text;
}

TEST(Print, DiffMarksChangedEntries) {
  const RawBound a[] = {1, 1, 7, 1}, b[] = {1, 1, 5, 1};
  EXPECT_EQ("DBM diff 2x2:\n<=0\t<=0\n\033[1;31m<=3\033[0;0m\t<=0\n",
            printed([&](std::ostream& os) { printMatrixDiff(os, a, b, 2); }));
}

TEST(Print, FileTwinWritesTheSameText) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  printConstraint(file, {1, 2, 11});
  // A stream that was just written must be repositioned before it is read.
  std::rewind(file);
  char buffer[32] = {};
  ASSERT_NE(nullptr, std::fgets(buffer, sizeof buffer, file));
  EXPECT_STREQ("x1-x2<=5", buffer);
  std::fclose(file);
}

}  // namespace
}  // namespace dbm
