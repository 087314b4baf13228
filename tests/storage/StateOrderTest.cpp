// State orders: queue, stack and priority order on the entries a, b, c, d,
// sizes and empty pops, the randomised priority order, and new empty orders
// of the same kind.

#include "storage/StateOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "state_testutil.h"

namespace {

// The priority of a state: its variable a.
int32_t priorityFromA(const SymbolicState& state) { return state.variables.values[0]; }

class StateOrderTest : public statetest::SystemFixture {
 protected:
  // The destructor body runs before the base class is torn down, so the state is released while
  // the fixture still stands.
  ~StateOrderTest() override { System::releaseState(scratch); }

  // Pushes the entries with the priorities (the value of a).
  void pushAll(storage::StateOrder<char>& order, const std::string& entries, std::initializer_list<int> priorities) {
    auto p = priorities.begin();
    for (char e : entries) {
      // One state serves every push, so each entry overwrites the value of the one before: the
      // expected orders come out only if an order reads the priority during push. Entries beyond
      // the end of the list get 0.
      scratch->variables.values[0] = p == priorities.end() ? 0 : *p++;
      order.push(scratch, e);
    }
  }
  static std::string drain(storage::StateOrder<char>& order) {
    std::string out;
    // e has no value until a pop succeeds; the body reads it only after a pop that returned true.
    for (char e; order.pop(e);) {
      out += e;
    }
    return out;
  }
  // Must run before the first push to a priority order, which throws without a function.
  static void givePriority(storage::StateOrder<char>& order) {
    pipeline::give(order, verifier::PRIORITYFUNCTION, priorityFromA);
  }

  SymbolicState* scratch = state(0, 0, 0, 0, {});
};

TEST_F(StateOrderTest, QueueStackAndPriorityOrderHandOutTheirEntries) {
  storage::QueueOrder<char> queue;
  storage::StackOrder<char> stack;
  storage::PriorityOrder<char> priority;
  givePriority(priority);
  pushAll(queue, "abc", {});
  pushAll(stack, "abc", {});
  pushAll(priority, "abcd", {5, 3, 5, 3});
  EXPECT_EQ(drain(queue), "abc");
  EXPECT_EQ(drain(stack), "cba");
  // The smallest value leaves first, and among equals the last pushed: b and d have 3, so d
  // precedes b, then c precedes a at 5.
  EXPECT_EQ(drain(priority), "dbca");
}

TEST_F(StateOrderTest, SizeCountsPushesMinusSuccessfulPops) {
  storage::QueueOrder<char> queue;
  storage::StackOrder<char> stack;
  storage::PriorityOrder<char> priority;
  givePriority(priority);
  for (storage::StateOrder<char>* order :
       std::initializer_list<storage::StateOrder<char>*>{&queue, &stack, &priority}) {
    char out = 'z';
    EXPECT_FALSE(order->pop(out));
    EXPECT_EQ(out, 'z') << "an empty pop changes nothing";
    pushAll(*order, "abc", {1, 2, 1});
    ASSERT_TRUE(order->pop(out));
    // Three pushes less one pop leave 2; the failed pop before them did not count.
    EXPECT_EQ(order->size(), 2);
    pushAll(*order, "d", {0});
    EXPECT_EQ(order->size(), 3);
    drain(*order);
    EXPECT_EQ(order->size(), 0);
    EXPECT_FALSE(order->pop(out));
  }
}

TEST_F(StateOrderTest, RandomisedPriorityOrderMixesTiesButKeepsPriorities) {
  storage::PriorityOrder<char> order;
  givePriority(order);
  int on = 1;
  order.set(verifier::RANDOMISE, &on);
  // Seeded before the pushes, so that the run below can be repeated from the same point.
  storage::seedRandom(12345);
  // Eight low entries (priority 1) and eight high ones (priority 2), interleaved.
  const std::string low = "abcdefgh", high = "ABCDEFGH";
  for (int i = 0; i < 8; ++i) {
    pushAll(order, std::string(1, high[static_cast<std::size_t>(i)]), {2});
    pushAll(order, std::string(1, low[static_cast<std::size_t>(i)]), {1});
  }
  const std::string out = drain(order);
  ASSERT_EQ(out.size(), 16u);
  // Randomising may reorder ties only: the first eight out must all be low entries. Plain
  // tie-breaking would give hgfedcba, and a pure queue abcdefgh.
  EXPECT_EQ(out.substr(0, 8).find_first_of(high), std::string::npos) << out;
  EXPECT_NE(out.substr(0, 8), "hgfedcba") << "some entries went to the back: " << out;
  EXPECT_NE(out.substr(0, 8), "abcdefgh") << "some entries went to the front: " << out;

  // The same seed gives the same order.
  storage::seedRandom(12345);
  // The drain left the order empty, so the same seed and the same pushes start from equal
  // conditions.
  for (int i = 0; i < 8; ++i) {
    pushAll(order, std::string(1, high[static_cast<std::size_t>(i)]), {2});
    pushAll(order, std::string(1, low[static_cast<std::size_t>(i)]), {1});
  }
  EXPECT_EQ(drain(order), out);
}

TEST_F(StateOrderTest, NewEmptyOrdersKeepTheirKindAndRanking) {
  storage::PriorityOrder<char> priority;
  givePriority(priority);
  pushAll(priority, "x", {0});
  // The caller owns what newEmpty returns. The source still holds x, which must not show up in the
  // new order, while the priority function must carry over, or the pushes below would throw.
  std::unique_ptr<storage::StateOrder<char>> made(priority.newEmpty());
  EXPECT_EQ(made->size(), 0);
  pushAll(*made, "abcd", {5, 3, 5, 3});
  EXPECT_EQ(drain(*made), "dbca");

  storage::QueueOrder<char> queue;
  std::unique_ptr<storage::StateOrder<char>> queueCopy(queue.newEmpty());
  pushAll(*queueCopy, "abc", {});
  EXPECT_EQ(drain(*queueCopy), "abc");
}

TEST_F(StateOrderTest, APriorityOrderWithoutAFunctionRefusesToRank) {
  storage::PriorityOrder<char> order;
  EXPECT_THROW(order.push(scratch, 'a'), Bug);
}

}  // namespace
