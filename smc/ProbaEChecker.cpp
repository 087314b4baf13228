#include "smc/ProbaEChecker.h"

#include <vector>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"
#include "smc/SampleStatistics.h"

ProbaEChecker::ProbaEChecker() {
  delay = new ConcreteDelay();
  members.add(delay);
  trans = new ConcreteTrans();
  members.add(trans);
  value = new ConcreteValue();
  members.add(value);
  progress = new JobProgressFilter<ConcreteState>();
  members.add(progress);

  delay->error = &errorFlag;
  delay->querySink = value;
  delay->useQueryBound = false;
  trans->error = &errorFlag;
  trans->noTransition = &noTransition;
  trans->steps = &steps;
  value->out = &current;
}

void ProbaEChecker::set(const char* key, void* data) {
  pipeline::take(key, data, verifier::SYSTEM, system);
  pipeline::take(key, data, verifier::SILENT, silent);
  if (pipeline::take(key, data, verifier::JOB, job) && job != nullptr) {
    bound = job->firstBound;
    bounded = job->firstBoundKind != 0;
    if (job->firstBoundKind >= 2) {
      boundClock = job->lastFormula();
      delay->boundClock = boundClock;
    }
  }
  pipeline::take(key, data, verifier::STOP, stopRequested);
  pipeline::take(key, data, verifier::FEEDBACK, feedback);
  pipeline::take(key, data, verifier::NBRUNS, runs);
  pipeline::take(key, data, verifier::HISTOBARS, histoBars);
  pipeline::take(key, data, verifier::HISTOWIDTH, histoWidth);
  CompoundFilter::set(key, data);
}

void ProbaEChecker::prepare() {
  if (system == nullptr) {
    throw Bug("The expected-value checker was prepared without a system");
  }
  firstStage = silent ? static_cast<pipeline::Sink<ConcreteState>*>(delay) : progress;
  progress->connect(delay);
  delay->connect(trans);
  trans->connect(value);
  system->addTimeClock();
  system->resetLocationStatistics();
  trans->delayCacheValid = delay->delayCacheFlags();
  value->isClock = job != nullptr && job->clockValue;
  CompoundFilter::prepare();
}

void ProbaEChecker::finish() {
  if (system != nullptr) {
    system->removeTimeClock();
  }
  CompoundFilter::finish();
}

double ProbaEChecker::run(ConcreteState& state, bool isMax) {
  guard.reset();
  double extreme = current;
  while (!errorFlag && !noTransition) {
    if (bounded) {
      if (RunBoundCheck{bounded, bound}.timeExceeded(boundValue(state))) {
        break;
      }
      if (!guard.allowStep([&] { return boundValue(state); })) {
        reportRunBound(feedback);
        errorFlag = true;
        break;
      }
    } else if (steps >= bound) {
      break;
    }
    // The value of the state enters the extreme only now that the run goes
    // on from it: the state that ends the run does not count.
    if (isMax ? current > extreme : current < extreme) {
      extreme = current;
    }
    firstStage->put(&state);
  }
  return extreme;
}

bool ProbaEChecker::put(ConcreteState* initial) {
  runsDone = 0;
  const bool isMax = job != nullptr && job->maximum != 0;
  std::vector<double> extremes;
  bool verdict = true;
  double total = 0;

  if (runs >= 1 && !stopRequested) {
    extremes.reserve(static_cast<std::size_t>(runs));
    // One working copy, reset from the initial state before every run.
    ConcreteState state(*initial);
    while (!stopRequested) {
      noTransition = false;
      steps = 0;
      delay->resetDelayCache();
      if (runsDone > 0) {
        state = *initial;
      }
      value->put(&state);
      const double extreme = run(state, isMax);
      if (errorFlag) {
        verdict = false;
        break;
      }
      extremes.push_back(extreme);
      ++runsDone;
      total += extreme;
      if (runsDone == runs) {
        if (job != nullptr) {
          job->value = total / runsDone;
          if (SampleStatistics* statistics = job->valueStatistics()) {
            const std::string label = (isMax ? "max: " : "min: ") + job->formulaText(0);
            statistics->build(job->clockValue, histoBars, histoWidth, extremes, static_cast<uint32_t>(runsDone), label);
          }
        }
        break;
      }
    }
  }

  if (!errorFlag && feedback != nullptr) {
    *feedback = runsDoneText(runsDone);
  }
  if (output != nullptr) {
    output->put(&verdict);
  }
  return verdict;
}

ProbaEChecker* createProbaEChecker(FilterConfiguration&) { return new ProbaEChecker(); }
