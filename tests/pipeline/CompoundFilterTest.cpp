/*
 * Runs a filter made of two inner filters through its lifecycle and compares the shared log. An
 * item goes through both inner filters and the exit sink to the outer sink, whose answer comes
 * back unchanged. Settings, prepare and finish reach the inner stages but not the connected outer
 * sink.
 */
#include "pipeline/CompoundFilter.h"

#include "RecordingStages.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"

#include <gtest/gtest.h>

using pipeline_test::Log;
using pipeline_test::RecordingFilter;
using pipeline_test::RecordingSink;

namespace {
// A compound of two inner filters; its own put feeds the inner chain,
// whose end calls back into the compound's output.
class TwoStepCompound : public pipeline::CompoundFilter<int, int> {
 public:
  explicit TwoStepCompound(Log* log) {
    auto* inner1 = new RecordingFilter("in1", log);
    members.add(inner1);
    auto* inner2 = new RecordingFilter("in2", log);
    members.add(inner2);
    // The lambda reads output only when an item arrives, so the compound can be connected after
    // construction, as the test does.
    auto* exit = pipeline::makeFunctionSink<int>([this](int* item) { return output->put(item); });
    members.add(exit);
    inner1->connect(inner2);
    inner2->connect(exit);
    entry = inner1;
  }

  bool put(int* item) override { return entry->put(item); }

 private:
  pipeline::Sink<int>* entry;
};
}  // namespace

TEST(CompoundFilterTest, LifecycleReachesInnerStagesWhichDieWithTheCompound) {
  Log log;
  RecordingSink sink("sink", &log, false);
  {
    TwoStepCompound compound(&log);
    compound.connect(&sink);
    compound.set(verifier::SYSTEM, nullptr);
    compound.prepare();
    int item = 10;
    EXPECT_FALSE(compound.put(&item));
    compound.finish();
  }
  EXPECT_EQ(log, (Log{"in2:system", "in1:system", "in2:prepare", "in1:prepare", "in1:put 10", "in2:put 11",
                      "sink:put 12", "in2:finish", "in1:finish", "in2:delete", "in1:delete"}));
}
