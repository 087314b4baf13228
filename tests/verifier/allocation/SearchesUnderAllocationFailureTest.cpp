// The searches when an allocation fails: every allocation of a whole search
// is failed in turn (the n-th from the search's start, for n = 1, 2, ...
// until the search runs through), each time with a fresh checker. Whatever
// allocation fails, the failure leaves the search as std::bad_alloc or is
// absorbed by the stage it hit, and once the checker is gone every state
// taken from the system's pool is back in it exactly once: one state fewer
// means a stage lost the state it held when the failure passed, one more
// that two stages both gave it back.
//
// The pool is filled before each search with more states than any of these
// searches holds at once, so a search makes no new state and the pool ends
// with exactly the size it started with. The zone library's free lists are
// emptied before each search, so that each search allocates its zones anew.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dbm/detail/memory.h"
#include "dbm/fed.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/System.h"
#include "storage/CSS.h"
#include "storage/CSSPassedWaitingList.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "tests/verifier/liveness_testutil.h"
#include "tests/verifier/robust_models.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LeadsToChecker.h"
#include "verifier/LivenessChecker.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/RobustReachabilityChecker.h"
#include "verifier/SpecialLivenessTransitionFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/SuccessorFilterBroadcast.h"
#include "verifier/SymmetryFilter.h"
#include "verifier/TraceStore.h"

