#pragma once
// Where the verifier's queries come from: a query file, the command line,
// or the queries section of the model document.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {
/** Input that cannot be read or used; the message names the file or the query. */
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/** One query to check, with the comment that goes with it. */
struct QueryText {
  /** The query as the user wrote it (one line, no line end). */
  std::string text;
  /** The comment just above it in a query file, or its comment in the document; may be empty. */
  std::string comment;
  /** The line of a query file it stands on (from 1); 0 for a query of another source. */
  int line = 0;
};

/**
 * The queries of a query file: one per line; blank lines and lines starting
 * with "//" (after blanks) are skipped; the comment lines directly above a
 * query (no blank line between) become its comment, without the slashes.
 * Block comments on lines of their own count as comments too.
 * Throws InputError "PATH: cannot read the query file" when the file cannot
 * be read.
 */
std::vector<QueryText> readQueryFile(const std::string& path);

/** The text of the query file at `path`, as readQueryFile reads it (the same InputError). */
std::string readQueryFileText(const std::string& path);

/**
 * The same from the text of a query file. A UTF-8 byte-order mark at its
 * start is no part of the first line.
 */
std::vector<QueryText> parseQueryFile(const std::string& text);

class ModelDocument;

/**
 * The queries stored in a model document (the `formula` and `comment` of
 * every `query` element of its `queries` section, in order); queries whose
 * formula is empty are skipped. Nothing for a document that is not
 * well-formed XML (its fault says why).
 */
std::vector<QueryText> documentQueries(const ModelDocument& document);

/**
 * A syntax error of `query` in words: what the user wrote where the parse
 * stopped and what could have come there ("syntax error: unexpected 'min',
 * a number expected"; "unexpected end of the query, ')' expected").
 * `message` is the parser's message as the model records it ("$syntax_error:
 * $unexpected T_MIN, $expecting T_NAT"), [`begin`, `end`) the bytes of the
 * query it points at (out of range or empty: the token is named instead).
 * Nothing for a message that is not a syntax error.
 */
std::optional<std::string> syntaxErrorWords(const std::string& message, const std::string& query, int64_t begin,
                                            int64_t end);
}  // namespace cli
