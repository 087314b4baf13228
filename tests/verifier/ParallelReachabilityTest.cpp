// The reachability checker on several worker threads: the same verdicts,
// values and stored counts (up to the order in which zones meet) as on one
// thread, traces that replay, and a found state that stops every worker.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Sanitizer.h"
#include "bench/support/BenchModels.h"
#include "pipeline/AbstractJob.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/SymbolicState.h"
#include "storage/StateExchange.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "tests/support/SavedAffinity.h"
#include "verifier/ParallelReachability.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/TraceRegeneration.h"

namespace {

// Under a sanitizer every memory access is checked: the tables below
// shrink there to what keeps the run short while every worker still meets
// the others.
constexpr bool THREAD_SANITIZER = base::THREAD_SANITIZER;
constexpr bool SANITIZED = THREAD_SANITIZER || base::ADDRESS_SANITIZER;

using benchmodels::Model;
using modeltest::CompiledModel;
using reachtest::ReachabilityHarness;
using reachtest::SearchOptions;

// The models here are small enough for one thread to search them before
// the workers would start: the tests of the workers start every search on
// them at once, unless a test sets its own start.
class WorkersFromTheStart : public ::testing::Environment {
 public:
  void SetUp() override { verifier::setOneThreadStart(0); }
  void TearDown() override { verifier::setOneThreadStart(verifier::ONE_THREAD_START_STATES); }
};
[[maybe_unused]] ::testing::Environment* const workersFromTheStart =
    ::testing::AddGlobalTestEnvironment(new WorkersFromTheStart);

/** Sets the one-thread start for a scope, then the tests' own again. */
class OneThreadStart {
 public:
  explicit OneThreadStart(int64_t states) { verifier::setOneThreadStart(states); }
  ~OneThreadStart() { verifier::setOneThreadStart(0); }
  OneThreadStart(const OneThreadStart&) = delete;
  OneThreadStart& operator=(const OneThreadStart&) = delete;
};

std::string describe(const SearchOptions& options) {
  return "order " + std::to_string(options.order) + ", representation " + std::to_string(options.representation) +
         ", threads " + std::to_string(options.threads);
}

struct BenchCase {
  Model model;
  int n;
};

const std::vector<BenchCase>& benchCases() {
  static const std::vector<BenchCase> cases = {
      {Model::Fischer, 4}, {Model::FischerBroken, 3},   {Model::FischerTripakisYovine, 3},
      {Model::CsmaCd, 4},  {Model::CsmaCdBroadcast, 4}, {Model::Fddi, 3},
  };
  static const std::vector<BenchCase> small = {
      {Model::Fischer, 3}, {Model::FischerBroken, 3}, {Model::CsmaCd, 3}, {Model::CsmaCdBroadcast, 3}};
  return SANITIZED ? small : cases;
}

std::vector<int32_t> orders() { return SANITIZED ? std::vector<int32_t>{0, 2} : std::vector<int32_t>{0, 1, 2}; }

// A full exploration (of a query that never holds), breadth first, on
// `threads` workers; with lower/upper bounds the locations of a few
// processes decide the owners where the model allows, with the maximal
// constants the whole key does.
reachtest::Outcome exploreAll(const CompiledModel& model, int32_t threads, bool lowerUpper = false) {
  SearchOptions options;
  options.threads = threads;
  options.lowerUpper = lowerUpper;
  ReachabilityHarness harness(model, options);
  return harness.run(harness.formula("false"));
}

// The thread counts of the tests that compare full explorations with one thread.
std::vector<int32_t> parallelThreads() { return SANITIZED ? std::vector<int32_t>{2} : std::vector<int32_t>{2, 4, 8}; }

// Every known query of the benchmark models, and a full exploration, give
// the one-thread verdict on 2, 4 and 8 workers in every order and exact
// representation; full explorations store about as many states.
TEST(ParallelReachabilityTest, VerdictsAndCountsMatchOneThread) {
  for (const BenchCase& bench : benchCases()) {
    CompiledModel model(modeltest::XmlDocument{benchmodels::document(bench.model, bench.n)});
    std::vector<std::string> queries = {"E<> deadlock", "A[] not deadlock"};
    for (const benchmodels::Query& query : benchmodels::queries(bench.model)) {
      queries.push_back(query.text());
    }
    for (int32_t order : orders()) {
      for (int32_t representation : {0, 1}) {
        SearchOptions one;
        one.order = order;
        one.representation = representation;
        one.silent = false;
        ReachabilityHarness single(model, one);
        const reachtest::Outcome full = single.run(single.formula("false"));
        for (int32_t threads : SANITIZED ? std::vector<int32_t>{3} : std::vector<int32_t>{2, 4, 8}) {
          SearchOptions options = one;
          options.threads = threads;
          const std::string where = std::string(benchmodels::modelName(bench.model)) +
                                    " N = " + std::to_string(bench.n) + " with " + describe(options);
          ReachabilityHarness parallel(model, options);
          const reachtest::Outcome outcome = parallel.run(parallel.formula("false"));
          EXPECT_FALSE(outcome.reached) << where;
          EXPECT_EQ(outcome.workers, threads) << where;
          EXPECT_NEAR(static_cast<double>(outcome.stored), static_cast<double>(full.stored), 0.1 * full.stored)
              << where;
          for (const std::string& query : queries) {
            ReachabilityHarness oneThread(model, one);
            ReachabilityHarness workers(model, options);
            EXPECT_EQ(workers.holds(query), oneThread.holds(query)) << query << " on " << where;
          }
        }
      }
    }
  }
}

// Traces of states that several workers reach replay exactly from the
// initial state and end where the query holds.
TEST(ParallelReachabilityTest, TracesReplay) {
  struct Case {
    Model model;
    int n;
    std::string query;
  };
  const Case cases[] = {
      {Model::FischerBroken, 4, "P(1).cs and P(2).cs"},
      {Model::FischerTripakisYovine, 4, "P(1).critical and P(2).critical"},
      {Model::CsmaCdBroadcast, 4, "Station(1).Transm && Station(2).Transm"},
      {Model::Fischer, 5, "P(1).cs and P(2).wait"},
      // Judged as states are explored, not as they are stored.
      {Model::CsmaCd, 4, "deadlock"},
      {Model::CsmaCd, 4, "deadlock and Station(1).x > 0"},
  };
  for (const Case& c : cases) {
    CompiledModel model(modeltest::XmlDocument{benchmodels::document(c.model, c.n)});
    for (int32_t order : {0, 1, 2}) {
      SearchOptions options;
      options.order = order;
      options.trace = true;
      options.threads = 4;
      const std::string where = c.query + " with " + describe(options);
      ReachabilityHarness harness(model, options);
      ExpressionRef predicate = harness.formula(c.query);
      const reachtest::Outcome outcome = harness.run(predicate);
      ASSERT_TRUE(outcome.reached) << where;
      EXPECT_EQ(outcome.workers, 4) << where;
      SymbolicStateHandle start(model.initialState());
      TraceRef trace = harness.traceStore()->getTrace(outcome.traceIndex);
      EXPECT_NE(generateTrace(harness.configuration(), *start, *trace, predicate.get()), nullptr) << where;
    }
  }
}

// Supremum and infimum records merge over the workers: the values of one
// thread, whether the search ends early (every record closed) or not.
TEST(ParallelReachabilityTest, SupremumAndInfimumValuesMatchOneThread) {
  CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::CsmaCd, 5)});
  struct Case {
    int32_t kind;
    const char* condition;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {AbstractJob::SUPREMUM_QUERY, "true", {"Bus.j"}},
      {AbstractJob::SUPREMUM_QUERY, "Bus.j <= 3", {"Bus.j", "10 - Bus.j"}},
      {AbstractJob::INFIMUM_QUERY, "Bus.j >= 3", {"Bus.j"}},
      {AbstractJob::INFIMUM_QUERY, "true", {"Bus.j", "Bus.j * 2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<SupInfRecord>> results;
    for (int32_t threads : {1, 2, 8}) {
      SearchOptions options;
      options.threads = threads;
      ReachabilityHarness harness(model, options);
      std::vector<SupInfRecord> records(c.values.size(), SupInfRecord{-1000, 1000, false});
      reachtest::Query query;
      query.kind = c.kind;
      query.predicate = harness.formula(c.condition);
      for (const std::string& value : c.values) {
        query.values.push_back(harness.formula(value));
      }
      query.records = records.data();
      harness.run(query);
      results.push_back(records);
    }
    for (std::size_t run = 1; run < results.size(); ++run) {
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_EQ(results[run][i].low, results[0][i].low) << c.condition << ": " << c.values[i] << ", run " << run;
        EXPECT_EQ(results[run][i].high, results[0][i].high) << c.condition << ": " << c.values[i] << ", run " << run;
        EXPECT_EQ(results[run][i].seen, results[0][i].seen) << c.condition << ": " << c.values[i] << ", run " << run;
      }
    }
  }
}

