#include "server/Framing.h"

namespace server {
void writeDotEscaped(std::ostream& out, std::string_view text) {
  // Escaped into a buffer written once it holds kFlushAt characters (a dot
  // doubled past that still fits): plot data has a dot in nearly every
  // number, and a write per dot would cost more than the text.
  constexpr std::size_t kFlushAt = std::size_t{1} << 13;
  char buffer[2 * kFlushAt];
  std::size_t used = 0;
  for (const char c : text) {
    buffer[used++] = c;
    if (c == '.') {
      buffer[used++] = '.';
    }
    if (used >= kFlushAt) {
      out.write(buffer, static_cast<std::streamsize>(used));
      used = 0;
    }
  }
  out.write(buffer, static_cast<std::streamsize>(used));
}

void writeDotTerminated(std::ostream& out, std::string_view text) {
  writeDotEscaped(out, text);
  out.write(".\n", 2);
}

namespace {
/**
 * Next character of a text block, carriage returns skipped; false at end of
 * input, which sets end-of-file and failure on the stream as get() does. It
 * reads the buffer directly: a model of megabytes is read a character at a
 * time, and the stream's checks are made once, when the block starts.
 */
bool nextBlockChar(std::istream& in, char& c) {
  std::streambuf* buffer = in.rdbuf();
  int next;
  do {
    next = buffer->sbumpc();
    if (next == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return false;
    }
  } while (next == '\r');
  c = static_cast<char>(next);
  return true;
}

/**
 * The last three characters of a text block read so far. The block ends
 * when they are line end, ".", line end; everything that leaves the window
 * before that belongs to the block.
 */
class BlockWindow {
 public:
  /** Reads the first three characters; false when the input ends first. */
  bool fill(std::istream& in) {
    for (char& c : window) {
      if (!nextBlockChar(in, c)) {
        return false;
      }
    }
    return true;
  }
  bool atTerminator() const { return window[0] == '\n' && window[1] == '.' && window[2] == '\n'; }
  /** The character that leaves the window next. */
  char oldest() const { return window[0]; }
  /** Moves on by one character; false when the input ends. */
  bool slide(std::istream& in) {
    window[0] = window[1];
    window[1] = window[2];
    return nextBlockChar(in, window[2]);
  }
  /** Reads on up to and including the terminator (or the end of input), keeping nothing. */
  void skipRest(std::istream& in) {
    while (!atTerminator() && slide(in)) {
    }
  }

 private:
  char window[3] = {};
};

/**
 * Appends c to the block's text. When that fails (the text cannot grow),
 * the rest of the block is read and dropped before the failure passes on,
 * so that no line of the block is left to be read as a command. Dropping
 * reads characters into the window only and allocates nothing, so it works
 * when memory is exhausted.
 */
void keep(std::istream& in, BlockWindow& window, std::string& text, char c) {
  try {
    text.push_back(c);
  } catch (...) {
    window.skipRest(in);
    throw;
  }
}
}  // namespace

bool readDotTerminatedText(std::istream& in, std::string& text) {
  // What every get() would check: a stream that is not good reads nothing,
  // and the stream tied to the input (the replies) is flushed first.
  const std::istream::sentry ready(in, true);
  if (!ready) {
    return false;
  }
  BlockWindow window;
  if (!window.fill(in)) {
    return false;
  }
  while (!window.atTerminator()) {
    keep(in, window, text, window.oldest());
    if (!window.slide(in)) {
      return false;
    }
  }
  keep(in, window, text, '\n');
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
