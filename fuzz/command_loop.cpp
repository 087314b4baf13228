// The command loop fed a whole byte stream as the client's input, on a new
// session each time (options and driver as at start-up). Whatever the client
// sends, the loop answers it and ends with exit code 0; an answered internal
// error (exit code 1) is a fault, and so is output that does not end with a
// complete line.
#include "fuzz/FuzzTarget.h"
#include "server/CommandLoop.h"
#include "server/Session.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::istringstream in(fuzz::asText(data, size));
  std::ostringstream out;
  server::Session session;
  const int exitCode = server::runCommandLoop(session, in, out);
  const std::string reply = out.str();
  if (exitCode != 0) {
    std::fprintf(stderr, "command loop ended with exit code %d; output:\n%s\n", exitCode, reply.c_str());
    std::abort();
  }
  if (!reply.empty() && reply.back() != '\n') {
    std::fprintf(stderr, "reply ends inside a line:\n%s\n", reply.c_str());
    std::abort();
  }
  return 0;
}
