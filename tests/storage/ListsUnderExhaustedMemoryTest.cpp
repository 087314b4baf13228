// Every kind of passed/waiting list on a state set when memory runs out: in
// a child process whose address space is limited, states are put until an
// allocation fails. The list must then be whole (it hands out exactly the
// waiting states it counts, and takes new ones), and with no memory left at
// all it must still release every node: giving memory back never asks for
// more, so no failure can escape a destructor.
//
// The states come either each with a discrete part of its own, or many to a
// part, so that the parts get zone indexes: large parts whose indexes grow
// in large steps, and a new small part every twelve states, whose index is
// built at its ninth. The allocation that fails is then often one of an
// index being built or grown, or of the table's growth after a node entered
// its part's index (which takes it back). Afterwards a zone around all of a
// part's zones must remove every one of them, as the part's chain holds
// them, and then cover any of them.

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
  int order;   // 0 queue, 1 stack, 2 priority
  bool lossy;  // waiting states whose bit another one set are skipped, not handed out
  bool exact;  // every zone is stored as it is (no hull), and taken states stay stored or go
};

const ListKind LIST_KINDS[] = {
    {"ExactQueue", storage::createCSSPassedWaitingList, 0, false, true},
    {"ExactStack", storage::createCSSPassedWaitingList, 1, false, true},
    {"ExactPriority", storage::createCSSPassedWaitingList, 2, false, true},
    {"ConvexHull", storage::createCHPassedWaitingList, 0, false, false},
    {"BitState", storage::createCSSBitStateHashingPassedWaitingList, 0, true, false},
    {"SweepLine", storage::createCSSSweepLinePassedWaitingList, 1, false, true},
};

/** How the states of a run share discrete parts. */
enum class Parts { OWN, INDEXED };

// Parts of many zones: LARGE_PARTS parts take every other state, a new
// small part the other ones, SMALL_PART of them.
constexpr int LARGE_PARTS = 128;
constexpr int SMALL_PART = 12;
constexpr int GRID = 61;  // zones x == a, y == b with a, b below GRID: exact bound bytes

// Room above the address space in use when the limit is set: a pool of the
// word allocator (16 MiB) and some tens of thousands of states.
constexpr std::size_t HEADROOM = std::size_t{24} << 20;
// With zone indexes the first state is put before the limit is set, so that
// the word allocator's pool is there; the room left is for what the heap
// holds (orders, tables, indexes), which then runs out before the pool.
constexpr std::size_t HEAP_HEADROOM = std::size_t{2} << 20;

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

  /** The point zone x == a, y == b. */
  static dbm::dbmref_t point(int a, int b) {
    using statetest::le;
    return statetest::zone({le(1, 0, a), le(0, 1, -a), le(2, 0, b), le(0, 2, -b)});
  }

  /** State k of a run whose parts get zone indexes: no two zones of a part related. */
  SymbolicState* inParts(int k) {
    const int j = k / 2;
    if (k % 2 == 0) {
      const int n = j / LARGE_PARTS;  // the part's n-th zone
      return state(1, 1, j % LARGE_PARTS, n / (GRID * GRID), {point(n % GRID, n / GRID % GRID)}, 0);
    }
    return state(2, 2, j / SMALL_PART, 0, {point(j % SMALL_PART, 0)}, 0);
  }

  /** The nodes of the state's discrete part in the state set, of any colour. */
  int nodesOfPart(const SymbolicState& s) {
    int count = 0;
    const storage::CSS::Key key = css->makeKey(s);
    for (storage::CSS::Node* n = css->find(key, {}); n != nullptr; n = css->nextSameDiscrete(n, {})) {
      ++count;
    }
    return count;
  }

  /**
   * A zone around every zone of the part of `s` (a state of the run, which
   * the caller releases) is stored and removes all of them; any of them is
   * then covered. False when not.
   */
  bool aroundRemovesThePart(storage::PassedWaitingList& list, const SymbolicState& s) {
    using statetest::upTo;
    const auto copy = [&s](const dbm::dbmref_t& zone) {
      SymbolicState* made = s.cloneDiscrete();
      made->zone = statetest::fed({zone});
      made->keepInPassed = 0;
      made->traceIndex = -1;
      return made;
    };
    if (!put(list, copy(statetest::zone({upTo(1, GRID), upTo(2, GRID)}))) || nodesOfPart(s) != 1) {
      return false;
    }
    return !put(list, copy(s.zone.firstNode()->zone));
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
  [[noreturn]] void runOutOfMemory(const ListKind& kind, Parts parts) {
    storage::PassedWaitingList* list = make(kind);
    ballast.reserve(std::size_t{1} << 16);
    int k = 0;
    if (parts == Parts::INDEXED) {
      put(*list, inParts(k++));
      // The test's own record of what the list passed on takes none of the room.
      sink.zones.reserve(std::size_t{1} << 20);
    }
    if (!test_support::limitAddressSpace(test_support::addressSpaceSize() +
                                         (parts == Parts::OWN ? HEADROOM : HEAP_HEADROOM))) {
      fail("cannot limit the address space");
    }
    try {
      for (;; ++k) {
        put(*list, parts == Parts::OWN ? numbered(k) : inParts(k));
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
    if (parts == Parts::INDEXED && kind.exact) {
      // Large parts, and the small part that was filling when memory ran out.
      for (int j : {0, 1, 2, 2 * (k - 1) + 1}) {
        SymbolicStateHandle s(inParts(j));
        if (!aroundRemovesThePart(*list, *s)) {
          fail("a zone around a part's zones leaves some of them, or is covered");
        }
      }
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
    EXPECT_EXIT(runOutOfMemory(kind, Parts::OWN), testing::ExitedWithCode(0), "") << kind.name;
  }
}

TEST_P(ListsUnderExhaustedMemoryTest, FailuresInZoneIndexesLeaveEveryListWhole) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "the sanitizer's allocator ends the process when its memory runs out";
  }
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const ListKind& kind : LIST_KINDS) {
    EXPECT_EXIT(runOutOfMemory(kind, Parts::INDEXED), testing::ExitedWithCode(0), "") << kind.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Representations, ListsUnderExhaustedMemoryTest, testing::Values(false, true),
                         statetest::representationName);

}  // namespace
