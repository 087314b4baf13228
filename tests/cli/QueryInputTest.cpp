/*
 * Checks how queries are gathered and how their parse errors are worded: from the text of a query
 * file, from the queries section of a model document, and from a parser message turned into plain
 * words. The first two give the same record of text, comment and line. Two of the tests walk
 * tables whose rows do not depend on one another. The inputs are strings in memory, except in the
 * last test, which opens a path expected not to exist.
 */
#include "cli/QueryInput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/ModelDocument.h"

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
      // A UTF-8 byte-order mark belongs to the file, not to its first line.
      {"\xEF\xBB\xBF"
       "E<> a\n",
       {{"E<> a", "", 1}}},
      {"\xEF\xBB\xBF"
       "// reach a\nE<> a\n",
       {{"E<> a", "reach a", 2}}},
      {"\xEF\xBB\xBF", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    const std::vector<cli::QueryText> queries = cli::parseQueryFile(test.file);
    // The loop below indexes both lists with the same i, so a difference in size has to end the
    // test here.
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
  const std::vector<cli::QueryText> queries = cli::documentQueries(cli::ModelDocument(document));
  // The middle element has an empty formula and gives no record, so the third element lands at
  // index 1.
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].text, "E<> P.a");
  EXPECT_EQ(queries[0].comment, "reach a");
  EXPECT_EQ(queries[1].text, "A[] not deadlock");
  EXPECT_EQ(queries[1].comment, "");
  // Text that is not XML gives an empty list here, not an exception.
  EXPECT_TRUE(cli::documentQueries(cli::ModelDocument("not xml")).empty());
}

// The parser's message names grammar tokens; the words name what the user
// wrote (the bytes the error points at) and what could have come there.
TEST(QueryInputTest, SyntaxErrorsInWords) {
  struct Case {
    std::string message;
    std::string query;
    // Byte offsets into the query, the end excluded: 4 to 5 in "f(a b)" covers just the b. Equal
    // offsets cover no bytes, so the words then come from the token.
    int64_t begin;
    int64_t end;
    // Empty when the message is not translated at all, which differs from an empty text.
    std::optional<std::string> words;
  };
  const std::vector<Case> cases = {
      {"$syntax_error: $unexpected T_ID, $expecting ')' $or ',' $or T_NAT", "f(a b)", 4, 5,
       "syntax error: unexpected 'b', ')', ',' or a number expected"},
      {"$syntax_error: $unexpected T_MIN, $expecting T_NAT $or T_LT", "E<> a <? b", 6, 8,
       "syntax error: unexpected '<?', a number or '<' expected"},
      {"$syntax_error: $unexpected $end, $expecting ':'", "sup{a}", 6, 6,
       "syntax error: unexpected end of the query, ':' expected"},
      {"$syntax_error: $unexpected ')', $expecting $end", "E<> a)", 5, 6,
       "syntax error: unexpected ')', the end of the query expected"},
      {"$syntax_error: $unexpected T_KW_AND", "A[] and", 4, 7, "syntax error: unexpected 'and'"},
      // Without the bytes (a span outside the query) the token is named.
      {"$syntax_error: $unexpected T_MIN", "E<>", 6, 8, "syntax error: unexpected '<?'"},
      {"$syntax_error: $unexpected T_NAT", "E<> 3", 2, 2, "syntax error: unexpected a number"},
      // Other messages are not syntax errors in tokens.
      {"$syntax_error", "E<> (", 5, 5, std::nullopt},
      {"$Unknown_symbol", "E<> $", 4, 5, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message + " in '" + test.query + "'");
    EXPECT_EQ(cli::syntaxErrorWords(test.message, test.query, test.begin, test.end), test.words);
  }
}

TEST(QueryInputTest, UnreadableQueryFileIsNamed) {
  try {
    cli::readQueryFile("/nonexistent/queries.q");
    // Reached when the call returns normally; without it, a missing exception would let the test
    // pass.
    ADD_FAILURE() << "read";
  } catch (const cli::InputError& e) {
    EXPECT_STREQ(e.what(), "/nonexistent/queries.q: cannot read the query file");
  }
}
}  // namespace
