// The successor record: the shared empty transition, and the counted
// priority guard that lives as long as some kept copy holds it.

#include "storage/Successor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SuccessorTest, TheEmptyTransitionIsOneSharedTupleWithANullFirstEntry) {
  const Successor made;
  const Successor other(nullptr, Successor::emptyTransition());
  EXPECT_EQ(made.transition, other.transition);
  EXPECT_EQ(made.transition[0], nullptr);
  EXPECT_FALSE(made.hasTransition());
  EXPECT_EQ(made.priorityGuard.get(), nullptr);

  int anyEdge = 0;
  Edge* const tuple[2] = {reinterpret_cast<Edge*>(&anyEdge), nullptr};
  EXPECT_TRUE(Successor(nullptr, tuple).hasTransition());
}

TEST(SuccessorTest, KeptCopiesHoldThePriorityGuard) {
  const ExpressionRef guard(new Constant(1));
  std::vector<Successor> kept;
  {
    Successor item(nullptr, Successor::emptyTransition(), guard);
    EXPECT_EQ(guard->referenceCount(), 2);
    kept.push_back(item);
    kept.push_back(item);
    EXPECT_EQ(guard->referenceCount(), 4);
  }
  EXPECT_EQ(guard->referenceCount(), 3) << "dropping the item releases only its own reference";
  kept.pop_back();
  EXPECT_EQ(guard->referenceCount(), 2);
  EXPECT_EQ(kept.front().priorityGuard, guard);
}

}  // namespace
