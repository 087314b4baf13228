// The state set's zone indexes when an allocation fails: every allocation of
// an operation on a part is failed in turn (the n-th from the operation's
// start, for n = 1, 2, ... until the operation runs through), on a fresh
// state set each time. The operations: relating a new federation along a
// chain long enough to build the part's index; storing nodes into an
// indexed part across the steps in which its index grows; storing a node
// into an indexed part when the table must double, which takes the node's
// index entry back when the table cannot grow.
//
// The state set allocates through operator new only, which every build
// counts (with AddressSanitizer too).
//
// Whatever allocation fails, the state set stays whole: an operation either
// raises std::bad_alloc having changed nothing, or ends as it ends without a
// failure (an index that cannot be built only leaves its part walked along
// the chain). Whole is checked from outside: the part's nodes in the chain
// are the ones expected, and a zone around all of them, related afterwards,
// removes every one, as it must when the index holds exactly the chain's
// nodes.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "../state_testutil.h"
#include "storage/CSS.h"
#include "tests/support/AllocationFailure.h"

using statetest::box;

namespace {

constexpr int GRID = 40;

class CSSUnderAllocationFailureTest : public statetest::SystemFixture, public testing::WithParamInterface<bool> {
 protected:
  ~CSSUnderAllocationFailureTest() override {
    allocation_failure::failAllocation(0);
    css = nullptr;
    for (SymbolicState* s : states) {
      System::releaseState(s);
    }
  }

  /** A fresh state set with one colour. */
  void restart() {
    allocation_failure::PauseCounting pause;
    css = new storage::CSS(system.get(), GetParam());
    colour = css->newSet();
  }

  /** The point zone x == a, y == b: no two of them related. */
  static dbm::dbmref_t point(int a, int b) {
    using statetest::le;
    return statetest::zone({le(1, 0, a), le(0, 1, -a), le(2, 0, b), le(0, 2, -b)});
  }

  /** A state of the part (variable a) with the zones; kept until the fixture ends. */
  SymbolicState* ofPart(int part, std::initializer_list<dbm::dbmref_t> zones) {
    allocation_failure::PauseCounting pause;
    states.push_back(state(1, 1, part, 0, zones));
    return states.back();
  }

  /** Stores the k-th point of the part, unreferenced. */
  void store(int part, int k) {
    SymbolicState* s = ofPart(part, {point(k % GRID, k / GRID)});
    css->releaseReference(css->storeNode(css->makeKey(*s), s->zone.firstNode()->zone, colour));
  }

  int nodesOfPart(int part) {
    SymbolicState* s = ofPart(part, {});
    int count = 0;
    for (auto* n = css->find(css->makeKey(*s), {}); n != nullptr; n = css->nextSameDiscrete(n, {})) {
      ++count;
    }
    return count;
  }

  /** A zone around every point, related with the part, removes all its nodes. */
  bool aroundRemovesAll(int part) {
    using statetest::upTo;
    SymbolicState* s = ofPart(part, {statetest::zone({upTo(1, GRID), upTo(2, GRID)})});
    return !css->relateWithStored(css->makeKey(*s), s->zone, {colour}, {colour}) && nodesOfPart(part) == 0;
  }

  /** Arms the n-th allocation from now; true when it failed by the time disarm is called. */
  static void arm(std::uint64_t n) { allocation_failure::failAllocation(n); }
  static bool disarm() {
    const bool failed = allocation_failure::allocationFailed();
    allocation_failure::failAllocation(0);
    return failed;
  }

