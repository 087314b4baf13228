#include "smc/ProbaEChecker.h"

#include <vector>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"
#include "smc/SampleStatistics.h"

// Between the delay step and the discrete step: folds the value at the end
// of each delay into the run's extreme before the discrete step changes the
// state.
class ProbaEChecker::DelayEnd : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteSuccessor> {
 public:
  explicit DelayEnd(ProbaEChecker& owner) : owner(owner) {}

  bool put(ConcreteSuccessor* record) override {
    // An infinite delay leaves the clocks where they were.
    if (!record->infiniteDelay) {
      owner.foldDelayEnd(*record->state);
    }
    return output->put(record);
  }

 private:
  ProbaEChecker& owner;
};

ProbaEChecker::ProbaEChecker() : StatisticalFrame("expected-value checker", true) {
  value = new ConcreteValue();
  members.add(value);
  endStage = value;
  delayEnd = new DelayEnd(*this);
  members.add(delayEnd);
  afterDelay = delayEnd;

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
  delayEnd->connect(trans);
  // A run in which nothing can happen any more still lets time pass up to
  // its bound, where the value is taken.
  delay->timeBound = runBound.bounded ? runBound.bound : 0;
  StatisticalFrame::prepare();
}

void ProbaEChecker::foldDelayEnd(ConcreteState& state) {
  if (!runBound.bounded) {
    value->put(&state);
    fold(current);
    return;
  }
  switch (start.moveToBound(state, boundValue(state), static_cast<double>(runBound.bound))) {
    case DelaySpan::Within:
      value->put(&state);
      fold(current);
      break;
    case DelaySpan::Crossed:
      value->put(&state);
      start.restore(state);
      fold(current);
      break;
    case DelaySpan::Beyond:
      break;
  }
}

double ProbaEChecker::run(ConcreteState& state) {
  extreme = current;
  while (!errorFlag && !noTransition) {
    if (!withinRunBound(state)) {
      break;
    }
    // The value of the state enters the extreme only now that the run goes
    // on from it: the state that ends the run does not count.
    fold(current);
    if (runBound.bounded) {
      start.keep(state, boundValue(state));
    }
    firstStage->put(&state);
  }
  return extreme;
}

bool ProbaEChecker::simulateRun(int64_t index, const ConcreteState& initial, double& extremeOut,
                                std::string& report) {
  beginRun(index);
  ConcreteState& state = freshState(initial);
  value->put(&state);
  extremeOut = run(state);
  if (errorFlag) {
    report = runReport();
    return false;
  }
  return true;
}

bool ProbaEChecker::put(ConcreteState* initial) {
  runsDone = 0;
  isMax = job != nullptr && job->maximum != 0;
  std::vector<double> extremes;
  bool verdict = true;
  double total = 0;

  if (runs >= 1 && !stopRequested) {
    extremes.reserve(static_cast<std::size_t>(runs));
    WorkerSet<ProbaEChecker> workers(*this, workerCountFor(runs));
    for (int32_t w = 0; w < workers.count(); ++w) {
      workers.at(w).isMax = isMax;
    }
    const smc::RunsOutcome outcome = smc::runInOrder<double>(
        planFor(runs, workers.count()),
        [&](int32_t w, int64_t index, double& extreme, std::string& report) {
          return workers.onThread(w).simulateRun(index, *initial, extreme, report);
        },
        [&](int64_t, double extreme) {
          extremes.push_back(extreme);
          ++runsDone;
          total += extreme;
          return false;
        },
        [](int64_t, double) {});
    if (outcome.end == smc::RunsEnd::Failed) {
      takeFailure(outcome.report);
      verdict = false;
    } else if (job != nullptr) {
      job->value = total / runsDone;
      if (SampleStatistics* statistics = job->valueStatistics()) {
        const std::string label = (isMax ? "max: " : "min: ") + job->formulaText(0);
        statistics->build(job->clockValue, histoBars, histoWidth, extremes, static_cast<uint32_t>(runsDone), label);
      }
    }
  }

  reportRunsDone(runsDone);
  return deliver(verdict);
}

ProbaEChecker* createProbaEChecker(FilterConfiguration&) { return new ProbaEChecker(); }
