// The reachability search made by several processes together, with the
// processes played by threads of this test over a loopback exchange: the
// verdicts, supremum and infimum values and stored counts of one process,
// a found state that stops (and reaches) every process, a failure of one
// process that every process answers, and the puts that process 0 answers
// alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Sanitizer.h"
#include "bench/support/BenchModels.h"
#include "pipeline/AbstractJob.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/StateOrder.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "tests/verifier/LoopbackExchange.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/ParallelReachability.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/SearchExchange.h"
#include "verifier/SuccessorSideFilters.h"
#include "verifier/TraceRegeneration.h"

namespace {

constexpr bool THREAD_SANITIZER = base::THREAD_SANITIZER;
constexpr bool SANITIZED = THREAD_SANITIZER || base::ADDRESS_SANITIZER;

using benchmodels::Model;
using modeltest::CompiledModel;
using reachtest::ReachabilityHarness;
using reachtest::SearchOptions;

// The models are small enough for the one-thread start to end their
// searches: the tests start on the workers at once unless they say otherwise.
class WorkersFromTheStart : public ::testing::Environment {
 public:
  void SetUp() override { verifier::setOneThreadStart(0); }
  void TearDown() override { verifier::setOneThreadStart(verifier::ONE_THREAD_START_STATES); }
};
[[maybe_unused]] ::testing::Environment* const workersFromTheStart =
    ::testing::AddGlobalTestEnvironment(new WorkersFromTheStart);

/**
 * Whether a replayed path is a run of the automata from `start`: its first
 * state has the start's locations, and every edge of each step leaves a
 * location of the state before it and enters one of the state after it.
 */
bool followsItsEdges(const System& system, const SymbolicState& start, Path* last) {
  const std::size_t processes = system.processes().size();
  auto holds = [processes](const SymbolicState& state, const Location* location) {
    return std::find(state.locations, state.locations + processes, location) != state.locations + processes;
  };
  const Path* node = last;
  for (; node->prev != nullptr; node = node->prev.get()) {
    for (Edge* const* edge = node->transition; *edge != nullptr; ++edge) {
      if (!holds(*node->prev->state, (*edge)->source) || !holds(*node->state, (*edge)->target)) {
        return false;
      }
    }
  }
  return std::equal(start.locations, start.locations + processes, node->state->locations);
}

/** What one process of a search across processes answered. */
struct ProcessRun {
  reachtest::Outcome outcome;
  int64_t stored = 0;           // the checker's stored states after the put
  bool holdsPredicate = false;  // the state its sink holds satisfies formula 0
  bool traceReplays = false;    // with a trace store: the held state's trace replays to where formula 0 holds
  std::vector<SupInfRecord> records;
  std::exception_ptr failure;
};

/** How each process sets up its query on its own harness (before any process searches). */
using QueryMaker = std::function<reachtest::Query(ReachabilityHarness&, std::vector<SupInfRecord>& records)>;

/** The whole run: what each process answered, and the hub's view of the meetings. */
struct AcrossRun {
  std::vector<ProcessRun> processes;
  verifier::SearchPlace place = verifier::SearchPlace::THIS_PROCESS;
  int32_t breaches = 0;
  int64_t levelEnds = 0;
  int64_t rounds = 0;
  int64_t mostBlocks = 0;
};

/**
 * Runs one query as one search of `processes` processes, each a thread with
 * its own harness (`options`, reuse on to read its checker after the put)
 * over `model`. `prepare` may change the table or the exchange of a process before it builds.
 */
AcrossRun acrossProcesses(const CompiledModel& model, SearchOptions options, int32_t processes, const QueryMaker& make,
                          const std::function<void(int32_t, ReachabilityHarness&, loopback::Exchange&)>& prepare = {}) {
  options.reuse = true;
  options.silent = false;
  loopback::Hub hub(processes);
  std::vector<std::unique_ptr<loopback::Exchange>> exchanges;
  std::vector<std::unique_ptr<ReachabilityHarness>> harnesses;
  std::vector<reachtest::Query> queries;
  AcrossRun run;
  run.processes.resize(static_cast<std::size_t>(processes));
  // Formulas are compiled into the shared system before any process searches.
  for (int32_t p = 0; p < processes; ++p) {
    exchanges.push_back(std::make_unique<loopback::Exchange>(hub, p));
    harnesses.push_back(std::make_unique<ReachabilityHarness>(model, options));
    if (prepare) {
      prepare(p, *harnesses.back(), *exchanges.back());
    }
    queries.push_back(make(*harnesses.back(), run.processes[static_cast<std::size_t>(p)].records));
  }
  std::vector<std::thread> threads;
  for (int32_t p = 0; p < processes; ++p) {
    threads.emplace_back([&, p] {
      // A process has its own random stream and its own exchange.
      storage::useOwnRandomStream(1000 + p);
      verifier::setThreadSearchExchange(exchanges[static_cast<std::size_t>(p)].get());
      ProcessRun& mine = run.processes[static_cast<std::size_t>(p)];
      ReachabilityHarness& harness = *harnesses[static_cast<std::size_t>(p)];
      const reachtest::Query& query = queries[static_cast<std::size_t>(p)];
      try {
        mine.outcome = harness.run(query);
        mine.stored = harness.checker()->storedStates();
        const SymbolicState* held = harness.reachedState();
        if (held != nullptr) {
          SymbolicStateHandle copy(held->clone());
          mine.holdsPredicate = query.predicate->evaluate(copy.get()) != 0;
          if (harness.traceStore() != nullptr) {
            SymbolicStateHandle start(model.initialState());
            const TraceRef trace = harness.traceStore()->getTrace(held->traceIndex);
            const PathRef path = generateTrace(harness.configuration(), *start, *trace, query.predicate.get());
            mine.traceReplays = path != nullptr && followsItsEdges(model.system(), *start, path.get());
          }
        }
      } catch (...) {
        mine.failure = std::current_exception();
      }
      verifier::setThreadSearchExchange(nullptr);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  run.place = verifier::lastSearchPlace();
  run.breaches = hub.breaches();
  run.levelEnds = hub.levelEnds();
  run.rounds = hub.rounds();
  run.mostBlocks = hub.mostBlocks();
  return run;
}

/** A query of kind A[] or E<> (kind of the harness's job) with the formula `text`. */
QueryMaker plainQuery(const std::string& text, int32_t kind = AbstractJob::EXISTS_EVENTUALLY) {
  return [text, kind](ReachabilityHarness& harness, std::vector<SupInfRecord>&) {
    reachtest::Query query;
    query.predicate = harness.formula(text);
    query.kind = kind;
    return query;
  };
}

/** The query's answer on one process of one thread, without an exchange. */
reachtest::Outcome alone(const CompiledModel& model, SearchOptions options, const std::string& text) {
  options.silent = false;
  ReachabilityHarness harness(model, options);
  reachtest::Query query;
  query.predicate = harness.formula(text);
  query.kind = AbstractJob::EXISTS_EVENTUALLY;
  return harness.run(query);
}

struct Shape {
  int32_t processes;
  int32_t threads;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {{2, 1}, {2, 2}, {3, 1}, {3, 2}};
  return all;
}

std::string describe(const Shape& shape) {
  return std::to_string(shape.processes) + " processes of " + std::to_string(shape.threads) + " threads";
}

struct BenchCase {
  Model model;
  int n;
  bool lowerUpper;  // lower and upper bounds (owners by a few processes' locations), else the whole key
};

// Full explorations store what one thread stores (breadth first, level by
// level, the count does not depend on the owners), summed over the
// processes and the same on every process; they explore as many states
// (up to the order in which zones meet) and every process goes across.
TEST(ReachabilityAcrossProcessesTest, FullExplorationsStoreWhatOneProcessStores) {
  const std::vector<BenchCase> cases =
      SANITIZED ? std::vector<BenchCase>{{Model::Fischer, 4, true}, {Model::CsmaCd, 3, false}}
                : std::vector<BenchCase>{{Model::Fischer, 4, true},
                                         {Model::Fischer, 6, false},
                                         {Model::CsmaCd, 4, false},
                                         {Model::CsmaCd, 4, true}};
  for (const BenchCase& bench : cases) {
    const CompiledModel model(modeltest::XmlDocument{benchmodels::document(bench.model, bench.n)});
    SearchOptions one;
    one.lowerUpper = bench.lowerUpper;
    const reachtest::Outcome single = alone(model, one, "false");
    for (const Shape& shape : shapes()) {
      const std::string where = benchmodels::modelName(bench.model) + std::string(" ") + std::to_string(bench.n) +
                                (bench.lowerUpper ? " (lower/upper)" : " (whole key)") + ", " + describe(shape);
      SearchOptions options = one;
      options.threads = shape.threads;
      const AcrossRun run =
          acrossProcesses(model, options, shape.processes, plainQuery("false", AbstractJob::ALWAYS_GLOBALLY));
      EXPECT_EQ(run.place, verifier::SearchPlace::ACROSS_PROCESSES) << where;
      EXPECT_EQ(run.breaches, 0) << where;
      EXPECT_GT(run.levelEnds, 2) << where;
      for (std::size_t p = 0; p < run.processes.size(); ++p) {
        const ProcessRun& process = run.processes[p];
        ASSERT_EQ(process.failure, nullptr) << where << ", process " << p;
        EXPECT_FALSE(process.outcome.reached) << where << ", process " << p;
        EXPECT_EQ(process.outcome.workers, shape.threads) << where << ", process " << p;
        EXPECT_EQ(process.stored, single.stored) << where << ", process " << p;
        EXPECT_EQ(process.outcome.explored, run.processes[0].outcome.explored) << where << ", process " << p;
        EXPECT_NEAR(static_cast<double>(process.outcome.explored), static_cast<double>(single.explored),
                    0.01 * static_cast<double>(single.explored))
            << where << ", process " << p;
      }
    }
  }
}

// Every known query of the models, deadlock among them, gets the verdict
// of one thread on every process; a reached state is in every process's
// sink and satisfies the query.
TEST(ReachabilityAcrossProcessesTest, VerdictsMatchOneProcess) {
  const std::vector<BenchCase> cases = SANITIZED ? std::vector<BenchCase>{{Model::FischerBroken, 3, false}}
                                                 : std::vector<BenchCase>{{Model::Fischer, 4, false},
                                                                          {Model::FischerBroken, 3, false},
                                                                          {Model::CsmaCd, 4, true},
                                                                          {Model::CsmaCdBroadcast, 3, false}};
  for (const BenchCase& bench : cases) {
    const CompiledModel model(modeltest::XmlDocument{benchmodels::document(bench.model, bench.n)});
    std::vector<std::string> queries = {"E<> deadlock", "A[] not deadlock"};
    for (const benchmodels::Query& query : benchmodels::queries(bench.model)) {
      queries.push_back(query.text());
    }
    for (const std::string& text : queries) {
      // A[] p is searched as E<> not p.
      const bool always = text.rfind("A[] ", 0) == 0;
      const std::string formula = always ? "!(" + text.substr(4) + ")" : text.substr(4);
      SearchOptions one;
      one.lowerUpper = bench.lowerUpper;
      const bool reached = alone(model, one, formula).reached;
      for (const Shape& shape : SANITIZED ? std::vector<Shape>{{2, 2}} : shapes()) {
        const std::string where = text + " on " + benchmodels::modelName(bench.model) + " " + std::to_string(bench.n) +
                                  ", " + describe(shape);
        SearchOptions options = one;
        options.threads = shape.threads;
        const AcrossRun run = acrossProcesses(
            model, options, shape.processes,
            plainQuery(formula, always ? AbstractJob::ALWAYS_GLOBALLY : AbstractJob::EXISTS_EVENTUALLY));
        EXPECT_EQ(run.breaches, 0) << where;
        for (std::size_t p = 0; p < run.processes.size(); ++p) {
          const ProcessRun& process = run.processes[p];
          ASSERT_EQ(process.failure, nullptr) << where << ", process " << p;
          EXPECT_EQ(process.outcome.reached, reached) << where << ", process " << p;
          EXPECT_EQ(process.holdsPredicate, reached) << where << ", process " << p;
        }
      }
    }
  }
}

// Supremum and infimum records merge over the processes: every process
// ends with the values of one thread, whether the search ends early (every
// record closed) or not.
TEST(ReachabilityAcrossProcessesTest, SupremumAndInfimumValuesMatchOneProcess) {
  // In Fischer 4 the best value of the last two is met in a few discrete
  // states only, which some processes do not own.
  const std::string waitingForOne = "P(1).cs + P(2).wait + P(3).wait + P(4).wait";
  struct Case {
    Model model;
    int n;
    int32_t kind;
    const char* condition;
    std::vector<std::string> values;
  };
  const int csmaSize = SANITIZED ? 3 : 5;
  const Case cases[] = {
      {Model::CsmaCd, csmaSize, AbstractJob::SUPREMUM_QUERY, "true", {"Bus.j"}},
      {Model::CsmaCd, csmaSize, AbstractJob::SUPREMUM_QUERY, "Bus.j <= 3", {"Bus.j", "10 - Bus.j"}},
      {Model::CsmaCd, csmaSize, AbstractJob::INFIMUM_QUERY, "Bus.j >= 3", {"Bus.j"}},
      {Model::CsmaCd, csmaSize, AbstractJob::INFIMUM_QUERY, "true", {"Bus.j", "Bus.j * 2"}},
      {Model::Fischer, 4, AbstractJob::SUPREMUM_QUERY, "true", {waitingForOne}},
      {Model::Fischer, 4, AbstractJob::INFIMUM_QUERY, "true", {"10 - (" + waitingForOne + ")"}},
  };
  for (const Case& c : cases) {
    const CompiledModel model(modeltest::XmlDocument{benchmodels::document(c.model, c.n)});
    const QueryMaker make = [&c](ReachabilityHarness& harness, std::vector<SupInfRecord>& records) {
      records.assign(c.values.size(), SupInfRecord{-1000, 1000, false});
      reachtest::Query query;
      query.kind = c.kind;
      query.predicate = harness.formula(c.condition);
      for (const std::string& value : c.values) {
        query.values.push_back(harness.formula(value));
      }
      query.records = records.data();
      return query;
    };
    std::vector<SupInfRecord> expected;
    {
      ReachabilityHarness single(model, SearchOptions{});
      const reachtest::Query query = make(single, expected);
      single.run(query);
    }
    for (const Shape& shape : shapes()) {
      SearchOptions options;
      options.threads = shape.threads;
      const AcrossRun run = acrossProcesses(model, options, shape.processes, make);
      EXPECT_EQ(run.place, verifier::SearchPlace::ACROSS_PROCESSES);
      EXPECT_EQ(run.breaches, 0);
      for (std::size_t p = 0; p < run.processes.size(); ++p) {
        const ProcessRun& process = run.processes[p];
        ASSERT_EQ(process.failure, nullptr);
        for (std::size_t i = 0; i < c.values.size(); ++i) {
          const std::string where =
              std::string(c.condition) + ": " + c.values[i] + ", " + describe(shape) + ", process " + std::to_string(p);
          EXPECT_EQ(process.records[i].low, expected[i].low) << where;
          EXPECT_EQ(process.records[i].high, expected[i].high) << where;
          EXPECT_EQ(process.records[i].seen, expected[i].seen) << where;
        }
      }
    }
  }
}

// A state found by one process stops every process: far fewer states are
// explored than in the full search, and every process's sink holds a state
// where the query holds.
TEST(ReachabilityAcrossProcessesTest, AFoundStateStopsEveryProcess) {
  const CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::Fischer, SANITIZED ? 5 : 6)});
  for (const Shape& shape : shapes()) {
    SearchOptions options;
    options.threads = shape.threads;
    const AcrossRun full = acrossProcesses(model, options, shape.processes, plainQuery("false"));
    for (const char* target : {"P(1).req", "P(2).cs"}) {
      const std::string where = std::string(target) + ", " + describe(shape);
      const AcrossRun found = acrossProcesses(model, options, shape.processes, plainQuery(target));
      EXPECT_EQ(found.breaches, 0) << where;
      for (std::size_t p = 0; p < found.processes.size(); ++p) {
        const ProcessRun& process = found.processes[p];
        ASSERT_EQ(process.failure, nullptr) << where << ", process " << p;
        EXPECT_TRUE(process.outcome.reached) << where << ", process " << p;
        EXPECT_TRUE(process.holdsPredicate) << where << ", process " << p;
        EXPECT_LT(process.outcome.explored, full.processes[p].outcome.explored / 2) << where << ", process " << p;
      }
    }
  }
}

// Traces of states found across processes are walked back across them:
// every process holds a trace that replays exactly from the initial state
// and ends where the query holds.
TEST(ReachabilityAcrossProcessesTest, TracesReplay) {
  struct Case {
    Model model;
    int n;
    std::string query;
  };
  const std::vector<Case> cases =
      SANITIZED ? std::vector<Case>{{Model::FischerBroken, 3, "P(1).cs and P(2).cs"}, {Model::CsmaCd, 3, "deadlock"}}
                : std::vector<Case>{
                      {Model::FischerBroken, 4, "P(1).cs and P(2).cs"},
                      {Model::FischerTripakisYovine, 4, "P(1).critical and P(2).critical"},
                      {Model::CsmaCdBroadcast, 4, "Station(1).Transm && Station(2).Transm"},
                      {Model::Fischer, 5, "P(1).cs and P(2).wait"},
                      // Judged as states are explored, not as they are stored.
                      {Model::CsmaCd, 4, "deadlock"},
                  };
  for (const Case& c : cases) {
    const CompiledModel model(modeltest::XmlDocument{benchmodels::document(c.model, c.n)});
    for (const Shape& shape : shapes()) {
      const std::string where = c.query + ", " + describe(shape);
      SearchOptions options;
      options.trace = true;
      options.threads = shape.threads;
      const AcrossRun run = acrossProcesses(model, options, shape.processes, plainQuery(c.query));
      EXPECT_EQ(run.place, verifier::SearchPlace::ACROSS_PROCESSES) << where;
      EXPECT_GT(run.levelEnds, 0) << where;
      EXPECT_EQ(run.breaches, 0) << where;
      for (std::size_t p = 0; p < run.processes.size(); ++p) {
        const ProcessRun& process = run.processes[p];
        ASSERT_EQ(process.failure, nullptr) << where << ", process " << p;
        EXPECT_TRUE(process.outcome.reached) << where << ", process " << p;
        EXPECT_TRUE(process.traceReplays) << where << ", process " << p;
      }
    }
  }
}

/** How a process's mail travels: the mail that makes a round due, and the words of a block. */
struct MailShape {
  const char* name;
  int64_t roundMail;
  std::size_t blockWords;
};

const MailShape MAIL_SHAPES[] = {
    {"a round at nearly every batch", 16, verifier::MailPool::BLOCK_WORDS},
    {"rounds of many blocks", 400, 64},
    {"batches larger than a block", 400, 8},
};

// Mail that leaves in many rounds within each level, each round's mail in
// many blocks or in blocks of one batch each: full explorations store what
// one process stores and explore alike on every process, found states stop
// every process and their traces replay, as with a level's mail in one go.
TEST(ReachabilityAcrossProcessesTest, MailInManyRoundsAndBlocksAnswersAsOneProcess) {
  const CompiledModel full(modeltest::XmlDocument{benchmodels::document(Model::Fischer, SANITIZED ? 4 : 5)});
  const CompiledModel broken(modeltest::XmlDocument{benchmodels::document(Model::FischerBroken, 4)});
  const reachtest::Outcome single = alone(full, SearchOptions{}, "false");
  for (const MailShape& mail : MAIL_SHAPES) {
    const auto shapeMail = [&mail](int32_t, ReachabilityHarness&, loopback::Exchange& exchange) {
      exchange.setRoundMail(mail.roundMail);
      exchange.setMailBlockWords(mail.blockWords);
    };
    for (const Shape& shape : shapes()) {
      const std::string where = std::string(mail.name) + ", " + describe(shape);
      SearchOptions options;
      options.threads = shape.threads;
      const AcrossRun run =
          acrossProcesses(full, options, shape.processes, plainQuery("false", AbstractJob::ALWAYS_GLOBALLY), shapeMail);
      EXPECT_EQ(run.breaches, 0) << where;
      EXPECT_GT(run.rounds, run.levelEnds) << where << ": no level took more than one round";
      if (mail.blockWords < verifier::MailPool::BLOCK_WORDS) {
        EXPECT_GT(run.mostBlocks, 1) << where << ": no round's mail took more than one block";
      }
      for (std::size_t p = 0; p < run.processes.size(); ++p) {
        const ProcessRun& process = run.processes[p];
        ASSERT_EQ(process.failure, nullptr) << where << ", process " << p;
        EXPECT_FALSE(process.outcome.reached) << where << ", process " << p;
        EXPECT_EQ(process.stored, single.stored) << where << ", process " << p;
        EXPECT_EQ(process.outcome.explored, run.processes[0].outcome.explored) << where << ", process " << p;
      }
      options.trace = true;
      const AcrossRun found =
          acrossProcesses(broken, options, shape.processes, plainQuery("P(1).cs and P(2).cs"), shapeMail);
      EXPECT_EQ(found.breaches, 0) << where;
      for (std::size_t p = 0; p < found.processes.size(); ++p) {
        const ProcessRun& process = found.processes[p];
        ASSERT_EQ(process.failure, nullptr) << where << ", process " << p;
        EXPECT_TRUE(process.outcome.reached) << where << ", process " << p;
        EXPECT_TRUE(process.traceReplays) << where << ", process " << p;
      }
    }
  }
}

// The canonisation stage of one process that runs out of memory after a
// number of successors (every stage made from its table counts together).
std::atomic<int64_t> successorsBeforeFailure{0};

class ExhaustedCanonize : public CanonizeZoneFilter {
 public:
  bool put(Successor* item) override {
    if (item != nullptr && successorsBeforeFailure.fetch_sub(1) <= 0) {
      System::releaseState(item->state);
      throw std::bad_alloc();
    }
    return CanonizeZoneFilter::put(item);
  }
};

pipeline::Connectable* createExhaustedCanonize(FilterConfiguration&, const char*) { return new ExhaustedCanonize(); }

// Memory that runs out on one process ends the search on every process
// with the same failure (out of memory), without a hang, in whichever
// level it happens, also in the one-thread start that every process makes
// alone; the next search runs.
TEST(ReachabilityAcrossProcessesTest, MemoryExhaustedOnOneProcessEndsTheSearchOnEvery) {
  const CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::Fischer, SANITIZED ? 4 : 5)});
  // Every explored state of Fischer has successors, and each process explores
  // a good share of the states: the failure comes at the start, early, or
  // well into the search.
  const int64_t explored = alone(model, SearchOptions{}, "false").explored;
  for (const Shape& shape : shapes()) {
    for (int64_t after : {int64_t{0}, explored / 20, explored / 8}) {
      for (int32_t failing = 0; failing < shape.processes; failing += shape.processes - 1) {
        for (int64_t start : {int64_t{0}, 10 * explored}) {
          const std::string where = describe(shape) + ", process " + std::to_string(failing) + " fails after " +
                                    std::to_string(after) + " successors, one-thread start " + std::to_string(start);
          SearchOptions options;
          options.threads = shape.threads;
          successorsBeforeFailure = after;
          verifier::setOneThreadStart(start);
          const AcrossRun run =
              acrossProcesses(model, options, shape.processes, plainQuery("false"),
                              [failing](int32_t p, ReachabilityHarness& harness, loopback::Exchange&) {
                                if (p == failing) {
                                  harness.configuration().setFactory(stages::CANONIZE_FILTER, createExhaustedCanonize);
                                }
                              });
          verifier::setOneThreadStart(0);
          EXPECT_EQ(run.breaches, 0) << where;
          for (std::size_t p = 0; p < run.processes.size(); ++p) {
            ASSERT_NE(run.processes[p].failure, nullptr) << where << ", process " << p;
            EXPECT_THROW(std::rethrow_exception(run.processes[p].failure), std::bad_alloc)
                << where << ", process " << p;
          }
          const AcrossRun next = acrossProcesses(model, options, shape.processes, plainQuery("P(1).cs"));
          for (const ProcessRun& process : next.processes) {
            EXPECT_EQ(process.failure, nullptr) << where;
            EXPECT_TRUE(process.outcome.reached) << where;
          }
        }
      }
    }
  }
}