namespace {

using modeltest::CompiledModel;

// More states than any search below holds at once.
constexpr int POOL = 512;

// Fills the pool for one run of a search. Zones of earlier runs wait on the
// zone library's free lists: without them every zone a search makes is an
// allocation that can fail.
void warmPool(System& system, std::optional<stagetest::PoolGuard>& pool) {
  allocation_failure::PauseCounting pause;
  dbm::freePooledBlocks();
  pool.emplace(system, POOL);
}

/**
 * Runs `search` once per allocation it makes, failing that allocation; the
 * search builds its checker, runs it and drops it. Reports the first
 * allocation after whose failure the pool is not whole.
 */
template <class Search>
void failEveryAllocation(System& system, const std::string& name, Search search) {
  {
    // The zone library makes its one shared zone of dimension one at its
    // first use in the process, and loses the block when it cannot enter
    // it into its zone table: made here, so that the searches of a model
    // without clocks fail their own allocations only.
    allocation_failure::PauseCounting pause;
    dbm::fed_t zone(1);
    zone.assignOrigin();
  }
  std::uint64_t n = 1;
  for (;; ++n) {
    std::optional<stagetest::PoolGuard> pool;
    warmPool(system, pool);
    allocation_failure::failAllocation(n);
    try {
      search();
    } catch (const std::bad_alloc&) {
    }
    const bool failed = allocation_failure::allocationFailed();
    allocation_failure::failAllocation(0);
    if (pool->balance() != 0) {
      ADD_FAILURE() << name << ": allocation " << n << " failed, the pool holds " << pool->balance()
                    << " states more than before the search";
      return;
    }
    if (!failed) {
      break;
    }
  }
  EXPECT_GT(n, 1u) << name << ": the search allocated nothing";
}

// Fischer's protocol for two processes; `progress` adds a progress measure,
// so that the sweep-line lists take part.
std::string fischer(bool progress) {
  return std::string("const int K = 2; int id; "
                     "process P(const int[1,2] pid) { clock x; state A, req { x <= K }, wait, cs; init A; "
                     "trans A -> req { guard id == 0; assign x = 0; }, "
                     "req -> wait { assign x = 0, id = pid; }, "
                     "wait -> req { guard id == 0; assign x = 0; }, "
                     "wait -> cs { guard x > K && id == pid; }, "
                     "cs -> A { assign id = 0; }; } "
                     "system P;") +
         (progress ? " progress { id; }" : "");
}

// A broadcast whose receiver has a clock guard, and a handshake below it in
// priority: the driver's table then has the priority and broadcast stages.
const char* const PRIORITY_BROADCAST =
    "clock x; broadcast chan c; chan h; chan priority h < c; "
    "process S() { state A { x <= 4 }, B; init A; trans A -> B { sync c!; }, B -> A { guard x >= 5; assign x = 0; }; } "
    "process Q() { state C, D; init C; trans C -> D { guard x <= 2; sync c?; }, D -> C { sync h?; }; } "
    "process R() { state E; init E; trans E -> E { guard x >= 1; sync h!; }; } "
    "system S, Q, R;";

// Two interchangeable processes over a scalar set.
const char* const SCALARSET =
    "typedef scalar[2] id_t; id_t owner; "
    "process P(const id_t pid) { clock x; state L0, L1 { x <= 2 }; init L0; "
    "  trans L0 -> L1 { assign x = 0, owner = pid; }, L1 -> L0 { guard x >= 1; }; } "
    "system P;";

// The stages the driver puts into its table for the model.
void defaultStages(FilterConfiguration&) {}
void priorityBroadcastStages(FilterConfiguration& table) {
  table.alias(stages::COPY_FILTER, stages::PRIORITY_FILTER);
  table.setFactory(stages::SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
}
void symmetryStages(FilterConfiguration& table) { table.setFactory(stages::SYMMETRY_FILTER, createSymmetryFilter); }

reachtest::SearchOptions options(int32_t order, int32_t reduction, int32_t representation, bool trace) {
  reachtest::SearchOptions o;
  o.order = order;
  o.reduction = reduction;
  o.representation = representation;
  o.trace = trace;
  o.silent = true;
  return o;
}

TEST(SearchesUnderAllocationFailureTest, ReachabilityGivesEveryStateBack) {
  struct Case {
    const char* name;
    std::string model;
    void (*stages)(FilterConfiguration&);
    reachtest::SearchOptions options;
    std::vector<const char*> queries;  // one run each, on one checker when the options reuse it
  };
  reachtest::SearchOptions reuse = options(0, 2, 0, false);
  reuse.reuse = true;
  reachtest::SearchOptions bitState = options(1, 1, 2, false);
  bitState.hashExponent = 12;
  const Case cases[] = {
      {"breadth first, trace", fischer(false), defaultStages, options(0, 1, 0, true), {"P(1).cs && P(2).cs"}},
      {"depth first, reduction 2", fischer(false), defaultStages, options(1, 2, 0, false), {"P(1).cs && P(2).cs"}},
      {"random depth first", fischer(false), defaultStages, options(2, 0, 0, false), {"P(1).cs && P(2).cs"}},
      {"convex hull, stops", fischer(false), defaultStages, options(0, 1, 3, true), {"P(2).cs"}},
      {"compact representation", fischer(false), defaultStages, options(0, 1, 1, false), {"P(1).cs && P(2).cs"}},
      {"bit-state hashing", fischer(false), defaultStages, bitState, {"P(1).cs && P(2).cs"}},
      {"sweep line", fischer(true), defaultStages, options(1, 1, 0, true), {"P(1).cs && P(2).cs"}},
      {"deadlock predicate", fischer(false), defaultStages, options(0, 1, 0, false), {"deadlock"}},
      {"stored states reused", fischer(false), defaultStages, reuse, {"P(2).cs", "P(1).cs && P(2).cs"}},
      {"priorities and guarded broadcast", PRIORITY_BROADCAST, priorityBroadcastStages, options(0, 1, 0, true),
       {"x > 100"}},
      {"symmetry", SCALARSET, symmetryStages, options(0, 1, 0, false), {"false"}},
  };
  for (const Case& c : cases) {
    CompiledModel model(c.model);
    // The queries are compiled before: only the searches fail.
    reachtest::ReachabilityHarness compiler(model, c.options);
    std::vector<ExpressionRef> predicates;
    for (const char* query : c.queries) {
      predicates.push_back(compiler.formula(query));
    }
    failEveryAllocation(model.system(), c.name, [&] {
      reachtest::ReachabilityHarness harness(model, c.options);
      c.stages(harness.configuration());
      for (const ExpressionRef& predicate : predicates) {
        harness.run(predicate);
      }
    });
  }
}

using robusttest::DRIFTING_CYCLE;

// As the driver runs a prepared checker: the initial state (with its root
// trace record) goes in, and the checker is finished also when the put
// fails.
void checkFromInitialState(pipeline::Sink<Successor>& checker, const CompiledModel& model, TraceStore* store) {
  try {
    SymbolicStateHandle start(model.initialState());
    start->traceIndex = store != nullptr ? store->store(nullptr, -1) : -1;
    Successor initial(start.release(), Successor::emptyTransition());
    checker.put(&initial);
  } catch (...) {
    checker.finish();
    throw;
  }
  checker.finish();
}

// The robust check as the driver runs it: default stage table with an exact
// passed list, a fresh state set, the stop sink as output.
void robustSearch(const CompiledModel& model, const ExpressionRef& predicate, bool withTraceStore) {
  FilterConfiguration table;
  table.setFactory(stages::PASSED_LIST, livetest::createExactPassedList);
  ObjectRef<TraceStore> store(withTraceStore ? new MemoryTraceStore() : nullptr);
  ExtrapolationInfo bounds;
  predicate->accept(bounds);
  reachtest::RobustSearch search(table, model.system(), bounds, *predicate, store.get());
  checkFromInitialState(*search.checker, model, store.get());
}

TEST(SearchesUnderAllocationFailureTest, RobustCheckGivesEveryStateBack) {
  struct Case {
    const char* name;
    std::string model;
    const char* query;
    bool trace;
  };
  const Case cases[] = {
      {"drifting cycle, reached", DRIFTING_CYCLE, "P.Bad", false},
      {"drifting cycle, trace", DRIFTING_CYCLE, "P.Bad", true},
      {"fischer, everything explored", fischer(false), "P(1).cs && P(2).cs", false},
  };
  for (const Case& c : cases) {
    CompiledModel model(c.model);
    const ExpressionRef predicate = model.formula(c.query);
    failEveryAllocation(model.system(), c.name, [&] { robustSearch(model, predicate, c.trace); });
  }
}

// The liveness check as the driver runs it: an exact passed list, the
// stages the model needs, a result sink that stops the search at the first
// pair it reports (and, as an output may, fails when recording the pair
// cannot get memory).
void livenessSearch(const CompiledModel& model, const ExpressionRef& property, bool special, bool withTraceStore) {
  FilterConfiguration table;
  table.setFactory(stages::PASSED_LIST, livetest::createExactPassedList);
  if (special) {
    table.setFactory(stages::SUCCESSOR_FILTER_LIVENESS, createBlockingSuccessorFilter);
    table.setFactory(stages::TRANSITION_FILTER_LIVENESS, createPriorityBroadcastLivenessTransitionFilter);
  }
  ObjectRef<TraceStore> store(withTraceStore ? new MemoryTraceStore() : nullptr);
  ExtrapolationInfo bounds;
  property->accept(bounds);
  std::unique_ptr<LivenessChecker> checker(createLivenessChecker(table));
  livetest::ResultSink sink;
  sink.target = checker.get();
  checker->connect(&sink);
  const ObjectRef<storage::CSS> css(new storage::CSS(&model.system(), false));
  livetest::giveModel(*checker, model, bounds, css.get(), store.get());
  pipeline::give(*checker, verifier::EXPRESSION, property.get());
  checker->prepare();
  checkFromInitialState(*checker, model, store.get());
}

TEST(SearchesUnderAllocationFailureTest, LivenessCheckGivesEveryStateBack) {
  struct Case {
    const char* name;
    std::string model;
    const char* property;
    bool special;  // the model has priorities and guarded broadcast receivers
    bool trace;
  };
  const Case cases[] = {
      {"a cycle through two locations",
       "clock x; process P() { state A { x <= 2 }, B { x <= 2 }; init A;"
       "  trans A -> B { guard x >= 1; assign x = 0; }, B -> A { guard x >= 1; assign x = 0; }; } system P;",
       "P.A || P.B", false, true},
      {"the zone shrinks to nothing round the cycle: no witness",
       "clock x, y; process P() { state A { y <= 5 }, B; init A;"
       "  trans A -> A { guard x >= 1 && y <= 5; assign x = 0; }, A -> B { guard y >= 5; }; } system P;",
       "P.A", false, false},
      {"a time-lock", "clock x; process P() { state A { x <= 5 }; init A; } system P;", "P.A", false, true},
      {"fischer, a cycle found", fischer(false), "!P(1).cs", false, true},
      {"priorities and guarded broadcast", PRIORITY_BROADCAST, "!Q.D || S.B", true, true},
  };
  for (const Case& c : cases) {
    CompiledModel model(c.model);
    const ExpressionRef property = model.formula(c.property);
    failEveryAllocation(model.system(), c.name, [&] { livenessSearch(model, property, c.special, c.trace); });
  }
}

pipeline::Connectable* createBreadthFirstList(FilterConfiguration&, const char*) {
  std::unique_ptr<storage::PassedWaitingList> list(storage::createCSSPassedWaitingList());
  int32_t order = 0;
  pipeline::give(*list, verifier::STATE_ORDER, &order);
  return list.release();
}

// The leads-to check as the driver runs it: a breadth-first reachability
// search chained with a liveness search over one table with exact lists; the
// job holds p and not q.
void leadsToSearch(const CompiledModel& model, const std::vector<ExpressionRef>& formulas, bool withTraceStore) {
  FilterConfiguration table;
  table.setFactory(stages::PASSED_WAITING_LIST, createBreadthFirstList);
  table.setFactory(stages::PASSED_LIST, livetest::createExactPassedList);
  ObjectRef<TraceStore> store(withTraceStore ? new MemoryTraceStore() : nullptr);
  reachtest::HarnessJob job;
  job.kind = 4;
  job.formulas = formulas;
  ExtrapolationInfo bounds;
  for (const ExpressionRef& formula : formulas) {
    formula->accept(bounds);
  }
  auto search = std::make_unique<ReachabilityFilter>(table);
  std::unique_ptr<LeadsToChecker> checker(createLeadsToChecker(search.get(), table));
  livetest::ResultSink sink;
  sink.target = checker.get();
  checker->connect(&sink);
  const ObjectRef<storage::CSS> css(new storage::CSS(&model.system(), false));
  bool silent = true;
  livetest::giveModel(*checker, model, bounds, css.get(), store.get());
  pipeline::give(*checker, verifier::SILENT, &silent);
  pipeline::give(*checker, verifier::JOB, &job);
  checker->prepare();
  checkFromInitialState(*checker, model, store.get());
}

TEST(SearchesUnderAllocationFailureTest, LeadsToCheckGivesEveryStateBack) {
  struct Case {
    const char* name;
    std::string model;
    std::vector<const char*> formulas;  // p, then not q
    bool trace;
  };
  const Case cases[] = {
      {"a loop in a p-state that avoids q",
       "process P() { state I, A, B; urgent I, A; init I; trans I -> A { }, A -> A { }, A -> B { }; } system P;",
       {"P.A", "!P.B"}, true},
      {"every way from the p-states reaches q", fischer(false), {"P(1).req", "!P(1).wait"}, false},
      {"fischer, waiting for ever", fischer(false), {"P(1).wait", "!P(1).cs"}, true},
  };
  for (const Case& c : cases) {
    CompiledModel model(c.model);
    std::vector<ExpressionRef> formulas;
    for (const char* text : c.formulas) {
      formulas.push_back(model.formula(text));
    }
    failEveryAllocation(model.system(), c.name, [&] { leadsToSearch(model, formulas, c.trace); });
  }
}

}  // namespace
