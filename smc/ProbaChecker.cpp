/*
 * Answers a probability query by simulating runs and counting successes. `put` validates the
 * parameters and picks one of two modes: a positive theta runs a sequential test that stops as
 * soon as its sum reaches a limit, otherwise a run count fixed in advance gives an estimate. Each
 * run is made by `simulateRun` on a worker's checker, whose `run` loop pushes the state through
 * the stages until a flag or the run bound ends it. Outcomes are folded in run order on the
 * calling thread, so the totals need no lock.
 */
#include "smc/ProbaChecker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"
#include "smc/SampleStatistics.h"

namespace {
// The property kinds of the probability queries this checker answers.
constexpr int32_t BOX_THRESHOLD = 7;
constexpr int32_t BOX_ESTIMATE = 9;
constexpr int32_t DIAMOND_ESTIMATE = 10;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

ProbaChecker::ProbaChecker() : StatisticalFrame("probability checker", true) {
  query = endWithQuery(&runEnded, &satisfied);
}

void ProbaChecker::set(const char* key, void* value) {
  if (takeFrameSetting(key, value) && job->propertyKind() == DIAMOND_ESTIMATE) {
    pipeline::give(*delay, verifier::SMCSTOPCONDITION, job->getFormula(1));
  }
  pipeline::take(key, value, verifier::PROBABILITY, params.theta);
  pipeline::take(key, value, verifier::EPSILON, params.epsilon);
  pipeline::take(key, value, verifier::DELTAMINUS, params.deltaMinus);
  pipeline::take(key, value, verifier::DELTAPLUS, params.deltaPlus);
  pipeline::take(key, value, verifier::ALPHA, params.alpha);
  pipeline::take(key, value, verifier::BETA, params.beta);
  pipeline::take(key, value, verifier::HISTOBARS, histoBars);
  pipeline::take(key, value, verifier::HISTOWIDTH, histoWidth);
  pipeline::take(key, value, verifier::SMCLOG, logging);
  pipeline::take(key, value, verifier::SMCLOGFILENAME, logFileName);
  CompoundFilter::set(key, value);
}

// Tests the flags before each step, so an end already signalled by the initial state is seen
// without simulating. True means the query was satisfied with neither stopFlag nor noTransition
// set and, if the run is bounded, within the bound.
bool ProbaChecker::run(ConcreteState& state) {
  for (;;) {
    if (errorFlag) {
      return false;
    }
    if (runEnded) {
      if (!satisfied || stopFlag || noTransition) {
        return false;
      }
      return !runBound.bounded || runBound.reachedWithin(boundValue(state));
    }
    if (stopFlag || noTransition) {
      return false;
    }
    if (!withinRunBound(state)) {
      runEnded = true;
      return false;
    }
    firstStage->put(&state);
  }
}

bool ProbaChecker::simulateRun(int64_t index, const ConcreteState& initial, RunOutcome& outcome,
                               std::string& report) {
  beginRun(index);
  // Cleared before the initial state goes to the query stage, which may set them at once.
  runEnded = false;
  satisfied = false;
  ConcreteState& state = freshState(initial);
  // A predicate already true in the initial state ends the run at once.
  query->put(&state);
  outcome.reached = run(state);
  if (errorFlag) {
    report = runReport();
    return false;
  }
  if (outcome.reached) {
    outcome.at = boundMeasure(state);
  }
  if (dumpStates) {
    const int32_t kind = job != nullptr ? job->propertyKind() : 0;
    const bool boxFlag = kind == BOX_THRESHOLD || kind == BOX_ESTIMATE;
    std::cerr << (outcome.reached != boxFlag ? "1" : "0") << " ";
    state.print(std::cerr, nullptr);
  }
  return true;
}

bool ProbaChecker::put(ConcreteState* initial) {
  runsDone = 0;
  runsPlanned = 0;

  // The parameters, checked before any run.
  double successStep = 0;  // ln(p0 / p1), negative
  double failureStep = 0;  // ln((1 - p0) / (1 - p1)), positive
  double acceptLimit = 0;  // ln(beta / (1 - alpha))
  double rejectLimit = 0;  // ln((1 - beta) / alpha)
  const ProbaParameters& p = params;
  // Written as a negated conjunction so that a NaN is rejected too.
  if (!(p.alpha > 0 && p.alpha < 1)) {
    throw RuntimeException("Invalid alpha = %g", p.alpha);
  }
  if (p.theta <= 0) {
    // With alpha in (0, 1) the count is positive or not a number.
    runsPlanned = chernoffRunCount(p.alpha, p.epsilon);
  } else {
    if (!(p.beta > 0 && p.beta < 1)) {
      throw RuntimeException("Invalid beta = %g", p.beta);
    }
    const double p1 = p.theta + p.deltaPlus;
    if (!(p1 > 0 && p1 < 1)) {
      throw RuntimeException("Invalid theta+delta = %g", p1);
    }
    const double p0 = p.theta - p.deltaMinus;
    if (!(p0 > 0 && p0 < 1)) {
      throw RuntimeException("Invalid theta-delta = %g", p0);
    }
    // Successes pull the sum down towards acceptance, failures push it up towards rejection. With
    // theta 0.9, both deltas 0.05 and alpha = beta = 0.05, p0 is 0.85 and p1 is 0.95; the steps
    // are about -0.111 and 1.099, the limits about -2.944 and 2.944. An unbroken row of 27
    // successes then accepts, and 3 failures in a row reject.
    successStep = std::log(p0 / p1);
    failureStep = std::log((1 - p0) / (1 - p1));
    acceptLimit = std::log(p.beta / (1 - p.alpha));
    rejectLimit = std::log((1 - p.beta) / p.alpha);
  }

  LogFile logFile;
  if (logging && logFileName != nullptr) {
    logFile.reset(std::fopen(logFileName->c_str(), "w"));
  }
  std::string log;
  std::vector<double> samples;
  const int32_t kind = job != nullptr ? job->propertyKind() : 0;
  const bool boxFlag = kind == BOX_THRESHOLD || kind == BOX_ESTIMATE;
  bool verdict = false;
  int64_t successes = 0;
  double sum = 0;

  // Folds run outcomes in run order; true once the query is decided.
  auto take = [&](int64_t, const RunOutcome& outcome) {
    // For a box kind a reaching run is a failure, for other kinds, or without a job, a success.
    const bool success = outcome.reached != boxFlag;
    if (logging) {
      log += success ? '1' : '0';
      if (logFile != nullptr) {
        std::fputc(success ? '1' : '0', logFile.get());
      }
    }
    ++runsDone;
    if (runsPlanned > 0) {
      if (outcome.reached) {
        // Only reaching runs leave a sample, in box queries too, so the run count is handed to the
        // statistics separately.
        samples.push_back(outcome.at);
      }
      successes += success ? 1 : 0;
      if (runsDone < runsPlanned) {
        return false;
      }
      // A completed estimate has a true verdict whatever its value; 30 successes in 120 runs give
      // 0.25.
      verdict = true;
      if (job != nullptr) {
        job->value = static_cast<double>(successes) / runsDone;
        if (SampleStatistics* statistics = job->valueStatistics()) {
          statistics->build(runBound.bounded, histoBars, histoWidth, samples, static_cast<uint32_t>(runsDone),
                            job->runBoundLabel());
        }
      }
      return true;
    }
    sum += success ? successStep : failureStep;
    if (sum <= acceptLimit) {
      verdict = true;
      return true;
    }
    if (sum >= rejectLimit) {
      verdict = false;
      return true;
    }
    return false;
  };

  // With a stop already requested no run is made, and the verdict stays false with a count of 0.
  if (!stopRequested) {
    dumpStates = std::getenv("ZORVEL_DUMP_STATE") != nullptr;
    const int64_t planned = runsPlanned > 0 ? runsPlanned : -1;
    WorkerSet<ProbaChecker> workers(*this, workerCountFor(planned, dumpStates));
    const smc::RunsOutcome outcome = smc::runInOrder<RunOutcome>(
        planFor(planned, workers.count()),
        [&](int32_t w, int64_t index, RunOutcome& run, std::string& report) {
          return workers.onThread(w).simulateRun(index, *initial, run, report);
        },
        take, [](int64_t, const RunOutcome&) {});
    // The failed run was not folded, so it is missing from runsDone and from the log.
    if (outcome.end == smc::RunsEnd::Failed) {
      takeFailure(outcome.report);
      verdict = false;
    }
  }

  reportRunsDone(runsDone);
  if (logging) {
    // Closed here so that the file is complete before the result is delivered.
    logFile.reset();
    std::cout << "Simulations log: [" << log << "]\n";
  }
  return deliver(verdict);
}

ProbaChecker* createProbaChecker(FilterConfiguration&) { return new ProbaChecker(); }