// A found state stops every worker: far fewer states are explored than in
// the full search, and the search can be run again.
TEST(ParallelReachabilityTest, AFoundStateStopsEveryWorker) {
  CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::Fischer, 6)});
  SearchOptions options;
  options.threads = 8;
  options.silent = false;
  ReachabilityHarness harness(model, options);
  const reachtest::Outcome full = harness.run(harness.formula("false"));
  for (int round = 0; round < 3; ++round) {
    const reachtest::Outcome found = harness.run(harness.formula("P(1).req"));
    EXPECT_TRUE(found.reached);
    EXPECT_LT(found.explored, full.explored / 10) << "round " << round;
  }
}

// A model whose guard cannot be evaluated deep in its state space: the
// failure of one worker ends the whole search with that failure (no hang),
// on every thread count, and the next search on the same model runs.
TEST(ParallelReachabilityTest, AWorkersFailureEndsTheSearch) {
  CompiledModel model(
      "int[0,20] v; int a[12]; process P() { state A; init A; trans A -> A { guard a[v] == 0; assign v = v + 1; }; } "
      "process Q() { int[0,3] k; state B; init B; trans B -> B { guard k < 3; assign k = k + 1; }; } system P, Q;");
  for (int32_t threads : {1, 2, 8}) {
    SearchOptions options;
    options.threads = threads;
    ReachabilityHarness harness(model, options);
    EXPECT_THROW(harness.run(harness.formula("false")), CannotEvaluateExpression) << threads << " threads";
    EXPECT_TRUE(harness.holds("E<> v == 5")) << threads << " threads";
  }
}

