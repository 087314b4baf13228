/*
 * Collects queries together with their comments, either from plain text with one query per line or
 * from the XML tree of a model document, and rewords the parser's syntax errors for the user. The
 * text route reads the whole file first and then parses it in one pass, carrying a pending comment
 * from line to line until a query takes it. The document route walks the tree and yields the same
 * kind of entry, with line number 0 because no text line belongs to it. Both routes trim blanks
 * from queries and comments.
 */
#include "cli/QueryInput.h"

#include <libxml/tree.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "cli/ModelDocument.h"
#include "zynt/reader/Scanner.h"

namespace cli {
namespace {
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

/** The text content of the first child element `name` of `parent`, trimmed; empty when there is none. */
std::string childText(xmlNode* parent, const char* name) {
  // Looks at direct children only, and the first match decides, even when its content is empty.
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name))) {
      // The library returns an allocated copy, which has to be freed once the trimmed string has
      // been made from it.
      xmlChar* content = xmlNodeGetContent(child);
      std::string text = content != nullptr ? trimmed(reinterpret_cast<const char*>(content)) : std::string();
      xmlFree(content);
      return text;
    }
  }
  return {};
}
}  // namespace

// A comment belongs to the query that follows it directly: a blank line drops it, and a query
// takes it and clears it so that the next one does not inherit it. The lines "// a", "// b", "E<>
// x" give one entry with the comment "a\nb" and line number 3.
std::vector<QueryText> parseQueryFile(const std::string& text) {
  std::vector<QueryText> queries;
  std::string comment;
  bool inBlock = false;
  // Editors that save UTF-8 with a byte-order mark put it before the first query.
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  // Trimming does not remove the mark, so left in place it would become part of the first query or
  // hide a leading "//".
  std::istringstream lines(std::string_view(text).starts_with(byteOrderMark) ? text.substr(byteOrderMark.size())
                                                                             : text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string content = trimmed(line);
    // Tested before the blank-line case, so an empty line inside a block comment does not discard
    // what has been gathered.
    if (inBlock) {
      const std::size_t end = content.find("*/");
      comment += (comment.empty() ? "" : "\n") + trimmed(content.substr(0, end));
      inBlock = end == std::string::npos;
      continue;
    }
    if (content.empty()) {
      comment.clear();
      continue;
    }
    if (content.rfind("//", 0) == 0) {
      comment += (comment.empty() ? "" : "\n") + trimmed(content.substr(2));
      continue;
    }
    if (content.rfind("/*", 0) == 0) {
      const std::size_t end = content.find("*/", 2);
      comment += (comment.empty() ? "" : "\n") + trimmed(content.substr(2, end == std::string::npos ? end : end - 2));
      inBlock = end == std::string::npos;
      continue;
    }
    queries.push_back(QueryText{content, comment, number});
    comment.clear();
  }
  return queries;
}

std::string readQueryFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (!file || !(text << file.rdbuf()) || file.bad()) {
    // An empty file reads as no characters, which is not a failure.
    std::ifstream again(path);
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file
    // arrives here as well. Opening it again and finding the end at once tells it apart from a
    // file that cannot be read, which throws.
    if (!again || again.peek() != std::ifstream::traits_type::eof()) {
      throw InputError(path + ": cannot read the query file");
    }
  }
  return text.str();
}

std::vector<QueryText> readQueryFile(const std::string& path) { return parseQueryFile(readQueryFileText(path)); }

// Only "queries" sections directly below the root count; several of them are gathered in document
// order. A missing tree or root gives an empty list.
std::vector<QueryText> documentQueries(const ModelDocument& document) {
  std::vector<QueryText> queries;
  const xmlDoc* tree = document.tree();
  if (tree == nullptr) {
    return queries;
  }
  xmlNode* root = xmlDocGetRootElement(tree);
  for (xmlNode* section = root != nullptr ? root->children : nullptr; section != nullptr; section = section->next) {
    // The node type is tested first because the white space between elements appears as text nodes
    // of its own.
    if (section->type != XML_ELEMENT_NODE || !xmlStrEqual(section->name, BAD_CAST "queries")) {
      continue;
    }
    for (xmlNode* query = section->children; query != nullptr; query = query->next) {
      if (query->type != XML_ELEMENT_NODE || !xmlStrEqual(query->name, BAD_CAST "query")) {
        continue;
      }
      QueryText entry{childText(query, "formula"), childText(query, "comment"), 0};
      // An entry without a formula is dropped along with its comment.
      if (!entry.text.empty()) {
        queries.push_back(std::move(entry));
      }
    }
  }
  return queries;
}

// Handles only messages that start with the fixed syntax error key; others give no value. The
// offsets form a half-open byte range in the query. A message ending in "$unexpected $end" becomes
// "syntax error: unexpected end of the query".
std::optional<std::string> syntaxErrorWords(const std::string& message, const std::string& query, int64_t begin,
                                            int64_t end) {
  constexpr std::string_view unexpectedKey = "$syntax_error: $unexpected ";
  constexpr std::string_view expectingKey = ", $expecting ";
  constexpr std::string_view orKey = " $or ";
  if (!std::string_view(message).starts_with(unexpectedKey)) {
    return std::nullopt;
  }
  const std::string_view names = std::string_view(message).substr(unexpectedKey.size());
  const std::size_t expecting = names.find(expectingKey);
  // Without an expecting part the position is npos, and the substring is then the whole rest of
  // the message.
  const std::string_view unexpected = names.substr(0, expecting);

  std::string words = "syntax error: unexpected ";
  // The end marker comes first, as it has no text to quote. Otherwise the user's own text is
  // quoted when the range is non-empty and lies within the query; failing that, the token's name
  // is put into words.
  if (unexpected == "$end") {
    words += "end of the query";
  } else if (begin >= 0 && begin < end && end <= static_cast<int64_t>(query.size())) {
    words += "'" + query.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)) + "'";
  } else {
    words += ZYNT::tokenWords(unexpected);
  }
  if (expecting == std::string_view::npos) {
    return words;
  }
  std::vector<std::string> expected;
  // The loop ends after the name that no separator follows, so a single expected token also gives
  // one entry.
  for (std::string_view rest = names.substr(expecting + expectingKey.size());;) {
    const std::size_t next = rest.find(orKey);
    const std::string_view name = rest.substr(0, next);
    expected.push_back(name == "$end" ? "the end of the query" : ZYNT::tokenWords(name));
    if (next == std::string_view::npos) {
      break;
    }
    rest = rest.substr(next + orKey.size());
  }
  words += ", ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Commas separate the names except before the last: three names read "a, b or c", two read "a
    // or b".
    words += (i == 0 ? "" : i + 1 == expected.size() ? " or " : ", ") + expected[i];
  }
  return words + " expected";
}
}  // namespace cli
