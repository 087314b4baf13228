/*
 * Runs reachability searches over a compiled model and reports what they found. The constructor
 * fills the stage table; run() then builds a checker, or reuses the one it kept, gives it the
 * query, puts the initial state and reads the outcome from the sink, the job and the state set.
 * The list factory receives no options, so build() leaves them in the shared listOptions under a
 * lock. The sink outlives the checker, which keeps a reached state readable after close().
 */
#include "tests/support/ReachabilityHarness.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/Exceptions.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/keys.h"
#include "runtime/System.h"
#include "storage/CHPassedWaitingList.h"
#include "storage/CHSweepLinePassedWaitingList.h"
#include "storage/CSS.h"
#include "storage/CSSBitStateHashingPassedWaitingList.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/CSSSweepLinePassedWaitingList.h"
#include "verifier/DeadlockExpr.h"
#include "verifier/SortingFilter.h"

namespace reachtest {

namespace {

// What the list factory reads, like the driver's process-wide options.
// Harnesses of like options may search in several threads at once (a
// search across "processes" that are threads of one test): the options are
// written and read under this lock, which a build holds while its checker
// makes its list.
std::recursive_mutex listOptionsLock;
SearchOptions listOptions;
bool listHasProgressMeasures = false;

// The driver's choice of list: the order by the search order, the kind by the
// representation and the sweep line.
pipeline::Connectable* createPassedWaitingList(FilterConfiguration&, const char*) {
  // The thread that builds already holds this lock when its checker asks for the list, so the
  // mutex has to be recursive: a plain one would deadlock here.
  const std::lock_guard<std::recursive_mutex> lock(listOptionsLock);
  int32_t stateOrder = 0;
  switch (listOptions.order) {
    case 0:
      stateOrder = 0;
      break;
    // Depth first and random depth first use the same list order; the random part comes from the
    // sorting filter that the harness constructor registers for order 2.
    case 1:
    case 2:
      stateOrder = 1;
      break;
    default:
      throw Bug("Order not supported");
  }
  const bool sweep = listOptions.sweepLine && listHasProgressMeasures;
  std::unique_ptr<storage::PassedWaitingList> list;
  // Representations 0 and 1 share a list and differ only in the flag build() passes to the
  // coloured state set. Bit-state hashing has no sweep-line variant here, so `sweep` is ignored
  // for it.
  switch (listOptions.representation) {
    case 0:
    case 1:
      list.reset(sweep ? storage::createCSSSweepLinePassedWaitingList() : storage::createCSSPassedWaitingList());
      break;
    case 2:
      list.reset(storage::createCSSBitStateHashingPassedWaitingList());
      break;
    case 3:
      list.reset(sweep ? storage::createCHSweepLinePassedWaitingList() : storage::createCHPassedWaitingList());
      break;
    default:
      throw Bug("Representation not supported");
  }
  pipeline::give(*list, verifier::STATE_ORDER, &stateOrder);
  return list.release();
}

pipeline::Connectable* createProgressFilter(FilterConfiguration&, const char*) {
  return new JobProgressFilter<SymbolicState>();
}

}  // namespace

bool StopSink::put(Successor* item) {
  if (item == nullptr) {
    reset();
    return false;
  }
  // The state held so far is released before the new one replaces it. The sink keeps the pointer
  // itself, not a copy, and releases it in reset(). `accepted` is left alone by resets, so with a
  // reused checker it adds up over the runs.
  reset();
  held = item->state;
  ++accepted;
  pipeline::give(*target, verifier::STOP);
  pipeline::give(*target, verifier::REACHEDSTATE, held);
  return true;
}

void StopSink::reset() {
  if (held != nullptr) {
    System::releaseState(held);
    // Nulling the pointer makes repeated calls harmless: put(), run() and the destructor all call
    // this without knowing whether a state is held.
    held = nullptr;
  }
}

ReachabilityHarness::ReachabilityHarness(const modeltest::CompiledModel& model, SearchOptions options)
    : model(model), options(options), threadLimit(verifier::searchThreadLimit()) {
  // As the server does at start: checkers and deadlock predicates made from
  // now on are ready for this many workers.
  verifier::setSearchThreadLimit(options.threads);
  table.setFactory(stages::PASSED_WAITING_LIST, createPassedWaitingList);
  table.setFactory(stages::PROGRESS_FILTER, createProgressFilter);
  if (options.order == 2) {
    table.setFactory(stages::SORTING_FILTER, createRandomSortingFilter);
  }
  if (options.lowerUpper) {
    // Looking up the extrapolation stage by its usual name now yields the lower/upper variant, so
    // the code that asks for it need not know the option.
    table.alias(stages::EXTRAPOLATION_FILTER, stages::LU_LOCAL_EXTRAPOLATION_FILTER);
  }
  if (options.trace) {
    store = new MemoryTraceStore();
  }
}

ReachabilityHarness::~ReachabilityHarness() {
  // The checker is finished and destroyed while the thread limit it was made under still stands;
  // only then is the earlier limit restored.
  close();
  verifier::setSearchThreadLimit(threadLimit);
}

void ReachabilityHarness::close() {
  if (checker_ != nullptr) {
    // finish() has to come before the checker is destroyed, and the state set is dropped last
    // because the checker was given a bare pointer to it. The sink stays, since run() reads its
    // held state after this call.
    checker_->finish();
    checker_.reset();
  }
  css = nullptr;
}

void giveSearchSettings(pipeline::Connectable& stage, System& system, ExtrapolationInfo& bounds, int32_t& reduction,
                        storage::CSS& css, Expression& predicate) {
  pipeline::give(stage, verifier::SYSTEM, &system);
  pipeline::give(stage, verifier::EXPRESSION_INFO, &bounds);
  pipeline::give(stage, verifier::SPACEOPT, &reduction);
  pipeline::give(stage, verifier::COLOR_STATE_SET, &css);
  pipeline::give(stage, verifier::EXPRESSION, &predicate);
}

// `checker` is declared before `sink`, whose initialiser needs its pointer. `reduction` is a
// member rather than a local because the checker is given its address, and prepare() comes once
// all settings are in place.
RobustSearch::RobustSearch(FilterConfiguration& table, System& system, ExtrapolationInfo& bounds,
                           Expression& predicate, TraceStore* store)
    : checker(std::make_unique<RobustReachabilityChecker>(table)),
      sink(checker.get()),
      css(new storage::CSS(&system, false)) {
  checker->connect(&sink);
  giveSearchSettings(*checker, system, bounds, reduction, *css, predicate);
  pipeline::give(*checker, verifier::TRACESTORE, store);
  checker->prepare();
}

void ReachabilityHarness::giveQuery(const Query& query) {
  job_.kind = query.kind;
  // Slot 0 is the predicate and the value formulas follow: with two values formulaCount() is 3 and
  // getFormula(1) is the first value. Assigning first drops the formulas of the previous query.
  job_.formulas.assign(1, query.predicate);
  job_.formulas.insert(job_.formulas.end(), query.values.begin(), query.values.end());
  pipeline::give(*checker_, verifier::JOB, &job_);
  pipeline::give(*checker_, verifier::SUP_FEEDBACK, query.records);
  pipeline::give(*checker_, verifier::EXPRESSION, query.predicate.get());
}

void ReachabilityHarness::build(const Query& query) {
  const std::lock_guard<std::recursive_mutex> lock(listOptionsLock);
  listOptions = options;
  listHasProgressMeasures = !model.system().progressMeasures.empty();
  checker_.reset(new ReachabilityFilter(table));
  // Replacing the sink releases the state the old one held, so a reached state from an earlier run
  // without reuse lasts until this point.
  sink = std::make_unique<StopSink>(checker_.get());
  checker_->connect(sink.get());

  // Starts from empty bounds, so constants of an earlier query do not remain, then collects those
  // of the predicate and of every value formula.
  queryBounds = ExtrapolationInfo();
  query.predicate->accept(queryBounds);
  for (const ExpressionRef& value : query.values) {
    value->accept(queryBounds);
  }
  css = new storage::CSS(&model.system(), options.representation == 1);
  pipeline::Connectable& stage = *checker_;
  pipeline::give(stage, verifier::SYSTEM, &model.system());
  pipeline::give(stage, verifier::EXPRESSION_INFO, &queryBounds);
  pipeline::give(stage, verifier::SPACEOPT, &options.reduction);
  pipeline::give(stage, verifier::COLOR_STATE_SET, css.get());
  pipeline::give(stage, verifier::TRACESTORE, store.get());
  pipeline::give(stage, verifier::SILENT, &options.silent);
  pipeline::give(stage, verifier::PASSEDSIZE, &options.hashExponent);
  pipeline::give(stage, verifier::THREADS, &options.threads);
  if (options.checkTrace) {
    pipeline::give(stage, verifier::CHECKTRACE);
  }
  giveQuery(query);
  checker_->prepare();
}

Outcome ReachabilityHarness::run(const Query& query) {
  if (checker_ == nullptr) {
    build(query);
  } else {
    // Without this reset, a state left from the previous run would make an unsuccessful search
    // look as if it had reached its target.
    sink->reset();
    giveQuery(query);
  }
  // The job's counter is not set back between runs, so the states explored are a difference: 100
  // before and 140 after give 40.
  const int64_t progressBefore = job_.progressCalls;
  // Ours until the checker takes it, also when the store cannot take its record.
  SymbolicStateHandle initial(model.system().initialState());
  if (store != nullptr) {
    // The root record has no predecessor. The initial state carries its index.
    initial->traceIndex = store->store(nullptr, -1);
  }
  Successor start(initial.release(), Successor::emptyTransition());
  checker_->put(&start);
  // The worker figures and the stored count are read before close(), which destroys the checker
  // and lets go of the state set. With several workers the count comes from the checker instead of
  // `css`.
  const int32_t workers = checker_->lastWorkerCount();
  std::vector<int64_t> exploredByWorker = checker_->lastExploredByWorker();
  const int64_t stored = workers > 1 ? checker_->storedStates() : static_cast<int64_t>(css->size());
  if (!options.reuse) {
    close();
  }
  Outcome outcome;
  outcome.reached = sink->held != nullptr;
  outcome.traceIndex = outcome.reached ? sink->held->traceIndex : -1;
  outcome.explored = job_.progressCalls - progressBefore;
  outcome.stored = stored;
  outcome.workers = workers;
  outcome.exploredByWorker = std::move(exploredByWorker);
  return outcome;
}

ExpressionRef ReachabilityHarness::formula(const std::string& text) {
  if (deadlock == nullptr) {
    deadlock = new DeadlockExpr(table, &model.system());
  }
  return model.formula(text, deadlock);
}

bool ReachabilityHarness::holds(const std::string& query) {
  // The length test keeps substr() from throwing std::out_of_range on a text shorter than four
  // characters, which thus reaches the std::invalid_argument below.
  const std::string body = query.size() > 4 ? query.substr(4) : std::string();
  if (query.rfind("E<> ", 0) == 0) {
    return run(formula(body)).reached;
  }
  if (query.rfind("A[] ", 0) == 0) {
    // The property holds when no state violating it is reached. The parentheses make the negation
    // cover the whole body: "A[] a || b" is searched as "!(a || b)", not as "!a || b".
    return !run(formula("!(" + body + ")")).reached;
  }
  throw std::invalid_argument("not an E<> or A[] query: " + query);
}

}  // namespace reachtest
