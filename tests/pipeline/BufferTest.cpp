/*
 * Checks that a stage acting as both sink and source reaches one and the same Connectable base
 * from either side, hands out the item put first, and can be owned by a collection through that
 * base pointer.
 */
#include "pipeline/Buffer.h"

#include "pipeline/ConnectableCollection.h"

#include <gtest/gtest.h>

#include <deque>

namespace {
// A FIFO waiting list; checks that sink and source share one stage.
class Queue : public pipeline::Buffer<int, int> {
 public:
  bool put(int* item) override {
    items.push_back(*item);
    return true;
  }
  bool next(int& out) override {
    if (items.empty()) {
      return false;
    }
    // Copies the front value before pop_front destroys it; when the queue is empty, out keeps its
    // old value.
    out = items.front();
    items.pop_front();
    return true;
  }
  int32_t size() override { return static_cast<int32_t>(items.size()); }

  std::deque<int> items;
};
}  // namespace

TEST(BufferTest, SinkAndSourceShareOneStage) {
  auto* queue = new Queue;
  pipeline::Connectable* viaSink = static_cast<pipeline::Sink<int>*>(queue);
  pipeline::Connectable* viaSource = static_cast<pipeline::Source<int>*>(queue);
  EXPECT_EQ(viaSink, viaSource);
  int a = 1;
  int b = 2;
  queue->put(&a);
  queue->put(&b);
  EXPECT_EQ(queue->size(), 2);
  int out = 0;
  EXPECT_TRUE(queue->next(out));
  EXPECT_EQ(out, 1);
  pipeline::ConnectableCollection owner;
  owner.add(viaSink);  // deleted through its Connectable part
}
