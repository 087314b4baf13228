// The leads-to checker on small compiled models, chained with a real
// reachability checker as the driver chains it: which p-states start a
// liveness search, what the liveness passed list saves across those
// searches, that nothing is searched once the answer is in, the pairs of
// trace indices, the refusals, and that every state goes back to the pool
// exactly once.

#include "verifier/LeadsToChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/RuntimeErrors.h"
#include "storage/CSS.h"
#include "storage/CSSPassedList.h"
#include "storage/CSSPassedWaitingList.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "tests/verifier/liveness_testutil.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LivenessChecker.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/TraceStore.h"

namespace {

using livetest::createCountingSuccessorFilter;
using livetest::createExactPassedList;
using livetest::Result;
using livetest::ResultSink;
using livetest::successorsComputed;
using modeltest::CompiledModel;
using stagetest::PoolGuard;

pipeline::Connectable* createBreadthFirstList(FilterConfiguration&, const char*) {
  storage::PassedWaitingList* list = storage::createCSSPassedWaitingList();
  int32_t order = 0;
  pipeline::give(*list, verifier::STATE_ORDER, &order);
  return list;
}

/**
 * A reachability checker and a leads-to checker over one table with exact
 * lists, given the settings the driver gives; the job holds the formulas.
 */
class Harness {
 public:
  Harness(const CompiledModel& model, const std::vector<std::string>& formulas, bool trace) : model(model) {
    table.setFactory(stages::PASSED_WAITING_LIST, createBreadthFirstList);
    table.setFactory(stages::PASSED_LIST, createExactPassedList);
    table.setFactory(stages::SUCCESSOR_FILTER_LIVENESS, createCountingSuccessorFilter);
    if (trace) {
      store = new MemoryTraceStore();
    }
    job.kind = 4;
    for (const std::string& text : formulas) {
      job.formulas.push_back(model.formula(text));
      job.formulas.back()->accept(bounds);
    }
  }
  ~Harness() {
    if (checker != nullptr) {
      checker->finish();
    }
  }

  void build() {
    search = std::make_unique<ReachabilityFilter>(table);
    checker.reset(createLeadsToChecker(search.get(), table));
    sink.target = checker.get();
    checker->connect(&sink);
    css = new storage::CSS(&model.system(), false);
    bool silent = true;
    livetest::giveModel(*checker, model, bounds, css.get(), store.get());
    pipeline::give(*checker, verifier::SILENT, &silent);
    pipeline::give(*checker, verifier::JOB, &job);
    checker->prepare();
  }

  /** One check from the initial state; the pairs reported. */
  std::vector<Result> run() {
    if (checker == nullptr) {
      build();
    }
    successorsComputed = 0;
    return livetest::checkFromInitial(*checker, model, store.get(), sink);
  }

  const CompiledModel& model;
  FilterConfiguration table;
  ObjectRef<TraceStore> store;
  reachtest::HarnessJob job;
  ExtrapolationInfo bounds;
  ObjectRef<storage::CSS> css;
  ResultSink sink;
  std::unique_ptr<ReachabilityFilter> search;
  std::unique_ptr<LeadsToChecker> checker;
};

struct Case {
  const char* name;
  const char* model;
  std::vector<std::string> formulas;  // p, then not q
  std::vector<Result> traced;         // the pairs with a trace store
};

TEST(LeadsToChecker, RefutesExactlyWhereAPStateHasAnEndlessPathOutsideQ) {
  const std::vector<Result> none;
  const Case cases[] = {
      // Records: I = 0, A = 1 (reachability); the loop's successor A = 2.
      {"a loop in a p-state that avoids q",
       "process P() { state I, A, B; urgent I, A; init I; trans I -> A { }, A -> A { }, A -> B { }; } system P;",
       {"P.A", "!P.B"},
       {{1, 2}}},
      {"every way from the p-state reaches q",
       "process P() { state I, A, B; urgent I, A; init I; trans I -> A { }, A -> B { }; } system P;",
       {"P.A", "!P.B"},
       none},
      {"no reachable state satisfies p",
       "process P() { state I, A, B; urgent I; init I; trans I -> B { }, A -> A { }; } system P;",
       {"P.A", "!P.B"},
       none},
      // The query narrows the p-state to x >= 3, where the invariant forces
      // the step out at once; before 3 the run could still go to B.
      {"the p-state's zone is narrowed to where p holds",
       "clock x; process P() { state A { x <= 3 }, B, C; init A; trans A -> B { guard x < 3; },"
       "  A -> C { guard x >= 3; }; } system P;",
       {"P.A && x >= 3", "!P.C"},
       none},
      {"a p-state where time passes for ever outside q",
       "clock x; process P() { state I, A, B; urgent I; init I; trans I -> A { }, A -> B { guard x > 4; }; } system P;",
       {"P.A", "!P.B"},
       {{1, 1}}},
      // A job with p alone: the liveness search looks for any endless path.
      {"a single formula",
       "process P() { state I, A; urgent I, A; init I; trans I -> A { }, A -> A { }; } system P;",
       {"P.A"},
       {{1, 2}}},
      {"no formula at all: p and not q are true",
       "process P() { state I; urgent I; init I; trans I -> I { }; } system P;",
       {},
       {{0, 1}}},
  };
  for (const Case& c : cases) {
    for (const bool trace : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (trace ? " (trace)" : ""));
      CompiledModel model(c.model);
      PoolGuard pool(model.system(), 64);
      {
        Harness harness(model, c.formulas, trace);
        std::vector<Result> expected = c.traced;
        if (!trace) {
          for (Result& pair : expected) {
            pair = {-1, -1};
          }
        }
        std::vector<Result> found = harness.run();
        // The detectors may both report the same state.
        if (found.size() == 2 && found[0] == found[1]) {
          found.pop_back();
        }
        EXPECT_EQ(found, expected);
      }
      EXPECT_EQ(pool.balance(), 0) << "every state taken is back in the pool exactly once";
    }
  }
}

