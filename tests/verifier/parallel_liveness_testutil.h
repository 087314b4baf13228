#pragma once
// Helpers for the tests that run E[] and leads-to checks on worker threads
// as the driver runs them: the thread limit and one-thread start for a
// scope, and one whole check over a stage table with exact lists.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/SymbolicState.h"
#include "storage/CSS.h"
#include "storage/CSSPassedWaitingList.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "tests/verifier/liveness_testutil.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LeadsToChecker.h"
#include "verifier/LivenessChecker.h"
#include "verifier/ParallelCycleSearch.h"
#include "verifier/ParallelReachability.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/TraceStore.h"

namespace paralleltest {

/** The workers a search may use, and where it starts them, for a scope; then what they were before. */
class Workers {
 public:
  Workers(int32_t threads, int64_t oneThreadStart)
      : threadsBefore(verifier::searchThreadLimit()), startBefore(verifier::oneThreadStart()) {
    verifier::setSearchThreadLimit(threads);
    verifier::setOneThreadStart(oneThreadStart);
  }
  ~Workers() {
    verifier::setSearchThreadLimit(threadsBefore);
    verifier::setOneThreadStart(startBefore);
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  int32_t threadsBefore;
  int64_t startBefore;
};

inline pipeline::Connectable* createBreadthFirstList(FilterConfiguration&, const char*) {
  // Held until it is handed over: the setting may fail to allocate.
  std::unique_ptr<storage::PassedWaitingList> list(storage::createCSSPassedWaitingList());
  int32_t order = 0;
  pipeline::give(*list, verifier::STATE_ORDER, &order);
  return list.release();
}

/**
 * One check on `threads` threads, as the driver runs it: E[] of the first
 * formula when there is one formula, else leads-to (formula 0 is p, formula
 * 1 is not q). The checkers are made while the thread limit holds, and the
 * job counts the progress calls. An E[] check on workers races the
 * depth-first search against the workers' cycle search (either may answer
 * first), so graphOnly runs the latter alone.
 */
struct Check {
  const modeltest::CompiledModel& model;
  std::vector<std::string> formulas;
  int32_t threads = 1;
  bool trace = false;
  /** Whether the workers answered the last run (see LivenessChecker::answeredOnWorkers). */
  mutable bool answeredOnWorkers = false;
  /**
   * E[] only: run the workers' cycle search alone (no depth-first search),
   * and set graphFoundNone to its answer; run then answers no pairs.
   */
  bool graphOnly = false;
  mutable bool graphFoundNone = false;
  /**
   * Leads-to only: the reachability search's stored states after the run,
   * as its statistics entry 1 reports them and as its lists still hold them.
   */
  mutable int64_t storedFigure = -1;
  mutable int64_t storedLeft = -1;

  std::vector<livetest::Result> run(reachtest::HarnessJob& job) const {
    FilterConfiguration table;
    table.setFactory(stages::PASSED_WAITING_LIST, createBreadthFirstList);
    table.setFactory(stages::PASSED_LIST, livetest::createExactPassedList);
    ObjectRef<TraceStore> store;
    if (trace) {
      store = new MemoryTraceStore();
    }
    ExtrapolationInfo bounds;
    for (const std::string& text : formulas) {
      job.formulas.push_back(model.formula(text));
      job.formulas.back()->accept(bounds);
    }
    ObjectRef<storage::CSS> css(new storage::CSS(&model.system(), false));
    livetest::ResultSink sink;
    std::unique_ptr<ReachabilityFilter> search;
    std::unique_ptr<pipeline::Filter<Successor, std::pair<int, int>>> checker;
    if (formulas.size() == 1) {
      job.kind = AbstractJob::ALWAYS_GLOBALLY;
      checker.reset(createLivenessChecker(table));
    } else {
      job.kind = 4;
      search = std::make_unique<ReachabilityFilter>(table);
      checker.reset(createLeadsToChecker(search.get(), table));
    }
    sink.target = checker.get();
    checker->connect(&sink);
    bool silent = false;
    int32_t workers = threads;
    livetest::giveModel(*checker, model, bounds, css.get(), store.get());
    pipeline::give(*checker, verifier::SILENT, &silent);
    pipeline::give(*checker, verifier::THREADS, &workers);
    pipeline::give(*checker, verifier::JOB, &job);
    if (formulas.size() == 1) {
      pipeline::give(*checker, verifier::EXPRESSION, job.formulas[0].get());
    }
    checker->prepare();
    if (graphOnly && search == nullptr) {
      // The workers' cycle search alone, from the initial state.
      ParallelCycleSearch roots;
      SymbolicStateHandle initial(model.initialState());
      roots.addRoot(*initial);
      initial.reset();
      int64_t explored = 0;
      auto& liveness = static_cast<LivenessChecker&>(*checker);
      graphFoundNone = liveness.noWitnessInParallel(model.system(), roots, static_cast<uint32_t>(threads), explored);
      checker->finish();
      return {};
    }
    std::vector<livetest::Result> found = livetest::checkFromInitial(*checker, model, store.get(), sink);
    const auto* liveness = search != nullptr ? static_cast<LeadsToChecker*>(checker.get())->livenessChecker()
                                             : static_cast<LivenessChecker*>(checker.get());
    answeredOnWorkers = liveness->answeredOnWorkers();
    if (search != nullptr) {
      storedFigure = search->getValue(1);
      storedLeft = search->storedStates();
    }
    checker->finish();
    return found;
  }
};

}  // namespace paralleltest
