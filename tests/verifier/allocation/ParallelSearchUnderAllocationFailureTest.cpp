// A search on several workers when one allocation fails, at points spread
// over the whole search: the failure, in whichever worker it hits (or in the
// making of the workers), ends the search with std::bad_alloc or is absorbed
// and the search ends as it does without it. Nothing hangs or crashes, and
// the next search on the same model answers right.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "bench/support/BenchModels.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "verifier/ParallelReachability.h"

namespace {

using modeltest::CompiledModel;
using reachtest::ReachabilityHarness;
using reachtest::SearchOptions;

TEST(ParallelSearchUnderAllocationFailure, EveryFailureEndsTheSearchOrIsAbsorbed) {
  CompiledModel model(modeltest::XmlDocument{benchmodels::document(benchmodels::Model::Fischer, 4)});
  SearchOptions options;
  options.threads = 4;
  // Full exploration (mutual exclusion holds) and a search that stops early;
  // on the workers from the start (this small model would end on one thread
  // before they start), and after a start on one thread that they take up
  // again.
  for (const int64_t oneThreadStart : {0, 100}) {
    verifier::setOneThreadStart(oneThreadStart);
    for (const char* target : {"P(1).cs && P(2).cs", "P(1).cs && P(2).wait"}) {
      const bool reachable = std::string(target).find("wait") != std::string::npos;
      std::uint64_t total = 0;
      {
        ReachabilityHarness harness(model, options);
        ExpressionRef predicate = harness.formula(target);
        const std::uint64_t before = allocation_failure::allocationCount();
        ASSERT_EQ(harness.run(predicate).reached, reachable) << target;
        total = allocation_failure::allocationCount() - before;
      }
      constexpr std::uint64_t POINTS = 40;
      for (std::uint64_t k = 0; k < POINTS; ++k) {
        const std::uint64_t n = 1 + k * total / POINTS;
        {
          ReachabilityHarness harness(model, options);
          ExpressionRef predicate = harness.formula(target);
          allocation_failure::failAllocation(n);
          try {
            EXPECT_EQ(harness.run(predicate).reached, reachable)
                << target << ", allocation " << n << " of " << total << ", start " << oneThreadStart;
          } catch (const std::bad_alloc&) {
            // The failure ended the search.
          }
          allocation_failure::failAllocation(0);
        }
        // A harness that failed while it built its checker is not run again:
        // the next search is a new one on the same model and system.
        ReachabilityHarness harness(model, options);
        EXPECT_EQ(harness.run(harness.formula(target)).reached, reachable)
            << target << ", after allocation " << n << " failed";
      }
    }
  }
  verifier::setOneThreadStart(verifier::ONE_THREAD_START_STATES);
}

}  // namespace