// Breadth first, the workers go level by level: a worker explores no state
// of a level before it has stored every state of that level that it owns, as
// on one thread, so a full exploration expands (almost) the states one thread
// expands. Without
// levels the owners drift apart in depth, and CSMA/CD 6 expanded 3 to 5%
// more states than one thread.
TEST(ParallelReachabilityTest, BreadthFirstWorkersExploreWhatOneThreadExplores) {
  // CSMA/CD 6 shows the drift (Fischer 6 did not); a smaller one under a sanitizer.
  const BenchCase cases[] = {SANITIZED ? BenchCase{Model::CsmaCd, 4} : BenchCase{Model::CsmaCd, 6}};
  for (const BenchCase& bench : cases) {
    CompiledModel model(modeltest::XmlDocument{benchmodels::document(bench.model, bench.n)});
    for (bool lowerUpper : {false, true}) {
      const reachtest::Outcome full = exploreAll(model, 1, lowerUpper);
      for (int32_t threads : parallelThreads()) {
        const reachtest::Outcome outcome = exploreAll(model, threads, lowerUpper);
        const std::string where = benchmodels::modelName(bench.model) + std::string(" ") + std::to_string(bench.n) +
                                  ", " + std::to_string(threads) + " threads" +
                                  (lowerUpper ? ", lower/upper bounds" : ", maximal constants");
        EXPECT_EQ(outcome.workers, threads) << where;
        EXPECT_EQ(outcome.stored, full.stored) << where;
        EXPECT_NEAR(static_cast<double>(outcome.explored), static_cast<double>(full.explored), 0.01 * full.explored)
            << where;
      }
    }
  }
}

