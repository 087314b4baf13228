// Probability estimation on Fischer's protocol with exit rates on the
// locations that have no upper invariant, N = 4, 8, 16 processes: simulation
// steps and runs per second. Two variants: the protocol proper, whose shared
// variable `id` is global state and keeps the per-process delay cache off,
// and the same processes each with a private `id`, which share nothing and
// let the cache reuse every proposal of a process that did not move.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/smc/FischerText.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "smc/ProbaChecker.h"
#include "smc/RandomSource.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"

namespace {

// Counts the checker's progress calls: one per simulation step.
class CountingJob : public AbstractJob {
 public:
  explicit CountingJob(Expression* predicate) : AbstractJob(0, 0, 10), predicate(predicate) {}
  int64_t steps = 0;
  void progress() override { ++steps; }
  int32_t formulaCount() const override { return 1; }
  Expression* getFormula(int32_t i) const override { return i == 0 ? predicate.get() : nullptr; }

 private:
  ExpressionRef predicate;
};

// One estimate of Pr[<= 200](<> false) per iteration: 30 runs (alpha 0.05,
// epsilon 0.25), each simulated over the whole time bound.
void BM_ProbaEstimate(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const bool sharedId = bench.range(1) != 0;
  modeltest::CompiledModel model(smcbench::fischer(n, sharedId));
  ExpressionRef predicate = model.formula("false");
  CountingJob job(predicate.get());
  job.firstBoundKind = 1;
  job.firstBound = 200;
  job.value = -1;
  setRandomSeed(1);

  FilterConfiguration table;
  std::unique_ptr<ProbaChecker> checker(createProbaChecker(table));
  bool silent = false;  // every step passes the progress stage, which counts it
  double theta = -1, alpha = 0.05, epsilon = 0.25;
  std::string feedback;
  checker->set(verifier::SYSTEM, &model.system());
  checker->set(verifier::SILENT, &silent);
  checker->set(verifier::JOB, static_cast<AbstractJob*>(&job));
  checker->set(verifier::EXPRESSION, predicate.get());
  checker->set(verifier::FEEDBACK, &feedback);
  checker->set(verifier::PROBABILITY, &theta);
  checker->set(verifier::ALPHA, &alpha);
  checker->set(verifier::EPSILON, &epsilon);
  checker->prepare();
  std::unique_ptr<ConcreteState> initial = model.system().initialConcreteState();

  int64_t runs = 0;
  for (auto _ : bench) {
    checker->put(initial.get());
    runs += checker->getRunsDone();
  }
  checker->finish();
  bench.counters["steps/s"] = benchmark::Counter(static_cast<double>(job.steps), benchmark::Counter::kIsRate);
  bench.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
  bench.counters["steps/run"] = static_cast<double>(job.steps) / static_cast<double>(runs);
  bench.SetLabel(sharedId ? "global id, cache off" : "private id, cache in use");
}

BENCHMARK(BM_ProbaEstimate)->ArgsProduct({{4, 8, 16}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
