// The successor record: the shared empty transition, and the counted
// priority guard that lives as long as some kept copy holds it.

#include "storage/Successor.h"

#include <gtest/gtest.h>

#include <optional>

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

// A guard that reports its destruction.
class WatchedGuard : public Constant {
 public:
  explicit WatchedGuard(bool& destroyed) : Constant(1), destroyed(destroyed) {}
  ~WatchedGuard() override { destroyed = true; }

 private:
  bool& destroyed;
};

TEST(SuccessorTest, KeptCopiesHoldThePriorityGuard) {
  bool destroyed = false;
  std::optional<Successor> first;
  std::optional<Successor> second;
  {
    const Successor item(nullptr, Successor::emptyTransition(), ExpressionRef(new WatchedGuard(destroyed)));
    first.emplace(item);
    second.emplace(item);
  }
  EXPECT_FALSE(destroyed) << "the kept copies hold the guard";
  first.reset();
  EXPECT_FALSE(destroyed);
  EXPECT_NE(second->priorityGuard.get(), nullptr);
  second.reset();
  EXPECT_TRUE(destroyed) << "the last copy releases it";
}

}  // namespace