// A checker makes its worker pipelines when a put first runs on several
// workers, not before and not for searches that stay on one thread, and
// keeps them for the next such put. (That the workers made then get the
// checker's settings, the comparisons with one thread above show.)
TEST(ParallelReachabilityTest, WorkersAreMadeForTheSearchesThatRunOnThemWithTheCheckersSettings) {
  const int32_t threads = 4;
  std::string progressDocument = benchmodels::document(Model::Fischer, 3);
  progressDocument.insert(progressDocument.find("system P;") + 9, "\nprogress { id; }");
  const CompiledModel plain(modeltest::XmlDocument{benchmodels::document(Model::Fischer, 3)});
  const CompiledModel withProgress(modeltest::XmlDocument{progressDocument});
  struct Case {
    const char* name;
    const CompiledModel* model;
    int32_t kind;     // the job's property kind
    bool checkTrace;  // confirm each stop by its trace
    int32_t workers;  // the workers the search runs on
  };
  const Case cases[] = {
      {"full exploration", &plain, AbstractJob::ALWAYS_GLOBALLY, false, threads},
      {"supremum query", &plain, AbstractJob::SUPREMUM_QUERY, false, threads},
      {"kind of a liveness search", &plain, 2, false, 1},
      {"trace check", &plain, AbstractJob::ALWAYS_GLOBALLY, true, 1},
      {"sweep-line list (progress measure)", &withProgress, AbstractJob::ALWAYS_GLOBALLY, false, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SearchOptions options;
    options.threads = threads;
    options.reuse = true;  // the harness keeps the checker, to look at it after the put
    options.trace = test.checkTrace;
    options.checkTrace = test.checkTrace;
    ReachabilityHarness harness(*test.model, options);
    reachtest::Query query;
    query.predicate = harness.formula("false");
    query.kind = test.kind;
    for (int run = 0; run < 2; ++run) {
      const reachtest::Outcome outcome = harness.run(query);
      EXPECT_FALSE(outcome.reached);
      EXPECT_EQ(outcome.workers, test.workers) << "run " << run;
      EXPECT_EQ(harness.checker()->workerPipelines(), test.workers - 1) << "run " << run;
      if (test.workers == 1) {
        break;  // the kept states would answer the next run
      }
    }
  }
}

// A search that may run on several workers first explores on one thread:
// one that ends there runs on one thread and makes no worker; a longer one
// starts again on the workers. Either way the verdicts, the stored and
// explored counts (breadth first) and the supremum and infimum values are
// those of one thread; the states explored before the start again are not
// counted.
TEST(ParallelReachabilityTest, SearchesStartOnOneThreadAndMoveToTheWorkersWhenLonger) {
  const CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::CsmaCd, 4)});
  const int32_t threads = 4;
  struct Query {
    int32_t kind;
    const char* condition;
    std::vector<const char*> values;  // of a value query
  };
  const Query queries[] = {
      {AbstractJob::ALWAYS_GLOBALLY, "false", {}},         // full exploration
      {AbstractJob::EXISTS_EVENTUALLY, "Bus.j == 3", {}},  // found
      {AbstractJob::SUPREMUM_QUERY, "true", {"Bus.j"}},    // every record open to the end
      {AbstractJob::INFIMUM_QUERY, "Bus.j >= 2", {"Bus.j", "Bus.j * 2"}},
  };
  struct Start {
    int64_t states;   // explored on one thread first
    int32_t workers;  // the workers the full exploration ends on
  };
  // The full exploration explores a few hundred states.
  const Start starts[] = {{verifier::ONE_THREAD_START_STATES, 1}, {40, threads}, {0, threads}};
  for (const Query& query : queries) {
    auto run = [&](int32_t threadCount, std::vector<SupInfRecord>& records) {
      SearchOptions options;
      options.threads = threadCount;
      options.reuse = true;  // the harness keeps the checker, to look at it after the put
      ReachabilityHarness harness(model, options);
      reachtest::Query asked;
      asked.kind = query.kind;
      asked.predicate = harness.formula(query.condition);
      for (const char* value : query.values) {
        asked.values.push_back(harness.formula(value));
      }
      records.assign(query.values.size(), SupInfRecord{-1000, 1000, false});
      asked.records = records.data();
      const reachtest::Outcome outcome = harness.run(asked);
      EXPECT_EQ(harness.checker()->workerPipelines(), outcome.workers - 1);
      return outcome;
    };
    std::vector<SupInfRecord> oneRecords;
    const reachtest::Outcome one = [&] {
      const OneThreadStart start(0);
      return run(1, oneRecords);
    }();
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(query.condition) + ", " + std::to_string(start.states) + " states on one thread first");
      const OneThreadStart scoped(start.states);
      std::vector<SupInfRecord> records;
      const reachtest::Outcome outcome = run(threads, records);
      EXPECT_EQ(outcome.reached, one.reached);
      if (query.kind == AbstractJob::ALWAYS_GLOBALLY) {
        EXPECT_EQ(outcome.workers, start.workers);
        EXPECT_EQ(outcome.stored, one.stored);
        EXPECT_NEAR(static_cast<double>(outcome.explored), static_cast<double>(one.explored), 0.01 * one.explored);
      }
      for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].low, oneRecords[i].low) << query.values[i];
        EXPECT_EQ(records[i].high, oneRecords[i].high) << query.values[i];
        EXPECT_EQ(records[i].seen, oneRecords[i].seen) << query.values[i];
      }
    }
  }
}

