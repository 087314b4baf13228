// E[] and leads-to checks on several workers when one allocation fails, at
// points spread over the whole check (the one-thread start, the workers'
// graph, the one-thread search after a candidate): the failure ends the
// check with std::bad_alloc or is absorbed and the check answers as it does
// without it. Nothing hangs or crashes, and the next check answers right.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/Sanitizer.h"
#include "bench/support/BenchModels.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/CompiledModel.h"
#include "tests/verifier/parallel_liveness_testutil.h"

namespace {

using modeltest::CompiledModel;
using paralleltest::Check;
using paralleltest::Workers;

TEST(ParallelLivenessUnderAllocationFailure, EveryFailureEndsTheCheckOrIsAbsorbed) {
  const CompiledModel model(modeltest::XmlDocument{benchmodels::document(benchmodels::Model::Fischer, 4)});
  // Leads-to that holds (the workers decide) and fails (the one-thread
  // search decides after them); E[] with a witness deep in the state space.
  const std::vector<std::vector<std::string>> checks = {
      {"P(1).req", "!P(1).wait"}, {"P(1).req", "!P(1).cs"}, {"P(1).x <= 20 && !P(1).cs"}};
  for (const int64_t oneThreadStart : {int64_t{0}, int64_t{100}}) {
    for (const std::vector<std::string>& formulas : checks) {
      const Workers workers(4, oneThreadStart);
      const Check check{model, formulas, 4};
      bool witness = false;
      std::uint64_t total = 0;
      {
        reachtest::HarnessJob job;
        const std::uint64_t before = allocation_failure::allocationCount();
        witness = !check.run(job).empty();
        total = allocation_failure::allocationCount() - before;
      }
      // Under the address sanitizer every allocation of the four workers
      // meets its allocator's locks, which makes a check some seventy times
      // slower: there a third of the points, spread the same way, keep the
      // test within the time of the others while it still looks for leaks.
      const std::uint64_t POINTS = base::ADDRESS_SANITIZER ? 10 : 30;
      for (std::uint64_t k = 0; k < POINTS; ++k) {
        const std::uint64_t n = 1 + k * total / POINTS;
        reachtest::HarnessJob job;
        allocation_failure::failAllocation(n);
        try {
          EXPECT_EQ(!check.run(job).empty(), witness)
              << formulas[0] << ", allocation " << n << " of " << total << ", start " << oneThreadStart;
        } catch (const std::bad_alloc&) {
          // The failure ended the check.
        }
        allocation_failure::failAllocation(0);
        reachtest::HarnessJob next;
        EXPECT_EQ(!check.run(next).empty(), witness) << formulas[0] << ", after allocation " << n;
      }
    }
  }
}

}  // namespace
