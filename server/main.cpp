#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/sysinfo.h"
#include "server/ThreadCount.h"
#include "server/server.h"
#include "verifier/ParallelReachability.h"

int main(int argc, char** argv) {
  base::growHeapsInLargeSteps();
  // The thread count is settled before the greeting: a refused value ends
  // the process with one line on standard error and nothing on standard
  // output, so a client never mistakes it for a server that started.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    verifier::setSearchThreadLimit(server::serverThreadCount(arguments, std::getenv(server::THREADS_VARIABLE)));
  } catch (const server::ThreadCountError& refusal) {
    std::fprintf(stderr, "zorvel-server: %s\n", refusal.what());
    return 2;
  }
  return server::runServer();
}
