// The reachability checker, driven by the harness the way the driver will
// drive it: verdicts on small models with known answers under every search
// order, reduction level and representation, and the checker's own edge
// cases (reuse of stored states, a satisfying initial state, the value
// records of supremum and infimum queries, the trace check).
#include "verifier/ReachabilityFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/BenchModels.h"
#include "pipeline/keys.h"
#include "runtime/ClockConstraints.h"
#include "runtime/System.h"
#include "runtime/Variable.h"
#include "storage/CSS.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ReachabilityHarness.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/TraceRegeneration.h"

namespace {

using modeltest::CompiledModel;
using reachtest::Query;
using reachtest::ReachabilityHarness;
using reachtest::SearchOptions;

// Fischer's mutual exclusion protocol for n processes with delay k. With
// `broken` the critical section is entered already at x >= k, which breaks
// mutual exclusion. `progress` adds a progress measure (the lock holder's
// id), so that the sweep-line lists take part; the measure goes up and down,
// which the lists must survive.
std::string fischer(int n, bool broken = false, bool progress = false) {
  std::string text = "const int N = " + std::to_string(n) +
                     "; const int K = 2; int id; "
                     "process P(const int[1,N] pid) { clock x; state A, req { x <= K }, wait, cs; init A; "
                     "trans A -> req { guard id == 0; assign x = 0; }, "
                     "req -> wait { assign x = 0, id = pid; }, "
                     "wait -> req { guard id == 0; assign x = 0; }, "
                     "wait -> cs { guard " +
                     std::string(broken ? "x >= K" : "x > K") +
                     " && id == pid; }, "
                     "cs -> A { assign id = 0; }; } "
                     "system P;";
  if (progress) {
    text += " progress { id; }";
  }
  return text;
}

// Two processes in the critical section at once.
std::string mutexViolation(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      text += std::string(text.empty() ? "" : " || ") + "(P(" + std::to_string(i) + ").cs && P(" + std::to_string(j) +
              ").cs)";
    }
  }
  return text;
}

std::string describe(const SearchOptions& o) {
  return "order " + std::to_string(o.order) + ", reduction " + std::to_string(o.reduction) + ", representation " +
         std::to_string(o.representation) + (o.sweepLine ? ", sweep line" : ", no sweep line");
}

struct KnownAnswer {
  const char* name;
  std::string model;
  std::string query;
  bool holds;
  // The state space has no cycle (informative: every row is checked at
  // every reduction level, the extreme one included, which must still end on
  // cyclic state spaces such as Fischer's).
  bool acyclic = false;
};

// The highest reduction level a row is checked with.
int32_t highestReduction(const KnownAnswer&) { return 3; }

