#pragma once
// One run of the verifier inside the test process: its standard output and
// error as text, and its exit status. The search thread setting a run
// changes is put back afterwards, so that runs do not leak into each other.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Verifier.h"
#include "verifier/ParallelReachability.h"

namespace clitest {
struct InProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline InProcessRun runInProcess(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int32_t threadsBefore = verifier::searchThreadLimit();
  InProcessRun run;
  run.status = cli::runVerifier(arguments, out, err, cli::ProgressTarget{});
  verifier::setSearchThreadLimit(threadsBefore);
  run.out = out.str();
  run.err = err.str();
  return run;
}
}  // namespace clitest
