#include "cli/QueryInput.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <memory>
#include <sstream>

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
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name))) {
      xmlChar* content = xmlNodeGetContent(child);
      std::string text = content != nullptr ? trimmed(reinterpret_cast<const char*>(content)) : std::string();
      xmlFree(content);
      return text;
    }
  }
  return {};
}
}  // namespace

std::vector<QueryText> parseQueryFile(const std::string& text) {
  std::vector<QueryText> queries;
  std::string comment;
  bool inBlock = false;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string content = trimmed(line);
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

std::vector<QueryText> readQueryFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (!file || !(text << file.rdbuf()) || file.bad()) {
    // An empty file reads as no characters, which is not a failure.
    std::ifstream again(path);
    if (!again || again.peek() != std::ifstream::traits_type::eof()) {
      throw InputError(path + ": cannot read the query file");
    }
  }
  return parseQueryFile(text.str());
}

std::vector<QueryText> documentQueries(const std::string& document) {
  std::vector<QueryText> queries;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> tree(
      xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (tree == nullptr) {
    return queries;
  }
  xmlNode* root = xmlDocGetRootElement(tree.get());
  for (xmlNode* section = root != nullptr ? root->children : nullptr; section != nullptr; section = section->next) {
    if (section->type != XML_ELEMENT_NODE || !xmlStrEqual(section->name, BAD_CAST "queries")) {
      continue;
    }
    for (xmlNode* query = section->children; query != nullptr; query = query->next) {
      if (query->type != XML_ELEMENT_NODE || !xmlStrEqual(query->name, BAD_CAST "query")) {
        continue;
      }
      QueryText entry{childText(query, "formula"), childText(query, "comment"), 0};
      if (!entry.text.empty()) {
        queries.push_back(std::move(entry));
      }
    }
  }
  return queries;
}
}  // namespace cli
