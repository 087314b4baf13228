#include "cli/InstanceNames.h"

#include <cctype>
#include <string_view>

#include "base/sysinfo.h"

namespace cli {
namespace {
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

/** The end of the bracket group opening at `open` (one past its "]"), or npos when it does not close. */
std::size_t groupEnd(const std::string& text, std::size_t open) {
  int32_t depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string::npos;
}
}  // namespace

InstanceNames::InstanceNames(const std::vector<std::string>& processNames) {
  for (const std::string& name : processNames) {
    const std::size_t open = name.find('(');
    if (open == std::string::npos || open == 0 || name.back() != ')') {
      continue;
    }
    int32_t count = 1;
    for (std::size_t i = open; i < name.size(); ++i) {
      count += name[i] == ',' ? 1 : 0;
    }
    argumentCounts[name.substr(0, open)] = count;
  }
}

std::string InstanceNames::rewrite(const std::string& text) const {
  if (argumentCounts.empty()) {
    return text;
  }
  std::string result;
  result.reserve(text.size());
  base::adviseHugePages(result.data(), result.capacity());
  // Only a name directly before an index group can be an instance: the text
  // up to the next "[" is copied whole (plot data holds millions of numbers
  // and, outside its series' names, no bracket).
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('[', i);
    if (open == std::string::npos) {
      result.append(text, i, std::string::npos);
      break;
    }
    std::size_t start = open;
    while (start > i && isIdentifierChar(text[start - 1])) {
      --start;
    }
    result.append(text, i, open - i);
    i = open;
    // A member of a process (after a "."), a word that starts with a digit
    // (a number), or no word at all is not an instance.
    if (start == open || std::isdigit(static_cast<unsigned char>(text[start])) != 0 ||
        (start > 0 && (isIdentifierChar(text[start - 1]) || text[start - 1] == '.'))) {
      result += text[i++];
      continue;
    }
    const auto found = argumentCounts.find(std::string_view(text.data() + start, open - start));
    if (found == argumentCounts.end()) {
      result += text[i++];
      continue;
    }
    // Exactly as many index groups as the instance has arguments.
    std::vector<std::string_view> indices;
    std::size_t at = open;
    while (static_cast<int32_t>(indices.size()) < found->second && at < text.size() && text[at] == '[') {
      const std::size_t close = groupEnd(text, at);
      if (close == std::string::npos) {
        break;
      }
      indices.emplace_back(text.data() + at + 1, close - at - 2);
      at = close;
    }
    if (static_cast<int32_t>(indices.size()) != found->second || (at < text.size() && text[at] == '[')) {
      result += text[i++];
      continue;
    }
    result += '(';
    for (std::size_t k = 0; k < indices.size(); ++k) {
      result += (k == 0 ? "" : ",");
      result.append(indices[k]);
    }
    result += ')';
    i = at;
  }
  return result;
}
}  // namespace cli