TEST(LeadsToChecker, NoPStateMeansNoLivenessSearch) {
  CompiledModel m("process P() { state I, A, B; urgent I, A; init I; trans I -> B { }, A -> A { }; } system P;");
  PoolGuard pool(m.system(), 64);
  {
    Harness harness(m, {"P.A", "true"}, false);
    EXPECT_TRUE(harness.run().empty());
    EXPECT_EQ(successorsComputed, 0);
  }
  EXPECT_EQ(pool.balance(), 0);
}

// A and then C satisfy p. The search from A explores C and finds q (E)
// beyond it; when the reachability search reaches C itself, the liveness
// passed list covers it, and the second search computes nothing.
TEST(LeadsToChecker, PStatesCoveredByAnEarlierSearchAreDroppedAtOnce) {
  CompiledModel m(
      "process P() { state I, A, C, E; urgent I, A, C; init I; trans I -> A { }, A -> C { }, C -> E { }; } system P;");
  PoolGuard pool(m.system(), 64);
  {
    Harness harness(m, {"P.A || P.C", "!P.E"}, false);
    EXPECT_TRUE(harness.run().empty());
    EXPECT_EQ(successorsComputed, 2) << "A -> C and C -> E, once each";

    // finish forgets what the liveness searches explored.
    harness.checker->finish();
    EXPECT_TRUE(harness.run().empty());
    EXPECT_EQ(successorsComputed, 2);
  }
  EXPECT_EQ(pool.balance(), 0);
}

// I leads to three p-states at once; each has an endless path outside q.
// The first one's witness stops the check: the other two, already on their
// way out of the reachability search, start no search of their own.
TEST(LeadsToChecker, NothingIsSearchedOnceTheAnswerIsIn) {
  CompiledModel m(
      "process P() { state I, A, B, C; urgent I, A, B, C; init I;"
      "  trans I -> A { }, I -> B { }, I -> C { }, A -> A { }, B -> B { }, C -> C { }; } system P;");
  PoolGuard pool(m.system(), 64);
  {
    Harness harness(m, {"!P.I", "true"}, true);
    const std::vector<Result> found = harness.run();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(successorsComputed, 1) << "one search, one step round the loop";
    // A (record 1) is searched as soon as it is computed, before B and C:
    // its loop's successor is record 2.
    EXPECT_EQ(found.front(), Result(1, 2));
  }
  EXPECT_EQ(pool.balance(), 0);
}

TEST(LeadsToChecker, StopBeforePutHasNoEffect) {
  CompiledModel m("process P() { state I, A; urgent I, A; init I; trans I -> A { }, A -> A { }; } system P;");
  PoolGuard pool(m.system(), 64);
  {
    Harness harness(m, {"P.A", "true"}, true);
    harness.build();
    pipeline::give(*harness.checker, verifier::STOP);
    EXPECT_EQ(harness.run(), std::vector<Result>({{1, 2}}));
  }
  EXPECT_EQ(pool.balance(), 0);
}

// An evaluation failure inside a liveness search (not q divides by zero
// once v reaches 3) leaves through put; finish and the destructors then
// give back every state the two searches held.
TEST(LeadsToChecker, FailureInsideALivenessSearchLosesNoState) {
  CompiledModel m(
      "int[0,3] v; process P() { state A; urgent A; init A; trans A -> A { guard v < 3; assign v = v + 1; }; }"
      " system P;");
  for (const bool trace : {false, true}) {
    PoolGuard pool(m.system(), 64);
    {
      Harness harness(m, {"P.A", "10 / (3 - v) > 1"}, trace);
      EXPECT_THROW(harness.run(), CannotEvaluateExpression);
    }
    EXPECT_EQ(pool.balance(), 0);
  }
}

TEST(LeadsToChecker, IncompleteChainsAreRefused) {
  CompiledModel m("process P() { state A; init A; } system P;");
  PoolGuard pool(m.system());
  {
    // No reachability search: refused at prepare, and a put gives its state back.
    FilterConfiguration table;
    table.setFactory(stages::PASSED_LIST, createExactPassedList);
    std::unique_ptr<LeadsToChecker> checker(createLeadsToChecker(nullptr, table));
    ResultSink sink;
    checker->connect(&sink);
    pipeline::give(*checker, verifier::JOB, static_cast<AbstractJob*>(nullptr));
    EXPECT_THROW(checker->prepare(), Bug);
    Successor start(m.initialState(), Successor::emptyTransition());
    EXPECT_THROW(checker->put(&start), Bug);
  }
  {
    // No passed list for the liveness searches.
    FilterConfiguration table;
    ReachabilityFilter search(table);
    std::unique_ptr<LeadsToChecker> checker(createLeadsToChecker(&search, table));
    ASSERT_NE(checker->livenessChecker(), nullptr);
    EXPECT_FALSE(checker->livenessChecker()->complete());
    ResultSink sink;
    checker->connect(&sink);
    EXPECT_THROW(checker->prepare(), Bug);
  }
  {
    // No result sink.
    Harness harness(m, {"P.A"}, false);
    harness.search = std::make_unique<ReachabilityFilter>(harness.table);
    harness.checker.reset(createLeadsToChecker(harness.search.get(), harness.table));
    EXPECT_THROW(harness.checker->prepare(), Bug);
    harness.checker.reset();
  }
  EXPECT_EQ(pool.balance(), 0);
}

}  // namespace
