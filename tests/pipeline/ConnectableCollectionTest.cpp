/*
 * Pins the order in which a collection treats its members: the one added last comes first for
 * settings, prepare, finish and deletion, and an empty collection accepts the same calls.
 */
#include "pipeline/ConnectableCollection.h"

#include "RecordingStages.h"
#include "pipeline/keys.h"

#include <gtest/gtest.h>

using pipeline_test::Log;
using pipeline_test::RecordingSink;

TEST(ConnectableCollectionTest, EmptyCollectionBroadcastsAndDeletesNothing) {
  pipeline::ConnectableCollection empty;
  empty.add(nullptr);
  empty.broadcastSet(verifier::SYSTEM, nullptr);
  empty.broadcastPrepare();
  empty.broadcastFinish();
  empty.clear();
  EXPECT_TRUE(empty.empty());
}

TEST(ConnectableCollectionTest, BroadcastsAndDeletesNewestMemberFirst) {
  // Declared outside the block because the sinks still log their deletion when members goes out of
  // scope.
  Log log;
  {
    pipeline::ConnectableCollection members;
    members.add(new RecordingSink("s1", &log));
    members.add(new RecordingSink("s2", &log));
    members.add(new RecordingSink("s3", &log));
    members.broadcastPrepare();
    members.broadcastSet(verifier::SYSTEM, nullptr);
    members.broadcastFinish();
  }
  EXPECT_EQ(log, (Log{"s3:prepare", "s2:prepare", "s1:prepare", "s3:system", "s2:system", "s1:system", "s3:finish",
                      "s2:finish", "s1:finish", "s3:delete", "s2:delete", "s1:delete"}));
}
