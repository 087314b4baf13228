/*
 * Checks a filter that reports progress to a job for each item before passing the item on and
 * returning the sink's answer. The job arrives through the settings under its own key, and without
 * it items still pass.
 */
#include "pipeline/JobProgressFilter.h"

#include "RecordingStages.h"

#include <gtest/gtest.h>

using pipeline_test::Log;
using pipeline_test::RecordingSink;

namespace {
class CountingJob : public AbstractJob {
 public:
  explicit CountingJob(Log* log) : log(log) {}
  void progress() override { log->push_back("job:progress"); }
  Log* log;
};
}  // namespace

TEST(JobProgressFilterTest, ReportsEachItemBeforeForwardingIt) {
  Log log;
  CountingJob job(&log);
  RecordingSink sink("sink", &log, false);
  JobProgressFilter<int> progress;
  progress.connect(&sink);
  pipeline::give(progress, verifier::JOB, &job);
  progress.prepare();
  int a = 1;
  int b = 2;
  EXPECT_FALSE(progress.put(&a));
  EXPECT_FALSE(progress.put(&b));
  EXPECT_EQ(log, (Log{"job:progress", "sink:put 1", "job:progress", "sink:put 2"}));
}

TEST(JobProgressFilterTest, OtherKeysAreNeitherKeptNorPassedOn) {
  Log log;
  CountingJob job(&log);
  RecordingSink sink("sink", &log);
  JobProgressFilter<int> progress;
  progress.connect(&sink);
  // The pointer is a real job, so a filter that ignored the key would log job:progress on the put
  // below.
  progress.set(verifier::SYSTEM, static_cast<AbstractJob*>(&job));  // a job under a foreign key
  int item = 4;
  EXPECT_TRUE(progress.put(&item));
  EXPECT_EQ(log, (Log{"sink:put 4"}));
}
