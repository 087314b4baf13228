#include "cli/QueryInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
TEST(QueryInputTest, QueryFileLinesCommentsAndBlanks) {
  struct Case {
    std::string file;
    std::vector<cli::QueryText> queries;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n   \n\t\n", {}},
      {"E<> a\nA[] b\n", {{"E<> a", "", 1}, {"A[] b", "", 2}}},
      // A comment just above a query goes with it; a blank line in between separates them.
      {"// reach a\nE<> a\n\n// stray\n\nA[] b", {{"E<> a", "reach a", 2}, {"A[] b", "", 6}}},
      {"  // two\n//lines\n  E<> a  \r\n", {{"E<> a", "two\nlines", 3}}},
      {"/* block\n   comment */\nE<> a\n", {{"E<> a", "block\ncomment", 3}}},
      {"/* one line */\nE<> a\n// trailing comment only\n", {{"E<> a", "one line", 2}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    const std::vector<cli::QueryText> queries = cli::parseQueryFile(test.file);
    ASSERT_EQ(queries.size(), test.queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
      EXPECT_EQ(queries[i].text, test.queries[i].text);
      EXPECT_EQ(queries[i].comment, test.queries[i].comment);
      EXPECT_EQ(queries[i].line, test.queries[i].line);
    }
  }
}

TEST(QueryInputTest, DocumentQueriesSectionInOrderWithComments) {
  const std::string document =
      "<nta><declaration/><system>system P;</system><queries>"
      "<query><formula>E&lt;&gt; P.a</formula><comment>reach a</comment></query>"
      "<query><formula></formula><comment>empty: skipped</comment></query>"
      "<query><formula>A[] not deadlock</formula></query>"
      "</queries></nta>";
  const std::vector<cli::QueryText> queries = cli::documentQueries(document);
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].text, "E<> P.a");
  EXPECT_EQ(queries[0].comment, "reach a");
  EXPECT_EQ(queries[1].text, "A[] not deadlock");
  EXPECT_EQ(queries[1].comment, "");
  EXPECT_TRUE(cli::documentQueries("not xml").empty());
}

TEST(QueryInputTest, UnreadableQueryFileIsNamed) {
  try {
    cli::readQueryFile("/nonexistent/queries.q");
    ADD_FAILURE() << "read";
  } catch (const cli::InputError& e) {
    EXPECT_STREQ(e.what(), "/nonexistent/queries.q: cannot read the query file");
  }
}
}  // namespace
