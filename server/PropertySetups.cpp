// The check of the current job by property kind: each setup feeds the
// initial state to a checker whose output is one of the result sinks, and
// reads the answer back from the sink.

#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/ResultSinks.h"

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "smc/ProbaChecker.h"
#include "smc/ProbaCompareChecker.h"
#include "smc/ProbaEChecker.h"
#include "smc/ProbaMitl.h"
#include "smc/ProbaSimulator.h"
#include "verifier/LeadsToChecker.h"
#include "verifier/LivenessChecker.h"
#include "verifier/ParallelReachability.h"
#include "verifier/ReachabilityFilter.h"
#include "verifier/RobustReachabilityChecker.h"

#include <memory>
#include <type_traits>

namespace server {
namespace {
/**
 * Prepares `checker`, puts the initial symbolic state (with its trace
 * index) into `entry` — the checker itself or its first filter — and
 * finishes the checker, also when the put fails: the checker lives on with
 * the driver, so it gives back what the run held before the failure passes
 * on.
 */
template <typename Entry>
void checkFromInitialState(pipeline::Connectable& checker, Entry& entry, System& system, TraceStore* traceStore) {
  checker.prepare();
  try {
    SymbolicStateHandle start(system.initialState());
    start->traceIndex = traceStore != nullptr ? traceStore->store(nullptr, -1) : -1;
    Successor initial(start.release(), Successor::emptyTransition());
    entry.put(&initial);
  } catch (...) {
    checker.finish();
    throw;
  }
  checker.finish();
}

/**
 * The result of a liveness or leads-to check: the trace indices of the pair
 * its sink kept. Under the convex hull (`convexHull`) the passed list hands
 * the search the hull of the zones it met for a discrete state, so the path
 * to a witness, and the cycle, deadlock or unbounded delay that ends it, may
 * exist in the hull only. Such a witness is not confirmed by a replay: it is
 * found but unconfirmed, and has no trace to show.
 */
CheckResult pairResult(const TraceStopSink& sink, bool convexHull) {
  CheckResult result;
  result.found = sink.done;
  if (convexHull) {
    result.unconfirmed = sink.done;
    return result;
  }
  result.first = sink.first;
  result.second = sink.second;
  return result;
}

/**
 * The figures of a search that has ended, for its job's collector: entry 1
 * "Size" (the states it left stored) and entry 2 "Load" (0: nothing waits)
 * of group "Passed/Waiting set", as the stores of the running searches
 * register them.
 */
class FinishedSearchFigures : public AbstractStatisticsProvider {
 public:
  FinishedSearchFigures(StatisticsCollector* collector, int32_t stored) : stored(stored) {
    setCollector(collector);
    if (collector != nullptr) {
      collector->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states", false, true, 1));
      collector->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states", false, true, 1));
    }
  }
  int32_t getValue(int32_t id) override {
    switch (id) {
      case 1:
        return stored;
      case 2:
        return 0;
      default:
        throw Bug("Unknown statistics ID");
    }
  }