// An exchange that fails in a round on one process (no room for the mail
// it receives), at the end of a level or within one, or a process whose
// mail finds no block from some round on (its workers' mail or the mail it
// receives), ends the search on every process with memory exhausted, that
// process included; the next search runs.
TEST(ReachabilityAcrossProcessesTest, AnExchangeFailingOnOneProcessEndsTheSearchOnEvery) {
  const CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::Fischer, 4)});
  struct Case {
    int64_t roundMail;
    int64_t round;
    bool poolExhausted;  // else the exchange fails the round
  };
  const int64_t byDefault = verifier::SearchExchange::DEFAULT_ROUND_MAIL_WORDS;
  const Case cases[] = {{byDefault, 1, false}, {byDefault, 2, false}, {byDefault, 5, false}, {16, 5, false},
                        {16, 40, false},       {byDefault, 3, true},  {16, 3, true},         {16, 40, true}};
  for (const Shape& shape : shapes()) {
    for (const Case& c : cases) {
      const std::string where = describe(shape) + ", round " + std::to_string(c.round) + " of mail " +
                                std::to_string(c.roundMail) + (c.poolExhausted ? ", no blocks" : ", fails");
      SearchOptions options;
      options.threads = shape.threads;
      const AcrossRun run =
          acrossProcesses(model, options, shape.processes, plainQuery("false"),
                          [&c, &shape](int32_t p, ReachabilityHarness&, loopback::Exchange& exchange) {
                            exchange.setRoundMail(c.roundMail);
                            if (p == shape.processes - 1) {
                              if (c.poolExhausted) {
                                exchange.limitPoolFromRound(c.round, 0);
                              } else {
                                exchange.failAtRound(c.round);
                              }
                            }
                          });
      EXPECT_EQ(run.breaches, 0) << where;
      for (std::size_t p = 0; p < run.processes.size(); ++p) {
        ASSERT_NE(run.processes[p].failure, nullptr) << where << ", process " << p;
        EXPECT_THROW(std::rethrow_exception(run.processes[p].failure), std::bad_alloc) << where << ", process " << p;
      }
      const AcrossRun next = acrossProcesses(model, options, shape.processes, plainQuery("P(1).cs"));
      for (const ProcessRun& process : next.processes) {
        EXPECT_EQ(process.failure, nullptr) << where;
        EXPECT_TRUE(process.outcome.reached) << where;
      }
    }
  }
}

