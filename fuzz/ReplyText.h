#pragma once
// Reading the server's replies as the client does, for the fuzz targets
// that check them: lines, text fields (dots doubled, ended by a lone "."
// and a line end) and the transitions of traces and simulation replies.
// Every reader takes an offset into the output and answers npos, or false,
// when the output ends before what it reads; an offset of npos reads
// nothing.

#include <cstddef>
#include <string_view>

namespace fuzz {
inline constexpr std::size_t npos = std::string_view::npos;

/** The offset just past the text field that starts at `at`, or npos when it does not end. */
inline std::size_t endOfTextField(std::string_view output, std::size_t at) {
  for (std::size_t i = at; i < output.size(); ++i) {
    if (output[i] != '.')
      continue;
    if (i + 1 < output.size() && output[i + 1] == '.') {
      ++i;  // an escaped dot of the text
      continue;
    }
    return i + 1 < output.size() && output[i + 1] == '\n' ? i + 2 : npos;
  }
  return npos;
}

/** Reads the line at `at` (without its line end) and moves past it; false when no line end follows. */
inline bool readLine(std::string_view output, std::size_t& at, std::string_view& line) {
  if (at == npos)
    return false;
  const std::size_t end = output.find('\n', at);
  if (end == npos)
    return false;
  line = output.substr(at, end - at);
  at = end + 1;
  return true;
}

inline bool expectLine(std::string_view output, std::size_t& at, std::string_view wanted) {
  std::string_view line;
  return readLine(output, at, line) && line == wanted;
}

/** The offset just past a transition (its edge lines, an empty line and "."), or npos. */
inline std::size_t endOfTransition(std::string_view output, std::size_t at) {
  std::string_view line;
  do {
    if (!readLine(output, at, line))
      return npos;
  } while (!line.empty());
  return expectLine(output, at, ".") ? at : npos;
}
}  // namespace fuzz
