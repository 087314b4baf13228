/*
 * Offers an item to a row of connected sinks and checks that the fan-out stops at the first
 * refusal, using the shared log's length to count the sinks it reached.
 */
#include "pipeline/While.h"

#include "RecordingStages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using pipeline_test::Log;
using pipeline_test::RecordingSink;

TEST(WhileTest, StopsAtTheFirstRefusal) {
  struct Case {
    std::vector<bool> answers;
    bool expected;
    std::size_t sinksReached;
  };
  // For {true, false, true} the second sink refuses, so the answer is false, the log holds two
  // entries and the third sink is not offered the item.
  const std::vector<Case> cases = {
      {{}, true, 0},
      {{true, true, true}, true, 3},
      {{true, false, true}, false, 2},
      {{false, true}, false, 1},
  };
  for (const Case& c : cases) {
    Log log;
    // The stage gets raw pointers, so this vector keeps the sinks alive until put() has run.
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    pipeline::While<int> fanOut;
    std::string input;
    for (bool answer : c.answers) {
      sinks.push_back(std::make_unique<RecordingSink>("s" + std::to_string(sinks.size()), &log, answer));
      fanOut.connect(sinks.back().get());
      input += answer ? "T" : "F";
    }
    int item = 1;
    EXPECT_EQ(fanOut.put(&item), c.expected) << "sink answers " << input;
    EXPECT_EQ(log.size(), c.sinksReached) << "sink answers " << input;
  }
}

TEST(WhileTest, DisconnectAllForgetsTheSinks) {
  Log log;
  RecordingSink refusing("r", &log, false);
  pipeline::While<int> fanOut;
  fanOut.connect(&refusing);
  // Had the refusing sink stayed connected, put() would answer false and leave a log entry.
  fanOut.disconnectAll();
  int item = 0;
  EXPECT_TRUE(fanOut.put(&item));
  EXPECT_TRUE(log.empty());
}