std::vector<KnownAnswer> knownAnswers() {
  std::vector<KnownAnswer> rows;
  for (int n = 2; n <= 4; ++n) {
    rows.push_back({"fischer mutual exclusion", fischer(n), "A[] !(" + mutexViolation(n) + ")", true});
    rows.push_back({"fischer with progress", fischer(n, false, true), "A[] !(" + mutexViolation(n) + ")", true});
  }
  rows.push_back({"broken fischer", fischer(2, true), "A[] !(" + mutexViolation(2) + ")", false});
  rows.push_back({"broken fischer, reachable violation", fischer(3, true, true), "E<> " + mutexViolation(3), true});
  rows.push_back({"fischer, critical section reachable", fischer(3), "E<> P(3).cs", true});
  rows.push_back({"fischer, lock never above N", fischer(3, false, true), "A[] id <= N", true});
  rows.push_back({"fischer, lock never reaches 4", fischer(3), "E<> id == 4", false});
  // A bounded clock: x never exceeds 3 in A, and B is reached only at x >= 2.
  const std::string timed =
      "clock x; process P() { state A { x <= 3 }, B; init A; trans A -> B { guard x >= 2; assign x = 0; }; } "
      "system P;";
  rows.push_back({"invariant bounds the clock", timed, "A[] P.A imply x <= 3", true, true});
  rows.push_back({"guard bounds the arrival", timed, "E<> P.B && x > 1", true, true});
  rows.push_back({"zone excludes early arrival", timed, "E<> P.A && x > 3", false, true});
  rows.push_back({"B is a dead end", timed, "E<> deadlock", true, true});
  rows.push_back({"time passes in A until B", timed, "E<> deadlock && P.A", false, true});
  rows.push_back({"fischer never deadlocks", fischer(3), "A[] !deadlock", true});
  rows.push_back({"fischer with progress never deadlocks", fischer(2, false, true), "E<> deadlock", false});
  // Each process takes the token once and ends in `done`.
  const std::string token =
      "int tok = 1; process P(const int[1,3] pid) { state idle, crit, done; init idle; "
      "trans idle -> crit { guard tok == 1; assign tok = 0; }, crit -> done { assign tok = 1; }; } system P;";
  rows.push_back({"token excludes", token, "A[] !(P(1).crit && P(2).crit)", true, true});
  rows.push_back({"everyone finishes", token, "E<> P(1).done && P(2).done && P(3).done", true, true});
  rows.push_back({"finished processes deadlock", token, "A[] !deadlock", false, true});
  rows.push_back({"token is never lost", token, "A[] tok == 1 || P(1).crit || P(2).crit || P(3).crit", true, true});
  return rows;
}

// Every exact configuration gives the known answer.
TEST(ReachabilityFilterTest, KnownAnswersUnderEveryExactConfiguration) {
  for (const KnownAnswer& row : knownAnswers()) {
    CompiledModel model(row.model);
    for (int32_t order : {0, 1, 2}) {
      for (int32_t reduction = 0; reduction <= highestReduction(row); ++reduction) {
        for (int32_t representation : {0, 1}) {
          for (bool sweepLine : {false, true}) {
            SearchOptions options;
            options.order = order;
            options.reduction = reduction;
            options.representation = representation;
            options.sweepLine = sweepLine;
            ReachabilityHarness harness(model, options);
            EXPECT_EQ(harness.holds(row.query), row.holds)
                << row.name << ": " << row.query << " with " << describe(options);
          }
        }
      }
    }
  }
}

// The generated benchmark models with the verdicts their descriptions give.
TEST(ReachabilityFilterTest, KnownAnswersOnTheBenchmarkModels) {
  using benchmodels::Model;
  for (Model kind : {Model::Fischer, Model::FischerBroken, Model::FischerTripakisYovine, Model::CsmaCd}) {
    for (int n = 2; n <= 3; ++n) {
      CompiledModel model(modeltest::XmlDocument{benchmodels::document(kind, n)});
      for (const benchmodels::Query& query : benchmodels::queries(kind)) {
        for (int32_t order : {0, 1, 2}) {
          for (int32_t reduction = 0; reduction <= 2; ++reduction) {
            SearchOptions options;
            options.order = order;
            options.reduction = reduction;
            ReachabilityHarness harness(model, options);
            EXPECT_EQ(harness.holds(query.text()), query.holds) << benchmodels::modelName(kind) << " N = " << n << ": "
                                                                << query.text() << " with " << describe(options);
          }
        }
      }
    }
  }
}

// The approximations err only on their own side: an invariant that holds
// under the over-approximation holds; a state reached under the
// under-approximation is reachable.
TEST(ReachabilityFilterTest, ApproximationsAreConsistentWithTheExactAnswer) {
  for (const KnownAnswer& row : knownAnswers()) {
    CompiledModel model(row.model);
    const bool invariant = row.query.rfind("A[] ", 0) == 0;
    for (int32_t order : {0, 1, 2}) {
      for (int32_t reduction = 0; reduction <= highestReduction(row); ++reduction) {
        for (bool sweepLine : {false, true}) {
          SearchOptions options;
          options.order = order;
          options.reduction = reduction;
          options.sweepLine = sweepLine;
          options.representation = 2;
          ReachabilityHarness under(model, options);
          const bool underHolds = under.holds(row.query);
          // Under-approximation: a found state is real, a missed one may not be.
          if (invariant ? !underHolds : underHolds) {
            EXPECT_EQ(underHolds, row.holds) << row.name << " under " << describe(options);
          }
          options.representation = 3;
          ReachabilityHarness over(model, options);
          const bool overHolds = over.holds(row.query);
          // Over-approximation: an invariant it proves holds, a state it does not find is unreachable.
          if (invariant ? overHolds : !overHolds) {
            EXPECT_EQ(overHolds, row.holds) << row.name << " over " << describe(options);
          }
        }
      }
    }
  }
}

