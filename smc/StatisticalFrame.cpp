/*
 * Connects the stages that simulate one run of a statistical query and keeps the state around
 * them. The constructor creates the stages and points them at the frame's flags, step count and
 * random source; settings arrive next, and prepare() links the chain and adds the time clock that
 * finish() takes away again. While runs are made, the end sinks write their results through
 * pointers the owner supplied, and a clock bound is read through an expression or from the last
 * clock. Failures meet in errorFlag and the feedback text, which reportRunsDone consults before
 * writing.
 */
#include "smc/StatisticalFrame.h"

#include <algorithm>
#include <cmath>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"

namespace {
// One unit of rounding on a bound compared as a double: 2^-52.
constexpr double BOUND_SLACK = 2.220446049250313e-16;
// The most runs a query may plan (either sign: a ceiling outside the int
// range cannot be converted).
constexpr double MAX_RUNS = 2147483647.0;
// A clock moved back to the bound this close to an integer reads the
// integer: the bounds are integers, and the interpolation may miss them by
// a rounding step.
constexpr double CLIP_SNAP = 1e-12;

double clockValue(Expression& clock, ConcreteState& state) {
  const int32_t k = clock.evaluate(&state);
  // The index comes from evaluating a model expression, so both ends are checked before it
  // subscripts the raw clock array.
  if (k < 0 || k >= state.clockCount()) {
    throw SystemException("The run bound names clock " + std::to_string(k) + ", which the model does not have");
  }
  return state.clockValues()[k];
}
}  // namespace

double BoundClock::boundValue(ConcreteState& state) const {
  if (boundClock == nullptr) {
    return state.clockValues()[state.clockCount() - 1];
  }
  return clockValue(*boundClock, state);
}

RunBoundCheck RunBoundCheck::of(const AbstractJob& job) {
  return RunBoundCheck{job.firstBoundKind != 0, job.firstBound};
}

bool RunBoundCheck::reachedWithin(double clock) const { return clock <= static_cast<double>(bound) + BOUND_SLACK; }

void DelayStart::keep(const ConcreteState& state, double boundValue) {
  const double* values = state.clockValues();
  before.assign(values, values + state.clockCount());
  boundBefore = boundValue;
}

// Expects keep() to have been called on this state, since `before` is indexed by the state's clock
// count. Example: the bound clock goes from 3 to 7 with bound 5, so the fraction is 0.5, and a
// clock that went from 2 to 4 is set to 3.
DelaySpan DelayStart::moveToBound(ConcreteState& state, double boundAfter, double bound) {
  if (boundAfter <= bound) {
    return DelaySpan::Within;
  }
  // Starting exactly on the bound counts as Beyond. Past this test boundBefore < bound <
  // boundAfter, so the divisor below is positive.
  if (boundBefore >= bound) {
    return DelaySpan::Beyond;
  }
  // The bound clock moved from below the bound to past it, so its rate was
  // positive and the fraction of the delay spent below the bound is in
  // [0, 1); every other clock covered the same fraction of its own move.
  const double fraction = (bound - boundBefore) / (boundAfter - boundBefore);
  double* values = state.clockValues();
  const int clocks = state.clockCount();
  // Saved before the loop overwrites the values, because restore() copies them back from here.
  after.assign(values, values + clocks);
  // Clock 0 is not interpolated; it keeps its value.
  for (int k = 1; k < clocks; ++k) {
    const double start = before[static_cast<std::size_t>(k)];
    double v = start + (values[k] - start) * fraction;
    const double whole = std::round(v);
    if (std::fabs(v - whole) < CLIP_SNAP) {
      v = whole;
    }
    values[k] = v;
  }
  return DelaySpan::Crossed;
}

// `after` is rewritten only by a Crossed answer, so a call after Within or Beyond would write back
// the values of an earlier crossing.
void DelayStart::restore(ConcreteState& state) const { std::copy(after.begin(), after.end(), state.clockValues()); }

