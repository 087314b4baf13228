// Several complete reachability searches at once over one compiled system:
// every thread builds its own checker (its own stages, passed/waiting list
// and state set) from one shared stage table, and all of them explore the
// same System, its expressions and its byte code at the same time. Each
// thread must reach the verdict and the explored and stored counts of the
// search run alone. Under ThreadSanitizer (the `parallel` label) the same
// runs show every data race in the stages, the runtime and the zone library.

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchModels.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/CSS.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/Successor.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "verifier/DeadlockExpr.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/TraceStore.h"

namespace {

using modeltest::CompiledModel;

constexpr int THREADS = 4;

// Counts the states that pass the progress stage of one search.
class CountingJob : public AbstractJob {
 public:
  explicit CountingJob(Expression* predicate) : predicate(predicate) {}
  void progress() override { ++explored; }
  int32_t propertyKind() const override { return 0; }
  int32_t formulaCount() const override { return 1; }
  Expression* getFormula(int32_t index) const override { return index == 0 ? predicate : nullptr; }

  int64_t explored = 0;

 private:
  Expression* predicate;
};

template <int32_t ORDER>
pipeline::Connectable* passedWaitingList(FilterConfiguration&, const char*) {
  std::unique_ptr<storage::PassedWaitingList> list(storage::createCSSPassedWaitingList());
  int32_t order = ORDER;
  pipeline::give(*list, verifier::STATE_ORDER, &order);
  return list.release();
}

pipeline::Connectable* progressStage(FilterConfiguration&, const char*) {
  return new JobProgressFilter<SymbolicState>();
}

// How the searches of a case explore: the list's order, the state set's
// representation and the reduction level.
struct Setting {
  const char* name;
  StageFactory list;
  bool compact;
  int32_t reduction;
};

const Setting settings[] = {
    {"breadth first, exact, reduction 1", passedWaitingList<0>, false, 1},
    {"depth first, compact, reduction 2", passedWaitingList<1>, true, 2},
};

// The default stages with the setting's list and a progress stage: the
// table every search of a case builds from.
FilterConfiguration stageTable(const Setting& setting) {
  FilterConfiguration table;
  table.setFactory(stages::PASSED_WAITING_LIST, setting.list);
  table.setFactory(stages::PROGRESS_FILTER, progressStage);
  return table;
}

struct Counts {
  bool reached = false;
  int64_t explored = 0;
  int64_t stored = 0;
};

std::string text(const Counts& c) {
  return std::string(c.reached ? "reached" : "not reached") + ", explored " + std::to_string(c.explored) + ", stored " +
         std::to_string(c.stored);
}

// One complete search for `predicate` from the initial state, with a checker
// of its own built from `table`, as the driver builds one.
Counts search(FilterConfiguration& table, const Setting& setting, System& system, Expression& predicate, bool trace) {
  ExtrapolationInfo bounds;
  predicate.accept(bounds);
  CountingJob job(&predicate);
  ObjectRef<TraceStore> store = trace ? new MemoryTraceStore() : nullptr;
  ObjectRef<storage::CSS> css = new storage::CSS(&system, setting.compact);
  int32_t reduction = setting.reduction;
  bool silent = false;
  auto checker = std::make_unique<ReachabilityFilter>(table);
  reachtest::StopSink sink(checker.get());
  checker->connect(&sink);
  pipeline::give(*checker, verifier::SYSTEM, &system);
  pipeline::give(*checker, verifier::EXPRESSION_INFO, &bounds);
  pipeline::give(*checker, verifier::SPACEOPT, &reduction);
  pipeline::give(*checker, verifier::COLOR_STATE_SET, css.get());
  pipeline::give(*checker, verifier::TRACESTORE, store.get());
  pipeline::give(*checker, verifier::SILENT, &silent);
  pipeline::give(*checker, verifier::JOB, &job);
  pipeline::give(*checker, verifier::EXPRESSION, &predicate);
  checker->prepare();
  SymbolicStateHandle initial(system.initialState());
  if (store != nullptr) {
    initial->traceIndex = store->store(nullptr, -1);
  }
  Successor start(initial.release(), Successor::emptyTransition());
  checker->put(&start);
  Counts counts;
  counts.stored = static_cast<int64_t>(css->size());
  checker->finish();
  counts.reached = sink.held != nullptr;
  counts.explored = job.explored;
  return counts;
}

struct SearchCase {
  const char* name;
  // A model in the text syntax, or empty for a generated benchmark document.
  std::string text;
  benchmodels::Model model = benchmodels::Model::Fischer;
  int n = 0;
  // "E<> p": a state that does not exist, so that the search explores
  // everything; `deadlock` may occur in p.
  std::string formula;
  bool trace = false;
  // Updates of a transition all read the state before it (the snapshot of
  // modest updates).
  bool modest = false;
};

// A broadcast whose receivers have clock guards, and a user function that
// the byte-code machine runs in guards and updates.
const char* const broadcastWithFunctions =
    "const int N = 3; clock z; broadcast chan go; int count; int last;"
    "int next(int k) { int r = k + 1; if (r > N) { r = 0; } return r; }"
    "bool may(int k) { return next(k) != last || count < 2; }"
    "process Ticker() { clock t; state Idle { t <= 4 }; init Idle;"
    "  trans Idle -> Idle { guard t >= 2; sync go!; assign t = 0, count = next(count); }; }"
    "process Worker(const int[1,N] id) { clock x; state Rest, Busy { x <= 5 }; init Rest;"
    "  trans Rest -> Busy { guard x > 1 && may(id); sync go?; assign x = 0, last = id; },"
    "        Busy -> Rest { guard x >= 3; assign x = 0, count = next(count); }; }"
    "system Ticker, Worker;";

// Stopwatches: the delays check clock rates and meet stopped clocks.
const char* const stopwatches =
    "clock x, y; int n;"
    "process W(const int[1,3] id) { clock w; state Run { w <= 4 }, Hold { w' == 0 && x <= 3 }; init Run;"
    "  trans Run -> Hold { guard w >= 1; assign x = 0, n = (n + id) % 5; },"
    "        Hold -> Run { guard x >= 2; assign y = 0; }; }"
    "system W;";

std::vector<SearchCase> searchCases() {
  using benchmodels::Model;
  return {
      {"fischer mutual exclusion", "", Model::Fischer, 5, "P(1).cs && P(2).cs"},
      {"fischer deadlock, with traces", "", Model::Fischer, 4, "deadlock", true},
      {"csma/cd collision count", "", Model::CsmaCd, 4, "Bus.j > N + 1"},
      {"csma/cd broadcast deadlock", "", Model::CsmaCdBroadcast, 4, "deadlock"},
      {"broadcast guards and functions", broadcastWithFunctions, Model::Fischer, 0, "count > N"},
      {"broadcast guards and functions, with traces", broadcastWithFunctions, Model::Fischer, 0, "count > N", true},
      {"broadcast guards and functions, modest updates", broadcastWithFunctions, Model::Fischer, 0, "count > N", false,
       true},
      {"stopwatches", stopwatches, Model::Fischer, 0, "n > 4"},
      {"stopwatches deadlock", stopwatches, Model::Fischer, 0, "deadlock"},
  };
}

std::unique_ptr<CompiledModel> compile(const SearchCase& c) {
  if (c.text.empty()) {
    return std::make_unique<CompiledModel>(modeltest::XmlDocument{benchmodels::document(c.model, c.n)});
  }
  return std::make_unique<CompiledModel>(c.text);
}

// The lone search first, then K threads search the one system at once; each
// thread agrees with the lone search.
void searchConcurrently(const SearchCase& c, const Setting& setting) {
  std::unique_ptr<CompiledModel> model = compile(c);
  model->system().modest = c.modest;
  FilterConfiguration table = stageTable(setting);
  // Queries are compiled into the system's program before any search starts;
  // each search has its own deadlock predicate, which runs stages of its own.
  std::vector<ExpressionRef> predicates;
  for (int k = 0; k <= THREADS; ++k) {
    predicates.push_back(model->formula(c.formula, ExpressionRef(new DeadlockExpr(table, &model->system()))));
  }
  const Counts alone = search(table, setting, model->system(), *predicates[THREADS], c.trace);
  EXPECT_FALSE(alone.reached);
  EXPECT_GT(alone.explored, 1);
  // The searches below meet every transition for the first time together.
  EdgeTupleTable::global().clear();

  std::vector<Counts> counts(THREADS);
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int k = 0; k < THREADS; ++k) {
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      counts[k] = search(table, setting, model->system(), *predicates[k], c.trace);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int k = 0; k < THREADS; ++k) {
    EXPECT_EQ(text(counts[k]), text(alone)) << "thread " << k;
  }
  EXPECT_EQ(model->system().stoppedClockMet, c.text == stopwatches);
}

// K threads search the one system at once; each agrees with the lone search.
TEST(ConcurrentSearchesTest, SearchesOnOneSystemAgreeWithTheLoneSearch) {
  for (const SearchCase& c : searchCases()) {
    for (const Setting& setting : settings) {
      SCOPED_TRACE(std::string(c.name) + ": E<> " + c.formula + ", " + setting.name);
      searchConcurrently(c, setting);
    }
  }
}

}  // namespace
