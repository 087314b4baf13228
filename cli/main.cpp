#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"
#include "cli/Verifier.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  cli::endOnInterrupt();
  // Once the reports are out, the process ends without releasing the last
  // query's states one by one: the system takes the memory back at once.
  const auto endProcess = [](int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  };
  return cli::runVerifier(arguments, std::cout, std::cerr, cli::standardErrorTarget(), endProcess);
}