  ObjectRef<storage::CSS> css;
  int colour = 0;
  std::vector<SymbolicState*> states;
};

// Eight nodes of the part: one inside the new box(0,2) of the federation,
// the others unrelated to it; the federation also holds a zone equal to a
// stored one. Relating it removes a node and a zone, then builds the index.
TEST_P(CSSUnderAllocationFailureTest, AnIndexThatCannotBeBuiltLeavesThePartToItsChain) {
  int builtWithout = 0;
  for (std::uint64_t n = 1;; ++n) {
    const std::string input = "allocation " + std::to_string(n);
    restart();
    for (int k = 0; k < 7; ++k) {
      store(1, 5 + k + GRID * (10 + k));  // x == 5 + k, y == 10 + k
    }
    store(1, 1);  // x == 1, y == 0
    SymbolicState* s = ofPart(1, {box(0, 2), point(5, 10)});
    const storage::CSS::Key key = css->makeKey(*s);
    bool covered = false, raised = false;
    arm(n);
    try {
      covered = css->relateWithStored(key, s->zone, {colour}, {colour});
    } catch (const std::bad_alloc&) {
      raised = true;
    }
    const bool failed = disarm();
    if (raised) {
      EXPECT_EQ(8, nodesOfPart(1)) << input << ": raised after removing a node";
      EXPECT_EQ(2, s->zone.size()) << input << ": raised after removing a zone";
    } else {
      EXPECT_FALSE(covered) << input;
      EXPECT_EQ(7, nodesOfPart(1)) << input << ": the node inside box(0,2) goes";
      EXPECT_EQ(1, s->zone.size()) << input << ": the zone equal to a stored one goes";
      builtWithout += failed && css->indexedParts() == 0;
      EXPECT_EQ(failed ? css->indexedParts() : 1u, css->indexedParts()) << input;
    }
    EXPECT_TRUE(aroundRemovesAll(1)) << input;
    if (!failed || HasFailure()) {
      break;
    }
  }
  EXPECT_GT(builtWithout, 0) << "no failure fell into the building of the index";
}

// A part indexed with 9 nodes takes 40 more, across several growths of its
// index; the allocation that fails is skipped and the stores go on.
TEST_P(CSSUnderAllocationFailureTest, AGrowingIndexThatCannotGrowLeavesTheNodeOut) {
  for (std::uint64_t n = 1;; ++n) {
    const std::string input = "allocation " + std::to_string(n);
    restart();
    for (int k = 0; k < 9; ++k) {
      store(2, k);
    }
    {
      SymbolicState* probe = ofPart(2, {point(GRID - 1, GRID - 1)});
      ASSERT_FALSE(css->relateWithStored(css->makeKey(*probe), probe->zone, {colour}, {colour}));
      ASSERT_EQ(1u, css->indexedParts());
    }
    int stored = 9;
    arm(n);
    for (int k = 9; k < 49; ++k) {
      try {
        store(2, k);
        ++stored;
      } catch (const std::bad_alloc&) {
      }
    }
    const bool failed = disarm();
    EXPECT_EQ(failed ? 48 : 49, stored) << input;
    EXPECT_EQ(stored, nodesOfPart(2)) << input;
    EXPECT_EQ(static_cast<std::size_t>(stored), css->size()) << input;
    EXPECT_TRUE(aroundRemovesAll(2)) << input;
    if (!failed || HasFailure()) {
      break;
    }
  }
}

// The table holds 8192 nodes, its limit, nine of them in an indexed part:
// the next node of that part makes the table double.
TEST_P(CSSUnderAllocationFailureTest, ANodeTheTableCannotTakeLeavesTheIndex) {
  bool tableFailed = false;
  for (std::uint64_t n = 1;; ++n) {
    const std::string input = "allocation " + std::to_string(n);
    restart();
    {
      allocation_failure::PauseCounting pause;
      for (int k = 0; k < 9; ++k) {
        store(3, k);
      }
      SymbolicState* probe = ofPart(3, {point(GRID - 1, GRID - 1)});
      ASSERT_FALSE(css->relateWithStored(css->makeKey(*probe), probe->zone, {colour}, {colour}));
      SymbolicState* other = ofPart(4, {box(0, 1)});
      for (int k = 9; k < 8192; ++k) {
        other->variables.values[0] = 1000 + k;
        css->releaseReference(css->storeNode(css->makeKey(*other), other->zone.firstNode()->zone, colour));
      }
      ASSERT_EQ(8192u, css->size());
      ASSERT_EQ(4096u, css->bucketCount());
    }
    bool raised = false;
    arm(n);
    try {
      store(3, 9);
    } catch (const std::bad_alloc&) {
      raised = true;
    }
    const bool failed = disarm();
    tableFailed |= raised && css->bucketCount() == 4096u;
    EXPECT_EQ(raised ? 9 : 10, nodesOfPart(3)) << input;
    EXPECT_EQ(raised ? 4096u : 8192u, css->bucketCount()) << input;
    EXPECT_TRUE(aroundRemovesAll(3)) << input;
    if (!failed || HasFailure()) {
      break;
    }
  }
  EXPECT_TRUE(tableFailed);
}

INSTANTIATE_TEST_SUITE_P(Representations, CSSUnderAllocationFailureTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Compact" : "Plain"; });

}  // namespace