// A model whose two first processes (of one template) have so many
// locations that they alone decide the owner (under lower/upper bounds),
// and never move: one worker owns every state. The others still expand a
// fair share of the states, handed to them while they are idle, and the
// answers and counts are those of one thread.
TEST(ParallelReachabilityTest, IdleWorkersExpandTheStatesOfABusyOwner) {
  std::string big = "process Big() { state ";
  for (int s = 0; s < 300; ++s) {
    big += (s == 0 ? "S" : ", S") + std::to_string(s);
  }
  big += "; init S0; } Big1 = Big(); Big2 = Big(); ";
  const std::string fischer =
      "const int K = 2; int[0,5] id; "
      "process P(const int pid) { clock x; state A, req { x <= K }, wait, cs; init A; "
      "trans A -> req { guard id == 0; assign x = 0; }, req -> wait { guard x <= K; assign x = 0, id = pid; }, "
      "wait -> req { guard id == 0; assign x = 0; }, wait -> cs { guard x > K && id == pid; }, "
      "cs -> A { assign id = 0; }; } "
      "P1 = P(1); P2 = P(2); P3 = P(3); P4 = P(4); P5 = P(5); ";
  CompiledModel model(fischer + big + "system Big1, Big2, P1, P2, P3, P4, P5;");
  const reachtest::Outcome full = exploreAll(model, 1, true);
  for (int32_t threads : parallelThreads()) {
    const reachtest::Outcome outcome = exploreAll(model, threads, true);
    const std::string where = std::to_string(threads) + " threads";
    ASSERT_EQ(outcome.exploredByWorker.size(), static_cast<std::size_t>(threads)) << where;
    EXPECT_NEAR(static_cast<double>(outcome.stored), static_cast<double>(full.stored), 0.1 * full.stored) << where;
    int64_t explored = 0;
    int64_t busiest = 0;
    for (int64_t byWorker : outcome.exploredByWorker) {
      explored += byWorker;
      busiest = std::max(busiest, byWorker);
    }
    // Without handing, one worker would expand (almost) every state.
    EXPECT_LT(busiest, explored * 9 / 10) << where << ": " << busiest << " of " << explored << " states";
    SearchOptions one;
    one.lowerUpper = true;
    SearchOptions options = one;
    options.threads = threads;
    for (const char* query : {"E<> P1.cs && P2.cs", "A[] not deadlock", "E<> P1.cs && P2.wait && P3.req"}) {
      ReachabilityHarness oneThread(model, one);
      ReachabilityHarness workers(model, options);
      EXPECT_EQ(workers.holds(query), oneThread.holds(query)) << query << " on " << where;
    }
  }
}

