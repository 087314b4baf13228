/*
 * Checks how a source path is cut to its last components, and that the spinner stays silent on a
 * regular file.
 */
#include "io/console.h"

#include "TempFile.h"

#include <gtest/gtest.h>

using io_test::TempFile;

TEST(ShortenSourcePathTest, KeepsTheLastComponents) {
  struct Case {
    const char* path;
    const char* name;
    const char* expected;
  };
  // Two components stay, or three when the file's directory starts with the given name, as dbmlib
  // does with dbm; shorter paths stay whole.
  const Case cases[] = {
      {"", "dbm", ""},
      {"hash.cpp", "dbm", "hash.cpp"},
      {"base/hash.cpp", "dbm", "base/hash.cpp"},
      {"/src/zorvel/base/hash.cpp", "dbm", "base/hash.cpp"},
      {"/src/zorvel/dbm/fed.cpp", "dbm", "zorvel/dbm/fed.cpp"},
      {"/src/zorvel/dbmlib/fed.cpp", "dbm", "zorvel/dbmlib/fed.cpp"},
      {"dbm/fed.cpp", "dbm", "dbm/fed.cpp"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(io::shortenSourcePath(c.path, c.name), c.expected) << "path " << c.path;
  }
}

TEST(SpinnerTest, WritesNothingToAFileThatIsNoTerminal) {
  TempFile temp;
  io::showSpinner(temp.file);
  EXPECT_EQ(temp.contents(), "");
}
