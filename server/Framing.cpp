#include "server/Framing.h"

namespace server {
void writeDotEscaped(std::ostream& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', start)) {
    out.write(text.data() + start, static_cast<std::streamsize>(dot + 1 - start));
    out.put('.');
    start = dot + 1;
  }
  out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

void writeDotTerminated(std::ostream& out, std::string_view text) {
  writeDotEscaped(out, text);
  out.write(".\n", 2);
}

namespace {
/** Next character of a text block, carriage returns skipped; false at end of input. */
bool nextBlockChar(std::istream& in, char& c) {
  do {
    if (!in.get(c)) {
      return false;
    }
  } while (c == '\r');
  return true;
}
}  // namespace

bool readDotTerminatedText(std::istream& in, std::string& text) {
  // A window of the last three characters slides over the input until
  // it holds line end, ".", line end; everything that leaves the window
  // before that belongs to the block.
  char window[3];
  for (char& c : window) {
    if (!nextBlockChar(in, c)) {
      return false;
    }
  }
  while (!(window[0] == '\n' && window[1] == '.' && window[2] == '\n')) {
    text.push_back(window[0]);
    window[0] = window[1];
    window[1] = window[2];
    if (!nextBlockChar(in, window[2])) {
      return false;
    }
  }
  text.push_back('\n');
  return true;
}

LineStatus readLine(std::istream& in, std::string& line, std::size_t maxLength) {
  line.clear();
  if (in.eof() || in.bad()) {
    return LineStatus::EndOfInput;
  }
  // A number a handler could not read fails the stream but leaves the
  // input where it was: the rest of the request is read as lines.
  in.clear();
  std::streambuf* buffer = in.rdbuf();
  bool tooLong = false;
  bool any = false;
  for (;;) {
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      if (!any) {
        return LineStatus::EndOfInput;
      }
      break;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    if (line.size() < maxLength) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  return tooLong ? LineStatus::TooLong : LineStatus::Line;
}
}  // namespace server