// Workers that share one processor must not look for work (they would take
// the processor from the busy one): every idle worker sleeps at once and
// must be woken by mail, by the next level, by a found state and by the end
// of the search. A lost wake-up hangs the search.
TEST(ParallelReachabilityTest, WorkersOnOneProcessorSleepUntilWoken) {
  const test_support::SavedAffinity saved;
  ASSERT_TRUE(saved.ok);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &saved.mask)) {
    ++cpu;
  }
  ASSERT_LT(cpu, CPU_SETSIZE);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // The workers' threads take the mask of the thread that makes them.
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    GTEST_SKIP() << "the affinity mask cannot be narrowed here";
  }

  CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::Fischer, SANITIZED ? 4 : 5)});
  const reachtest::Outcome full = exploreAll(model, 1);
  const int32_t threads = 4;
  const reachtest::Outcome outcome = exploreAll(model, threads);
  EXPECT_EQ(outcome.workers, threads);
  EXPECT_EQ(outcome.stored, full.stored);
  SearchOptions options;
  options.threads = threads;
  ReachabilityHarness harness(model, options);
  EXPECT_TRUE(harness.holds("E<> P(1).cs"));
  EXPECT_TRUE(harness.holds("A[] not deadlock"));
}

// Which processes' locations decide the owner: those of templates with
// several instances first, so that a bus that moves with every transition
// does not send every successor to another worker.
TEST(ParallelReachabilityTest, ProcessesOfOneTemplateDecideTheOwnerBeforeAProcessOfItsOwn) {
  CompiledModel model(
      "chan go; process Bus() { state Idle, Busy, Jam, Done; init Idle; "
      "trans Idle -> Busy { sync go?; }, Busy -> Jam { sync go?; }, Jam -> Done { sync go?; }, Done -> Idle { sync "
      "go?; }; } "
      "process Station() { state Init, Send, Wait; init Init; "
      "trans Init -> Send { sync go!; }, Send -> Wait { sync go!; }, Wait -> Init { sync go!; }; } "
      "S1 = Station(); S2 = Station(); S3 = Station(); system Bus, S1, S2, S3;");
  struct OwnershipCase {
    uint32_t workers;
    uint64_t spread;
    std::vector<uint32_t> deciding;
  };
  const OwnershipCase cases[] = {
      {2, 1, {1}},           // one station: 3 vectors reach 2
      {2, 4, {1, 2}},        // two stations: 9 reach 8 (the bus first would be 12)
      {4, 8, {1, 2, 3, 0}},  // the three stations give 27, the bus makes 108 of them
      {8, 64, {}},           // 108 vectors in all: the whole key decides
  };
  for (const OwnershipCase& c : cases) {
    const storage::Ownership ownership(model.system(), c.workers, c.spread);
    EXPECT_EQ(ownership.decidingProcesses(), c.deciding) << c.workers << " workers, spread " << c.spread;
  }

  // Where the stations decide, a move of the bus keeps the owner.
  const storage::Ownership ownership(model.system(), 2, 4);
  SymbolicStateHandle state(model.initialState());
  auto owner = [&] {
    return ownership.ownerOf(*state, [&]() -> storage::CSS::Key { throw std::logic_error("no key"); });
  };
  const Process& bus = *model.system().processes()[0];
  const uint32_t first = owner();
  for (Location* location : bus.locations) {
    state->setLocation(0, location);
    EXPECT_EQ(owner(), first) << "bus in " << location->name;
  }
}
// The level protocol on its own, two workers driven by hand: a level closes
// only once every worker and every handed batch of it is expanded; a worker
// may begin the next level before the other has; states are handed only
// within a level; a level without states ends the search.
TEST(ParallelReachabilityTest, LevelsCloseWhenEveryStateAndHandedBatchIsExpanded) {
  CompiledModel model("process P() { state A, B; init A; trans A -> B {}; } system P;");
  ParallelSearch search(2, 1, storage::Ownership::wholeKey(model.system(), 2), true);
  std::vector<uint32_t> words = {1, 2, 3};  // stands for a batch; its content is never read here

  // Level 0 is the initial state.
  search.expandedLevel(0);
  EXPECT_FALSE(search.levelClosed(0)) << "worker 1 has not expanded its part";
  search.expandedLevel(0);
  EXPECT_TRUE(search.levelClosed(0));

  // Level 1: worker 0 has three states and hands one to worker 1, which has none.
  search.beginLevel(0, 1, 3);
  EXPECT_EQ(search.claimHungry(0, 1, 2), -1) << "worker 1 has not begun level 1";
  search.beginLevel(1, 1, 0);
  search.expandedLevel(1);
  ASSERT_EQ(search.claimHungry(0, 1, 2), 1);
  search.hand(1, 1, words, 1);
  EXPECT_EQ(search.tasks(1).pending(), 1);
  search.expandedLevel(1);
  EXPECT_FALSE(search.levelClosed(1)) << "the handed state is not expanded";
  storage::Inbox::Batches batches;
  EXPECT_EQ(search.tasks(1).take(batches), 1);
  search.expandedHanded(1, 1, 1);
  EXPECT_TRUE(search.levelClosed(1));

  // Level 2: worker 0 begins it while worker 1 still stores its mail of level 1.
  search.beginLevel(0, 2, 0);
  EXPECT_EQ(search.claimHungry(1, 1, 100), -1) << "worker 0 is in another level";
  search.expandedLevel(2);
  EXPECT_FALSE(search.levelClosed(2));
  EXPECT_TRUE(search.waitInLevel(0, 1)) << "level 1 is closed: nothing to wait for";
  search.beginLevel(1, 2, 0);
  search.expandedLevel(2);
  // Nobody had a state to take: the search is over, not in another level.
  EXPECT_FALSE(search.levelClosed(2));
  EXPECT_FALSE(search.waitInLevel(0, 2));
  EXPECT_FALSE(search.waitInLevel(1, 2));
}

