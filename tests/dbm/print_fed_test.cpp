// The federation printer in both styles, to a stream and to a file.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "dbm/print.h"
#include "dbm/rawdbm.h"

namespace dbm {
namespace {

// Prints federations into strings and compares them with the expected layout in the plain and the
// matrix style. The helper hands a string stream to a callable and returns what was written, so
// one comparison serves every printer call. A fixture of two separate zones gives the separator
// between zones something to print.
template <typename Print>
std::string printed(Print print) {
  std::ostringstream os;
  print(os);
  return os.str();
}

fed_t twoZones() {
  std::vector<RawBound> m(4);
  setUnconstrainedRaw(m.data(), 2);
  m[2] = rawNonStrict(1);  // x <= 1
  dbmref_t low(2), high(2);
  low.assignRaw(m.data(), 2);
  // The matrix still holds x<=1, which together with x>=3 would make the second zone empty, so it
  // is reset first.
  setUnconstrainedRaw(m.data(), 2);
  m[1] = rawNonStrict(-3);  // x >= 3
  high.assignRaw(m.data(), 2);
  fed_t fed(low);
  fed_t other(high);
  fed.unionWith(other);
  return fed;
}

TEST(PrintFederation, PlainStyle) {
  EXPECT_EQ("0 DBM 3x3{}", printed([](std::ostream& os) { printFederation(os, fed_t(3)); }));
  const fed_t fed = twoZones();
  ASSERT_EQ(2, fed.size());
  const std::string text = printed([&](std::ostream& os) { printFederation(os, fed); });
  EXPECT_EQ(0u, text.find("2 DBMs 2x2 {\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\\\n,\n")) << text;
  EXPECT_EQ("}", text.substr(text.size() - 1));
  dbmref_t one(1);
  one.assignOrigin();
  EXPECT_EQ("1 DBM 1x1 {\n<=0\n}", printed([&](std::ostream& os) { printFederation(os, fed_t(one)); }));
}

TEST(PrintFederation, MatrixStyle) {
  const int on = 1;
  setFederationStyle(&on);
  setMatrixLinePrefix("> ");
  // Both texts are captured before the style and prefix are put back, so a failing check cannot
  // leave the settings changed for later tests.
  const std::string text = printed([](std::ostream& os) { printFederation(os, twoZones()); });
  const std::string empty = printed([](std::ostream& os) { printFederation(os, fed_t(2)); });
  setFederationStyle(nullptr);
  setMatrixLinePrefix(nullptr);
  EXPECT_EQ("Fed(2) {}", empty);
  EXPECT_EQ(0u, text.find("Fed(2) {[\n>  matrix\\\n> ")) << text;
  EXPECT_NE(std::string::npos, text.find("> ,matrix\\\n")) << text;
  EXPECT_EQ("> ]}", text.substr(text.size() - 4)) << text;
}

TEST(PrintFederation, FileTwinWritesTheSameText) {
  const fed_t fed = twoZones();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  printFederation(file, fed);
  // Going back to the start is needed both to read the text from its beginning and to switch the
  // stream from writing to reading.
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    text += static_cast<char>(c);
  std::fclose(file);
  EXPECT_EQ(printed([&](std::ostream& os) { printFederation(os, fed); }), text);
}

}  // namespace
}  // namespace dbm