// A guard that cannot be evaluated deep in the state space: the process
// that meets it fails, and every process ends with the same model error
// (text and place in the model) as one thread.
TEST(ReachabilityAcrossProcessesTest, AnEvaluationErrorEndsTheSearchOnEveryProcessAlike) {
  const CompiledModel model(
      "int[0,20] v; int a[12]; process P() { state A; init A; trans A -> A { guard a[v] == 0; assign v = v + 1; }; } "
      "process Q() { int[0,3] k; state B; init B; trans B -> B { guard k < 3; assign k = k + 1; }; } system P, Q;");
  std::string text;
  ZYNT::SourceSpan span;
  try {
    alone(model, SearchOptions{}, "false");
    FAIL() << "one thread evaluated the guard";
  } catch (const CannotEvaluateExpression& e) {
    text = e.what();
    span = e.position();
  }
  for (const Shape& shape : shapes()) {
    SearchOptions options;
    options.threads = shape.threads;
    const AcrossRun run = acrossProcesses(model, options, shape.processes, plainQuery("false"));
    for (std::size_t p = 0; p < run.processes.size(); ++p) {
      const std::string where = describe(shape) + ", process " + std::to_string(p);
      ASSERT_NE(run.processes[p].failure, nullptr) << where;
      try {
        std::rethrow_exception(run.processes[p].failure);
      } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(e.what(), text) << where;
        EXPECT_EQ(e.position(), span) << where;
      } catch (...) {
        ADD_FAILURE() << "another failure on " << where;
      }
    }
  }
}