// Every trace to a reached state replays exactly and ends in a state that
// satisfies the query.
TEST(ReachabilityFilterTest, TracesOfReachedStatesReplay) {
  for (const KnownAnswer& row : knownAnswers()) {
    const bool invariant = row.query.rfind("A[] ", 0) == 0;
    if (invariant == row.holds) {
      continue;  // nothing reached
    }
    CompiledModel model(row.model);
    const std::string body = row.query.substr(4);
    for (int32_t order : {0, 1, 2}) {
      for (int32_t reduction = 0; reduction <= 2; ++reduction) {
        SearchOptions options;
        options.order = order;
        options.reduction = reduction;
        options.trace = true;
        ReachabilityHarness harness(model, options);
        ExpressionRef predicate = harness.formula(invariant ? "!(" + body + ")" : body);
        const reachtest::Outcome outcome = harness.run(predicate);
        ASSERT_TRUE(outcome.reached) << row.name << " with " << describe(options);
        SymbolicStateHandle start(model.initialState());
        TraceRef trace = harness.traceStore()->getTrace(outcome.traceIndex);
        PathRef path = generateTrace(harness.configuration(), *start, *trace, predicate.get());
        EXPECT_NE(path, nullptr) << row.name << " with " << describe(options);
      }
    }
  }
}

// Under the convex hull, B holds the hull of x - y = 1 and x - y = 3, in
// which x == 2 && y == 0 is enabled although no exact state of B enables it.
const char* const hullGap =
    "clock x, y; process P() { state A { x <= 3 }, B, C; init A; "
    "trans A -> B { guard x == 1; assign y = 0; }, A -> B { guard x == 3; assign y = 0; }, "
    "B -> C { guard x == 2 && y == 0; }; } system P;";

// The trace check refutes a state the approximation alone reaches and lets
// the search go on; a state reached exactly stays reached.
TEST(ReachabilityFilterTest, TraceCheckRefinesTheConvexHull) {
  CompiledModel model(hullGap);
  for (int32_t order : {0, 1}) {
    SearchOptions options;
    options.order = order;
    options.representation = 3;
    options.trace = true;
    {
      ReachabilityHarness unchecked(model, options);
      EXPECT_TRUE(unchecked.holds("E<> P.C")) << "the hull reaches the gap, order " << order;
    }
    options.checkTrace = true;
    ReachabilityHarness checked(model, options);
    EXPECT_FALSE(checked.holds("E<> P.C")) << "order " << order;
    EXPECT_TRUE(checked.holds("E<> P.B && x - y == 3")) << "order " << order;
  }
  CompiledModel broken(fischer(3, true));
  SearchOptions options;
  options.representation = 3;
  options.trace = true;
  options.checkTrace = true;
  ReachabilityHarness harness(broken, options);
  EXPECT_FALSE(harness.holds("A[] !(" + mutexViolation(3) + ")"));
}

