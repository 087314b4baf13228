/*
 * Checks how an observer steers a filter. beforePut sees the item first and can refuse it, which
 * makes put return false without calling the sink or afterPut; otherwise the sink's answer goes
 * through afterPut, which may change it. The base observer admits the item and leaves the answer
 * alone.
 */
#include "pipeline/ObservableFilter.h"

#include "RecordingStages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pipeline_test::Log;
using pipeline_test::RecordingSink;

namespace {
class ScriptedObserver : public pipeline::ObservableFilter<int>::Observer {
 public:
  ScriptedObserver(bool admit, bool invert) : admit(admit), invert(invert) {}
  bool beforePut(int* item) override {
    seen.push_back(*item);
    return admit;
  }
  bool afterPut(bool result) override {
    ++afterCalls;
    return invert ? !result : result;
  }
  bool admit;
  bool invert;
  std::vector<int> seen;
  int afterCalls = 0;
};
}  // namespace

TEST(ObservableFilterTest, ObserverDecidesAndReinterprets) {
  struct Case {
    bool admit, invert, sinkAnswer, expected;
    std::size_t sinkCalls;
    int afterCalls;
  };
  const std::vector<Case> cases = {
      {false, false, true, false, 0, 0},  // refused: output never sees the item
      {true, false, true, true, 1, 1},   {true, false, false, false, 1, 1},
      {true, true, true, false, 1, 1},   {true, true, false, true, 1, 1},
  };
  for (const Case& c : cases) {
    // Every case gets a fresh log and observer, so the counts start at zero; only put writes to
    // the log before the checks, as the sink logs its deletion later.
    Log log;
    RecordingSink sink("sink", &log, c.sinkAnswer);
    ScriptedObserver observer(c.admit, c.invert);
    pipeline::ObservableFilter<int> filter(&observer);
    filter.connect(&sink);
    int item = 3;
    std::string input = "admit=" + std::to_string(c.admit) + " invert=" + std::to_string(c.invert) +
                        " sink=" + std::to_string(c.sinkAnswer);
    EXPECT_EQ(filter.put(&item), c.expected) << input;
    EXPECT_EQ(log.size(), c.sinkCalls) << input;
    EXPECT_EQ(observer.afterCalls, c.afterCalls) << input;
    EXPECT_EQ(observer.seen, std::vector<int>{3}) << input;
  }
}

TEST(ObservableFilterTest, DefaultObserverPassesEverything) {
  Log log;
  // A sink that answers false tells forwarding apart from a filter that merely returns true.
  RecordingSink sink("sink", &log, false);
  pipeline::ObservableFilter<int>::Observer observer;
  pipeline::ObservableFilter<int> filter(&observer);
  filter.connect(&sink);
  int item = 1;
  EXPECT_FALSE(filter.put(&item));
  EXPECT_EQ(log, (Log{"sink:put 1"}));
}
