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
/** The offset just past the reply that starts at `at`, or npos when it is not framed. */
std::size_t endOfReply(std::string_view output, std::size_t at) {
  std::string_view rest = output.substr(at);
  std::size_t head;
  if (rest.starts_with("ok\n"))
    head = 3;
  else if (rest.starts_with("error\n"))
    head = 6;
  else
    return std::string_view::npos;
  for (std::size_t i = at + head; i < output.size(); ++i) {
    if (output[i] != '.')
      continue;
    if (i + 1 < output.size() && output[i + 1] == '.') {
      ++i;  // an escaped dot of the text
      continue;
    }
    return i + 1 < output.size() && output[i + 1] == '\n' ? i + 2 : std::string_view::npos;
  }
  return std::string_view::npos;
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
    if (at == std::string_view::npos)
      fail("a reply is not framed", output);
  }
  return 0;
}