TEST(ReachabilityFilterTest, UnconfirmedStopOfTheConvexHullIsReported) {
  // P resets only x on one loop, so y - x grows; Q's loop needs u > 2 and
  // w >= 3. Both are stuck at y == 4 with x < 2 and w < 3: the deadlock is
  // reachable. The hulls reach it too, but their trace does not replay, and
  // the refined search that follows stays under the stored hulls and finds
  // nothing more: the withdrawn stop must be reported, or the search would
  // look complete and answer "unreachable".
  CompiledModel model(
      "clock x, y, u, w; "
      "process P() { state A { y <= 4 }; init A; "
      "trans A -> A { guard x > 2; assign x = 0; }, A -> A { guard x > 2; assign x = 0, y = 0; }; } "
      "process Q() { state S, T, L; init S; "
      "trans S -> T { assign u = 0; }, T -> L {}, L -> L { guard u > 2 && w >= 3; assign w = 0; }; } "
      "system P, Q;");
  struct Case {
    const char* query;
    bool reachable;
  } cases[] = {
      {"E<> deadlock", true},
      {"E<> Q.L && y == 4 && x < 2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    SearchOptions exact;
    exact.trace = true;
    ReachabilityHarness reference(model, exact);
    EXPECT_EQ(reference.holds(c.query), c.reachable);

    SearchOptions hull;
    hull.representation = 3;
    hull.trace = true;
    hull.checkTrace = true;
    hull.reuse = true;  // keeps the checker to ask it after the run
    ReachabilityHarness checked(model, hull);
    const bool reached = checked.holds(c.query);
    ASSERT_NE(checked.checker(), nullptr);
    // Either the refined search confirms a state, or it says it withdrew one.
    EXPECT_TRUE(reached || checked.checker()->withdrewUnconfirmedStop());
  }
}

// Fills the system's pool with n states, so that a run whose states all come
// back leaves the pool exactly as it found it.
std::size_t warmPool(System& system, int n = 2000) {
  std::vector<SymbolicState*> states;
  for (int i = 0; i < n; ++i) {
    states.push_back(system.newState());
  }
  for (SymbolicState* state : states) {
    System::releaseState(state);
  }
  return system.pooledStates();
}

TEST(ReachabilityFilterTest, DefaultTableCreatesTheChecker) {
  FilterConfiguration table;
  std::unique_ptr<ReachabilityFilter> checker = table.createAs<ReachabilityFilter>(stages::REACHABILITY_FILTER);
  EXPECT_NE(checker, nullptr);
}

TEST(ReachabilityFilterTest, EveryStateGoesBackToThePool) {
  CompiledModel model(fischer(3));
  for (int32_t order : {0, 1, 2}) {
    for (int32_t reduction = 0; reduction <= 2; ++reduction) {
      const std::size_t pooled = warmPool(model.system());
      SearchOptions options;
      options.order = order;
      options.reduction = reduction;
      options.trace = true;
      {
        ReachabilityHarness harness(model, options);
        EXPECT_FALSE(harness.run(model.formula("id == 4")).reached);  // explores everything
        EXPECT_TRUE(harness.run(model.formula("P(2).cs")).reached);   // stops half-way
      }
      EXPECT_EQ(model.system().pooledStates(), pooled) << describe(options);
    }
  }
}

// An initial state that satisfies the query is reported after it has been
// stored and before any state is explored.
TEST(ReachabilityFilterTest, SatisfyingInitialStateStopsBeforeExploring) {
  CompiledModel model(fischer(3));
  ReachabilityHarness harness(model);
  const reachtest::Outcome outcome = harness.run(model.formula("P(1).A && id == 0"));
  EXPECT_TRUE(outcome.reached);
  EXPECT_EQ(outcome.explored, 0);
  EXPECT_EQ(model.locations(*harness.reachedState()), "P(1).A P(2).A P(3).A");
}

// A kept checker offers the states of its earlier run to a new query before
// it starts from the initial state.
TEST(ReachabilityFilterTest, ReusedStatesAnswerBeforeTheInitialStateIsExplored) {
  CompiledModel model(fischer(3));
  for (int32_t reduction = 0; reduction <= 2; ++reduction) {
    SearchOptions options;
    options.reuse = true;
    options.reduction = reduction;
    ReachabilityHarness harness(model, options);
    const reachtest::Outcome first = harness.run(model.formula("id == 4"));
    EXPECT_FALSE(first.reached);
    EXPECT_GT(first.explored, 10);

    const std::size_t pooled = warmPool(model.system());
    const reachtest::Outcome second = harness.run(model.formula("P(2).cs"));
    EXPECT_TRUE(second.reached) << "reduction " << reduction;
    EXPECT_EQ(second.explored, 0) << "reduction " << reduction;
    // The initial state went back unused; only the sink holds a state.
    EXPECT_EQ(model.system().pooledStates() + 1, pooled);

    // A query no stored state answers runs the search from the initial state.
    EXPECT_FALSE(harness.run(model.formula("id == 5")).reached);
  }
}

// A sink that counts the successors it is given, gives their states back and
// raises verifier:STOP (never verifier:REACHEDSTATE) after `stopAfter` of them.
class CountingSink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor* item) override {
    if (item == nullptr) {
      ++resets;
      return false;
    }
    ++count;
    System::releaseState(item->state);
    if (target != nullptr && count == stopAfter) {
      pipeline::give(*target, verifier::STOP);
    }
    return true;
  }
  int count = 0;
  int resets = 0;
  int stopAfter = -1;
  pipeline::Connectable* target = nullptr;
};

