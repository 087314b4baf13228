// The command loop fed a whole byte stream as the client's input, on a new
// session each time (options and driver as at start-up). Whatever the client
// sends, the loop answers it and ends with exit code 0; an answered internal
// error (exit code 1) is a fault. Every reply must be framed as the client
// reads it: a line "ok" or "error", then a text field whose dots are doubled
// and which ends with a single "." and a line end.
#include "fuzz/FuzzTarget.h"
#include "server/CommandLoop.h"
#include "server/Session.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {
constexpr std::size_t npos = std::string_view::npos;

/** The offset just past the text field that starts at `at`, or npos when it does not end. */
std::size_t endOfTextField(std::string_view output, std::size_t at) {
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
bool readLine(std::string_view output, std::size_t& at, std::string_view& line) {
  if (at == npos)
    return false;
  const std::size_t end = output.find('\n', at);
  if (end == npos)
    return false;
  line = output.substr(at, end - at);
  at = end + 1;
  return true;
}

bool expectLine(std::string_view output, std::size_t& at, std::string_view wanted) {
  std::string_view line;
  return readLine(output, at, line) && line == wanted;
}

/**
 * The offset just past an upload reply of the protocol version that starts
 * at `at`, or npos: "ok", diagnostic entries, ".", then "0", or "1" with the
 * variable, clock and process sections.
 */
std::size_t endOfUploadReply(std::string_view output, std::size_t at, int version) {
  std::string_view line;
  if (!expectLine(output, at, "ok"))
    return npos;
  for (;;) {
    const std::size_t entry = at;
    if (!readLine(output, at, line))
      return npos;
    if (line != "error" && line != "warning") {
      at = entry;
      break;
    }
    at = endOfTextField(output, at);
    if (!readLine(output, at, line))
      return npos;
    at = endOfTextField(output, at);
  }
  if (!expectLine(output, at, ".") || !readLine(output, at, line))
    return npos;
  if (line == "0")
    return at;
  if (line != "1" || !readLine(output, at, line) || !expectLine(output, at, ".") || !readLine(output, at, line) ||
      !expectLine(output, at, "."))
    return npos;
  for (;;) {
    if (!readLine(output, at, line))
      return npos;
    if (line == ".")
      return at;
    if (!readLine(output, at, line))  // the template
      return npos;
    for (;;) {
      if (!readLine(output, at, line))
        return npos;
      if (line == ".")
        break;
      at = endOfTextField(output, at);  // the value bound to the name
    }
    if (version == 3 && !expectLine(output, at, "."))
      return npos;
  }
}

/**
 * The offset just past a concrete simulation reply that starts at `at`, or
 * npos: "ok", the state on a line, then "."; or "ok", the state followed by
 * "ok" on one line, the transition entries on a line, then ".". Clock
 * readings have undoubled dots, so these replies are no text fields.
 */
std::size_t endOfConcreteReply(std::string_view output, std::size_t at) {
  std::string_view state;
  if (!expectLine(output, at, "ok") || !readLine(output, at, state))
    return npos;
  std::string_view entries;
  if (state.ends_with(" ok") && !readLine(output, at, entries))
    return npos;
  return expectLine(output, at, ".") ? at : npos;
}

/** Whether `at` is the end of the output or the start of another reply. */
bool replyBoundary(std::string_view output, std::size_t at) {
  if (at == npos)
    return false;
  std::string_view rest = output.substr(at);
  return rest.empty() || rest.starts_with("ok\n") || rest.starts_with("error\n");
}

/** The offset just past the reply that starts at `at`, or npos when it is not framed. */
std::size_t endOfReply(std::string_view output, std::size_t at) {
  std::string_view rest = output.substr(at);
  std::size_t head;
  if (rest.starts_with("ok\n"))
    head = 3;
  else if (rest.starts_with("error\n"))
    head = 6;
  else
    return npos;
  // Most replies are a status line and one text field; an upload answers
  // in sections, in the layout of its protocol version.
  const std::size_t plain = endOfTextField(output, at + head);
  if (replyBoundary(output, plain))
    return plain;
  for (int version : {2, 3}) {
    const std::size_t upload = endOfUploadReply(output, at, version);
    if (replyBoundary(output, upload))
      return upload;
  }
  const std::size_t concrete = endOfConcreteReply(output, at);
  if (replyBoundary(output, concrete))
    return concrete;
  return npos;
}

[[noreturn]] void fail(const char* what, const std::string& output) {
  std::fprintf(stderr, "%s; output:\n%s\n", what, output.c_str());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::istringstream in(fuzz::asText(data, size));
  std::ostringstream out;
  server::Session session;
  const int exitCode = server::runCommandLoop(session, in, out);
  const std::string output = out.str();
  if (exitCode != 0)
    fail("the command loop answered an internal error", output);
  for (std::size_t at = 0; at < output.size();) {
    at = endOfReply(output, at);
    if (at == npos)
      fail("a reply is not framed", output);
  }
  return 0;
}
