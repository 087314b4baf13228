// The broadcast successor stage when an allocation fails while it emits the
// pieces of a batch: every allocation of the emission is failed in turn
// (the n-th from the end of the batch, for n = 1, 2, ... until the emission
// runs through). Each piece goes on with its edge tuple interned; the
// process-wide tuple table is emptied before the batch ends, so interning a
// piece's tuple allocates, as it does in a search whenever the table's
// current block is full. Whatever allocation fails, the failure leaves the
// stage as std::bad_alloc, and every state the batch held is either with
// the sink or back in the pool, exactly once.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "pipeline/keys.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/CompiledModel.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/SuccessorFilterBroadcast.h"

namespace {

using modeltest::CompiledModel;

// The sender's broadcast reaches Q only where Q's guard holds: two pieces,
// the sender alone and the sender with Q. R's receiver has no guard and
// joins both.
const char* const MODEL =
    "clock x; broadcast chan c;"
    "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }; }"
    "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }; }"
    "process R() { state E, F; init E; trans E -> F { sync c?; }; }"
    "system S, Q, R;";

// Counts the items it is given and gives their states back; allocates nothing.
struct ReleasingSink : pipeline::Sink<Successor> {
  bool put(Successor* item) override {
    if (item != nullptr) {
      ++received;
      System::releaseState(item->state);
    }
    return true;
  }
  int received = 0;
};

TEST(SuccessorFilterBroadcastUnderAllocationFailureTest, EmissionGivesEveryStateBack) {
  CompiledModel m(MODEL);
  std::uint64_t n = 1;
  for (;; ++n) {
    const std::string input = "allocation " + std::to_string(n);
    std::optional<stagetest::PoolGuard> pool;
    bool failed = false;
    {
      allocation_failure::PauseCounting pause;
      pool.emplace(m.system());
    }
    {
      SuccessorFilterBroadcast stage;
      ReleasingSink sink;
      stage.connect(&sink);
      pipeline::give(stage, verifier::SYSTEM, &m.system());
      for (int batch = 0; batch < 2; ++batch) {
        // Two groups of the same transition, each split by Q's guard.
        SymbolicState* source = m.initialState();
        source->delay();
        m.system().checkInvariants(source);
        Edge* edges[] = {m.edge("S", "A", "B"), m.edge("Q", "C", "D"), m.edge("R", "E", "F"), nullptr};
        Successor item(source, EdgeTupleTable::global().intern(edges));
        ASSERT_TRUE(stage.put(&item)) << input;
      }
      ASSERT_EQ(stage.groupCount(), 2u);
      EdgeTupleTable::global().clear();
      bool raised = false;
      allocation_failure::failAllocation(n);
      try {
        stage.put(nullptr);
      } catch (const std::bad_alloc&) {
        raised = true;
      }
      failed = allocation_failure::allocationFailed();
      allocation_failure::failAllocation(0);
      EXPECT_EQ(raised, failed) << input;
      EXPECT_EQ(stage.groupCount(), 0u) << input;
      if (!failed) {
        // The second group's pieces lie in the first's: two go on.
        EXPECT_EQ(sink.received, 2) << input;
      }
    }
    EdgeTupleTable::global().clear();
    if (pool->balance() != 0) {
      ADD_FAILURE() << input << " failed: the pool holds " << pool->balance() << " states more than before the batch";
      return;
    }
    if (!failed) {
      break;
    }
  }
  EXPECT_GT(n, 1u) << "the emission allocated nothing";
}

}  // namespace