// A stop without a reached state is final, even when the trace check is on.
TEST(ReachabilityFilterTest, TraceCheckWithoutReachedStateStaysStopped) {
  CompiledModel model(fischer(3));
  FilterConfiguration table;
  ReachabilityHarness harness(model);  // registers the list and progress factories
  table = harness.configuration();
  ReachabilityFilter checker(table);
  CountingSink sink;
  sink.target = &checker;
  sink.stopAfter = 3;
  checker.connect(&sink);
  ExpressionRef predicate = model.formula("true");
  ExtrapolationInfo bounds;
  ObjectRef<storage::CSS> css(new storage::CSS(&model.system(), false));
  reachtest::HarnessJob job;
  job.formulas.push_back(predicate);
  int32_t reduction = 1;
  reachtest::giveSearchSettings(checker, model.system(), bounds, reduction, *css, *predicate);
  pipeline::give(checker, verifier::JOB, &job);
  pipeline::give(checker, verifier::CHECKTRACE);
  checker.prepare();
  Successor start(model.initialState(), Successor::emptyTransition());
  checker.put(&start);
  checker.finish();
  // The stop came with the third stored state; the batch under way was completed, no further state explored.
  EXPECT_EQ(sink.resets, 0);
  EXPECT_LT(sink.count, 10);
  EXPECT_LE(job.progressCalls, 2);
}

// ---- Supremum and infimum queries --------------------------------------------------------

// A counter that climbs to 5 in steps of one.
const char* const counter =
    "int[0,7] v; process P() { state A; init A; trans A -> A { guard v < 5; assign v = v + 1; }; } system P;";

struct ValueRun {
  reachtest::Outcome outcome;
  std::vector<SupInfRecord> records;
};

ValueRun valueQuery(const CompiledModel& model, int32_t kind, const std::string& condition,
                    const std::vector<std::string>& values, std::vector<SupInfRecord> records) {
  ReachabilityHarness harness(model);
  Query query;
  query.kind = kind;
  query.predicate = model.formula(condition);
  for (const std::string& value : values) {
    query.values.push_back(model.formula(value));
  }
  query.records = records.data();
  ValueRun run;
  run.outcome = harness.run(query);
  run.records = records;
  return run;
}