// Stores beyond one per worker, driven by hand: store s belongs to worker
// s % 2; another worker may store a store's mail only when it was found in
// the owner's current level and nobody holds the store.
TEST(ParallelReachabilityTest, HelpersStoreOnlyMailOfTheOwnersLevel) {
  CompiledModel model("process P() { state A, B; init A; trans A -> B {}; } system P;");
  ParallelSearch search(2, 2, storage::Ownership::wholeKey(model.system(), 4), true);
  ASSERT_EQ(search.stores, 4u);
  EXPECT_EQ(search.workerOf(3), 1u);
  EXPECT_EQ(search.storeOf(1, 1), 3u);
  std::vector<uint32_t> words = {1, 2, 3};  // stands for a batch; its content is never read here

  EXPECT_EQ(search.helpableStore(0), -1) << "no mail";
  // Worker 1 is in level 0; mail found in level 0 for its second store.
  search.mail(3, 0, words, 1);
  EXPECT_TRUE(search.hasWork(1));
  EXPECT_FALSE(search.hasWork(0));
  EXPECT_EQ(search.helpableStore(0), 3);
  EXPECT_EQ(search.helpableStore(1), -1) << "a worker does not help itself";
  ASSERT_TRUE(search.tryLockStore(3));
  EXPECT_EQ(search.helpableStore(0), -1) << "the store is held";
  EXPECT_FALSE(search.tryLockStore(3));
  search.unlockStore(3, 5, 2);
  EXPECT_EQ(search.storeStored(3), 5);
  EXPECT_EQ(search.storeWaiting(3), 2);
  storage::Inbox::Batches batches;
  EXPECT_EQ(search.inbox(3, 0).take(batches), 1);
  search.inbox(3, 0).recycle(batches);

  // Mail found in level 1 waits until worker 1 has begun level 1.
  search.mail(2, 1, words, 1);
  EXPECT_EQ(search.helpableStore(1), -1) << "worker 0 is still in level 0";
  search.beginLevel(0, 1, 0);
  EXPECT_EQ(search.helpableStore(1), 2);
}
}  // namespace
