#include "smc/ProbaEChecker.h"

#include <vector>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"
#include "smc/SampleStatistics.h"

ProbaEChecker::ProbaEChecker() : StatisticalFrame("expected-value checker", true) {
  value = new ConcreteValue();
  members.add(value);
  endStage = value;

  delay->querySink = value;
  delay->useQueryBound = false;
  value->out = &current;
}

void ProbaEChecker::set(const char* key, void* data) {
  takeFrameSetting(key, data);
  pipeline::take(key, data, verifier::NBRUNS, runs);
  pipeline::take(key, data, verifier::HISTOBARS, histoBars);
  pipeline::take(key, data, verifier::HISTOWIDTH, histoWidth);
  CompoundFilter::set(key, data);
}

void ProbaEChecker::prepare() {
  value->isClock = job != nullptr && job->clockValue;
  StatisticalFrame::prepare();
}

double ProbaEChecker::run(ConcreteState& state, bool isMax) {
  double extreme = current;
  while (!errorFlag && !noTransition) {
    if (!withinRunBound(state)) {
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
      resetRun();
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
      if (job != nullptr) {
        job->runsProgress(runsDone, runs);
      }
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

  reportRunsDone(runsDone);
  return deliver(verdict);
}

ProbaEChecker* createProbaEChecker(FilterConfiguration&) { return new ProbaEChecker(); }