TEST(ReachabilityFilterTest, SupremumStopsOnlyWhenEveryRecordIsClosed) {
  CompiledModel model(counter);
  const int32_t sup = AbstractJob::SUPREMUM_QUERY;
  const int32_t low = INT32_MIN;

  // The largest possible value is reached: the search stops there.
  ValueRun closed = valueQuery(model, sup, "true", {"v"}, {{low, 5, false}});
  EXPECT_TRUE(closed.outcome.reached);
  EXPECT_EQ(closed.records[0].low, 5);
  EXPECT_TRUE(closed.records[0].seen);

  // One record stays open (7 is never reached): the search runs to the end and both hold their suprema.
  ValueRun open = valueQuery(model, sup, "true", {"v", "2 * v"}, {{low, 5, false}, {low, 14, false}});
  EXPECT_FALSE(open.outcome.reached);
  EXPECT_EQ(open.outcome.explored, 6);
  EXPECT_EQ(open.records[0].low, 5);
  EXPECT_EQ(open.records[1].low, 10);

  // States that fail the condition leave the records alone.
  ValueRun none = valueQuery(model, sup, "v > 6", {"v"}, {{low, 5, false}});
  EXPECT_FALSE(none.outcome.reached);
  EXPECT_EQ(none.records[0].low, low);
  EXPECT_FALSE(none.records[0].seen);

  // Only the condition: every satisfying state goes to the sink, so the first one stops the search.
  ValueRun plain = valueQuery(model, sup, "v == 2", {}, {});
  EXPECT_TRUE(plain.outcome.reached);
}

TEST(ReachabilityFilterTest, InfimumLowersItsRecords) {
  CompiledModel model(counter);
  ValueRun run = valueQuery(model, AbstractJob::INFIMUM_QUERY, "v >= 2", {"v", "10 - v"},
                            {{2, INT32_MAX, false}, {-100, INT32_MAX, false}});
  EXPECT_FALSE(run.outcome.reached);  // the second record never closes
  EXPECT_EQ(run.records[0].high, 2);
  EXPECT_EQ(run.records[1].high, 5);
}

// The infimum of a clock over states x > 2 and x >= 2 is x >= 2 (attained),
// whichever state comes first; an integer formula compares its values plainly.
TEST(ReachabilityFilterTest, InfimumOfClockPrefersTheAttainedBound) {
  CompiledModel model("clock x; process P() { state A; init A; } system P;");
  const int clock = dynamic_cast<ClockVariable&>(model.variable("x")).clock;
  ExpressionRef infimum(new ClockInfExpr(ExpressionRef(new Constant(clock)), {clock}));
  auto stateWhere = [&model](const char* constraint) {
    SymbolicState* state = model.initialState();
    state->delay();
    EXPECT_NE(model.formula(constraint)->evaluate(state), 0);
    return state;
  };
  const int32_t strict = 2 * 2;        // x > 2
  const int32_t attained = 2 * 2 + 1;  // x >= 2

  for (bool strictFirst : {true, false}) {
    reachtest::HarnessJob job;
    job.kind = AbstractJob::INFIMUM_QUERY;
    job.formulas = {model.formula("true"), infimum};
    SupInfRecord record{1, INT32_MAX, false};  // x >= 0 is the smallest infimum
    ReachabilityInf stage;
    CountingSink sink;
    stage.connect(&sink);
    pipeline::give(stage, verifier::JOB, &job);
    pipeline::give(stage, verifier::SUP_FEEDBACK, &record);
    const char* order[2] = {"x > 2", "x >= 2"};
    if (!strictFirst) {
      std::swap(order[0], order[1]);
    }
    for (const char* constraint : order) {
      Successor item(stateWhere(constraint), Successor::emptyTransition());
      EXPECT_EQ(infimum->evaluate(item.state), constraint == std::string("x > 2") ? strict : attained);
      EXPECT_FALSE(stage.put(&item));  // the record stays open
    }
    EXPECT_EQ(record.high, attained) << (strictFirst ? "x > 2 first" : "x >= 2 first");
    EXPECT_TRUE(record.seen);
    EXPECT_EQ(sink.count, 0);
  }

  // Integer values: 5 then 4 gives 4, and 4 then 5 keeps 4.
  for (bool increasing : {true, false}) {
    reachtest::HarnessJob job;
    job.kind = AbstractJob::INFIMUM_QUERY;
    job.formulas = {model.formula("true"), nullptr};
    SupInfRecord record{0, INT32_MAX, false};
    ReachabilityInf stage;
    CountingSink sink;
    stage.connect(&sink);
    pipeline::give(stage, verifier::JOB, &job);
    pipeline::give(stage, verifier::SUP_FEEDBACK, &record);
    for (int32_t value : increasing ? std::vector<int32_t>{4, 5} : std::vector<int32_t>{5, 4}) {
      job.formulas[1] = ExpressionRef(new Constant(value));
      Successor item(model.initialState(), Successor::emptyTransition());
      EXPECT_FALSE(stage.put(&item));
    }
    EXPECT_EQ(record.high, 4);
  }
}

