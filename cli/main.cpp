#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/sysinfo.h"
#include "cli/ProgressLine.h"
#include "cli/Verifier.h"
#include "distributed/Launch.h"
#include "distributed/ProcessGroup.h"
#include "distributed/VerifierRun.h"

int main(int argc, char** argv) {
  base::growHeapsInLargeSteps();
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
  // Started by the MPI launcher: the processes run together, and MPI is
  // started only then; a plain run never touches it.
  if (const auto place = distributed::launchPlace()) {
    // Processes of one run often share a machine, each under a limit on its
    // address space, where every heap of the C library reserves 64 MB: the
    // threads of MPI and of the run share one until a search sets how many
    // its workers share.
    base::shareHeaps(1);
    distributed::ProcessGroup group;
    const cli::ProgressTarget progress = place->rank == 0 ? cli::standardErrorTarget() : cli::ProgressTarget{};
    return distributed::runInGroup(group, arguments, std::cout, std::cerr, progress, endProcess);
  }
  return cli::runVerifier(arguments, std::cout, std::cerr, cli::standardErrorTarget(), endProcess);
}