void reportRunBound(std::string* feedback) {
  if (feedback == nullptr) {
    return;
  }
  *feedback = "Run exceeds " + std::to_string(RunLengthGuard::kStepsPerCheck) + "steps: probably Zeno behavior.\n";
}

std::string runsDoneText(int64_t runs) { return "(" + std::to_string(runs) + " runs) "; }

int32_t chernoffRunCount(double alpha, double epsilon) {
  const double n = std::log(2 / alpha) / (epsilon * (epsilon + epsilon));
  // Written as a negated range test so that a NaN, for which every comparison is false, is
  // rejected too; epsilon 0 gives an infinity or a NaN and ends here. Example: alpha 0.05 and
  // epsilon 0.05 give 3.689 / 0.005 = 737.8, hence 738 runs.
  if (!(n >= -MAX_RUNS && n <= MAX_RUNS)) {
    throw RuntimeException("Overflow in the number of runs: %g", n);
  }
  return static_cast<int32_t>(std::ceil(n));
}

void ConcreteQuery::set(const char* key, void* value) { pipeline::take(key, value, verifier::EXPRESSION, expression); }

// The flags are only ever raised here, so the owner must clear them itself between runs.
bool ConcreteQuery::put(ConcreteState* state) {
  if (expression->evaluate(state) == 0) {
    return false;
  }
  *ended = true;
  *satisfied = true;
  return true;
}

void ConcreteValue::set(const char* key, void* value) { pipeline::take(key, value, verifier::EXPRESSION, expression); }

bool ConcreteValue::put(ConcreteState* state) {
  if (isClock) {
    *out = clockValue(*expression, *state);
  } else {
    *out = static_cast<double>(expression->evaluate(state));
  }
  return false;
}

StatisticalFrame::StatisticalFrame(const char* what, bool adoptsRunBound)
    : runSeed(takeRandomSeed()), what(what), adoptsRunBound(adoptsRunBound) {
  progress = new JobProgressFilter<ConcreteState>();
  members.add(progress);
  delay = new ConcreteDelay();
  members.add(delay);
  trans = new ConcreteTrans();
  members.add(trans);
  afterDelay = trans;

  // The stages hold addresses of this object's members, so the frame must stay where it was
  // constructed while they are in use.
  delay->error = &errorFlag;
  delay->stopFlag = &stopFlag;
  trans->error = &errorFlag;
  trans->noTransition = &noTransition;
  trans->steps = &steps;
  // Both steps draw from one source, so the single reseed in beginRun fixes every draw they take
  // from it during a run.
  delay->drawFrom(&runRandom);
  trans->drawFrom(&runRandom);
}

StatisticalFrame::~StatisticalFrame() = default;

void StatisticalFrame::becomeWorkerOf(const StatisticalFrame& owner) {
  worker = true;
  silent = true;
  runSeed = owner.runSeed;
  feedback = &workerFeedback;
  // The assignment above redirects only the frame's own reports; the broadcast redirects the inner
  // stages, which were configured with the owner's feedback text.
  CompoundFilter::set(verifier::FEEDBACK, &workerFeedback);
}

void StatisticalFrame::prepareWorker() {
  // Comes before prepare(), which hands the delay step's cache flags to the discrete step.
  delay->reallocateCache();
  prepare();
}

void StatisticalFrame::throwWrongWorker() const {
  throw Bug(std::string("The worker factory of the ") + what + " made another kind of checker");
}

// Later calls assign into the same object, so a reference returned earlier shows the new run's
// state; finish() destroys it.
ConcreteState& StatisticalFrame::freshState(const ConcreteState& initial) {
  if (working == nullptr) {
    working = std::make_unique<ConcreteState>(initial);
  } else {
    *working = initial;
  }
  return *working;
}

int32_t StatisticalFrame::workerCountFor(int64_t planned, bool oneThread) const {
  if (!workerFactory || coverage || oneThread || threads <= 1) {
    return 1;
  }
  // With 8 threads, 3 planned runs get 3 workers, 0 planned runs still get 1, and an open-ended
  // query (-1) gets all 8.
  if (planned >= 0 && planned < threads) {
    return planned < 1 ? 1 : static_cast<int32_t>(planned);
  }
  return threads;
}

