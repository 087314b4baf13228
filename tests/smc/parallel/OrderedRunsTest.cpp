// The runs of a query on several workers, with runs that take different
// times so that workers finish them out of order: outcomes are taken in run
// order, a stop drops the runs simulated past it (failing ones included),
// and a failure ends the query at the first failing run in run order, with
// that run's report or exception.
#include "smc/OrderedRuns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
struct Outcome {
  int64_t run = -1;
};

// A run: sleeps `delayMs` milliseconds, then fails with a report, throws,
// or completes.
enum class Ending { Completes, Reports, Throws };
struct RunShape {
  int64_t run;
  int delayMs;
  Ending ending;
};

// What a query made of runs shaped by `shapes` (unlisted runs complete at
// once) answers on `workers` workers: the runs taken, in order, and how it
// ended; an exception's message as the report.
struct Answer {
  std::vector<int64_t> taken;
  smc::RunsEnd end = smc::RunsEnd::Exhausted;
  std::string report;
  std::vector<int64_t> failed;
};

Answer runQuery(int32_t workers, int64_t planned, int64_t stopAt, const std::vector<RunShape>& shapes) {
  Answer answer;
  smc::RunsPlan plan;
  plan.workers = workers;
  plan.planned = planned;
  try {
    const smc::RunsOutcome outcome = smc::runInOrder<Outcome>(
        plan,
        [&](int32_t, int64_t i, Outcome& out, std::string& report) {
          out.run = i;
          for (const RunShape& shape : shapes) {
            if (shape.run != i) {
              continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(shape.delayMs));
            if (shape.ending == Ending::Throws) {
              throw std::runtime_error("run " + std::to_string(i) + " threw");
            }
            if (shape.ending == Ending::Reports) {
              report = "run " + std::to_string(i) + " reported";
              return false;
            }
          }
          return true;
        },
        [&](int64_t i, const Outcome& out) {
          EXPECT_EQ(out.run, i);
          answer.taken.push_back(i);
          return i == stopAt;
        },
        [&](int64_t i, const Outcome&) { answer.failed.push_back(i); });
    answer.end = outcome.end;
    answer.report = outcome.report;
    EXPECT_EQ(outcome.taken, static_cast<int64_t>(answer.taken.size()));
  } catch (const std::runtime_error& e) {
    answer.end = smc::RunsEnd::Failed;
    answer.report = e.what();
  }
  return answer;
}

std::vector<int64_t> upTo(int64_t last) {
  std::vector<int64_t> runs;
  for (int64_t i = 0; i <= last; ++i) {
    runs.push_back(i);
  }
  return runs;
}

TEST(OrderedRunsTest, EveryWorkerCountAnswersAsOne) {
  struct Case {
    const char* name;
    int64_t planned;  // below 0: until the stop
    int64_t stopAt;   // -1: never
    std::vector<RunShape> shapes;
    smc::RunsEnd end;
    std::vector<int64_t> taken;
    std::string report;
    std::vector<int64_t> failed;
  };
  const std::vector<Case> cases = {
      {"slow early runs, taken in order", 300, -1, {{0, 20, Ending::Completes}, {3, 10, Ending::Completes}},
       smc::RunsEnd::Exhausted, upTo(299), "", {}},
      {"stop before a failure that later runs met first", -1, 10,
       {{2, 30, Ending::Completes}, {10, 30, Ending::Completes}, {20, 0, Ending::Reports}, {25, 0, Ending::Throws}},
       smc::RunsEnd::Decided, upTo(10), "", {}},
      {"the first failing run in order, not the first to fail", -1, -1,
       {{5, 30, Ending::Reports}, {7, 0, Ending::Reports}, {9, 0, Ending::Throws}},
       smc::RunsEnd::Failed, upTo(4), "run 5 reported", {5}},
      {"an exception ends the query as a report does", 1000, -1,
       {{40, 20, Ending::Throws}, {41, 0, Ending::Reports}},
       smc::RunsEnd::Failed, upTo(39), "run 40 threw", {40}},
      {"a stop on the last planned run", 64, 63, {{0, 10, Ending::Completes}}, smc::RunsEnd::Decided, upTo(63), "", {}},
  };
  for (const Case& c : cases) {
    for (const int32_t workers : {1, 2, 8}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(workers) + " workers");
      const Answer answer = runQuery(workers, c.planned, c.stopAt, c.shapes);
      EXPECT_EQ(answer.end, c.end);
      EXPECT_EQ(answer.taken, c.taken);
      EXPECT_EQ(answer.report, c.report);
      EXPECT_EQ(answer.failed, c.failed);
    }
  }
}

// An outcome that keeps its buffer from run to run, as the simulator's
// curves and texts do: every run must find it readied (empty) whichever
// block, slot or worker used it before, and the coordinator must take
// exactly what run i wrote, also when block sizes change and the last
// block is cut short.
struct KeptOutcome {
  std::vector<int64_t> values;
  bool readied = false;

  void reuse() {
    values.clear();
    readied = true;
  }
};

TEST(OrderedRunsTest, OutcomesThatKeepTheirBuffersAreReadiedForEveryRun) {
  for (const int64_t planned : {int64_t{1}, int64_t{130}, int64_t{4999}}) {
    for (const int32_t workers : {1, 2, 8}) {
      SCOPED_TRACE(std::to_string(planned) + " runs on " + std::to_string(workers) + " workers");
      smc::RunsPlan plan;
      plan.workers = workers;
      plan.planned = planned;
      int64_t next = 0;
      bool allReadied = true;
      const smc::RunsOutcome outcome = smc::runInOrder<KeptOutcome>(
          plan,
          [](int32_t, int64_t i, KeptOutcome& out, std::string&) {
            // A run of its own length, so that kept buffers differ in size.
            if (out.readied && out.values.empty()) {
              out.values.assign(static_cast<std::size_t>(i % 7 + 1), i);
            }
            out.readied = false;
            return true;
          },
          [&](int64_t i, const KeptOutcome& out) {
            allReadied = allReadied && out.values == std::vector<int64_t>(static_cast<std::size_t>(i % 7 + 1), i);
            EXPECT_EQ(i, next);
            ++next;
            return false;
          },
          [](int64_t, const KeptOutcome&) {});
      EXPECT_TRUE(allReadied);
      EXPECT_EQ(outcome.end, smc::RunsEnd::Exhausted);
      EXPECT_EQ(outcome.taken, planned);
      EXPECT_EQ(next, planned);
    }
  }
}
}  // namespace
