// Every kind of passed/waiting list on a state set when memory runs out: in
// a child process whose address space is limited, states are put until an
// allocation fails. The list must then be whole (it hands out exactly the
// waiting states it counts, and takes new ones), and with no memory left at
// all it must still release every node: giving memory back never asks for
// more, so no failure can escape a destructor.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "list_testutil.h"
#include "storage/CHPassedWaitingList.h"
#include "storage/CSSBitStateHashingPassedWaitingList.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/CSSSweepLinePassedWaitingList.h"
#include "tests/support/AddressSpace.h"

using statetest::box;

namespace {

struct ListKind {
  const char* name;
  storage::PassedWaitingList* (*make)();
  int order;    // 0 queue, 1 stack, 2 priority
  bool lossy;   // waiting states whose bit another one set are skipped, not handed out
};

const ListKind LIST_KINDS[] = {
    {"ExactQueue", storage::createCSSPassedWaitingList, 0, false},
    {"ExactStack", storage::createCSSPassedWaitingList, 1, false},
    {"ExactPriority", storage::createCSSPassedWaitingList, 2, false},
    {"ConvexHull", storage::createCHPassedWaitingList, 0, false},
    {"BitState", storage::createCSSBitStateHashingPassedWaitingList, 0, true},
    {"SweepLine", storage::createCSSSweepLinePassedWaitingList, 1, false},
};

// Room above the address space in use when the limit is set: a pool of the
// word allocator (16 MiB) and some tens of thousands of states.
constexpr std::size_t HEADROOM = std::size_t{24} << 20;

class ListsUnderExhaustedMemoryTest : public statetest::ListFixture {
 protected:
  /** In the child: a message on standard error and the exit code 1. */
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::_Exit(1);
  }

  /** The list of the kind, set up as the driver sets it up. */
  storage::PassedWaitingList* make(const ListKind& kind) {
    storage::PassedWaitingList* list = configure(kind.make(), kind.order);
    int32_t bitExponent = 20;
    pipeline::give(*list, verifier::PASSEDSIZE, &bitExponent);
    pipeline::give(*list, verifier::PRIORITYFUNCTION, statetest::costFromMeta);
    list->prepare();
    return list;
  }

  /** State k: its own discrete part, one zone or two. */
  SymbolicState* numbered(int k) {
    if (k % 3 == 0) {
      return state(k % 3, 1, k % 100000, k / 100000, {box(1, 2), box(5, 6)}, k % 5);
    }
    return state(k % 3, 0, k % 100000, k / 100000, {box(0, 4)}, k % 5);
  }

  /** Takes up every byte that can still be had. */
  void exhaust() {
    for (std::size_t size = std::size_t{1} << 20; size >= 16; size /= 2) {
      while (ballast.size() < ballast.capacity()) {
        void* block = std::malloc(size);
        if (block == nullptr) {
          break;
        }
        ballast.push_back(block);
      }
    }
  }

  void dropBallast() {
    for (void* block : ballast) {
      std::free(block);
    }
    ballast.clear();
  }

  /** The whole run in the child process; its exit code is 0 when every check held. */
  [[noreturn]] void runOutOfMemory(const ListKind& kind) {
    storage::PassedWaitingList* list = make(kind);
    ballast.reserve(std::size_t{1} << 16);
    if (!test_support::limitAddressSpace(test_support::addressSpaceSize() + HEADROOM)) {
      fail("cannot limit the address space");
    }
    int k = 0;
    try {
      for (;; ++k) {
        put(*list, numbered(k));
      }
    } catch (const std::bad_alloc&) {
    }
    if (k < 1000) {
      fail("memory ran out before the list stored anything");
    }

    // Whole after the failure: every waiting state is handed out once, and
    // the list goes on taking states.
    test_support::liftAddressSpaceLimit();
    const int32_t waiting = list->waitingSize();
    int32_t taken = 0;
    while (take(*list)) {
      ++taken;
    }
    if (kind.lossy ? taken > waiting : taken != waiting) {
      fail("the list handed out another number of states than it counted as waiting");
    }
    const int32_t left = list->waitingSize();  // states a lossy list skipped stay counted
    if (!put(*list, state(0, 2, -1, -1, {box(0, 4)})) || list->waitingSize() != left + 1) {
      fail("the list takes no new state after the failure");
    }

    // Releasing with no memory left at all.
    if (!test_support::limitAddressSpace(test_support::addressSpaceSize())) {
      fail("cannot limit the address space");
    }
    exhaust();
    lists.clear();
    sink.reset();
    if (css->size() != 0 || css->liveNodes() != 0) {
      fail("nodes remain in the state set after its lists were destroyed");
    }
    test_support::liftAddressSpaceLimit();
    dropBallast();
    std::_Exit(0);
  }

  std::vector<void*> ballast;
};

TEST_P(ListsUnderExhaustedMemoryTest, FailedPutLeavesEveryListWholeAndReleasingNeedsNoMemory) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "the sanitizer's allocator ends the process when its memory runs out";
  }
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const ListKind& kind : LIST_KINDS) {
    EXPECT_EXIT(runOutOfMemory(kind), testing::ExitedWithCode(0), "") << kind.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Representations, ListsUnderExhaustedMemoryTest, testing::Values(false, true),
                         statetest::representationName);

}  // namespace
