/*
 * Checks that callables and member functions can serve as sinks, with put handing back the bool
 * they return.
 */
#include "pipeline/FunctionToSinkAdapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
class Detector {
 public:
  virtual ~Detector() = default;
  virtual bool check(int* item) { return *item > 0; }
};

class StrictDetector : public Detector {
 public:
  bool check(int* item) override { return *item > 10; }
};
}  // namespace

TEST(FunctionToSinkAdapterTest, CallsLambdasFunctionsAndVirtualMembers) {
  int calls = 0;
  auto lambdaSink = pipeline::FunctionToSinkAdapter<std::function<bool(int*)>, int>([&calls](int* item) {
    ++calls;
    return *item % 2 == 0;
  });
  int two = 2;
  int five = 5;
  EXPECT_TRUE(lambdaSink.put(&two));
  EXPECT_FALSE(lambdaSink.put(&five));
  EXPECT_EQ(calls, 2);

  StrictDetector strict;
  // Detector's own check would accept 5, since 5 > 0; the refusal below shows that the call
  // reached StrictDetector, where 5 > 10 is false.
  std::unique_ptr<pipeline::Sink<int>> memberSink(pipeline::makeMemberSink<int, Detector>(&strict, &Detector::check));
  EXPECT_FALSE(memberSink->put(&five)) << "the virtual override must be called";
  int twelve = 12;
  EXPECT_TRUE(memberSink->put(&twelve));
}