// Where the search cannot go across (depth first, or a trace check),
// process 0 answers as one process does and the others skip the search,
// and none waits for another; a search that ends within the one-thread
// start is answered by every process alike, without a level across
// processes.
TEST(ReachabilityAcrossProcessesTest, PutsThatCannotGoAcrossAreProcessZerosAlone) {
  const CompiledModel model(modeltest::XmlDocument{benchmodels::document(Model::FischerBroken, 3)});
  struct Case {
    const char* name;
    int32_t order;
    bool traceCheck;  // a trace, and each found state confirmed by it
    int64_t start;    // the one-thread start
    verifier::SearchPlace place;
  };
  const Case cases[] = {
      {"depth first", 1, false, 0, verifier::SearchPlace::PROCESS_ZERO_ALONE},
      {"with a trace check", 0, true, 0, verifier::SearchPlace::PROCESS_ZERO_ALONE},
      {"ended in the one-thread start", 0, false, 1000000, verifier::SearchPlace::ACROSS_PROCESSES},
  };
  for (const Case& c : cases) {
    for (const char* formula : {"P(1).cs and P(2).cs", "false"}) {
      const std::string where = std::string(c.name) + ", E<> " + formula;
      SearchOptions options;
      options.order = c.order;
      options.trace = c.traceCheck;
      options.checkTrace = c.traceCheck;
      options.threads = 2;
      verifier::setOneThreadStart(c.start);
      const reachtest::Outcome single = alone(model, options, formula);
      const AcrossRun run = acrossProcesses(model, options, 2, plainQuery(formula));
      verifier::setOneThreadStart(0);
      EXPECT_EQ(run.place, c.place) << where;
      EXPECT_EQ(run.levelEnds, 0) << where;
      for (std::size_t p = 0; p < run.processes.size(); ++p) {
        const ProcessRun& process = run.processes[p];
        ASSERT_EQ(process.failure, nullptr) << where;
        const bool answers = p == 0 || c.place == verifier::SearchPlace::ACROSS_PROCESSES;
        EXPECT_EQ(process.outcome.reached, answers && single.reached) << where << ", process " << p;
        if (!answers) {
          EXPECT_EQ(process.outcome.explored, 0) << where << ", process " << p;
        } else if (c.start > 0) {
          // The one-thread start is the one-thread search: the same states.
          EXPECT_EQ(process.outcome.explored, single.explored) << where << ", process " << p;
        } else {
          EXPECT_GT(process.outcome.explored, 0) << where << ", process " << p;
        }
      }
      if (c.place == verifier::SearchPlace::PROCESS_ZERO_ALONE) {
        // Process 0 alone may search again where the others do not (its
        // answer led it on): such a search waits for no other process.
        loopback::Hub hub(2);
        loopback::Exchange zero(hub, 0);
        verifier::setThreadSearchExchange(&zero);
        const reachtest::Outcome again = alone(model, options, formula);
        verifier::setThreadSearchExchange(nullptr);
        EXPECT_EQ(again.reached, single.reached) << where;
        EXPECT_EQ(hub.levelEnds(), 0) << where;
      }
    }
  }
}

}  // namespace