 private:
  int32_t stored;
};

/**
 * What every statistical setup gives its checker besides the settings of
 * its kind: the system, the job, the driver's feedback text, and from the
 * options the time step of the delays, whether progress is reported and,
 * with `coverage`, the coverage flag (given as verifier:SMCCOVER; when on,
 * the initial state counts location entries). Everything pointed at
 * outlives the check.
 */
struct StatisticalRun {
  System* system;
  AbstractJob* job;
  std::string* feedback;
  ServerOptions* options;
  bool coverage = true;
};

/**
 * Runs a statistical checker made by `create` on `run.job`: connects it to
 * a stop sink, gives it the common settings of `run`, the settings of its
 * kind through `giveOwn(stage)` (called between the job and the time
 * step), the job's statistics collector and the search's thread count, and
 * makes all runs inside one put of the initial concrete state. On several
 * threads the checker makes its workers with `create` and the same
 * settings. The system is kept for later queries, so the checker is
 * finished, taking its time clock out of the system, also when the put
 * fails.
 */
template <typename Create, typename GiveOwn>
CheckResult runStatistical(Create&& create, const StatisticalRun& run, GiveOwn&& giveOwn) {
  using Checker = std::remove_pointer_t<decltype(create())>;
  std::unique_ptr<Checker> checker(create());
  SimpleStop stop;
  checker->connect(&stop);

  // The checker copies the flags and reads the rest by address.
  ServerOptions& options = *run.options;
  bool silent = !options.progressReports;
  int32_t threads = verifier::searchThreadLimit();
  auto configure = [&](pipeline::Connectable& stage) {
    pipeline::give(stage, verifier::SYSTEM, run.system);
    pipeline::give(stage, verifier::SILENT, &silent);
    pipeline::give(stage, verifier::JOB, run.job);
    giveOwn(stage);
    pipeline::give(stage, verifier::DELTATIME, &options.timeStep);
    pipeline::give(stage, verifier::FEEDBACK, run.feedback);
    if (run.coverage) {
      pipeline::give(stage, verifier::SMCCOVER, &options.smcCoverage);
    }
    pipeline::give(stage, verifier::STATISTICS, static_cast<StatisticsCollector*>(run.job->getStatistics()));
    stage.set(verifier::THREADS, &threads);
  };
  configure(*checker);
  checker->setWorkerFactory([&]() -> std::unique_ptr<StatisticalFrame> {
    std::unique_ptr<Checker> worker(create());
    configure(*worker);
    return worker;
  });

  checker->prepare();
  try {
    std::unique_ptr<ConcreteState> initial = run.system->initialConcreteState();
    if (run.coverage && options.smcCoverage) {
      initial->countLocationEntries();
    }
    checker->put(initial.get());
  } catch (...) {
    checker->finish();
    throw;
  }
  checker->finish();

  CheckResult result;
  result.found = stop.value;
  result.failed = checker->error();
  return result;
}

/**
 * A probability query on `checker` (the probability checker, or the MITL
 * checker, which reads the part it needs): the query predicate is the
 * job's formula 0 (the constant true without formulas), the threshold the
 * job's value, and the statistical parameters, buckets and run log come
 * from the options.
 */
template <typename Create>
CheckResult runProbabilityQuery(Create&& create, const StatisticalRun& run) {
  AbstractJob& job = *run.job;
  ServerOptions& options = *run.options;
  ExpressionRef expression = job.formulaCount() > 0 ? ExpressionRef(job.getFormula(0)) : ExpressionRef(new Constant(1));
  std::string logFileName = options.smcLogFileName != nullptr ? options.smcLogFileName : "";
  return runStatistical(create, run, [&](pipeline::Connectable& stage) {
    pipeline::give(stage, verifier::EXPRESSION, expression.get());
    pipeline::give(stage, verifier::PROBABILITY, &job.value);
    pipeline::give(stage, verifier::DELTAMINUS, &options.deltaMinus);
    pipeline::give(stage, verifier::DELTAPLUS, &options.deltaPlus);
    pipeline::give(stage, verifier::ALPHA, &options.alpha);
    pipeline::give(stage, verifier::BETA, &options.beta);
    pipeline::give(stage, verifier::EPSILON, &options.epsilon);
    pipeline::give(stage, verifier::HISTOWIDTH, &options.bucketWidth);
    pipeline::give(stage, verifier::HISTOBARS, &options.bucketCount);
    pipeline::give(stage, verifier::SMCLOG, &options.smcLog);
    pipeline::give(stage, verifier::SMCLOGFILENAME, &logFileName);
  });
}
}  // namespace

CheckResult ModelChecker::checkProperty() {
  switch (currentJob->getKind()) {
    case PROPERTY_ALWAYS_GLOBALLY:
    case PROPERTY_EXISTS_EVENTUALLY:
      return checkReachability(false);
    case PROPERTY_SUPREMUM:
    case PROPERTY_INFIMUM:
      return checkReachability(true);
    case PROPERTY_EXISTS_GLOBALLY:
    case PROPERTY_ALWAYS_EVENTUALLY:
      return checkLiveness();
    case PROPERTY_LEADS_TO:
    case PROPERTY_SCENARIO:
      return checkLeadsTo();
    case PROPERTY_ROBUST_ALWAYS_GLOBALLY:
    case PROPERTY_ROBUST_EXISTS_EVENTUALLY:
      return checkRobustReachability();
    case PROPERTY_PROBABILITY_BOX_THRESHOLD:
    case PROPERTY_PROBABILITY_DIAMOND_THRESHOLD:
    case PROPERTY_PROBABILITY_BOX_ESTIMATE:
    case PROPERTY_PROBABILITY_DIAMOND_ESTIMATE:
      return checkProbability();
    case PROPERTY_SIMULATION:
      return simulate();
    case PROPERTY_PROBABILITY_COMPARISON:
      return checkProbabilityComparison();
    case PROPERTY_EXPECTED_VALUE:
      return checkExpectation();
    case PROPERTY_MITL:
      return checkMitl();
    default:
      throw Bug("Unsupported property type.");
  }
}

CheckResult ModelChecker::checkReachability(bool supinf) {
  auto* filter = dynamic_cast<pipeline::Filter<Successor, Successor>*>(reachabilityChecker.get());
  if (filter == nullptr) {
    throw Bug("No reachability checker is configured");
  }
  pipeline::Connectable& checker = *filter;
  std::unique_ptr<StopSink> sink;
  switch (options.traceKind) {
    case 0:
    case 1:
      sink = std::make_unique<StopSink>(&checker, infCost);
      break;
    case 2:
      sink = std::make_unique<MinCostSink>(&checker, infCost);
      break;
    default:
      throw Bug("Cannot handle the requested trace type.");
  }

  pipeline::give(checker, verifier::STATISTICS, static_cast<StatisticsCollector*>(currentJob->getStatistics()));
  filter->connect(sink.get());
  pipeline::give(checker, verifier::JOB, currentJob);
  pipeline::give(checker, verifier::SUP_FEEDBACK, supinf ? supInfBounds.get() : nullptr);
  // The expression is counted by the checker; the job keeps its own
  // reference for the duration of the call.
  pipeline::give(checker, verifier::EXPRESSION, currentJob->getFormula(0));
  if (options.traceKind != 0 && options.representation == 3) {
    pipeline::give(checker, verifier::CHECKTRACE);
  }

  checkFromInitialState(checker, *filter, *system, traceStore.get());

  CheckResult result;
  if (sink->getState() != nullptr) {
    result.found = true;
    result.first = sink->getState()->traceIndex;
    // The search for an optimal trace never stops early, so its best state
    // was not confirmed by the trace check; under the convex hull it may
    // come from the over-approximation alone. Unless its trace replays
    // exactly, it is only "maybe" reached, and has no trace to show.
    if (!supinf && options.traceKind == 2 && options.representation == 3 && traceStore != nullptr) {
      SymbolicStateHandle initial(system->initialState());
      const TraceRef trace = traceStore->getTrace(result.first);
      if (generateTrace(*initial, trace, currentJob->getFormula(0)) == nullptr) {
        result.first = -1;
        result.unconfirmed = true;
      }
    }
  } else if (const auto* reachability = dynamic_cast<const ReachabilityFilter*>(filter);
             !supinf && reachability != nullptr && reachability->withdrewUnconfirmedStop()) {
    // The over-approximation reached the query and its trace check failed;
    // the refined search that followed cannot rule the state out.
    result.found = true;
    result.unconfirmed = true;
  } else {
    result.found = supinf;
  }
  return result;
}

CheckResult ModelChecker::checkProbability() {
  const StatisticalRun run{system.get(), currentJob, &feedbackText, &options};
  return runProbabilityQuery([&] { return createProbaChecker(filterConfiguration); }, run);
}

CheckResult ModelChecker::checkMitl() {
  const StatisticalRun run{system.get(), currentJob, &feedbackText, &options};
  return runProbabilityQuery([&] { return createProbaMitl(filterConfiguration); }, run);
}

CheckResult ModelChecker::simulate() {
  // The runs are not cut short by a condition: the query predicate and the
  // stop condition are both false. The simulator finds the expressions to
  // record in the job; location entries are not counted.
  const StatisticalRun run{system.get(), currentJob, &feedbackText, &options, false};
  ExpressionRef never(new Constant(0));
  return runStatistical([&] { return createProbaSimulator(filterConfiguration); }, run, [&](pipeline::Connectable& stage) {
    pipeline::give(stage, verifier::EXPRESSION, never.get());
    pipeline::give(stage, verifier::SMCSTOPCONDITION, never.get());
    pipeline::give(stage, verifier::SMCRESOLUTION, &options.resolution);
  });
}

CheckResult ModelChecker::checkProbabilityComparison() {
  // The two predicates come from the job.
  const StatisticalRun run{system.get(), currentJob, &feedbackText, &options};
  return runStatistical([&] { return createProbaCompareChecker(filterConfiguration); }, run, [&](pipeline::Connectable& stage) {
    pipeline::give(stage, verifier::RATIO_U0, &options.u0);
    pipeline::give(stage, verifier::RATIO_U1, &options.u1);
    pipeline::give(stage, verifier::DELTAMINUS, &options.deltaMinus);
    pipeline::give(stage, verifier::DELTAPLUS, &options.deltaPlus);
    pipeline::give(stage, verifier::ALPHA, &options.alpha);
    pipeline::give(stage, verifier::BETA, &options.beta);
    pipeline::give(stage, verifier::HISTOWIDTH, &options.bucketWidth);
    pipeline::give(stage, verifier::HISTOBARS, &options.bucketCount);
    pipeline::give(stage, verifier::CMPPARAM, &options.smcParametric);
  });
}

CheckResult ModelChecker::checkExpectation() {
  // The observed value is the job's formula 0; the checker copies the run
  // count.
  const StatisticalRun run{system.get(), currentJob, &feedbackText, &options};
  ExpressionRef expression =
      currentJob->formulaCount() > 0 ? ExpressionRef(currentJob->getFormula(0)) : ExpressionRef(new Constant(1));
  return runStatistical([&] { return createProbaEChecker(filterConfiguration); }, run, [&](pipeline::Connectable& stage) {
    pipeline::give(stage, verifier::EXPRESSION, expression.get());
    pipeline::give(stage, verifier::NBRUNS, &currentJob->runCount);
    pipeline::give(stage, verifier::HISTOWIDTH, &options.bucketWidth);
    pipeline::give(stage, verifier::HISTOBARS, &options.bucketCount);
  });
}

CheckResult ModelChecker::checkLiveness() {
  // The last check's figures leave its job.
  livenessFigures.reset();
  std::unique_ptr<LivenessChecker> checker(createLivenessChecker(filterConfiguration));
  TraceStopSink sink(checker.get());

  pipeline::give(*checker, verifier::STATISTICS, static_cast<StatisticsCollector*>(currentJob->getStatistics()));
  setStageProperties(*checker);
  checker->connect(&sink);
  pipeline::give(*checker, verifier::JOB, currentJob);
  pipeline::give(*checker, verifier::EXPRESSION, currentJob->getFormula(0));

  checkFromInitialState(*checker, *checker, *system, traceStore.get());
  // The checker withdraws its entries as it goes; what it stored stays with the job.
  const int32_t stored = checker->getValue(1);
  checker.reset();
  livenessFigures =
      std::make_unique<FinishedSearchFigures>(static_cast<StatisticsCollector*>(currentJob->getStatistics()), stored);
  return pairResult(sink, options.representation == 3);
}

CheckResult ModelChecker::checkLeadsTo() {
  auto* search = dynamic_cast<pipeline::Filter<Successor, Successor>*>(reachabilityChecker.get());
  if (search == nullptr) {
    throw Bug("No reachability checker is configured");
  }
  // The leads-to checker takes formulas 0 and 1 from the job; it leaves the
  // reachability checker to the driver.
  const std::unique_ptr<LeadsToChecker> checker(createLeadsToChecker(search, filterConfiguration));
  TraceStopSink sink(checker.get());

  pipeline::give(*checker, verifier::STATISTICS, static_cast<StatisticsCollector*>(currentJob->getStatistics()));
  setStageProperties(*checker);
  checker->connect(&sink);
  pipeline::give(*checker, verifier::JOB, currentJob);

  checkFromInitialState(*checker, *checker, *system, traceStore.get());
  return pairResult(sink, options.representation == 3);
}

CheckResult ModelChecker::checkRobustReachability() {
  // Every state that an exact run reaches is reached under drift too, so a
  // target the exact search finds answers the query at once, with a trace
  // that replays exactly. The search under drift runs only when the exact
  // one finds no target; its answer is then the query's.
  const CheckResult exact = checkReachability(false);
  // The exact search's counters leave the job's register: the figures
  // reported from here on are the drift search's.
  pipeline::give(*reachabilityChecker, verifier::STATISTICS, static_cast<StatisticsCollector*>(nullptr));
  if (exact.found) {
    return exact;
  }

  std::unique_ptr<pipeline::Connectable> stage(createRobustReachabilityChecker(filterConfiguration, nullptr));
  auto* filter = dynamic_cast<pipeline::Filter<Successor, Successor>*>(stage.get());
  if (filter == nullptr) {
    throw Bug("No robust reachability checker could be made");
  }
  pipeline::Connectable& checker = *filter;
  // Declared after the checker, so it dies first and gives back the state it holds.
  StopSink sink(&checker, infCost);

  pipeline::give(checker, verifier::STATISTICS, static_cast<StatisticsCollector*>(currentJob->getStatistics()));
  setStageProperties(checker);
  filter->connect(&sink);
  pipeline::give(checker, verifier::JOB, currentJob);
  pipeline::give(checker, verifier::EXPRESSION, currentJob->getFormula(0));
  checkFromInitialState(checker, *filter, *system, traceStore.get());

  CheckResult result;
  if (sink.getState() != nullptr) {
    result.found = true;
    result.first = sink.getState()->traceIndex;
  }
  return result;
}
}  // namespace server