smc::RunsPlan StatisticalFrame::planFor(int64_t planned, int32_t workers) {
  smc::RunsPlan plan;
  plan.workers = workers;
  plan.planned = planned;
  if (job != nullptr) {
    // The callback captures this frame, so the plan must not outlive it.
    plan.progress = [this, workers](int64_t done, int64_t total) {
      job->runsProgress(done, total);
      // Silent workers bypass the progress stage, so the call is made here for them; a single
      // worker leaves it to the chain.
      if (workers > 1 && !silent) {
        job->progress();
      }
    };
  }
  return plan;
}

void StatisticalFrame::takeFailure(const std::string& report) {
  errorFlag = true;
  if (feedback != nullptr) {
    *feedback = report;
  }
}

bool StatisticalFrame::takeFrameSetting(const char* key, void* value) {
  pipeline::take(key, value, verifier::SYSTEM, system);
  pipeline::take(key, value, verifier::SILENT, silent);
  pipeline::take(key, value, verifier::STOP, stopRequested);
  pipeline::take(key, value, verifier::FEEDBACK, feedback);
  pipeline::take(key, value, verifier::SMCCOVER, coverage);
  if (pipeline::take(key, value, verifier::THREADS, threads) && threads < 1) {
    threads = 1;
  }
  if (!pipeline::take(key, value, verifier::JOB, job) || job == nullptr) {
    return false;
  }
  if (adoptsRunBound) {
    runBound = RunBoundCheck::of(*job);
    // The frame and the delay step get the same formula, so both measure the run on one clock.
    // Kind 1 leaves boundClock alone; when null, boundValue reads the last clock.
    if (job->firstBoundKind >= 2) {
      boundClock = job->lastFormula();
      delay->boundClock = boundClock;
    }
  }
  return true;
}

ConcreteQuery* StatisticalFrame::endWithQuery(bool* ended, bool* satisfied) {
  auto* query = new ConcreteQuery();
  members.add(query);
  endStage = query;
  delay->querySink = query;
  delay->useQueryBound = true;
  query->ended = ended;
  query->satisfied = satisfied;
  return query;
}

void StatisticalFrame::requireSystem() const {
  if (system == nullptr) {
    throw Bug(std::string("The ") + what + " was prepared without a system");
  }
}

void StatisticalFrame::prepare() {
  requireSystem();
  if (endStage == nullptr) {
    throw Bug(std::string("The ") + what + " has no end stage");
  }
  // `silent` is read here, so changing it later does not alter the chain until the next prepare().
  firstStage = silent ? static_cast<pipeline::Sink<ConcreteState>*>(delay) : progress;
  progress->connect(delay);
  delay->connect(afterDelay);
  trans->connect(endStage);
  // Workers share the owner's system, where the clock is already present; adding another would
  // change which clock is last.
  if (!worker) {
    system->addTimeClock();
    system->resetLocationStatistics();
  }
  trans->delayCacheValid = delay->delayCacheFlags();
  CompoundFilter::prepare();
}

void StatisticalFrame::finish() {
  working.reset();
  // Mirrors the condition in prepare(): only the frame that added the clock removes it, and a
  // frame that never got a system can still be finished.
  if (system != nullptr && !worker) {
    system->removeTimeClock();
  }
  CompoundFilter::finish();
}

void StatisticalFrame::reportRunsDone(int64_t runs) {
  // The errorFlag test keeps a failure report from being replaced by the run count.
  if (!errorFlag && feedback != nullptr) {
    *feedback = runsDoneText(runs);
  }
}

bool StatisticalFrame::deliver(bool verdict) {
  if (output != nullptr) {
    // The sink receives the address of a local parameter, valid only during this call.
    output->put(&verdict);
  }
  return verdict;
}