// A condition or value formula that cannot be evaluated on the state (an
// index out of range): the failure leaves the stage, the state has gone
// back to the pool and the sink saw nothing.
TEST(ReachabilityFilterTest, ValueStagesGiveTheStateBackWhenAFormulaFails) {
  struct Case {
    int32_t kind;
    const char* condition;
    const char* value;
  };
  const Case cases[] = {
      {AbstractJob::SUPREMUM_QUERY, "a[i] == 0", "v"},
      {AbstractJob::SUPREMUM_QUERY, "true", "a[i]"},
      {AbstractJob::INFIMUM_QUERY, "a[i] == 0", "v"},
      {AbstractJob::INFIMUM_QUERY, "true", "a[i]"},
  };
  CompiledModel model("int[0,7] v; int a[2]; int[0,5] i = 3; process P() { state A; init A; } system P;");
  for (const Case& c : cases) {
    const std::size_t pooled = warmPool(model.system(), 4);
    {
      reachtest::HarnessJob job;
      job.kind = c.kind;
      job.formulas = {model.formula(c.condition), model.formula(c.value)};
      SupInfRecord record{0, 7, false};
      ReachabilitySup supremum;
      ReachabilityInf infimum;
      ReachabilitySup& stage = c.kind == AbstractJob::SUPREMUM_QUERY ? supremum : infimum;
      CountingSink sink;
      stage.connect(&sink);
      pipeline::give(stage, verifier::JOB, &job);
      pipeline::give(stage, verifier::SUP_FEEDBACK, &record);
      Successor item(model.initialState(), Successor::emptyTransition());
      EXPECT_ANY_THROW(stage.put(&item)) << c.condition << " / " << c.value;
      EXPECT_EQ(sink.count, 0) << c.condition << " / " << c.value;
    }
    EXPECT_EQ(model.system().pooledStates(), pooled)
        << (c.kind == AbstractJob::SUPREMUM_QUERY ? "sup " : "inf ") << c.condition << " / " << c.value;
  }
}

// ZORVEL_DUMP_STATE is read at each use and writes to standard error only.
TEST(ReachabilityFilterTest, StateDumpFollowsTheEnvironment) {
  CompiledModel model("clock x; int v = 3; process P() { state A; init A; } system P;");
  FilterConfiguration table;
  ReachabilityFilter checker(table);
  pipeline::give(checker, verifier::SYSTEM, &model.system());
  SymbolicStateHandle state(model.initialState());
  int32_t cost = 7;

  const char* saved = std::getenv("ZORVEL_DUMP_STATE");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (bool dump : {true, false}) {
    if (dump) {
      setenv("ZORVEL_DUMP_STATE", "", 1);
    } else {
      unsetenv("ZORVEL_DUMP_STATE");
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    pipeline::give(checker, verifier::REACHEDSTATE, state.get());
    pipeline::give(checker, verifier::MINCOST, &cost);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (dump) {
      EXPECT_EQ(err.rfind("Reached:", 0), 0u) << err;
      EXPECT_NE(err.find("P.A"), std::string::npos) << err;
      EXPECT_NE(err.find("v=3"), std::string::npos) << err;
      EXPECT_NE(err.find("cost=7\n"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  if (saved != nullptr) {
    setenv("ZORVEL_DUMP_STATE", savedValue.c_str(), 1);
  }
}

}  // namespace
