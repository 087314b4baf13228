#pragma once
// Where the verifier's queries come from: a query file, the command line,
// or the queries section of the model document.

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

/** The same from the text of a query file. */
std::vector<QueryText> parseQueryFile(const std::string& text);

/**
 * The queries stored in a model document (the `formula` and `comment` of
 * every `query` element of its `queries` section, in order); queries whose
 * formula is empty are skipped. Nothing for a document that does not parse
 * as XML (the model reader reports that).
 */
std::vector<QueryText> documentQueries(const std::string& document);
}  // namespace cli
