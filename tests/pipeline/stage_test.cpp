/*
 * Builds small pipelines of recording stages and reads their shared log to check the stage
 * lifecycle. A collection broadcasts settings, prepare and finish to its stages and deletes them
 * on clear(), while items travel along the connections. Connections carry no ownership.
 */
#include "pipeline/stage.h"

#include "RecordingStages.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/keys.h"

#include <gtest/gtest.h>

using pipeline_test::Log;
using pipeline_test::RecordingFilter;
using pipeline_test::RecordingSink;

TEST(StageLifecycleTest, PipelineRunsInBuilderOrderAndForwardsTheFinalAnswer) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    Log log;
    pipeline::ConnectableCollection stages;
    auto* first = new RecordingFilter("f1", &log);
    auto* second = new RecordingFilter("f2", &log);
    auto* sink = new RecordingSink("sink", &log, answer);
    // The stages are added from the sink backwards, yet the log expects f1 before f2 before sink:
    // broadcasts and deletion run in reverse order of adding.
    stages.add(sink);
    stages.add(second);
    stages.add(first);
    first->connect(second);
    second->connect(sink);
    stages.broadcastSet(verifier::SYSTEM, nullptr);
    stages.broadcastPrepare();
    int item = 1;
    // The recording filters add one to the item, so 1 is logged as 1, 2 and 3 along the chain.
    EXPECT_EQ(first->put(&item), answer);
    stages.broadcastFinish();
    stages.clear();
    EXPECT_EQ(log, (Log{"f1:system", "f2:system", "sink:system", "f1:prepare", "f2:prepare", "sink:prepare", "f1:put 1",
                        "f2:put 2", "sink:put 3", "f1:finish", "f2:finish", "sink:finish", "f1:delete", "f2:delete",
                        "sink:delete"}));
    EXPECT_TRUE(stages.empty());
  }
}

TEST(StageLifecycleTest, ConnectingTwiceKeepsOnlyTheSecondSuccessor) {
  Log log;
  RecordingFilter filter("f", &log);
  RecordingSink a("a", &log);
  RecordingSink b("b", &log);
  filter.connect(&a);
  filter.connect(&b);
  int item = 5;
  EXPECT_TRUE(filter.put(&item));
  EXPECT_EQ(log, (Log{"f:put 5", "b:put 6"}));
}

TEST(StageLifecycleTest, DeletingAFilterLeavesItsSuccessorAlive) {
  Log log;
  RecordingSink sink("sink", &log);
  {
    auto* filter = new RecordingFilter("f", &log);
    filter->connect(&sink);
    delete filter;
  }
  // A filter that owned its successor would add a "sink:delete" entry here.
  EXPECT_EQ(log, (Log{"f:delete"}));
  int item = 0;
  EXPECT_TRUE(sink.put(&item));
}
